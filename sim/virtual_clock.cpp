#include "sim/virtual_clock.h"

#include <algorithm>

namespace terval::sim {

void VirtualClock::AddBackground(Background* b) {
  backgrounds_.push_back(b);
  Reschedule();
}

void VirtualClock::RemoveBackground(Background* b) {
  backgrounds_.erase(std::remove(backgrounds_.begin(), backgrounds_.end(), b), backgrounds_.end());
  Reschedule();
}

void VirtualClock::Reschedule() {
  if (running_) return;  // recomputed once the catching up is over
  due_ns_ = ~std::uint64_t{0};
  for (const Background* b : backgrounds_) due_ns_ = std::min(due_ns_, b->due_ns);
}

void VirtualClock::RunBackground(std::uint64_t to) {
  if (running_) return;
  running_ = true;
  // While a background catches up it moves the clock itself, up to `to`.
  due_ns_ = ~std::uint64_t{0};
  for (Background* b : backgrounds_) {
    if (b->due_ns <= to) b->CatchUp(to);
  }
  running_ = false;
  Reschedule();
}

std::uint32_t VirtualTick::Milliseconds() {
  clock_.Advance(cost_ns_);
  return static_cast<std::uint32_t>(clock_.Now() / 1'000'000u);
}

std::uint64_t VirtualTick::Microseconds() {
  clock_.Advance(cost_ns_);
  return clock_.Now() / 1'000u;
}

}  // namespace terval::sim
