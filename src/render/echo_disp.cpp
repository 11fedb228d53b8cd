#include "render/echo_disp.h"

#include <algorithm>

#include "render/resample.h"
#include "render/topo.h"
#include "util/numeric.h"
#include "util/paths.h"

const float dbzDay[kThresholdCount] = {1, 2, 3, 4, 6, 10, 15, 20, 45};
const float dbzMonth[kThresholdCount] = {1, 2, 3, 4, 6, 10, 20, 40, 90};
const float dbzYear[kThresholdCount] = {1, 2, 3, 4, 6, 10, 20, 40, 135};

const float* threshold_table(char tmode) {
  if (tmode == 'M') return dbzMonth;
  if (tmode == 'Y') return dbzYear;
  return dbzDay;
}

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

namespace {

// Sets pixels of a palette picture directly where gdImageSetPixel would do
// exactly that (an ordinary colour index, inside the clipping rectangle).
class PixelWriter {
 public:
  PixelWriter(gdImagePtr im, int cols, int rows)
      : im_(im),
        direct_(!im->trueColor && cols <= im->sx && rows <= im->sy && im->cx1 <= 0 &&
                im->cy1 <= 0 && im->cx2 >= cols - 1 && im->cy2 >= rows - 1) {}
  void set(int x, int y, int c) const {
    if (direct_ && c >= 0 && c < gdMaxColors)
      im_->pixels[y][x] = static_cast<unsigned char>(c);
    else
      gdImageSetPixel(im_, x, y, c);
  }

 private:
  gdImagePtr im_;
  bool direct_;
};

// The level rule applied to a grid value n: n divided by 25 unless it is a
// marker, rounded to single precision. Values of 0 or less (the markers
// among them) are at or below the floor; from kTableSize on, every value
// lies above all thresholds and shares the top level.
class LevelTable {
 public:
  static constexpr int kTopThreshold = 135;  // the largest of the three tables
  static constexpr int kTableSize = 25 * kTopThreshold + 2;

  LevelTable(int cnt, char tmode) {
    for (int n = 0; n < kTableSize; ++n) level_[n] = rule(n, cnt, tmode);
    top_ = rule(kTableSize, cnt, tmode);
  }
  int of(int n) const { return n <= 0 ? palette::kBackground : n < kTableSize ? level_[n] : top_; }

  static int rule(int n, int cnt, char tmode) {
    double fval = n;
    if (n != kOutOfRange && n != kEmpty) fval /= 25.0;
    return lgt_level_color_disp(static_cast<float>(fval), cnt, 0.0f, tmode);
  }

 private:
  int level_[kTableSize];
  int top_;
};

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
  for (int jj = 0; jj < rows; ++jj) {
    const ResampleAxis& r = plan.row(jj);
    const short* land = masked ? (*topo)[jj] : nullptr;
    for (int ii = 0; ii < cols; ++ii) {
      // A masked-out pixel keeps its colour whatever its density.
      if (mask == 'L' && land[ii] <= 0) continue;
      if (mask == 'S' && land[ii] > 0) continue;
      const int c = levels.of(trunc_i32(plan.at(DATA, r, ii)));
      if (c < 0) continue;
      out.set(ii, jj, color[c]);
    }
  }
  return 0;
}

int lgt_echo_disp(const PARAM_INFO& var, int** DATA, gdImagePtr im, const int* color,
                  const COLOR_INFO& color_info) {
  Raster<short> topo;
  if (var.comp_flg == 'L' || var.comp_flg == 'S') topo = get_topo_data(var, paths::kTerrainDir);
  return lgt_echo_paint(var, DATA, im, color, color_info, &topo);
}
