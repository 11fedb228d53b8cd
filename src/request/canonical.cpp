#include "request/canonical.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "lightning/data_source.h"
#include "params/period_kind.h"
#include "params/request_limits.h"
#include "request/parameter.h"
#include "request/zoom_setting.h"

namespace {

// The slots as the parser splits them: a '&' at the very end adds none.
std::vector<std::string> split(const std::string& q) {
  std::vector<std::string> out;
  size_t p = 0;
  while (p < q.size()) {
    const size_t amp = q.find('&', p);
    const size_t end = amp == std::string::npos ? q.size() : amp;
    out.push_back(q.substr(p, end - p));
    p = amp == std::string::npos ? q.size() : amp + 1;
  }
  return out;
}

char composition(char comp, const PeriodKind& kind) {
  if (lines_without_margin(comp)) return 'O';
  switch (comp) {
    case 'L':
    case 'S': return comp;
    case 'T': return kind.real_time() ? 'T' : 'N';
    default: return 'N';
  }
}

// The grid readers name a period's file by its day, month or year alone.
// Earlier years are found 365 days back, which depends on the day, so a
// year keeps its day when earlier years are added.
std::string date_time(const PARAM_INFO& var, const std::string& slot, const PeriodKind& kind) {
  // A normalised minute past the last year served keeps the digits given
  // (its canonical text would not be accepted).
  if (var.YY > limits::kMaxYear) return slot.substr(0, 12);
  int month = var.MM, day = var.DD, hour = var.HH, minute = var.min;
  const bool months = kind.files == PeriodFiles::kMonthGrids;
  const bool year = kind.files == PeriodFiles::kYearGrids && var.intv <= 0;
  if (kind.files == PeriodFiles::kDayGrids || months || year) hour = minute = 0;
  if (months || year) day = 1;
  if (year) month = 1;
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d", var.YY, month, day, hour, minute);
  return text;
}

std::string decimal(const std::string& slot) {
  int32_t v = 0;
  decimal_i32(slot.c_str(), &v);
  return std::to_string(v);
}

}  // namespace

std::string canonical_query(const char* query, const PARAM_INFO& var) {
  const std::vector<std::string> s = split(query);
  const bool net_known = network_of(var.fmode) != nullptr;
  const PeriodKind& kind = period_kind(var.tmode);

  std::string q;
  q += composition(var.comp_flg, kind);
  q += '&';
  q += net_known ? var.fmode : "X";
  q += '&';
  q += kind.letter ? kind.letter : 'X';
  q += '&' + date_time(var, s[3], kind);
  q += '&' + std::to_string(var.intv);
  q += '&';
  q += var.size_flg == 'P' ? 'P' : 'N';
  for (int k = 6; k < 12; ++k) q += '&' + decimal(s[static_cast<size_t>(k)]);

  std::string codes, args;
  for (int i = 0; i < var.data_stlen; ++i) {
    const int n = step_numbers(var.data_zi[i]);
    if (n == 0) continue;
    char text[kStepTextLen];
    std::strcpy(text, var.data_zips[i]);
    std::string arg;
    for (int k = 0; k < n; ++k) arg += (k ? "-" : "") + std::to_string(next_step_number(text));
    // Written out longer than a slot holds ("5--7" is "5-0-7"): as received.
    if (arg.size() > static_cast<size_t>(kStepTextLen - 1)) arg = var.data_zips[i];
    codes += static_cast<char>('0' + var.data_zi[i]);
    args += '&' + arg;
  }
  if (!codes.empty()) q += '&' + codes + args;
  return q;
}

std::string canonical_degrees(const std::string& text) {
  std::string t = text;
  std::string sign;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    if (t[0] == '-') sign = "-";
    t.erase(0, 1);
  }
  const size_t point = t.find('.');
  std::string whole = t.substr(0, point), fraction = point == std::string::npos ? "" : t.substr(point + 1);
  while (whole.size() > 1 && whole[0] == '0') whole.erase(0, 1);
  if (whole.empty()) whole = "0";
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return sign + whole + (fraction.empty() ? "" : "." + fraction);
}
