#pragma once
#include <cstdint>

namespace terval {

enum class Verdict : std::uint8_t { Ok, Failed };

// The step of the automatic sequence that ended it.
enum class UpdateStep : std::uint8_t {
  None,           // nothing failed
  Detection,      // no programmer, or no chip the updater knows
  FirmwareLoad,   // the embedded image did not load
  Configuration,  // the configuration bytes did not read back as written
  ProgramWrite,   // a word could not be written
  Verify,         // the read-back differs from the image
  Protection,     // the protection bytes did not read back as written
  DemoFirmware,   // a demo image, refused on real hardware
};

struct UpdateResult {
  Verdict verdict = Verdict::Failed;
  UpdateStep failed_step = UpdateStep::None;
  bool ok() const { return verdict == Verdict::Ok; }
};

// Which configuration write: the module's configuration, or the same with the
// code protection set.
enum class ConfigWriteKind : std::uint8_t { Configuration = 1, Protection = 2 };

}  // namespace terval
