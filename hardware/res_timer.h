#pragma once
#include <cstdint>

#include "hardware/tick.h"

namespace terval {

// The millisecond tick of the USB delay calibration, from the monotonic
// clock; wraps around like any 32-bit tick counter.
class TRes_timer : public TickSource {
 public:
  std::uint32_t Milliseconds() override;
  std::uint64_t Microseconds() override;
};

}  // namespace terval
