#pragma once
#include <cstdint>

#include "hardware/tick.h"

namespace terval::sim {

// Simulated time in nanoseconds, shared by every simulated part. Nothing
// sleeps: each simulated action advances it by what it would have cost.
class VirtualClock {
 public:
  std::uint64_t Now() const { return now_ns_; }
  void Advance(std::uint64_t ns) { now_ns_ += ns; }
  void AdvanceTo(std::uint64_t ns) {
    if (ns > now_ns_) now_ns_ = ns;
  }

 private:
  std::uint64_t now_ns_ = 0;
};

// The millisecond tick as the simulated machine sees it. Each read costs a
// little time, as a real call does, so a loop that waits on the tick ends.
class VirtualTick : public TickSource {
 public:
  explicit VirtualTick(VirtualClock& clock, std::uint64_t cost_ns = 100) : clock_(clock), cost_ns_(cost_ns) {}
  std::uint32_t Milliseconds() override;

 private:
  VirtualClock& clock_;
  std::uint64_t cost_ns_;
};

}  // namespace terval::sim
