// Process entry of the CGI program. Command-line words are ignored under a
// web server (some pass a query without "=" as arguments; the query is read
// from the environment only). Run by hand, outside any server, --version
// names the build.
#include "app/cgi_main.h"
#include "cgi/cgi.h"
#include "util/request_heap.h"
#include "util/version.h"

int main(int argc, char** argv) {
  if (cgi_version_asked(argc, argv)) {
    print_version(stdout, "lgtmap.cgi");
    return 0;
  }
  heap_for_one_request();
  cgiOut = stdout;
  return cgiMain();
}
