/*
 * Replays zoom, pan and box steps on the request's window, which is an origin and an extent in
 * base units shown on a map area in pixels. Each step takes its numbers off the front of its
 * argument text, converts pixels to base units with the current scale, and returns a changed copy
 * of the record. Since a step may change the extent, the scale is recomputed before every step and
 * once more at the end.
 */
#include "request/zoom_setting.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "request/getword.h"
#include "util/numeric.h"

namespace {

// Limits instead of wrapping, so doubled extents and far-edge differences stay valid 32-bit
// numbers.
int32_t sat_i32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Single-precision quarter of an extent, negated.
double q(int32_t n) { return static_cast<double>(static_cast<float>(n) * -0.25f); }

// Far-edge clamp, then the clamp at 0 (zoom order).
int32_t clamp_zoom(int32_t zorg, int32_t size, int32_t disp) {
  // With an extent of 800 on an area of 600 this gives -200, which the next line raises to 0.
  // clamp_pan, testing in the other order, leaves -200.
  if (static_cast<int64_t>(zorg) + size > disp) zorg = sat_i32(static_cast<int64_t>(disp) - size);
  if (zorg < 0) zorg = 0;
  return zorg;
}

// Clamp at 0, then the far-edge clamp (pan order).
int32_t clamp_pan(int32_t zorg, int32_t size, int32_t disp) {
  if (zorg < 0) zorg = 0;
  if (static_cast<int64_t>(zorg) + size > disp) zorg = sat_i32(static_cast<int64_t>(disp) - size);
  return zorg;
}

void update_scale(PARAM_INFO& var) {
  var.nXscalef = static_cast<double>(var.nSizeX) / static_cast<double>(var.nDispX);
  var.nYscalef = static_cast<double>(var.nSizeY) / static_cast<double>(var.nDispY);
}

}  // namespace

// From "300-320" the first call returns 300 and leaves "320". A '-' at the front ends an empty
// piece, so it reads as 0 and never as a sign.
int next_step_number(char* text) {
  char word[kStepTextLen];
  getword(word, text, '-');
  const long v = std::strtol(word, nullptr, 10);
  return sat_i32(v);
}

// Must agree with the numbers each case of zoom_setting takes.
int step_numbers(int code) {
  switch (code) {
    case 2:
    case 5:
    case 6: return 2;
    case 3:
    case 4: return 4;
    default: return 0;
  }
}

PARAM_INFO click_zoom(PARAM_INFO var, int nx, int ny) {
  // Windows this narrow are not halved any further.
  if (var.nSizeX <= 9) return var;
  // A quarter of the old extent is half of the new one, so the click ends in the centre: from
  // origin 0, extent 600 and scale 1, a click at 300 gives origin 150 and extent 300.
  int32_t zorgX = round_half_up((var.nOrgX + nx * var.nXscalef) + q(var.nSizeX));
  int32_t zorgY = round_half_up((var.nOrgY + ny * var.nYscalef) + q(var.nSizeY));
  const int32_t newSizeX = var.nSizeX / 2;
  const int32_t newSizeY = var.nSizeY / 2;
  var.nOrgX = clamp_zoom(zorgX, newSizeX, var.nDispX);
  var.nOrgY = clamp_zoom(zorgY, newSizeY, var.nDispY);
  var.nSizeX = newSizeX;
  var.nSizeY = newSizeY;
  return var;
}

PARAM_INFO click_zoomout(PARAM_INFO var, int nx, int ny) {
  // The old extent is half of the doubled one, which centres the click before clamping.
  const int32_t zorgX = round_half_up((var.nOrgX + nx * var.nXscalef) - var.nSizeX);
  const int32_t zorgY = round_half_up((var.nOrgY + ny * var.nYscalef) - var.nSizeY);
  const int32_t newSizeX = sat_i32(2 * static_cast<int64_t>(var.nSizeX));
  const int32_t newSizeY = sat_i32(2 * static_cast<int64_t>(var.nSizeY));
  var.nOrgX = clamp_zoom(zorgX, newSizeX, var.nDispX);
  var.nOrgY = clamp_zoom(zorgY, newSizeY, var.nDispY);
  var.nSizeX = newSizeX;
  var.nSizeY = newSizeY;
  return var;
}

PARAM_INFO drag_set_position(PARAM_INFO var, int d_stX, int d_stY, int d_edX, int d_edY) {
  const double dx = static_cast<double>(static_cast<int64_t>(d_edX) - d_stX);
  const double dy = static_cast<double>(static_cast<int64_t>(d_edY) - d_stY);
  // The map follows the pointer: dragging right by 50 pixels moves the origin left by 50 times the
  // scale.
  const int32_t zorgX = round_half_up(var.nOrgX - dx * var.nXscalef);
  const int32_t zorgY = round_half_up(var.nOrgY - dy * var.nYscalef);
  var.nOrgX = clamp_pan(zorgX, var.nSizeX, var.nDispX);
  var.nOrgY = clamp_pan(zorgY, var.nSizeY, var.nDispY);
  return var;
}

PARAM_INFO drag_dup_position(PARAM_INFO var, int deltaX, int deltaY) {
  // Shifts arrive with 10000 added, so a negative one needs no '-', which separates numbers:
  // "10050-9980" is 50 right and 20 up.
  return drag_set_position(var, 10000, 10000, deltaX, deltaY);
}

PARAM_INFO boxzoom_set_position(PARAM_INFO var, int d_stX, int d_stY, int d_edX, int d_edY) {
  // Ordering the corners lets the box be drawn in any direction without giving a negative extent.
  if (d_stX > d_edX) std::swap(d_stX, d_edX);
  if (d_stY > d_edY) std::swap(d_stY, d_edY);
  const int32_t zorgX = round_half_up(var.nOrgX + d_stX * var.nXscalef);
  const int32_t zorgY = round_half_up(var.nOrgY + d_stY * var.nYscalef);
  var.nSizeX = round_half_up((zorgX + d_edX * var.nXscalef) - (zorgX + d_stX * var.nXscalef));
  var.nSizeY = round_half_up((zorgY + d_edY * var.nYscalef) - (zorgY + d_stY * var.nYscalef));
  var.nOrgX = zorgX;
  var.nOrgY = zorgY;
  return var;
}

PARAM_INFO zoom_setting(PARAM_INFO var, int stlen, const int* zi, char (*zips)[kStepTextLen]) {
  for (int i = 0; i < stlen; ++i) {
    update_scale(var);
    const int code = zi[i];
    // The cast turns negative codes into large numbers, so one comparison skips both ends.
    if (static_cast<unsigned>(code) > 6u) continue;
    char* text = zips[i];
    switch (code) {
      case 2: {
        // Two declarators run left to right, so nx gets the first number; as arguments of one call
        // their order would not be fixed.
        const int nx = next_step_number(text), ny = next_step_number(text);
        var = click_zoom(var, nx, ny);
        var.nzoomdepth += 1;
        break;
      }
      case 5: {
        const int nx = next_step_number(text), ny = next_step_number(text);
        var = click_zoomout(var, nx, ny);
        var.nzoomdepth -= 1;
        break;
      }
      case 3:
      case 4: {
        const int a = next_step_number(text), b = next_step_number(text);
        const int c = next_step_number(text), d = next_step_number(text);
        var = code == 3 ? drag_set_position(var, a, b, c, d) : boxzoom_set_position(var, a, b, c, d);
        break;
      }
      case 6: {
        const int dx = next_step_number(text), dy = next_step_number(text);
        var = drag_dup_position(var, dx, dy);
        break;
      }
      default:
        break;
    }
  }
  update_scale(var);
  return var;
}
