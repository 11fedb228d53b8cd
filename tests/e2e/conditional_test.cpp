// Conditional requests: a client (or cache) holding the answer gets a 304
// with the same validators; a change of an input gives a new answer.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "support/fixture.h"
#include "util/paths.h"

namespace {

// Asks both programs for a picture, then repeats the request with the validators it returned and
// compares the raw responses. `run` turns its arguments into request headers, `field` reads the
// validators back out of the response, and the fixture gives the inputs ages in the past. Each
// round ends by restoring the day file, so the second program starts from the same data.
const char kQnvDay[] = "/DATA/INPUT/LGT/2013/LGT_QNV_20130820.asc";
const char kQuery[] = "N&M&R&201308201430&60&N&150&80&600&640&600&640";
const char kLine[] = "08/20/13 14:10:05.500 37.5000 127.0000 -12.5 1 0.3 0.2 1.4 3 0.5 7 G\n";

void age(const std::string& path, time_t seconds) {
  const time_t t = std::time(nullptr) - seconds;
  const timeval times[2] = {{t, 0}, {t, 0}};
  utimes(path.c_str(), times);
}

std::string field(const std::string& header, const std::string& name) {
  // The leading line break keeps a name from matching inside another line, and also means that a
  // field on the first line is not found. The 4 below skips that break and the ": ", so for ETag
  // the value starts 8 characters after `at`.
  const size_t at = header.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const size_t from = at + name.size() + 4;
  return header.substr(from, header.find("\r\n", from) - from);
}

fixture::CgiResult run(const char* program, const char* inm, const char* ims) {
  fixture::CgiRun r;
  r.query = kQuery;
  r.program = program;
  if (inm) r.env.emplace_back("HTTP_IF_NONE_MATCH", inm);
  if (ims) r.env.emplace_back("HTTP_IF_MODIFIED_SINCE", ims);
  return fixture::run_cgi(r);
}

class Conditional : public testing::Test {
 protected:
  void SetUp() override {
    fixture::install_color_table();
    // Both inputs lie in the past, so rewriting the day file later moves its modification time by
    // about ten minutes even in a fast test.
    age(paths::kColorTable, 3600);
    fixture::write_file(fixture::rooted(kQnvDay), kLine);
    age(fixture::rooted(kQnvDay), 600);
  }
  void TearDown() override { std::remove(fixture::rooted(kQnvDay).c_str()); }
};

TEST_F(Conditional, HeldAnswersGet304AndChangedOnesANewAnswer) {
  for (const char* program : {LGT_CGI_PATH, LGT_STAT_CGI_PATH}) {
    std::string header;
    const std::string body = fixture::split_response(run(program, nullptr, nullptr).out, &header);
    const std::string etag = field(header, "ETag"), modified = field(header, "Last-Modified");
    // A missing ETag gives an empty string and stops here, before it could be sent back as a
    // validator.
    ASSERT_EQ(etag.size(), 18u) << header;
    ASSERT_FALSE(modified.empty()) << header;
    ASSERT_FALSE(body.empty());

    const std::string held = "Status: 304 Not Modified\r\nCache-Control: public, max-age=86400\r\nLast-Modified: " +
                             modified + "\r\nETag: " + etag + "\r\n\r\n";
    EXPECT_EQ(run(program, etag.c_str(), nullptr).out, held) << program;
    EXPECT_EQ(run(program, ("\"x\", " + etag).c_str(), modified.c_str()).out, held) << program;
    EXPECT_EQ(run(program, nullptr, modified.c_str()).out, held) << program;
    // A tag that does not match outweighs a date that does, so the full answer comes; it has no
    // Status line and starts with Content-type.
    EXPECT_EQ(run(program, "\"other\"", modified.c_str()).out.rfind("Content-type: ", 0), 0u)
        << program << ": the tag decides";

    // A strike more: a new tag, the whole answer.
    fixture::write_file(fixture::rooted(kQnvDay), std::string(kLine) + kLine);
    std::string again;
    fixture::split_response(run(program, etag.c_str(), modified.c_str()).out, &again);
    EXPECT_EQ(again.rfind("Content-type: ", 0), 0u) << program << "\n" << again;
    EXPECT_NE(field(again, "ETag"), etag) << program;
    SetUp();
  }
}

}  // namespace
