#include <string>

#include "firmware/hex_digit.h"
#include "settings/settings.h"
#include "settings/settings_texts.h"
#include "workflow/updater.h"

namespace terval {

void Updater::LoadSettings(const std::string& working_dir, const std::string& program_name) {
  s_.SettingsPath = SettingsPathFor(working_dir, program_name);
  const StoredSettings stored = LoadSettingsFile(s_.SettingsPath);
  s_.ConfigWrite = stored.ConfigWrite;
  s_.Edit2 = stored.Edit2;
  s_.Edit5 = stored.Edit5;
  s_.hw.LptBase = stored.AdrLpt;
  s_.ModuleLog = stored.ModuleLog;
  s_.Device = stored.Device;
  ApplyDevice();
}

void Updater::SaveSettingsAtClose() {
  if (s_.Obnovl) return;
  // The path comes from the start-up read; without it there is no file of ours.
  if (s_.SettingsPath.empty()) return;
  StoredSettings values;
  values.Edit2 = s_.Edit2;
  values.Edit5 = s_.Edit5;
  values.AdrLpt = s_.hw.LptBase;
  values.ModuleLog = s_.ModuleLog;
  values.Device = s_.Device;
  SaveSettingsFile(s_.SettingsPath, values);
}

bool Updater::TakePortAddress(std::string_view edit4_text) {
  if (edit4_text.empty()) {
    op_.MessageBox(BoxKind::InformationOk, settings_texts::kNoPortAddress);
    return false;
  }
  std::uint16_t value = 0;
  for (char ch : edit4_text) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    value = static_cast<std::uint16_t>((value * 16) ^ HexDigitValue(ch));
  }
  s_.hw.LptBase = value;
  return true;
}

void Updater::SetFirmwarePath4620(std::string path) { s_.Edit2 = std::move(path); }

void Updater::SetFirmwarePath452(std::string path) { s_.Edit5 = std::move(path); }

void Updater::SetUpdateMode(bool on) { s_.Obnovl = on; }

}  // namespace terval
