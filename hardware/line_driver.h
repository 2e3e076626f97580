#pragma once
#include <cstdint>

namespace terval {

// The line operations one programmer offers. The ICSP primitives are written
// once over these; the parallel-port and the USB programmer each implement
// them. Levels are 0 or 1; SetData(1) pulls PGD low (both programmers invert).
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
  // chip, least significant first.
  virtual std::uint8_t ReadByte() = 0;
};

}  // namespace terval
