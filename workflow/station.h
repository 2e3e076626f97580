#pragma once
#include <string>

namespace terval {

// What the command line says about this station (--module-log, --device):
// it takes precedence over the settings file until the parameters window
// changes the same setting. default_module_log is where the records go when
// nothing names a file; empty: nowhere.
struct StationOptions {
  std::string module_log;
  std::string device;
  std::string default_module_log;
};

}  // namespace terval
