// The activity program as a CGI: its header and JSON, and the picture
// program's answers to requests that cannot be served, at its time limit,
// on a failed allocation and when the answer cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <utility>

#include "support/fixture.h"
#include "util/version.h"

namespace {

fixture::CgiResult run_stat(const char* query, fixture::CgiRun run = {}) {
  run.query = query;
  run.program = LGT_STAT_CGI_PATH;
  run.argument = "ignored-word";  // as the picture program, it reads the environment only
  return fixture::run_cgi(run);
}

TEST(StatCgi, AnswersJson) {
  const fixture::CgiResult r =
      run_stat("N&M&D&201203010000&0&N&150&80&600&640&600&640&2&300-320&lat=38&lon=126");
  EXPECT_EQ(r.status, 0);
  std::string header;
  const std::string body = fixture::split_response(r.out, &header);
  EXPECT_EQ(header.rfind("Content-type: application/json\r\nCache-Control: public, max-age=86400\r\n", 0), 0u)
      << header;
  EXPECT_NE(header.find("\r\nETag: \""), std::string::npos) << header;
  EXPECT_EQ(body,
            "{\"network\":\"M\",\"period\":\"D\",\"window\":{\"start\":\"2012-03-01\",\"end\":\"2012-03-01\"},"
            "\"total\":0,\"in_view\":0,\"view_cells\":96621,"
            "\"periods\":[{\"period\":\"2012-03-01\",\"count\":0,\"file\":\"missing\"}],\"nearest\":null,"
            "\"within\":[{\"km\":10,\"count\":0},{\"km\":20,\"count\":0},{\"km\":50,\"count\":0},"
            "{\"km\":100,\"count\":0}]}\n");
  // The picture's log lines.
  EXPECT_NE(r.err.find("var.nDispX = 600 \nvar.nDispY = 640 \nz[0] = 2\n"), std::string::npos) << r.err;
}

// Run by hand, both programs name their version and data root; under a web
// server (QUERY_STRING or GATEWAY_INTERFACE set) the word is ignored.
TEST(StatCgi, VersionOnlyOutsideAServer) {
  for (const auto& [program, name] :
       {std::pair{LGT_CGI_PATH, "lgtmap.cgi"}, std::pair{LGT_STAT_CGI_PATH, "lgtstat.cgi"}}) {
    SCOPED_TRACE(name);
    fixture::CgiRun run;
    run.program = program;
    run.argument = "--version";
    const fixture::CgiResult r = fixture::run_cgi(run);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(name) + " (lgtmap) " + LGT_VERSION + "\ncompiled-in data root: " +
                         LGT_DATA_ROOT + "\n");
    EXPECT_EQ(r.err, "");
    run.query = "--version";
    EXPECT_EQ(fixture::run_cgi(run).out.rfind("Status: 400 Bad Request\r\n", 0), 0u);
    run.query = nullptr;
    run.env = {{"GATEWAY_INTERFACE", "CGI/1.1"}};
    EXPECT_EQ(fixture::run_cgi(run).out.rfind("Status: 400 Bad Request\r\n", 0), 0u);
  }
}

TEST(StatCgi, BadRequestsGet400WithOneLine) {
  const std::string q = "N&M&R&201207151430&60&N&150&80&600&640&600&640";
  const std::string queries[] = {
      "N&M&R",                                           // the picture's own refusals
      "N&M&R&2012&60&N&150&80&600&640&600&640",
      "N&M&R&201207151430&60&N&150&80&600&640&0&640",
      q + "&2&" + std::string(25, '1'),
      q + "&lat=35",                                     // and the fields'
      q + "&lat=35&lon=129&size=2",
      "lat=35&lon=129",
  };
  for (const std::string& query : queries) {
    const fixture::CgiResult r = run_stat(query.c_str());
    std::string header;
    const std::string body = fixture::split_response(r.out, &header);
    EXPECT_EQ(header, "Status: 400 Bad Request\r\nContent-type: text/plain\r\nCache-Control: public, max-age=60\r\n\r\n") << query;
    ASSERT_FALSE(body.empty()) << query;
    EXPECT_EQ(body.find('\n'), body.size() - 1) << "one line: " << query;
    EXPECT_NE(r.err.find(body), std::string::npos) << "the same line on standard error: " << query;
    EXPECT_EQ(r.status, 0);
  }
  const fixture::CgiResult unset = run_stat(nullptr);
  EXPECT_EQ(unset.out.rfind("Status: 400 Bad Request\r\n", 0), 0u) << unset.out;
  EXPECT_EQ(unset.err.rfind("[ERROR] PARAM_INFO param_setting()\n", 0), 0u) << unset.err;
}

const char kRealTime[] = "N&M&R&202607151800&60&N&150&80&600&640&600&640&lat=35.5&lon=129.3";

// A day file that is a FIFO without a writer blocks the reader for good.
TEST(StatCgi, TimeLimitAnswers503) {
  const std::string day = fixture::rooted("/DATA/INPUT/LGT/2026/LGT_QNV_20260715.asc");
  fixture::write_file(day, "");
  fixture::remove_tree(day);
  ASSERT_EQ(mkfifo(day.c_str(), 0600), 0);
  fixture::CgiRun run;
  run.env = {{"LGT_TIME_LIMIT", "1"}};
  const fixture::CgiResult r = run_stat(kRealTime, run);
  fixture::remove_tree(day);
  EXPECT_EQ(r.out,
            "Status: 503 Service Unavailable\r\nContent-type: text/plain\r\nCache-Control: no-store\r\n\r\n"
            "time limit: the request took longer than 1 s\n");
  EXPECT_NE(r.status, 0);
}

TEST(StatCgi, FailedAllocationAnswers500) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
#endif
  fixture::CgiRun run;
  run.address_space = 12ul << 20;  // too little for the 8 MB density grid
  const fixture::CgiResult r = run_stat(kRealTime, run);
  EXPECT_EQ(r.out.rfind("Status: 500 Internal Server Error\r\nContent-type: text/plain\r\nCache-Control: no-store\r\n\r\nmemory: ", 0), 0u)
      << r.out << r.err;
  EXPECT_EQ(r.status, 1);
}

TEST(StatCgi, AnswerThatCannotBeWrittenIsLoggedAndFails) {
  for (const char* query : {kRealTime, "bad"}) {
    fixture::CgiRun run;
    run.stdout_path = "/dev/full";
    const fixture::CgiResult r = run_stat(query, run);
    EXPECT_NE(r.err.find("response: cannot be written: "), std::string::npos) << query << r.err;
    EXPECT_EQ(r.status, 1) << query;
  }
}

}  // namespace
