#pragma once

#include "hardware/platform.h"

namespace terval {

// Runs the updater with its windows over the given platform; full_layout
// starts with update mode off. Returns the process exit status.
int RunWindows(int argc, char** argv, Platform& platform, bool full_layout);

}  // namespace terval
