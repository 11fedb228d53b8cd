#include "render/echo_disp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "params/period_kind.h"
#include "render/resample.h"
#include "render/topo.h"
#include "util/numeric.h"
#include "util/paths.h"
#include "util/untouched.h"
#include "util/workers.h"

const float* threshold_table(char tmode) { return period_kind(tmode).thresholds; }

// The threshold tables define nine levels. A colour table with more level
// slots is served with its first nine levels: painter and legends show
// levels 0 to 8, and the top one has no upper bound.
int level_count(const COLOR_INFO& info) {
  return std::clamp(info.legend_cnt, 0, kThresholdCount);
}

int lgt_level_color_disp(float v, int cnt, float dbz_min, char tmode) {
  if (v <= dbz_min) return palette::kBackground;
  cnt = std::min(cnt, kThresholdCount);
  if (cnt <= 0) return -1;
  const float* t = threshold_table(tmode);
  for (int k = 0; k < cnt; ++k)
    if (t[k] > v) return k;
  return cnt - 1;
}

int density_level(int n, int cnt, char tmode) {
  double fval = n;
  if (n != kOutOfRange && n != kEmpty) fval /= kCountsPerDensity;
  return lgt_level_color_disp(static_cast<float>(fval), cnt, 0.0f, tmode);
}

namespace {

// Sets pixels of a palette picture directly where gdImageSetPixel would do
// exactly that (an ordinary colour index, inside the clipping rectangle).
class PixelWriter {
 public:
  PixelWriter(gdImagePtr im, int cols, int rows)
      : im_(im),
        direct_(!im->trueColor && cols <= im->sx && rows <= im->sy && im->cx1 <= 0 &&
                im->cy1 <= 0 && im->cx2 >= cols - 1 && im->cy2 >= rows - 1) {}
  // Whether every pixel is written straight into the picture's rows.
  bool direct() const { return direct_; }
  void set(int x, int y, int c) const {
    if (direct_ && c >= 0 && c < gdMaxColors)
      im_->pixels[y][x] = static_cast<unsigned char>(c);
    else
      gdImageSetPixel(im_, x, y, c);
  }
  // Pixels [0, n) of row y in the colours of levels lv (a level below 0
  // leaves its pixel).
  void put_row(int y, int n, const int16_t* lv, const int* color) const {
    const bool direct = direct_;
    unsigned char* line = direct ? im_->pixels[y] : nullptr;
    for (int x = 0; x < n; ++x) {
      const int level = lv[x];
      if (level < 0) continue;
      const int c = color[level];
      if (direct && c >= 0 && c < gdMaxColors)
        line[x] = static_cast<unsigned char>(c);
      else
        gdImageSetPixel(im_, x, y, c);
    }
  }
  // Pixels [0, n) of row y.
  void fill(int y, int n, int c) const {
    if (direct_ && c >= 0 && c < gdMaxColors && n > 0)
      std::memset(im_->pixels[y], c, static_cast<size_t>(n));
    else
      for (int x = 0; x < n; ++x) gdImageSetPixel(im_, x, y, c);
  }

 private:
  gdImagePtr im_;
  bool direct_;
};


// Where the density is zero the picture shows background, and most of a
// real-time picture lies there. A pixel every cell of whose neighbourhood
// holds 0 resamples to 0 (a cell hit exactly), 0.5 (any interpolation of
// zeros) or, past the raster's edge, kOutOfRange: the background level in
// every case. Such pixels are told by their cells alone, and a picture row
// whose grid rows are all zero over the columns the picture reads is
// background as a whole.
class ZeroCells {
 public:
  ZeroCells(const int* const* D, const ResamplePlan& plan)
      : D_(D), plan_(plan), untouched_(D, kRasterSize, kRasterSize * sizeof(int)),
        known_(kRasterSize + 1, -1), any_(kPast + 2, 0), col_(static_cast<size_t>(plan.cols())) {
    if (plan.cols() == 0) return;
    lo_ = kRasterSize - 1;
    hi_ = 0;
    for (int i = 0; i < plan.cols(); ++i) {
      const ResampleAxis& c = plan.column(i);
      const int di = std::min(c.idx, kRasterSize - 1);
      lo_ = std::min(lo_, di);
      hi_ = std::max(hi_, std::min(di + 1, kRasterSize - 1));
      col_[static_cast<size_t>(i)] = c.pos >= kRasterSize - 1 ? kPast : c.idx;
    }
  }

