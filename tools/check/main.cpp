// lgt_check: checks the installation files and today's data, as a health check.
#include <cstdio>
#include <string>

#include "check/check.h"

int main(int argc, char** argv) {
  check::Options opt;
  std::string error;
  if (!check::parse_args(argc, argv, &opt, &error)) {
    std::fprintf(stderr, "lgt_check: %s\n%s", error.c_str(), check::kUsage);
    return 2;
  }
  return check::run(opt, stdout, stderr);
}
