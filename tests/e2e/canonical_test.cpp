// Queries not in canonical form: the program redirects them without reading
// any data, and the canonical query draws the very picture the other would.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/compose.h"
#include "request/canonical.h"
#include "request/parameter.h"
#include "support/fixture.h"
#include "util/paths.h"

namespace {

// Draws a picture from a loosely spelled query and from the canonical query derived from it, and
// requires the two PNGs to be identical byte for byte. That part runs in process, through parsing,
// canonicalising and composing. The redirect itself is checked by running the two programs and
// comparing their whole output. The fixture supplies the colour table and one day of strikes for
// the pictures.
const char kQnvDay[] = "/DATA/INPUT/LGT/2013/LGT_QNV_20130820.asc";
const std::string kWin = "&150&80&600&640&600&640";

class Canonical : public testing::Test {
 protected:
  void SetUp() override {
    fixture::install_color_table();
    std::string lines;
    char buf[160];
    // Minute and second both follow i, so the strikes run from 14:00:00.5 to 14:39:39.5 while
    // moving from 35.0, 126.0 to 36.95, 128.73.
    for (int i = 0; i < 40; ++i) {
      std::snprintf(buf, sizeof buf, "08/20/13 14:%02d:%02d.500 %.4f %.4f -12.5 1 0.3 0.2 1.4 3 0.5 7 G\n",
                    i, i, 35.0 + i * 0.05, 126.0 + i * 0.07);
      lines += buf;
    }
    fixture::write_file(fixture::rooted(kQnvDay), lines);
  }
  void TearDown() override {
    std::remove(fixture::rooted(kQnvDay).c_str());
    fixture::install_color_table();
  }
};

// Leaves `canonical` untouched when parsing fails, and returns a text starting with "error: " in
// place of a PNG. Stderr is captured so that log lines stay out of the test's output.
std::string png_of(const std::string& query, std::string* canonical) {
  testing::internal::CaptureStderr();
  RequestError err;
  const PARAM_INFO var = param_setting_from(query.c_str(), &err);
  if (!err) *canonical = canonical_query(query.c_str(), var);
  GdImage im;
  if (!err) im = compose_picture(var, &err);
  testing::internal::GetCapturedStderr();
  if (err || !im) return "error: " + err.message;
  int size = 0;
  void* png = gdImagePngPtrEx(im.get(), &size, 1);
  // PNG data holds zero bytes, so the copy goes by size; the buffer belongs to gd and is released
  // with gdFree.
  std::string out(static_cast<const char*>(png), static_cast<size_t>(size));
  gdFree(png);
  return out;
}

TEST_F(Canonical, TheCanonicalQueryDrawsTheSamePicture) {
  const std::string now = "N&M&R&201308201430&60&N" + kWin;
  const std::string variants[] = {
      "NX&M&R&201308201430&60&N" + kWin,
      "N&M&R&201308201430000xyz&60&N" + kWin,
      now + "&",
      now + "&0",
      now + "&&_=1734567890",
      now + "&00&",
      "N&M&Q&201308201430&60&N" + kWin,
      now + "&9&300-320",
      "Land&M&R&201308201430&60&Popup" + kWin,
      "W&M&R&201308201370&060&N&+150&080&600&640&600&640",
      "T&M&D&201308201430&0&N" + kWin,
      "N&M&R&201308201430&60&N" + kWin + "&2a36&300-320-9&q&100-100-400&10040-9980&junk",
      "N&M&R&201308201430&60&N" + kWin + "&43&10-10-300-300&5",
  };
  for (const std::string& q : variants) {
    std::string canonical;
    const std::string picture = png_of(q, &canonical);
    // Canonicalising must settle in one step: the derived query has to differ from the variant,
    // yet come back unchanged when it is parsed again.
    ASSERT_NE(canonical, q);
    std::string again;
    EXPECT_EQ(png_of(canonical, &again), picture) << q << " -> " << canonical;
    EXPECT_EQ(again, canonical);
  }
}

TEST_F(Canonical, ProgramsRedirectWithoutReadingData) {
  // Without a colour table any picture is a 500: the redirect reads nothing.
  std::remove(paths::kColorTable);
  const std::string want = "N&M&R&201308201430&60&N" + kWin;
  struct Case {
    const char* program;
    std::string query, location;
  } cases[] = {
      {LGT_CGI_PATH, "NX&M&R&201308201430&60&N" + kWin + "&", "/cgi-bin/lgtmap.cgi?" + want},
      {LGT_STAT_CGI_PATH, want + "&lon=126.50&lat=+38", "/cgi-bin/lgtmap.cgi?" + want + "&lat=38&lon=126.5"},
  };
  for (const Case& c : cases) {
    fixture::CgiRun run;
    run.query = c.query.c_str();
    run.program = c.program;
    // Both expected locations start with this script path, even for the second program, whose
    // lon=126.50&lat=+38 comes back as lat=38&lon=126.5.
    run.env = {{"SCRIPT_NAME", "/cgi-bin/lgtmap.cgi"}};
    const fixture::CgiResult r = fixture::run_cgi(run);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Status: 301 Moved Permanently\r\nContent-type: text/plain\r\nLocation: " + c.location +
                         "\r\nCache-Control: public, max-age=86400\r\n\r\n" + c.location + "\n");
  }
}

}  // namespace
