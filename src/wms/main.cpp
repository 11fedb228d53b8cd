// Process entry of the map service. As the picture program, it reads the
// query from the environment only; run by hand, outside any server,
// --version names the build.
#include "cgi/cgi.h"
#include "util/version.h"
#include "wms/wms_main.h"

int main(int argc, char** argv) {
  if (cgi_version_asked(argc, argv)) {
    print_version(stdout, "lgtwms.cgi");
    return 0;
  }
  cgiOut = stdout;
  return wmsMain();
}
