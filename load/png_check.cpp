/*
 * Walks a PNG chunk by chunk and accepts it only if the framing, the checksums and the final IEND
 * all hold. Pixel data is not inflated, so a pass says the file arrived whole, not that it shows
 * the right picture. The size comes from IHDR, for the caller to compare with its query.
 */
#include "png_check.h"

#include <zlib.h>

namespace load {

namespace {

uint32_t be32(const unsigned char* p) {
  // Widening each byte first keeps the shift by 24 out of a signed int's sign bit. Bytes 00 00 02
  // 80 give 640.
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

PngCheck fail(std::string why) {
  PngCheck c;
  c.problem = std::move(why);
  return c;
}

}  // namespace

PngCheck check_png(std::string_view bytes) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  if (n < 8 || std::string_view(bytes.data(), 8) != std::string_view(reinterpret_cast<const char*>(kSignature), 8))
    return fail("no PNG signature");
  PngCheck out;
  size_t at = 8;
  int chunks = 0, idat = 0;
  while (at < n) {
    // A chunk takes at least 12 bytes: length, type and CRC, four each. This also keeps the
    // subtraction below from wrapping.
    if (n - at < 12) return fail("chunk header cut at byte " + std::to_string(at));
    const uint32_t len = be32(b + at);
    const std::string type(reinterpret_cast<const char*>(b + at + 4), 4);
    if (len > n - at - 12) return fail(type + " chunk runs past the end (" + std::to_string(len) + " bytes)");
    const uint32_t want = be32(b + at + 8 + len);
    // The CRC covers type and data but not the length. For IHDR that is 17 bytes, with the stored
    // CRC 21 bytes into the chunk.
    if (::crc32(0, b + at + 4, len + 4) != want) return fail(type + " chunk CRC mismatch at byte " + std::to_string(at));
    if (chunks == 0) {
      if (type != "IHDR" || len != 13) return fail("first chunk is " + type + ", not IHDR");
      out.width = be32(b + at + 8);
      out.height = be32(b + at + 12);
    }
    ++chunks;
    if (type == "IDAT") ++idat;
    at += 12 + size_t{len};
    if (type == "IEND") {
      if (len != 0) return fail("IEND chunk with data");
      if (at != n) return fail(std::to_string(n - at) + " bytes after IEND");
      if (idat == 0) return fail("no IDAT chunk");
      out.ok = true;
      return out;
    }
  }
  return fail("no IEND chunk");
}

}  // namespace load
