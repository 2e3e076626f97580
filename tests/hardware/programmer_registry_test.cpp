#include "hardware/programmer_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "hardware/icsp.h"
#include "support/no_hardware.h"
#include "support/recording_line_driver.h"
#include "support/recording_reporter.h"

namespace terval {
namespace {

using test::RecordingLineDriver;
using test::Split;

// A programmer that is nothing but recorded lines.
class RecordedProgrammer : public Programmer {
 public:
  explicit RecordedProgrammer(std::string name) : name_(std::move(name)) {}
  std::string_view Name() const override { return name_; }
  std::string_view Interface() const override { return name_; }
  LineDriver& Lines() override { return lines; }
  std::string OpenedLine() const override { return name_ + " opened"; }
  std::string NotConnectedLine() const override { return name_ + " absent"; }

  RecordingLineDriver lines;

 private:
  std::string name_;
};

struct Rig {
  test::NoPort port;
  test::NoFtdi ftdi;
  test::NoTick tick;
  RecordingReporter reporter;
  HardwareState hw;
  ProgrammerContext context{{port, ftdi, tick}, reporter, hw};
};

ProgrammerMaker Recorded(std::string name) {
  return [name](const ProgrammerContext&) { return std::make_unique<RecordedProgrammer>(name); };
}

TEST(ProgrammerRegistry, LinesGoToTheFirstUntilOneIsSelectedThenToThatOne) {
  Rig rig;
  ProgrammerRegistry registry({Recorded("A"), Recorded("B")}, rig.context);
  auto& a = static_cast<RecordedProgrammer&>(registry[0]);
  auto& b = static_cast<RecordedProgrammer&>(registry[1]);
  Icsp icsp(registry);
  a.lines.read_value = 0x11;
  b.lines.read_value = 0x22;

  EXPECT_EQ(registry.Selected(), nullptr);
  icsp.IcspStep();
  EXPECT_EQ(icsp.IcspReadByte(), 0x11);
  registry.Select(b);
  icsp.IcspStep();
  icsp.IcspDelay(7);
  EXPECT_EQ(icsp.IcspReadByte(), 0x22);
  registry.Select(a);
  icsp.IcspSetMclr(1);

  EXPECT_EQ(a.lines.ops, Split("S R M1"));
  EXPECT_EQ(b.lines.ops, Split("S W7 R"));
  EXPECT_EQ(registry.Selected(), &a);
}

TEST(ProgrammerRegistry, TheProductsProgrammersInDetectionOrder) {
  Rig rig;
  ProgrammerRegistry registry(StandardProgrammers(), rig.context);
  ASSERT_EQ(registry.size(), 2u);
  EXPECT_EQ(registry[0].Name(), "QuelmLpt");
  EXPECT_EQ(registry[0].Interface(), "LPT");
  EXPECT_NE(registry[0].DelayLineControl(), nullptr);
  EXPECT_EQ(registry[0].Batch(), nullptr);
  EXPECT_EQ(registry[1].Name(), "QuelmUsb");
  EXPECT_EQ(registry[1].Interface(), "USB");
  EXPECT_NE(registry[1].Batch(), nullptr);
  EXPECT_EQ(registry[1].DelayLineControl(), nullptr);
  // The detection's lines, as operators know them.
  EXPECT_EQ(registry[0].OpenedLine(), "Программатор QuelmLpt успешно открыт!");
  EXPECT_EQ(registry[0].NotConnectedLine(), "Программатор QuelmLpt к LPT не подключен.");
  EXPECT_EQ(registry[1].OpenedLine(), "Программатор QuelmUsb успешно открыт!");
  EXPECT_EQ(registry[1].NotConnectedLine(), "Программатор QuelmUsb к USB не подключен.");
  // Nothing is there: no echo, no device.
  EXPECT_FALSE(registry[0].AnsweredLastStep());
  EXPECT_FALSE(registry[1].Open());
}

TEST(ProgrammerRegistry, AtLeastOneProgrammer) {
  Rig rig;
  EXPECT_THROW(ProgrammerRegistry({}, rig.context), std::invalid_argument);
}

}  // namespace
}  // namespace terval
