#pragma once
// The --version text every tool prints: its name, the project version and
// the data root it was compiled with (LGT_VERSION comes from CMake's
// project version).
#include <cstdio>

#include "util/paths.h"

inline void print_tool_version(std::FILE* out, const char* tool) {
  std::fprintf(out, "%s (lgtmap) %s\ncompiled-in data root: %s\n", tool, LGT_VERSION,
               LGT_DATA_ROOT[0] != '\0' ? LGT_DATA_ROOT : "(none: the files' own absolute paths)");
}
