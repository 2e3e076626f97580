#include "workflow/updater.h"

#include "firmware/embedded_images.h"

namespace terval {

Updater::Updater(Operator& op, Backends backends, const std::vector<ProgrammerMaker>& programmers)
    : op_(op),
      reporter_(op),
      tick_(backends.tick),
      firmware_images_(EmbeddedImage),
      demo_images_(EmbeddedImageIsDemo),
      simulated_(backends.simulated),
      firmware_identities_(EmbeddedFirmwareIdentity),
      programmers_(programmers, {backends, reporter_, s_.hw}),
      icsp_(programmers_) {
  enabled_.fill(true);
  // Idle look of the automatic pair: СТОП down, ПУСК up.
  pressed_[static_cast<int>(Control::Avt_Prog_St)] = true;
}

void Updater::PrepareAtStart() {
  // ProgramWords is still the PIC18F452 size here: 32768 bytes.
  BlankImage(s_.ReferenceImage, s_.hw.ProgramWords);
  op_.SetControlPressed(Control::Avt_Prog_St, true);
}

void Updater::SetEnabled(Control c, bool on) {
  enabled_[static_cast<int>(c)] = on;
  op_.SetControlEnabled(c, on);
}

void Updater::SetPressed(Control c, bool on) {
  pressed_[static_cast<int>(c)] = on;
  op_.SetControlPressed(c, on);
}

// One save slot per control, not a stack: a second lock before the unlock
// overwrites the saved states with the locked ones.
void Updater::LockButtons(Control sender, bool lock) {
  if (lock) {
    for (int i = 0; i < kManagedControls; ++i) saved_enabled_[i] = enabled_[i];
    // СТОП is left as it was: it only changes the look of the ПУСК/СТОП pair.
    for (int i = 0; i < kManagedControls; ++i) {
      const auto c = static_cast<Control>(i);
      if (c != Control::Avt_Prog_St) SetEnabled(c, false);
    }
    SetEnabled(sender, true);
  } else {
    for (int i = 0; i < kManagedControls; ++i) SetEnabled(static_cast<Control>(i), saved_enabled_[i]);
  }
}

}  // namespace terval
