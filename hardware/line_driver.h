#pragma once
#include <cstdint>

namespace terval {

// The line operations one programmer offers. The ICSP primitives are written
// once over these; every programmer implements them. Levels are 0 or 1;
// SetData(1) pulls PGD low (both product programmers invert).
class LineDriver {
 public:
  virtual ~LineDriver() = default;
  virtual void SetClock(int level) = 0;
  virtual void SetData(int drive) = 0;
  virtual void SetMclr(int on) = 0;
  virtual void Step() = 0;
  virtual void ClockPulse() = 0;
  // n delay units, nominally 10 us each.
  virtual void Delay(std::uint16_t n) = 0;
  // The operand phase of a table read: 8 dummy clocks, then 8 bits from the
  // chip, least significant first. Answered at once.
  virtual std::uint8_t ReadByte() = 0;

  // The module's supply select (3 V / 5 V). False when the programmer has no
  // such switch; nothing happens then.
  virtual bool SetSupply(int /*on*/) { return false; }
  // One byte clocked out with MCLR low, for a scope on the lines (the debug
  // window's test patterns). This form relies on a handshake pacing every
  // line change; a programmer without one pads the edges itself.
  virtual void SendTestByte(std::uint8_t b);
};

}  // namespace terval
