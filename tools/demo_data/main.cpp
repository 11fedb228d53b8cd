// lgt_demo_data: writes the demo data tree, or feeds today's raw day files.
//
//   lgt_demo_data generate --root DIR [--date YYYYMMDD] [--days N] [--seed S] [--outlines FILE]
//   lgt_demo_data feed --root DIR [--seed S] [--interval SECONDS]
//   lgt_demo_data --help | --version
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "common/tool_version.h"
#include "demo_tree.h"
#include "feeder.h"

namespace {

// Written by the signal handler and polled by feed; volatile sig_atomic_t is the type the language
// allows for that.
volatile std::sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

constexpr char kUsage[] =
    "usage: lgt_demo_data generate --root DIR [--date YYYYMMDD] [--days N] [--seed S]"
    " [--outlines FILE]\n"
    "       lgt_demo_data feed --root DIR [--seed S] [--interval SECONDS]\n"
    "       lgt_demo_data --help | --version\n"
    "  generate: writes a demo data tree under DIR (DIR in place of the data root)\n"
    "  feed: appends live strikes to today's raw day files under DIR until stopped\n";

// Returns the exit status for a bad command line, 2, which main keeps apart from 1 for a failed
// run.
int usage() {
  std::cerr << kUsage;
  return 2;
}

// Accepts text only when all of it is a number within [lo, hi]: "12x" fails because *end is 'x',
// and an empty text because end == text. errno is cleared first since strtol sets it on overflow
// but does not reset it on success. On false *out is untouched.
bool parse_number(const char* text, long lo, long hi, long* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  if (cmd == "--help") {
    std::cout << kUsage;
    return 0;
  }
  if (cmd == "--version") {
    // The version goes through C stdio, so anything buffered in cout is flushed first to keep the
    // output in order.
    std::cout.flush();
    print_tool_version(stdout, "lgt_demo_data");
    return 0;
  }
  if (cmd != "generate" && cmd != "feed") return usage();
  demo::GenerateOptions gen;
  demo::FeedOptions fd;
  std::string root;
  for (int i = 2; i < argc; ++i) {
    const std::string opt = argv[i];
    // Every option takes a value, so one standing last on the line is a usage error.
    if (i + 1 >= argc) return usage();
    const char* val = argv[++i];
    long n = 0;
    // A number that fails its range check makes its branch false and falls through to usage(), as
    // does an option of the other command: "--days 0" and "feed --days 3" both end there.
    if (opt == "--root") {
      root = val;
    } else if (opt == "--seed" && parse_number(val, 0, 0x7FFFFFFFL, &n)) {
      gen.seed = fd.seed = static_cast<uint64_t>(n);
    } else if (cmd == "generate" && opt == "--date") {
      const auto d = demo::parse_yyyymmdd(val);
      if (!d) {
        std::cerr << "lgt_demo_data: --date wants YYYYMMDD of 2000 to 2099\n";
        return 2;
      }
      gen.date = *d;
    } else if (cmd == "generate" && opt == "--days" && parse_number(val, 1, 366, &n)) {
      gen.days = static_cast<int>(n);
    } else if (cmd == "generate" && opt == "--outlines") {
      gen.outlines = val;
    } else if (cmd == "feed" && opt == "--interval" && parse_number(val, 1, 3600, &n)) {
      fd.interval_s = static_cast<int>(n);
    } else {
      return usage();
    }
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // Catches both a missing --root and an empty one; a root of "/" survives the trimming above.
  if (root.empty()) return usage();

  if (cmd == "generate") {
    gen.root = root;
    return demo::generate(gen, std::cout) ? 0 : 1;
  }
  fd.root = root;
  // Installed before the feed starts, so that either signal makes feed return true and the program
  // exit with 0.
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  return demo::feed(fd, &g_stop, std::cout) ? 0 : 1;
}
