#pragma once
#include <cstdint>
#include <span>

#include "config/chip_kind.h"

namespace terval {

// The enciphered firmware the updater carries: "DATAARRAY" for the
// PIC18F252/452 (also before identification), "DATAARRAY1" for the
// PIC18F4620. The build generates their definition from the HEX (or .crp)
// files chosen with TERVAL_FIRMWARE_452 / TERVAL_FIRMWARE_4620; an empty
// file gives an empty span.
std::span<const std::uint8_t> EmbeddedImage(ChipKind kind);

// True when the build carries a demo image for the chip kind (no real
// firmware was named for it): fine for the simulated bench and training, not
// for a module that leaves the bench.
bool EmbeddedImageIsDemo(ChipKind kind);

}  // namespace terval
