#pragma once
// Accumulated distribution files: gzip-compressed grids of kGridSize rows of
// kGridSize little-endian signed 32-bit counts, row 0 the southern row.
//
// read_grid_file decodes one file into a caller's buffer of kGridFileCells
// counts (native byte order) and says how it went: how many whole cells the
// file delivered, and whether it was complete (exactly the full size, every
// gzip checksum valid). The picture reader adds whatever whole cells a file
// delivers; the accumulator takes only complete files. write_grid_file
// writes one (the accumulator's output).
//
// A reader that needs only a file's leading cells (a picture shows the
// southern rows up to some row) asks for those: a plain file is then
// inflated only as far as they need. What lies past them (damage, a cut,
// the checksums) goes unnoticed, and damage among them only where the
// deflate stream itself shows it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "params/view_geometry.h"

inline constexpr size_t kGridFileCells = static_cast<size_t>(kGridSize) * kGridSize;
inline constexpr size_t kGridFileBytes = kGridFileCells * sizeof(int32_t);

enum class GridFileStatus {
  kComplete,    // exactly kGridFileBytes, checksums valid
  kMissing,     // no such file (a day without data: normal)
  kUnreadable,  // exists but cannot be opened or read
  kShort,       // ends before kGridFileBytes (cells holds what came)
  kCorrupt,     // not gzip, damaged data, or a checksum mismatch
  kOversized,   // more than kGridFileBytes (cells holds the first grid)
};

struct GridFileRead {
  GridFileStatus status = GridFileStatus::kMissing;
  size_t cells = 0;    // whole cells written to the buffer
  std::string reason;  // the system's or the decoder's text, for the log
};

// Decodes the file at `path` into `cells` (room for kGridFileCells). With
// `needed` below kGridFileCells, only the first `needed` cells are wanted:
// at most that many are delivered (`cells`), and kComplete may then mean
// only that they are whole, the rest of the file unread (a file that is
// one gzip member with a plain 10-byte header, not kept between requests);
// every other file is read whole, with the status a whole read gives.
GridFileRead read_grid_file(const char* path, int32_t* cells, size_t needed = kGridFileCells);

// A long-running program keeps the decoded cells of the complete grid files
// it read, within about `budget_bytes` (the grids used longest ago go
// first; 0: nothing kept, as by default). A file is known by its device and
// inode and read again when its size or modification or change time
// differs; the cells are those a fresh read gives.
void keep_grids_between_requests(size_t budget_bytes);

// Writes a whole grid, kGridFileCells counts in file order (native byte
// order), to `path` atomically and durably: into a temporary file
// ".NAME.XXXXXX" in the same folder (which must exist), mode 0644 whatever
// the umask, flushed and synced, renamed into place, and the folder synced.
// A reader sees the old file or the new one, whole, even after a crash. On
// failure *error names the file and the system's reason, and the temporary
// file is gone.
bool write_grid_file(const std::string& path, const int32_t* cells, std::string* error);

// Adds `n` cells of a decoded grid, in file order (row by row), into `grid`
// (rows of at least kGridSize cells), saturating at the 32-bit limits.
void add_grid_cells(int** grid, const int32_t* cells, size_t n);
// The same for the rows [row_from, row_to) only: threads adding disjoint
// bands of rows add what one adding every row does.
void add_grid_cell_rows(int** grid, const int32_t* cells, size_t n, int row_from, int row_to);

// Short text of a status, for log lines.
const char* grid_file_status_text(GridFileStatus s);
