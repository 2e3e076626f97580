#pragma once
#include <cstdint>

#include "hardware/line_driver.h"
#include "hardware/programmer_registry.h"

namespace terval {

// The PIC18 ICSP primitives, written once over the line operations. Each call
// goes to the programmer in use at the moment of the call.
class Icsp {
 public:
  explicit Icsp(ProgrammerRegistry& programmers) : lines_(&programmers.LinesSlot()) {}
  // Always the same lines, for a programmer on its own.
  explicit Icsp(LineDriver& lines) : fixed_(&lines), lines_(&fixed_) {}
  Icsp(const Icsp&) = delete;
  Icsp& operator=(const Icsp&) = delete;

  LineDriver& Driver() { return **lines_; }

  void IcspSetClock(int level) { Driver().SetClock(level); }
  void IcspSetData(int drive) { Driver().SetData(drive); }
  void IcspSetMclr(int on) { Driver().SetMclr(on); }
  void IcspStep() { Driver().Step(); }
  void IcspClockPulse() { Driver().ClockPulse(); }
  void IcspDelay(std::uint16_t n) { Driver().Delay(n); }

  void IcspCoreInstruction(std::uint8_t high, std::uint8_t low);
  void IcspCommand(std::uint8_t code, bool hold);
  void IcspWriteWord(std::uint16_t word);
  std::uint8_t IcspReadByte() { return Driver().ReadByte(); }
  void IcspSetTablePointer(std::uint32_t address);
  void IcspClearTablePointer();

 private:
  LineDriver* fixed_ = nullptr;
  LineDriver* const* lines_;
};

}  // namespace terval
