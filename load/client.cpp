// lgt_load: the load test's client. Drives the CGI behind a web server on
// the loopback interface with the query mix and checks every answer.
//
//   lgt_load run   --port N --days D1,D2,.. [--clients 32] [--seconds 60] [--seed S] [--label NAME]
//   lgt_load fetch --port N --queries FILE --out DIR
//   lgt_load soak  --port N --queries FILE --refs DIR [--clients 32] [--seconds 60] [--label NAME]
//   lgt_load peak  --cgi PATH --days D1,D2,..
//   lgt_load ramp  --port N --days D1,D2,.. [--from 4] [--to 1024] [--seconds 10] [--p99 2000]
//                  [--watch lgtmap.cgi] [--label NAME]
//   lgt_load differ --port N --days D1,D2,.. --cgi PATH --stat PATH [--clients 8] [--seconds 60]
//                  [--numbers-percent 30] [--watch lgtmap.fcgi] [--sample 10] [--rss-bound-mb N]
//                  [--label NAME]
//
// run and ramp take --kinds K1,K2,.. (only those kinds of the mix, each as
// often) and --bad-percent (10).
// run: every answer must have the status its query asks for; a picture must
// be a whole PNG (signature, chunk CRCs, IEND) of the query's size. Prints
// requests/s, p50 and p99, and the unexpected answers by kind ("cut short":
// the header whole, the body ended early); exit status 1 on any unexpected answer.
// fetch: each query of FILE ("same QUERY" or "whole QUERY" lines) once, its
// picture saved as DIR/<line>.png: the quiet tree's pictures.
// soak: the queries of FILE in turn; a "same" picture must equal its saved
// one byte for byte, a "whole" picture must be whole.
// peak: each kind of the mix once, the CGI run directly; prints the largest
// peak resident memory of one process.
// differ: the mix through the server, every answer compared with the CGI
// programs' own answers to the same request, run just before and just after
// it (the tree may change meanwhile): status, the programs' headers and body
// must equal one of the two; a request whose answers all differ is asked
// again, up to three times in all, before it counts as unexpected.
// --numbers-percent of the requests go to the numbers (lgtstat.cgi, --stat).
// Every --sample seconds it prints the resident memory of the processes
// called --watch (a name, or a program file's path); it fails when the
// largest grows more than --rss-bound-mb above the largest before the first
// request.
// ramp: the mix of run, in steps of --seconds, the clients doubled from
// --from to --to until p99 passes --p99 ms or an answer is unexpected (see
// ramp.h); each step names the most processes called --watch seen at once
// and their memory. Exit status 0: the ramp ran (it ends where the server
// saturates, which is its finding).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http_response.h"
#include "png_check.h"
#include "query_mix.h"
#include "ramp.h"
#include "util/child_process.h"
#include "util/unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Args {
  std::map<std::string, std::string> v;
  std::string get(const std::string& k, const std::string& def = "") const {
    auto it = v.find(k);
    return it == v.end() ? def : it->second;
  }
  int num(const std::string& k, int def) const { return std::atoi(get(k, std::to_string(def)).c_str()); }
};

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, sep);)
    if (!part.empty()) out.push_back(part);
  return out;
}

// One GET on a fresh connection; the raw bytes until the server closes it.
bool fetch_raw(int port, const std::string& target, std::string* raw, std::string* error) {
  const UniqueFd sock(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int fd = sock.get();
  if (!sock) {
    *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  timeval tv{120, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    *error = std::string("connect: ") + std::strerror(errno);
    return false;
  }
  const std::string req = load::http_get("127.0.0.1", target);
  for (size_t at = 0; at < req.size();) {
    const ssize_t n = send(fd, req.data() + at, req.size() - at, MSG_NOSIGNAL);
    if (n <= 0) {
      *error = std::string("send: ") + std::strerror(errno);
      return false;
    }
    at += static_cast<size_t>(n);
  }
  raw->clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno == EAGAIN || errno == EWOULDBLOCK ? "recv: no answer in 120 s"
                                                       : std::string("recv: ") + std::strerror(errno);
      return false;
    }
    raw->append(buf, static_cast<size_t>(n));
  }
  return true;
}

const char kCgiPath[] = "/cgi-bin/lgtmap.cgi?";

