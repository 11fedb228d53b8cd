/*
 * Sets up what a fuzz target hands to the program and ends the process when a check fails. A
 * target splits bytes off its input, turns one into a view, and writes the rest to a path under
 * the scratch folder for a reader to open. The folder's path is the one piece of shared state, set
 * by the first scratch() call. Set-up failures in write_file(), view() and picture() go through
 * require(), so they abort just as a failed property does.
 */
#include "support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/common_interface_defs.h>
// Reached when only __has_feature announces the sanitizer; the __SANITIZE_ADDRESS__ case gets the
// same macro below. The test is nested because a compiler without __has_feature could not parse
// its call.
#define LGT_FUZZ_HAS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LGT_FUZZ_HAS_SANITIZER 1
#endif

#include "request/parameter.h"
#include "util/paths.h"
#include "util/unique_fd.h"

namespace fs = std::filesystem;

namespace fuzz {

namespace {

std::string& scratch_dir() {
  static std::string dir;
  return dir;
}

// Takes the error_code form of remove_all because an exception leaving an exit handler would
// terminate the process.
void remove_scratch() {
  std::error_code ec;
  if (!scratch_dir().empty()) fs::remove_all(scratch_dir(), ec);
}

// Chosen by position, so inserting or reordering entries changes which view a saved input
// exercises.
constexpr const char* kViews[] = {
    "N&M&D&201903310000&0&N&150&80&600&640&90&96",
    "N&M&D&201903310000&0&N&150&80&600&640&90&96&2&45-48",
    "N&M&D&201903310000&0&N&150&80&600&640&90&96&22&45-48&40-50",
    "N&M&D&201903310000&0&N&150&80&600&640&90&96&222&45-48&40-50&30-20",
    "N&M&D&201903310000&0&N&150&80&600&640&90&96&2222&45-48&40-50&30-20&60-60",
    "N&M&D&201903310000&0&N&150&80&600&640&90&96&22222&45-48&40-50&30-20&60-60&45-48",
    "N&M&D&201903310000&0&N&150&80&600&640&90&96&26&45-48&10020-9990",
    "N&M&D&201903310000&0&N&150&80&600&640&90&96&4&10-10-60-70",
    "N&M&D&201903310000&0&N&150&80&600&640&90&96&3&10-10-60-70",
    "N&M&D&201903310000&0&N&150&80&600&640&90&96&25&45-48&45-48",
    "N&M&D&201903310000&0&P&150&80&600&640&90&96",
    "N&M&D&201903310000&0&N&150&80&600&640&1&1",
    "O&M&D&201903310000&0&N&150&80&600&640&120&128&22&60-64&60-64",
    "N&M&D&201903310000&0&N&150&80&600&640&600&640",
    "N&M&D&201903310000&0&N&-5000&90000&600&640&90&96",
    "N&M&D&201903310000&0&N&150&80&7&9000000&90&96",
};

}  // namespace

std::string scratch(const std::string& name) {
  if (scratch_dir().empty()) {
    scratch_dir() = std::string(LGT_FUZZ_SCRATCH) + "/" + std::to_string(getpid());
    fs::create_directories(scratch_dir());
    // Registered after the static string is built, so the handler runs before that string is
    // destroyed.
    std::atexit(remove_scratch);
  }
  return scratch_dir() + "/" + name;
}

void write_file(const std::string& path, const void* bytes, size_t size) {
  fs::create_directories(fs::path(path).parent_path());
  const UniqueFd fd = open_fd(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  require(static_cast<bool>(fd), "scratch file cannot be made");
  const auto* p = static_cast<const char*>(bytes);
  // write() may take fewer bytes than asked, so the loop goes on from where it stopped. With size
  // 0 it is skipped and an empty file remains.
  while (size > 0) {
    const ssize_t n = ::write(fd.get(), p, size);
    require(n > 0, "scratch file cannot be written");
    p += n;
    size -= static_cast<size_t>(n);
  }
}

void write_file(const std::string& path, const std::string& bytes) { write_file(path, bytes.data(), bytes.size()); }

PARAM_INFO view(uint8_t pick) {
  RequestError err;
  // Any byte is valid: with 16 views, pick 18 gives index 2, the view with two zoom steps.
  const char* q = kViews[pick % std::size(kViews)];
  PARAM_INFO var = param_setting_from(q, &err);
  require(!err, q);
  var.title_width = kLegendWidth;  // as the composition sets it
  return var;
}

GdImage picture(const PARAM_INFO& var, int* color) {
  GdImage im(gdImageCreate(var.nDispX + var.title_width + 1, var.nDispY + 1));
  require(im != nullptr, "picture cannot be made");
  // A new palette picture hands out indices in order, so color[k] is k; `color` needs room for 40
  // entries.
  for (int k = 0; k < 40; ++k) color[k] = gdImageColorAllocate(im.get(), 10 + k, 20 + k, 30 + k);
  return im;
}

std::string color_table_text() {
  std::string s = "40 FUZZ\n";
  for (int p = 0; p < 40; ++p) {
    // Rows 0 to 8 are the levels and 32 to 39 the fixed colours; those between carry -99. Row 9
    // reads "9 19 29 39 -99 9".
    const bool empty_slot = p >= 9 && p < 32;
    s += std::to_string(p) + " " + std::to_string(10 + p) + " " + std::to_string(20 + p) + " " +
         std::to_string(30 + p) + (empty_slot ? " -99 " : " 0 ") + std::to_string(p) + "\n";
  }
  return s;
}

void install_fonts() {
  fs::create_directories(paths::kFontDir);
  for (const paths::FontFile& font : paths::kFontFiles) {
    const char* from = font.stand_in;
    const std::string to = paths::in_folder(paths::kFontDir, font.name);
    std::error_code ec;
    if (fs::exists(to, ec)) continue;
    // Copying under a name of this process's own and then renaming keeps parallel fuzz processes
    // from opening a half-written font.
    const std::string tmp = to + ".tmp" + std::to_string(getpid());
    fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(tmp, to, ec);
  }
}

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz target: property failed: %s\n", what);
  std::fflush(stderr);
#if defined(LGT_FUZZ_HAS_SANITIZER)
  // Also where the sanitizers report, which stays open when a fuzzing run
  // closes standard error.
  __sanitizer_report_error_summary(what);
#endif
  // abort() skips exit handlers, so the scratch folder and the file that failed stay on disk.
  std::abort();
}

Input split_head(const uint8_t* data, size_t size) {
  // Keeps the pointer and size 0, so a second split of a one-byte input is valid and yields head
  // 0.
  if (size == 0) return {0, data, 0};
  return {data[0], data + 1, size - 1};
}

}  // namespace fuzz
