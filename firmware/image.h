#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace terval {

inline constexpr std::size_t kImageSize = 65540;

// Byte image of program memory: index = byte address, words little-endian,
// FFh where nothing was written (the erased state of flash).
using Image = std::array<std::uint8_t, kImageSize>;

inline std::uint16_t ImageWord(const Image& image, std::uint32_t word) {
  return static_cast<std::uint16_t>(image[2 * word] | (image[2 * word + 1] << 8));
}

// Bytes 0 .. 2*program_words-1 to FFh; never past the end of the image.
inline void BlankImage(Image& image, std::uint32_t program_words) {
  const std::size_t bytes = std::min<std::size_t>(2 * static_cast<std::size_t>(program_words), kImageSize);
  std::fill_n(image.begin(), bytes, std::uint8_t{0xFF});
}

}  // namespace terval
