#include "request/parameter.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "request/getword.h"
#include "params/request_limits.h"
#include "request/zoom_setting.h"
#include "util/seq_time.h"

namespace {

constexpr int kSlotBuf = limits::kMaxSlotLen + 1;

const char* const kSlotNames[13] = {"composition", "network", "period", "date-time",
                                    "interval",    "picture", "origin x", "origin y",
                                    "extent x",    "extent y", "map width", "map height",
                                    "steps"};

std::string slot_label(int slot) {
  std::string s = "slot " + std::to_string(slot);
  if (slot < 13) s += std::string(" (") + kSlotNames[slot] + ")";
  return s;
}

// Decimal conversion as atoi does it (white space, sign, digits, stop at the
// first other character; no digits gives 0), with a range check.
bool decimal_i32(const char* s, int32_t* out) {
  while (std::isspace(static_cast<unsigned char>(*s))) ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = (*s++ == '-');
  int64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + (*s - '0');
    if (v > 2147483648LL) return false;
  }
  if (neg) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

int32_t digits(const char* s, int n) {
  int32_t v = 0;
  for (int k = 0; k < n; ++k) v = v * 10 + (s[k] - '0');
  return v;
}

}  // namespace

PARAM_INFO param_setting(RequestError* err) { return param_setting_from(std::getenv("QUERY_STRING"), err); }

