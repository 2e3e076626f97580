#pragma once

namespace terval {

// Runs the updater with its windows; returns the process exit status.
int RunWindows(int argc, char** argv);

}  // namespace terval
