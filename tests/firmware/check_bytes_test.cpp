#include "firmware/check_bytes.h"

#include <gtest/gtest.h>

#include "config/chip_kind.h"

namespace terval {
namespace {

// An image with the sizes identification gives; before any, the updater's
// start sizes (the PIC18F4620's loader, the PIC18F452's memory).
struct Firmware {
  Image image{};
  std::uint32_t loader_words = kLoaderWords4620;
  std::uint32_t program_words = kProgramWords452;

  void SizedFor(ChipKind kind) {
    const bool is4620 = kind == ChipKind::Chip4620;
    program_words = is4620 ? kProgramWords4620 : kProgramWords452;
    loader_words = is4620 ? kLoaderWords4620 : kLoaderWords452;
  }
  CrcBytes Crc() const { return CalCrc(image, loader_words, program_words); }
};

TEST(CalCrc, BlankApplicationRegionGivesZeroOnBothChips) {
  for (const ChipKind kind : {ChipKind::Chip452, ChipKind::Chip4620}) {
    Firmware s;
    s.SizedFor(kind);
    s.image.fill(0xFF);
    // The loader region is not summed.
    s.image[0] = 0x12;
    s.image[1] = 0x34;
    const CrcBytes crc = s.Crc();
    EXPECT_EQ(crc.d0, 0);
    EXPECT_EQ(crc.d1, 0);
  }
}

// One byte planted on each side of each boundary shows exactly which offsets
// belong to the region.
struct BoundaryCase {
  const char* what;
  ChipKind kind;
  std::uint32_t offset;
  bool counted;
};

const BoundaryCase kBoundaries[] = {
    {"452 last loader byte", ChipKind::Chip452, 0x02FF, false},
    {"452 first application byte", ChipKind::Chip452, 0x0300, true},
    {"452 last application byte", ChipKind::Chip452, 0x7FFF, true},
    {"452 first byte past the memory", ChipKind::Chip452, 0x8000, false},
    {"4620 last loader byte", ChipKind::Chip4620, 0x07FF, false},
    {"4620 first application byte", ChipKind::Chip4620, 0x0800, true},
    {"4620 last application byte", ChipKind::Chip4620, 0xFFFF, true},
    {"4620 bytes past the memory", ChipKind::Chip4620, 0x10000, false},
};

TEST(CalCrc, RegionBoundaries) {
  for (const auto& c : kBoundaries) {
    SCOPED_TRACE(c.what);
    Firmware s;
    s.SizedFor(c.kind);
    s.image[c.offset] = 0x5A;
    const CrcBytes crc = s.Crc();
    const std::uint8_t expected = c.counted ? 0x5A : 0x00;
    EXPECT_EQ(c.offset % 2 == 0 ? crc.d0 : crc.d1, expected);
    EXPECT_EQ(c.offset % 2 == 0 ? crc.d1 : crc.d0, 0);
  }
}

TEST(CalCrc, KnownImage) {
  Firmware s;
  s.SizedFor(ChipKind::Chip452);
  s.image.fill(0xFF);
  // Words 1234h and 00F0h in the application, 0A0Bh in the loader.
  s.image[0x0300] = 0x34;
  s.image[0x0301] = 0x12;
  s.image[0x1000] = 0xF0;
  s.image[0x1001] = 0x00;
  s.image[0x0010] = 0x0B;
  s.image[0x0011] = 0x0A;
  // Every other word is FFFFh, an even number of them: they cancel.
  const CrcBytes crc = s.Crc();
  EXPECT_EQ(crc.d0, 0x34 ^ 0xF0);
  EXPECT_EQ(crc.d1, 0x12 ^ 0x00);
  EXPECT_EQ(CrcText(crc), "d0=c4 d1=12");
}

TEST(CalCrc, BeforeIdentificationUsesTheStartSizes) {
  Firmware s;              // the start sizes: 1024 loader words, 16384 words
  s.image[0x07FF] = 0x01;  // below 2 x 1024: not counted
  s.image[0x0800] = 0x02;
  s.image[0x7FFF] = 0x04;
  s.image[0x8000] = 0x08;  // past 2 x 16384: not counted
  const CrcBytes crc = s.Crc();
  EXPECT_EQ(crc.d0, 0x02);
  EXPECT_EQ(crc.d1, 0x04);
}

TEST(CrcText, LowerCaseHexWithoutLeadingZeros) {
  EXPECT_EQ(CrcText({0, 0}), "d0=0 d1=0");
  EXPECT_EQ(CrcText({0x0A, 0xFF}), "d0=a d1=ff");
}

}  // namespace
}  // namespace terval
