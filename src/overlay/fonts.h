#pragma once
// gd keeps the font faces it loaded for text (its font cache) for the life
// of the process: a long-running program loads each font once, and its
// pictures are the same as a fresh process's while the font files stay the
// same. Before text is drawn with a font, font_as_now empties gd's cache
// when the file's identity (device, inode, size, times) is not the one it
// last saw, so that gd loads the file afresh.
#include <string>

// Turns the check on (a long-running program; gd's cache set up) or off (a
// process of one request: nothing to check).
void keep_fonts_between_requests(bool on);

// Readies gd's cache for text in the font file at `path`.
void font_as_now(const std::string& path);
