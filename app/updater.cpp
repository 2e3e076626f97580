#include "app/updater.h"

namespace terval {

Updater::Updater(Operator& op_, PortIo& port, D2xx& ftdi, TickSource& tick)
    : op(op_), lpt(port, s.hw), usb(ftdi, tick, op_, s.hw), icsp(s.hw, lpt, usb) {
  usb.SetLptEchoFlagOwner(&lpt);
  enabled_.fill(true);
  // Idle look of the automatic pair: СТОП down, ПУСК up.
  pressed_[static_cast<int>(Control::Avt_Prog_St)] = true;
}

void Updater::FormCreate() {
  lpt.SetLptDataShadow(0x08);
  // ProgramWords is still the PIC18F452 size here: 32768 bytes.
  for (std::uint32_t i = 0; i < 2 * s.hw.ProgramWords; ++i) s.ReferenceImage[i] = 0xFF;
  op.SetControlPressed(Control::Avt_Prog_St, true);
}

void Updater::SetEnabled(Control c, bool on) {
  enabled_[static_cast<int>(c)] = on;
  op.SetControlEnabled(c, on);
}

void Updater::SetPressed(Control c, bool on) {
  pressed_[static_cast<int>(c)] = on;
  op.SetControlPressed(c, on);
}

// One save slot per control, not a stack: a second lock before the unlock
// overwrites the saved states with the locked ones.
void Updater::UpravlKnopk(Control sender, bool lock) {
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
