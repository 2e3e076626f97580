#pragma once
#include <cstdint>

#include "config/chip_kind.h"

namespace terval {

// DEVID1 (3FFFFEh) and DEVID2 (3FFFFFh). FFh FFh is what a line nobody
// drives reads.
struct DeviceId {
  std::uint8_t devid1 = 0xFF;
  std::uint8_t devid2 = 0xFF;
  bool NobodyAnswered() const { return devid1 == 0xFF && devid2 == 0xFF; }
  // 00h 00h is what a data line held low reads: no chip of ours has it.
  bool LinesSilent() const { return NobodyAnswered() || (devid1 == 0x00 && devid2 == 0x00); }
  bool operator==(const DeviceId&) const = default;
};

// The chip behind the two device-ID bytes: PIC18F4620 or PIC18F452 of any
// silicon revision (the low five bits of DEVID1), ChipUnknown for anything
// else, the PIC18F252 and PIC18F2620 included.
ChipKind ClassifyDeviceId(std::uint8_t devid1, std::uint8_t devid2);

}  // namespace terval
