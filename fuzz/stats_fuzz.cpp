// Fuzz target: the activity program's request. The input is its query (the
// picture's query, then named fields such as lat and lon), answered by the
// program's own answer_activity over the fixture tree of the picture's
// target. Checks: a refusal is a one-line 400; an answer is one JSON object
// whose numbers are all integers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "fixture_tree.h"
#include "stats/answer.h"
#include "support.h"

namespace {

// A JSON value of the answer's kinds: objects, arrays, strings, integers,
// true, false, null.
class Json {
 public:
  explicit Json(const std::string& s) : s_(s) {}
  bool whole_object() {
    blank();
    if (peek() != '{' || !value()) return false;
    blank();
    return at_ == s_.size();
  }

 private:
  char peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }
  void blank() {
    while (at_ < s_.size() && std::strchr(" \t\r\n", s_[at_])) ++at_;
  }
  bool word(const char* w) {
    const size_t n = std::strlen(w);
    if (s_.compare(at_, n, w) != 0) return false;
    at_ += n;
    return true;
  }
  bool string() {
    if (peek() != '"') return false;
    for (++at_; at_ < s_.size(); ++at_) {
      const unsigned char c = static_cast<unsigned char>(s_[at_]);
      if (c < 0x20) return false;
      if (c == '\\') ++at_;
      else if (c == '"') return ++at_, true;
    }
    return false;
  }
  bool integer() {
    if (peek() == '-') ++at_;
    const size_t from = at_;
    while (peek() >= '0' && peek() <= '9') ++at_;
    return at_ > from && (at_ - from == 1 || s_[from] != '0');
  }
  template <class Item>
  bool list(char open, char close, Item item) {
    if (peek() != open) return false;
    ++at_;
    blank();
    if (peek() == close) return ++at_, true;
    for (;;) {
      blank();
      if (!item()) return false;
      blank();
      if (peek() == close) return ++at_, true;
      if (peek() != ',') return false;
      ++at_;
    }
  }
  bool value() {
    if (++depth_ > 32) return false;
    blank();
    bool ok;
    switch (peek()) {
      case '{':
        ok = list('{', '}', [this] {
          if (!string()) return false;
          blank();
          if (peek() != ':') return false;
          ++at_;
          return value();
        });
        break;
      case '[': ok = list('[', ']', [this] { return value(); }); break;
      case '"': ok = string(); break;
      case 't': ok = word("true"); break;
      case 'f': ok = word("false"); break;
      case 'n': ok = word("null"); break;
      default: ok = integer(); break;
    }
    --depth_;
    return ok;
  }

  const std::string& s_;
  size_t at_ = 0;
  int depth_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  tzset();
  fuzz::make_fixture_tree();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string query = fuzz::query_of(data, size);
  std::string json;
  const RequestError err = answer_activity(query.c_str(), &json);
  if (err) {
    fuzz::require(err.status == 400, "activity: a refusal with a status other than 400");
    fuzz::require(!err.message.empty() && err.message.find('\n') == std::string::npos,
                  "activity: a refusal that is not one line");
    return 0;
  }
  fuzz::require(Json(json).whole_object(), "activity: the answer is not one JSON object of integers");
  return 0;
}
