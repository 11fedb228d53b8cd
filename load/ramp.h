#pragma once
// The load client's ramp: steps of a fixed length, the clients doubled from
// one step to the next, until the 99th-percentile time passes a bound or an
// answer is not the one its query asks for. Each step reports its rate, its
// times, its failures by kind and the program processes seen at once, so
// that the last steps show where a server saturates and how it fails:
// queueing (the times grow, every answer right), refusals (503), gateway
// errors (502, 504), connections refused or reset, no answer in time.
#include <map>
#include <string>

namespace load {

// Program processes of one name seen at once, and their resident memory.
struct ProcessPeak {
  int processes = 0;
  long rss_kib = 0;      // all of them
  long largest_kib = 0;  // the largest one
};

// The processes whose name (/proc/PID/comm) is `comm` right now; when
// `comm` holds a '/', those running that program file (/proc/PID/exe), so
// that other runs of the same program on the host are left out.
ProcessPeak sample_processes(const std::string& comm);

struct RampStep {
  int clients = 0;
  double seconds = 0;
  long requests = 0;                    // answered as their queries ask
  double p50_ms = 0, p99_ms = 0;        // of every request, answered as asked or not
  std::map<std::string, long> failures;  // count by kind ("status 503", "connect: ...")
  ProcessPeak peak;                      // the most at once during the step
};

// Whether the ramp stops after this step, and why ("" when it goes on).
std::string ramp_stop(const RampStep& step, double p99_bound_ms);

// "37 x status 503, 3 x connect: Connection refused"; "none" when empty.
std::string failures_text(const std::map<std::string, long>& failures);

// One report line of a step.
std::string step_line(const std::string& label, const RampStep& step);

}  // namespace load
