#pragma once
// The fixed geometry every stage shares: the density grid, the query's
// margins of the base window, and the picture's legend strip.

// Density grid: cells per side that hold data, and per side allocated.
inline constexpr int kGridSize = 1440;
inline constexpr int kGridAlloc = kGridSize + 1;

// The query's window corner (slots 6, 7) counts from (-150, -80): the base
// window 150 and 80 is the corner of the domain.
inline constexpr int kMarginX = 150;
inline constexpr int kMarginY = 80;

// The composition flags whose only meaning is "map lines without that
// margin"; every other flag, land-only and sea-only among them, keeps it.
inline constexpr bool lines_without_margin(char comp) {
  return comp == 'O' || comp == 'M' || comp == 'R' || comp == 'W';
}

// Width of the legend strip right of the map area (the picture is the map
// area plus this strip plus one edge column).
inline constexpr int kLegendWidth = 45;

// Rows from the view's top to the grid rows the overlays and the resampler
// count from: map line files place y = 0 at row 600 (plus the margin),
// station positions at row 720, and the resampler's row 0 is grid row 719.
inline constexpr double kMapLineTopRow = 600.0;
inline constexpr double kStationTopRow = 720.0;
inline constexpr int kResampleTopRow = 719;
