#include "firmware/settings.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "app/updater.h"
#include "firmware/hex_digit.h"
#include "firmware/settings_texts.h"

namespace terval {

std::string settings_keys::ConfigWriteKey(std::size_t index) {
  return "ConfigWrite[" + std::to_string(index) + "]";
}

std::string SettingsPathFor(std::string_view working_dir, std::string_view program_name) {
  std::filesystem::path name = std::filesystem::path(program_name).filename();
  name.replace_extension(".ini");
  std::string path(working_dir);
  if (path.empty() || path.back() != '/') path += '/';
  return path + name.string();
}

void ReadSettings(CoreState& s, const IniFile& ini) {
  using namespace settings_keys;
  for (std::size_t i = 0; i < kConfigBytes; ++i) {
    s.ConfigWrite[i] = static_cast<std::uint8_t>(ini.ReadInteger(kFormConfig, ConfigWriteKey(i), 0));
  }
  s.Edit2 = ini.ReadString(kFormParam, kEdit2, kDefaultPath);
  s.Edit5 = ini.ReadString(kFormParam, kEdit5, kDefaultPath);
  s.hw.LptBase = static_cast<std::uint16_t>(ini.ReadInteger(kFormParam, kAdrLpt, kDefaultAdrLpt));
}

void WriteSettings(const CoreState& s, IniFile& ini) {
  using namespace settings_keys;
  ini.WriteString(kFormParam, kEdit2, s.Edit2);
  ini.WriteString(kFormParam, kEdit5, s.Edit5);
  ini.WriteInteger(kFormParam, kAdrLpt, s.hw.LptBase);
}

void LoadSettings(CoreState& s, std::string_view working_dir, std::string_view program_name) {
  s.SettingsPath = SettingsPathFor(working_dir, program_name);
  ReadSettings(s, IniFile::Load(s.SettingsPath));
}

void SaveSettingsOnClose(const CoreState& s) {
  if (s.Obnovl) return;
  // The path comes from the start-up read; without it there is no file of ours.
  if (s.SettingsPath.empty()) return;
  IniFile ini = IniFile::Load(s.SettingsPath);
  try {
    WriteSettings(s, ini);
  } catch (const std::invalid_argument&) {
    // A path with a line break in it cannot be kept in the file.
    throw std::runtime_error(settings_texts::UnableToWrite(s.SettingsPath));
  }
  ini.Save(s.SettingsPath);
}

bool TakePortAddress(HardwareState& hw, Operator& op, std::string_view edit4_text) {
  if (edit4_text.empty()) {
    op.MessageBox(BoxKind::InformationOk, settings_texts::kNoPortAddress);
    return false;
  }
  std::uint16_t value = 0;
  for (char ch : edit4_text) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    value = static_cast<std::uint16_t>((value * 16) ^ HexDigitValue(ch));
  }
  hw.LptBase = value;
  return true;
}

bool Edit4AcceptsKey(char32_t ch) {
  return (ch >= U'0' && ch <= U'9') || (ch >= U'a' && ch <= U'f') || (ch >= U'A' && ch <= U'F');
}

std::string LptBaseToEdit4Text(std::uint16_t base) {
  char text[8];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(base));
  return text;
}

void Updater::ReadSettings(const std::string& working_dir, const std::string& program_name) {
  LoadSettings(s, working_dir, program_name);
}

void Updater::FormClose() { SaveSettingsOnClose(s); }

bool Updater::SetAdrCom(std::string_view edit4_text) { return TakePortAddress(s.hw, op, edit4_text); }

}  // namespace terval
