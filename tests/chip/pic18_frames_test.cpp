// What the chip sequences put on the lines, decoded into ICSP frames.
#include <gtest/gtest.h>

#include "chip/device_id.h"
#include "chip/pic18_sequences.h"
#include "support/recording_line_driver.h"

namespace terval {
namespace {

using test::Frames;
using test::RecordingLineDriver;

TEST(Pic18Frames, BulkEraseWritesTheChipsKeyTo3C0004AndWaitsWithTheLinesLow) {
  struct Case {
    ChipKind chip;
    int key;
  };
  for (const Case c :
       {Case{ChipKind::Chip4620, 0x0F87}, Case{ChipKind::Chip452, 0x0080}, Case{ChipKind::ChipUnknown, 0x0080}}) {
    RecordingLineDriver driver;
    Icsp icsp(driver);
    pic18::BulkErase(icsp, c.chip);
    const Frames expected = {{0, 0x0E04}, {0, 0x6EF6},  {0, 0x0E00}, {0, 0x6EF7}, {0, 0x0E3C},
                             {0, 0x6EF8}, {0xC, c.key}, {0, 0x0000}, {0, 0x0000}};
    EXPECT_EQ(driver.Frames(), expected) << "chip " << int(c.chip);
    EXPECT_EQ(driver.bits.size(), expected.size() * 20);
    // The program-mode entry waits first; the erase time falls after the
    // last NOP's command bits, before its operand, with PGC low and PGD
    // driven low.
    ASSERT_EQ(driver.delays.size(), 3u);
    EXPECT_EQ(driver.delays[0].n, 1400);
    EXPECT_EQ(driver.delays[1].n, 600);
    EXPECT_EQ(driver.delays[2].n, 5000);
    EXPECT_EQ(driver.delays[2].clock, 0);
    EXPECT_EQ(driver.delays[2].data, 1);
    EXPECT_EQ(driver.delays[2].bits_before, 8 * 20 + 4u);
  }
}

TEST(Pic18Frames, DeviceIdReadSelectsSinglePanelThenReadsDevid1AndDevid2) {
  RecordingLineDriver driver;
  driver.read_value = 0x27;
  Icsp icsp(driver);
  const DeviceId id = pic18::ReadDeviceIdOnce(icsp);
  EXPECT_EQ(id.devid1, 0x27);
  EXPECT_EQ(id.devid2, 0x27);
  // The read bytes themselves come from ReadByte; the frames are what the
  // host sends: 00h to 3C0006h, EEPGD set, CFGS cleared, TBLPTR = 3FFFFEh,
  // then two table-read commands (4 bits each, no operand from the host).
  const Frames expected = {{0, 0x0E06}, {0, 0x6EF6},   {0, 0x0E00}, {0, 0x6EF7}, {0, 0x0E3C},
                           {0, 0x6EF8}, {0xC, 0x0000}, {0, 0x8EA6}, {0, 0x9CA6}, {0, 0x0EFE},
                           {0, 0x6EF6}, {0, 0x0EFF},   {0, 0x6EF7}, {0, 0x0E3F}, {0, 0x6EF8}};
  EXPECT_EQ(driver.Frames(), expected);
  EXPECT_EQ(driver.bits.size(), expected.size() * 20 + 2 * 4);
}

TEST(Pic18Frames, DeviceIdRetriesOnlyWhileNobodyAnswers) {
  RecordingLineDriver silent;
  silent.read_value = 0xFF;
  Icsp quiet(silent);
  EXPECT_TRUE(pic18::ReadDeviceId(quiet, 5).NobodyAnswered());
  EXPECT_EQ(silent.delays.size(), 5u);  // one entry wait per attempt

  RecordingLineDriver answering;
  answering.read_value = 0x0C;
  Icsp icsp(answering);
  EXPECT_FALSE(pic18::ReadDeviceId(icsp).NobodyAnswered());
  EXPECT_EQ(answering.delays.size(), 1u);
}

}  // namespace
}  // namespace terval
