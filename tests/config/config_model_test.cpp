#include "config/config_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace terval {
namespace {

struct DescriptionCase {
  int index;
  ChipKind kind;
  std::size_t lines;
  std::string_view first;
  std::string_view last;
};

// Line counts and end lines of every word on both chips; a dropped or merged
// line shifts the count, a swapped table shows in the first or last line.
const DescriptionCase kDescriptions[] = {
    {0, ChipKind::Chip452, 1, "Резерв.", "Резерв."},
    {0, ChipKind::Chip4620, 1, "Резерв.", "Резерв."},
    {1, ChipKind::Chip452, 14, "Биты 2:0", "0 = Timer1 oscillator system clock option enabled"},
    {1, ChipKind::Chip4620, 22, "Биты 3:0", "0 = Oscillator Switchover mode disabled"},
    {2, ChipKind::Chip452, 14, "Бит 0", "00 = VBOR set to 4.5V"},
    {2, ChipKind::Chip4620, 17, "Бит 4:3", "0 = PWRT enabled"},
    {3, ChipKind::Chip452, 14, "Бит 0", "000 = 1:1"},
    {3, ChipKind::Chip4620, 22, "Бит 4:1", "0 = WDT disabled (control is placed on SWDTEN bit)"},
    {4, ChipKind::Chip452, 1, "Резерв.", "Резерв."},
    {4, ChipKind::Chip4620, 1, "Резерв.", "Резерв."},
    {5, ChipKind::Chip452, 4, "Бит 0", "0 = CCP2 input/output is multiplexed with RB3"},
    {5, ChipKind::Chip4620, 17, "Бит 7", "0 = CCP2 input/output is multiplexed with RB3"},
    {6, ChipKind::Chip452, 12, "Бит 0", "0 = Background debugger enabled"},
    {6, ChipKind::Chip4620, 16, "Бит 7", "0 = Stack Overflow/Underflow will not cause RESET"},
    {7, ChipKind::Chip452, 1, "Резерв.", "Резерв."},
    {7, ChipKind::Chip4620, 1, "Резерв.", "Резерв."},
    {8, ChipKind::Chip452, 16, "Бит 0", "0 = Code memory code protected"},
    {8, ChipKind::Chip4620, 16, "Бит 0", "0 = Code memory code protected"},
    {9, ChipKind::Chip452, 8, "Бит 6", "0 = Data EEPROM code protected"},
    {9, ChipKind::Chip4620, 8, "Бит 6", "0 = Data EEPROM code protected"},
    {10, ChipKind::Chip452, 16, "Бит 0", "0 = Code memory write protected"},
    {10, ChipKind::Chip4620, 16, "Бит 0", "0 = Code memory write protected"},
    {11, ChipKind::Chip452, 12, "Бит 5", "0 = Data EEPROM write protected"},
    {11, ChipKind::Chip4620, 12, "Бит 5", "0 = Data EEPROM write protected"},
    {12, ChipKind::Chip452, 16, "Бит 0", "0 = Code memory protected from table reads executed in other blocks"},
    {12, ChipKind::Chip4620, 16, "Бит 0", "0 = Code memory protected from table reads executed in other blocks"},
    {13, ChipKind::Chip452, 4, "Бит 6", "0 = Boot block protected from table reads executed in other blocks"},
    {13, ChipKind::Chip4620, 4, "Бит 6", "0 = Boot block protected from table reads executed in other blocks"},
};

TEST(ConfigDescription, EveryWordOnBothChips) {
  for (const auto& c : kDescriptions) {
    SCOPED_TRACE("word " + std::to_string(c.index) + (c.kind == ChipKind::Chip4620 ? " PIC18F4620" : " PIC18F452"));
    const auto lines = ConfigDescription(c.index, c.kind);
    ASSERT_EQ(lines.size(), c.lines);
    EXPECT_EQ(lines.front(), c.first);
    EXPECT_EQ(lines.back(), c.last);
    for (const auto& line : lines) EXPECT_FALSE(line.empty());
  }
}

TEST(ConfigDescription, WordsThatDifferBetweenChips) {
  for (int index = 0; index < 14; ++index) {
    const auto a = ConfigDescription(index, ChipKind::Chip452);
    const auto b = ConfigDescription(index, ChipKind::Chip4620);
    const bool same =
        std::vector<std::string_view>(a.begin(), a.end()) == std::vector<std::string_view>(b.begin(), b.end());
    const bool differs = index == 1 || index == 2 || index == 3 || index == 5 || index == 6;
    EXPECT_EQ(same, !differs) << "word " << index;
  }
}

TEST(ConfigDescription, UnknownChipShowsThe452Texts) {
  for (int index = 0; index < 14; ++index) {
    EXPECT_EQ(ConfigDescription(index, ChipKind::ChipUnknown).data(),
              ConfigDescription(index, ChipKind::Chip452).data());
  }
}

TEST(ConfigDescription, IndexOutsideTheWordsGivesNoLines) {
  EXPECT_TRUE(ConfigDescription(-1, ChipKind::Chip452).empty());
  EXPECT_TRUE(ConfigDescription(14, ChipKind::Chip4620).empty());
}

// Lines that are easy to get subtly wrong: typographic quotes, the odd
// heading order, a continuation on a line of its own.
TEST(ConfigDescription, LinesKeptExactly) {
  const auto c1h = ConfigDescription(1, ChipKind::Chip452);
  EXPECT_EQ(c1h[5], "100 = RC osc w/ OSC2 configured as “divide by 4 clock output”");
  EXPECT_EQ(c1h[10], "Бит 5");

  const auto c2l = ConfigDescription(2, ChipKind::Chip452);
  EXPECT_EQ(c2l[8], "Бит 2:3");
  EXPECT_EQ(c2l[9], "BORV1:BORV0 Brown-out Reset Voltage bits");

  const auto c2l4620 = ConfigDescription(2, ChipKind::Chip4620);
  EXPECT_EQ(c2l4620[6], "Бит 2:1");
  EXPECT_EQ(c2l4620[7], "BOREN1:BOREN0: Brown-out Reset Enable bits");
  EXPECT_EQ(c2l4620[9], "10 = Brown-out Reset enabled in hardware only and disabled in Sleep mode");
  EXPECT_EQ(c2l4620[10], "<SBOREN is disabled>");

  const auto c2h4620 = ConfigDescription(3, ChipKind::Chip4620);
  EXPECT_EQ(c2h4620[2], "1111 = 1:32,768");
  EXPECT_EQ(c2h4620[10], "111 = 1:128");

  const auto c3h4620 = ConfigDescription(5, ChipKind::Chip4620);
  EXPECT_EQ(c3h4620[10], "<Affects ADCON1 Reset state. ADCON1 controls PORTB<4:0> pin configuration.>");

  EXPECT_EQ(ConfigDescription(12, ChipKind::Chip4620)[1],
            "EBTR0 Table Read Protection bit (code memory area 0200h - 01FFFh)");
}

TEST(ByteStrToBin, MostSignificantBitFirst) {
  EXPECT_EQ(ByteStrToBin(0x85), "10000101");
  EXPECT_EQ(ByteStrToBin(0x00), "00000000");
  EXPECT_EQ(ByteStrToBin(0xFF), "11111111");
  EXPECT_EQ(ByteStrToBin(0x01), "00000001");
  EXPECT_EQ(ByteStrToBin(0x80), "10000000");
}

struct MaskCase {
  const char* what;
  ChipKind kind;
  ConfigBytes given;
  ConfigBytes expected;
};

const MaskCase kMaskCases[] = {
    {"all zero on PIC18F452", ChipKind::Chip452, {}, kConfigMask452},
    {"all zero before identification", ChipKind::ChipUnknown, {}, kConfigMask452},
    {"all zero on PIC18F4620", ChipKind::Chip4620, {}, kConfigMask4620},
    {"CONFIG1H and CONFIG3H FFh on PIC18F452",
     ChipKind::Chip452,
     {0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0},
     kConfigMask452},
    {"CONFIG1H and CONFIG3H FFh on PIC18F4620",
     ChipKind::Chip4620,
     {0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0},
     kConfigMask4620},
    {"reserved words never keep bits",
     ChipKind::Chip4620,
     {0x05, 0, 0, 0, 0xFF, 0, 0, 0x80, 0, 0, 0, 0, 0, 0},
     kConfigMask4620},
    {"given values keep their implemented bits only",
     ChipKind::Chip452,
     {0, 0x22, 0x0E, 0xF1, 0, 0x00, 0x81, 0, 0x00, 0x40, 0x05, 0xA0, 0x30, 0xFF},
     {0, 0x22, 0x0E, 0x01, 0, 0x01, 0x81, 0, 0x0F, 0x40, 0x05, 0xA0, 0x00, 0x40}},
};

TEST(MaskConfigWrite, Table) {
  for (const auto& c : kMaskCases) {
    SCOPED_TRACE(c.what);
    ConfigBytes bytes = c.given;
    MaskConfigWrite(bytes, c.kind);
    EXPECT_EQ(bytes, c.expected);
  }
}

TEST(MaskConfigWrite, DefaultsForEachChip) {
  const ConfigBytes defaults452 = {0x00, 0x27, 0x0F, 0x0F, 0x00, 0x01, 0x85, 0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};
  const ConfigBytes defaults4620 = {0x00, 0xCF, 0x1F, 0x1F, 0x00, 0x87, 0xC5, 0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};
  ConfigBytes unknown{};
  MaskConfigWrite(unknown, ChipKind::ChipUnknown);
  EXPECT_EQ(unknown, defaults452);
  ConfigBytes b452{};
  MaskConfigWrite(b452, ChipKind::Chip452);
  EXPECT_EQ(b452, defaults452);
  ConfigBytes b4620{};
  MaskConfigWrite(b4620, ChipKind::Chip4620);
  EXPECT_EQ(b4620, defaults4620);
}

TEST(MaskConfigWrite, TheChipAtLoadTimeDecides) {
  ConfigBytes bytes{};
  bytes[5] = 0xFF;
  MaskConfigWrite(bytes, ChipKind::Chip4620);
  EXPECT_EQ(bytes[5], 0x87);
  MaskConfigWrite(bytes, ChipKind::Chip452);  // masking again narrows, never widens
  EXPECT_EQ(bytes[5], 0x01);
}

}  // namespace
}  // namespace terval
