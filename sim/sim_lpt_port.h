#pragma once
#include <cstdint>
#include <optional>

#include "hardware/port_io.h"
#include "sim/pic18_target.h"
#include "sim/virtual_clock.h"

namespace terval::sim {

struct LptOptions {
  std::uint16_t base = 0x378;
  std::uint64_t access_ns = 1'000;      // one inb/outb on an ISA-speed port
  std::uint64_t echo_delay_ns = 2'000;  // the programmer's delay line
  // After this many port accesses the programmer drops off the port, as one
  // whose cable is pulled; 0 = never.
  std::uint64_t gone_after_accesses = 0;
};

// QuelmLpt on a parallel port. Data register: bit 0 pulls PGD low, bit 1 is
// the delay-line request, bit 4 switches VPP on. Control bit 0 is PGC.
// Status bit 4 is PGD inverted, bit 6 the delay-line echo. With the
// programmer unplugged the status lines float high and no echo ever comes.
class SimLptPort : public PortIo {
 public:
  SimLptPort(VirtualClock& clock, Pic18Target& target, const LptOptions& options = {});

  void Write(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t Read(std::uint16_t port) override;
  bool Granted(std::uint16_t base) override { return base == base_; }

  void SetConnected(bool connected);
  bool connected() const { return connected_; }
  std::uint16_t base() const { return base_; }
  std::uint8_t data() const { return data_; }
  std::uint8_t control() const { return control_; }
  std::uint64_t accesses() const { return accesses_; }
  // When gone_after_accesses took the programmer away.
  std::optional<std::uint64_t> vanished_at_ns() const { return vanished_at_ns_; }

 private:
  bool EchoAt(std::uint64_t now) const { return now >= echo_at_ ? echo_to_ : echo_from_; }
  // Counts one access; the programmer vanishes once they run out.
  void CountAccess();

  VirtualClock& clock_;
  Pic18Target& target_;
  std::uint16_t base_;
  std::uint64_t access_ns_;
  std::uint64_t echo_delay_ns_;
  bool connected_ = true;
  std::uint8_t data_ = 0;
  std::uint8_t control_ = 0;
  bool echo_from_ = false;
  bool echo_to_ = false;
  std::uint64_t echo_at_ = 0;
  std::uint64_t accesses_ = 0;
  std::uint64_t gone_after_accesses_;
  std::optional<std::uint64_t> vanished_at_ns_;
};

}  // namespace terval::sim
