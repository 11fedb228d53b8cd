#include "lightning/density_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "lightning/lamcproj.h"
#include "lightning/nrutil.h"
#include "util/numeric.h"
#include "util/huge_buffer.h"
#include "util/untouched.h"
#include "util/workers.h"

namespace {

// Many strikes are counted through tables. The radius of a latitude and the
// sine and cosine of the angle of a longitude are interpolated linearly
// between values computed as lamcproj computes them, which places a strike
// within kSlack grid units of lamcproj's float position (the interpolation
// errors below, plus lamcproj's two float roundings: at most 2^-24 of about
// 3400 units, 2e-4, where a cell can be counted). A position that close to a
// cell border or to the edge of the counted rectangle is projected exactly;
// every other position lies in the cell lamcproj's position lies in.
constexpr double kLatLo = 15.0, kLatHi = 65.0;  // degrees north; elsewhere exact
constexpr double kLonLo = 60.0, kLonHi = 200.0;  // degrees east
constexpr double kInterp = 4e-5;  // bound of each interpolation error, grid units
constexpr double kSlack = 1e-3;
constexpr size_t kTablesFrom = 20000;  // fewer strikes: building the tables costs more

double radius_of(const lamc_constants& c, double lat) {
  return c.re * c.sf / std::pow(std::tan(kPi * 0.25 + lat * kDegRad * 0.5), c.sn);
}

struct Tables {
  double lat_step = 0, th0 = 0, th_step = 0;
  std::vector<double> ra, sin_t, cos_t;
};

Tables build_tables(const lamc_constants& c) {
  Tables t;
  // Linear interpolation errs by at most step^2 / 8 times the largest second
  // derivative. For ra(phi) = K tan(pi/4 + phi/2)^-sn that is
  // ra (sn^2 sec^2 phi + sn sec phi tan phi), largest with ra at the southern
  // end and sec, tan at the northern end (per degree^2: times kDegRad^2).
  const double ra_max = radius_of(c, kLatLo);
  const double phi = kLatHi * kDegRad;
  const double sec = 1.0 / std::cos(phi), tn = std::tan(phi);
  const double ra2 = ra_max * (c.sn * c.sn * sec * sec + c.sn * sec * tn) * kDegRad * kDegRad;
  t.lat_step = std::sqrt(8.0 * kInterp / ra2);
  const int nlat = static_cast<int>(std::ceil((kLatHi - kLatLo) / t.lat_step)) + 2;
  t.ra.resize(static_cast<size_t>(nlat));
  for (int k = 0; k < nlat; ++k) t.ra[static_cast<size_t>(k)] = radius_of(c, kLatLo + k * t.lat_step);
  // sin and cos have second derivatives of at most 1; multiplied by ra.
  t.th_step = std::sqrt(8.0 * kInterp / ra_max);
  t.th0 = (kLonLo * kDegRad - c.olon) * c.sn;
  const double th1 = (kLonHi * kDegRad - c.olon) * c.sn;
  const int nth = static_cast<int>(std::ceil((th1 - t.th0) / t.th_step)) + 2;
  t.sin_t.resize(static_cast<size_t>(nth));
  t.cos_t.resize(static_cast<size_t>(nth));
  for (int k = 0; k < nth; ++k) {
    const double th = t.th0 + k * t.th_step;
    t.sin_t[static_cast<size_t>(k)] = std::sin(th);
    t.cos_t[static_cast<size_t>(k)] = std::cos(th);
  }
  return t;
}

// The index lamcproj's position v gets, -1 when it is not counted, or -2
// when v lies too close to a border to tell.
inline int cell_of(double v, int n) {
  if (v <= -1.0 - kSlack || v >= n + kSlack) return -1;
  const double f = std::floor(v);
  if (v - f < kSlack || v - f > 1.0 - kSlack) return -2;
  return f < 0.0 ? 0 : static_cast<int>(f);
}

// One strike's cell: x and y of the cell it is counted in, x -1 when it is
// not counted.
struct Cell {
  int x, y;
  // The strike's place in the grid's rows (y * kGridAlloc + x), or -1.
  int32_t index() const { return x < 0 ? -1 : y * kGridAlloc + x; }
};

// lamcproj with its constants taken once, then the counting test.
inline Cell exact_cell(const lamc_constants& c, const LDATA& s, int nx, int ny) {
  const double theta = lamc_theta(c, s.lon);
  float x, y;
  lamc_xy(c, lamc_radius(c, s.lat), std::sin(theta), std::cos(theta), &x, &y);
  if (!std::isfinite(x) || !std::isfinite(y)) return {-1, 0};
  const int _x = trunc_i32(x);
  const int _y = trunc_i32(y);
  if (_x < 0 || _x >= nx || _y < 0 || _y >= ny) return {-1, 0};
  return {_x, _y};
}

// The same through the tables, for positions inside their range and not too
// close to a border; the others are projected exactly.
struct TableCells {
  const lamc_constants& c;
  const Tables& t;
  double inv_lat = 1.0 / t.lat_step, inv_th = 1.0 / t.th_step;

