#pragma once
// The canonical form of a query: one text for every distinct request, so
// that a cache in front of the programs keeps one copy of each answer. A
// query is canonical when every slot holds exactly the characters the
// program acts on, written one way:
//
//   slot 0   composition: L, S, T (real time only; no effect otherwise), O
//            (lines without the margin: O, M, R, W), N (anything else)
//   slot 1   network: M or P; X for any other text (reads no data)
//   slot 2   period kind: R, D, M or Y (the first character); X otherwise
//   slot 3   date-time: the 12 digits of the normalised minute
//            (201207151275 is 201207151315); a day is asked at 0000, a
//            month at 01 0000, a year with no earlier years at 0101 0000
//            (the readers use nothing finer); nothing after the 12 digits
//   slot 4   interval, slots 6 to 11: decimal numbers without sign, leading
//            zeros or trailing text ("-5" keeps its sign)
//   slot 5   picture kind: P or N (anything else)
//   slot 12  the codes of the steps the replay performs (2 to 6), each with
//            its argument slot holding its numbers ("300-320", four for
//            drags and boxes; the text as received where that would not
//            fit the slot); ignored codes and their slots, an empty slot 12
//            and slots beyond the steps' arguments are left out
//
// A query whose canonical text differs is answered with a redirect to it.
#include <string>

#include "params/param_info.h"

// The canonical text of `query`, which param_setting_from accepted as `var`.
std::string canonical_query(const char* query, const PARAM_INFO& var);

// The canonical text of decimal degrees as the activity program reads them
// (the same number: no '+', no leading or trailing zeros, no bare point).
std::string canonical_degrees(const std::string& text);
