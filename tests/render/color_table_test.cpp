/*
 * Checks that color_table parses a text table into entries and a legend count, and that
 * color_table_read allocates those entries in a gd picture. The tests write a small table to a
 * temporary file, parse it and compare positions. A failed parse shows as a count of 0, with the
 * reason in an optional string.
 */
#include "render/color_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <string>

#include "support/fixture.h"
#include "util/gd_image.h"
#include "util/unique_fd.h"

namespace {

std::string temp_file(const std::string& content) {
  std::string path = fixture::temp_root() + "/lgt_col_XXXXXX";
  // mkstemp writes the final name over the XXXXXX in place, so it needs the string's own buffer;
  // the return copies that name out before path is destroyed.
  char* name = path.data();
  const UniqueFd made(mkstemp(name));
  fixture::write_file(name, content);
  return name;
}

// Entries: position p has colour (p, p, p), rain 0 unless listed as empty.
std::string table(int n, std::initializer_list<int> empty, int first_col_base = 0,
                  bool one_line = false) {
  std::string s = std::to_string(n) + " TABLE" + (one_line ? " " : "\n");
  for (int p = 0; p < n; ++p) {
    bool e = false;
    for (int q : empty) e = e || q == p;
    s += std::to_string(first_col_base + p) + " " + std::to_string(p) + " " + std::to_string(p) +
         " " + std::to_string(p) + (e ? " -99.0 " : " 0 ") + std::to_string(p * 2) +
         (one_line ? " " : "\n");
  }
  return s;
}

TEST(ColorTable, PacksLevelsAndKeepsFixedPositions) {
  const std::string path = temp_file(table(40, {3, 5, 33}));
  const ColorTable t = color_table(path.c_str());
  const COLOR_INFO& c = t.info;
  ASSERT_EQ(c.cnt, 40);
  EXPECT_EQ(c.legend_cnt, 30);
  EXPECT_STREQ(c.tit, "TABLE");
  // Positions 3 and 5 are empty, so 4, 6 and 7 move up to 3, 4 and 5. Of the positions below 32,
  // 30 remain, the last being 31 at index 29; those from 32 on do not move.
  const int levels[] = {0, 1, 2, 4, 6, 7};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(c.data[k].R, levels[k]);
    EXPECT_EQ(c.data[k].num, k);
  }
  EXPECT_EQ(c.data[29].R, 31);
  EXPECT_EQ(c.data[33].R, 33);  // -99 has no meaning from position 32 on
  EXPECT_EQ(c.data[34].R, 34);
  EXPECT_EQ(c.data[34].num, 34);
  EXPECT_EQ(c.data[34].dbz, 68.0f);
  std::remove(path.c_str());
}

TEST(ColorTable, FirstColumnAndLayoutDoNotMatter) {
  const std::string a = temp_file(table(40, {}, 0));
  const std::string b = temp_file(table(40, {}, 100, true));
  const ColorTable ta = color_table(a.c_str()), tb = color_table(b.c_str());
  const COLOR_INFO &ca = ta.info, &cb = tb.info;
  ASSERT_EQ(ca.cnt, cb.cnt);
  for (int p = 0; p < ca.cnt; ++p) {
    EXPECT_EQ(ca.data[p].R, cb.data[p].R);
    EXPECT_EQ(cb.data[p].num, p);
  }
  std::remove(a.c_str());
  std::remove(b.c_str());
}

TEST(ColorTable, AllocatesInTableOrder) {
  const std::string path = temp_file(table(40, {}));
  const ColorTable t = color_table(path.c_str());
  const COLOR_INFO& c = t.info;
  GdImage im(gdImageCreate(4, 4));
  int color[256];
  // A preset that no allocation returns shows that entries past the count are left alone.
  for (int& x : color) x = -7;
  EXPECT_EQ(color_table_read(im.get(), color, c), 0);
  for (int k = 0; k < 40; ++k) EXPECT_EQ(color[k], k);
  EXPECT_EQ(color[40], -7);
  EXPECT_EQ(gdImageRed(im.get(), color[35]), 35);
  std::remove(path.c_str());
}

TEST(ColorTable, UnusableTablesNameTheProblem) {
  // Counts of 38 and 257 are refused, while the other tests load 40. The 200-byte cut ends inside
  // entry 13, after "13 13 13 13 0 2", far short of 40 entries. In the last case the fourth number
  // of entry 0 is a letter.
  struct Case {
    std::string content;
    const char* says;
  } cases[] = {
      {"", "no entry count"},
      {"38 T\n", "38 entries"},
      {"257 T\n", "257 entries"},
      {"0 T\n", "0 entries"},
      {table(40, {}).substr(0, 200), "does not read as six numbers"},
      {"40 T 0 1 2 x", "entry 0"},
  };
  for (const auto& c : cases) {
    const std::string path = temp_file(c.content);
    std::string problem;
    EXPECT_EQ(color_table(path.c_str(), &problem).info.cnt, 0) << c.says;
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
      std::remove(path.c_str());
  }
  std::string problem;
  EXPECT_EQ(color_table("/nonexistent/qnv.col", &problem).info.cnt, 0);
  // The whole message is compared: it holds the system's error text but not the path.
  EXPECT_EQ(problem, "colour table: cannot be opened: No such file or directory");
}

TEST(ColorTable, LongTitleIsCut) {
  std::string text = table(40, {});
  text.replace(text.find("TABLE"), 5, std::string(30, 'T'));
  const std::string path = temp_file(text);
  const ColorTable t = color_table(path.c_str());
  const COLOR_INFO& c = t.info;
  EXPECT_EQ(std::string(c.tit), std::string(19, 'T'));
  std::remove(path.c_str());
}

}  // namespace
