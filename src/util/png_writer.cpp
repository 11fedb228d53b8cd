#include "util/png_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Whether gd would write `im` as an 8-bit palette PNG with PLTE in colour
// order and no tRNS: every colour in use allocated and opaque, no
// transparent colour, more than 16 colours (fewer are packed into 1, 2 or
// 4 bits), no interlacing.
bool plain_palette(const gdImage* im) {
  if (im->trueColor || im->interlace || im->transparent >= 0) return false;
  if (im->colorsTotal <= 16 || im->colorsTotal > gdMaxColors) return false;
  for (int i = 0; i < im->colorsTotal; ++i)
    if (im->open[i] || im->alpha[i] != gdAlphaOpaque) return false;
  return im->sx > 0 && im->sy > 0;
}

// A 32-bit number in PNG's order (most significant byte first).
void be32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24), p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8), p[3] = static_cast<unsigned char>(v);
}

void put32(std::string* out, uint32_t v) {
  unsigned char b[4];
  be32(b, v);
  out->append(reinterpret_cast<const char*>(b), 4);
}

// One chunk: length, type, data, CRC of type and data.
void chunk(std::string* out, const char type[4], const unsigned char* data, size_t n) {
  put32(out, static_cast<uint32_t>(n));
  const size_t at = out->size();
  out->append(type, 4);
  if (n > 0) out->append(reinterpret_cast<const char*>(data), n);
  put32(out, libdeflate_crc32(0, out->data() + at, n + 4));
}

// The pixels per metre of a resolution in dots per inch, as gd rounds it.
uint32_t per_metre(unsigned dpi) { return static_cast<uint32_t>(dpi / 0.0254 + 0.5); }

struct CompressorFree {
  void operator()(libdeflate_compressor* z) const { libdeflate_free_compressor(z); }
};

// libdeflate's level 2: on these pictures (long runs of one colour, some
// text and lines) faster than its level 1, whose match finder is slow on
// runs, and than zlib's level 1, and smaller than either.
constexpr int kLibdeflateLevel = 2;
// gd's writer, for the other pictures.
constexpr int kZlibLevel = 1;

std::string plain_png(const gdImage* im) {
  const size_t w = static_cast<size_t>(im->sx), h = static_cast<size_t>(im->sy);
  // The rows, each after its filter byte (0: none), as one zlib stream.
  const size_t raw_size = h * (w + 1);
  const auto raw = std::make_unique_for_overwrite<unsigned char[]>(raw_size);
  for (size_t y = 0; y < h; ++y) {
    unsigned char* row = raw.get() + y * (w + 1);
    row[0] = 0;
    std::memcpy(row + 1, im->pixels[y], w);
  }
  const std::unique_ptr<libdeflate_compressor, CompressorFree> z(libdeflate_alloc_compressor(kLibdeflateLevel));
  if (!z) return {};
  const size_t bound = libdeflate_zlib_compress_bound(z.get(), raw_size);
  const auto packed = std::make_unique_for_overwrite<unsigned char[]>(bound);
  const size_t n = libdeflate_zlib_compress(z.get(), raw.get(), raw_size, packed.get(), bound);
  if (n == 0) return {};

  constexpr size_t kIdat = 8192;  // libpng's chunk size, as gd's files have it
  std::string out;
  out.reserve(8 + 25 + 12 + 3 * static_cast<size_t>(im->colorsTotal) + 21 + n + (n / kIdat + 1) * 12 + 12);
  out.append("\x89PNG\r\n\x1a\n", 8);
  unsigned char ihdr[13];
  be32(ihdr, static_cast<uint32_t>(w));
  be32(ihdr + 4, static_cast<uint32_t>(h));
  ihdr[8] = 8;   // bits per index
  ihdr[9] = 3;   // palette
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // adaptive filtering (every row: none)
  ihdr[12] = 0;  // not interlaced
  chunk(&out, "IHDR", ihdr, sizeof ihdr);
  unsigned char plte[3 * gdMaxColors];
  for (int i = 0; i < im->colorsTotal; ++i) {
    plte[3 * i] = static_cast<unsigned char>(im->red[i]);
    plte[3 * i + 1] = static_cast<unsigned char>(im->green[i]);
    plte[3 * i + 2] = static_cast<unsigned char>(im->blue[i]);
  }
  chunk(&out, "PLTE", plte, 3 * static_cast<size_t>(im->colorsTotal));
  unsigned char phys[9];
  be32(phys, per_metre(im->res_x));
  be32(phys + 4, per_metre(im->res_y));
  phys[8] = 1;  // per metre
  chunk(&out, "pHYs", phys, sizeof phys);
  for (size_t at = 0; at < n; at += kIdat) chunk(&out, "IDAT", packed.get() + at, std::min(kIdat, n - at));
  chunk(&out, "IEND", nullptr, 0);
  return out;
}

}  // namespace

std::string png_of_picture(gdImagePtr im) {
  if (!im) return {};
  if (plain_palette(im)) return plain_png(im);
  int size = 0;
  void* png = gdImagePngPtrEx(im, &size, kZlibLevel);
  if (!png) return {};
  std::string out(static_cast<const char*>(png), static_cast<size_t>(size));
  gdFree(png);
  return out;
}
