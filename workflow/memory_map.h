#pragma once
#include <cstdint>
#include <string>

#include "firmware/image.h"

namespace terval {

// Line numbers (four words each) of one page of the memory map, inclusive.
struct PageRange {
  std::uint16_t first;
  std::uint16_t last;
};

// page 0..3 for a chip of program_words words.
PageRange MemoryMapPage(std::uint32_t program_words, int page);

// Line `line` of the map: its byte address and four words of the image, as
// the log shows it. The line must lie inside the image.
std::string MemoryMapLine(const Image& image, std::uint32_t line);

}  // namespace terval
