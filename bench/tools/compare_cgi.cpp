// Times two CGI programs on the same query, interleaved (A B, B A, A B, ...)
// so that both see the same machine load, and checks that their answers are
// byte for byte the same. Prints one line: the medians of wall time, CPU time
// (user + system of the process) and peak resident memory of each, and the
// ratios B / A. With QUERY_B, B answers that query instead (another program's
// form of the same request), and the answers are not compared. With
// --pixels, two PNG answers whose bytes differ count as the same when their
// headers, their chunks but the image data, and their decoded pixels are
// (two encoders of the same picture).
// usage: lgt_compare_cgi [--pixels] CGI_A CGI_B RUNS NAME QUERY [QUERY_B]
// Exit status 0 when the answers are identical (or not compared), 1 when
// they differ or a run failed, 2 on a usage error.
#include <fcntl.h>
#include <gd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "run_cgi.h"
#include "util/file_handle.h"
#include "util/gd_image.h"

namespace {

// The whole answer of one run.
bool answer_of(const char* cgi, const char* query, std::string* out) {
  const File f(std::tmpfile());
  if (!f) return false;
  bench::RunSample s;
  const bool ok = bench::run_cgi(cgi, query, fileno(f.get()), &s);
  out->clear();
  std::rewind(f.get());
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out->append(buf, n);
  return ok;
}

// The chunks of a PNG file but its image data, and the image data's end.
bool other_chunks(const std::string& png, std::string* out) {
  out->clear();
  if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
  for (size_t at = 8; at + 12 <= png.size();) {
    const auto b = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(png[at + i])); };
    const size_t n = b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
    if (png.size() - at - 12 < n) return false;
    if (png.compare(at + 4, 4, "IDAT") != 0) out->append(png, at, 12 + n);
    if (png.compare(at + 4, 4, "IEND") == 0) return at + 12 + n == png.size();
    at += 12 + n;
  }
  return false;
}

// Whether two answers are the same picture: the same header lines, the same
// chunks but the image data, and the same colour at every pixel.
bool same_pixels(const std::string& a, const std::string& b) {
  const size_t ha = a.find("\r\n\r\n"), hb = b.find("\r\n\r\n");
  if (ha == std::string::npos || ha != hb || a.compare(0, ha, b, 0, hb) != 0) return false;
  const std::string pa = a.substr(ha + 4), pb = b.substr(hb + 4);
  std::string ca, cb;
  if (!other_chunks(pa, &ca) || !other_chunks(pb, &cb) || ca != cb) return false;
  const GdImage ia(gdImageCreateFromPngPtr(static_cast<int>(pa.size()), const_cast<char*>(pa.data())));
  const GdImage ib(gdImageCreateFromPngPtr(static_cast<int>(pb.size()), const_cast<char*>(pb.data())));
  if (!ia || !ib || gdImageSX(ia.get()) != gdImageSX(ib.get()) || gdImageSY(ia.get()) != gdImageSY(ib.get()))
    return false;
  for (int y = 0; y < gdImageSY(ia.get()); ++y)
    for (int x = 0; x < gdImageSX(ia.get()); ++x)
      if (gdImageGetTrueColorPixel(ia.get(), x, y) != gdImageGetTrueColorPixel(ib.get(), x, y)) return false;
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const bool pixels = argc > 1 && std::string(argv[1]) == "--pixels";
  if (pixels) --argc, ++argv;
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: lgt_compare_cgi [--pixels] CGI_A CGI_B RUNS NAME QUERY [QUERY_B]\n");
    return 2;
  }
  const char* cgi[2] = {argv[1], argv[2]};
  const int runs = std::max(1, std::atoi(argv[3]));
  const char* name = argv[4];
  const char* queries[2] = {argv[5], argc == 7 ? argv[6] : argv[5]};
  const bool compared = argc == 6;

  std::string answer[2];
  for (int k = 0; k < 2; ++k) {
    if (!answer_of(cgi[k], queries[k], &answer[k])) {
      std::fprintf(stderr, "%s: %s failed\n", name, cgi[k]);
      return 1;
    }
  }
  const bool png = answer[0].find("\r\n\r\n\x89PNG") != std::string::npos;
  const bool bytes = answer[0] == answer[1];
  const bool same = !compared || bytes || (pixels && png && same_pixels(answer[0], answer[1]));

  std::vector<double> wall[2], cpu[2], rss[2];
  for (int i = 0; i < runs; ++i) {
    for (int step = 0; step < 2; ++step) {
      const int k = (i + step) % 2;  // alternate which program goes first
      bench::RunSample s;
      if (!bench::run_cgi(cgi[k], queries[k], ChildRun::kDiscard, &s)) {
        std::fprintf(stderr, "%s: run %d of %s failed\n", name, i, cgi[k]);
        return 1;
      }
      wall[k].push_back(s.wall_ms);
      cpu[k].push_back(s.cpu_ms);
      rss[k].push_back(s.rss_mb);
    }
  }
  const double wa = median(wall[0]), wb = median(wall[1]);
  const double ca = median(cpu[0]), cb = median(cpu[1]);
  const double ra = *std::max_element(rss[0].begin(), rss[0].end());
  const double rb = *std::max_element(rss[1].begin(), rss[1].end());
  std::printf("| %-24s | %8.2f | %8.2f | %5.2f | %8.2f | %8.2f | %5.2f | %6.1f | %6.1f | %s |\n",
              name, wa, wb, wb / wa, ca, cb, cb / ca, ra, rb,
              !compared ? "not compared" : !same ? "DIFFERENT" : !bytes ? "same pixels" : png ? "identical" : "identical (not a PNG)");
  std::fflush(stdout);
  return same ? 0 : 1;
}
