#include <cstdio>

#include "app/command_line.h"
#include "app/headless.h"
#include "app/version_info.h"
#ifdef TERVAL_UI
#include "app/windows_entry.h"
#endif

int main(int argc, char** argv) {
  const terval::CommandLine cl = terval::ParseCommandLine(argc, argv);
  if (!cl.error.empty()) {
    std::fprintf(stderr, "terval-update: %s\nTry 'terval-update --help'.\n", cl.error.c_str());
    return 2;
  }
  if (cl.help) {
    std::fputs(terval::UsageText().c_str(), stdout);
    return 0;
  }
  if (cl.version) {
    std::fputs(terval::VersionText(), stdout);
    return 0;
  }
  if (cl.auto_run) return terval::RunHeadless(cl, argc > 0 ? argv[0] : nullptr, stdout, stderr);
#ifdef TERVAL_UI
  return terval::RunWindows(argc, argv, cl);
#else
  std::fputs("terval-update: built without windows; run the update with --auto\n", stderr);
  return 2;
#endif
}
