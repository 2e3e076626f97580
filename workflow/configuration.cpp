#include <cstdint>
#include <string>

#include "chip/pic18_sequences.h"
#include "config/config_status_texts.h"
#include "workflow/busy_scope.h"
#include "workflow/updater.h"
#include "workflow/workflow_texts.h"

namespace terval {

namespace {

void ForceBytes(ConfigBytes& c, ConfigWriteKind kind) {
  c[1] &= 0x0F;  // oscillator switch-over and fail-safe monitor stay off
  if (kind == ConfigWriteKind::Protection) {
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

void Updater::ReadConfiguration() {
  if (Busy()) return;
  BusyScope busy(*this);
  DeviceId id;
  pic18::ReadConfiguration(icsp_, s_.ConfigRead, id);
  s_.DEVID1 = id.devid1;
  s_.DEVID2 = id.devid2;
}

bool Updater::WriteConfiguration(ConfigWriteKind kind) {
  BusyScope busy(*this);
  const bool protect = kind == ConfigWriteKind::Protection;
  const std::uint8_t saved5l = s_.ConfigWrite[8];
  const std::uint8_t saved5h = s_.ConfigWrite[9];
  ForceBytes(s_.ConfigWrite, kind);

  pic18::WriteConfiguration(icsp_, s_.ConfigWrite, s_.ConfigRead);

  // All eight bits: the chip reads unimplemented bits as 0, so a value the
  // chip cannot hold fails here instead of passing unnoticed.
  if (s_.ConfigRead != s_.ConfigWrite) {
    s_.ConfigStatusText = std::string(protect ? config_status_text::kProtectFailed : config_status_text::kConfigFailed);
    op_.SetConfigStatus(s_.ConfigStatusText);
    return false;
  }
  s_.ConfigStatusText = std::string(protect ? config_status_text::kProtectOk : config_status_text::kConfigOk);
  op_.SetConfigStatus(s_.ConfigStatusText);
  // The protection bytes the operator chose stay what the window shows; only
  // the chip got the forced ones.
  s_.ConfigWrite[8] = saved5l;
  s_.ConfigWrite[9] = saved5h;
  return true;
}

void Updater::RunProtectionWrite() {
  if (!s_.ProtectSelected) return;
  if (Busy()) return;
  BusyScope busy(*this);
  const bool ok = WriteConfiguration(ConfigWriteKind::Protection);
  ShowVerdict(ok ? Verdict::Ok : Verdict::Failed);
  op_.Okno(s_.ConfigStatusText);
}

void Updater::SetProtectSelected(bool protect) {
  s_.ProtectSelected = protect;
  op_.SetProtectRadio(protect);
}

void Updater::SetConfigWriteByte(std::size_t index, std::uint8_t value) {
  if (index < kConfigBytes) s_.ConfigWrite[index] = value;
}

void Updater::ClearConfigStatus() { s_.ConfigStatusText.clear(); }

}  // namespace terval
