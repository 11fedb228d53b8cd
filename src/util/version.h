#pragma once
// The --version text of every program: its name, the project version and
// the data root it was compiled with.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data_root.h"

inline void print_version(std::FILE* out, const char* program) {
  std::fprintf(out, "%s (lgtmap) %s\ncompiled-in data root: %s\n", program, LGT_VERSION,
               LGT_DATA_ROOT[0] != '\0' ? LGT_DATA_ROOT : "(none: the files' own absolute paths)");
}

// A CGI program's command line asks for --version when it is the only word
// and no web server runs the program: a server sets QUERY_STRING (and
// GATEWAY_INTERFACE), and some pass a query without "=" as arguments.
inline bool cgi_version_asked(int argc, char** argv) {
  return argc == 2 && std::strcmp(argv[1], "--version") == 0 && !std::getenv("QUERY_STRING") &&
         !std::getenv("GATEWAY_INTERFACE");
}
