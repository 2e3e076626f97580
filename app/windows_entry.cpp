#include "app/windows_entry.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "app/main_window.h"
#include "app/qt_operator.h"
#include "app/updater.h"

namespace terval {

int RunWindows(int argc, char** argv, const CommandLine& cl) {
  // Port access first: no window exists before the programmer's port is
  // ours, and it is given back only after the last window is gone.
  std::unique_ptr<Platform> platform;
  try {
    platform = MakePlatform(cl);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "terval-update: %s\n", e.what());
    return 2;
  }

  int status = 0;
  {
    TervalApplication app(argc, argv);
    app.setApplicationName("terval-update");
    // Matches the installed desktop entry, so the dock shows its icon and name.
    app.setDesktopFileName("terval-update");
    app.setQuitOnLastWindowClosed(true);

    QtOperator op;
    Updater updater(op, platform->port(), platform->ftdi(), platform->tick());
    TervalWindows windows(op, updater);
    // The settings file carries the name the program was started under, as
    // in the headless mode.
    if (argc > 0 && argv[0]) windows.main().SetProgramPath(argv[0]);
    if (cl.full) windows.SetFullLayout();
    // Showing the main window runs its FormShow from the event loop: the
    // settings, the confirmation dialog, the firmware and the layout.
    windows.main().show();
    status = app.exec();
  }
  platform.reset();
  return status;
}

}  // namespace terval
