#include "hardware/line_driver.h"

namespace terval {

void LineDriver::SendTestByte(std::uint8_t b) {
  SetMclr(0);
  SetClock(0);
  SetData(1);
  for (int i = 0; i < 8; ++i) {
    SetData(1 - ((b >> i) & 1));
    ClockPulse();
  }
  SetClock(0);
  SetData(1);
}

}  // namespace terval
