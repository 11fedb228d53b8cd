#pragma once
#include "params/request_error.h"
#include "params/param_info.h"

// Reads "QUERY_STRING" into the request record, replaying the navigation
// steps. A request that cannot be served safely sets `err`.
PARAM_INFO param_setting(RequestError* err);
// The same for a given query text (nullptr: the variable is not set).
PARAM_INFO param_setting_from(const char* query, RequestError* err);
