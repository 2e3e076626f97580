#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "app/core_state.h"
#include "app/operator.h"
#include "firmware/ini_file.h"

namespace terval {

// Sections and keys of the settings file. Older installations have these
// files on many machines, so the names never change.
namespace settings_keys {
inline constexpr std::string_view kFormConfig = "FormConfig";
inline constexpr std::string_view kFormParam = "Form_Param";
inline constexpr std::string_view kEdit2 = "Edit2";
inline constexpr std::string_view kEdit5 = "Edit5";
inline constexpr std::string_view kAdrLpt = "AdrLpt";
inline constexpr std::string_view kDefaultPath = "c:\\";
inline constexpr int kDefaultAdrLpt = 888;
std::string ConfigWriteKey(std::size_t index);  // "ConfigWrite[3]"
}  // namespace settings_keys

// <working_dir>/<program file name with its extension replaced by .ini>.
// A program name with directories counts by its last component only.
std::string SettingsPathFor(std::string_view working_dir, std::string_view program_name);

// ConfigWrite (low 8 bits of each key), both firmware paths and LptBase.
void ReadSettings(CoreState& s, const IniFile& ini);
// Edit2, Edit5 and AdrLpt, in that order. The configuration bytes are never
// written back: the file is the module's factory setting, not a scratch pad.
void WriteSettings(const CoreState& s, IniFile& ini);

// Sets s.SettingsPath and reads the file there; a missing file gives defaults.
void LoadSettings(CoreState& s, std::string_view working_dir, std::string_view program_name);
// The close-time write: nothing in update mode, otherwise Edit2, Edit5 and
// AdrLpt into the file at s.SettingsPath, which is rewritten atomically.
// Throws std::runtime_error("Unable to write to <path>") on failure.
void SaveSettingsOnClose(const CoreState& s);

// The port address typed in Edit4 (hex digits). Empty text shows the box and
// leaves LptBase as it was; returns whether an address was taken.
bool TakePortAddress(HardwareState& hw, Operator& op, std::string_view edit4_text);
// Edit4's key filter: hex digits of either case pass, everything else
// (Backspace included) is dropped.
bool Edit4AcceptsKey(char32_t ch);
// What Edit4 shows for an address: upper-case hex, no prefix (378h -> "378").
std::string LptBaseToEdit4Text(std::uint16_t base);

}  // namespace terval
