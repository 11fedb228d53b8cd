// Process entry of the CGI program.
#include "cgi/cgi.h"

int main() {
  cgiOut = stdout;
  return cgiMain();
}
