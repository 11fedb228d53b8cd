#pragma once
// The load test's queries: every period kind of both networks, land and sea
// masks, zoomed, panned, dragged and boxed views (of the grids, of real
// time, and of the last day's real time: what a cache rarely holds), the
// popup legend, and about one in ten queries that the program must refuse
// with a 400. Each query carries the answer it must get.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace load {

struct MixQuery {
  std::string kind;  // "daily", "zoom", ..., "bad-month"
  std::string text;  // the query string
  int status = 200;  // 200 (a picture) or 400
  int width = 0, height = 0;  // the picture's size, for a 200
};

struct MixOptions {
  std::vector<std::string> days;  // YYYYMMDD days that have data
  int bad_percent = 10;
  // Only these kinds, each as often (empty: the whole mix, by its weights,
  // bad_percent of them refused).
  std::vector<std::string> kinds;
};

class QueryMix {
 public:
  explicit QueryMix(MixOptions opt);
  MixQuery next(std::mt19937_64& rng) const;
  // One query of every kind, each with the largest picture the mix asks for.
  std::vector<MixQuery> one_of_each() const;
  // Every kind the mix makes, good ones first.
  std::vector<std::string> kinds() const;

 private:
  MixQuery good(const std::string& kind, std::mt19937_64& rng, bool largest) const;
  MixQuery bad(const std::string& kind, std::mt19937_64& rng) const;
  MixOptions opt_;
};

}  // namespace load
