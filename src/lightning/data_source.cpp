/*
 * Turns a request's network letter and period kind into a file pattern, and fills the density grid
 * from the files it names. A real-time kind goes through the raw strike reader, the others through
 * the sum of period grids, and the count threshold comes last. Separately, periods_present works
 * backwards from a pattern to the dates whose files exist, by globbing and then parsing each path.
 */
#include "lightning/data_source.h"

#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lightning/accumulated.h"
#include "lightning/density_grid.h"
#include "lightning/raw_strikes.h"

const NetworkFiles* find_network(char letter) {
  for (const NetworkFiles& n : kNetworks)
    if (n.letter == letter) return &n;
  return nullptr;
}

const NetworkFiles* network_of(const char* text) {
  // The first test guards the second: text[1] is read only when text[0] is not the terminator.
  // "MP" gives nullptr, as does "".
  return text[0] != '\0' && text[1] == '\0' ? find_network(text[0]) : nullptr;
}

DataSource data_source(const PARAM_INFO& var) {
  const NetworkFiles* net = network_of(var.fmode);
  if (!net) return {};
  const PeriodKind& kind = period_kind(var.tmode);
  return {&kind, net->pattern(kind.files)};
}

std::vector<LDATA> count_window_strikes(const PARAM_INFO& var, const char* pattern, int** grid,
                                        std::vector<int32_t>* cells, std::string* newest) {
  RawRead r = read_raw_window(var, pattern, {true, newest != nullptr, strike_cell, nullptr});
  // With no strikes the grid is not even cleared: it keeps what it held.
  if (r.count != 0) real_time_cells_read(static_cast<int>(r.count), r.cells.data(), grid);
  if (cells) *cells = std::move(r.cells);
  if (newest) *newest = std::move(r.newest);
  return std::move(r.strikes);
}

void read_source(const PARAM_INFO& var, int** grid, int grid_rows) {
  const DataSource src = data_source(var);
  if (!src) return;
  if (src.kind->real_time()) {
    // The density alone: the strikes' cells are all it needs of them,
    // counted as each day file's range is parsed.
    bool first = true;
    // The grid is cleared at the first batch, so later batches add to it; without a batch it stays
    // as it was.
    RawWants wants{false, false, strike_cell, [&](const int32_t* cells, size_t n) {
      if (first) data_init(grid);
      first = false;
      add_cells(cells, n, grid);
    }};
    read_raw_window(var, src.pattern, wants);
  } else {
    lgt_data_read(var, grid, src.pattern, grid_rows);
  }
  // Must follow the whole sum: with a minimum of 3, a cell counting 2 in each of two periods holds
  // 4 and stays.
  apply_cell_min(grid, var.cell_min);
}

namespace {

// The glob pattern of a strftime pattern: each date field a run of digits,
// every other character matched as it stands.
std::string glob_of(const char* pattern) {
  std::string g;
  for (const char* p = pattern; *p; ++p) {
    if (*p == '%' && p[1] != '\0') {
      ++p;
      const int digits = *p == 'Y' ? 4 : (*p == 'm' || *p == 'd' || *p == 'H' || *p == 'M') ? 2 : 0;
      if (digits == 0) return {};  // a field the listing does not know
      for (int k = 0; k < digits; ++k) g += "[0-9]";
      continue;
    }
    if (std::strchr("*?[]\\", *p)) g += '\\';
    g += *p;
  }
  return g;
}

struct GlobResult {
  glob_t g{};
  ~GlobResult() { globfree(&g); }
};

}  // namespace

std::vector<tm> periods_present(const char* pattern) {
  std::vector<tm> out;
  if (!pattern) return out;
  const std::string g = glob_of(pattern);
  if (g.empty()) return out;
  GlobResult found;
  // Sorting is left to the date order below; no match also ends here.
  if (glob(g.c_str(), GLOB_NOSORT, nullptr, &found.g) != 0) return out;
  for (size_t k = 0; k < found.g.gl_pathc; ++k) {
    const char* path = found.g.gl_pathv[k];
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    tm t{};
    // Month and year patterns have no %d, and strptime leaves fields it does not parse alone.
    t.tm_mday = 1;
    const char* end = strptime(path, pattern, &t);
    if (!end || *end != '\0') continue;
    // The path must be the one the date-time names (no "13" months).
    char again[1024];
    // Repeated fields must agree too: 202401/LGT_QNV_20240205.bin.gz parses as February, is
    // written back under 202402, and is dropped.
    tm check = t;
    if (std::strftime(again, sizeof again, pattern, &check) == 0 || std::strcmp(again, path) != 0) continue;
    if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > 31) continue;
    out.push_back(t);
  }
  std::sort(out.begin(), out.end(), [](const tm& a, const tm& b) {
    if (a.tm_year != b.tm_year) return a.tm_year < b.tm_year;
    if (a.tm_mon != b.tm_mon) return a.tm_mon < b.tm_mon;
    return a.tm_mday < b.tm_mday;
  });
  return out;
}
