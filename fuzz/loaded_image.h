#pragma once
#include <cstdint>

#include "config/chip_kind.h"
#include "config/config_model.h"
#include "firmware/hex_loader.h"
#include "firmware/image.h"

namespace terval::fuzz {

// Where one load of a firmware target puts what it finds. Every load starts
// from the same state, a blank image and configuration bytes no HEX text
// would leave, so two loads compare byte for byte.
struct LoadedImage {
  static constexpr std::uint8_t kUntouched = 0x5A;

  Image image;
  ConfigBytes config;
  std::int32_t result = 0;

  HexTarget Fresh(ChipKind chip) {
    image.fill(0xFF);
    config.fill(kUntouched);
    return {image, config, chip};
  }
};

// Both chips' configuration masks get their turn.
inline ChipKind ChipFor(std::size_t size) { return size % 2 == 0 ? ChipKind::Chip4620 : ChipKind::Chip452; }

}  // namespace terval::fuzz
