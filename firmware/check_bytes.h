#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "firmware/image.h"

namespace terval {

struct CrcBytes {
  std::uint8_t d0 = 0;  // XOR of the low bytes of the application words
  std::uint8_t d1 = 0;  // XOR of the high bytes
};

// "Cal CRC": the two check bytes in the diagnostic line.
inline constexpr std::string_view kCrcFormat = "d0=%x d1=%x";

// Check bytes over the application region of an image (the loader words
// below it are not the update's): offsets 2 x loader_words through
// 2 x program_words - 1, both taken in 16 bits as the module's checker takes
// them, so the PIC18F4620 region runs 0800h..FFFFh.
CrcBytes CalCrc(const Image& image, std::uint32_t loader_words, std::uint32_t program_words);
// "d0=%x d1=%x".
std::string CrcText(CrcBytes crc);

}  // namespace terval
