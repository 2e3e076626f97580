// The INI file on any text. The input is the file, then, after NUL bytes,
// the section, key and value of one write (missing ones are taken from the
// names in the file, so writes over existing keys come often). Besides not
// crashing:
// - a file read and written back unchanged comes out byte for byte;
// - after the write and a fresh read, the key written reads the new value
//   and every other key the file had reads what it read before.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "settings/ini_file.h"

namespace {

using namespace terval;

// What a missing key reads; no stored value can hold a line break.
constexpr std::string_view kAbsent = "\n";
// Enough keys to meet every kind of line without making a run slow.
constexpr std::size_t kMaxKeys = 48;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Names match without regard to ASCII case.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

struct Key {
  std::string section;
  std::string key;
};

void AddKey(std::vector<Key>& keys, std::string_view section, std::string_view key) {
  if (keys.size() >= kMaxKeys) return;
  for (const Key& k : keys) {
    if (k.section == section && k.key == key) return;
  }
  keys.push_back({std::string(section), std::string(key)});
}

// Every key a line of the text could be, under every section the headers
// above it could name, each taken with and without a CR at the line's end.
// Some are no keys at all, and must read absent before and after alike.
std::vector<Key> KeysIn(std::string_view text) {
  std::vector<Key> keys;
  std::vector<std::string> sections{""};
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    const std::string_view variants[] = {line, line.ends_with('\r') ? line.substr(0, line.size() - 1) : line};
    if (Trim(line).starts_with('[')) sections.clear();
    for (const std::string_view l : variants) {
      const std::string_view s = Trim(l);
      if (s.starts_with('[')) {
        const std::string_view inside = s.substr(1);
        sections.emplace_back(Trim(inside.substr(0, inside.find(']'))));
        continue;
      }
      const std::size_t eq = l.find('=');
      if (eq == std::string_view::npos) continue;
      for (const std::string& section : sections) AddKey(keys, section, Trim(l.substr(0, eq)));
    }
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> fields = fuzz::Fields(fuzz::AsText(data, size), 4);
  const std::string_view text = fields[0];

  IniFile ini = IniFile::Parse(text);
  TERVAL_FUZZ_CHECK(ini.Text() == text);

  std::vector<Key> keys = KeysIn(text);
  const Key* picked = keys.empty() ? nullptr : &keys[size % keys.size()];
  const std::string section(fields.size() > 1 ? fields[1] : picked ? std::string_view(picked->section) : "S");
  const std::string key(fields.size() > 2 ? fields[2] : picked ? std::string_view(picked->key) : "K");
  const std::string value(fields.size() > 3 ? fields[3] : "v");
  AddKey(keys, section, key);

  std::vector<std::string> before;
  for (const Key& k : keys) {
    before.push_back(ini.ReadString(k.section, k.key, kAbsent));
    TERVAL_FUZZ_CHECK(ini.HasKey(k.section, k.key) == (before.back() != kAbsent));
    (void)ini.ReadInteger(k.section, k.key, 0);
  }

  try {
    ini.WriteString(section, key, value);
  } catch (const std::invalid_argument&) {
    // Refused names or values change nothing.
    TERVAL_FUZZ_CHECK(ini.Text() == text);
    return 0;
  }

  const IniFile again = IniFile::Parse(ini.Text());
  TERVAL_FUZZ_CHECK(again.ReadString(section, key, kAbsent) == value);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (SameName(keys[i].section, section) && SameName(keys[i].key, key)) continue;
    TERVAL_FUZZ_CHECK(again.ReadString(keys[i].section, keys[i].key, kAbsent) == before[i]);
  }
  return 0;
}
