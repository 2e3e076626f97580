#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/chip_kind.h"

namespace terval {

inline constexpr std::size_t kConfigBytes = 14;
// CONFIG1L .. CONFIG7H, 300000h .. 30000Dh.
using ConfigBytes = std::array<std::uint8_t, kConfigBytes>;

// Implemented-bit masks of CONFIG1L .. CONFIG7H.
inline constexpr ConfigBytes kConfigMask452 = {0x00, 0x27, 0x0F, 0x0F, 0x00, 0x01, 0x85,
                                               0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};
inline constexpr ConfigBytes kConfigMask4620 = {0x00, 0xCF, 0x1F, 0x1F, 0x00, 0x87, 0xC5,
                                                0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};

inline const ConfigBytes& ConfigMask(ChipKind kind) {
  return kind == ChipKind::Chip4620 ? kConfigMask4620 : kConfigMask452;
}

// Normalises the bytes to be written after a successful load: 00h counts as
// not given (every implemented bit 1), and bits the chip lacks are cleared,
// so that a read-back can be compared exactly.
void MaskConfigWrite(ConfigBytes& config_write, ChipKind kind);

// Lines describing the bits of configuration word `index` (0 = CONFIG1L ..
// 13 = CONFIG7H) on the given chip; ChipUnknown reads as the PIC18F252/452.
// An index outside 0..13 gives no lines.
std::span<const std::string_view> ConfigDescription(int index, ChipKind kind);

// Eight characters '1'/'0', most significant bit first: 85h -> "10000101".
std::string ByteStrToBin(std::uint8_t value);

}  // namespace terval