// What is wrong with the answer to `q`, or "" when it is the intended one.
std::string judge(const load::MixQuery& q, const load::HttpResponse& r) {
  if (!r.problem.empty()) return r.problem;
  if (r.status != q.status) {
    std::string body = r.body.substr(0, 120);
    std::replace(body.begin(), body.end(), '\n', ' ');
    return "status " + std::to_string(r.status) + ", not " + std::to_string(q.status) + ": " + body;
  }
  if (q.status != 200) {
    if (r.content_type.rfind("text/plain", 0) != 0) return "refusal as " + r.content_type;
    if (r.body.empty() || r.body.back() != '\n' || r.body.find('\n') != r.body.size() - 1)
      return "refusal is not one line";
    return "";
  }
  if (r.content_type != "image/png") return "picture as \"" + r.content_type + "\"";
  const load::PngCheck c = load::check_png(r.body);
  if (!c.ok) return "PNG: " + c.problem;
  if (c.width != static_cast<uint32_t>(q.width) || c.height != static_cast<uint32_t>(q.height))
    return "PNG of " + std::to_string(c.width) + " x " + std::to_string(c.height) + ", not " +
           std::to_string(q.width) + " x " + std::to_string(q.height);
  return "";
}

struct Tally {
  std::mutex m;
  std::vector<double> ms;
  long pictures = 0, refusals = 0, unexpected = 0;
  std::vector<std::string> examples;
  std::map<std::string, long> kinds;  // unexpected answers by kind

  void add(const std::vector<double>& lat, long pic, long ref) {
    std::lock_guard<std::mutex> l(m);
    ms.insert(ms.end(), lat.begin(), lat.end());
    pictures += pic;
    refusals += ref;
  }
  // An unexpected answer: `kind` sorts it ("status 503", "connect: ..."),
  // `what` names the query too.
  void wrong(const std::string& kind, const std::string& what) {
    std::lock_guard<std::mutex> l(m);
    ++unexpected;
    ++kinds[kind];
    if (examples.size() < 8) examples.push_back(what);
  }
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t at = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  return v[at];
}

int report(const std::string& label, Tally& t, double seconds) {
  const size_t n = t.ms.size();
  std::printf("%s: %zu requests in %.1f s, %.1f requests/s, p50 %.0f ms, p99 %.0f ms; "
              "%ld pictures, %ld refusals, %ld unexpected\n",
              label.c_str(), n, seconds, static_cast<double>(n) / seconds, percentile(t.ms, 0.50),
              percentile(t.ms, 0.99), t.pictures, t.refusals, t.unexpected);
  for (const auto& e : t.examples) std::printf("  unexpected: %s\n", e.c_str());
  for (const auto& [kind, count] : t.kinds) std::printf("  unexpected kind %s: %ld\n", kind.c_str(), count);
  return t.unexpected == 0 && n > 0 ? 0 : 1;
}

// Runs `clients` threads until `seconds` have passed; each calls
// one(client, i, rng, tally) per request, which checks the answer and returns
// its status (0 when it was unexpected).
template <class One>
double drive(int clients, int seconds, uint64_t seed, Tally& t, One one) {
  const auto start = Clock::now();
  const auto stop = start + std::chrono::seconds(seconds);
  std::vector<std::thread> th;
  for (int c = 0; c < clients; ++c) {
    th.emplace_back([&, c] {
      std::mt19937_64 rng(seed * 1000 + static_cast<uint64_t>(c));
      std::vector<double> lat;
      long pic = 0, ref = 0;
      for (long i = 0; Clock::now() < stop; ++i) {
        const auto t0 = Clock::now();
        const int kind = one(c, i, rng, t);
        lat.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (kind == 200) ++pic;
        if (kind == 400) ++ref;
      }
      t.add(lat, pic, ref);
    });
  }
  for (auto& x : th) x.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One request of the mix, checked; its status, or 0 when it was unexpected.
int mix_request(int port, const load::QueryMix& mix, std::mt19937_64& rng, Tally& tally) {
  const load::MixQuery q = mix.next(rng);
  std::string raw, err;
  if (!fetch_raw(port, kCgiPath + q.text, &raw, &err)) {
    tally.wrong(err, q.kind + " " + q.text + ": " + err);
    return 0;
  }
  const load::HttpResponse r = load::parse_http_response(raw);
  const std::string why = judge(q, r);
  if (!why.empty()) {
    const bool status = r.problem.empty() && r.status != q.status;
    const std::string kind = r.cut ? "cut short" : status ? "status " + std::to_string(r.status) : "wrong answer";
    tally.wrong(kind, q.kind + " " + q.text + ": " + why);
    return 0;
  }
  return q.status;
}

load::MixOptions mix_options(const Args& a) {
  return {split(a.get("days"), ','), a.num("bad-percent", 10), split(a.get("kinds"), ',')};
}

int cmd_run(const Args& a) {
  const int port = a.num("port", 0);
  const load::QueryMix mix(mix_options(a));
  Tally t;
  const double secs = drive(a.num("clients", 32), a.num("seconds", 60), static_cast<uint64_t>(a.num("seed", 1)), t,
                            [&](int, long, std::mt19937_64& rng, Tally& tally) {
                              return mix_request(port, mix, rng, tally);
                            });
  return report(a.get("label", "load"), t, secs);
}

// Room for a socket per client.
void raise_file_limit() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
  }
}

