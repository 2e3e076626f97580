#pragma once
#include <cstdint>

#include "hardware/hardware_state.h"
#include "hardware/line_driver.h"

namespace terval {

// The PIC18 ICSP primitives, written once over the line operations. Each call
// goes to the USB programmer when UsbSelected is set at the moment of the
// call, to the parallel-port programmer otherwise.
class Icsp {
 public:
  Icsp(const HardwareState& hw, LineDriver& lpt, LineDriver& usb)
      : hw_(hw), lpt_(lpt), usb_(usb) {}

  LineDriver& Driver() { return hw_.UsbSelected ? usb_ : lpt_; }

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
  void IcspBulkErase();

 private:
  const HardwareState& hw_;
  LineDriver& lpt_;
  LineDriver& usb_;
};

}  // namespace terval
