// The command line, with the input cut at NUL bytes into arguments, and the
// value of --simulate on its own. Besides not crashing: a line that parses
// without an error names a --simulate setup that parses too, and a setup
// that parses stays inside what the simulator can build.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "fuzz_support.h"
#include "sim/sim_hardware.h"

namespace {

using namespace terval;

constexpr std::size_t kMaxArguments = 16;

void CheckSetup(const sim::SimulateSetup& setup) {
  TERVAL_FUZZ_CHECK(setup.ok == setup.error.empty());
  if (!setup.ok) return;
  const sim::SimOptions& o = setup.options;
  TERVAL_FUZZ_CHECK(o.revision <= 31);
  if (o.faults.config_stuck) TERVAL_FUZZ_CHECK(*o.faults.config_stuck >= 0 && *o.faults.config_stuck <= 13);
  if (o.faults.stuck_address) {
    TERVAL_FUZZ_CHECK(o.chip != sim::SimChip::None);
    TERVAL_FUZZ_CHECK(*o.faults.stuck_address < sim::FactsOf(o.chip).program_bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::AsText(data, size);
  CheckSetup(sim::ParseSimulateSetup(input));

  std::vector<std::string> arguments{"terval-update"};
  for (std::string_view field : fuzz::Fields(input, kMaxArguments)) arguments.emplace_back(field);
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  const CommandLine cl = ParseCommandLine(static_cast<int>(arguments.size()), argv.data());
  if (cl.error.empty() && cl.simulate) {
    const sim::SimulateSetup setup = sim::ParseSimulateSetup(cl.simulate_setup);
    TERVAL_FUZZ_CHECK(setup.ok);
    CheckSetup(setup);
  }
  if (cl.error.empty() && !cl.trace_path.empty()) TERVAL_FUZZ_CHECK(cl.simulate);
  return 0;
}
