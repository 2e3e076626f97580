#include "chip/device_id.h"

namespace terval {

ChipKind ClassifyDeviceId(std::uint8_t devid1, std::uint8_t devid2) {
  const std::uint8_t part = devid1 & 0xE0;
  if (part == 0x00 && devid2 == 0x0C) return ChipKind::Chip4620;
  if (part == 0x20 && devid2 == 0x04) return ChipKind::Chip452;
  return ChipKind::ChipUnknown;
}

}  // namespace terval
