// The bare minimum of a real-time picture's work, each step timed alone on
// one core, interleaved with whole runs of the CGI on the same request, so
// that the program's CPU time can be read against the sum of the minimums:
//   start  fork, exec and exit of an empty static program (its CPU time)
//   read   open and read() the day file whole
//   parse  minute, latitude and longitude of every line, the window's kept
//   count  the kept strikes projected through tables of radius and angle
//          (interpolated) and counted into a 1440 x 1440 grid
//   png    the CGI's own picture (its palette indices) deflated by
//          libdeflate, with the chunks' CRCs, at level 1 and at level 2 (the
//          faster of the two counts); libgd's writer at level 1 beside it
// usage: lgt_minimum CGI QUERY DAYFILE FROM TO EMPTY_PROGRAM RUNS
//   FROM, TO: the window's first and last minute, "YYYYMMDDhhmm"
#include <fcntl.h>
#include <gd.h>
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "lightning/lamcproj.h"
#include "params/view_geometry.h"
#include "run_cgi.h"
#include "util/gd_image.h"
#include "util/unique_fd.h"

namespace {

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

template <class Fn>
double cpu_of(Fn&& fn) {
  const double t = thread_cpu_ms();
  fn();
  return thread_cpu_ms() - t;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::vector<char> read_file(const char* path) {
  std::vector<char> out;
  const UniqueFd fd = open_fd(path, O_RDONLY);
  if (!fd) return out;
  char buf[1 << 16];
  for (ssize_t n; (n = read(fd.get(), buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
  return out;
}

// Reads the file into `buf` (sized once) with one read(); its length.
size_t read_into(const char* path, std::vector<char>* buf) {
  const UniqueFd fd = open_fd(path, O_RDONLY);
  if (!fd) return 0;
  size_t got = 0;
  for (ssize_t n; (n = read(fd.get(), buf->data() + got, buf->size() - got)) > 0;)
    got += static_cast<size_t>(n);
  return got;
}

inline int two(const char* c) { return (c[0] - '0') * 10 + (c[1] - '0'); }

// A decimal "[-]ddd.ddd" as a float, p past it.
inline float decimal(const char*& p) {
  bool neg = *p == '-';
  if (neg) ++p;
  uint32_t m = 0;
  int frac = 0;
  while (static_cast<unsigned>(*p - '0') < 10) m = m * 10 + static_cast<unsigned>(*p++ - '0');
  if (*p == '.') {
    ++p;
    while (static_cast<unsigned>(*p - '0') < 10) m = m * 10 + static_cast<unsigned>(*p++ - '0'), ++frac;
  }
  static constexpr float kPow[] = {1, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f};
  const float f = static_cast<float>(m) / kPow[std::min(frac, 9)];
  return neg ? -f : f;
}

struct Strike {
  float lat, lon;
};

// Every line "MM/DD/YY hh:mm:ss.s lat lon ...": its minute, and latitude
// and longitude when the minute lies in [from, to].
void parse(const char* p, const char* end, int64_t from, int64_t to, std::vector<Strike>* out) {
  out->clear();
  while (p < end && end - p > 16) {
    const int64_t v = ((((int64_t{2000} + two(p + 6)) * 100 + two(p)) * 100 + two(p + 3)) * 100 +
                       two(p + 9)) * 100 + two(p + 12);
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!nl) nl = end;
    if (v >= from && v <= to) {
      const char* q = p + 15;
      while (*q != ' ') ++q;
      while (*q == ' ') ++q;
      const float lat = decimal(q);
      while (*q == ' ') ++q;
      out->push_back({lat, decimal(q)});
    }
    p = nl + 1;
  }
}

// Tables of the projection's radius by latitude and sine and cosine of the
// angle by longitude, linearly interpolated.
struct Tables {
  static constexpr int kSteps = 1024;
  float lat0, lat_step, lon0, lon_step;
  std::vector<double> ra, sn, cs;
};

void count(const std::vector<Strike>& strikes, const lamc_constants& c, int* grid) {
  float lat_lo = 90, lat_hi = -90, lon_lo = 360, lon_hi = -360;
  for (const Strike& s : strikes) {
    lat_lo = std::min(lat_lo, s.lat), lat_hi = std::max(lat_hi, s.lat);
    lon_lo = std::min(lon_lo, s.lon), lon_hi = std::max(lon_hi, s.lon);
  }
  Tables t;
  t.lat0 = lat_lo, t.lon0 = lon_lo;
  t.lat_step = std::max(lat_hi - lat_lo, 1e-3f) / (Tables::kSteps - 1);
  t.lon_step = std::max(lon_hi - lon_lo, 1e-3f) / (Tables::kSteps - 1);
  t.ra.resize(Tables::kSteps + 1), t.sn.resize(Tables::kSteps + 1), t.cs.resize(Tables::kSteps + 1);
  for (int i = 0; i <= Tables::kSteps; ++i) {
    t.ra[static_cast<size_t>(i)] = lamc_radius(c, t.lat0 + t.lat_step * static_cast<float>(i));
    const double th = lamc_theta(c, t.lon0 + t.lon_step * static_cast<float>(i));
    t.sn[static_cast<size_t>(i)] = std::sin(th), t.cs[static_cast<size_t>(i)] = std::cos(th);
  }
  for (const Strike& s : strikes) {
    const float fa = (s.lat - t.lat0) / t.lat_step, fo = (s.lon - t.lon0) / t.lon_step;
    const int ia = std::min(static_cast<int>(fa), Tables::kSteps - 1);
    const int io = std::min(static_cast<int>(fo), Tables::kSteps - 1);
    const double wa = fa - static_cast<float>(ia), wo = fo - static_cast<float>(io);
    const size_t a = static_cast<size_t>(ia), o = static_cast<size_t>(io);
    const double ra = t.ra[a] + (t.ra[a + 1] - t.ra[a]) * wa;
    const double sn = t.sn[o] + (t.sn[o + 1] - t.sn[o]) * wo;
    const double cs = t.cs[o] + (t.cs[o + 1] - t.cs[o]) * wo;
    float x, y;
    lamc_xy(c, ra, sn, cs, &x, &y);
    if (x >= 0 && y >= 0 && x < kGridSize && y < kGridSize)
      ++grid[static_cast<size_t>(y) * kGridSize + static_cast<size_t>(x)];
  }
}

// The picture's palette rows, each after its filter byte 0, deflated at
// `level`, with the CRCs of the header, palette, data and end chunks.
size_t png_minimum(const std::vector<unsigned char>& rows, const gdImagePtr img, int level,
                   std::vector<unsigned char>* out) {
  struct Free {
    void operator()(libdeflate_compressor* z) const { libdeflate_free_compressor(z); }
  };
  const std::unique_ptr<libdeflate_compressor, Free> z(libdeflate_alloc_compressor(level));
  if (!z) return 0;
  const size_t n =
      libdeflate_zlib_compress(z.get(), rows.data(), rows.size(), out->data(), out->size());
  unsigned char plte[3 * 256];
  const int colors = gdImageColorsTotal(img);
  for (int i = 0; i < colors; ++i) {
    plte[3 * i] = static_cast<unsigned char>(gdImageRed(img, i));
    plte[3 * i + 1] = static_cast<unsigned char>(gdImageGreen(img, i));
    plte[3 * i + 2] = static_cast<unsigned char>(gdImageBlue(img, i));
  }
  uint32_t crc = libdeflate_crc32(0, plte, static_cast<size_t>(3 * colors));
  crc ^= libdeflate_crc32(0, out->data(), n);
  return n + (crc & 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: lgt_minimum CGI QUERY DAYFILE FROM TO EMPTY_PROGRAM RUNS\n");
    return 2;
  }
  const char *cgi = argv[1], *query = argv[2], *day = argv[3], *empty = argv[6];
  const int64_t from = std::strtoll(argv[4], nullptr, 10), to = std::strtoll(argv[5], nullptr, 10);
  const int runs = std::max(1, std::atoi(argv[7]));

  // The CGI's picture, for the PNG step.
  char tmpl[] = "/tmp/lgt_minimum_XXXXXX";
  std::vector<char> answer;
  {
    const UniqueFd out_fd(mkstemp(tmpl));
    bench::RunSample first;
    const bool ran = out_fd && bench::run_cgi(cgi, query, out_fd.get(), &first);
    if (out_fd) {
      answer = read_file(tmpl);
      unlink(tmpl);
    }
    if (!ran) {
      std::fprintf(stderr, "lgt_minimum: the program failed\n");
      return 1;
    }
  }
  const std::string text(answer.begin(), answer.end());
  const size_t png_at = text.find("\r\n\r\n\x89PNG");
  if (png_at == std::string::npos) {
    std::fprintf(stderr, "lgt_minimum: the answer is not a picture\n");
    return 1;
  }
  const GdImage picture(gdImageCreateFromPngPtr(static_cast<int>(answer.size() - png_at - 4),
                                                const_cast<char*>(answer.data() + png_at + 4)));
  const gdImagePtr img = picture.get();
  if (!img || gdImageTrueColor(img)) {
    std::fprintf(stderr, "lgt_minimum: the picture is no palette PNG\n");
    return 1;
  }
  const int w = gdImageSX(img), h = gdImageSY(img);
  std::vector<unsigned char> rows;
  rows.reserve(static_cast<size_t>(h) * static_cast<size_t>(w + 1));
  for (int y = 0; y < h; ++y) {
    rows.push_back(0);
    for (int x = 0; x < w; ++x) rows.push_back(static_cast<unsigned char>(gdImagePalettePixel(img, x, y)));
  }

  const size_t file_size = read_file(day).size();
  std::vector<char> buf(file_size + 1);
  std::vector<Strike> strikes;
  strikes.reserve(file_size / 40);
  std::vector<int> grid(static_cast<size_t>(kGridSize) * kGridSize);
  std::vector<unsigned char> deflated(rows.size() + rows.size() / 8 + 1024);
  const lamc_constants c = lamc_derive(comp_map_info().map);

  std::vector<double> t_cgi, t_start, t_read, t_parse, t_count, t_png, t_png2, t_gd;
  size_t kept = 0, sink = 0;
  for (int r = 0; r < runs; ++r) {
    bench::RunSample s;
    if (bench::run_cgi(cgi, query, ChildRun::kDiscard, &s)) t_cgi.push_back(s.cpu_ms);
    ChildRun e;
    e.program = empty;
    const ChildExit x = run_child(e);
    if (x.started && x.status == 0) t_start.push_back(x.cpu_ms);
    size_t got = 0;
    t_read.push_back(cpu_of([&] { got = read_into(day, &buf); }));
    buf[got] = '\0';
    t_parse.push_back(cpu_of([&] { parse(buf.data(), buf.data() + got, from, to, &strikes); }));
    kept = strikes.size();
    t_count.push_back(cpu_of([&] { count(strikes, c, grid.data()); }));
    t_png.push_back(cpu_of([&] { sink += png_minimum(rows, img, 1, &deflated); }));
    t_png2.push_back(cpu_of([&] { sink += png_minimum(rows, img, 2, &deflated); }));
    t_gd.push_back(cpu_of([&] {
      int size = 0;
      void* p = gdImagePngPtrEx(img, &size, 1);
      sink += static_cast<size_t>(size);
      gdFree(p);
    }));
  }

  const double start = median(t_start), rd = median(t_read), ps = median(t_parse),
               ct = median(t_count), png1 = median(t_png), png2 = median(t_png2);
  const double png = std::min(png1, png2);
  const double sum = start + rd + ps + ct + png, prog = median(t_cgi);
  std::printf("%d interleaved rounds; CPU medians in ms; %zu of %zu bytes' lines kept; picture %d x %d (%zu)\n",
              runs, kept, file_size, w, h, sink % 2);
  std::printf("| step | minimum |\n|---|---|\n");
  std::printf("| start and exit (empty static program) | %.2f |\n", start);
  std::printf("| read the day file | %.2f |\n", rd);
  std::printf("| parse minute, latitude, longitude | %.2f |\n", ps);
  std::printf("| count (table projection) | %.2f |\n", ct);
  std::printf("| PNG (libdeflate level %d; level %d: %.2f) | %.2f |\n", png1 <= png2 ? 1 : 2,
              png1 <= png2 ? 2 : 1, png1 <= png2 ? png2 : png1, png);
  std::printf("| PNG (libgd level 1, for comparison) | %.2f |\n", median(t_gd));
  std::printf("| sum of the minimums | %.2f |\n", sum);
  std::printf("| the program (whole process) | %.2f |\n", prog);
  std::printf("| program / sum | %.2f |\n", sum > 0 ? prog / sum : 0.0);
  return 0;
}
