#include <string>

#include "app/app_texts.h"
#include "app/busy_scope.h"
#include "app/detection.h"
#include "app/text_format.h"
#include "app/updater.h"

namespace terval {

namespace {

// A module without supply, or a programmer with nothing on its far end,
// reads FFh FFh; give it a fair number of chances before calling it absent.
constexpr int kIdAttempts = 101;

}  // namespace

ChipKind ClassifyDeviceId(std::uint8_t devid1, std::uint8_t devid2) {
  const std::uint8_t part = devid1 & 0xE0;
  if (part == 0x00 && devid2 == 0x0C) return ChipKind::Chip4620;
  if (part == 0x20 && devid2 == 0x04) return ChipKind::Chip452;
  return ChipKind::ChipUnknown;
}

bool Updater::DetectProgrammerAndChip() {
  BusyScope busy(*this);
  HardwareState& hw = s.hw;

  // The parallel port goes first: its delay line answers only when the
  // programmer is there. Once the USB programmer is selected these steps go to
  // it and never echo, so a selected USB programmer is kept.
  icsp.IcspStep();
  const bool lpt_present = lpt.StepEchoed();
  if (lpt_present) {
    hw.LptSelected = true;
    hw.UsbSelected = false;
    op.SetIndicator(Indicator::CheckUSB, false);
    op.SetIndicator(Indicator::CheckBox1, true);
  }
  icsp.IcspStep();

  bool usb_open = false;
  if (!lpt_present && usb.UsbOpenProgrammer()) {
    usb_open = true;
    hw.UsbSelected = true;
    hw.LptSelected = false;
    op.SetIndicator(Indicator::CheckUSB, true);
    op.SetIndicator(Indicator::CheckBox1, false);
    usb.UsbSetSupplySelect(1);
    icsp.IcspSetClock(1);
    icsp.IcspSetData(0);
    icsp.IcspSetMclr(0);
  }

  if (!hw.ProgrammerReported) {
    const std::string description(UsbTransport::kDescription);
    if (usb_open) {
      op.Okno(std::string(app_text::kProgrammerPrefix) + description + std::string(app_text::kUsbOpenedSuffix));
    } else if (lpt_present) {
      op.Okno(app_text::kLptOpened);
    } else {
      op.Okno(std::string(app_text::kProgrammerPrefix) + description +
              std::string(app_text::kUsbNotConnectedSuffix));
      op.Okno(app_text::kLptNotConnected);
      op.Okno(app_text::kNoProgrammerAdvice);
      return false;
    }
    hw.ProgrammerReported = true;
  }

  std::uint8_t devid1 = 0xFF;
  std::uint8_t devid2 = 0xFF;
  for (int attempt = 0; attempt < kIdAttempts; ++attempt) {
    icsp.IcspSetMclr(0);
    icsp.IcspSetClock(0);
    icsp.IcspSetData(1);
    icsp.IcspDelay(1500);
    icsp.IcspSetMclr(1);
    // Single-panel writes on the PIC18F252/452; harmless on the others.
    icsp.IcspSetTablePointer(0x3C0006);
    icsp.IcspCommand(0xC, false);
    icsp.IcspWriteWord(0x0000);
    icsp.IcspCoreInstruction(0x8E, 0xA6);
    icsp.IcspCoreInstruction(0x9C, 0xA6);
    icsp.IcspSetTablePointer(0x3FFFFE);
    icsp.IcspCommand(0x9, false);
    devid1 = icsp.IcspReadByte();
    icsp.IcspCommand(0x9, false);
    devid2 = icsp.IcspReadByte();
    icsp.IcspSetClock(0);
    icsp.IcspSetData(1);
    icsp.IcspSetMclr(0);
    icsp.IcspSetClock(1);
    icsp.IcspSetData(0);
    icsp.IcspSetMclr(0);
    if (devid1 != 0xFF || devid2 != 0xFF) break;
  }
  s.IdDevid1 = devid1;
  s.IdDevid2 = devid2;
  s.DiagnosticLine = Format(app_text::kDevidFormat, devid1, devid2);
  op.SetDiagnosticLine(s.DiagnosticLine);

  const ChipKind kind = ClassifyDeviceId(devid1, devid2);
  if (kind == ChipKind::Chip4620) {
    hw.ChipKind = ChipKind::Chip4620;
    hw.ProgramWords = kProgramWords4620;
    hw.LoaderWords = kLoaderWords4620;
    op.SetIndicator(Indicator::Prog4520, true);
    op.SetIndicator(Indicator::CheckBox2, false);
    return true;
  }
  if (kind == ChipKind::Chip452) {
    hw.ChipKind = ChipKind::Chip452;
    hw.ProgramWords = kProgramWords452;
    hw.LoaderWords = kLoaderWords452;
    op.SetIndicator(Indicator::Prog4520, false);
    op.SetIndicator(Indicator::CheckBox2, true);
    return true;
  }

  // Sizes stay as the last good identification left them; only the kind is
  // forgotten, so chip-dependent sequences fall back to the PIC18F452 path.
  hw.ChipKind = ChipKind::ChipUnknown;
  op.SetIndicator(Indicator::Prog4520, false);
  op.SetIndicator(Indicator::CheckBox2, false);
  op.MessageBox(BoxKind::InformationCancel, app_text::kWrongIdBox);
  op.Okno(app_text::kChipUnknown);
  return false;
}

}  // namespace terval
