#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update_bench_fixture.h"
#include "workflow/memory_map.h"

namespace terval {
namespace {

using sim::SimChip;
using sim::SimProgrammer;
using testing::Bench;

struct PageCase {
  std::uint32_t words;
  int page;
  std::uint16_t first;
  std::uint16_t last;
};

class MemoryMapPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(MemoryMapPages, BoundariesAsTheOperatorsKnowThem) {
  const PageCase& c = GetParam();
  const PageRange r = MemoryMapPage(c.words, c.page);
  EXPECT_EQ(r.first, c.first);
  EXPECT_EQ(r.last, c.last);
}

INSTANTIATE_TEST_SUITE_P(BothSizes, MemoryMapPages,
                         ::testing::Values(PageCase{16384, 0, 0, 1023}, PageCase{16384, 1, 1024, 2047},
                                           PageCase{16384, 2, 2048, 3071}, PageCase{16384, 3, 3072, 4095},
                                           PageCase{32768, 0, 0, 2047}, PageCase{32768, 1, 2048, 4095},
                                           PageCase{32768, 2, 4096, 5802}, PageCase{32768, 3, 5803, 8191}));

TEST(MemoryMapPages, TogetherCoverEveryLineOnce) {
  for (std::uint32_t words : {16384u, 32768u}) {
    std::uint32_t next = 0;
    for (int page = 0; page < 4; ++page) {
      const PageRange r = MemoryMapPage(words, page);
      EXPECT_EQ(r.first, next) << words << " page " << page;
      next = r.last + 1u;
    }
    EXPECT_EQ(next, words / 4);
  }
}

class MemoryMapView : public ::testing::Test {
 protected:
  Bench b{SimProgrammer::Usb, SimChip::Pic18F4620};
};

TEST_F(MemoryMapView, ThirdPageOfThePic18F4620EndsAtB550) {
  Updater& u = *b.u;
  u.StateForTests().hw.ProgramWords = 0x8000;
  for (std::uint32_t a = 0; a < 0x10000; ++a)
    u.StateForTests().ReferenceImage[a] = static_cast<std::uint8_t>(a ^ (a >> 8));
  u.WriteMemoryMap(0, 2);
  ASSERT_EQ(b.op.log.size(), 1u + 1707u);
  EXPECT_EQ(b.op.log.front(), "Карта памяти программ.");
  EXPECT_EQ(b.op.log[1].substr(0, 7), "8000:  ");
  // Words 0x5aa8..0x5aab at bytes b550..b557, little-endian.
  EXPECT_EQ(b.op.log.back(), "b550:  e4e5   e6e7   e0e1   e2e3");
  EXPECT_EQ(b.op.gauge_max, 5802 - 4096);
  EXPECT_EQ(b.op.gauge_position, 5802 - 4096);
  EXPECT_TRUE(b.op.redraw);
  // The log was cleared and its redrawing suspended around the lines.
  std::vector<std::string> frame;
  for (const auto& call : b.op.calls) {
    if (call.what != "Okno")
      frame.push_back(call.what + (call.what == "SetLogRedraw" ? std::to_string(call.value) : ""));
  }
  // It is left at its first line, where a page is read from.
  EXPECT_EQ(frame, (std::vector<std::string>{"ClearLog", "SetLogRedraw0", "SetLogRedraw1", "ScrollLogToTop"}));
}

TEST_F(MemoryMapView, FirstLineOfABlankImageAndTheLastLineOfTheChip) {
  Updater& u = *b.u;
  u.StateForTests().hw.ProgramWords = 0x4000;
  u.WriteMemoryMap(0, 0);
  ASSERT_EQ(b.op.log.size(), 1u + 1024u);
  EXPECT_EQ(b.op.log[1], "000:  ffff   ffff   ffff   ffff");
  EXPECT_EQ(b.op.log[2], "008:  ffff   ffff   ffff   ffff");

  u.StateForTests().hw.ProgramWords = 0x8000;
  u.StateForTests().ReadbackImage[0xFFF8] = 0x01;
  u.StateForTests().ReadbackImage[0xFFFF] = 0xAB;
  u.WriteMemoryMap(1, 3);
  ASSERT_EQ(b.op.log.size(), 1u + 2389u);
  EXPECT_EQ(b.op.log.front(), "Данные кристалла.");
  EXPECT_EQ(b.op.log.back(), "fff8:  0001   0000   0000   ab00");
}

TEST_F(MemoryMapView, PageButtonsShowTheImageUntilTheChipIsRead) {
  Updater& u = *b.u;
  ASSERT_TRUE(b.StartUp());
  u.ShowMemoryMapPage(1);
  EXPECT_EQ(b.op.log.front(), "Карта памяти программ.");
  EXPECT_FALSE(u.IsEnabled(Control::SpeedButton6));
  EXPECT_TRUE(u.IsEnabled(Control::SpeedButton5));
  EXPECT_TRUE(u.IsEnabled(Control::SpeedButton2));
  EXPECT_TRUE(u.IsEnabled(Control::SpeedButton8));

  // Programming the chip does not change what the pages show.
  u.RunAutomaticFromStart(Control::Avtom_Prog_P);
  u.ShowMemoryMapPage(0);
  EXPECT_EQ(b.op.log.front(), "Карта памяти программ.");
  char expected[64];
  std::snprintf(expected, sizeof expected, "000:  %04x   %04x   %04x   %04x",
                ImageWord(u.StateForTests().ReferenceImage, 0), ImageWord(u.StateForTests().ReferenceImage, 1),
                ImageWord(u.StateForTests().ReferenceImage, 2), ImageWord(u.StateForTests().ReferenceImage, 3));
  EXPECT_EQ(b.op.log[1], expected);

  // The read switches to chip data for good: the chip is protected now, so
  // it reads zeros, also after a new image is loaded.
  u.RunChipRead();
  EXPECT_TRUE(u.StateForTests().ShowChipData);
  EXPECT_EQ(b.op.log.front(), "Данные кристалла.");
  EXPECT_EQ(b.op.log[1], "000:  0000   0000   0000   0000");
  EXPECT_FALSE(u.IsEnabled(Control::SpeedButton5));
  EXPECT_TRUE(u.IsEnabled(Control::SpeedButton6));
  u.LoadEmbeddedFirmware();
  u.ShowMemoryMapPage(3);
  EXPECT_EQ(b.op.log.front(), "Данные кристалла.");
  EXPECT_EQ(b.op.log.size(), 1u + 2389u);
}

}  // namespace
}  // namespace terval
