#pragma once
#include <cstdint>

#include "cgi/request_error.h"
#include "params/param_info.h"

// Environment variable that turns off the per-request diagnostic lines
// (the map area's size and the step codes) when it is "0"; they are written
// when it is unset or holds anything else.
inline constexpr const char kDiagnosticsVar[] = "LGT_DIAGNOSTICS";

// Reads "QUERY_STRING" into the request record, replaying the navigation
// steps. A request that cannot be served safely sets `err`.
PARAM_INFO param_setting(RequestError* err);
// The same for a given query text (nullptr: the variable is not set).
PARAM_INFO param_setting_from(const char* query, RequestError* err);

// Decimal conversion as atoi does it (white space, sign, digits, stop at the
// first other character; no digits gives 0); false outside the signed
// 32-bit range.
bool decimal_i32(const char* s, int32_t* out);
