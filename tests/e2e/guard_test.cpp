// What guards a request: the wall-clock limit (503 before anything is
// written), a failed allocation (500 with its line), an answer that cannot
// be written (logged, non-zero exit).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "support/fixture.h"
#include "util/paths.h"

namespace {

const char kRealTime[] = "N&M&R&202607151800&60&N&150&80&600&640&600&640";
const std::string kRawDay = fixture::rooted("/DATA/INPUT/LGT/2026/LGT_QNV_20260715.asc");

class Guard : public testing::Test {
 protected:
  void SetUp() override { fixture::install_color_table(); }
  void TearDown() override { fixture::remove_tree(kRawDay); }
};

// A day file that is a FIFO without a writer blocks the reader for good: the
// limit must answer for it.
TEST_F(Guard, TimeLimitAnswers503BeforeAnythingIsWritten) {
  fixture::write_file(kRawDay, "");
  fixture::remove_tree(kRawDay);
  ASSERT_EQ(mkfifo(kRawDay.c_str(), 0600), 0);
  fixture::CgiRun run;
  run.query = kRealTime;
  run.env = {{"LGT_TIME_LIMIT", "1"}};
  const fixture::CgiResult r = fixture::run_cgi(run);
  EXPECT_EQ(r.out,
            "Status: 503 Service Unavailable\r\nContent-type: text/plain\r\nCache-Control: no-store\r\n\r\n"
            "time limit: the request took longer than 1 s\n");
  EXPECT_NE(r.err.find("time limit: the request took longer than 1 s\n"), std::string::npos) << r.err;
  EXPECT_NE(r.status, 0);
}

TEST_F(Guard, FailedAllocationAnswers500) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
#endif
  // Enough to start and parse, too little for the 8 MB density grid.
  fixture::CgiRun run;
  run.query = kRealTime;
  run.address_space = 12ul << 20;
  const fixture::CgiResult r = fixture::run_cgi(run);
  EXPECT_EQ(r.out.rfind("Status: 500 Internal Server Error\r\nContent-type: text/plain\r\nCache-Control: no-store\r\n\r\nmemory: ", 0), 0u)
      << r.out << r.err;
  EXPECT_NE(r.err.find("\nmemory: "), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 1);
}

TEST_F(Guard, AnswerThatCannotBeWrittenIsLoggedAndFails) {
  for (const char* query : {kRealTime, "bad"}) {
    fixture::CgiRun run;
    run.query = query;
    run.stdout_path = "/dev/full";
    const fixture::CgiResult r = fixture::run_cgi(run);
    EXPECT_NE(r.err.find("response: cannot be written: No space left on device\n"), std::string::npos)
        << query << "\n" << r.err;
    EXPECT_EQ(r.status, 1) << query;
  }
}

}  // namespace
