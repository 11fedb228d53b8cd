/*
 * Writes station names and marks onto the picture from a text list chosen by zoom depth. The list
 * holds a count, then a name, latitude and longitude for each station, read as
 * whitespace-separated tokens. Each position passes through the map projection and then the view's
 * origin and scale to become a pixel, and stations outside the picture are skipped. List and font
 * faults are logged while the result stays 0.
 */
#include "overlay/stations.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "lightning/lamcproj.h"
#include "render/color_table.h"
#include "util/numeric.h"
#include "util/file_fault.h"
#include "util/file_handle.h"
#include "util/paths.h"
#include "util/regular_file.h"

namespace {

constexpr double kFontSize = 9.0;
constexpr size_t kNameBytes = 31;  // longest station name kept

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads the next whitespace-separated token, keeping at most `cap` - 1 bytes
// of it and skipping the rest. False at the end of the file.
bool read_token(std::FILE* f, char* out, size_t cap) {
  // An int, so that EOF stays distinct from the byte 0xFF.
  int c;
  do c = std::getc(f);
  while (c != EOF && is_space(c));
  if (c == EOF) return false;
  size_t n = 0;
  // Bytes beyond the capacity are still consumed; left in the stream, the tail of a long name
  // would be read as the latitude.
  for (; c != EOF && !is_space(c); c = std::getc(f))
    if (n + 1 < cap) out[n++] = static_cast<char>(c);
  out[n] = '\0';
  return true;
}

bool read_float(std::FILE* f, float* v) {
  char tok[64];
  if (!read_token(f, tok, sizeof tok)) return false;
  char* end = nullptr;
  *v = std::strtof(tok, &end);
  // Only a token with no number at its start fails: "12.5N" gives 12.5.
  return end != tok;
}

// The station count; a missing or unreadable count is 0.
long read_count(std::FILE* f) {
  char tok[32];
  if (!read_token(f, tok, sizeof tok)) return 0;
  char* end = nullptr;
  const long n = std::strtol(tok, &end, 10);
  // A negative count is passed on as it is; the caller's loop then runs zero times.
  return end == tok ? 0 : n;
}

}  // namespace

int my_aws_disp(const PARAM_INFO& var, const char* AWS_NAME_FILE, gdImagePtr im, const int* color) {
  const MAP_INFO map = comp_map_info();

  int level = var.nzoomdepth;
  if (level <= 0) return 0;
  // Depths beyond the last list share that list.
  if (level > paths::kStationLevels) level = paths::kStationLevels;

  const std::string file_name = paths::station_list(AWS_NAME_FILE, level);
  // The picture goes out without station labels when the file cannot be
  // read; a folder or FIFO in its place is no station list.
  std::string why;
  UniqueFd fd = open_regular(file_name.c_str(), &why);
  const File f = fd ? stream_of(fd, "r") : File();
  if (!f) {
    if (fd) why = std::strerror(errno);
    log_file_fault("station list", file_name.c_str(), why.c_str());
    return 0;
  }

  const long count = read_count(f.get());
  // A count of 0 can also come from a failed read, so the stream's error flag tells that apart
  // from an empty list.
  if (std::ferror(f.get())) {
    log_file_errno("station list", file_name.c_str());
    return 0;
  }

  const std::string font = paths::in_folder(paths::kFontDir, paths::kStationFontName);
  int brect[8];
  // With a null image gd only measures the text. This tests the font once before the loop, where
  // the results of the drawing calls are ignored and a bad font would otherwise go unlogged.
  if (const char* err = gdImageStringFT(nullptr, brect, color[palette::kStationName], font.c_str(),
                                        kFontSize, 0.0, 0, 0, "AWS"))
    log_file_fault("station font", font.c_str(), err);

  const float org_x = static_cast<float>(var.nOrgX);
  for (long i = 0; i < count; ++i) {
    char name[kNameBytes + 1];
    float lat = 0.0f, lon = 0.0f;
    if (!read_token(f.get(), name, sizeof name) || !read_float(f.get(), &lat) ||
        !read_float(f.get(), &lon)) {
      if (std::ferror(f.get())) {
        log_file_errno("station list", file_name.c_str());
        break;
      }
      log_file_fault("station list", file_name.c_str(),
                     ("cut short: " + std::to_string(i) + " of " + std::to_string(count) + " stations").c_str());
      break;
    }

    float x2 = 0.0f, y2 = 0.0f;
    // The projection takes longitude before latitude, the reverse of their order in the file.
    lamcproj(&lon, &lat, &x2, &y2, 0, map.map);
    const float dx = (x2 - org_x) - static_cast<float>(kMarginX);
    const double fx = static_cast<double>(dx) / var.nXscalef;
    // y2 is subtracted because picture rows grow downward: a larger projected y gives a smaller
    // row when the scale is positive.
    const double fy = (kStationTopRow - static_cast<double>(y2) - var.nOrgY - kMarginY) / var.nYscalef;
    // A position that is not a number has no pixel.
    if (std::isnan(fx) || std::isnan(fy)) continue;
    const int32_t px = round_half_up(fx);
    const int32_t py = round_half_up(fy);
    // Both far edges are included, matching a picture area that runs from 0 to nDispX and nDispY.
    // Only the station's own pixel is tested, so a name may run past the edge, where gd clips it.
    if (px < 0 || px > var.nDispX || py < 0 || py > var.nDispY) continue;

    gdImageStringFT(im, brect, color[palette::kStationName], font.c_str(), kFontSize, 0.0, px, py,
                    name);
    gdImageFilledRectangle(im, px - 1, py - 1, px + 1, py + 1, color[palette::kStationMark]);
  }
  return 0;
}
