#include <ctime>
#include <string>

#include "chip/pic18_sequences.h"
#include "workflow/busy_scope.h"
#include "workflow/text_format.h"
#include "workflow/updater.h"
#include "workflow/workflow_texts.h"

namespace terval {

namespace {

std::string TimeOfDay(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return {};
  char text[16];
  const std::size_t n = std::strftime(text, sizeof text, workflow_text::kResultTimeFormat, &local);
  return std::string(text, n);
}

}  // namespace

void Updater::ShowResult(ResultState state, std::string_view text, std::string time) {
  s_.ResultText = std::string(text);
  s_.ResultShown = state;
  s_.ResultTime = std::move(time);
  op_.SetResult(state, s_.ResultText, s_.ResultTime);
}

void Updater::ShowVerdict(Verdict verdict) {
  const bool ok = verdict == Verdict::Ok;
  ShowResult(ok ? ResultState::Ok : ResultState::Failed, ok ? workflow_text::kResultOk : workflow_text::kResultFailed,
             TimeOfDay(clock_()));
}

// The visible erase button is SpeedButton18; its handler serves a hidden
// partner too, and the automatic sequence calls it with its own sender.
void Updater::EraseBody(Control sender) {
  LockButtons(sender, true);
  BulkEraseChip();
  SetPressed(Control::SpeedButton18, false);
  LockButtons(sender, false);
}

void Updater::ReportStoppedProgrammer() {
  if (ProgrammerStopped()) op_.Okno(workflow_text::kProgrammerStopped);
}

void Updater::RunErase(Control sender) {
  if (Busy()) return;
  BusyScope busy(*this);
  SetPressed(sender, true);
  EraseBody(sender);
  SetPressed(sender, false);
  ReportStoppedProgrammer();
}

void Updater::RunProgramMemoryWrite() {
  if (Busy()) return;
  BusyScope busy(*this);
  SetPressed(Control::Prog, true);
  op_.ClearLog();
  LockButtons(Control::Prog, true);
  if (!RefuseDemoFirmware()) WriteProgramMemory();
  LockButtons(Control::Prog, false);
  SetPressed(Control::Prog, false);
  ReportStoppedProgrammer();
}

void Updater::RunChipRead() {
  if (Busy()) return;
  BusyScope busy(*this);
  SetPressed(Control::ReadChip, true);
  LockButtons(Control::ReadChip, true);
  ReadProgramMemory();
  LockButtons(Control::ReadChip, false);
  s_.ShowChipData = true;
  ShowMemoryMapPage(0);
  SetPressed(Control::ReadChip, false);
  ReportStoppedProgrammer();
}

void Updater::RunCompare() {
  if (Busy()) return;
  BusyScope busy(*this);
  SetPressed(Control::Sravn, true);
  LockButtons(Control::Sravn, true);
  ReadProgramMemory();
  op_.ClearLog();
  op_.SetLogRedraw(false);
  VerifyProgramMemory();
  LockButtons(Control::Sravn, false);
  op_.SetLogRedraw(true);
  SetPressed(Control::Sravn, false);
  ReportStoppedProgrammer();
}

UpdateResult Updater::RunAutomaticFromStart(Control sender) {
  if (Busy()) return {};
  BusyScope busy(*this);
  // A run that stops early (no programmer, no chip, no firmware) must not
  // leave its lines under the previous module's success lines.
  op_.ClearLog();
  return RecordedSequence(sender);
}

UpdateResult Updater::RunOneButtonUpdate() {
  if (Busy()) return {};
  BusyScope busy(*this);
  op_.SetBusyCursor(true);
  SetPressed(Control::SpeedButton4, true);
  op_.ClearLog();
  op_.ProcessEvents();
  const UpdateResult result = RecordedSequence(Control::SpeedButton4);
  op_.SetBusyCursor(false);
  SetPressed(Control::SpeedButton4, false);
  op_.ProcessEvents();
  return result;
}

// СТОП only changes the look of the pair; the sequence never looks at it.
void Updater::ShowStopPressed() {
  SetPressed(Control::Avt_Prog_St, true);
  SetPressed(Control::Avtom_Prog_P, false);
}

UpdateResult Updater::AutomaticSequence(Control sender) {
  SetPressed(sender, true);
  if (sender == Control::Avtom_Prog_P) SetPressed(Control::Avt_Prog_St, false);

  if (!DetectProgrammerAndChip()) {
    // The big indicator must not go on saying "OK" about the previous module
    // while this one was not even reached; the log says why.
    ShowVerdict(Verdict::Failed);
    ShowStopPressed();
    return {Verdict::Failed, UpdateStep::Detection, ProgrammerStopped() ? Silence::Programmer : Silence::None};
  }

  // Every run starts from the embedded image of the chip just identified.
  if (!LoadEmbeddedFirmware()) {
    // A partly loaded image must never reach the chip: stop before the erase,
    // so the module keeps whatever it ran before.
    ShowVerdict(Verdict::Failed);
    op_.Okno(workflow_text::kProgrammingFailed);
    ShowStopPressed();
    return {Verdict::Failed, UpdateStep::FirmwareLoad};
  }
  // A module programmed with demo firmware would leave the bench looking
  // updated and not work: refused before the erase, so it keeps what it ran.
  if (RefuseDemoFirmware()) {
    ShowVerdict(Verdict::Failed);
    ShowStopPressed();
    return {Verdict::Failed, UpdateStep::DemoFirmware};
  }

  ShowResult(ResultState::Running, workflow_text::kResultRunning, {});

  op_.ClearLog();
  op_.ProcessEvents();
  op_.Okno(workflow_text::kErasing);
  EraseBody(sender);
  LockButtons(sender, true);
  op_.ProcessEvents();

  // Steps 2 to 10; returns the step that ends the sequence, None at the end.
  // A programmer that stopped answering ends it at the step it stopped in:
  // going on would only wait out every handshake of what is left.
  const UpdateStep failed = [&] {
    if (ProgrammerStopped()) return UpdateStep::Erase;
    const bool configured = WriteConfiguration(ConfigWriteKind::Configuration);
    op_.ProcessEvents();
    op_.Okno(s_.ConfigStatusText);
    if (!configured || ProgrammerStopped()) return UpdateStep::Configuration;
    op_.ProcessEvents();

    if (!WriteProgramMemory(MemoryBefore::Erased) || ProgrammerStopped()) return UpdateStep::ProgramWrite;
    op_.ProcessEvents();

    op_.Okno(workflow_text::kReadingChip);
    ReadProgramMemory();
    op_.ProcessEvents();
    if (ProgrammerStopped()) return UpdateStep::ReadBack;

    if (!VerifyProgramMemory()) return UpdateStep::Verify;
    op_.ProcessEvents();

    SetProtectSelected(true);
    op_.ProcessEvents();

    // A failed protection write leaves a partly protected module; its status
    // line says so before the verdict does, as the configuration's does.
    const bool protected_ok = WriteConfiguration(ConfigWriteKind::Protection);
    op_.ProcessEvents();
    op_.Okno(s_.ConfigStatusText);
    if (!protected_ok || ProgrammerStopped()) return UpdateStep::Protection;
    op_.ProcessEvents();

    SetProtectSelected(false);
    op_.ProcessEvents();
    return UpdateStep::None;
  }();

  const FinalCheck check = CheckBeforeVerdict(failed);
  UpdateResult result = check.result;
  result.failed_address = FailedAddress(result.failed_step);
  if (result.failed_step == UpdateStep::Verify) result.differing_words = s_.LastDifference.words;
  ShowVerdict(result.verdict);
  op_.Okno(result.ok() ? workflow_text::kProgrammingOk : workflow_text::kProgrammingFailed);
  if (!check.line.empty()) op_.Okno(check.line);
  ShowStopPressed();
  LockButtons(sender, false);
  return result;
}

Updater::FinalCheck Updater::CheckBeforeVerdict(UpdateStep failed) {
  FinalCheck check{{Verdict::Failed, failed, Silence::None}, {}};
  UpdateResult& result = check.result;
  // A USB programmer that dropped off the bus fails its calls instead of
  // going quiet; either way the module is not to blame.
  const auto programmer_lost = [this] { return ProgrammerStopped() || programmers_.InUse().LostContact(); };
  if (!programmer_lost()) {
    const DeviceId id = pic18::ReadDeviceIdOnce(icsp_);
    const DeviceId identified{s_.IdDevid1, s_.IdDevid2};
    // After the sequence's own erase nothing is code-protected, so a read
    // that is all FFFFh or all 0000h came from lines nobody drives.
    if (id.LinesSilent() || (failed == UpdateStep::Verify && ReadbackUniform())) {
      result.silence = Silence::Module;
      check.line = workflow_text::kModuleSilent;
    } else if (id != identified) {
      check.line = Format(workflow_text::kIdChangedFormat, id.devid1, id.devid2);
    }
  }
  if (programmer_lost()) {
    result.silence = Silence::Programmer;
    check.line = workflow_text::kProgrammerStopped;
  }
  if (result.failed_step == UpdateStep::None && !check.line.empty()) result.failed_step = UpdateStep::IdentityCheck;
  if (result.failed_step == UpdateStep::None) result.verdict = Verdict::Ok;
  return check;
}

}  // namespace terval
