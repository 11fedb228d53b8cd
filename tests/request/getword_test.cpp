/*
 * Checks how getword cuts a line at a separator, through split_all, which calls it until the line
 * is used up, and directly, to see what each call leaves behind.
 */
#include "request/getword.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// getword changes line in place, so it gets a copy. word is as long as the whole line with its
// terminator, enough for a text without separators. Stopping at an empty line is why "N&M&" gives
// two words.
std::vector<std::string> split_all(std::string text, char stop) {
  std::vector<std::string> out;
  std::vector<char> line(text.begin(), text.end());
  line.push_back('\0');
  std::vector<char> word(line.size());
  while (line[0] != '\0') {
    getword(word.data(), line.data(), stop);
    out.emplace_back(word.data());
  }
  return out;
}

TEST(Getword, Splits) {
  struct Case {
    const char* text;
    char stop;
    std::vector<std::string> words;
  } cases[] = {
      {"a&&b", '&', {"a", "", "b"}},
      {"N&M&", '&', {"N", "M"}},        // a trailing separator adds nothing
      {"N&M&&", '&', {"N", "M", ""}},   // two add one empty field
      {"&x", '&', {"", "x"}},
      {"300-320", '-', {"300", "320"}},
      {"%2D&+", '&', {"%2D", "+"}},     // no decoding
      {"", '&', {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_all(c.text, c.stop), c.words) << c.text;
}

TEST(Getword, LeavesTheRestInLine) {
  char line[] = "10040-9980";
  char word[20];
  getword(word, line, '-');
  EXPECT_STREQ(word, "10040");
  EXPECT_STREQ(line, "9980");
  getword(word, line, '-');
  EXPECT_STREQ(line, "");
  getword(word, line, '-');  // a missing piece reads as empty
  EXPECT_STREQ(word, "");
}

}  // namespace
