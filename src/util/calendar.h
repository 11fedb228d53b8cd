#pragma once
// Calendar stepping of broken-down local-time records (process time zone).
#include <ctime>

// Compact date-time text of 0, 4, 6, 8, 10, 12 or 14 digits to a record.
// The daylight-saving flag is left to mktime (-1).
tm getConvStrToDateTime(const char* str);
tm getIncMin(tm tm_ptr, int addmin);
tm getIncDay(tm tm_ptr, int addday);
tm getIncYear(tm tm_ptr, int addday);  // 365-day years
tm getIncMonth(tm tm_ptr, int addMonth);  // calendar months, day clamped