  Cell operator()(const LDATA& s, int nx, int ny) const {
    const double lat = s.lat, lon = s.lon;
    if (!(lat >= kLatLo && lat <= kLatHi && lon >= kLonLo && lon <= kLonHi)) return exact_cell(c, s, nx, ny);
    const double u = (lat - kLatLo) * inv_lat;
    const int k = static_cast<int>(u);
    const double ra = t.ra[static_cast<size_t>(k)] +
                      (t.ra[static_cast<size_t>(k) + 1] - t.ra[static_cast<size_t>(k)]) * (u - k);
    const double w = (lamc_theta(c, s.lon) - t.th0) * inv_th;
    const int m = static_cast<int>(w);
    const size_t mm = static_cast<size_t>(m);
    const double sn = t.sin_t[mm] + (t.sin_t[mm + 1] - t.sin_t[mm]) * (w - m);
    const double cs = t.cos_t[mm] + (t.cos_t[mm + 1] - t.cos_t[mm]) * (w - m);
    const int cx = cell_of(ra * sn + c.xo, nx);
    const int cy = cell_of(c.ro - ra * cs + c.yo, ny);
    if (cx == -2 || cy == -2) return exact_cell(c, s, nx, ny);
    if (cx < 0 || cy < 0) return {-1, 0};
    return {cx, cy};
  }
};

// Counts the strikes [from, to) through `cell_of_strike`, writing each
// counted one's cell into cells[i] when asked.
template <class CellOf>
size_t count_range(const CellOf& cell_of_strike, const LDATA* ldata, size_t from, size_t to, int nx,
                   int ny, int** grid, int32_t* cells) {
  size_t counted = 0;
  for (size_t i = from; i < to; ++i) {
    const Cell at = cell_of_strike(ldata[i], nx, ny);
    if (at.x < 0) continue;
    ++grid[at.y][at.x];
    ++counted;
    if (cells) cells[i] = at.index();
  }
  return counted;
}

// From this many strikes on the counting is shared among threads, each
// taking at least kCountShare of them: below, starting the threads costs
// about what they save.
constexpr size_t kCountThreadsFrom = 100000;
constexpr size_t kCountShare = 50000;

}  // namespace

// A fresh matrix is zero (anonymous mapping, or calloc under the sanitizer).
DensityGrid::DensityGrid() : rows_(imatrix(0, kGridAlloc - 1, 0, kGridAlloc - 1)) {}
DensityGrid::~DensityGrid() { free_imatrix(rows_, 0, kGridAlloc - 1, 0, kGridAlloc - 1); }

void clear_cells(int** m, int rows, int cols) {
  // A new grid's rows are untouched zero pages: nothing to read or write.
  const UntouchedRows untouched(m, rows, static_cast<size_t>(std::max(cols, 0)) * sizeof(int));
  for (int j = 0; j < rows; ++j) {
    if (untouched.untouched(j)) continue;
    const int* row = m[j];
    int any = 0;
    for (int i = 0; i < cols; ++i) any |= row[i];
    if (any) std::memset(m[j], 0, static_cast<size_t>(cols) * sizeof(int));
  }
}

