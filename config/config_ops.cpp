#include <cstdint>
#include <string>

#include "app/app_texts.h"
#include "app/busy_scope.h"
#include "app/updater.h"
#include "config/config_status_texts.h"

namespace terval {

namespace {

constexpr std::uint32_t kConfigBase = 0x300000;
constexpr std::uint32_t kDevIdAddress = 0x3FFFFE;

// CONFIG5L/5H hold the code protection; they go last so that every other
// byte is in place before the chip locks itself.
constexpr int kPairOrder[] = {0, 2, 4, 6, 10, 12, 8};

void ForceBytes(ConfigBytes& c, std::uint8_t kind) {
  c[1] &= 0x0F;  // oscillator switch-over and fail-safe monitor stay off
  if (kind == 2) {
    c[8] = 0x00;   // code blocks 0..3 protected
    c[9] = 0x80;   // boot block protected, data EEPROM not
    c[11] = 0xA0;  // boot block write-protected; configuration stays writable
    c[13] = 0x00;  // boot block table-read-protected
  } else {
    c[8] = 0x0F;
    c[9] = 0xC0;
    c[10] = 0x0F;
    c[11] = 0xE0;
    c[12] = 0x0F;
    c[13] = 0x40;
  }
}

}  // namespace

void Updater::ConfigModeEntry() {
  icsp.IcspSetClock(0);
  icsp.IcspSetData(1);
  icsp.IcspDelay(1200);
  icsp.IcspSetMclr(1);
  icsp.IcspDelay(1200);
  icsp.IcspSetMclr(0);
  icsp.IcspDelay(1200);
  icsp.IcspSetMclr(1);
  icsp.IcspDelay(1200);
}

void Updater::ConfigModeExit() {
  icsp.IcspSetClock(0);
  icsp.IcspSetData(1);
  icsp.IcspSetMclr(0);
  icsp.IcspSetClock(1);
  icsp.IcspSetData(0);
}

void Updater::ReadConfigBytes() {
  for (std::size_t i = 0; i < kConfigBytes; ++i) {
    icsp.IcspCommand(0x9, false);
    s.ConfigRead[i] = icsp.IcspReadByte();
  }
}

void Updater::ReadConfigClick() {
  if (Busy()) return;
  BusyScope busy(*this);
  ConfigModeEntry();
  icsp.IcspSetTablePointer(kConfigBase);
  icsp.IcspStep();
  icsp.IcspStep();
  ReadConfigBytes();
  icsp.IcspSetTablePointer(kDevIdAddress);
  icsp.IcspCommand(0x9, false);
  s.DEVID1 = icsp.IcspReadByte();
  icsp.IcspCommand(0x9, false);
  s.DEVID2 = icsp.IcspReadByte();
  ConfigModeExit();
}

bool Updater::WriteWordConfig(std::uint8_t kind) {
  BusyScope busy(*this);
  const bool protect = kind == 2;
  const std::uint8_t saved5l = s.ConfigWrite[8];
  const std::uint8_t saved5h = s.ConfigWrite[9];
  ForceBytes(s.ConfigWrite, kind);

  ConfigModeEntry();
  icsp.IcspSetTablePointer(0x3C0006);
  icsp.IcspStep();
  icsp.IcspCommand(0xC, false);
  icsp.IcspWriteWord(0x0000);
  icsp.IcspCoreInstruction(0x8E, 0xA6);  // BSF EECON1, EEPGD
  icsp.IcspCoreInstruction(0x8C, 0xA6);  // BSF EECON1, CFGS

  // One byte per start of programming: even addresses take the operand's low
  // byte, odd ones its high byte.
  for (const int e : kPairOrder) {
    icsp.IcspSetTablePointer(kConfigBase + static_cast<std::uint32_t>(e));
    icsp.IcspCommand(0xF, false);
    icsp.IcspWriteWord(s.ConfigWrite[e]);
    icsp.IcspCommand(0x0, true);
    icsp.IcspWriteWord(0x0000);
    icsp.IcspCoreInstruction(0x2A, 0xF6);  // INCF TBLPTRL
    icsp.IcspCommand(0xF, false);
    icsp.IcspWriteWord(static_cast<std::uint16_t>(s.ConfigWrite[e + 1] * 256));
    icsp.IcspCommand(0x0, true);
    icsp.IcspWriteWord(0x0000);
  }

  icsp.IcspSetClock(0);
  icsp.IcspSetData(1);
  icsp.IcspDelay(1200);
  icsp.IcspDelay(1200);
  icsp.IcspDelay(1200);
  icsp.IcspSetTablePointer(kConfigBase);
  icsp.IcspDelay(1200);
  ReadConfigBytes();
  ConfigModeExit();

  // All eight bits: the chip reads unimplemented bits as 0, so a value the
  // chip cannot hold fails here instead of passing unnoticed.
  bool equal = true;
  for (std::size_t i = 0; i < kConfigBytes; ++i) {
    if (s.ConfigRead[i] != s.ConfigWrite[i]) {
      equal = false;
      break;
    }
  }
  if (!equal) {
    s.ConfigStatusText =
        std::string(protect ? config_status_text::kProtectFailed : config_status_text::kConfigFailed);
    op.SetConfigStatus(s.ConfigStatusText);
    return false;
  }
  s.ConfigStatusText = std::string(protect ? config_status_text::kProtectOk : config_status_text::kConfigOk);
  op.SetConfigStatus(s.ConfigStatusText);
  // The protection bytes the operator chose stay what the window shows; only
  // the chip got the forced ones.
  s.ConfigWrite[8] = saved5l;
  s.ConfigWrite[9] = saved5h;
  return true;
}

void Updater::SpeedButton13Click() {
  if (!s.ProtectSelected) return;
  if (Busy()) return;
  BusyScope busy(*this);
  const bool ok = WriteWordConfig(2);
  SetResultText(ok ? app_text::kResultOk : app_text::kResultFailed);
  op.Okno(s.ConfigStatusText);
}

void Updater::SetProtectSelected(bool protect) {
  s.ProtectSelected = protect;
  op.SetProtectRadio(protect);
}

}  // namespace terval
