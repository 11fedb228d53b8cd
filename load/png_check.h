#pragma once
// Whole-picture checks of the load test and the request fuzz target: a PNG
// is whole when it has the signature, every chunk lies inside the bytes with
// a matching CRC (zlib's crc32), IHDR comes first, at least one IDAT follows, and IEND ends
// it with nothing after.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace load {

struct PngCheck {
  bool ok = false;
  std::string problem;  // empty when ok
  uint32_t width = 0, height = 0;
};
PngCheck check_png(std::string_view bytes);

}  // namespace load
