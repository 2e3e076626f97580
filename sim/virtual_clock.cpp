#include "sim/virtual_clock.h"

namespace terval::sim {

std::uint32_t VirtualTick::Milliseconds() {
  clock_.Advance(cost_ns_);
  return static_cast<std::uint32_t>(clock_.Now() / 1'000'000u);
}

}  // namespace terval::sim
