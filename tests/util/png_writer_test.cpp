/*
 * Encodes a table of pictures with png_of_picture and with gd, then compares the results. Where
 * gd_bytes is set the files must be identical; otherwise both are split into chunks and compared
 * apart from the compressed data, and ours is decoded and matched against the source's palette and
 * pixels. chunks_of gives an empty list for a damaged file, so that is ruled out before the loops
 * run.
 */
#include "util/png_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "util/gd_image.h"

namespace {

struct Chunk {
  std::string type, data;
  bool crc_ok;
};

// Takes the most significant byte first, PNG's order for lengths and CRCs: 00 00 01 2C gives 300.
// The caller must make sure that four bytes remain at `at`.
uint32_t be32(const std::string& s, size_t at) {
  // The step through unsigned char matters where char is signed: 0x89 would widen to 0xFFFFFF89
  // and spoil the OR.
  const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// The chunks of a PNG file, each with whether its CRC is right; empty when
// the file is cut short or lacks the signature.
std::vector<Chunk> chunks_of(const std::string& png) {
  std::vector<Chunk> out;
  if (png.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0) return out;
  for (size_t at = 8; at < png.size();) {
    // The smallest chunk is 12 bytes: length, type and CRC of four each, without data. Past this
    // check the subtraction below cannot wrap.
    if (png.size() - at < 12) return {};
    const size_t n = be32(png, at);
    if (png.size() - at - 12 < n) return {};
    // The CRC covers the type and the data but not the length, hence at + 4 and n + 4.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), static_cast<uInt>(n + 4));
    out.push_back({png.substr(at + 4, 4), png.substr(at + 8, n), crc == be32(png, at + 8 + n)});
    at += 12 + n;
  }
  return out;
}

std::string gd_png(gdImagePtr im, int level) {
  int size = 0;
  void* p = gdImagePngPtrEx(im, &size, level);
  if (!p) return "(gd failed)";
  std::string out(static_cast<const char*>(p), static_cast<size_t>(size));
  gdFree(p);
  return out;
}

// A palette picture of `colors` colours, its pixels a repeatable scatter of
// them with runs (so that both literals and matches are packed).
GdImage palette_picture(int w, int h, int colors) {
  GdImage im(gdImageCreate(w, h));
  // As 37 is odd, i * 37 modulo 256 differs for each i below 256, so no two entries share a
  // colour.
  for (int i = 0; i < colors; ++i) gdImageColorAllocate(im.get(), (i * 37) & 255, (i * 91) & 255, (i * 13) & 255);
  uint32_t s = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // In two rows of three, a column divisible by 7 keeps the state and so repeats the pixel
      // before it: (7, 1) equals (6, 1).
      if (x % 7 != 0 || y % 3 == 0) s = s * 1103515245u + 12345u;
      gdImageSetPixel(im.get(), x, y, static_cast<int>((s >> 16) % static_cast<uint32_t>(colors)));
    }
  return im;
}

// Every picture decodes to the pixels it was made of, with valid chunks in
// gd's order and, but for the image data, gd's bytes. Pictures that are not
// plain 8-bit palette pictures come out exactly as gd writes them.
TEST(PngOfPicture, SamePixelsAndChunksAsGd) {
  struct Case {
    const char* name;
    std::function<GdImage()> make;
    bool gd_bytes;  // written by gd itself
  } cases[] = {
      {"map-sized, 40 colours", [] { return palette_picture(646, 641, 40); }, false},
      {"one pixel, 17 colours", [] { return palette_picture(1, 1, 17); }, false},
      {"wide, 256 colours, several data chunks", [] { return palette_picture(3001, 9, 256); }, false},
      {"another resolution",
       [] {
         GdImage im = palette_picture(50, 40, 30);
         gdImageSetResolution(im.get(), 300, 72);
         return im;
       },
       false},
      {"16 colours (4-bit indices)", [] { return palette_picture(33, 20, 16); }, true},
      {"two colours", [] { return palette_picture(33, 20, 2); }, true},
      {"a transparent colour",
       [] {
         GdImage im = palette_picture(40, 30, 30);
         gdImageColorTransparent(im.get(), 5);
         return im;
       },
       true},
      {"a translucent colour",
       [] {
         GdImage im = palette_picture(40, 30, 30);
         // Indices 0 to 29 are taken, so this colour becomes index 30, which the next line draws
         // with.
         gdImageColorAllocateAlpha(im.get(), 1, 2, 3, 64);
         gdImageSetPixel(im.get(), 3, 3, 30);
         return im;
       },
       true},
      {"a released colour",
       [] {
         GdImage im = palette_picture(40, 30, 30);
         gdImageColorAllocate(im.get(), 7, 8, 9);
         // gd only marks the slot as open: the palette still counts 31 entries, one of them
         // unused.
         gdImageColorDeallocate(im.get(), 30);  // no pixel has it
         return im;
       },
       true},
      {"interlaced",
       [] {
         GdImage im = palette_picture(40, 30, 30);
         gdImageInterlace(im.get(), 1);
         return im;
       },
       true},
      {"true colour",
       [] {
         GdImage im(gdImageCreateTrueColor(20, 10));
         gdImageFilledRectangle(im.get(), 2, 2, 9, 7, gdTrueColor(200, 10, 30));
         return im;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GdImage im = c.make();
    const std::string ours = png_of_picture(im.get());
    const std::string theirs = gd_png(im.get(), 1);
    if (c.gd_bytes) {
      EXPECT_EQ(ours, theirs);
      continue;
    }
    const std::vector<Chunk> a = chunks_of(ours), b = chunks_of(theirs);
    ASSERT_FALSE(a.empty());
    std::vector<std::string> types_a, types_b;
    for (const Chunk& k : a) {
      EXPECT_TRUE(k.crc_ok) << k.type;
      EXPECT_TRUE(k.type != "IDAT" || k.data.size() <= 8192);
      // Neighbouring IDAT chunks become one entry, since the two encoders may cut their data
      // differently: IHDR, PLTE, IDAT, IDAT, IEND is noted as IHDR, PLTE, IDAT, IEND. IDATs parted
      // by another chunk still count twice.
      if (types_a.empty() || k.type != "IDAT" || types_a.back() != "IDAT") types_a.push_back(k.type);
    }
    for (const Chunk& k : b)
      if (types_b.empty() || k.type != "IDAT" || types_b.back() != "IDAT") types_b.push_back(k.type);
    EXPECT_EQ(types_a, types_b);
    // Chunks are paired by position. After the image data the positions may no longer agree, when
    // one file has more IDATs, and the type test then skips the pair.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (a[i].type != "IDAT" && a[i].type == b[i].type) {
        EXPECT_EQ(a[i].data, b[i].data) << a[i].type;
      }

    const GdImage back = fixture::decode_png(ours);
    ASSERT_TRUE(back);
    ASSERT_FALSE(gdImageTrueColor(back.get()));
    ASSERT_EQ(gdImageSX(back.get()), gdImageSX(im.get()));
    ASSERT_EQ(gdImageSY(back.get()), gdImageSY(im.get()));
    ASSERT_EQ(gdImageColorsTotal(back.get()), gdImageColorsTotal(im.get()));
    for (int i = 0; i < gdImageColorsTotal(im.get()); ++i) {
      EXPECT_EQ(gdImageRed(back.get(), i), gdImageRed(im.get(), i));
      EXPECT_EQ(gdImageGreen(back.get(), i), gdImageGreen(im.get(), i));
      EXPECT_EQ(gdImageBlue(back.get(), i), gdImageBlue(im.get(), i));
    }
    int wrong = 0;
    for (int y = 0; y < gdImageSY(im.get()); ++y)
      for (int x = 0; x < gdImageSX(im.get()); ++x)
        wrong += gdImagePalettePixel(back.get(), x, y) != gdImagePalettePixel(im.get(), x, y);
    EXPECT_EQ(wrong, 0);
  }
}

TEST(PngOfPicture, NoPictureNoFile) { EXPECT_TRUE(png_of_picture(nullptr).empty()); }

}  // namespace
