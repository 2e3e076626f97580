#pragma once
#include <cstdint>

namespace terval {

// Millisecond tick counter, as the USB delay calibration reads it.
class TickSource {
 public:
  virtual ~TickSource() = default;
  virtual std::uint32_t Milliseconds() = 0;
};

}  // namespace terval
