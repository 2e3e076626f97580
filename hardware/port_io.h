#pragma once
#include <cstdint>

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
};

}  // namespace terval
