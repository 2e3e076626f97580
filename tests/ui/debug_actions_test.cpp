// The debug window's actions on the real core and the simulated bench,
// without the window: toggles, the delay line, and the test loops.

#include <gtest/gtest.h>

#include <functional>

#include "app/recording_operator.h"
#include "app/updater.h"
#include "hardware/debug_actions.h"
#include "sim/sim_hardware.h"

namespace terval {
namespace {

using sim::SimChip;
using sim::SimProgrammer;

struct CoreBench {
  explicit CoreBench(SimProgrammer programmer, SimChip chip = SimChip::Pic18F4620)
      : hw([&] {
          sim::SimOptions o;
          o.programmer = programmer;
          o.chip = chip;
          return o;
        }()),
        u(op, hw.port(), hw.ftdi(), hw.tick()),
        debug(u) {
    u.FormCreate();
    EXPECT_TRUE(u.DetectProgrammerAndChip());
    debug.FormCreate();
  }

  // Ends the running loop after `passes` yields.
  void StopAfter(int passes) {
    yields = 0;
    op.on_process_events = [this, passes] {
      if (++yields >= passes) debug.ZaverchClick();
    };
  }

  int OverflowLines() const {
    int n = 0;
    for (const auto& line : op.all_lines)
      if (line.rfind("Ошибка переполнения", 0) == 0) ++n;
    return n;
  }