int data_init(int** grid) {
  clear_cells(grid, kGridSize, kGridSize);
  return 0;
}

void apply_cell_min(int** grid, int32_t min) {
  if (min <= 1) return;
  const UntouchedRows untouched(grid, kGridSize, kGridSize * sizeof(int));
  for (int j = 0; j < kGridSize; ++j) {
    if (untouched.untouched(j)) continue;
    int* row = grid[j];
    for (int i = 0; i < kGridSize; ++i)
      if (row[i] < min) row[i] = 0;
  }
}

int real_time_data_read(const PARAM_INFO& var, int lcount, const LDATA* ldata, int** grid) {
  return real_time_data_read(var, lcount, ldata, grid, nullptr);
}

// Every strike of the grid's used cells counts, whatever the picture's size:
// a small picture of the whole map shows the strikes a large one shows, and
// the window holds what the accumulator counts into the day grid.
int real_time_data_read(const PARAM_INFO& /*var*/, int lcount, const LDATA* ldata, int** grid,
                        int32_t* cells) {
  data_init(grid);
  count_strikes(ldata, lcount > 0 ? static_cast<size_t>(lcount) : 0, kGridSize, kGridSize, grid, cells);
  return 0;
}

namespace {

// The projection is a constant, and so are its tables: built once.
const Tables& projection_tables(const lamc_constants& c) {
  static const Tables t = build_tables(c);
  return t;
}

}  // namespace

int32_t strike_cell(const LDATA& s) {
  static const lamc_constants c = lamc_derive(comp_map_info().map);
  static const TableCells table{c, projection_tables(c)};
  return table(s, kGridSize, kGridSize).index();
}

int real_time_cells_read(int lcount, const int32_t* cells, int** grid) {
  data_init(grid);
  add_cells(cells, lcount > 0 ? static_cast<size_t>(lcount) : 0, grid);
  return 0;
}

size_t add_cells(const int32_t* cells, size_t n, int** grid) {
  size_t counted = 0;
  for (size_t i = 0; i < n; ++i) {
    if (cells[i] < 0) continue;
    ++grid[cells[i] / kGridAlloc][cells[i] % kGridAlloc];
    ++counted;
  }
  return counted;
}

size_t count_strikes(const LDATA* ldata, size_t n, int nx, int ny, int** grid) {
  return count_strikes(ldata, n, nx, ny, grid, nullptr);
}

size_t count_strikes(const LDATA* ldata, size_t n, int nx, int ny, int** grid, int32_t* cells) {
  const lamc_constants c = lamc_derive(comp_map_info().map);
  // On one thread only the counted strikes' cells are written: the others
  // are set to -1 first.
  const auto unset = [&] {
    if (cells) std::fill(cells, cells + n, -1);
  };
  if (n < kTablesFrom) {
    const auto exact = [&c](const LDATA& s, int x, int y) { return exact_cell(c, s, x, y); };
    unset();
    return count_range(exact, ldata, 0, n, nx, ny, grid, cells);
  }
  const Tables& t = projection_tables(c);
  const TableCells table{c, t};
  const int threads =
      n >= kCountThreadsFrom ? static_cast<int>(std::min<size_t>(worker_threads(), n / kCountShare)) : 1;
  if (threads <= 1) {
    unset();
    return count_range(table, ldata, 0, n, nx, ny, grid, cells);
  }
  // The projections, which cost nearly all of it, are shared among the
  // threads, each writing the cells of its own range of strikes; the counts
  // go in after them on this thread (atomic counts from several threads at
  // once cost more than the projections save).
  HugeBuffer<int32_t> own;
  if (!cells) {
    own = HugeBuffer<int32_t>(n);
    cells = own.data();
  }
  run_on_workers(threads, threads, [&](int k, int) {
    const size_t from = n * static_cast<size_t>(k) / threads, to = n * (static_cast<size_t>(k) + 1) / threads;
    for (size_t i = from; i < to; ++i) cells[i] = table(ldata[i], nx, ny).index();
  });
  return add_cells(cells, n, grid);
}
