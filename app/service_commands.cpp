#include "app/service_commands.h"

#include <cstdio>

#include "app/service_texts.h"
#include "app/updater.h"

namespace terval {

CrcBytes CalCrc(const CoreState& s) {
  const std::uint16_t first = static_cast<std::uint16_t>(2u * s.hw.LoaderWords);
  const std::uint16_t last = static_cast<std::uint16_t>(2u * s.hw.ProgramWords - 1u);
  CrcBytes crc;
  for (std::uint32_t k = first; k <= last && k < s.ReferenceImage.size(); ++k) {
    if (k % 2 == 0) {
      crc.d0 ^= s.ReferenceImage[k];
    } else {
      crc.d1 ^= s.ReferenceImage[k];
    }
  }
  return crc;
}

std::string CrcText(CrcBytes crc) {
  char text[32];
  std::snprintf(text, sizeof text, service_texts::kCrcFormat.data(), static_cast<unsigned>(crc.d0),
                static_cast<unsigned>(crc.d1));
  return text;
}

void ShowCalCrc(CoreState& s, Operator& op) {
  s.DiagnosticLine = CrcText(CalCrc(s));
  op.SetDiagnosticLine(s.DiagnosticLine);
}

void ShowUsbDriverInstructions(Operator& op) {
  op.ClearLog();
  for (const auto line : service_texts::kUsbDriverInstructions) op.Okno(line);
  // The operator reads from line 1, not from where the log last ended.
  op.ScrollLogToTop();
  op.ProcessEvents();
}

void Updater::SpeedButton16Click() { ShowCalCrc(s, op); }

void Updater::SpeedButton20Click() { ShowUsbDriverInstructions(op); }

}  // namespace terval
