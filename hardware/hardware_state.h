#pragma once
#include <cstdint>
#include <string>

#include "config/chip_kind.h"

namespace terval {

inline constexpr std::uint16_t kDefaultLptBase = 888;  // 378h

// The chip in use and the parallel-port address. One per running updater;
// which programmer is in use the programmer registry keeps.
struct HardwareState {
  ::terval::ChipKind ChipKind = ::terval::ChipKind::ChipUnknown;
  std::uint32_t ProgramWords = kProgramWords452;
  std::uint16_t LoaderWords = kLoaderWords4620;
  std::uint16_t LptBase = kDefaultLptBase;
  bool ProgrammerReported = false;
  // The programmer this station uses, by its serial number; empty: the first
  // one found, as detection always did.
  std::string DeviceSerial;

  bool Is4620() const { return ChipKind == ::terval::ChipKind::Chip4620; }
};

}  // namespace terval
