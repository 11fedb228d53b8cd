// Process entry of the activity program. As the picture program, it reads
// the query from the environment only and ignores command-line words under
// a web server; run by hand, outside any server, --version names the build.
#include "cgi/cgi.h"
#include "stats/stat_main.h"
#include "util/request_heap.h"
#include "util/version.h"

int main(int argc, char** argv) {
  if (cgi_version_asked(argc, argv)) {
    print_version(stdout, "lgtstat.cgi");
    return 0;
  }
  heap_for_one_request();
  cgiOut = stdout;
  return statMain();
}
