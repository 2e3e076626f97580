#pragma once

#include "hardware/platform.h"

namespace terval {

// Runs the updater with its windows over the given platform; full_layout
// starts with update mode off; allow_demo_firmware lets a demo image go into
// a module on real hardware. Returns the process exit status.
int RunWindows(int argc, char** argv, Platform& platform, bool full_layout, bool allow_demo_firmware = false);

}  // namespace terval
