#pragma once
#include <cstdint>

namespace terval {

// The chip found by identification. Every chip-dependent sequence asks only
// whether it is Chip4620; ChipUnknown takes the PIC18F252/452 path.
enum class ChipKind : std::uint8_t { ChipUnknown, Chip452, Chip4620 };

// Program memory and the loader at its bottom, in 16-bit words.
inline constexpr std::uint32_t kProgramWords452 = 0x4000;
inline constexpr std::uint32_t kProgramWords4620 = 0x8000;
inline constexpr std::uint16_t kLoaderWords452 = 0x180;
inline constexpr std::uint16_t kLoaderWords4620 = 0x400;

}  // namespace terval
