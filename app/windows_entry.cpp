#include "app/windows_entry.h"

#include <QApplication>
#include <QMessageBox>

namespace terval {

int RunWindows(int argc, char** argv, const CommandLine&) {
  QApplication app(argc, argv);
  return 2;
}

}  // namespace terval
