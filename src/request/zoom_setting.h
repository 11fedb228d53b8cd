#pragma once
#include "params/param_info.h"

// Replays `stlen` navigation steps; consumes the argument texts in `zips`.
PARAM_INFO zoom_setting(PARAM_INFO var, int stlen, const int* zi, char (*zips)[kStepTextLen]);

// Takes the next '-'-separated number off the front of a step argument text
// (strtol's reading of the piece, within the signed 32-bit range; a missing
// or empty piece is 0).
int next_step_number(char* text);
// How many numbers a step of `code` reads: 0 for a code the replay ignores.
int step_numbers(int code);

PARAM_INFO click_zoom(PARAM_INFO var, int nx, int ny);
PARAM_INFO click_zoomout(PARAM_INFO var, int nx, int ny);
PARAM_INFO drag_set_position(PARAM_INFO var, int d_stX, int d_stY, int d_edX, int d_edY);
PARAM_INFO drag_dup_position(PARAM_INFO var, int deltaX, int deltaY);
PARAM_INFO boxzoom_set_position(PARAM_INFO var, int d_stX, int d_stY, int d_edX, int d_edY);
