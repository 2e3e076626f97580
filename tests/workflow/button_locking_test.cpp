#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update_bench_fixture.h"

namespace terval {
namespace {

using sim::SimChip;
using sim::SimProgrammer;
using testing::Bench;

std::vector<Control> EnabledManaged(const RecordingOperator& op) {
  std::vector<Control> on;
  for (int i = 0; i < kManagedControls; ++i) {
    if (op.is_enabled(static_cast<Control>(i))) on.push_back(static_cast<Control>(i));
  }
  return on;
}

// What the window shows each time the sequence lets it process events.
struct Snapshot {
  std::vector<Control> enabled;
  bool busy;
  bool sender_pressed;
  std::string result;
};

TEST(ButtonLocking, DuringTheAutomaticSequenceOnlyTheSenderAndStopStayEnabled) {
  for (Control sender : {Control::Avtom_Prog_P, Control::SpeedButton4}) {
    Bench b(SimProgrammer::Usb, SimChip::Pic18F452);
    b.StartUp();
    std::vector<Snapshot> seen;
    b.op.on_process_events = [&] {
      seen.push_back({EnabledManaged(b.op), b.u->Busy(), b.op.is_pressed(sender), b.op.result});
    };
    if (sender == Control::SpeedButton4) {
      b.u->RunOneButtonUpdate();
    } else {
      b.u->RunAutomaticFromStart(sender);
    }
    b.op.on_process_events = nullptr;
    ASSERT_EQ(b.op.log.back(), "Программирование - OK. Можно подключать следующий модуль.");

    // Once the erase has run, the rest of the sequence holds the lock.
    std::size_t locked = 0;
    for (const Snapshot& s : seen) {
      EXPECT_TRUE(s.busy);
      if (s.enabled.size() < static_cast<std::size_t>(kManagedControls)) {
        ++locked;
        EXPECT_TRUE(s.sender_pressed);
        std::vector<Control> expected = {Control::Avt_Prog_St};
        if (sender == Control::Avtom_Prog_P) expected.insert(expected.begin(), Control::Avtom_Prog_P);
        EXPECT_EQ(s.enabled, expected);
        EXPECT_EQ(s.result, "  ");
      }
    }
    EXPECT_GE(locked, 8u) << "every step after the erase";
    EXPECT_EQ(EnabledManaged(b.op).size(), static_cast<std::size_t>(kManagedControls));
    EXPECT_FALSE(b.op.is_pressed(Control::SpeedButton4));
    EXPECT_TRUE(b.op.is_pressed(Control::Avt_Prog_St));
    EXPECT_FALSE(b.u->Busy());
  }
}

// One saved state per button, not a stack: a second lock before the unlock
// saves the locked look. СТОП is neither disabled nor enabled by the lock.
TEST(ButtonLocking, UpravlKnopkKeepsOneSaveSlotAndLeavesStopAlone) {
  Bench b(SimProgrammer::Usb, SimChip::Pic18F452);
  Updater& u = *b.u;
  u.SetEnabled(Control::SpeedButton6, false);  // the page on show
  for (bool stop_enabled : {true, false}) {
    u.SetEnabled(Control::Avt_Prog_St, stop_enabled);
    std::vector<Control> stop;
    if (stop_enabled) stop.push_back(Control::Avt_Prog_St);

    u.LockButtons(Control::Prog, true);
    std::vector<Control> locked = {Control::Prog};
    locked.insert(locked.end(), stop.begin(), stop.end());
    EXPECT_EQ(EnabledManaged(b.op), locked);

    u.LockButtons(Control::Prog, false);
    std::vector<Control> idle;
    for (int i = 0; i < kManagedControls; ++i) {
      const auto c = static_cast<Control>(i);
      if (c != Control::SpeedButton6 && (c != Control::Avt_Prog_St || stop_enabled)) idle.push_back(c);
    }
    EXPECT_EQ(EnabledManaged(b.op), idle);

    u.LockButtons(Control::Prog, true);
    u.LockButtons(Control::ReadChip, true);
    u.LockButtons(Control::ReadChip, false);
    EXPECT_EQ(EnabledManaged(b.op), locked) << "the second lock saved the first one's look";
    for (int i = 0; i < kManagedControls; ++i) {
      const auto c = static_cast<Control>(i);
      u.SetEnabled(c, c != Control::SpeedButton6);
    }
  }
}

// Two ICSP sequences must never interleave on the programmer: a press that
// arrives while an operation runs is dropped, whichever button it is.
TEST(ButtonLocking, PressesWhileAnOperationRunsAreIgnored) {
  Bench b(SimProgrammer::Usb, SimChip::Pic18F452);
  b.StartUp();
  int presses = 0;
  b.op.on_process_events = [&] {
    ++presses;
    b.u->RunAutomaticFromStart(Control::Avtom_Prog_P);
    b.u->RunOneButtonUpdate();
    b.u->RunProgramMemoryWrite();
    b.u->RunChipRead();
    b.u->RunCompare();
    b.u->RunErase(Control::SpeedButton18);
    b.u->ReadConfiguration();
    b.u->SetProtectSelected(true);
    b.u->RunProtectionWrite();
  };
  b.u->RunAutomaticFromStart(Control::Avtom_Prog_P);
  b.op.on_process_events = nullptr;

  EXPECT_GT(presses, 0);
  EXPECT_EQ(b.hw.Counters().bulk_erases, 1u);
  EXPECT_EQ(b.op.log.back(), "Программирование - OK. Можно подключать следующий модуль.");
  EXPECT_EQ(b.op.log.size(), 7u);
  EXPECT_FALSE(b.u->StateForTests().ShowChipData);
}

// СТОП changes only the look of the pair; the sequence runs on.
TEST(ButtonLocking, StopDuringARunOnlyChangesTheLook) {
  Bench b(SimProgrammer::Usb, SimChip::Pic18F452);
  b.StartUp();
  bool pressed_stop = false;
  b.op.on_process_events = [&] {
    if (pressed_stop) return;
    pressed_stop = true;
    b.u->ShowStopPressed();
    EXPECT_TRUE(b.op.is_pressed(Control::Avt_Prog_St));
    EXPECT_FALSE(b.op.is_pressed(Control::Avtom_Prog_P));
  };
  b.u->RunAutomaticFromStart(Control::Avtom_Prog_P);
  EXPECT_TRUE(pressed_stop);
  EXPECT_EQ(b.op.log.back(), "Программирование - OK. Можно подключать следующий модуль.");
}

TEST(ButtonLocking, StandAloneOperationsLockAroundThemselvesAndRelease) {
  struct Op {
    Control button;
    void (*press)(Updater&);
  };
  const Op ops[] = {
      {Control::Prog, [](Updater& u) { u.RunProgramMemoryWrite(); }},
      {Control::ReadChip, [](Updater& u) { u.RunChipRead(); }},
      {Control::Sravn, [](Updater& u) { u.RunCompare(); }},
  };
  for (const Op& o : ops) {
    Bench b(SimProgrammer::Usb, SimChip::Pic18F452);
    b.StartUp();
    bool checked = false;
    b.op.on_process_events = [&] {
      if (checked) return;
      checked = true;
      EXPECT_EQ(EnabledManaged(b.op), (std::vector<Control>{o.button, Control::Avt_Prog_St}));
      EXPECT_TRUE(b.op.is_pressed(o.button));
    };
    o.press(*b.u);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(b.op.is_pressed(o.button));
    EXPECT_FALSE(b.u->Busy());
    // The read leaves the first page button disabled: it is the page shown.
    std::size_t expected_enabled = o.button == Control::ReadChip ? kManagedControls - 1 : kManagedControls;
    EXPECT_EQ(EnabledManaged(b.op).size(), expected_enabled);
  }
}

TEST(ButtonLocking, EraseButtonLocksReleasesAndLogsNothing) {
  Bench b(SimProgrammer::Lpt, SimChip::Pic18F4620);
  b.StartUp();
  b.op.log.clear();
  b.u->RunErase(Control::SpeedButton18);
  EXPECT_EQ(b.hw.Counters().bulk_erases, 1u);
  EXPECT_TRUE(b.op.log.empty());
  EXPECT_FALSE(b.op.is_pressed(Control::SpeedButton18));
  EXPECT_EQ(EnabledManaged(b.op).size(), static_cast<std::size_t>(kManagedControls));
}

TEST(ButtonLocking, CompareReadsTheChipAfreshAndSuspendsTheLogWhileComparing) {
  Bench b(SimProgrammer::Usb, SimChip::Pic18F452);
  b.StartUp();
  b.LoadReferenceIntoChip();
  b.u->StateForTests().ReadbackImage.fill(0x00);  // a stale buffer must not be compared
  b.u->RunCompare();
  EXPECT_EQ(b.op.log, std::vector<std::string>{"Сравнение ОК"});
  EXPECT_TRUE(b.op.redraw);
}

}  // namespace
}  // namespace terval
