#include "overlay/map_lines.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render/color_table.h"
#include "util/numeric.h"
#include "util/file_fault.h"
#include "util/file_handle.h"
#include "util/file_identity.h"
#include "util/regular_file.h"

namespace {

constexpr char kRole[] = "map lines";

// gd's clipping forms coordinate differences in int; beyond this bound they
// could overflow, and no such segment can touch a picture anyway.
constexpr int64_t kMaxCoord = int64_t{1} << 30;
// Pixel of a point that has no place in the picture (not a finite number).
constexpr int64_t kFar = kMaxCoord * 4;

// Sequential little-endian reader over a fixed buffer, so that nothing is
// allocated from what the file says.
class LineFileReader {
 public:
  explicit LineFileReader(std::FILE* f) : f_(f) {}

  bool read_i32(int32_t* v) {
    uint32_t u = 0;
    if (!read_u32(&u)) return false;
    std::memcpy(v, &u, sizeof u);
    return true;
  }
  // No byte left unread: the file ended where a record ended.
  bool drained() const { return pos_ == len_; }
  bool read_f32(float* v) {
    uint32_t u = 0;
    if (!read_u32(&u)) return false;
    std::memcpy(v, &u, sizeof u);
    return true;
  }

 private:
  bool read_u32(uint32_t* v) {
    if (len_ - pos_ < 4 && !refill()) return false;
    const unsigned char* p = buf_.data() + pos_;
    *v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    pos_ += 4;
    return true;
  }
  // Moves the unread tail to the front and reads more; false when fewer
  // than four bytes remain at the end of the file.
  bool refill() {
    const size_t rest = len_ - pos_;
    std::memmove(buf_.data(), buf_.data() + pos_, rest);
    pos_ = 0;
    len_ = rest + std::fread(buf_.data() + rest, 1, buf_.size() - rest, f_);
    return len_ >= 4;
  }

  std::FILE* f_;
  std::array<unsigned char, 1 << 16> buf_{};
  size_t pos_ = 0;
  size_t len_ = 0;
};

// The lines drawn for one kind of segment.
struct KindRule {
  bool draw = false;
  bool right = false;  // copy one pixel to the right
  bool down = false;   // copy one pixel down
};

KindRule kind_rule(int32_t code, int32_t zoom, int32_t disp_x) {
  KindRule r;
  switch (code) {
    case 0: case 1: case 2: case 5: case 6: case 7: case 8:
      r.draw = zoom >= 0;
      r.right = disp_x > 400 && zoom >= 2;
      r.down = disp_x > 400 && zoom >= 3;
      break;
    case 3:
      r.draw = zoom >= 3;
      break;
    default:
      break;
  }
  return r;
}

struct Pixel {
  int64_t x, y;
};

// Pixel of a file point under the view of the request.
class PointMapper {
 public:
  explicit PointMapper(const PARAM_INFO& var)
      : org_y_(var.nOrgY), scale_x_(var.nXscalef), scale_y_(var.nYscalef) {
    // Land-only and sea-only pictures keep the margin, so that their lines
    // lie on the density they mask.
    const bool no_margin = lines_without_margin(var.comp_flg);
    size_x_ = no_margin ? 0 : kMarginX;
    size_y_ = no_margin ? 0 : kMarginY;
    org_x_ = static_cast<float>(int64_t{var.nOrgX} - size_x_);
  }

  Pixel operator()(float x, float y) const {
    const float dx = 2.0f * x - org_x_;
    const double px = static_cast<double>(dx) / scale_x_;
    const float y2 = 2.0f * y;
    const double py = ((size_y_ + kMapLineTopRow) - static_cast<double>(y2) - org_y_) / scale_y_;
    if (!std::isfinite(px) || !std::isfinite(py)) return {kFar, kFar};
    return {round_half_up(px), round_half_up(py)};
  }

