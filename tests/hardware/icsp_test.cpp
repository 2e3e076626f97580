#include "hardware/icsp.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace terval {
namespace {

// Keeps every line operation as a short token ("C1", "D0", "P", "S",
// "W120", "R") and listens on the lines as the chip would: a bit is taken on
// each falling clock edge, PGD being the inverse of the SetData argument.
class RecordingLineDriver : public LineDriver {
 public:
  struct DelaySeen {
    std::uint16_t n;
    int clock;
    int data;
    std::size_t bits_before;
  };

  std::vector<std::string> ops;
  std::vector<int> bits;
  std::vector<DelaySeen> delays;
  std::uint8_t read_value = 0;

  void SetClock(int level) override {
    ops.push_back("C" + std::to_string(level));
    if (clock_ == 1 && level == 0) bits.push_back(1 - data_);
    clock_ = level;
  }
  void SetData(int drive) override {
    ops.push_back("D" + std::to_string(drive));
    data_ = drive;
  }
  void SetMclr(int on) override { ops.push_back("M" + std::to_string(on)); }
  void Step() override { ops.push_back("S"); }
  void ClockPulse() override {
    ops.push_back("P");
    bits.push_back(1 - data_);
  }
  void Delay(std::uint16_t n) override {
    ops.push_back("W" + std::to_string(n));
    delays.push_back({n, clock_, data_, bits.size()});
  }
  std::uint8_t ReadByte() override {
    ops.push_back("R");
    return read_value;
  }

  // The bits heard so far as 4-bit command + 16-bit operand frames.
  std::vector<std::pair<int, int>> Frames() const {
    std::vector<std::pair<int, int>> frames;
    for (std::size_t at = 0; at + 20 <= bits.size(); at += 20) {
      int code = 0, operand = 0;
      for (int i = 0; i < 4; ++i) code |= bits[at + i] << i;
      for (int i = 0; i < 16; ++i) operand |= bits[at + 4 + i] << i;
      frames.emplace_back(code, operand);
    }
    return frames;
  }

 private:
  int clock_ = 0;
  int data_ = 1;
};

using Frames = std::vector<std::pair<int, int>>;

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  std::string token;
  for (char ch : text) {
    if (ch == ' ') {
      if (!token.empty()) out.push_back(token);
      token.clear();
    } else {
      token += ch;
    }
  }
  if (!token.empty()) out.push_back(token);
  return out;
}

class IcspTest : public ::testing::Test {
 protected:
  HardwareState hw;
  RecordingLineDriver lpt, usb;
  Icsp icsp{hw, lpt, usb};
};

TEST_F(IcspTest, CoreInstructionSendsCommandZeroThenLowByteThenHighByteLsbFirst) {
  icsp.IcspCoreInstruction(0x6E, 0xF6);
  EXPECT_EQ(lpt.Frames(), (Frames{{0x0, 0x6EF6}}));
  // After the four command clocks: F6h then 6Eh, least significant bit
  // first, each bit b sent as SetData(1 - b).
  const std::vector<int> expected_bits = {0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 0};
  EXPECT_EQ(std::vector<int>(lpt.bits.begin() + 4, lpt.bits.end()), expected_bits);
  // Framed by the neutral state, with a step on each side of the command.
  const auto& ops = lpt.ops;
  EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + 8), Split("C0 D1 S P P P P S"));
  EXPECT_EQ(std::vector<std::string>(ops.end() - 2, ops.end()), Split("D1 S"));
}

TEST_F(IcspTest, CommandLineSequences) {
  struct Case {
    std::uint8_t code;
    bool hold;
    const char* ops;
  };
  const Case cases[] = {
      // 1001 goes out as SetData 0,1,1,0; no trailing step.
      {0x9, false, "C0 D1 D0 P D1 P D1 P D0 P C0 D1"},
      {0xF, false, "C0 D1 D0 P D0 P D0 P D0 P C0 D1"},
      // The programming NOP holds the fourth clock high through the delay.
      {0x0, true, "C0 D1 D1 P D1 P D1 P D1 C1 W120 C0 S C0 D1"},
  };
  for (const auto& c : cases) {
    RecordingLineDriver driver;
    Icsp local(hw, driver, usb);
    local.IcspCommand(c.code, c.hold);
    EXPECT_EQ(driver.ops, Split(c.ops)) << "code " << int(c.code) << " hold " << c.hold;
    ASSERT_EQ(driver.bits.size(), 4u);
    int heard = 0;
    for (int i = 0; i < 4; ++i) heard |= driver.bits[i] << i;
    EXPECT_EQ(heard, c.code);
  }
}

