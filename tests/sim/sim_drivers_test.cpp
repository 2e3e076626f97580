// The real ICSP primitives and line drivers against the simulated bench: the
// target must accept the updater's own sequences over both programmers.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "app/recording_operator.h"
#include "hardware/hardware_state.h"
#include "hardware/icsp.h"
#include "hardware/lpt_transport.h"
#include "hardware/usb_transport.h"
#include "sim/sim_hardware.h"

namespace terval::sim {
namespace {

class Rig {
 public:
  explicit Rig(const SimOptions& o)
      : hw(o), lpt(hw.port(), state), usb(hw.ftdi(), hw.tick(), op, state), icsp(state, lpt, usb) {
    usb.SetLptEchoFlagOwner(&lpt);
    state.ChipKind = (o.chip == SimChip::Pic18F4620 || o.chip == SimChip::Pic18F2620) ? ChipKind::Chip4620
                                                                                       : ChipKind::Chip452;
    if (o.programmer == SimProgrammer::Usb) {
      EXPECT_TRUE(usb.UsbOpenProgrammer());
      state.UsbSelected = true;
      usb.UsbSetSupplySelect(1);
      icsp.IcspSetClock(1);
      icsp.IcspSetData(0);
      icsp.IcspSetMclr(0);
    } else {
      state.LptSelected = true;
    }
  }

  // The identification read as the updater does it.
  std::pair<std::uint8_t, std::uint8_t> ReadId() {
    icsp.IcspSetMclr(0);
    icsp.IcspSetClock(0);
    icsp.IcspSetData(1);
    icsp.IcspDelay(1500);
    icsp.IcspSetMclr(1);
    icsp.IcspSetTablePointer(0x3C0006);
    icsp.IcspCommand(0xC, false);
    icsp.IcspWriteWord(0x0000);
    icsp.IcspCoreInstruction(0x8E, 0xA6);
    icsp.IcspCoreInstruction(0x9C, 0xA6);
    icsp.IcspSetTablePointer(0x3FFFFE);
    icsp.IcspCommand(0x9, false);
    const std::uint8_t devid1 = icsp.IcspReadByte();
    icsp.IcspCommand(0x9, false);
    const std::uint8_t devid2 = icsp.IcspReadByte();
    Exit();
    return {devid1, devid2};
  }

  void Enter() {
    icsp.IcspSetClock(0);
    icsp.IcspSetData(1);
    icsp.IcspDelay(1200);
    icsp.IcspSetMclr(1);
    icsp.IcspStep();
    icsp.IcspSetMclr(0);
    icsp.IcspStep();
    icsp.IcspSetMclr(1);
    icsp.IcspDelay(500);
  }
  void Exit() {
    icsp.IcspSetClock(0);
    icsp.IcspSetData(1);
    icsp.IcspSetMclr(0);
    icsp.IcspSetClock(1);
    icsp.IcspSetData(0);
  }
  bool Is4620() const { return state.Is4620(); }

  // Erase the block at word b and write `words` into it, group by group, as
  // the program-memory write does.
  void EraseAndWriteBlock(std::uint32_t b, const std::vector<std::uint16_t>& words) {
    if (!Is4620()) {
      icsp.IcspSetTablePointer(0x3C0006);
      icsp.IcspCommand(0xC, false);
      icsp.IcspWriteWord(0x0000);
    }
    icsp.IcspCoreInstruction(0x8E, 0xA6);
    icsp.IcspCoreInstruction(0x9C, 0xA6);
    icsp.IcspSetTablePointer(2 * b);
    icsp.IcspCoreInstruction(0x84, 0xA6);
    icsp.IcspCoreInstruction(0x88, 0xA6);
    if (!Is4620()) {
      icsp.IcspCoreInstruction(0x0E, 0x55);
      icsp.IcspCoreInstruction(0x6E, 0xA7);
      icsp.IcspCoreInstruction(0x0E, 0xAA);
      icsp.IcspCoreInstruction(0x6E, 0xA7);
    }
    icsp.IcspCoreInstruction(0x82, 0xA6);
    icsp.IcspCommand(0x0, false);
    icsp.IcspDelay(600);
    icsp.IcspStep();
    icsp.IcspWriteWord(0x0000);
    icsp.IcspCoreInstruction(0x94, 0xA6);
    const std::size_t group = Is4620() ? 16 : 4;
    for (std::size_t w = 0; w < words.size(); w += group) {
      icsp.IcspSetTablePointer(static_cast<std::uint32_t>(2 * (b + w)));
      for (std::size_t i = 0; i < group; ++i) {
        const bool last = i + 1 == group;
        icsp.IcspCommand(last ? 0xF : 0xD, false);
        icsp.IcspWriteWord(words[w + i]);
        if (last) {
          icsp.IcspCommand(0x0, true);
          icsp.IcspWriteWord(0x0000);
        }
      }
    }
  }

