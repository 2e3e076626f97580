#include "app/headless.h"

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <memory>

#include "app/app_texts.h"
#include "app/console_operator.h"
#include "app/updater.h"

namespace terval {

int RunHeadless(const CommandLine& cl, const char* program_path, std::FILE* out, std::FILE* err) {
  try {
    std::unique_ptr<Platform> platform = MakePlatform(cl);
    ConsoleOperator op(out, err, isatty(fileno(err)) != 0);
    // Two images and the USB buffers: too big for the stack.
    auto updater = std::make_unique<Updater>(op, platform->port(), platform->ftdi(), platform->tick());
    Updater& u = *updater;
    u.FormCreate();
    u.ReadSettings(std::filesystem::current_path().string(), program_path ? program_path : "terval-update");
    u.DetectProgrammerAndChip();
    u.SpeedButton7Click();
    u.SpeedButton4Click();
    return op.LastLine() == app_text::kProgrammingOk ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(err, "terval-update: %s\n", e.what());
    return 2;
  }
}

}  // namespace terval
