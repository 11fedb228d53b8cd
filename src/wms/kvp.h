#pragma once
// The key-value query of a map service request: "KEY=value&KEY=value",
// percent-encoded. Keys are case-insensitive, as the service standard says;
// values keep their case.
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A request the service refuses: the HTTP status, the exception code of the
// service standard (empty for none), the parameter it concerns and the
// reason.
struct WmsError {
  int status = 0;  // 0: no error
  std::string code;
  std::string locator;
  std::string message;
  explicit operator bool() const { return status != 0; }
};

// Text with every byte outside printable ASCII written as \xNN: what a
// refusal quotes of the query stays one line of well-formed UTF-8, in the
// exception report and on standard error alike.
std::string printable(const std::string& s);

inline WmsError wms_bad(const std::string& locator, const std::string& message, std::string code = "") {
  return {400, std::move(code), printable(locator), printable(message)};
}

// Longest query the service reads.
inline constexpr size_t kMaxQueryLength = 8192;

class Kvp {
 public:
  // Parses a query; a malformed one (bad percent escape, a key given twice,
  // too long) sets `err`.
  static Kvp parse(const char* query, WmsError* err);
  // The value of a key (any case), or nothing.
  std::optional<std::string> get(const std::string& key) const;
  // The value, or `fallback` when the key is absent.
  std::string get_or(const std::string& key, const std::string& fallback) const {
    return get(key).value_or(fallback);
  }
  // The request in one order whatever the client's: "KEY=value" items by
  // key, joined with '&' (values decoded, as given).
  std::string canonical() const;

 private:
  std::vector<std::pair<std::string, std::string>> items_;  // keys in upper case
};

// Whether two texts are equal, case ignored (ASCII).
bool same_word(const std::string& a, const std::string& b);
// Splits at commas ("" gives one empty item).
std::vector<std::string> split_commas(const std::string& s);
