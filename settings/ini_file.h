#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace terval {

// An INI file with the semantics of the Windows profile functions the settings
// were first kept with: values are raw text (a backslash is just a
// backslash), section and key names match without regard to ASCII case, the
// first of duplicate sections or keys wins, integers may be written in hex.
//
// Unlike those functions it keeps the whole file in memory and writes it back
// in one piece: every line it does not change (comments, unknown keys, blank
// lines, the line ends of each line) comes out byte for byte as it went in.
class IniFile {
 public:
  IniFile() = default;

  // A file that does not exist reads as an empty INI. A file that exists but
  // cannot be read also reads empty, and Save then refuses to replace it.
  static IniFile Load(const std::string& path);
  static IniFile Parse(std::string_view text);

  // The value as written, surrounding blanks removed; a value enclosed in a
  // matching pair of quotes loses the pair. `fallback` when the key is absent.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;
  // Decimal, or hex after "$", "0x" or "0X", optionally signed. Anything else
  // (blank, trailing characters, out of 32-bit range) gives `fallback`.
  int ReadInteger(std::string_view section, std::string_view key, int fallback) const;
  bool HasKey(std::string_view section, std::string_view key) const;

  // A key that exists keeps its line; a new key goes after the last key of
  // its section, a new section at the end of the file. Names that could not
  // be read back (empty, containing a line break, '=' in a key, ']' in a
  // section) and values with a line break or NUL throw std::invalid_argument.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);

  // The file's text as Save would write it.
  std::string Text() const;

  // Writes a temporary file beside `path`, then renames it over `path`, so a
  // failure leaves the old file whole. Throws std::runtime_error with
  // "Unable to write to <path>" when it cannot.
  void Save(const std::string& path) const;

  // Parses an integer the way ReadInteger does.
  static std::optional<std::int32_t> ParseInteger(std::string_view text);

 private:
  struct Line {
    std::string text;  // without its line end
    std::string eol;   // "\r\n", "\n", or empty for a last line without one
  };
  struct Entry {
    std::string_view key;
    std::string_view value;
    std::size_t value_pos = 0;  // where the value starts in the line's text
  };

  std::optional<std::size_t> FindSection(std::string_view section) const;
  std::size_t SectionEnd(std::size_t header) const;
  std::optional<std::size_t> FindKey(std::size_t header, std::string_view key) const;
  static std::optional<Entry> ParseEntry(const std::string& text);
  static std::optional<std::string_view> ParseHeader(const std::string& text);
  void InsertLine(std::size_t at, std::string text);

  std::vector<Line> lines_;
  std::string bom_;
  std::string eol_ = "\n";  // for lines we add: the style of the file's first line end
  bool unreadable_ = false;
};

}  // namespace terval
