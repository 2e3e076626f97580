#pragma once
#include <memory>
#include <string>

#include "hardware/platform.h"

namespace terval {

struct CommandLine {
  bool help = false;
  bool version = false;
  bool auto_run = false;  // --auto: headless one-button update
  bool full = false;      // --full: start with update mode off
  // --allow-demo-firmware: a demo image may go into a module on real hardware
  bool allow_demo_firmware = false;
  bool simulate = false;
  std::string simulate_setup = "usb:4620";  // PROGRAMMER:CHIP[:FAULT]
  std::string trace_path;                   // --trace=FILE.vcd
  std::string error;                        // set when the arguments are wrong
};

CommandLine ParseCommandLine(int argc, char** argv);
std::string UsageText();

// Throws std::runtime_error with a readable text for a bad --simulate value.
std::unique_ptr<Platform> MakePlatform(const CommandLine& cl);

}  // namespace terval
