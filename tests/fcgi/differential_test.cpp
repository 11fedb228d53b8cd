// The FastCGI program against the CGI programs, which stay the reference:
// random queries (fixed seed) over every period kind, flags, steps, sizes,
// bad and non-canonical queries and conditional requests, each answered by
// both, byte for byte; and the promises each request keeps in a
// long-running worker: the time limit, a failed allocation, a failed
// write, the fault log once per change, the renewal of workers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fcgi/fcgi_server.h"
#include "request/canonical.h"
#include "request/parameter.h"
#include "support/fixture.h"

namespace fcgi_test {
namespace {

using Rng = std::mt19937;
int pick(Rng& r, int n) { return static_cast<int>(r() % static_cast<unsigned>(n)); }
bool one_in(Rng& r, int n) { return pick(r, n) == 0; }
int between(Rng& r, int lo, int hi) { return lo + pick(r, hi - lo + 1); }

std::string two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

// A date-time of the tree's days (13 to 16 June 2024: before, in and after
// the data), now and then of a day without files.
std::string date_time(Rng& r, char kind) {
  switch (kind) {
    case 'R': {
      const std::string day = one_in(r, 8) ? "20240102" : "202406" + two(between(r, 13, 16));
      return day + two(pick(r, 24)) + two(pick(r, 60));
    }
    case 'D': return "202406" + two(between(r, 12, 16)) + (one_in(r, 4) ? two(pick(r, 24)) + "00" : "0000");
    case 'M': return one_in(r, 3) ? "202405010000" : "202406010000";
    default: return one_in(r, 3) ? "202301010000" : "202401010000";
  }
}

std::string interval(Rng& r, char kind) {
  if (one_in(r, 25)) return one_in(r, 2) ? "20161" : "x1";  // past the cap, not a number
  if (kind != 'R') return std::to_string(pick(r, 4));
  const int common[] = {1, 5, 10, 30, 60, 120, 360, 1440, 2880};
  return one_in(r, 4) ? std::to_string(between(r, 1, 3000)) : std::to_string(common[pick(r, 9)]);
}

// Slots 6 to 11: the window's origin and size on the grid, the picture's size.
std::string window(Rng& r) {
  if (one_in(r, 3)) return "150&80&600&640&600&640";
  const int w = between(r, 20, 700), h = between(r, 20, 700);
  return std::to_string(between(r, 0, 1000)) + "&" + std::to_string(between(r, 0, 1000)) + "&" + std::to_string(w) +
         "&" + std::to_string(h) + "&" + std::to_string(between(r, 30, 320)) + "&" + std::to_string(between(r, 30, 320));
}

std::string steps(Rng& r) {
  const int n = one_in(r, 2) ? 0 : between(r, 1, 4);
  std::string codes, args;
  for (int i = 0; i < n; ++i) {
    const char c = "2345601"[pick(r, 7)];
    codes += c;
    const auto px = [&] { return std::to_string(between(r, 0, 330)); };
    switch (c) {
      case '3': case '4': args += "&" + px() + "-" + px() + "-" + px() + "-" + px(); break;
      case '6': args += "&" + std::to_string(10000 + between(r, -200, 200)) + "-" + std::to_string(10000 + between(r, -200, 200)); break;
      default: args += "&" + px() + "-" + px(); break;
    }
  }
  return n ? "&" + codes + args : "";
}

std::string random_query(Rng& r, bool numbers) {
  const char kind = "RRRDDMY"[pick(r, 7)];
  std::string q = std::string(1, "NNNLSTOMRW"[pick(r, 10)]) + "&" + "MMPPX"[pick(r, 5)] + "&" + kind + "&" +
                  date_time(r, kind) + "&" + interval(r, kind) + "&" + "NNP"[pick(r, 3)] + "&" + window(r) + steps(r);
  if (numbers && one_in(r, 3)) q += one_in(r, 6) ? "&lat=95&lon=127" : "&lat=36." + std::to_string(pick(r, 100)) + "&lon=127.5";
  switch (pick(r, 14)) {
    case 0: q = q.substr(0, q.find("&", 12)); break;  // too few slots
    case 1: q.insert(q.find('&') + 1, "0"); break;     // not in canonical form
    case 2: q += "&"; break;
    default: break;
  }
  // Mostly the canonical form, which gets a picture rather than a redirect.
  if (!numbers && !one_in(r, 4)) {
    RequestError err;
    const PARAM_INFO var = param_setting_from(q.c_str(), &err);
    if (!err) q = canonical_query(q.c_str(), var);
  }
  return q;
}

std::string header_line(const std::string& out, const char* name) {
  const size_t at = out.find(std::string("\r\n") + name + ": ");
  const size_t end = out.find("\r\n\r\n");
  if (at == std::string::npos || at > end) return "";
  const size_t from = at + 4 + std::strlen(name);
  return out.substr(from, out.find("\r\n", from) - from);
}

std::string head(const std::string& out) { return out.substr(0, std::min(out.find("\r\n\r\n"), out.size())); }

// The FastCGI answer between two of the CGI's, into *cgi the one it
// equals, if any: the lifetime counts seconds, and Last-Modified comes once
// a whole second lies between the newest input and the answer, so a second
// may turn between two answers.
Answer ask_both(const Server& server, bool numbers, const Params& p, CgiAnswer* cgi) {
  *cgi = ask_cgi(numbers, p);
  const Answer a = server.ask(p);
  if (cgi->out != a.out) *cgi = ask_cgi(numbers, p);
  return a;
}

class Fcgi : public testing::Test {
 protected:
  // The parser's trace lines are off in this process and in both programs.
  static void SetUpTestSuite() {
    setenv("LGT_DIAGNOSTICS", "0", 1);
    tree_made_ = ensure_tree();
  }
  void SetUp() override { ASSERT_TRUE(tree_made_) << "the demo tree could not be made"; }
  static bool tree_made_;
};

bool Fcgi::tree_made_ = false;

TEST_F(Fcgi, AnswersEqualTheCgiProgramsByteForByte) {
  // Two workers, renewed every 15 requests: the answers cross workers and renewals.
  Server server({"--workers", "2", "--max-requests", "15"});
  ASSERT_TRUE(server.ready()) << server.log();
  Rng r(20240615);
  // Answers seen with 200: the program, the query, ETag and Last-Modified.
  struct Seen {
    bool numbers;
    std::string query, etag, last_modified;
  };
  std::vector<Seen> seen;
  std::map<std::string, int> statuses;
  const int kQueries = 220;
  for (int n = 0; n < kQueries; ++n) {
    bool numbers = one_in(r, 3);
    std::string q = random_query(r, numbers);
    const Seen* again = !seen.empty() && one_in(r, 5) ? &seen[static_cast<size_t>(pick(r, static_cast<int>(seen.size())))] : nullptr;
    if (again) numbers = again->numbers, q = again->query;
    Params p = get_request(numbers, q);
    if (again) {
      // A cache asking again: the validators it holds, now and then a stale one.
      if (one_in(r, 3) && !again->last_modified.empty()) p.emplace_back("HTTP_IF_MODIFIED_SINCE", again->last_modified);
      else p.emplace_back("HTTP_IF_NONE_MATCH", one_in(r, 6) ? "\"other\"" : again->etag);
    }
    const std::string key = (numbers ? "lgtstat.cgi?" : "lgtmap.cgi?") + q;
    SCOPED_TRACE(key);
    CgiAnswer c;
    const Answer a = ask_both(server, numbers, p, &c);
    ASSERT_TRUE(a.ended) << server.log();
    ASSERT_EQ(head(a.out), head(c.out));
    ASSERT_TRUE(a.out == c.out) << "bodies differ: " << a.out.size() << " and " << c.out.size() << " bytes";
    EXPECT_EQ(a.app_status, c.status);
    const std::string status = a.out.rfind("Status: ", 0) == 0 ? a.out.substr(8, 3) : "200";
    ++statuses[status + (numbers ? " numbers" : " picture")];
    if (status == "200" && !again) seen.push_back({numbers, q, header_line(a.out, "ETag"), header_line(a.out, "Last-Modified")});
  }
  // The sweep reaches every kind of answer of both programs.
  for (const char* s : {"200 picture", "200 numbers", "301 picture", "301 numbers", "304 picture", "304 numbers",
                        "400 picture", "400 numbers"})
    EXPECT_GT(statuses[s], 0) << s;
  EXPECT_EQ(server.log().find("fastcgi:"), std::string::npos) << server.log();
}

// A day file that is a FIFO without a writer blocks its reader for good.
TEST_F(Fcgi, TimeLimitAnswers503AndTheWorkerIsReplaced) {
  const std::string fifo = tree_root() + "/DATA/INPUT/LGT/2024/LGT_QNV_20240102.asc";
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Server server({"--workers", "1"});
  ASSERT_TRUE(server.ready()) << server.log();
  Params p = get_request(false, "N&M&R&202401021200&60&N&150&80&600&640&600&640");
  p.emplace_back("LGT_TIME_LIMIT", "1");
  const Answer a = server.ask(p);
  const CgiAnswer c = ask_cgi(false, p);
  std::remove(fifo.c_str());
  EXPECT_EQ(a.out, c.out);
  EXPECT_EQ(a.out.rfind("Status: 503 Service Unavailable\r\n", 0), 0u) << a.out;
  EXPECT_TRUE(a.ended);
  EXPECT_EQ(a.app_status, 1);
  // The next request finds a new worker.
  const Params next = get_request(true, "N&M&R&202406151200&60&N&150&80&600&640&600&640");
  CgiAnswer c_next;
  const Answer b = ask_both(server, true, next, &c_next);
  EXPECT_EQ(b.out, c_next.out);
  const std::string log = server.log();
  EXPECT_NE(log.find("time limit: the request took longer than 1 s\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ended with status 1; replaced"), std::string::npos) << log;
}

TEST_F(Fcgi, FailedAllocationAnswers500AndTheServiceGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
#endif
  // Enough to start and parse, too little for the density grid.
  Server server({"--workers", "1"}, 16ul << 20);
  ASSERT_TRUE(server.ready()) << server.log();
  const Params p = get_request(false, "N&M&R&202406151200&60&N&150&80&600&640&600&640");
  const Answer a = server.ask(p);
  EXPECT_EQ(a.out.rfind("Status: 500 Internal Server Error\r\nContent-type: text/plain\r\nCache-Control: no-store\r\n\r\nmemory: ", 0), 0u)
      << a.out << server.log();
  EXPECT_TRUE(a.ended);
  const Params bad = get_request(false, "N&M&R");
  const Answer b = server.ask(bad);
  EXPECT_EQ(b.out, ask_cgi(false, bad).out) << server.log();
}

TEST_F(Fcgi, AnswerThatCannotBeWrittenIsLoggedAndTheWorkerGoesOn) {
  Server server({"--workers", "1"});
  ASSERT_TRUE(server.ready()) << server.log();
  const Params p = get_request(false, "N&M&R&202406151200&1440&N&150&80&600&640&600&640");
  server.ask(p, true);
  CgiAnswer c;
  const Answer a = ask_both(server, false, p, &c);
  EXPECT_EQ(a.out, c.out);
  EXPECT_NE(server.log().find("response: cannot be written: "), std::string::npos) << server.log();
}

// The kept terrain follows its file: replaced, rewritten in place with the
// same size, cut short, removed and put back.
TEST_F(Fcgi, LandOnlyPicturesFollowTheTerrainFile) {
  const std::string terrain = tree_root() + "/DATA/CONFIG/MAP/DEM/srtm_1km_sub.bin";
  const std::string kept = fixture::read_file(terrain);
  Server server({"--workers", "1"});
  ASSERT_TRUE(server.ready()) << server.log();
  const Params land = get_request(false, "L&M&R&202406151200&60&N&150&80&600&640&300&320");
  const Params sea = get_request(false, "S&P&R&202406151200&120&N&300&200&200&200&200&200");
  std::string flipped = kept;
  for (size_t i = 0; i + 1 < flipped.size(); i += 2) flipped[i + 1] = static_cast<char>(flipped[i + 1] ^ 0x80);
  const std::string steps[] = {kept, flipped, kept.substr(0, kept.size() / 2), "", kept};
  for (const std::string& content : steps) {
    const std::string tmp = terrain + ".new";
    fixture::write_file(tmp, content);
    if (&content == &steps[1]) {
      fixture::write_file(terrain, content);  // in place, the same size
    } else if (&content == &steps[3]) {
      std::remove(terrain.c_str());
    } else {
      std::rename(tmp.c_str(), terrain.c_str());
    }
    std::remove(tmp.c_str());
    for (const Params& p : {land, sea, land}) {
      CgiAnswer c;
      const Answer a = ask_both(server, false, p, &c);
      ASSERT_TRUE(a.ended);
      ASSERT_TRUE(a.out == c.out) << "terrain of " << content.size() << " bytes";
    }
  }
  fixture::write_file(terrain, kept);
}

std::string strike_lines(int first_minute, int n) {
  std::string out;
  char line[160];
  for (int i = 0; i < n; ++i) {
    const int m = first_minute + i / 3;
    std::snprintf(line, sizeof line, "06/16/24 %02d:%02d:%02d.250 %.4f %.4f -11.5 1 0.3 0.2 1.4 3 0.5 7 G\n", m / 60 % 24,
                  m % 60, i % 60, 35.0 + (i % 40) * 0.07, 126.0 + (i % 37) * 0.08);
    out += line;
  }
  return out;
}

// The kept strikes follow their day file as the feeder writes it: lines
// appended, a line written in two parts, a line longer than the readers'
// pieces, the file cut shorter, replaced by another.
TEST_F(Fcgi, RealTimeAnswersFollowTheDayFile) {
  const std::string day = tree_root() + "/DATA/INPUT/LGT/2024/LGT_QNV_20240616.asc";
  Server server({"--workers", "1"});
  ASSERT_TRUE(server.ready()) << server.log();
  const std::string window = "N&M&R&202406161400&120&N&150&80&600&640&600&640";
  const std::vector<Params> asks = {get_request(false, window), get_request(true, window),
                                    get_request(true, "N&M&R&202406161300&20&N&150&80&600&640&600&640&2&300-320")};
  const std::string long_line = "06/16/24 13:40:00.000 36.0 127.0 -5.0 1 0.3 0.2 1.4 3 0.5 7 " + std::string(1500, 'G') + "\n";
  struct Step {
    const char* what;
    std::string text;
    bool append;
  };
  const Step steps[] = {
      {"first lines", strike_lines(12 * 60, 90), false},
      {"appended", strike_lines(12 * 60 + 30, 60), true},
      {"a line's first part", "06/16/24 13:10:05.0 36.2 127.1", true},
      {"its rest", " -3.0 1 0.3 0.2 1.4 3 0.5 7 G\n" + strike_lines(13 * 60 + 11, 30), true},
      {"a long line's first piece", long_line.substr(0, 1023), true},
      {"its rest", long_line.substr(1023) + strike_lines(13 * 60 + 41, 9), true},
      {"cut shorter", strike_lines(12 * 60, 40), false},
      {"replaced", strike_lines(11 * 60, 300), false},
  };
  for (const Step& step : steps) {
    if (step.append) {
      FILE* f = std::fopen(day.c_str(), "ab");
      ASSERT_NE(f, nullptr);
      std::fwrite(step.text.data(), 1, step.text.size(), f);
      std::fclose(f);
    } else if (&step == &steps[6]) {
      ASSERT_EQ(truncate(day.c_str(), 0), 0);  // the same file, shorter
      FILE* f = std::fopen(day.c_str(), "ab");
      std::fwrite(step.text.data(), 1, step.text.size(), f);
      std::fclose(f);
    } else {
      fixture::write_file(day + ".new", step.text);
      std::rename((day + ".new").c_str(), day.c_str());
    }
    for (const Params& p : asks) {
      CgiAnswer c;
      const Answer a = ask_both(server, p[2].second.find("lgtstat") != std::string::npos, p, &c);
      ASSERT_TRUE(a.ended);
      ASSERT_EQ(a.out, c.out) << step.what;
    }
  }
  std::remove(day.c_str());
}

// What a worker keeps of the installation files and the grids follows
// them: each change below, a file replaced by a rename or rewritten with
// another size, alters some answer, and the worker's answers equal the
// CGI programs' after each. The feeder appends to a day file and the
// accumulator renames the grids it makes from it.
TEST_F(Fcgi, KeptFilesAndGridsAnswerAsTheFilesAreNow) {
  const std::string root = tree_root();
  const std::string config = root + "/DATA/CONFIG", grids = root + "/DATA/OUTPUT/BIN/DSTR";
  const std::string colours = config + "/COL/qnv_lgtn_tarsk.col";
  const std::string lines = root + "/home/radar/temp/rdr/src/gis/F2R_LT_map1.bln";
  const std::string station_font = config + "/FNT/gulim.ttc", legend_font = config + "/FNT/times.ttf";
  const std::string day_grid = grids + "/202406/LGT_QNV_20240615.bin.gz";
  const std::string day_file = root + "/DATA/INPUT/LGT/2024/LGT_QNV_20240615.asc";
  std::vector<std::string> touched = {colours, lines, station_font, day_grid, day_file,
                                      grids + "/2024/LGT_QNV_202406.bin.gz", grids + "/2024/LGT_QNV_2024.bin.gz"};
  for (int level = 1; level <= 5; ++level) touched.push_back(config + "/AWS/aws_pos_han_" + std::to_string(level) + ".txt");
  std::map<std::string, std::string> original;
  for (const std::string& f : touched) original[f] = fixture::read_file(f);
  const auto replace = [](const std::string& path, const std::string& content) {
    fixture::write_file(path + ".new", content);
    std::rename((path + ".new").c_str(), path.c_str());
  };
  // The tree as made again, however the test ends.
  struct Restore {
    const std::map<std::string, std::string>& files;
    ~Restore() {
      for (const auto& [path, content] : files) fixture::write_file(path, content);
    }
  } restore{original};

  Server server({"--workers", "1"});
  ASSERT_TRUE(server.ready()) << server.log();
  std::vector<std::pair<bool, Params>> asks;
  for (const char* q : {"N&M&D&202406150000&1&P&150&80&600&640&600&640&2&300-320",
                        "N&M&M&202406010000&0&N&150&80&600&640&600&640&2&250-300",
                        "N&M&R&202406151400&120&N&150&80&600&640&600&640&2&300-320"}) {
    RequestError err;
    const std::string canonical = canonical_query(q, param_setting_from(q, &err));
    ASSERT_FALSE(err) << q;
    asks.push_back({false, get_request(false, canonical)});
    asks.push_back({true, get_request(true, canonical)});
  }
  std::string colour_variant = original[colours];
  colour_variant.replace(colour_variant.find("\n  1 "), 16, "\n  1 250 0 0 ");
  std::string day_lines = strike_lines(13 * 60, 240);
  for (size_t at = day_lines.find("06/16/24"); at != std::string::npos; at = day_lines.find("06/16/24", at))
    day_lines.replace(at, 8, "06/15/24");
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"as made", [] {}},
      {"colour table replaced", [&] { replace(colours, colour_variant); }},
      {"map lines rewritten, cut short", [&] { fixture::write_file(lines, original[lines].substr(0, 60)); }},
      {"station lists replaced",
       [&] {
         for (int level = 1; level <= 5; ++level)
           replace(config + "/AWS/aws_pos_han_" + std::to_string(level) + ".txt", "2\nNEW 36.5 127.5\nSTN 37.0 128.0\n");
       }},
      {"station font replaced", [&] { replace(station_font, fixture::read_file(legend_font)); }},
      {"day grid replaced", [&] { replace(day_grid, fixture::read_file(grids + "/202406/LGT_QNV_20240614.bin.gz")); }},
      {"day file appended, grids made again",
       [&] {
         FILE* f = std::fopen(day_file.c_str(), "ab");
         ASSERT_NE(f, nullptr);
         std::fwrite(day_lines.data(), 1, day_lines.size(), f);
         std::fclose(f);
         ASSERT_EQ(run_program({LGT_ACCUMULATE_PATH, "--root", root, "--from", "20240615", "--to", "20240615"}), 0);
       }},
      {"all as made again",
       [&] {
         for (const auto& [path, content] : original) replace(path, content);
       }},
  };
  std::vector<std::string> before;
  for (const Step& step : steps) {
    step.change();
    std::vector<std::string> now;
    for (const auto& [numbers, p] : asks) {
      CgiAnswer c;
      const Answer a = ask_both(server, numbers, p, &c);
      ASSERT_TRUE(a.ended);
      ASSERT_EQ(a.out, c.out) << step.what << ": " << p[0].second;
      now.push_back(c.out);
    }
    if (!before.empty()) {
      EXPECT_NE(now, before) << step.what << " changed no answer";
    }
    before = now;
  }
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(Fcgi, FileFaultIsLoggedOncePerChange) {
  const std::string lines = tree_root() + "/home/radar/temp/rdr/src/gis/F2R_LT_map1.bln";
  const std::string kept = fixture::read_file(lines);
  std::remove(lines.c_str());
  Server server({"--workers", "1"});
  ASSERT_TRUE(server.ready()) << server.log();
  const Params p = get_request(false, "N&M&R&202406151200&60&N&150&80&600&640&600&640");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(server.ask(p).ended);
  const std::string missing = "file fault: map lines: " + lines + ": No such file or directory\n";
  EXPECT_EQ(count(server.log(), missing), 1u) << server.log();
  fixture::write_file(lines, "xyz");  // now cut short: a new fault, logged once
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(server.ask(p).ended);
  fixture::write_file(lines, kept);
  const std::string log = server.log();
  EXPECT_EQ(count(log, "file fault: map lines: "), 2u) << log;
  for (int i = 0; i < 2; ++i) {
    CgiAnswer c;
    EXPECT_EQ(ask_both(server, false, p, &c).out, c.out);
  }
  EXPECT_EQ(count(server.log(), "file fault: "), 2u) << server.log();
}

// The map service's requests, SCRIPT_NAME naming it: maps of every period
// kind, CRS and style, cell values, a legend, the capabilities of both
// versions, refusals, the health answer and a revalidation, each twice (the
// second from the worker's kept files), byte for byte the CGI's.
TEST_F(Fcgi, MapServiceAnswersEqualTheCgiByteForByte) {
  Server server({"--workers", "1"});
  ASSERT_TRUE(server.ready()) << server.log();
  const std::string v13 = "SERVICE=WMS&VERSION=1.3.0&REQUEST=", map = v13 + "GetMap&FORMAT=image/png&";
  const std::string queries[] = {
      map + "LAYERS=M_realtime,maplines&STYLES=&CRS=EPSG:4326&BBOX=33,124,40,131&WIDTH=300&HEIGHT=280"
            "&TIME=2024-06-15T12:00Z&DIM_WINDOW=180",
      map + "LAYERS=P_day&STYLES=&CRS=EPSG:3857&BBOX=13.3e6,3.6e6,14.9e6,5.4e6&WIDTH=256&HEIGHT=256"
            "&TIME=2024-06-13/2024-06-15&TRANSPARENT=TRUE",
      map + "LAYERS=M_month&STYLES=land&CRS=EPSG:5179&BBOX=984990,145861,4088956,3191725&WIDTH=120&HEIGHT=110",
      map + "LAYERS=M_year&STYLES=sea&CRS=LGT:GRID&BBOX=-700000,-880000,2180000,2000000&WIDTH=144&HEIGHT=144",
      v13 + "GetFeatureInfo&LAYERS=M_realtime&QUERY_LAYERS=M_realtime&STYLES=&CRS=CRS:84&BBOX=124,33,131,40"
            "&WIDTH=70&HEIGHT=70&I=30&J=35&INFO_FORMAT=application/json&TIME=2024-06-15T12:00Z&DIM_WINDOW=720",
      "SERVICE=WMS&VERSION=1.1.1&REQUEST=GetFeatureInfo&LAYERS=M_day&QUERY_LAYERS=M_day&STYLES=&SRS=EPSG:4326"
      "&BBOX=124,33,131,40&WIDTH=70&HEIGHT=70&X=30&Y=35&INFO_FORMAT=text/html&TIME=2024-06-15",
      v13 + "GetLegendGraphic&LAYER=P_month&FORMAT=image/png&HEIGHT=150",
      v13 + "GetCapabilities",
      "SERVICE=WMS&VERSION=1.1.1&REQUEST=GetCapabilities",
      map + "LAYERS=M_day&STYLES=&CRS=EPSG:9999&BBOX=0,0,1,1&WIDTH=20&HEIGHT=20",
      map + "LAYERS=M_day&STYLES=&CRS=EPSG:4326&BBOX=40,124,33,131&WIDTH=50&HEIGHT=30&EXCEPTIONS=INIMAGE",
      "health",
  };
  const auto both = [&](const Params& p, CgiAnswer* cgi) {
    *cgi = ask_wms_cgi(p);
    const Answer a = server.ask(p);
    if (cgi->out != a.out) *cgi = ask_wms_cgi(p);  // a second turned between them
    return a;
  };
  for (const std::string& q : queries) {
    SCOPED_TRACE(q);
    Params p = wms_request(q);
    p.emplace_back("HTTP_HOST", "maps.example:8080");
    for (int turn = 0; turn < 2; ++turn) {
      CgiAnswer c;
      const Answer a = both(p, &c);
      ASSERT_TRUE(a.ended) << server.log();
      ASSERT_EQ(head(a.out), head(c.out));
      EXPECT_TRUE(a.out == c.out) << "bodies differ: " << a.out.size() << " and " << c.out.size() << " bytes";
      EXPECT_EQ(a.app_status, c.status);
    }
  }
  // A revalidation of the first map with its ETag: 304 from both.
  Params p = wms_request(queries[0]);
  p.emplace_back("HTTP_IF_NONE_MATCH", header_line(server.ask(p).out, "ETag"));
  CgiAnswer c;
  const Answer a = both(p, &c);
  EXPECT_EQ(a.out.rfind("Status: 304 Not Modified\r\n", 0), 0u) << a.out;
  EXPECT_EQ(a.out, c.out);
}

}  // namespace
}  // namespace fcgi_test
