#include "render/echo_disp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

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
  // leaves its pixel); with mask 'L' or 'S' only where land says so (a
  // masked-out pixel keeps its colour whatever its density).
  void put_row(int y, int n, const int16_t* lv, const int* color, char mask, const short* land) const {
    const bool direct = direct_;
    unsigned char* line = direct ? im_->pixels[y] : nullptr;
    for (int x = 0; x < n; ++x) {
      if (mask == 'L' && land[x] <= 0) continue;
      if (mask == 'S' && land[x] > 0) continue;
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
// every case. A picture row whose grid rows are all zero over the columns
// the picture reads is background as a whole; the southern row's pixels
// are told one by one by their cells.
class ZeroCells {
 public:
  ZeroCells(const int* const* D, const ResamplePlan& plan)
      : D_(D), plan_(plan), untouched_(D, kRasterSize, kRasterSize * sizeof(int)),
        known_(kRasterSize + 1, -1) {
    if (plan.cols() == 0) return;
    lo_ = kRasterSize - 1;
    hi_ = 0;
    for (int i = 0; i < plan.cols(); ++i) {
      const int di = std::min(plan.column(i).idx, kRasterSize - 1);
      lo_ = std::min(lo_, di);
      hi_ = std::max(hi_, std::min(di + 1, kRasterSize - 1));
    }
  }

  // The grid rows picture row r reads: one (the southern row), two, or none
  // at all when the whole row lies past the raster's edge.
  struct Rows {
    const int* a = nullptr;
    bool southern = false;  // only row 0, each cell as stored
    bool zero = false;      // every cell the picture reads in them is 0
  };
  Rows rows(const ResampleAxis& r) {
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
    }
    return out;
  }

  // Whether picture column ii of the southern row comes out as background
  // by its cell being 0 (false tells nothing).
  bool zero_at_southern(int ii) const {
    const int di = plan_.column(ii).idx;
    return di >= kRasterSize || D_[0][di] == 0;
  }

 private:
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
  int lo_ = 0, hi_ = -1;
};

// A picture row that reads two grid rows (not the southern one, not past
// the raster's edge), resampled as resample_detail::sample does pixel by
// pixel. The bilinear kernel first blends each of the two cell columns of
// a neighbourhood between the two rows, with weights of the row alone:
// blended once per cell column here, a zoomed view's pixels (several to a
// cell) share them, and each pixel only blends its two columns. The same
// operations in the same order give the same values.
class RowBlend {
 public:
  explicit RowBlend(const ResamplePlan& plan)
      : blend_(kRasterSize + 1), skip_(kRasterSize + 1, 1), cell_(static_cast<size_t>(plan.cols())),
        frac_(static_cast<size_t>(plan.cols())), on_cell_(static_cast<size_t>(plan.cols())) {
    for (int i = 0; i < plan.cols(); ++i) {
      const ResampleAxis& c = plan.column(i);
      const auto k = static_cast<size_t>(i);
      frac_[k] = c.frac;
      // The 2 x 2 neighbourhood must lie inside the raster; a pixel whose
      // does not reads the cell past the last, always skipped.
      if (c.pos >= kRasterSize - 1) {
        cell_[k] = kRasterSize;
        continue;
      }
      cell_[k] = c.idx;
      on_cell_[k] = c.pos == c.idx;
      lo_ = std::min(lo_, c.idx);
      hi_ = std::max(hi_, c.idx + 1);
    }
  }

  // Readies the row: r.idx >= 1 and r.pos < kRasterSize - 1.
  void ready(const int* const* D, const ResampleAxis& r) {
    using resample_detail::corner;
    row_ = D[r.idx];
    // Rows the kernel takes as its first and second corner pair.
    const int* first = r.frac != 0.0 ? D[r.idx + 1] : row_;
    const int* second = r.frac != 0.0 ? row_ : D[r.idx - 1];
    const double jj = r.frac != 0.0 ? r.weight : 0.0;
    on_row_ = r.pos == r.idx;
    // A neighbourhood none of whose four cells is above 0 resamples to at
    // most 0.5 (kEmpty counts as 0, the other values below it are
    // negative), or to a marker: background in every case. So is one whose
    // cell holds no value.
    double* blend = blend_.data();
    char* skip = skip_.data();
    const int* row = row_;
    bool above = false;
    for (int k = lo_; k <= hi_; ++k) {
      const int f = first[k], g = second[k];
      blend[k] = corner(f) + (corner(g) - corner(f)) * jj;
      const bool here = (f > 0) | (g > 0);
      if (k > lo_) skip[k - 1] = (row[k - 1] == kOutOfRange) | !(above | here);
      above = here;
    }
  }

  // The level of every picture column of the row into lv. Everything the
  // loop reads is held in locals: the row's stores then cannot be taken to
  // change it. A density of 0 stands for every value painted as background.
  void levels(const LevelTable& table, int16_t* lv) const {
    const size_t n = cell_.size();
    const int* cell = cell_.data();
    const double* frac = frac_.data();
    const char* skip = skip_.data();
    const double* blend = blend_.data();
    const auto density = [&](size_t i) {
      const auto di = static_cast<size_t>(cell[i]);
      if (skip[di]) return 0;
      const double x0 = blend[di], x1 = blend[di + 1];
      return trunc_i32(x0 + (x1 - x0) * frac[i] + 0.5);
    };
    if (!on_row_) {
      for (size_t i = 0; i < n; ++i) lv[i] = static_cast<int16_t>(table.of(density(i)));
      return;
    }
    // On a grid row, a pixel on a cell takes the cell's value.
    const char* on_cell = on_cell_.data();
    const int* row = row_;
    for (size_t i = 0; i < n; ++i)
      lv[i] = static_cast<int16_t>(table.of(on_cell[i] ? row[cell[i]] : density(i)));
  }

 private:
  std::vector<double> blend_;  // per cell column, the two rows blended
  std::vector<char> skip_;     // per cell column, its pixels are background
  std::vector<int> cell_;      // per picture column, its cell column
  std::vector<double> frac_;   // per picture column, the fraction beyond it
  std::vector<char> on_cell_;  // per picture column, whether exactly on it
  const int* row_ = nullptr;
  bool on_row_ = false;
  int lo_ = kRasterSize, hi_ = -1;
};

// Whether the request's grid is dense enough that painting it in bands of
// rows on several threads pays: the sums of grid files, and real-time
// windows of a day or more. An hour's window leaves most rows empty, and
// starting the threads would cost about what they save.
bool dense_grid(const PARAM_INFO& var) {
  if (!period_kind(var.tmode).real_time()) return true;
  return int64_t{var.intv} * (var.comp_flg == 'T' ? 6 : 1) >= 24 * 60;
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
    RowBlend blend(plan);
    std::vector<int16_t> lv(static_cast<size_t>(cols));  // the row's levels
    for (int jj = from; jj < to; ++jj) {
      const ResampleAxis& r = plan.row(jj);
      const ZeroCells::Rows cells = zero.rows(r);
      const short* land = masked ? (*topo)[jj] : nullptr;
      if (cells.zero && !masked) {
        out.fill(jj, cols, background);
        continue;
      }
      if (!cells.zero && !cells.southern) {
        blend.ready(DATA, r);
        blend.levels(levels, lv.data());
      } else {
        for (int ii = 0; ii < cols; ++ii)
          lv[static_cast<size_t>(ii)] = static_cast<int16_t>(
              cells.zero || zero.zero_at_southern(ii) ? palette::kBackground
                                                      : levels.of(trunc_i32(plan.at(DATA, r, ii))));
      }
      out.put_row(jj, cols, lv.data(), color, mask, land);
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