int cmd_ramp(const Args& a) {
  raise_file_limit();
  const int port = a.num("port", 0);
  const load::QueryMix mix(mix_options(a));
  const std::string label = a.get("label", "ramp"), watch = a.get("watch", "lgtmap.cgi");
  const double bound = a.num("p99", 2000);
  const int last = a.num("to", 1024);
  int best_clients = 0;
  double best_rate = 0;
  std::string stop;
  load::RampStep step;
  for (int clients = std::max(1, a.num("from", 4)); clients <= last && stop.empty(); clients *= 2) {
    Tally t;
    load::ProcessPeak peak;
    std::atomic<bool> stepping{true};
    std::thread watcher([&] {
      while (stepping) {
        const load::ProcessPeak now = load::sample_processes(watch);
        peak.processes = std::max(peak.processes, now.processes);
        peak.rss_kib = std::max(peak.rss_kib, now.rss_kib);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    const double secs = drive(clients, a.num("seconds", 10), static_cast<uint64_t>(clients), t,
                              [&](int, long, std::mt19937_64& rng, Tally& tally) {
                                return mix_request(port, mix, rng, tally);
                              });
    stepping = false;
    watcher.join();
    step = {clients, secs, static_cast<long>(t.ms.size()) - t.unexpected, percentile(t.ms, 0.50),
            percentile(t.ms, 0.99), t.kinds, peak};
    std::printf("%s\n", load::step_line(label, step).c_str());
    for (const auto& e : t.examples) std::printf("  unexpected: %s\n", e.c_str());
    std::fflush(stdout);
    const double rate = static_cast<double>(step.requests) / secs;
    if (rate > best_rate) best_rate = rate, best_clients = clients;
    stop = load::ramp_stop(step, bound);
  }
  if (stop.empty()) {
    std::printf("%s: no saturation up to %d clients (p99 at most %.0f ms); best %.1f right answers/s at %d clients\n",
                label.c_str(), step.clients, bound, best_rate, best_clients);
  } else {
    std::printf("%s: saturated at %d clients: %s; best %.1f right answers/s at %d clients\n", label.c_str(),
                step.clients, stop.c_str(), best_rate, best_clients);
  }
  return 0;
}

struct SoakQuery {
  bool same;
  std::string text;
};

std::vector<SoakQuery> read_queries(const std::string& path) {
  std::vector<SoakQuery> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t sp = line.find(' ');
    out.push_back({line.substr(0, sp) == "same", line.substr(sp + 1)});
  }
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The picture of a soak query, checked whole; "" and *why set otherwise.
std::string whole_picture(int port, const std::string& query, std::string* why) {
  std::string raw, err;
  if (!fetch_raw(port, kCgiPath + query, &raw, &err)) {
    *why = err;
    return {};
  }
  const load::HttpResponse r = load::parse_http_response(raw);
  if (!r.problem.empty()) *why = r.problem;
  else if (r.status != 200) *why = "status " + std::to_string(r.status) + ": " + r.body.substr(0, 120);
  else if (const auto c = load::check_png(r.body); !c.ok) *why = "PNG: " + c.problem;
  else return r.body;
  return {};
}

int cmd_fetch(const Args& a) {
  const auto qs = read_queries(a.get("queries"));
  for (size_t i = 0; i < qs.size(); ++i) {
    std::string why;
    const std::string png = whole_picture(a.num("port", 0), qs[i].text, &why);
    if (png.empty()) {
      std::fprintf(stderr, "lgt_load fetch: %s: %s\n", qs[i].text.c_str(), why.c_str());
      return 1;
    }
    std::ofstream(a.get("out") + "/" + std::to_string(i) + ".png", std::ios::binary) << png;
  }
  std::printf("%zu reference pictures in %s\n", qs.size(), a.get("out").c_str());
  return 0;
}

int cmd_soak(const Args& a) {
  const auto qs = read_queries(a.get("queries"));
  if (qs.empty()) return 2;
  std::vector<std::string> refs;
  for (size_t i = 0; i < qs.size(); ++i) refs.push_back(read_file(a.get("refs") + "/" + std::to_string(i) + ".png"));
  const int port = a.num("port", 0);
  std::atomic<long> same{0};
  Tally t;
  const double secs = drive(a.num("clients", 32), a.num("seconds", 60), 7, t,
                            [&](int c, long i, std::mt19937_64&, Tally& tally) {
                              const size_t k = static_cast<size_t>(c + i * 7) % qs.size();
                              std::string why;
                              const std::string png = whole_picture(port, qs[k].text, &why);
                              if (png.empty()) {
                                tally.wrong("not whole", qs[k].text + ": " + why);
                                return 0;
                              }
                              if (qs[k].same) {
                                if (png != refs[k]) {
                                  tally.wrong("changed", qs[k].text + ": differs from the quiet tree's picture");
                                  return 0;
                                }
                                ++same;
                              }
                              return 200;
                            });
  const int rc = report(a.get("label", "soak"), t, secs);
  std::printf("  %ld pictures equal to the quiet tree's, %ld others whole\n", same.load(),
              t.pictures - same.load());
  return rc;
}

// What of an answer the programs decide: status, their headers, body.
std::string answer_text(const load::HttpResponse& r) {
  std::string t = std::to_string(r.status) + "\n";
  for (const char* h : {"content-type", "cache-control", "etag", "last-modified", "location"})
    t.append(h).append(": ").append(r.header(h)).append("\n");
  return t + r.body;
}

// The CGI program's answer to `query` at `script` (its path on the server),
// as answer_text; "" with *why set when it cannot be run.
std::string cgi_answer(const std::string& program, const std::string& script, const std::string& query,
                       std::string* why) {
  const UniqueFd out(memfd_create("cgi-answer", MFD_CLOEXEC));
  if (!out) {
    *why = std::string("memfd_create: ") + std::strerror(errno);
    return {};
  }
  ChildRun run = cgi_child(program.c_str(), query.c_str());
  run.env.emplace_back("SCRIPT_NAME", script.c_str());
  run.env.emplace_back("REQUEST_METHOD", "GET");
  run.out_fd = out.get();
  const ChildExit e = run_child(run);
  if (!e.started || e.status == 127) {
    *why = "cannot run " + program;
    return {};
  }
  std::string raw;
  char buf[65536];
  for (off_t at = 0;;) {
    const ssize_t n = pread(out.get(), buf, sizeof buf, at);
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
    at += n;
  }
  const load::HttpResponse r = load::parse_cgi_response(raw);
  if (!r.problem.empty()) {
    *why = program + ": " + r.problem;
    return {};
  }
  return answer_text(r);
}

std::string mib(long kib) {
  char s[32];
  std::snprintf(s, sizeof s, "%.1f MiB", static_cast<double>(kib) / 1024.0);
  return s;
}

int cmd_differ(const Args& a) {
  const int port = a.num("port", 0);
  const load::QueryMix mix(mix_options(a));
  const std::string programs[2] = {a.get("cgi"), a.get("stat")};
  const std::string scripts[2] = {"/cgi-bin/lgtmap.cgi", "/cgi-bin/lgtstat.cgi"};
  const int numbers = a.num("numbers-percent", 30), seconds = a.num("seconds", 60);
  const std::string label = a.get("label", "differ"), watch = a.get("watch", "lgtmap.fcgi");
  const long bound_kib = static_cast<long>(a.num("rss-bound-mb", 0)) * 1024;
  const int sample = std::max(1, a.num("sample", 10));
  std::atomic<long> answered{0}, again{0};

  // The memory of the workers before the first request, then every `sample` s.
  const long fresh_kib = load::sample_processes(watch).largest_kib;
  std::printf("%s: %s before the first request: largest %s\n", label.c_str(), watch.c_str(), mib(fresh_kib).c_str());
  long largest_kib = fresh_kib;
  std::atomic<bool> running{true};
  std::mutex sampled;
  std::thread sampler([&] {
    const auto start = Clock::now();
    for (int tick = 1; running; ++tick) {
      const auto at = start + std::chrono::seconds(tick * sample);
      while (running && Clock::now() < at) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!running) break;
      const load::ProcessPeak p = load::sample_processes(watch);
      std::lock_guard<std::mutex> l(sampled);
      largest_kib = std::max(largest_kib, p.largest_kib);
      std::printf("  %4d s: %d x %s, largest %s, all %s; %ld answers\n", tick * sample, p.processes, watch.c_str(),
                  mib(p.largest_kib).c_str(), mib(p.rss_kib).c_str(), answered.load());
      std::fflush(stdout);
    }
  });

  Tally t;
  const double secs = drive(
      a.num("clients", 8), seconds, 11, t, [&](int, long, std::mt19937_64& rng, Tally& tally) {
        const load::MixQuery q = mix.next(rng);
        const int which = std::uniform_int_distribution<int>(0, 99)(rng) < numbers ? 1 : 0;
        const std::string what = scripts[which] + "?" + q.text;
        std::string why;
        for (int attempt = 0; attempt < 3; ++attempt) {
          if (attempt > 0) ++again;
          std::string err;
          const std::string before = cgi_answer(programs[which], scripts[which], q.text, &err);
          std::string raw;
          if (before.empty() || !fetch_raw(port, what, &raw, &err)) {
            tally.wrong(err, what + ": " + err);
            return 0;
          }
          const load::HttpResponse r = load::parse_http_response(raw);
          if (!r.problem.empty()) {
            tally.wrong("wrong answer", what + ": " + r.problem);
            return 0;
          }
          const std::string served = answer_text(r);
          const std::string after = cgi_answer(programs[which], scripts[which], q.text, &err);
          if (served == before || served == after) {
            ++answered;
            return r.status;
          }
          why = before == after ? "differs from the CGI's answer" : "differs from the CGI's answers before and after";
        }
        tally.wrong("differs", what + ": " + why);
        return 0;
      });
  running = false;
  sampler.join();
  int rc = report(label, t, secs);
  std::printf("  %ld answers equal to the CGI programs'; %ld requests asked again while the tree changed\n",
              answered.load(), again.load());
  const load::ProcessPeak last = load::sample_processes(watch);
  std::printf("  %s: largest before %s, largest seen %s, at the end %d x, largest %s, all %s\n", watch.c_str(),
              mib(fresh_kib).c_str(), mib(largest_kib).c_str(), last.processes, mib(last.largest_kib).c_str(),
              mib(last.rss_kib).c_str());
  if (bound_kib > 0 && largest_kib - fresh_kib > bound_kib) {
    std::printf("  memory grew by %s, more than the bound of %s\n", mib(largest_kib - fresh_kib).c_str(),
                mib(bound_kib).c_str());
    rc = 1;
  }
  return rc;
}

// Peak resident memory (KiB) of the CGI answering `query`.
long run_cgi_peak(const std::string& cgi, const std::string& query, int* status) {
  const ChildExit e = run_child(cgi_child(cgi.c_str(), query.c_str()));
  *status = e.status;
  return e.max_rss_kib;
}

int cmd_peak(const Args& a) {
  const load::QueryMix mix({split(a.get("days"), ','), 10, {}});
  long peak = 0;
  std::string at;
  for (const auto& q : mix.one_of_each()) {
    int status = 0;
    const long kib = run_cgi_peak(a.get("cgi"), q.text, &status);
    if (status != 0) {
      std::fprintf(stderr, "lgt_load peak: %s: exit status %d\n", q.text.c_str(), status);
      return 1;
    }
    if (kib > peak) peak = kib, at = q.kind;
  }
  std::printf("peak memory of one program process: %.1f MiB (%s)\n", static_cast<double>(peak) / 1024.0,
              at.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: lgt_load run|fetch|soak|peak|ramp|differ --option value ...\n");
    return 2;
  }
  Args a;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strncmp(argv[i], "--", 2) != 0) return 2;
    a.v[argv[i] + 2] = argv[i + 1];
  }
  const std::string cmd = argv[1];
  try {
    if (cmd == "run") return cmd_run(a);
    if (cmd == "fetch") return cmd_fetch(a);
    if (cmd == "soak") return cmd_soak(a);
    if (cmd == "peak") return cmd_peak(a);
    if (cmd == "ramp") return cmd_ramp(a);
    if (cmd == "differ") return cmd_differ(a);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lgt_load: %s\n", e.what());
    return 2;
  }
  std::fprintf(stderr, "lgt_load: no command %s\n", cmd.c_str());
  return 2;
}