TEST_F(IcspTest, HeldCommandDelaysWithClockHighBeforeTheFourthBitIsTaken) {
  icsp.IcspCommand(0xF, true);
  ASSERT_EQ(lpt.delays.size(), 1u);
  EXPECT_EQ(lpt.delays[0].n, 120);
  EXPECT_EQ(lpt.delays[0].clock, 1);
  EXPECT_EQ(lpt.delays[0].bits_before, 3u);
  ASSERT_EQ(lpt.bits.size(), 4u);
  EXPECT_EQ(lpt.bits[3], 1);
}

TEST_F(IcspTest, WriteWordSendsSixteenBitsLsbFirstAndEndsNeutral) {
  icsp.IcspCommand(0xD, false);
  icsp.IcspWriteWord(0xA55A);
  EXPECT_EQ(lpt.Frames(), (Frames{{0xD, 0xA55A}}));
  EXPECT_EQ(std::vector<std::string>(lpt.ops.end() - 2, lpt.ops.end()), Split("D1 S"));
}

TEST_F(IcspTest, TablePointerInstructions) {
  icsp.IcspSetTablePointer(0x3FFFFE);
  EXPECT_EQ(lpt.Frames(), (Frames{{0, 0x0EFE}, {0, 0x6EF6}, {0, 0x0EFF}, {0, 0x6EF7}, {0, 0x0E3F}, {0, 0x6EF8}}));

  RecordingLineDriver cleared;
  Icsp other(hw, cleared, usb);
  other.IcspClearTablePointer();
  EXPECT_EQ(cleared.Frames(), (Frames{{0, 0x0E00}, {0, 0x6EF6}, {0, 0x6EF7}, {0, 0x6EF8}}));
}

TEST_F(IcspTest, TablePointerUsesOnlyTheLow24Bits) {
  icsp.IcspSetTablePointer(0xAB300000);
  const Frames frames = lpt.Frames();
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_EQ(frames[4], std::make_pair(0, 0x0E30));
}

TEST_F(IcspTest, BulkEraseWritesTheChipsKeyTo3C0004AndWaitsWithTheLinesLow) {
  struct Case {
    ChipKind chip;
    int key;
  };
  for (const Case c : {Case{ChipKind::Chip4620, 0x0F87}, Case{ChipKind::Chip452, 0x0080},
                       Case{ChipKind::ChipUnknown, 0x0080}}) {
    hw.ChipKind = c.chip;
    RecordingLineDriver driver;
    Icsp local(hw, driver, usb);
    local.IcspBulkErase();
    const Frames expected = {{0, 0x0E04}, {0, 0x6EF6}, {0, 0x0E00}, {0, 0x6EF7}, {0, 0x0E3C},
                             {0, 0x6EF8}, {0xC, c.key}, {0, 0x0000}, {0, 0x0000}};
    EXPECT_EQ(driver.Frames(), expected) << "chip " << int(c.chip);
    EXPECT_EQ(driver.bits.size(), expected.size() * 20);
    // The erase time falls after the last NOP's command bits, before its
    // operand, with PGC low and PGD driven low.
    ASSERT_EQ(driver.delays.size(), 1u);
    EXPECT_EQ(driver.delays[0].n, 5000);
    EXPECT_EQ(driver.delays[0].clock, 0);
    EXPECT_EQ(driver.delays[0].data, 1);
    EXPECT_EQ(driver.delays[0].bits_before, 8 * 20 + 4u);
  }
}

TEST_F(IcspTest, EachCallGoesToTheProgrammerSelectedAtThatMoment) {
  lpt.read_value = 0x11;
  usb.read_value = 0x22;
  icsp.IcspStep();
  EXPECT_EQ(icsp.IcspReadByte(), 0x11);
  hw.UsbSelected = true;
  icsp.IcspStep();
  icsp.IcspDelay(7);
  EXPECT_EQ(icsp.IcspReadByte(), 0x22);
  hw.UsbSelected = false;
  icsp.IcspSetMclr(1);
  EXPECT_EQ(lpt.ops, Split("S R M1"));
  EXPECT_EQ(usb.ops, Split("S W7 R"));
}

}  // namespace
}  // namespace terval