  RecordingOperator op;
  sim::SimHardware hw;
  Updater u;
  DebugActions debug;
  int yields = 0;
};

// Eight bytes are 968 samples; without a flush per pass the 65535-sample
// queue is full in the 68th pass and every sample after that logs an
// overflow.
TEST(DebugLoops, EightBytesLoopFlushesEveryPass) {
  CoreBench b(SimProgrammer::Usb);
  const std::uint64_t samples_before = b.hw.Counters().samples;
  b.StopAfter(201);
  b.debug.DataClick();
  EXPECT_EQ(b.yields, 201);
  EXPECT_EQ(b.OverflowLines(), 0);
  EXPECT_EQ(b.u.usb.FTIndxOutBuff(), 0u);
  // Every pass reached the pins.
  EXPECT_EQ(b.hw.Counters().samples - samples_before, 200u * 968u);
}

TEST(DebugLoops, OneByteLoopSendsEachPassAtOnce) {
  CoreBench b(SimProgrammer::Usb);
  const std::uint64_t samples_before = b.hw.Counters().samples;
  b.StopAfter(11);
  b.debug.SpeedButton7Click();
  EXPECT_EQ(b.hw.Counters().samples - samples_before, 10u * 121u);
  EXPECT_EQ(b.u.usb.FTIndxOutBuff(), 0u);
}

// The delay loop resends 54 samples per pass on USB and does nothing on the
// parallel port, not even leave samples behind for a later USB flush.
TEST(DebugLoops, DelayLoopOnlyWorksOnTheUsbProgrammer) {
  {
    CoreBench b(SimProgrammer::Usb);
    const std::uint64_t before = b.hw.Counters().samples;
    b.StopAfter(5);
    b.debug.SpeedButton6Click();
    EXPECT_EQ(b.hw.Counters().samples - before, 5u * 54u);
  }
  {
    CoreBench b(SimProgrammer::Lpt);
    const sim::SimCounters before = b.hw.Counters();
    b.StopAfter(5);
    b.debug.SpeedButton6Click();
    EXPECT_EQ(b.yields, 5);  // at least one pass, then until stopped
    EXPECT_EQ(b.hw.Counters().port_accesses, before.port_accesses);
    EXPECT_EQ(b.u.usb.FTIndxOutBuff(), 0u);
  }
}

TEST(DebugLoops, ReadLoopEndsWithClockLowAndDataPulledLow) {
  {
    CoreBench b(SimProgrammer::Lpt);
    b.StopAfter(3);
    b.debug.ZadClick();
    EXPECT_FALSE(b.hw.target().Pgc());
    EXPECT_FALSE(b.hw.target().PgdLine());
  }
  {
    // On USB the two samples wait for the next flush.
    CoreBench b(SimProgrammer::Usb);
    b.StopAfter(3);
    b.debug.ZadClick();
    EXPECT_EQ(b.u.usb.FTIndxOutBuff(), 2u);
  }
}

TEST(DebugLoops, StopWithNoLoopRunningIsClearedByTheNextLoop) {
  CoreBench b(SimProgrammer::Usb);
  b.debug.ZaverchClick();
  EXPECT_TRUE(b.u.s.debug.stop);
  b.StopAfter(4);
  b.debug.SpeedButton7Click();
  EXPECT_EQ(b.yields, 4);  // it ran; the old stop did not end it at once
  b.debug.FormClose();
  EXPECT_TRUE(b.u.s.debug.stop);
}

TEST(DebugToggles, DelayLineShowsWhatWasWrittenAndRead) {
  for (SimProgrammer p : {SimProgrammer::Lpt, SimProgrammer::Usb}) {
    CoreBench b(p);
    EXPECT_EQ(b.debug.SpeedButton4Click(), "W=1 ");
    EXPECT_EQ(b.debug.SpeedButton4Click(), "W=0 ");
    const std::string read = b.debug.SpeedButton5Click();
    EXPECT_TRUE(read == "R=0 " || read == "R=1 ") << read;
  }
}

struct LineCase {
  const char* name;
  SimProgrammer programmer;
  std::function<void(DebugActions&)> press;
  std::function<bool(sim::Pic18Target&)> level;
  int DebugToggles::*toggle;
  bool inverted;     // the data line: a 1 pulls PGD low
  bool takes_flush;  // on USB the new level waits for the next flush
};

class DebugLine : public ::testing::TestWithParam<LineCase> {};

// Each toggle moves its line on the target to the toggle's level:
// immediately on the parallel port, on USB at the next flush.
TEST_P(DebugLine, ToggleReachesTheTarget) {
  const LineCase& c = GetParam();
  CoreBench b(c.programmer);
  sim::Pic18Target& t = b.hw.target();
  for (int round = 0; round < 3; ++round) {
    const bool before = c.level(t);
    c.press(b.debug);
    const bool want = (b.u.s.debug.*c.toggle != 0) != c.inverted;
    if (c.takes_flush) {
      EXPECT_EQ(c.level(t), before) << round;
      b.u.usb.UsbFlush();
    }
    EXPECT_EQ(c.level(t), want) << round;
  }
  EXPECT_EQ(b.u.s.debug.*c.toggle, 1);
}

const auto kMclr = [](DebugActions& d) { d.SpeedButton1Click(); };
const auto kRb6 = [](DebugActions& d) { d.SpeedButton2Click(); };
const auto kRb7 = [](DebugActions& d) { d.SpeedButton3Click(); };
const auto kVpp = [](sim::Pic18Target& t) { return t.Vpp(); };
const auto kPgc = [](sim::Pic18Target& t) { return t.Pgc(); };
const auto kPgd = [](sim::Pic18Target& t) { return t.PgdLine(); };

INSTANTIATE_TEST_SUITE_P(
    Lines, DebugLine,
    ::testing::Values(LineCase{"MclrLpt", SimProgrammer::Lpt, kMclr, kVpp, &DebugToggles::mclr, false, false},
                      LineCase{"MclrUsb", SimProgrammer::Usb, kMclr, kVpp, &DebugToggles::mclr, false, false},
                      LineCase{"Rb6Lpt", SimProgrammer::Lpt, kRb6, kPgc, &DebugToggles::rb6, false, false},
                      LineCase{"Rb6Usb", SimProgrammer::Usb, kRb6, kPgc, &DebugToggles::rb6, false, true},
                      LineCase{"Rb7Lpt", SimProgrammer::Lpt, kRb7, kPgd, &DebugToggles::rb7, true, false},
                      LineCase{"Rb7Usb", SimProgrammer::Usb, kRb7, kPgd, &DebugToggles::rb7, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DebugToggles, SupplySwitchIsUsbOnly) {
  {
    CoreBench b(SimProgrammer::Lpt);
    const std::uint64_t before = b.hw.Counters().port_accesses;
    b.debug.SpeedButton9Click();
    EXPECT_EQ(b.hw.Counters().port_accesses, before);
    EXPECT_EQ(b.u.s.debug.supply, 1);
  }
  {
    // Detection switched the supply select on; the toggle starts from 0, so
    // its first press sets what is already there and the second changes it.
    CoreBench b(SimProgrammer::Usb);
    for (int press = 0; press < 3; ++press) {
      b.debug.SpeedButton9Click();
      EXPECT_EQ((b.hw.usb().Pins() & 0x10) != 0, b.u.s.debug.supply == 1) << press;
      EXPECT_EQ(b.u.usb.FTIndxOutBuff(), 0u);
    }
  }
}

}  // namespace
}  // namespace terval
