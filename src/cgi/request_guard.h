#pragma once
// What guards one request from start to end: the wall-clock limit, the
// answer to a fatal error of a lower layer, and the error response itself.
#include "cgi/request_error.h"

// Seconds a request may run when the deployment sets nothing.
inline constexpr unsigned kDefaultTimeLimit = 20;
// Environment variable with the limit in seconds (0 turns it off).
inline constexpr const char kTimeLimitVar[] = "LGT_TIME_LIMIT";

// Arms the wall-clock limit and installs the fatal-error answer. When the
// limit passes before anything was written, the answer is a 503.
void arm_request_guard();

// Writes the error response (one text/plain line) to cgiOut and the same
// line to standard error.
void send_error(const RequestError& err);

// The course of one request: output unbuffered, the guard armed, `serve`
// run (a failed allocation answers 500), its error answered, the alarm
// cancelled, and the answer checked to have reached standard output whole
// (if not, a log line and status 1). Returns the process exit status.
int serve_request(RequestError (*serve)());
