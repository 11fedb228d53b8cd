#pragma once
// The strikes layer of a real-time picture: each strike of the window a
// small mark at its cell, coloured by its age in fixed steps, and the key
// of those steps.
//
// A strike's age is the request's last minute less its own minute, so a
// picture depends on its query and files alone. Marks of older steps are
// drawn first, so that the newest lie on top.
#include <gd.h>

#include <cstdint>

#include "lightning/raw_strikes.h"
#include "params/param_info.h"
#include "util/raster.h"

// Upper bounds of the age steps, minutes; the last step holds every older strike.
inline constexpr int kAgeBounds[] = {5, 10, 20, 40, 60};
inline constexpr int kAgeSteps = 6;
// The steps' colours as 0xRRGGBB, newest first.
inline constexpr int kAgeRgb[kAgeSteps] = {0xE8001C, 0xFF7A00, 0xE0B000, 0x00A050, 0x0070E0, 0x7A7A8C};
// The steps' labels, minutes.
inline constexpr const char* kAgeLabels[kAgeSteps] = {"0-5", "5-10", "10-20", "20-40", "40-60", "60+"};

// The step of an age in minutes (a strike after the last minute is newest).
int age_step(int64_t age_minutes);

// The picture pixel of a grid cell's centre; false when it lies outside
// the map area or the view has no scale.
bool cell_pixel(const PARAM_INFO& var, int row, int col, int* x, int* y);

// The palette entries of the steps' colours in `im`.
void age_colors(gdImagePtr im, int* out);

// Marks every strike of ldata[0, n) whose cell (cells[k], row * kGridAlloc
// + column; -1 not counted) lies in the map area and, under a count
// threshold (var.cell_min above 1), holds more than 0 in `grid`; one mark
// a cell, in the colour of its newest strike's step; with composition L
// or S only where `terrain` (nDispY rows of nDispX heights) is land or sea.
// `last_minute` is the window's last minute text ("YYYYMMDDhhmm").
void paint_strike_marks(const PARAM_INFO& var, const LDATA* ldata, const int32_t* cells, size_t n,
                        const char* last_minute, const int* const* grid, gdImagePtr im,
                        const int* step_colors, const Raster<short>* terrain);

// The key of the age steps in the legend strip (the strikes layer alone),
// or as a panel in the map area's lower left corner (over the density).
void age_legend_strip(const PARAM_INFO& var, gdImagePtr im, const int* color, const int* step_colors);
void age_legend_panel(const PARAM_INFO& var, gdImagePtr im, const int* color, const int* step_colors);
