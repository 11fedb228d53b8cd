/*
 * Turns a query text into the request record. The whole query is bounded first, then split into
 * fixed buffers, and small readers check and convert groups of slots, each returning an empty
 * error on success. Only when all of them have passed are the scales set, the navigation steps
 * replayed over the window and the date-time normalised. The order matters: the interval check
 * needs the period kind and composition read before it, and the scales need a checked map area.
 */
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

// One more than the longest slot, for the terminating zero.
constexpr int kSlotBuf = limits::kMaxSlotLen + 1;

const char* const kSlotNames[13] = {"composition", "network", "period", "date-time",
                                    "interval",    "picture", "origin x", "origin y",
                                    "extent x",    "extent y", "map width", "map height",
                                    "steps"};

// Slots past 12 hold step arguments and have no name, so they are labelled by number alone.
std::string slot_label(int slot) {
  std::string s = "slot " + std::to_string(slot);
  if (slot < 13) s += std::string(" (") + kSlotNames[slot] + ")";
  return s;
}

// The caller must have checked that all `n` characters are digits; `n` stays small enough for 32
// bits (4 at most here).
int32_t digits(const char* s, int n) {
  int32_t v = 0;
  for (int k = 0; k < n; ++k) v = v * 10 + (s[k] - '0');
  return v;
}

// The query split into its slots.
struct Slots {
  char text[limits::kMaxSlots][kSlotBuf] = {};
  int count = 0;
};

// The requested date-time as the query gives it.
struct DateTime {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

// The navigation steps: codes and argument texts.
struct Steps {
  int count = 0;
  int codes[kMaxSteps] = {};
  char texts[kMaxSteps][kStepTextLen] = {};
};

// Bounds the slots before they are split into fixed buffers; the walk is the
// one the split makes.
RequestError check_slot_bounds(const char* query) {
  // An '&' at the very end opens no further slot, while two in a row enclose an empty one that
  // counts.
  int count = 0;
  for (const char* p = query; *p != '\0';) {
    const char* sep = std::strchr(p, '&');
    const size_t len = sep ? static_cast<size_t>(sep - p) : std::strlen(p);
    if (count >= limits::kMaxSlots)
      return bad_request("query: more than " + std::to_string(limits::kMaxSlots) + " slots");
    if (len > static_cast<size_t>(limits::kMaxSlotLen))
      return bad_request(slot_label(count) + ": " + std::to_string(len) + " characters, at most " +
                         std::to_string(limits::kMaxSlotLen));
    ++count;
    p = sep ? sep + 1 : p + len;
  }
  return {};
}

// getword copies without a limit, so the bounds check has to come before the first call. The split
// eats its way through a copy, and the caller's query stays as it was.
RequestError split_slots(const char* query, Slots* s) {
  if (RequestError e = check_slot_bounds(query)) return e;
  std::string line_buf(query);
  char* line = line_buf.data();
  while (line[0] != '\0') getword(s->text[s->count++], line, '&');
  if (s->count < limits::kMinSlots)
    return bad_request("query: " + std::to_string(s->count) + " slots, at least " +
                       std::to_string(limits::kMinSlots) + " needed");
  return {};
}

// Slots 0, 1, 2 and 5: composition, network, period kind, picture kind.
RequestError read_kinds(const Slots& s, PARAM_INFO* var) {
  // An empty slot gives the zero character here, as it does for the period and picture kinds
  // below.
  var->comp_flg = s.text[0][0];
  // The length test must precede the strcpy, which has no bound of its own.
  if (std::strlen(s.text[1]) > 3) return bad_request(slot_label(1) + ": more than 3 characters");
  std::strcpy(var->fmode, s.text[1]);
  var->tmode = s.text[2][0];
  var->size_flg = s.text[5][0];
  return {};
}

// Slot 3: twelve digits YYYYMMDDhhmm (up to 32 characters; the rest ignored).
RequestError read_date_time(const Slots& s, DateTime* t) {
  const char* text = s.text[3];
  const size_t dlen = std::strlen(text);
  if (dlen < 12 || dlen > 32)
    return bad_request(slot_label(3) + ": " + std::to_string(dlen) + " characters, 12 to 32 needed");
  for (int k = 0; k < 12; ++k)
    if (text[k] < '0' || text[k] > '9')
      return bad_request(slot_label(3) + ": the first 12 characters must be digits");
  *t = {digits(text, 4), digits(text + 4, 2), digits(text + 6, 2), digits(text + 8, 2), digits(text + 10, 2)};
  // Month and year are held to a range; day, hour and minute are not. A minute of 75 passes here
  // and is carried into the hour when param_setting_from goes to a sequence number and back.
  if (t->month < 1 || t->month > 12)
    return bad_request(slot_label(3) + ": month " + std::to_string(t->month) + " is outside 1 to 12");
  if (t->year < limits::kMinYear || t->year > limits::kMaxYear)
    return bad_request(slot_label(3) + ": year " + std::to_string(t->year) + " is outside " +
                       std::to_string(limits::kMinYear) + " to " + std::to_string(limits::kMaxYear));
  // Day 00 of January 1900 would give a negative sequence number, which the
  // calendar arithmetic does not serve.
  if (time2seq(t->year, t->month, t->day, t->hour, t->minute, 'm') < 0)
    return bad_request(slot_label(3) + ": before 1900-01-01 00:00");
  return {};
}

// Slots 4 and 6 to 11: interval, base window and map area, with their caps.
RequestError read_numbers(const Slots& s, PARAM_INFO* var) {
  int32_t num[12] = {};
  // Text without digits converts to 0, so an empty slot is no error at this point; the map area's
  // lower limit of 1 then refuses it for slots 10 and 11.
  for (int k : {4, 6, 7, 8, 9, 10, 11})
    if (!decimal_i32(s.text[k], &num[k]))
      return bad_request(slot_label(k) + ": value outside the signed 32-bit range");
  // The margin is subtracted from both origins below; this keeps that subtraction from
  // overflowing.
  if (num[6] < INT32_MIN + kMarginX || num[7] < INT32_MIN + kMarginY)
    return bad_request(slot_label(num[6] < INT32_MIN + kMarginX ? 6 : 7) +
                       ": value outside the signed 32-bit range");
  var->intv = num[4];
  var->nOrgX = num[6] - kMarginX;
  var->nOrgY = num[7] - kMarginY;
  var->nSizeX = num[8];
  var->nSizeY = num[9];
  var->nDispX = num[10];
  var->nDispY = num[11];
  // At least 1, because the scales divide by these two numbers.
  for (int k : {10, 11})
    if (num[k] < 1 || num[k] > limits::kMaxDisp)
      return bad_request(slot_label(k) + ": " + std::to_string(num[k]) + " is outside 1 to " +
                         std::to_string(limits::kMaxDisp));
  if (const char* why = limits::interval_problem(var->tmode, var->comp_flg, var->intv))
    return bad_request(slot_label(4) + ": " + why);
  return {};
}

// Slot 12: one digit per step; slots 13 on: one argument per step (a missing
// argument slot reads as empty).
RequestError read_steps(const Slots& s, Steps* st) {
  // With twelve slots or fewer there are no steps, and the loop below does not run.
  if (s.count > 12) {
    const size_t n = std::strlen(s.text[12]);
    if (n > static_cast<size_t>(kMaxSteps))
      return bad_request(slot_label(12) + ": " + std::to_string(n) + " steps, at most " +
                         std::to_string(kMaxSteps));
    st->count = static_cast<int>(n);
  }
  for (int i = 0; i < st->count; ++i) {
    // The first step takes its argument from slot 13, the second from slot 14 and so on, even for
    // codes that read no argument.
    const int k = 13 + i;
    const char* text = k < s.count ? s.text[k] : "";
    if (std::strlen(text) > static_cast<size_t>(kStepTextLen - 1))
      return bad_request(slot_label(k) + ": step argument longer than " +
                         std::to_string(kStepTextLen - 1) + " characters");
    std::strcpy(st->texts[i], text);
    // '2' becomes 2. Other characters are not refused: 'A' becomes 17 and '/' becomes -1, both of
    // which the replay skips.
    st->codes[i] = static_cast<signed char>(s.text[12][i]) - 48;
  }
  return {};
}

}  // namespace

