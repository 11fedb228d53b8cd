#include "overlay/stations.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lightning/lamcproj.h"
#include "overlay/fonts.h"
#include "render/color_table.h"
#include "util/numeric.h"
#include "util/file_fault.h"
#include "util/file_handle.h"
#include "util/file_identity.h"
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

// A station list read whole: each station's name and projected position,
// and how the reading ended (a read error's errno, or a fault's text).
struct Station {
  char name[kNameBytes + 1];
  float x2, y2;
};
struct StationList {
  int count_errno = 0;  // the count could not be read: nothing is drawn
  std::vector<Station> stations;
  int read_errno = 0;
  std::string fault;
};

StationList read_stations(std::FILE* f, const MAP_INFO& map) {
  StationList list;
  const long count = read_count(f);
  if (std::ferror(f)) {
    list.count_errno = errno != 0 ? errno : EIO;
    return list;
  }
  for (long i = 0; i < count; ++i) {
    Station st{};
    float lat = 0.0f, lon = 0.0f;
    if (!read_token(f, st.name, sizeof st.name) || !read_float(f, &lat) || !read_float(f, &lon)) {
      if (std::ferror(f))
        list.read_errno = errno != 0 ? errno : EIO;
      else
        list.fault = "cut short: " + std::to_string(i) + " of " + std::to_string(count) + " stations";
      break;
    }
    lamcproj(&lon, &lat, &st.x2, &st.y2, 0, map.map);
    list.stations.push_back(st);
  }
  return list;
}

KeptParses<std::shared_ptr<const StationList>>& kept_lists() {
  static KeptParses<std::shared_ptr<const StationList>> kept;
  return kept;
}

}  // namespace

int my_aws_disp(const PARAM_INFO& var, const char* AWS_NAME_FILE, gdImagePtr im, const int* color) {
  const MAP_INFO map = comp_map_info();

  int level = var.nzoomdepth;
  if (level <= 0) return 0;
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

  // A long-running program keeps the lists it read while their files stay
  // the same.
  auto& kept = kept_lists();
  FileIdentity now;
  const bool known = kept.on() && identity_of(fileno(f.get()), &now);
  std::shared_ptr<const StationList> list;
  if (known)
    if (const auto* k = kept.find(file_name, now)) list = *k;
  if (!list) {
    auto read = std::make_shared<const StationList>(read_stations(f.get(), map));
    if (known && read->count_errno == 0 && read->read_errno == 0) kept.keep(file_name, now, read);
    list = std::move(read);
  }
  if (list->count_errno != 0) {
    log_file_errno("station list", file_name.c_str(), list->count_errno);
    return 0;
  }

  const std::string font = paths::in_folder(paths::kFontDir, paths::kStationFontName);
  font_as_now(font);
  int brect[8];
  if (const char* err = gdImageStringFT(nullptr, brect, color[palette::kStationName], font.c_str(),
                                        kFontSize, 0.0, 0, 0, "AWS"))
    log_file_fault("station font", font.c_str(), err);

  const float org_x = static_cast<float>(var.nOrgX);
  for (const Station& st : list->stations) {
    const float dx = (st.x2 - org_x) - static_cast<float>(kMarginX);
    const double fx = static_cast<double>(dx) / var.nXscalef;
    const double fy = (kStationTopRow - static_cast<double>(st.y2) - var.nOrgY - kMarginY) / var.nYscalef;
    // A position that is not a number has no pixel.
    if (std::isnan(fx) || std::isnan(fy)) continue;
    const int32_t px = round_half_up(fx);
    const int32_t py = round_half_up(fy);
    if (px < 0 || px > var.nDispX || py < 0 || py > var.nDispY) continue;

    gdImageStringFT(im, brect, color[palette::kStationName], font.c_str(), kFontSize, 0.0, px, py,
                    st.name);
    gdImageFilledRectangle(im, px - 1, py - 1, px + 1, py + 1, color[palette::kStationMark]);
  }
  if (list->read_errno != 0) log_file_errno("station list", file_name.c_str(), list->read_errno);
  if (!list->fault.empty()) log_file_fault("station list", file_name.c_str(), list->fault.c_str());
  return 0;
}
