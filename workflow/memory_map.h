#pragma once
#include <cstdint>

namespace terval {

// Line numbers (four words each) of one page of the memory map, inclusive.
struct PageRange {
  std::uint16_t first;
  std::uint16_t last;
};

// page 0..3 for a chip of program_words words.
PageRange MemoryMapPage(std::uint32_t program_words, int page);

}  // namespace terval
