// The load client's parts: the PNG checker, the HTTP answer parser, and the
// query mix checked against the program's own query parser.
#include <gd.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

#include "http_response.h"
#include "png_check.h"
#include "query_mix.h"
#include "ramp.h"
#include "request/parameter.h"

namespace {

// Draws a 7 by 5 palette picture with gd. The sides differ, so a checker that swapped width and
// height would be noticed.
std::string small_png() {
  gdImagePtr im = gdImageCreate(7, 5);
  const int bg = gdImageColorAllocate(im, 250, 250, 250);
  const int fg = gdImageColorAllocate(im, 10, 20, 30);
  gdImageFilledRectangle(im, 0, 0, 6, 4, bg);
  gdImageLine(im, 0, 0, 6, 4, fg);
  int size = 0;
  void* p = gdImagePngPtr(im, &size);
  // The bytes are copied before gdFree, as the buffer belongs to gd and has to go back to it.
  std::string out(static_cast<const char*>(p), static_cast<size_t>(size));
  gdFree(p);
  gdImageDestroy(im);
  return out;
}

// A chunk with its length and CRC.
std::string chunk(const std::string& type, const std::string& data) {
  std::string out;
  const auto be = [&out](uint32_t v) {
    // Most significant byte first, as PNG stores its numbers: 7 becomes 0, 0, 0, 7.
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
  };
  // The length counts the data alone, while the CRC below covers type and data but not the length.
  be(static_cast<uint32_t>(data.size()));
  const std::string body = type + data;
  out += body;
  be(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  return out;
}

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

TEST(PngCheck, WholePictureFromGdPasses) {
  const load::PngCheck c = load::check_png(small_png());
  EXPECT_TRUE(c.ok) << c.problem;
  EXPECT_EQ(c.width, 7u);
  EXPECT_EQ(c.height, 5u);
}

// Every cut of the picture short of its last byte is found.
TEST(PngCheck, EveryCutIsFound) {
  const std::string png = small_png();
  // Starts at no bytes at all and stops one short of the full size, because the full picture must
  // pass.
  for (size_t n = 0; n < png.size(); ++n) EXPECT_FALSE(load::check_png(png.substr(0, n)).ok) << n;
}

// Any changed byte is found: in the signature, a length, a type, data or a CRC.
TEST(PngCheck, EveryChangedByteIsFound) {
  const std::string png = small_png();
  for (size_t at = 0; at < png.size(); ++at) {
    std::string bad = png;
    // XOR with a nonzero bit always gives another byte, so no round tests the unchanged picture by
    // chance.
    bad[at] = static_cast<char>(bad[at] ^ 0x10);
    EXPECT_FALSE(load::check_png(bad).ok) << at;
  }
}

TEST(PngCheck, MisplacedOrMissingChunks) {
  // The length 13 is given because the literal holds zero bytes and would otherwise end at the
  // first. It starts with width 7 and height 5, four bytes each.
  const std::string ihdr = chunk("IHDR", std::string("\0\0\0\7\0\0\0\5\x08\3\0\0\0", 13));
  // "xx" is not compressed image data, yet the first case must pass: the check is of the chunks,
  // not of the pixels.
  const std::string idat = chunk("IDAT", "xx");
  const std::string iend = chunk("IEND", "");
  const struct {
    std::string bytes;
    // The exact text expected, "" for a whole picture. The 12 bytes after IEND in the third case
    // are one more empty chunk: 4 of length, 4 of type and 4 of CRC.
    const char* problem;
  } cases[] = {
      {kSignature + ihdr + idat + iend, ""},
      {kSignature + ihdr + idat + iend + "x", "1 bytes after IEND"},
      {kSignature + ihdr + idat + iend + iend, "12 bytes after IEND"},
      {kSignature + ihdr + iend, "no IDAT chunk"},
      {kSignature + idat + ihdr + iend, "first chunk is IDAT, not IHDR"},
      {kSignature + ihdr + idat, "no IEND chunk"},
      {kSignature + ihdr + idat + chunk("IEND", "z"), "IEND chunk with data"},
      {"GIF89a" + ihdr, "no PNG signature"},
  };
  for (const auto& c : cases) {
    const load::PngCheck r = load::check_png(c.bytes);
    EXPECT_EQ(r.ok, std::string(c.problem).empty()) << c.problem;
    EXPECT_EQ(r.problem, c.problem);
  }
}

TEST(HttpResponse, Framings) {
  // Ends inside the header part, so each case adds its framing header or goes straight to the
  // empty line.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n";
  // cut: the header whole and the body shorter than its framing says (a
  // server that hung up halfway through the answer), not malformed.
  const struct {
    std::string raw;
    int status;
    // Compared only when ok is set. The cases that fail carry "" here even where the parser keeps
    // the chunks it had already decoded, such as "ab".
    const char* body;
    bool ok;
    bool cut;
  } cases[] = {
      {head + "Content-Length: 3\r\n\r\nabc", 200, "abc", true, false},
      {head + "Content-Length: 4\r\n\r\nabc", 200, "", false, true},
      {head + "Content-Length: 2\r\n\r\nabc", 200, "", false, false},
      {head + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n1;x=y\r\nc\r\n0\r\n\r\n", 200, "abc", true, false},
      {head + "transfer-encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\nX-T: 1\r\n\r\n", 200, "0123456789", true,
       false},
      {head + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n1\r\nc", 200, "", false, true},
      {head + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n", 200, "", false, true},
      {head + "Transfer-Encoding: chunked\r\n\r\n2\r\nab", 200, "", false, true},
      {head + "Transfer-Encoding: chunked\r\n\r\n2\r\nabcd\r\n0\r\n\r\n", 200, "", false, false},
      {head + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\nextra", 200, "", false, false},
      {head + "Transfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n", 200, "", false, false},
      {head + "\r\nuntil close", 200, "until close", true, false},
      {"HTTP/1.0 400 Bad Request\r\nContent-Type: text/plain\r\n\r\nslot 3\n", 400, "slot 3\n", true, false},
      {head + "Content-Length: 3\r\n", 200, "", false, false},
      {"garbage\r\n\r\n", 0, "", false, false},
  };
  for (const auto& c : cases) {
    const load::HttpResponse r = load::parse_http_response(c.raw);
    // The whole input is printed on failure, since the cases have no names.
    EXPECT_EQ(r.problem.empty(), c.ok) << c.raw << " -> " << r.problem;
    EXPECT_EQ(r.cut, c.cut) << c.raw << " -> " << r.problem;
    // problem and cut are checked for every case, status and body only for a well-formed answer.
    if (!c.ok) continue;
    EXPECT_EQ(r.status, c.status) << c.raw;
    EXPECT_EQ(r.body, c.body) << c.raw;
  }
  // No framing header and nothing after the empty line is a whole answer with an empty body. The
  // lookup also shows that "Content-Type" is found under its lower-case name.
  EXPECT_EQ(load::parse_http_response(head + "\r\n").content_type, "image/png");
}

// A CGI program's answer: the status from its Status line, else 200; the
// headers it wrote, in order, for comparing with what a server passed on.
TEST(HttpResponse, CgiAnswers) {
  const struct {
    std::string raw;
    int status;
    // "" stands for an answer without an ETag, which is what header() returns then.
    const char* etag;
    const char* body;
    bool ok;
  } cases[] = {
      {"Content-type: image/png\r\nETag: \"a1\"\r\n\r\n\x89PNG", 200, "\"a1\"", "\x89PNG", true},
      {"Status: 400 Bad Request\r\nContent-type: text/plain\r\n\r\nslot 3: no\n", 400, "", "slot 3: no\n", true},
      {"Status: 304 Not Modified\r\nETag: \"b\"\r\n\r\n", 304, "\"b\"", "", true},
      {"Content-type: image/png\r\n", 0, "", "", false},
      {"no colon\r\n\r\nbody", 0, "", "", false},
  };
  for (const auto& c : cases) {
    const load::HttpResponse r = load::parse_cgi_response(c.raw);
    EXPECT_EQ(r.problem.empty(), c.ok) << c.raw << " -> " << r.problem;
    // The status 0 of the failing cases is therefore never compared.
    if (!c.ok) continue;
    EXPECT_EQ(r.status, c.status) << c.raw;
    EXPECT_EQ(r.header("etag"), c.etag) << c.raw;
    EXPECT_EQ(r.body, c.body) << c.raw;
  }
  // A repeated header keeps both entries in the order written, each with its name in lower case,
  // so the second X-One is found at index 2.
  const load::HttpResponse r = load::parse_cgi_response("Content-type: a\r\nX-One: 1\r\nx-one: 2\r\n\r\n");
  ASSERT_EQ(r.headers.size(), 3u);
  EXPECT_EQ(r.headers[2], std::make_pair(std::string("x-one"), std::string("2")));
  EXPECT_EQ(r.content_type, "a");
}

// What each kind's name promises, read off the program's request record.
bool kind_holds(const std::string& kind, const PARAM_INFO& v) {
  // The conditions may overlap: tmode 'D' with intv above 0 and comp_flg 'L' holds for days and
  // for land. Each only has to be true for its own kind. A kind without a line here falls through
  // to false, so a new one in the mix needs a line too.
  if (kind == "realtime") return v.tmode == 'R' && v.comp_flg == 'N' && v.size_flg == 'N';
  if (kind == "sixfold") return v.tmode == 'R' && v.comp_flg == 'T';
  if (kind == "daily") return v.tmode == 'D' && v.intv == 0;
  if (kind == "days") return v.tmode == 'D' && v.intv > 0;
  if (kind == "monthly") return v.tmode == 'M';
  if (kind == "yearly") return v.tmode == 'Y';
  if (kind == "land") return v.comp_flg == 'L';
  if (kind == "sea") return v.comp_flg == 'S';
  // No steps at all, which sets it apart from popup-zoom below.
  if (kind == "popup") return v.size_flg == 'P' && v.data_stlen == 0;
  if (kind == "popup-zoom") return v.size_flg == 'P' && v.nzoomdepth > 0;
  if (kind == "zoom") return v.nzoomdepth > 0 && v.size_flg == 'N';
  // 60 is the interval good() writes for each navigated real-time view.
  if (kind == "zoom-now") return v.nzoomdepth > 0 && v.tmode == 'R' && v.intv == 60;
  // good() writes the steps "25" for zoom-out and "26" for pan, so the second of two steps tells
  // them apart.
  if (kind == "zoom-out") return v.data_stlen == 2 && v.data_zi[1] == 5;
  if (kind == "pan") return v.data_stlen == 2 && v.data_zi[1] == 6;
  if (kind == "box") return v.data_stlen == 1 && v.data_zi[0] == 3;
  if (kind == "drag") return v.data_stlen == 1 && v.data_zi[0] == 4;
  return false;
}

::testing::AssertionResult answers_as_intended(const load::MixQuery& q) {
  RequestError err;
  const PARAM_INFO v = param_setting_from(q.text.c_str(), &err);
  // err counts as true when the parser refused the query, and then carries the status to answer
  // with.
  const int status = err ? err.status : 200;
  if (status != q.status)
    return ::testing::AssertionFailure() << q.kind << " " << q.text << ": " << status << " " << err.message;
  // A refusal that was expected ends here, since there is no picture whose size or kind could be
  // compared.
  if (status != 200) return ::testing::AssertionSuccess();
  // The same 46 and 1 that good() adds to the map area; a change there has to be made here as
  // well.
  if (v.nDispX + 46 != q.width || v.nDispY + 1 != q.height)
    return ::testing::AssertionFailure() << q.kind << " " << q.text << ": size";
  if (!kind_holds(q.kind, v)) return ::testing::AssertionFailure() << q.kind << " " << q.text << ": not that kind";
  return ::testing::AssertionSuccess();
}

TEST(QueryMix, EveryQueryGetsTheAnswerItExpects) {
  // An empty list of kinds asks for the whole mix, with 10 in 100 queries refused.
  const load::QueryMix mix({{"20260713", "20260714", "20260715"}, 10, {}});
  // The seed is fixed, so a failure comes back on the next run.
  std::mt19937_64 rng(3);
  std::map<std::string, int> seen;
  const int n = 4000;
  int bad = 0;
  for (int i = 0; i < n; ++i) {
    const load::MixQuery q = mix.next(rng);
    // ASSERT ends the test at the first wrong query instead of reporting up to 4000 of them.
    ASSERT_TRUE(answers_as_intended(q));
    ++seen[q.kind];
    bad += q.status == 400;
  }
  // Even the rare kinds are expected often enough: zoom-now has weight 2 of 102 in about 3600 good
  // queries, around 70, and each bad kind gets about 400 / 9, around 44.
  for (const auto& k : mix.kinds()) EXPECT_GT(seen[k], 0) << k;
  // About 400 of the 4000 are expected to be bad; the limits are 280 and 520, wide enough for
  // chance.
  EXPECT_GT(bad, n * 7 / 100);
  EXPECT_LT(bad, n * 13 / 100);
}

// A mix of chosen kinds makes only those, each about as often; zoom-now
// zooms into the last day's real time.
TEST(QueryMix, ChosenKindsOnly) {
  // The 10 has no effect here, because chosen kinds are drawn evenly: about half of these queries
  // are refused.
  const load::QueryMix mix({{"20260713", "20260715"}, 10, {"zoom-now", "bad-month"}});
  std::mt19937_64 rng(5);
  std::map<std::string, int> seen;
  for (int i = 0; i < 1000; ++i) {
    const load::MixQuery q = mix.next(rng);
    ASSERT_TRUE(answers_as_intended(q));
    if (q.kind == "zoom-now") {
      // 20260715 is the last day listed, the one zoom-now has to use; the first day would show
      // that days are drawn at random.
      EXPECT_NE(q.text.find("&R&20260715"), std::string::npos) << q.text;
    }
    ++seen[q.kind];
  }
  // Exactly two names seen means that no other kind slipped in.
  EXPECT_EQ(seen.size(), 2u);
  // About 500 of each are expected, so 400 leaves room for chance.
  EXPECT_GT(seen["zoom-now"], 400);
  EXPECT_GT(seen["bad-month"], 400);
  // One unknown name is enough for the constructor to throw, even next to a good one.
  EXPECT_THROW(load::QueryMix({{"20260715"}, 10, {"zoom", "no-such-kind"}}), std::invalid_argument);
}

TEST(QueryMix, OneOfEachCoversEveryKind) {
  const load::QueryMix mix({{"20260715"}, 10, {}});
  std::set<std::string> kinds;
  for (const auto& q : mix.one_of_each()) {
    EXPECT_TRUE(answers_as_intended(q));
    kinds.insert(q.kind);
  }
  // The set drops repeats, so equal counts mean that each kind came up and none is missing.
  EXPECT_EQ(kinds.size(), mix.kinds().size());
}

// The ramp goes on while every answer is right and p99 stays within the
// bound; it stops at the first unexpected answer, or an empty step.
TEST(Ramp, StopsWherePercentileOrAnswersFail) {
  const struct {
    const char* what;
    long requests;
    double p99;
    std::map<std::string, long> failures;
    // The refusals case lists status 503 first but expects connect first, because the map sorts by
    // name.
    const char* stop;  // part of the reason; "" when the ramp goes on
  } cases[] = {
      {"within the bound", 900, 1999, {}, ""},
      {"at the bound", 900, 2000, {}, ""},
      {"past the bound", 900, 2001, {}, "p99 2001 ms is above 2000 ms"},
      {"refusals", 900, 100, {{"status 503", 37}, {"connect: Connection refused", 3}},
       "unexpected answers: 3 x connect: Connection refused, 37 x status 503"},
      {"one timeout", 900, 100, {{"recv: no answer in 120 s", 1}}, "1 x recv: no answer in 120 s"},
      {"nothing answered", 0, 0, {}, "no right answer at all"},
  };
  for (const auto& c : cases) {
    load::RampStep step;
    // 900 right answers do not outweigh a single failure, as the timeout case shows.
    step.clients = 64, step.seconds = 10, step.requests = c.requests, step.p99_ms = c.p99;
    step.failures = c.failures;
    const std::string stop = load::ramp_stop(step, 2000);
    // An empty text would be found in any string, so the cases that go on need the exact
    // comparison below.
    if (*c.stop) {
      EXPECT_NE(stop.find(c.stop), std::string::npos) << c.what << ": " << stop;
    } else {
      EXPECT_EQ(stop, "") << c.what;
    }
    // The report must hold the whole failure text, "none" included; these lists are short enough
    // to fit its line.
    EXPECT_NE(load::step_line("lighttpd", step).find(load::failures_text(c.failures)), std::string::npos);
  }
}

// The process sampler finds this test program by its name, with memory.
TEST(Ramp, SamplesProcessesByName) {
  std::string comm;
  // Reading the name from /proc gives it just as the sampler will see it, already cut if it is
  // long.
  std::getline(std::ifstream("/proc/self/comm"), comm);
  const load::ProcessPeak self = load::sample_processes(comm);
  // At least one, not exactly one, as another run of the same test may be going on.
  EXPECT_GE(self.processes, 1);
  EXPECT_GT(self.rss_kib, 0);
  EXPECT_GT(self.largest_kib, 0);
  // The largest process is one of the terms of the sum, so it can equal the sum but not pass it.
  EXPECT_LE(self.largest_kib, self.rss_kib);
  EXPECT_EQ(load::sample_processes("no-such-program").processes, 0);
}

}  // namespace
