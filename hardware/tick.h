#pragma once
#include <cstdint>

namespace terval {

// The machine's monotonic clock: the millisecond tick the USB delay
// calibration reads, and a finer reading for waits that must last a real
// minimum (the parallel-port programming hold).
class TickSource {
 public:
  virtual ~TickSource() = default;
  virtual std::uint32_t Milliseconds() = 0;
  virtual std::uint64_t Microseconds() = 0;
};

}  // namespace terval
