#pragma once
// What guards one request from start to end: the wall-clock limit, the
// answer to a fatal error of a lower layer, and the error response itself.
#include "cgi/request_error.h"

// Seconds a request may run when the deployment sets nothing.
inline constexpr unsigned kDefaultTimeLimit = 20;
// Environment variable with the limit in seconds (0 turns it off).
inline constexpr const char kTimeLimitVar[] = "LGT_TIME_LIMIT";

// Where the time limit's prepared 503 answer goes. By default it is written
// to standard output while nothing of the answer was; a program that
// answers elsewhere (a FastCGI worker) sets its own. It runs in the signal
// handler, so it may only call async-signal-safe functions; the process
// ends after it.
using TimeLimitAnswer = void (*)(const char* response, unsigned long n);
void set_time_limit_answer(TimeLimitAnswer answer);

// The answer to a fatal error of a lower layer, which ends the process
// right after it; `line` is the 500 answer's line ("memory: ..."). By
// default it is sent on cgiOut while nothing of the answer was written; a
// program that holds its answer back until the request is over sets its
// own, which drops what it holds and delivers the 500.
using FatalAnswer = void (*)(const char* line);
void set_fatal_answer(FatalAnswer answer);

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
