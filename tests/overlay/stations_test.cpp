/*
 * Checks how my_aws_disp turns a text file of stations into 3 x 3 marks on a picture: which of
 * five files the zoom depth selects, where a mark lands, and what damaged or missing input draws.
 * The tests write station files under a prefix, or leave them out, call the function on a fresh
 * canvas and read the pixels back. The reference station falls exactly on view point (200, 200),
 * so expected pixels follow by hand from corner and scale.
 */
#include "overlay/stations.h"

#include <gtest/gtest.h>

#include <string>

#include "overlay/canvas.h"

namespace {

using overlay_test::Canvas;
using overlay_test::kMarkRgb;
using overlay_test::temp_path;

// 126 E, 38 N projects exactly onto grid point (350, 440), which is view
// point (200, 200); 127 E, 37.5 N onto (393.011, 413.176), pixel (243, 227)
// of the unzoomed view.
constexpr const char* kAtRef = "REF 38.0 126.0\n";
constexpr const char* kElsewhere = "OTHER 37.5 127.0\n";

PARAM_INFO view(int32_t zoom, int32_t org_x = 0, int32_t org_y = 0) {
  PARAM_INFO v;
  v.nDispX = 200;
  v.nDispY = 200;
  v.nOrgX = org_x;
  v.nOrgY = org_y;
  v.nXscalef = 1.0;
  v.nYscalef = 1.0;
  v.nzoomdepth = zoom;
  return v;
}

// Station files <prefix>1.txt .. <prefix>5.txt; returns the prefix.
std::string station_files(const std::string (&bodies)[5]) {
  const std::string prefix = temp_path("aws_pos_");
  for (int k = 0; k < 5; ++k) fixture::write_file(prefix + std::to_string(k + 1) + ".txt", bodies[k]);
  return prefix;
}

// The 3 x 3 marker square about (x, y), as far as it lies in the picture.
bool marker_at(const Canvas& c, int x, int y) {
  // Pixels outside the picture are skipped, so a centre well outside it would pass with nothing
  // compared; callers must choose points inside the canvas.
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (gdImageBoundsSafe(c.im.get(), x + dx, y + dy) && c.at(x + dx, y + dy) != kMarkRgb)
        return false;
  return true;
}

int marker_pixels(const Canvas& c) {
  int n = 0;
  for (int y = 0; y <= 200; ++y)
    for (int x = 0; x < 246; ++x) n += c.at(x, y) == kMarkRgb;
  return n;
}

struct PlaceCase {
  const char* name;
  int32_t org_x, org_y;
  bool shown;
  int px, py;
};

TEST(StationPlacement, InclusiveBoundsAndTruncation) {
  const std::string body = std::string("1\n") + kAtRef;
  const std::string prefix = station_files({body, body, body, body, body});
  // A half is added before truncation: corner 201 gives 200 - 201 + 0.5 = -0.5, which truncates to
  // column 0, while 202 gives -1.5 and so column -1. At the far end pixel 200 is still drawn and
  // 201 is not.
  const PlaceCase cases[] = {
      {"at the far corner (nDispX, nDispY)", 0, 0, true, 200, 200},
      {"at the origin", 200, 200, true, 0, 0},
      {"-0.5 truncates to column 0", 201, 0, true, 0, 200},
      {"column -1", 202, 0, false, 0, 0},
      {"row -1", 0, 202, false, 0, 0},
      {"column nDispX + 1", -1, 0, false, 0, 0},
      {"row nDispY + 1", 0, -1, false, 0, 0},
  };
  for (const PlaceCase& p : cases) {
    SCOPED_TRACE(p.name);
    Canvas c(200, 200);
    EXPECT_EQ(my_aws_disp(view(1, p.org_x, p.org_y), prefix.c_str(), c.im.get(), c.color), 0);
    if (p.shown) {
      EXPECT_TRUE(marker_at(c, p.px, p.py));
    } else {
      EXPECT_EQ(marker_pixels(c), 0);
    }
  }
}

TEST(StationPlacement, ScaleAndCornerInViewUnits) {
  // Corner (150, 150) at 0.25 view units per pixel: view point (200, 200)
  // is pixel (200 - 150) / 0.25 = 200.
  const std::string body = std::string("1\n") + kAtRef;
  const std::string prefix = station_files({body, body, body, body, body});
  PARAM_INFO v = view(2, 150, 150);
  v.nXscalef = 0.25;
  v.nYscalef = 0.25;
  Canvas c(200, 200);
  my_aws_disp(v, prefix.c_str(), c.im.get(), c.color);
  EXPECT_TRUE(marker_at(c, 200, 200));
}

TEST(StationFile, ZoomDepthChoosesTheFile) {
  for (int zoom : {-1, 0, 1, 2, 3, 4, 5, 6, 40}) {
    SCOPED_TRACE(zoom);
    // Depths above 5 share file 5. For 0 and -1 no k matches, so all five files hold the other
    // station and reading one would mark (243, 227).
    const int expected = zoom > 5 ? 5 : zoom;
    std::string bodies[5];
    for (int k = 1; k <= 5; ++k)
      bodies[k - 1] = std::string("1\n") + (k == expected ? kAtRef : kElsewhere);
    const std::string prefix = station_files(bodies);
    Canvas c(300, 300);
    PARAM_INFO v = view(zoom);
    // Row 227 of the other station lies beyond a height of 200, where a wrongly chosen file would
    // go unnoticed.
    v.nDispX = v.nDispY = 300;
    my_aws_disp(v, prefix.c_str(), c.im.get(), c.color);
    EXPECT_EQ(marker_at(c, 200, 200), zoom > 0);
    EXPECT_FALSE(marker_at(c, 243, 227));
  }
}

TEST(StationFile, MissingFileNamesItAndDrawsNothing) {
  const std::string prefix = temp_path("none_");
  Canvas c(200, 200);
  testing::internal::CaptureStderr();
  EXPECT_EQ(my_aws_disp(view(3), prefix.c_str(), c.im.get(), c.color), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(prefix + "3.txt"), std::string::npos) << err;
  // The first newline is also the last character, so the message is exactly one line. Empty output
  // would satisfy this too, but fails the search above.
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_EQ(marker_pixels(c), 0);
}

TEST(StationFile, NoFileOpenedBelowDepthOne) {
  const std::string prefix = temp_path("none_");
  Canvas c(200, 200);
  testing::internal::CaptureStderr();
  // None of the files exist, so an attempt to open one would print a message.
  my_aws_disp(view(0), prefix.c_str(), c.im.get(), c.color);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(StationPlacement, ZeroScaleDrawsNothing) {
  // EAST lies off the corner in x, so its column is a nonzero offset over 0, an infinity, where
  // the reference station gives NaN. Neither can be converted to a valid int.
  const std::string body = std::string("2\n") + kAtRef + "EAST 38.0 126.5\n";
  const std::string prefix = station_files({body, body, body, body, body});
  PARAM_INFO v = view(1, 200, 200);  // the reference station sits on the corner: 0 / 0
  v.nXscalef = 0.0;
  v.nYscalef = 0.0;
  Canvas c(200, 200);
  my_aws_disp(v, prefix.c_str(), c.im.get(), c.color);
  EXPECT_EQ(marker_pixels(c), 0);
}

struct MalformedCase {
  const char* name;
  std::string body;
  int markers;  // stations drawn at the reference pixel
};

TEST(StationFile, MalformedFilesAreReadSafely) {
  const std::string long_name(200, 'N');
  // Reading ends at the first bad entry: the good station after BAD is not drawn, while the one
  // before LAST is. A count above the entries present ends with the file. The long name must be
  // consumed whole, or its tail would be taken for the latitude.
  const MalformedCase cases[] = {
      {"count 0", std::string("0\n") + kAtRef, 0},
      {"empty file", "", 0},
      {"count not a number", std::string("x\n") + kAtRef, 0},
      {"count beyond the entries", std::string("1000\n") + kAtRef, 1},
      {"huge count", std::string("99999999999999999999\n") + kAtRef, 1},
      {"negative count", std::string("-3\n") + kAtRef, 0},
      {"name longer than 31 bytes", "2\n" + long_name + " 38.0 126.0\n" + kAtRef, 2},
      {"entry cut short", std::string("2\n") + kAtRef + "LAST 38.0", 1},
      {"position not a number", std::string("2\nBAD abc 126.0\n") + kAtRef, 0},
      {"non-finite positions", std::string("3\nA nan 126.0\nB -90 126.0\nC 38 inf\n"), 0},
  };
  for (const MalformedCase& m : cases) {
    SCOPED_TRACE(m.name);
    const std::string prefix = station_files({m.body, m.body, m.body, m.body, m.body});
    Canvas c(200, 200);
    EXPECT_EQ(my_aws_disp(view(1), prefix.c_str(), c.im.get(), c.color), 0);
    EXPECT_EQ(marker_at(c, 200, 200), m.markers > 0);
    // Row 201 lies below the picture, which leaves 2 rows of 3 pixels.
    EXPECT_EQ(marker_pixels(c), m.markers > 0 ? 6 : 0);  // the square's part inside the picture
  }
}

}  // namespace
