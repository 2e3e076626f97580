#include "app/headless.h"

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <memory>

#include "app/console_operator.h"
#include "workflow/updater.h"

namespace terval {

int RunHeadless(Platform& platform, const char* program_path, std::FILE* out, std::FILE* err,
                bool allow_demo_firmware) {
  try {
    ConsoleOperator op(out, err, isatty(fileno(err)) != 0);
    // Two images and the USB buffers: too big for the stack.
    auto updater = std::make_unique<Updater>(op, platform.backends());
    Updater& u = *updater;
    u.AllowDemoFirmware(allow_demo_firmware);
    u.PrepareAtStart();
    u.LoadSettings(std::filesystem::current_path().string(), program_path ? program_path : "terval-update");
    u.DetectAtStart();
    u.LoadEmbeddedFirmware();
    return u.RunOneButtonUpdate().ok() ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(err, "terval-update: %s\n", e.what());
    return 2;
  }
}

}  // namespace terval
