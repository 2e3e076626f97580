#include "app/command_line.h"

#include <stdexcept>
#include <string_view>

#include "hardware/libftdi_d2xx.h"
#include "hardware/ppdev_port_io.h"
#include "hardware/res_timer.h"
#include "sim/sim_hardware.h"

namespace terval {

namespace {

constexpr std::string_view kSimulatePrefix = "--simulate=";
constexpr std::string_view kTracePrefix = "--trace=";

// The machine's own parallel port, FTDI library and clock.
class RealPlatform : public Platform {
 public:
  PortIo& port() override { return port_; }
  D2xx& ftdi() override { return ftdi_; }
  TickSource& tick() override { return tick_; }

 private:
  LinuxPortIo port_;
  LibFtdiD2xx ftdi_;
  TRes_timer tick_;
};

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine cl;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      cl.help = true;
    } else if (arg == "--version") {
      cl.version = true;
    } else if (arg == "--auto") {
      cl.auto_run = true;
    } else if (arg == "--full") {
      cl.full = true;
    } else if (arg == "--allow-demo-firmware") {
      cl.allow_demo_firmware = true;
    } else if (arg == "--simulate") {
      cl.simulate = true;
    } else if (arg.starts_with(kSimulatePrefix)) {
      cl.simulate = true;
      cl.simulate_setup = std::string(arg.substr(kSimulatePrefix.size()));
      if (cl.simulate_setup.empty()) {
        cl.error = "--simulate= needs PROGRAMMER:CHIP[:FAULT], for example --simulate=usb:4620";
        return cl;
      }
    } else if (arg.starts_with(kTracePrefix)) {
      cl.trace_path = std::string(arg.substr(kTracePrefix.size()));
      if (cl.trace_path.empty()) {
        cl.error = "--trace= needs a file name, for example --trace=update.vcd";
        return cl;
      }
    } else {
      cl.error = "unknown option: " + std::string(arg);
      return cl;
    }
  }
  if (!cl.trace_path.empty() && !cl.simulate) {
    cl.error = "--trace records the simulated lines; use it together with --simulate";
    return cl;
  }
  if (cl.simulate) {
    // Checked here so that a typo is reported before anything starts.
    const sim::SimulateSetup setup = sim::ParseSimulateSetup(cl.simulate_setup);
    if (!setup.ok) cl.error = setup.error;
  }
  return cl;
}

std::unique_ptr<Platform> MakePlatform(const CommandLine& cl) {
  if (!cl.simulate) return std::make_unique<RealPlatform>();
  const sim::SimulateSetup setup = sim::ParseSimulateSetup(cl.simulate_setup);
  if (!setup.ok) throw std::runtime_error(setup.error);
  auto bench = std::make_unique<sim::SimHardware>(setup.options);
  if (!cl.trace_path.empty() && !bench->StartTrace(cl.trace_path)) {
    throw std::runtime_error("cannot create the trace file " + cl.trace_path);
  }
  return bench;
}

std::string UsageText() {
  return "Usage: terval-update [OPTION]...\n"
         "Updates the firmware of a Тервал module (PIC18F452 / PIC18F4620) through the\n"
         "QuelmLpt parallel-port or the QuelmUsb USB programmer.\n"
         "\n"
         "  --auto               run the one-button update once, without windows: the log\n"
         "                       on standard output, message boxes on standard error;\n"
         "                       exit status 0 programmed, 1 failed, 2 unexpected error\n"
         "  --simulate[=SETUP]   use simulated hardware instead of the real programmers;\n"
         "                       SETUP is PROGRAMMER:CHIP[:FAULT] (default usb:4620)\n"
         "                         PROGRAMMER  usb, lpt or none\n"
         "                         CHIP        452, 252, 4620, 2620 or none\n"
         "                         FAULT       one or more, separated by ':':\n"
         "                           stuck=ADDR         a program word (hex byte address)\n"
         "                                              whose bits cannot be cleared\n"
         "                           config-stuck=INDEX a configuration byte (0..13)\n"
         "                                              whose bits cannot be cleared\n"
         "                           blank              the chip starts erased\n"
         "                           rev=N              silicon revision (0..31)\n"
         "                           seed=N             contents of the older program\n"
         "                           short-write=N, usb-error=CALL, usb-gone-after=N\n"
         "                                              USB programmer faults\n"
         "  --trace=FILE.vcd     with --simulate: record the programming lines as a\n"
         "                       waveform\n"
         "  --full               open the full layout of the main window (update mode off)\n"
         "  --allow-demo-firmware\n"
         "                       let a build that carries demo firmware write it into a\n"
         "                       module on real hardware (for trying the program on a\n"
         "                       spare module; such a module will not work); with\n"
         "                       --simulate demo firmware is always written\n"
         "  -h, --help           show this help and exit\n"
         "  --version            show the version and exit\n"
         "\n"
         "The settings file terval-update.ini is read from (and, in the full layout,\n"
         "written to) the current directory.\n";
}

}  // namespace terval
