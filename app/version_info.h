#pragma once

namespace terval {

// Version, source revision and the firmware images built in, one per line.
const char* VersionText();

}  // namespace terval
