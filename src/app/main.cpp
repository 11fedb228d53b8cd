// Process entry of the CGI program. Command-line words are ignored: some web
// servers pass a query without "=" as arguments, and the query is read from
// the environment only.
#include "app/cgi_main.h"
#include "cgi/cgi.h"

int main() {
  cgiOut = stdout;
  return cgiMain();
}
