#include "firmware/check_bytes.h"

#include <cstdio>

namespace terval {

CrcBytes CalCrc(const Image& image, std::uint32_t loader_words, std::uint32_t program_words) {
  const std::uint16_t first = static_cast<std::uint16_t>(2u * loader_words);
  const std::uint16_t last = static_cast<std::uint16_t>(2u * program_words - 1u);
  CrcBytes crc;
  for (std::uint32_t k = first; k <= last && k < image.size(); ++k) {
    if (k % 2 == 0) {
      crc.d0 ^= image[k];
    } else {
      crc.d1 ^= image[k];
    }
  }
  return crc;
}

std::string CrcText(CrcBytes crc) {
  char text[32];
  std::snprintf(text, sizeof text, kCrcFormat.data(), static_cast<unsigned>(crc.d0), static_cast<unsigned>(crc.d1));
  return text;
}

}  // namespace terval
