#pragma once
#include <cstdint>
#include <string>

namespace terval {

// Direct access to the three registers of a parallel port.
class PortIo {
 public:
  virtual ~PortIo() = default;
  virtual void Write(std::uint16_t port, std::uint8_t value) = 0;
  virtual std::uint8_t Read(std::uint16_t port) = 0;
  // Whether base .. base+2 may be accessed at all. A driver never touches a
  // port that was not granted.
  virtual bool Granted(std::uint16_t base) = 0;
  // Why the last Granted(base) said no, for the person at the machine, with
  // the command that fixes it; empty when it said yes or nothing is known.
  virtual std::string WhyNotGranted(std::uint16_t /*base*/) { return {}; }
  // Forgets the refusals, so that the next Granted tries again: a module
  // loaded or a group joined since then takes effect without a restart.
  virtual void RetryRefused() {}
};

}  // namespace terval
