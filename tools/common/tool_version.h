#pragma once
// The --version text every tool prints, as the CGI programs print it.
#include <cstdio>

#include "util/version.h"

inline void print_tool_version(std::FILE* out, const char* tool) { print_version(out, tool); }
