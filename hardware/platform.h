#pragma once
#include "hardware/d2xx.h"
#include "hardware/port_io.h"
#include "hardware/tick.h"

namespace terval {

// The platform back-ends the programmers are built on.
struct Backends {
  PortIo& port;
  D2xx& ftdi;
  TickSource& tick;
  // The simulated bench rather than a programmer on a real module.
  bool simulated = false;
};

// What the updater talks to: the real back-ends (ppdev/ioperm, libftdi1, the
// steady clock) or the simulated hardware. Port access is claimed when this
// is made and released when it is destroyed.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual PortIo& port() = 0;
  virtual D2xx& ftdi() = 0;
  virtual TickSource& tick() = 0;
  // True for the simulated bench: nothing it programs leaves the bench, so a
  // demo firmware may go into its module.
  virtual bool Simulated() const { return false; }
  Backends backends() { return {port(), ftdi(), tick(), Simulated()}; }
};

}  // namespace terval
