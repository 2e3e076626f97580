#pragma once
#include <memory>
#include <string>

#include "hardware/d2xx.h"
#include "hardware/port_io.h"
#include "hardware/tick.h"

namespace terval {

struct CommandLine {
  bool help = false;
  bool version = false;
  bool auto_run = false;  // --auto: headless one-button update
  bool full = false;      // --full: start with update mode off
  bool simulate = false;
  std::string simulate_setup = "usb:4620";  // PROGRAMMER:CHIP[:FAULT]
  std::string trace_path;                   // --trace=FILE.vcd
  std::string error;                        // set when the arguments are wrong
};

CommandLine ParseCommandLine(int argc, char** argv);
std::string UsageText();

// What the updater talks to: the real back-ends (ppdev/ioperm, libftdi1, the
// steady clock) or the simulated hardware. Port access is claimed when this
// is made and released when it is destroyed.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual PortIo& port() = 0;
  virtual D2xx& ftdi() = 0;
  virtual TickSource& tick() = 0;
};

// Throws std::runtime_error with a readable text for a bad --simulate value.
std::unique_ptr<Platform> MakePlatform(const CommandLine& cl);

}  // namespace terval
