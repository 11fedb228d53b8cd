// The activity program as a CGI: its header and JSON, and the picture
// program's answers to requests that cannot be served.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/fixture.h"

namespace {

fixture::CgiResult run_stat(const char* query) {
  const std::string out = fixture::temp_root() + "/stat_out_" + std::to_string(getpid());
  const std::string err = fixture::temp_root() + "/stat_err_" + std::to_string(getpid());
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) _exit(126);
    if (query) setenv("QUERY_STRING", query, 1);
    else unsetenv("QUERY_STRING");
    setenv("TZ", "UTC", 1);
    execl(LGT_STAT_CGI_PATH, LGT_STAT_CGI_PATH, "ignored-word", static_cast<char*>(nullptr));
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  fixture::CgiResult r;
  r.out = fixture::read_file(out);
  r.err = fixture::read_file(err);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

TEST(StatCgi, AnswersJson) {
  const fixture::CgiResult r =
      run_stat("N&M&D&201203010000&0&N&150&80&600&640&600&640&2&300-320&lat=38&lon=126");
  EXPECT_EQ(r.status, 0);
  std::string header;
  const std::string body = fixture::split_response(r.out, &header);
  EXPECT_EQ(header, "Content-type: application/json\r\n\r\n");
  EXPECT_EQ(body,
            "{\"network\":\"M\",\"period\":\"D\",\"window\":{\"start\":\"2012-03-01\",\"end\":\"2012-03-01\"},"
            "\"total\":0,\"in_view\":0,\"view_cells\":96621,"
            "\"periods\":[{\"period\":\"2012-03-01\",\"count\":0,\"file\":\"missing\"}],\"nearest\":null}\n");
  // The picture's log lines.
  EXPECT_NE(r.err.find("var.nDispX = 600 \nvar.nDispY = 640 \nz[0] = 2\n"), std::string::npos) << r.err;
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
    EXPECT_EQ(header, "Status: 400 Bad Request\r\nContent-type: text/plain\r\n\r\n") << query;
    ASSERT_FALSE(body.empty()) << query;
    EXPECT_EQ(body.find('\n'), body.size() - 1) << "one line: " << query;
    EXPECT_NE(r.err.find(body), std::string::npos) << "the same line on standard error: " << query;
    EXPECT_EQ(r.status, 0);
  }
  const fixture::CgiResult unset = run_stat(nullptr);
  EXPECT_EQ(unset.out.rfind("Status: 400 Bad Request\r\n", 0), 0u) << unset.out;
  EXPECT_EQ(unset.err.rfind("[ERROR] PARAM_INFO param_setting()\n", 0), 0u) << unset.err;
}

}  // namespace
