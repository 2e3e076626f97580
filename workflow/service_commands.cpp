#include "workflow/service_commands.h"

#include "firmware/check_bytes.h"
#include "workflow/service_texts.h"
#include "workflow/updater.h"

namespace terval {

void ShowUsbDriverInstructions(Operator& op) {
  op.ClearLog();
  for (const auto line : service_texts::kUsbDriverInstructionsHere) op.Okno(line);
  // The operator reads from line 1, not from where the log last ended.
  op.ScrollLogToTop();
  op.ProcessEvents();
}

void Updater::ShowCheckBytes() {
  s_.DiagnosticLine = CrcText(CalCrc(s_.ReferenceImage, s_.hw.LoaderWords, s_.hw.ProgramWords));
  op_.SetDiagnosticLine(s_.DiagnosticLine);
}

void Updater::ShowUsbDriverInstructions() { ::terval::ShowUsbDriverInstructions(op_); }

}  // namespace terval
