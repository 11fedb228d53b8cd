// Process entry of the activity program. Command-line words are ignored, as
// the picture program ignores them: the query is read from the environment.
#include "cgi/cgi.h"
#include "stats/stat_main.h"

int main() {
  cgiOut = stdout;
  return statMain();
}
