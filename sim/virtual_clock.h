#pragma once
#include <cstdint>
#include <vector>

#include "hardware/tick.h"

namespace terval::sim {

// Simulated time in nanoseconds, shared by every simulated part. Nothing
// sleeps: each simulated action advances it by what it would have cost.
class VirtualClock {
 public:
  // A part that runs by itself in simulated time, such as a USB device
  // clocking out its buffer. Before the clock passes its due time it catches
  // up, so that what it does happens at its own times, not at the time of
  // whoever moved the clock.
  class Background {
   public:
    virtual void CatchUp(std::uint64_t ns) = 0;
    // When it next has something to do; kept up to date by the background,
    // which calls Reschedule after changing it.
    std::uint64_t due_ns = ~std::uint64_t{0};

   protected:
    ~Background() = default;
  };

  std::uint64_t Now() const { return now_ns_; }
  void Advance(std::uint64_t ns) {
    const std::uint64_t to = now_ns_ + ns;
    if (to >= due_ns_) RunBackground(to);
    now_ns_ = to;
  }
  void AdvanceTo(std::uint64_t ns) {
    if (ns <= now_ns_) return;
    if (ns >= due_ns_) RunBackground(ns);
    now_ns_ = ns;
  }

  void AddBackground(Background* b);
  void RemoveBackground(Background* b);
  // A background's due time changed.
  void Reschedule();

 private:
  void RunBackground(std::uint64_t to);

  std::uint64_t now_ns_ = 0;
  std::uint64_t due_ns_ = ~std::uint64_t{0};
  std::vector<Background*> backgrounds_;
  bool running_ = false;
};

// The machine's clock as the simulated machine sees it. Each read costs a
// little time, as a real call does, so a loop that waits on the clock ends.
class VirtualTick : public TickSource {
 public:
  explicit VirtualTick(VirtualClock& clock, std::uint64_t cost_ns = 100) : clock_(clock), cost_ns_(cost_ns) {}
  std::uint32_t Milliseconds() override;
  std::uint64_t Microseconds() override;

 private:
  VirtualClock& clock_;
  std::uint64_t cost_ns_;
};

}  // namespace terval::sim