  // One configuration pair at 300000h + e, as the configuration write does.
  void WriteConfigPair(std::uint32_t e, std::uint8_t even, std::uint8_t odd) {
    icsp.IcspSetTablePointer(0x3C0006);
    icsp.IcspStep();
    icsp.IcspCommand(0xC, false);
    icsp.IcspWriteWord(0x0000);
    icsp.IcspCoreInstruction(0x8E, 0xA6);
    icsp.IcspCoreInstruction(0x8C, 0xA6);
    icsp.IcspSetTablePointer(0x300000 + e);
    icsp.IcspCommand(0xF, false);
    icsp.IcspWriteWord(even);
    icsp.IcspCommand(0x0, true);
    icsp.IcspWriteWord(0x0000);
    icsp.IcspCoreInstruction(0x2A, 0xF6);
    icsp.IcspCommand(0xF, false);
    icsp.IcspWriteWord(static_cast<std::uint16_t>(odd << 8));
    icsp.IcspCommand(0x0, true);
    icsp.IcspWriteWord(0x0000);
  }

  std::uint8_t ReadAt(std::uint32_t address) {
    icsp.IcspSetTablePointer(address);
    icsp.IcspCommand(0x9, false);
    return icsp.IcspReadByte();
  }

  SimHardware hw;
  HardwareState state;
  RecordingOperator op;
  LptTransport lpt;
  UsbTransport usb;
  Icsp icsp;
};

SimOptions Options(SimProgrammer programmer, SimChip chip) {
  SimOptions o;
  o.programmer = programmer;
  o.chip = chip;
  return o;
}

const char* Name(SimProgrammer p) { return p == SimProgrammer::Usb ? "usb" : "lpt"; }

TEST(RealDrivers, ReadTheDeviceIdOfEachChip) {
  struct Case {
    SimChip chip;
    std::uint8_t devid1, devid2;
  };
  const Case cases[] = {{SimChip::Pic18F452, 0x27, 0x04},
                        {SimChip::Pic18F252, 0x07, 0x04},
                        {SimChip::Pic18F4620, 0x07, 0x0C},
                        {SimChip::Pic18F2620, 0x87, 0x0C},
                        {SimChip::None, 0xFF, 0xFF}};
  for (const SimProgrammer p : {SimProgrammer::Lpt, SimProgrammer::Usb}) {
    for (const Case& c : cases) {
      auto rig = std::make_unique<Rig>(Options(p, c.chip));
      const auto [devid1, devid2] = rig->ReadId();
      EXPECT_EQ(devid1, c.devid1) << Name(p) << " " << ChipName(c.chip);
      EXPECT_EQ(devid2, c.devid2) << Name(p) << " " << ChipName(c.chip);
      EXPECT_EQ(rig->hw.Counters().unknown_instructions, 0u);
      EXPECT_TRUE(rig->op.boxes.empty());
    }
  }
}

TEST(RealDrivers, UsbReadSurvivesShortWrites) {
  SimOptions o = Options(SimProgrammer::Usb, SimChip::Pic18F452);
  o.faults.usb.short_write_every = 2;
  auto rig = std::make_unique<Rig>(o);
  EXPECT_EQ(rig->ReadId(), std::make_pair(std::uint8_t{0x27}, std::uint8_t{0x04}));
  EXPECT_GT(rig->hw.usb().counters().short_writes, 0u);
}

TEST(RealDrivers, EraseWriteConfigureAndBulkEraseTakeEffect) {
  for (const SimProgrammer p : {SimProgrammer::Lpt, SimProgrammer::Usb}) {
    for (const SimChip chip : {SimChip::Pic18F452, SimChip::Pic18F4620}) {
      SCOPED_TRACE(::testing::Message() << Name(p) << " " << ChipName(chip));
      auto rig = std::make_unique<Rig>(Options(p, chip));  // seeded: the block holds old code
      Pic18Target& t = rig->hw.target();
      std::vector<std::uint16_t> words(32);
      for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint16_t>(0xA500 + i);

      rig->Enter();
      rig->EraseAndWriteBlock(0x20, words);
      rig->Exit();
      for (std::uint32_t i = 0; i < 32; ++i) ASSERT_EQ(t.ProgramWord(0x40 + 2 * i), words[i]) << i;
      const TargetCounters& c = t.counters();
      EXPECT_EQ(c.rows_erased, 1u);
      EXPECT_EQ(c.programmed, chip == SimChip::Pic18F4620 ? 2u : 8u);
      EXPECT_EQ(c.short_holds, 0u);
      EXPECT_EQ(c.deviation_row_erase_low, chip == SimChip::Pic18F4620 ? 1u : 0u);

      // Protect every block, then read back over the same driver.
      rig->Enter();
      rig->WriteConfigPair(8, 0x00, 0x80);
      EXPECT_EQ(rig->ReadAt(0x40), 0x00);
      EXPECT_EQ(rig->ReadAt(0x300009), 0x80);
      EXPECT_EQ(rig->ReadAt(0x3FFFFF), FactsOf(chip).devid2);
      rig->Exit();

      // The whole-chip erase as the erase button runs it.
      rig->icsp.IcspSetClock(0);
      rig->icsp.IcspSetData(1);
      rig->icsp.IcspStep();
      rig->icsp.IcspDelay(1400);
      rig->icsp.IcspSetMclr(1);
      rig->icsp.IcspStep();
      rig->icsp.IcspSetMclr(0);
      rig->icsp.IcspStep();
      rig->icsp.IcspSetMclr(1);
      rig->icsp.IcspDelay(600);
      rig->icsp.IcspBulkErase();
      rig->Exit();
      EXPECT_EQ(c.bulk_erases, 1u);
      EXPECT_EQ(c.deviation_bulk_code, chip == SimChip::Pic18F4620 ? 1u : 0u);
      EXPECT_FALSE(t.AnyCodeProtected());
      EXPECT_EQ(t.ProgramWord(0x40), 0xFFFF);
      EXPECT_EQ(t.Config(), FactsOf(chip).erased);
      EXPECT_EQ(c.unknown_instructions, 0u);
      EXPECT_TRUE(rig->op.boxes.empty());
    }
  }
}

TEST(RealDrivers, DetectionFindsTheProgrammerThatIsPluggedIn) {
  // Nothing attached: the parallel-port step gets no echo and the USB open
  // finds no device. Plugging in the USB programmer makes the next open
  // work; plugging in the parallel one afterwards does not disturb it.
  SimOptions o = Options(SimProgrammer::None, SimChip::Pic18F4620);
  SimHardware hw(o);
  HardwareState state;
  RecordingOperator op;
  LptTransport lpt(hw.port(), state);
  auto usb = std::make_unique<UsbTransport>(hw.ftdi(), hw.tick(), op, state);
  Icsp icsp(state, lpt, *usb);
  icsp.IcspStep();
  EXPECT_FALSE(lpt.StepEchoed());
  EXPECT_FALSE(usb->UsbOpenProgrammer());

  hw.AttachUsb();
  icsp.IcspStep();
  EXPECT_FALSE(lpt.StepEchoed());
  ASSERT_TRUE(usb->UsbOpenProgrammer());
  state.UsbSelected = true;
  usb->UsbSetSupplySelect(1);
  EXPECT_GT(usb->UsbPollsPerMs(), 50u);

  hw.AttachLpt();
  lpt.Step();
  EXPECT_TRUE(lpt.StepEchoed()) << "the parallel programmer answers once plugged in";
  state.ChipKind = ChipKind::Chip4620;
  icsp.IcspSetMclr(0);
  icsp.IcspSetClock(0);
  icsp.IcspSetData(1);
  icsp.IcspDelay(1500);
  icsp.IcspSetMclr(1);
  icsp.IcspSetTablePointer(0x3FFFFF);
  icsp.IcspCommand(0x9, false);
  EXPECT_EQ(icsp.IcspReadByte(), 0x0C);
}

}  // namespace
}  // namespace terval::sim
