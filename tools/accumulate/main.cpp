// lgt_accumulate: raw strike day files to accumulated distribution files.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "accumulate/accumulate.h"

int main(int argc, char** argv) {
  accumulate::Options opt;
  std::string error;
  if (!accumulate::parse_args(argc, argv, &opt, &error)) {
    std::fprintf(stderr, "lgt_accumulate: %s\n%s", error.c_str(), accumulate::kUsage);
    return 2;
  }
  return accumulate::run(opt, stdout, isatty(STDERR_FILENO) ? stderr : nullptr);
}
