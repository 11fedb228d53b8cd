/*
 * Turns a raw query string into upper-cased keys with decoded values, and offers the small text
 * helpers the service's other code uses. Kvp::parse cuts the query at '&', then each item at its
 * first '=', and only then decodes both halves, so an escaped %26 or %3D stays part of its text.
 * Look-ups upper-case the wanted key the same way before they compare.
 */
#include "wms/kvp.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool decode(const std::string& in, std::string* out) {
  out->clear();
  for (size_t k = 0; k < in.size(); ++k) {
    const char c = in[k];
    if (c == '+') {
      *out += ' ';
    } else if (c == '%') {
      // Both hex digits must lie inside the text: "%4" is refused, while "%41" gives 4 * 16 + 1 =
      // 65, 'A'.
      if (k + 2 >= in.size()) return false;
      const int hi = hex_value(in[k + 1]), lo = hex_value(in[k + 2]);
      if (hi < 0 || lo < 0) return false;
      *out += static_cast<char>(hi * 16 + lo);
      k += 2;
    } else {
      *out += c;
    }
  }
  return true;
}

std::string upper(std::string s) {
  // The cast to unsigned char matters: toupper is undefined for a negative char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool same_word(const std::string& a, const std::string& b) { return upper(a) == upper(b); }

std::vector<std::string> split_commas(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = s.find(',', start);
    // Empty pieces are kept, so "a,,b" gives three items and "a," gives two.
    out.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

std::string printable(const std::string& s) {
  std::string o;
  o.reserve(s.size());
  for (const unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f) {
      o += static_cast<char>(c);
      continue;
    }
    char esc[8];
    std::snprintf(esc, sizeof esc, "\\x%02X", c);
    o += esc;
  }
  return o;
}

Kvp Kvp::parse(const char* query, WmsError* err) {
  Kvp kvp;
  *err = {};
  const std::string q = query ? query : "";
  if (q.size() > kMaxQueryLength) {
    *err = wms_bad("query", std::to_string(q.size()) + " characters, at most " + std::to_string(kMaxQueryLength));
    return kvp;
  }
  size_t start = 0;
  // The last item sets start to size + 1, which ends the loop; an empty query makes one pass and
  // adds nothing.
  while (start <= q.size()) {
    size_t amp = q.find('&', start);
    if (amp == std::string::npos) amp = q.size();
    const std::string item = q.substr(start, amp - start);
    start = amp + 1;
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    std::string key, value;
    // Without '=' the whole item is the key and its value is empty.
    if (!decode(item.substr(0, eq), &key) ||
        !decode(eq == std::string::npos ? "" : item.substr(eq + 1), &value)) {
      *err = wms_bad("query", "bad percent escape in '" + item.substr(0, 40) + "'");
      return kvp;
    }
    key = upper(key);
    // Compared after upper-casing, so "layers=a&LAYERS=b" is refused. Items read earlier stay in
    // the result, so callers must test err first.
    if (kvp.get(key)) {
      *err = wms_bad(key, "given more than once");
      return kvp;
    }
    kvp.items_.emplace_back(std::move(key), std::move(value));
  }
  return kvp;
}

std::optional<std::string> Kvp::get(const std::string& key) const {
  const std::string k = upper(key);
  for (const auto& [name, value] : items_)
    if (name == k) return value;
  return std::nullopt;
}

std::string Kvp::canonical() const {
  std::vector<std::pair<std::string, std::string>> sorted = items_;
  // Keys are unique after parse, so the values never decide the order.
  std::sort(sorted.begin(), sorted.end());
  std::string out;
  for (const auto& [k, v] : sorted) out += (out.empty() ? "" : "&") + k + "=" + v;
  return out;
}