  // The grid rows picture row r reads: one (the southern row), two, or none
  // at all when the whole row lies past the raster's edge.
  struct Rows {
    const int* a = nullptr;
    bool southern = false;  // only row 0, each cell as stored
    bool zero = false;      // every cell the picture reads in them is 0
  };
  // With `columns`, also readies zero_at for the row.
  Rows rows(const ResampleAxis& r, bool columns) {
    Rows out;
    if (r.idx == 0) {
      out.southern = true;
      out.a = D_[0];
      out.zero = zero_row(0);
    } else if (r.pos >= kRasterSize - 1) {
      out.zero = true;
    } else {
      const int other = r.frac != 0.0 ? r.idx + 1 : r.idx - 1;
      out.zero = zero_row(r.idx) && zero_row(other);
      if (!out.zero && columns) {
        // Per column, whether either row holds anything there.
        const int* a = D_[r.idx];
        const int* b = D_[other];
        for (int i = lo_; i <= hi_; ++i) any_[static_cast<size_t>(i)] = a[i] | b[i];
      }
    }
    return out;
  }

  // Whether picture column ii of a row with `rows` comes out as background
  // by its cells being 0 (false tells nothing).
  bool zero_at(const Rows& rows, int ii) const {
    if (rows.southern) {
      const int di = plan_.column(ii).idx;
      return di >= kRasterSize || rows.a[di] == 0;
    }
    const size_t k = static_cast<size_t>(col_[static_cast<size_t>(ii)]);
    return (any_[k] | any_[k + 1]) == 0;
  }

 private:
  // The column index of a pixel whose neighbourhood lies past the raster's
  // edge: any_ there and after it is always 0.
  static constexpr int kPast = kRasterSize;

  bool zero_row(int j) {
    signed char& k = known_[static_cast<size_t>(j)];
    if (k < 0) {
      int any = 0;
      if (!untouched_.untouched(j))
        for (int i = lo_; i <= hi_; ++i) any |= D_[j][i];
      k = any == 0;
    }
    return k != 0;
  }

  const int* const* D_;
  const ResamplePlan& plan_;
  const UntouchedRows untouched_;  // rows that are zero without a look
  std::vector<signed char> known_;
  std::vector<int> any_;
  std::vector<int> col_;
  int lo_ = 0, hi_ = -1;
};

// A picture row that reads two grid rows (not the southern one, not past
// the raster's edge), resampled as resample_detail::sample does pixel by
// pixel, with the same operations in the same order. A neighbourhood none
// of whose four cells is above 0 resamples to at most 0.5 (kEmpty counts
// as 0, the other values below it are negative) or to a marker, and one
// whose cell holds no value to kOutOfRange: background in every case,
// without the arithmetic.
class RowLevels {
 public:
  explicit RowLevels(const ResamplePlan& plan)
      : cell_(static_cast<size_t>(plan.cols())), frac_(static_cast<size_t>(plan.cols())),
        on_cell_(static_cast<size_t>(plan.cols())) {
    for (int i = 0; i < plan.cols(); ++i) {
      const ResampleAxis& c = plan.column(i);
      const auto k = static_cast<size_t>(i);
      frac_[k] = c.frac;
      // The 2 x 2 neighbourhood must lie inside the raster.
      cell_[k] = c.pos >= kRasterSize - 1 ? -1 : c.idx;
      on_cell_[k] = cell_[k] >= 0 && c.pos == c.idx;
    }
  }

  // The level of every picture column of row r (r.idx >= 1, r.pos <
  // kRasterSize - 1) into lv. Everything the loop reads is held in locals:
  // the stores to lv then cannot be taken to change it.
  void levels(const int* const* D, const ResampleAxis& r, const LevelTable& table, int16_t* lv) const {
    using resample_detail::corner;
    const int* row = D[r.idx];
    // The rows the kernel takes as its first and second corner pair.
    const int* first = r.frac != 0.0 ? D[r.idx + 1] : row;
    const int* second = r.frac != 0.0 ? row : D[r.idx - 1];
    const double jj = r.frac != 0.0 ? r.weight : 0.0;
    const bool on_row = r.pos == r.idx;
    const size_t n = cell_.size();
    const int* cell = cell_.data();
    const double* frac = frac_.data();
    const char* on_cell = on_cell_.data();
    for (size_t i = 0; i < n; ++i) {
      const int di = cell[i];
      int v = 0;  // 0 stands for every value painted as background
      if (di >= 0) {
        const int fx = first[di], fy = first[di + 1], fz = second[di + 1], fw = second[di];
        if (on_row && on_cell[i]) {
          v = row[di];
        } else if (row[di] != kOutOfRange && (fx > 0 || fy > 0 || fz > 0 || fw > 0)) {
          const double x0 = corner(fx) + (corner(fw) - corner(fx)) * jj;
          const double x1 = corner(fy) + (corner(fz) - corner(fy)) * jj;
          v = trunc_i32(x0 + (x1 - x0) * frac[i] + 0.5);
        }
      }
      lv[i] = static_cast<int16_t>(table.of(v));
    }
  }

