#pragma once
// Sequence numbers: minutes (mode 'm'), hours ('h') or days (any other
// letter) since 1900-01-01 00:00 in a four-year calendar (every fourth year
// is a leap year, 1900 included).
#include <cstdint>

int32_t time2seq(int32_t YY, int32_t MM, int32_t DD, int32_t HH, int32_t min, char mode);
// c24 'y' writes midnight as 24:00 of the previous day.
int seq2time(int32_t seq, int32_t* YY, int32_t* MM, int32_t* DD, int32_t* HH, int32_t* min,
             char mode, char c24);
