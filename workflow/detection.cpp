#include <string>

#include "chip/device_id.h"
#include "chip/pic18_sequences.h"
#include "workflow/busy_scope.h"
#include "workflow/technician_texts.h"
#include "workflow/text_format.h"
#include "workflow/updater.h"
#include "workflow/workflow_texts.h"

namespace terval {

void Updater::ChooseProgrammer(Programmer& p) {
  programmers_.Select(p);
  op_.ShowInterface(p.Interface());
}

void Updater::ReportCauses() {
  for (auto& p : programmers_) {
    const std::string cause = p->Cause();
    if (!cause.empty()) op_.Okno(cause);
  }
}

void Updater::ReportProgrammerStopped() {
  const Programmer* last = programmers_.Selected();
  op_.Okno(Format(workflow_text::kProgrammerStoppedFormat,
                  std::string(last != nullptr ? last->Name() : programmers_.InUse().Name()).c_str()));
  ReportCauses();
  s_.hw.ChipKind = ChipKind::ChipUnknown;
  op_.SetIndicator(Indicator::Prog4520, false);
  op_.SetIndicator(Indicator::CheckBox2, false);
  op_.ShowInterface({});
}

bool Updater::DetectAtStart() {
  const bool found = DetectProgrammerAndChip();
  if (!found) ShowVerdict(Verdict::Failed);
  return found;
}

bool Updater::DetectProgrammerAndChip() {
  BusyScope busy(*this);
  HardwareState& hw = s_.hw;

  for (auto& p : programmers_) p->BeginDetection();

  // A step on the lines in use is how a handshake programmer shows it is
  // there. Before anything is chosen the first one registered (the parallel
  // port) gets it; once a programmer found by opening is chosen, the steps go
  // to it and never answer, so it is kept.
  //
  // A station that names its programmer by serial number touches no other
  // kind: the updater beside it may be using the parallel port.
  const bool named = !hw.DeviceSerial.empty();
  const auto may_use = [named](const Programmer& p) { return !named || p.NamedBySerial(); };
  Programmer& in_use = programmers_.InUse();
  Programmer* found = nullptr;
  if (may_use(in_use)) {
    icsp_.IcspStep();
    if (in_use.AnsweredLastStep()) {
      found = &in_use;
      ChooseProgrammer(in_use);
    }
    icsp_.IcspStep();
  }

  if (found == nullptr) {
    for (auto& p : programmers_) {
      if (!may_use(*p) || !p->Open()) continue;
      found = p.get();
      ChooseProgrammer(*p);
      p->Lines().SetSupply(1);
      icsp_.IcspSetClock(1);
      icsp_.IcspSetData(0);
      icsp_.IcspSetMclr(0);
      break;
    }
  }

  if (!hw.ProgrammerReported) {
    if (found == nullptr) {
      // The programmers tried last are named first, as operators know the
      // lines.
      for (std::size_t i = programmers_.size(); i-- > 0;) op_.Okno(programmers_[i].NotConnectedLine());
      if (named) op_.Okno(Format(technician_text::kNamedProgrammerMissingFormat, hw.DeviceSerial.c_str()));
      op_.Okno(workflow_text::kNoProgrammerAdvice);
      ReportCauses();
      return false;
    }
    op_.Okno(found->OpenedLine());
    hw.ProgrammerReported = true;
  }
  if (found == nullptr) {
    // One answered before and none does now. Reading the ID through nothing
    // would blame the module, and over the parallel port sit out every
    // handshake's time-out first.
    ReportProgrammerStopped();
    return false;
  }

  const DeviceId id = pic18::ReadDeviceId(icsp_, pic18::kIdAttempts, [this] { op_.ProcessEvents(); });
  s_.IdDevid1 = id.devid1;
  s_.IdDevid2 = id.devid2;
  ++s_.Identifications;
  s_.DiagnosticLine = Format(workflow_text::kDevidFormat, id.devid1, id.devid2);
  op_.SetDiagnosticLine(s_.DiagnosticLine);

  ChipKind kind = ClassifyDeviceId(id.devid1, id.devid2);
  // Two bit errors in the read make a PIC18F4620 out of a PIC18F452 and
  // back; the other chip's firmware would then write and verify against
  // itself and the run end "OK". The chip must say the same twice before
  // anything is erased.
  if (kind != ChipKind::ChipUnknown && pic18::ReadDeviceIdOnce(icsp_) != id) kind = ChipKind::ChipUnknown;
  if (ProgrammerStopped()) kind = ChipKind::ChipUnknown;
  if (kind == ChipKind::Chip4620) {
    hw.ChipKind = ChipKind::Chip4620;
    hw.ProgramWords = kProgramWords4620;
    hw.LoaderWords = kLoaderWords4620;
    op_.SetIndicator(Indicator::Prog4520, true);
    op_.SetIndicator(Indicator::CheckBox2, false);
    return true;
  }
  if (kind == ChipKind::Chip452) {
    hw.ChipKind = ChipKind::Chip452;
    hw.ProgramWords = kProgramWords452;
    hw.LoaderWords = kLoaderWords452;
    op_.SetIndicator(Indicator::Prog4520, false);
    op_.SetIndicator(Indicator::CheckBox2, true);
    return true;
  }

  // Sizes stay as the last good identification left them; only the kind is
  // forgotten, so chip-dependent sequences fall back to the PIC18F452 path.
  hw.ChipKind = ChipKind::ChipUnknown;
  op_.SetIndicator(Indicator::Prog4520, false);
  op_.SetIndicator(Indicator::CheckBox2, false);
  if (found->LostContact()) {
    // The bytes came from a programmer that stopped answering half way, not
    // from the chip.
    ReportProgrammerStopped();
    return false;
  }
  op_.MessageBox(BoxKind::InformationCancel, workflow_text::kWrongIdBox);
  op_.Okno(workflow_text::kChipUnknown);
  ReportStoppedProgrammer();
  return false;
}

}  // namespace terval
