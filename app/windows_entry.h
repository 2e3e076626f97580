#pragma once

#include "app/command_line.h"

namespace terval {

// Runs the updater with its windows; returns the process exit status.
int RunWindows(int argc, char** argv, const CommandLine& cl);

}  // namespace terval