 private:
  int32_t org_y_;
  double scale_x_, scale_y_;
  int32_t size_x_ = 0, size_y_ = 0;
  float org_x_ = 0.0f;
};

void draw_line(gdImagePtr im, Pixel a, Pixel b, int colour) {
  for (const int64_t v : {a.x, a.y, b.x, b.y})
    if (v > kMaxCoord || v < -kMaxCoord) return;
  gdImageLine(im, static_cast<int>(a.x), static_cast<int>(a.y), static_cast<int>(b.x),
              static_cast<int>(b.y), colour);
}

// Reads the open line file `f` record by record: `record(code)` at each
// record's start, then `point(k, x, y)` for its points k = 0, 1, ... A
// record with no points, or one that runs past the end of the file, ends
// the reading; the points read before it stay delivered. Every way the file
// leaves the format goes to `fault`: no record at all, a header cut by the
// end, a negative count, points cut by the end. False on a read error
// (logged).
template <class Record, class Point, class Fault>
bool walk_line_stream(std::FILE* f, const char* MAP_LINE_FILE, Record record_start, Point point, Fault fault) {
  LineFileReader in(f);
  int32_t num = 0, code = 0;
  for (long record = 1;; ++record) {
    if (!in.read_i32(&num)) {
      if (std::ferror(f)) break;
      if (!in.drained())
        fault("cut short: a record header runs past the end of the file");
      else if (record == 1)
        fault("empty");
      break;
    }
    if (!in.read_i32(&code)) {
      if (!std::ferror(f)) fault("cut short: a record header runs past the end of the file");
      break;
    }
    if (num < 0) fault(("record " + std::to_string(record) + " has a negative point count").c_str());
    if (num <= 0) break;
    record_start(code);
    bool complete = true;
    for (int32_t k = 0; k < num; ++k) {
      float x = 0.0f, y = 0.0f;
      if (!in.read_f32(&x) || !in.read_f32(&y)) {
        complete = false;
        break;
      }
      point(k, x, y);
    }
    if (!complete) {
      if (!std::ferror(f)) fault("cut short: a record runs past the end of the file");
      break;
    }
  }
  if (!std::ferror(f)) return true;
  log_file_errno(kRole, MAP_LINE_FILE);
  return false;
}

// A line file read whole: each record's code and points, and the faults
// its reading met, in order.
struct LineFile {
  std::vector<int32_t> codes;
  std::vector<size_t> starts;  // of each record's points in xy, and the end
  std::vector<float> xy;
  std::vector<std::string> faults;
};

KeptParses<std::shared_ptr<const LineFile>>& kept_line_files() {
  static KeptParses<std::shared_ptr<const LineFile>> kept;
  return kept;
}

// Walks the line file as walk_line_stream does. A long-running program
// reads it whole once and walks what it kept while the file stays the same
// (its faults logged again each time, as a fresh read logs them).
template <class Record, class Point>
void walk_line_file(const char* MAP_LINE_FILE, Record record_start, Point point) {
  std::string why;
  UniqueFd fd = open_regular(MAP_LINE_FILE, &why);
  auto& kept = kept_line_files();
  FileIdentity now;
  const bool known = fd && kept.on() && identity_of(fd.get(), &now);
  const File f = fd ? stream_of(fd, "rb") : File();
  if (!f) {
    if (fd) why = std::strerror(errno);
    log_file_fault(kRole, MAP_LINE_FILE, why.c_str());
    return;
  }
  const auto log = [MAP_LINE_FILE](const char* reason) { log_file_fault(kRole, MAP_LINE_FILE, reason); };
  if (!known) {
    walk_line_stream(f.get(), MAP_LINE_FILE, record_start, point, log);
    return;
  }
  std::shared_ptr<const LineFile> lines;
  if (const auto* k = kept.find(MAP_LINE_FILE, now)) {
    lines = *k;
  } else {
    auto read = std::make_shared<LineFile>();
    const bool whole = walk_line_stream(
        f.get(), MAP_LINE_FILE,
        [&](int32_t code) {
          read->codes.push_back(code);
          read->starts.push_back(read->xy.size());
        },
        [&](int32_t, float x, float y) {
          read->xy.push_back(x);
          read->xy.push_back(y);
        },
        [&](const char* reason) { read->faults.emplace_back(reason); });
    read->starts.push_back(read->xy.size());
    if (whole) kept.keep(MAP_LINE_FILE, now, read);  // a read cut by an error is drawn, not kept
    lines = std::move(read);
  }
  for (size_t r = 0; r < lines->codes.size(); ++r) {
    record_start(lines->codes[r]);
    const size_t from = lines->starts[r], to = lines->starts[r + 1];
    for (size_t i = from; i < to; i += 2)
      point(static_cast<int32_t>((i - from) / 2), lines->xy[i], lines->xy[i + 1]);
  }
  for (const std::string& reason : lines->faults) log(reason.c_str());
}

}  // namespace

int map_disp(const PARAM_INFO& var, const char* MAP_LINE_FILE, gdImagePtr im, const int* color) {
  const int colour = color[palette::kMapLine];
  // Below zoom depth 0 no kind of line is drawn.
  if (var.nzoomdepth < 0) return 0;
  const PointMapper to_pixel(var);
  KindRule rule;
  Pixel p1{0, 0};
  walk_line_file(
      MAP_LINE_FILE, [&](int32_t code) { rule = kind_rule(code, var.nzoomdepth, var.nDispX); },
      [&](int32_t k, float x, float y) {
        if (!rule.draw) return;
        const Pixel p2 = to_pixel(x, y);
        if (k > 0) {
          draw_line(im, p1, p2, colour);
          if (rule.right) draw_line(im, {p1.x + 1, p1.y}, {p2.x + 1, p2.y}, colour);
          if (rule.down) draw_line(im, {p1.x, p1.y + 1}, {p2.x, p2.y + 1}, colour);
        }
        p1 = p2;
      });
  return 0;
}

void for_each_line_segment(const char* MAP_LINE_FILE,
                           const std::function<void(LinePoint, LinePoint)>& segment) {
  bool draw = false;
  LinePoint p1{0, 0};
  walk_line_file(
      MAP_LINE_FILE, [&](int32_t code) { draw = kind_rule(code, 0, 0).draw; },
      [&](int32_t k, float x, float y) {
        if (!draw) return;
        const LinePoint p2 = line_file_grid_position(x, y);
        if (k > 0) segment(p1, p2);
        p1 = p2;
      });
}
