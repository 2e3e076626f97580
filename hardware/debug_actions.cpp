#include "hardware/debug_actions.h"

#include <cstdio>

#include "app/updater.h"

namespace terval {

namespace {

std::string FormatLevel(const char* format, int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(value));
  return buffer;
}

int Flip(int& toggle) {
  toggle = 1 - toggle;
  return toggle;
}

// The bytes of "8 байт->Чип": a start marker, then a count-up the scope shows
// as a staircase.
constexpr std::uint8_t kEightBytes[] = {0xAA, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C};

// How many samples of the last transaction "Задержка" sends again.
constexpr std::uint32_t kDelayResendSamples = 54;

}  // namespace

void DebugActions::FormCreate() { u_.s.debug.stop = false; }

void DebugActions::FormClose() { u_.s.debug.stop = true; }

void DebugActions::SpeedButton1Click() { u_.icsp.IcspSetMclr(Flip(u_.s.debug.mclr)); }

void DebugActions::SpeedButton2Click() { u_.icsp.IcspSetClock(Flip(u_.s.debug.rb6)); }

void DebugActions::SpeedButton3Click() { u_.icsp.IcspSetData(Flip(u_.s.debug.rb7)); }

void DebugActions::SpeedButton9Click() {
  u_.usb.UsbSetSupplySelect(Flip(u_.s.debug.supply));
  // The supply bit has no sample of its own; four samples hold the new level
  // long enough for the regulator to follow before the flush sends them.
  for (int i = 0; i < 4; ++i) u_.usb.AppendSample();
  u_.usb.UsbFlush();
}

std::string DebugActions::SpeedButton4Click() {
  const int level = Flip(u_.s.debug.wr_zad);
  u_.lpt.LptSetDelayLine(level);
  return FormatLevel(debug_text::kWrittenFormat, level);
}

std::string DebugActions::SpeedButton5Click() {
  return FormatLevel(debug_text::kReadFormat, u_.lpt.LptEchoLow());
}

void DebugActions::ZaverchClick() { u_.s.debug.stop = true; }

bool DebugActions::YieldAndCheckStop() {
  u_.op.ProcessEvents();
  return u_.s.debug.stop;
}

void DebugActions::SpeedButton6Click() {
  u_.s.debug.stop = false;
  do {
    // Only the USB programmer has a sample queue; on the parallel port the
    // count is left alone so no stale samples wait for a later USB flush.
    if (u_.s.hw.UsbSelected) u_.usb.SetFTIndxOutBuff(kDelayResendSamples);
    u_.usb.UsbFlush();
  } while (!YieldAndCheckStop());
}

void DebugActions::SpeedButton7Click() {
  u_.s.debug.stop = false;
  while (!YieldAndCheckStop()) {
    u_.IcspSendByte(0x55);
    u_.usb.UsbFlush();
  }
}

void DebugActions::DataClick() {
  u_.s.debug.stop = false;
  while (!YieldAndCheckStop()) {
    for (const std::uint8_t b : kEightBytes) u_.IcspSendByte(b);
    // Without this flush the 968 samples of every pass pile up in the queue:
    // the buffer is full in the 68th pass and every later sample logs an
    // overflow.
    u_.usb.UsbFlush();
  }
}

void DebugActions::ZadClick() {
  u_.s.debug.stop = false;
  while (!YieldAndCheckStop()) {
    u_.icsp.IcspCommand(0x9, false);
    (void)u_.icsp.IcspReadByte();
  }
  u_.icsp.IcspSetClock(0);
  u_.icsp.IcspSetData(1);
}

}  // namespace terval
