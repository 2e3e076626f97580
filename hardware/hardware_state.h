#pragma once
#include <cstdint>

namespace terval {

// The chip found by identification. Every chip-dependent sequence asks only
// whether it is Chip4620; ChipUnknown takes the PIC18F252/452 path.
enum class ChipKind : std::uint8_t { ChipUnknown, Chip452, Chip4620 };

inline constexpr std::uint32_t kProgramWords452 = 0x4000;
inline constexpr std::uint32_t kProgramWords4620 = 0x8000;
inline constexpr std::uint16_t kLoaderWords452 = 0x180;
inline constexpr std::uint16_t kLoaderWords4620 = 0x400;
inline constexpr std::uint16_t kDefaultLptBase = 888;  // 378h

// Which programmer and which chip are in use. One per running updater.
struct HardwareState {
  bool UsbSelected = false;
  bool LptSelected = false;
  ::terval::ChipKind ChipKind = ::terval::ChipKind::ChipUnknown;
  std::uint32_t ProgramWords = kProgramWords452;
  std::uint16_t LoaderWords = kLoaderWords4620;
  std::uint16_t LptBase = kDefaultLptBase;
  bool ProgrammerReported = false;

  bool Is4620() const { return ChipKind == ::terval::ChipKind::Chip4620; }
};

}  // namespace terval
