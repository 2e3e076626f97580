#include "chip/device_id.h"

#include <gtest/gtest.h>

namespace terval {
namespace {

// The part bits of DEVID1 (7:5) and DEVID2 together; the revision bits never
// matter, and a matching DEVID2 alone is not enough.
TEST(DeviceId, BytesThatNameAnAcceptedChip) {
  struct Case {
    std::uint8_t devid1, devid2;
    ChipKind kind;
  };
  const Case cases[] = {
      {0x00, 0x0C, ChipKind::Chip4620},    {0x1F, 0x0C, ChipKind::Chip4620},    {0x20, 0x0C, ChipKind::ChipUnknown},
      {0x80, 0x0C, ChipKind::ChipUnknown}, {0xE0, 0x0C, ChipKind::ChipUnknown}, {0x20, 0x04, ChipKind::Chip452},
      {0x3F, 0x04, ChipKind::Chip452},     {0x00, 0x04, ChipKind::ChipUnknown}, {0x1F, 0x04, ChipKind::ChipUnknown},
      {0x40, 0x04, ChipKind::ChipUnknown}, {0xFF, 0x04, ChipKind::ChipUnknown}, {0x20, 0x05, ChipKind::ChipUnknown},
      {0x00, 0x0D, ChipKind::ChipUnknown}, {0x00, 0x00, ChipKind::ChipUnknown}, {0xFF, 0xFF, ChipKind::ChipUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyDeviceId(c.devid1, c.devid2), c.kind) << std::hex << int(c.devid1) << " " << int(c.devid2);
  }
}

TEST(DeviceId, NobodyAnsweredIsFFhFFhOnly) {
  EXPECT_TRUE((DeviceId{0xFF, 0xFF}).NobodyAnswered());
  EXPECT_FALSE((DeviceId{0xFF, 0x0C}).NobodyAnswered());
  EXPECT_FALSE((DeviceId{0x07, 0xFF}).NobodyAnswered());
}

}  // namespace
}  // namespace terval
