#include "workflow/debug_lines.h"

#include <cstdint>
#include <cstdio>

#include "chip/pic18_sequences.h"
#include "workflow/busy_scope.h"
#include "workflow/updater.h"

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

// Samples that hold a new supply level long enough for the regulator to
// follow before they go out.
constexpr int kSupplyHoldSamples = 4;

DelayLine* FirstDelayLine(ProgrammerRegistry& programmers) {
  for (auto& p : programmers) {
    if (DelayLine* line = p->DelayLineControl()) return line;
  }
  return nullptr;
}

}  // namespace

void DebugLines::ClearStop() { u_.s_.debug.stop = false; }

void DebugLines::Stop() { u_.s_.debug.stop = true; }

void DebugLines::ToggleMclr() { u_.icsp_.IcspSetMclr(Flip(u_.s_.debug.mclr)); }

void DebugLines::ToggleClock() { u_.icsp_.IcspSetClock(Flip(u_.s_.debug.rb6)); }

void DebugLines::ToggleData() { u_.icsp_.IcspSetData(Flip(u_.s_.debug.rb7)); }

void DebugLines::ToggleSupply() {
  // The level is remembered even where there is no switch, as the button
  // shows it.
  LineDriver& lines = u_.programmers_.Lines();
  if (!lines.SetSupply(Flip(u_.s_.debug.supply))) return;
  for (int i = 0; i < kSupplyHoldSamples; ++i) lines.Step();
  FlushIfBatched();
}

std::string DebugLines::ToggleDelayLine() {
  const int level = Flip(u_.s_.debug.wr_zad);
  if (DelayLine* line = FirstDelayLine(u_.programmers_)) line->SetDelayLine(level);
  return FormatLevel(debug_text::kWrittenFormat, level);
}

std::string DebugLines::ReadDelayLineEcho() {
  DelayLine* line = FirstDelayLine(u_.programmers_);
  return FormatLevel(debug_text::kReadFormat, line != nullptr ? line->EchoLow() : 0);
}

bool DebugLines::YieldAndCheckStop() {
  u_.op_.ProcessEvents();
  return u_.s_.debug.stop;
}

void DebugLines::FlushIfBatched() {
  if (SampleBatch* batch = u_.programmers_.InUse().Batch()) batch->Flush();
}

void DebugLines::SendTestByte(std::uint8_t b) {
  BusyScope busy(u_);
  u_.programmers_.Lines().SendTestByte(b);
}

void DebugLines::RepeatFirstSamples() {
  u_.s_.debug.stop = false;
  do {
    // Only a batching programmer has a sample queue to repeat.
    if (SampleBatch* batch = u_.programmers_.InUse().Batch()) batch->ResendFirstSamples(kDelayResendSamples);
  } while (!YieldAndCheckStop());
}

void DebugLines::RepeatOneByte() {
  u_.s_.debug.stop = false;
  while (!YieldAndCheckStop()) {
    SendTestByte(0x55);
    FlushIfBatched();
  }
}

void DebugLines::RepeatEightBytes() {
  u_.s_.debug.stop = false;
  while (!YieldAndCheckStop()) {
    for (const std::uint8_t b : kEightBytes) SendTestByte(b);
    // Without this flush the 968 samples of every pass pile up in the queue:
    // the buffer is full in the 68th pass and every later sample logs an
    // overflow.
    FlushIfBatched();
  }
}

void DebugLines::RepeatTableRead() {
  u_.s_.debug.stop = false;
  while (!YieldAndCheckStop()) (void)pic18::ReadNextByte(u_.icsp_);
  u_.icsp_.IcspSetClock(0);
  u_.icsp_.IcspSetData(1);
}

}  // namespace terval
