#include <string>

#include "app/app_texts.h"
#include "app/busy_scope.h"
#include "app/updater.h"
#include "firmware/firmware_texts.h"

namespace terval {

void Updater::SetResultText(std::string_view text) {
  s.ResultText = std::string(text);
  op.SetResult(s.ResultText);
}

// The visible erase button is SpeedButton18; its handler serves a hidden
// partner too, and the automatic sequence calls it with its own sender.
void Updater::EraseBody(Control sender) {
  UpravlKnopk(sender, true);
  BulkEraseChip();
  SetPressed(Control::SpeedButton18, false);
  UpravlKnopk(sender, false);
}

void Updater::SpeedButton12Click(Control sender) {
  if (Busy()) return;
  BusyScope busy(*this);
  SetPressed(sender, true);
  EraseBody(sender);
  SetPressed(sender, false);
}

void Updater::ProgClick() {
  if (Busy()) return;
  BusyScope busy(*this);
  SetPressed(Control::Prog, true);
  op.ClearLog();
  UpravlKnopk(Control::Prog, true);
  WriteProgramMemory();
  UpravlKnopk(Control::Prog, false);
  SetPressed(Control::Prog, false);
}

void Updater::ReadChipClick() {
  if (Busy()) return;
  BusyScope busy(*this);
  SetPressed(Control::ReadChip, true);
  UpravlKnopk(Control::ReadChip, true);
  ReadProgramMemory();
  UpravlKnopk(Control::ReadChip, false);
  s.ShowChipData = true;
  PageButtonClick(0);
  SetPressed(Control::ReadChip, false);
}

void Updater::SravnClick() {
  if (Busy()) return;
  BusyScope busy(*this);
  SetPressed(Control::Sravn, true);
  UpravlKnopk(Control::Sravn, true);
  ReadProgramMemory();
  op.ClearLog();
  op.SetLogRedraw(false);
  VerifyProgramMemory();
  UpravlKnopk(Control::Sravn, false);
  op.SetLogRedraw(true);
  SetPressed(Control::Sravn, false);
}

void Updater::Avtom_Prog_PClick(Control sender) {
  if (Busy()) return;
  BusyScope busy(*this);
  AutomaticSequence(sender);
}

void Updater::SpeedButton4Click() {
  if (Busy()) return;
  BusyScope busy(*this);
  op.SetBusyCursor(true);
  SetPressed(Control::SpeedButton4, true);
  op.ClearLog();
  op.ProcessEvents();
  AutomaticSequence(Control::SpeedButton4);
  op.SetBusyCursor(false);
  SetPressed(Control::SpeedButton4, false);
  op.ProcessEvents();
}

// СТОП only changes the look of the pair; the sequence never looks at it.
void Updater::Avt_Prog_StClick() {
  SetPressed(Control::Avt_Prog_St, true);
  SetPressed(Control::Avtom_Prog_P, false);
}

void Updater::AutomaticSequence(Control sender) {
  SetPressed(sender, true);
  if (sender == Control::Avtom_Prog_P) SetPressed(Control::Avt_Prog_St, false);

  const auto show_idle = [this] {
    SetPressed(Control::Avt_Prog_St, true);
    SetPressed(Control::Avtom_Prog_P, false);
  };
  if (!DetectProgrammerAndChip()) {
    // The big indicator must not go on saying "OK" about the previous module
    // while this one was not even reached; the log says why.
    SetResultText(app_text::kResultFailed);
    show_idle();
    return;
  }

  // Every run starts from the embedded image of the chip just identified.
  SpeedButton7Click();
  if (s.StatusLine == firmware_text::kLoadFailed) {
    // A partly loaded image must never reach the chip: stop before the erase,
    // so the module keeps whatever it ran before.
    SetResultText(app_text::kResultFailed);
    op.Okno(app_text::kProgrammingFailed);
    show_idle();
    return;
  }

  SetResultText(app_text::kResultRunning);
  bool failed = false;

  op.ClearLog();
  op.ProcessEvents();
  op.Okno(app_text::kErasing);
  EraseBody(sender);
  UpravlKnopk(sender, true);
  op.ProcessEvents();

  // Runs steps 2 to 10; returns at the step that ends the sequence.
  [&] {
    if (!WriteWordConfig(1)) failed = true;
    op.ProcessEvents();
    op.Okno(s.ConfigStatusText);
    if (failed) return;
    op.ProcessEvents();

    if (!WriteProgramMemory()) {
      failed = true;
      return;
    }
    op.ProcessEvents();

    op.Okno(app_text::kReadingChip);
    ReadProgramMemory();
    op.ProcessEvents();

    if (!VerifyProgramMemory()) {
      failed = true;
      return;
    }
    op.ProcessEvents();

    SetProtectSelected(true);
    op.ProcessEvents();

    if (!WriteWordConfig(2)) {
      failed = true;
      return;
    }
    op.ProcessEvents();

    op.Okno(s.ConfigStatusText);
    op.ProcessEvents();

    SetProtectSelected(false);
    op.ProcessEvents();
  }();

  if (failed) {
    SetResultText(app_text::kResultFailed);
    op.Okno(app_text::kProgrammingFailed);
  } else {
    SetResultText(app_text::kResultOk);
    op.Okno(app_text::kProgrammingOk);
  }
  show_idle();
  UpravlKnopk(sender, false);
}

}  // namespace terval