 private:
  std::vector<int> cell_;      // per picture column, its cell column (-1: past the edge)
  std::vector<double> frac_;   // per picture column, the fraction beyond it
  std::vector<char> on_cell_;  // per picture column, whether exactly on it
};


// Whether the request's grid is dense enough that painting it in bands of
// rows on several threads pays: the sums of grid files, and real-time
// windows of a day or more. An hour's window leaves most rows empty, and
// starting the threads would cost about what they save.
bool dense_grid(const PARAM_INFO& var) {
  if (!period_kind(var.tmode).real_time()) return true;
  return window_minutes(var.intv, var.comp_flg) >= 24 * 60;
}

// From this many picture rows a thread: below it the threads cost more
// than they save.
constexpr int kRowsPerThread = 128;

}  // namespace

int lgt_echo_paint(const PARAM_INFO& var, const int* const* DATA, gdImagePtr im, const int* color,
                   const COLOR_INFO& color_info, const Raster<short>* topo) {
  if (!DATA || !im) return 0;
  const char mask = var.comp_flg;
  const bool masked = mask == 'L' || mask == 'S';
  const int cols = std::max(0, var.nDispX);
  const int rows = std::max(0, var.nDispY);
  if (masked && (!topo || topo->rows() < rows || topo->cols() < cols)) return 0;

  const int cnt = level_count(color_info);
  const ResamplePlan plan(var, cols, rows);
  const PixelWriter out(im, cols, rows);
  const LevelTable levels(cnt, var.tmode);
  const int background = color[palette::kBackground];
  // Picture rows [from, to); each band of rows its own record of zero cells.
  const auto paint = [&](int from, int to) {
    ZeroCells zero(DATA, plan);
    const RowLevels pixels(plan);
    std::vector<int16_t> lv(static_cast<size_t>(cols));  // the row's levels
    for (int jj = from; jj < to; ++jj) {
      const ResampleAxis& r = plan.row(jj);
      const ZeroCells::Rows cells = zero.rows(r, masked);
      if (cells.zero && !masked) {
        out.fill(jj, cols, background);
        continue;
      }
      if (!masked && !cells.southern) {
        pixels.levels(DATA, r, levels, lv.data());
        out.put_row(jj, cols, lv.data(), color);
        continue;
      }
      // Pixel by pixel: the southern row, and a masked view, whose
      // masked-out pixels need no density.
      const short* land = masked ? (*topo)[jj] : nullptr;
      for (int ii = 0; ii < cols; ++ii) {
        // A masked-out pixel keeps its colour whatever its density.
        if (mask == 'L' && land[ii] <= 0) continue;
        if (mask == 'S' && land[ii] > 0) continue;
        if (cells.zero || zero.zero_at(cells, ii)) {
          out.set(ii, jj, background);
          continue;
        }
        const int c = levels.of(trunc_i32(plan.at(DATA, r, ii)));
        if (c < 0) continue;
        out.set(ii, jj, color[c]);
      }
    }
  };
  // Several threads write rows of their own, and only straight into the
  // picture's rows (gd's own pixel setter is left to one thread).
  const int threads =
      out.direct() && dense_grid(var) ? std::min(worker_threads(), rows / kRowsPerThread) : 1;
  if (threads <= 1) {
    paint(0, rows);
    return 0;
  }
  run_on_workers(threads, threads, [&](int k, int) { paint(rows * k / threads, rows * (k + 1) / threads); });
  return 0;
}

int lgt_echo_disp(const PARAM_INFO& var, int** DATA, gdImagePtr im, const int* color,
                  const COLOR_INFO& color_info) {
  Raster<short> topo;
  if (var.comp_flg == 'L' || var.comp_flg == 'S') topo = get_topo_data(var, paths::kTerrainDir);
  return lgt_echo_paint(var, DATA, im, color, color_info, &topo);
}
