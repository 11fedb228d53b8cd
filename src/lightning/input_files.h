#pragma once
// The data files one request reads, found without reading them (stat
// only), with what a cache needs to know of them: their identity (size and
// modification time) and when the data they hold ends.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "params/param_info.h"

struct InputFile {
  std::string path;
  bool exists = false;
  int64_t size = 0;
  int64_t mtime_ns = 0;  // modification time, nanoseconds since the epoch
};

// The identity of one file.
InputFile stat_input(const std::string& path);

struct RequestInputs {
  bool reads = false;       // the network and period kind read data
  bool real_time = false;   // raw strike day files, else grids
  std::vector<InputFile> files;  // the files the reader opens (raw: those there; grids: every period's, newest first)
  time_t data_end = 0;      // real time: the end of the window's last minute; grids: the end of the newest period
};

// The files the picture's readers open for `var`.
RequestInputs request_inputs(const PARAM_INFO& var);
