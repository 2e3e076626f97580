#pragma once

#include "hardware/platform.h"
#include "workflow/station.h"

namespace terval {

// Runs the updater with its windows over the given platform; full_layout
// starts with update mode off; station is the module log and programmer the
// command line names; allow_demo_firmware lets a demo image go into a module
// on real hardware. Returns the process exit status.
int RunWindows(int argc, char** argv, Platform& platform, bool full_layout, const StationOptions& station = {},
               bool allow_demo_firmware = false);

}  // namespace terval
