#include "stats/stat_main.h"

#include "cgi/request_guard.h"
#include "stats/answer.h"

// The picture program's course: the same time limit, the same answers to a
// bad request, a server fault, a failed allocation and a failed write.
int statMain() { return serve_request(send_activity); }