PARAM_INFO param_setting_from(const char* query, RequestError* err) {
  PARAM_INFO var{};
  *err = {};
  if (!query) {
    std::fprintf(stderr, "[ERROR] PARAM_INFO param_setting()\n");
    *err = bad_request("QUERY_STRING: not set");
    return var;
  }

  // Bound the slots before splitting them into fixed buffers; the walk is the
  // one the split below makes.
  {
    int count = 0;
    for (const char* p = query; *p != '\0';) {
      const char* sep = std::strchr(p, '&');
      const size_t len = sep ? static_cast<size_t>(sep - p) : std::strlen(p);
      if (count >= limits::kMaxSlots) {
        *err = bad_request("query: more than " + std::to_string(limits::kMaxSlots) + " slots");
        return var;
      }
      if (len > static_cast<size_t>(limits::kMaxSlotLen)) {
        *err = bad_request(slot_label(count) + ": " + std::to_string(len) +
                           " characters, at most " + std::to_string(limits::kMaxSlotLen));
        return var;
      }
      ++count;
      p = sep ? sep + 1 : p + len;
    }
  }

  std::string line_buf(query);
  char* line = line_buf.data();
  char slot[limits::kMaxSlots][kSlotBuf] = {};
  int nslots = 0;
  while (line[0] != '\0') getword(slot[nslots++], line, '&');

  if (nslots < limits::kMinSlots) {
    *err = bad_request("query: " + std::to_string(nslots) + " slots, at least " +
                       std::to_string(limits::kMinSlots) + " needed");
    return var;
  }

  var.comp_flg = slot[0][0];
  if (std::strlen(slot[1]) > 3) {
    *err = bad_request(slot_label(1) + ": more than 3 characters");
    return var;
  }
  std::strcpy(var.fmode, slot[1]);
  var.tmode = slot[2][0];
  var.size_flg = slot[5][0];

  const size_t dlen = std::strlen(slot[3]);
  if (dlen < 12 || dlen > 32) {
    *err = bad_request(slot_label(3) + ": " + std::to_string(dlen) + " characters, 12 to 32 needed");
    return var;
  }
  for (int k = 0; k < 12; ++k) {
    if (slot[3][k] < '0' || slot[3][k] > '9') {
      *err = bad_request(slot_label(3) + ": the first 12 characters must be digits");
      return var;
    }
  }
  const int32_t year = digits(slot[3], 4), month = digits(slot[3] + 4, 2);
  const int32_t day = digits(slot[3] + 6, 2), hour = digits(slot[3] + 8, 2),
                minute = digits(slot[3] + 10, 2);
  if (month < 1 || month > 12) {
    *err = bad_request(slot_label(3) + ": month " + std::to_string(month) + " is outside 1 to 12");
    return var;
  }
  if (year < limits::kMinYear || year > limits::kMaxYear) {
    *err = bad_request(slot_label(3) + ": year " + std::to_string(year) + " is outside " +
                       std::to_string(limits::kMinYear) + " to " + std::to_string(limits::kMaxYear));
    return var;
  }
  // Day 00 of January 1900 would give a negative sequence number, which the
  // calendar arithmetic does not serve.
  if (time2seq(year, month, day, hour, minute, 'm') < 0) {
    *err = bad_request(slot_label(3) + ": before 1900-01-01 00:00");
    return var;
  }

  int32_t num[12] = {};
  for (int s : {4, 6, 7, 8, 9, 10, 11}) {
    if (!decimal_i32(slot[s], &num[s])) {
      *err = bad_request(slot_label(s) + ": value outside the signed 32-bit range");
      return var;
    }
  }
  if (num[6] < INT32_MIN + kMarginX || num[7] < INT32_MIN + kMarginY) {
    *err = bad_request(slot_label(num[6] < INT32_MIN + kMarginX ? 6 : 7) +
                       ": value outside the signed 32-bit range");
    return var;
  }
  var.intv = num[4];
  var.nOrgX = num[6] - kMarginX;
  var.nOrgY = num[7] - kMarginY;
  var.nSizeX = num[8];
  var.nSizeY = num[9];
  var.nDispX = num[10];
  var.nDispY = num[11];
  for (int s : {10, 11}) {
    if (num[s] < 1 || num[s] > limits::kMaxDisp) {
      *err = bad_request(slot_label(s) + ": " + std::to_string(num[s]) + " is outside 1 to " +
                         std::to_string(limits::kMaxDisp));
      return var;
    }
  }
  if (const char* why = limits::interval_problem(var.tmode, var.comp_flg, var.intv)) {
    *err = bad_request(slot_label(4) + ": " + why);
    return var;
  }

  int stlen = 0;
  if (nslots > 12) {
    const size_t n = std::strlen(slot[12]);
    if (n > static_cast<size_t>(kMaxSteps)) {
      *err = bad_request(slot_label(12) + ": " + std::to_string(n) + " steps, at most " +
                         std::to_string(kMaxSteps));
      return var;
    }
    stlen = static_cast<int>(n);
  }
  int codes[kMaxSteps] = {};
  char texts[kMaxSteps][kStepTextLen] = {};
  for (int i = 0; i < stlen; ++i) {
    const int s = 13 + i;
    const char* text = s < nslots ? slot[s] : "";  // a missing argument slot reads as empty
    if (std::strlen(text) > static_cast<size_t>(kStepTextLen - 1)) {
      *err = bad_request(slot_label(s) + ": step argument longer than " +
                         std::to_string(kStepTextLen - 1) + " characters");
      return var;
    }
    std::strcpy(texts[i], text);
  }

  std::fprintf(stderr, "var.nDispX = %d \n", var.nDispX);
  std::fprintf(stderr, "var.nDispY = %d \n", var.nDispY);
  var.nXscalef = static_cast<double>(var.nSizeX) / static_cast<double>(var.nDispX);
  var.nYscalef = static_cast<double>(var.nSizeY) / static_cast<double>(var.nDispY);
  var.nzoomdepth = 0;

  for (int i = 0; i < stlen; ++i) {
    codes[i] = static_cast<signed char>(slot[12][i]) - 48;
    var.data_zi[i] = codes[i];
    std::strcpy(var.data_zips[i], texts[i]);
  }
  for (int i = 0; i < stlen; ++i) std::fprintf(stderr, "z[%d] = %d\n", i, codes[i]);
  var.data_stlen = stlen;

  var = zoom_setting(var, stlen, codes, texts);

  var.seq = time2seq(year, month, day, hour, minute, 'm');
  seq2time(var.seq, &var.YY, &var.MM, &var.DD, &var.HH, &var.min, 'm', 'n');
  return var;
}
