#pragma once
#include <cstdint>

#include "hardware/hardware_state.h"

namespace terval {

// The chip behind the two device-ID bytes: PIC18F4620 or PIC18F452 of any
// silicon revision (the low five bits of DEVID1), ChipUnknown for anything
// else, the PIC18F252 and PIC18F2620 included.
ChipKind ClassifyDeviceId(std::uint8_t devid1, std::uint8_t devid2);

}  // namespace terval
