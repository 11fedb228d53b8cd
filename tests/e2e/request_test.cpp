// The CGI executable answering whole requests over the test data tree.
#include <gtest/gtest.h>

#include <string>

#include "support/fixture.h"
#include "util/paths.h"

namespace {

// Runs the CGI executable on whole queries and checks what comes out of it: header, body, exit
// status and standard error. A sound query must give a PNG whose size follows its map area, a bad
// one a single line of text under status 400, and an unusable colour table a text under status
// 500. The tests rely on the colour table the fixture installs before each of them.
const char kQuery[] = "N&M&R&201207151430&60&N&150&80&600&640&600&640";

class Request : public testing::Test {
 protected:
  void SetUp() override { fixture::install_color_table(); }
  // The serve test beside these keeps whatever colour table it finds.
  void TearDown() override { fixture::install_color_table(); }
};

TEST_F(Request, AnswersWithHeaderAndPicture) {
  const fixture::CgiResult r = fixture::run_cgi(kQuery);
  EXPECT_EQ(r.status, 0);
  std::string header;
  const std::string png = fixture::split_response(r.out, &header);
  // A window long over: kept for a day; the picture's identity.
  EXPECT_EQ(header.rfind("Content-type: image/png\r\nCache-Control: public, max-age=86400\r\n", 0), 0u) << header;
  EXPECT_NE(header.find("\r\nETag: \""), std::string::npos) << header;
  ASSERT_GE(png.size(), 8u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  GdImage im = fixture::decode_png(png);
  ASSERT_TRUE(im);
  // 646 is the map width 600 plus 46 columns for the frame and legend strip; 641 is the height 640
  // plus the bottom frame row.
  EXPECT_EQ(gdImageSX(im.get()), 646);
  EXPECT_EQ(gdImageSY(im.get()), 641);
  const int background = fixture::kBackgroundRgb, frame = fixture::kFrameRgb;
  EXPECT_EQ(fixture::rgb_at(im.get(), 300, 300), background);
  EXPECT_EQ(fixture::rgb_at(im.get(), 1, 1), background);
  EXPECT_EQ(fixture::rgb_at(im.get(), 599, 639), background);
  // The frame runs on columns 0 and 600 and on rows 0 and 640, while (1, 1) and (599, 639) just
  // inside it are still background.
  for (auto [x, y] : {std::pair{0, 0}, {300, 0}, {0, 320}, {600, 320}, {300, 640}, {600, 640}})
    EXPECT_EQ(fixture::rgb_at(im.get(), x, y), frame) << x << "," << y;
  EXPECT_NE(r.err.find("var.nDispX = 600 \n"), std::string::npos);
  EXPECT_NE(r.err.find("var.nDispY = 640 \n"), std::string::npos);
}

TEST_F(Request, PictureSizeFollowsTheMapArea) {
  const fixture::CgiResult r = fixture::run_cgi("N&P&D&201207150000&0&P&150&80&1&1&1&1");
  GdImage im = fixture::decode_png(fixture::split_response(r.out, nullptr));
  ASSERT_TRUE(im);
  EXPECT_EQ(gdImageSX(im.get()), 47);
  EXPECT_EQ(gdImageSY(im.get()), 2);
}

TEST_F(Request, StepsAreLogged) {
  const fixture::CgiResult r =
      fixture::run_cgi("N&M&R&201207151430&60&N&150&80&600&640&600&640&26&300-320&10040-9980");
  // The slot "26" holds two steps, one per character, and the slots after it their arguments in
  // the same order.
  EXPECT_NE(r.err.find("z[0] = 2\nz[1] = 6\n"), std::string::npos) << r.err;
}

TEST_F(Request, BadRequestsGet400) {
  // The query before the step is the one answered with a picture above, so the argument of 25
  // digits alone gets it refused.
  const std::string q13 = std::string(kQuery) + "&2&" + std::string(25, '1');
  const char* queries[] = {"N&M&R", "N&M&R&2012&60&N&150&80&600&640&600&640",
                           "N&M&R&201207151430&60&N&150&80&600&640&0&640", q13.c_str()};
  for (const char* q : queries) {
    const fixture::CgiResult r = fixture::run_cgi(q);
    std::string header;
    const std::string body = fixture::split_response(r.out, &header);
    EXPECT_EQ(header, "Status: 400 Bad Request\r\nContent-type: text/plain\r\nCache-Control: public, max-age=60\r\n\r\n") << q;
    ASSERT_FALSE(body.empty());
    // The first newline is also the last character, so the body is exactly one line.
    EXPECT_EQ(body.find('\n'), body.size() - 1) << "one line";
    EXPECT_EQ(r.err, body) << "the same line on standard error";
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(Request, MissingQueryString) {
  const fixture::CgiResult r = fixture::run_cgi(nullptr);
  // A search with rfind from position 0 can match only at the start, so this asks for a prefix.
  EXPECT_EQ(r.out.rfind("Status: 400 Bad Request\r\n", 0), 0u) << r.out;
  EXPECT_EQ(r.err.rfind("[ERROR] PARAM_INFO param_setting()\n", 0), 0u) << r.err;
}

TEST_F(Request, UnusableColourTableGets500) {
  struct Case {
    std::string content;
    bool remove;
  } cases[] = {{"", true}, {fixture::color_table_text(9, 38), false}, {"300 X\n", false}};
  for (const auto& c : cases) {
    if (c.remove)
      std::remove(paths::kColorTable);
    else
      fixture::write_file(paths::kColorTable, c.content);
    const fixture::CgiResult r = fixture::run_cgi(kQuery);
    std::string header;
    const std::string body = fixture::split_response(r.out, &header);
    EXPECT_EQ(header, "Status: 500 Internal Server Error\r\nContent-type: text/plain\r\nCache-Control: no-store\r\n\r\n");
    EXPECT_NE(body.find("colour table"), std::string::npos) << body;
    // Other lines may stand on standard error here, so the body is looked for within it, not
    // compared with the whole as for a 400.
    EXPECT_NE(r.err.find(body), std::string::npos);
  }
  // Tests run after this one find a usable table.
  fixture::install_color_table();
}

}  // namespace