bool decimal_i32(const char* s, int32_t* out) {
  while (std::isspace(static_cast<unsigned char>(*s))) ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = (*s++ == '-');
  int64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + (*s - '0');
    // 2147483648 is let through because "-2147483648" is valid; the range test after the sign
    // refuses it when positive. Leaving here also keeps a long run of digits from overflowing the
    // 64-bit sum.
    if (v > 2147483648LL) return false;
  }
  if (neg) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

PARAM_INFO param_setting(RequestError* err) { return param_setting_from(std::getenv("QUERY_STRING"), err); }

PARAM_INFO param_setting_from(const char* query, RequestError* err) {
  PARAM_INFO var{};
  *err = {};
  if (!query) {
    std::fprintf(stderr, "[ERROR] PARAM_INFO param_setting()\n");
    *err = bad_request("QUERY_STRING: not set");
    return var;
  }

  Slots slots;
  DateTime when;
  Steps steps;
  // The chain stops at the first error, so the record returned with an error is only partly
  // filled.
  if ((*err = split_slots(query, &slots)) || (*err = read_kinds(slots, &var)) ||
      (*err = read_date_time(slots, &when)) || (*err = read_numbers(slots, &var)) ||
      (*err = read_steps(slots, &steps)))
    return var;

  const char* diag = std::getenv(kDiagnosticsVar);
  const bool trace = !(diag && std::strcmp(diag, "0") == 0);
  if (trace) {
    std::fprintf(stderr, "var.nDispX = %d \n", var.nDispX);
    std::fprintf(stderr, "var.nDispY = %d \n", var.nDispY);
  }
  // Base units per pixel of the map area: an extent of 1000 over 500 pixels gives 2.0.
  var.nXscalef = static_cast<double>(var.nSizeX) / static_cast<double>(var.nDispX);
  var.nYscalef = static_cast<double>(var.nSizeY) / static_cast<double>(var.nDispY);
  var.nzoomdepth = 0;

  for (int i = 0; i < steps.count; ++i) {
    // The codes and argument texts are kept in the record before the replay, which consumes the
    // texts in `steps`.
    var.data_zi[i] = steps.codes[i];
    std::strcpy(var.data_zips[i], steps.texts[i]);
  }
  if (trace)
    for (int i = 0; i < steps.count; ++i) std::fprintf(stderr, "z[%d] = %d\n", i, steps.codes[i]);
  var.data_stlen = steps.count;

  var = zoom_setting(var, steps.count, steps.codes, steps.texts);

  // The round trip through the sequence number replaces the fields as given with a real calendar
  // minute.
  var.seq = time2seq(when.year, when.month, when.day, when.hour, when.minute, 'm');
  seq2time(var.seq, &var.YY, &var.MM, &var.DD, &var.HH, &var.min, 'm', 'n');
  return var;
}
