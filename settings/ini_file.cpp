#include "settings/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "settings/settings_texts.h"

namespace terval {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

bool QuotedPair(std::string_view v) { return v.size() >= 2 && IsQuote(v.front()) && v.front() == v.back(); }

bool HasLineBreak(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A value that reading would alter (blanks at its ends, a quote pair around
// it) goes out inside one more pair of quotes, which reading takes off again.
std::string EncodeValue(std::string_view value) {
  if (value.empty()) return {};
  if (IsBlank(value.front()) || IsBlank(value.back()) || QuotedPair(value)) {
    return '"' + std::string(value) + '"';
  }
  return std::string(value);
}

void CheckNames(std::string_view section, std::string_view key, std::string_view value) {
  if (section.empty() || HasLineBreak(section) || section.find(']') != std::string_view::npos ||
      Trim(section) != section) {
    throw std::invalid_argument("INI section name cannot be stored: " + std::string(section));
  }
  if (key.empty() || HasLineBreak(key) || key.find('=') != std::string_view::npos || Trim(key) != key ||
      key.front() == '[' || key.front() == ';' || key.front() == '#') {
    throw std::invalid_argument("INI key name cannot be stored: " + std::string(key));
  }
  if (HasLineBreak(value)) {
    throw std::invalid_argument("INI value with a line break cannot be stored under key " + std::string(key));
  }
}

// Reads the whole file. nullopt with errno ENOENT/ENOTDIR means there is none.
std::optional<std::string> ReadWholeFile(const std::string& path, int& error) {
  error = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  std::string data;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

IniFile IniFile::Load(const std::string& path) {
  int error = 0;
  auto data = ReadWholeFile(path, error);
  if (!data) {
    IniFile ini;
    ini.unreadable_ = error != ENOENT && error != ENOTDIR;
    return ini;
  }
  return Parse(*data);
}

IniFile IniFile::Parse(std::string_view text) {
  IniFile ini;
  if (text.starts_with(kBom)) {
    ini.bom_ = kBom;
    text.remove_prefix(kBom.size());
  }
  bool style_known = false;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    Line line;
    if (nl == std::string_view::npos) {
      line.text = text;
      text = {};
    } else {
      std::string_view body = text.substr(0, nl);
      if (!body.empty() && body.back() == '\r') {
        body.remove_suffix(1);
        line.eol = "\r\n";
      } else {
        line.eol = "\n";
      }
      line.text = body;
      text.remove_prefix(nl + 1);
      if (!style_known) {
        ini.eol_ = line.eol;
        style_known = true;
      }
    }
    ini.lines_.push_back(std::move(line));
  }
  return ini;
}

std::optional<std::string_view> IniFile::ParseHeader(const std::string& text) {
  std::string_view s = TrimLeft(text);
  if (s.empty() || s.front() != '[') return std::nullopt;
  s.remove_prefix(1);
  const std::size_t close = s.find(']');
  if (close != std::string_view::npos) s = s.substr(0, close);
  return Trim(s);
}

std::optional<IniFile::Entry> IniFile::ParseEntry(const std::string& text) {
  const std::string_view s = TrimLeft(text);
  if (s.empty() || s.front() == ';' || s.front() == '#' || s.front() == '[') return std::nullopt;
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) return std::nullopt;
  Entry e;
  e.key = Trim(std::string_view(text).substr(0, eq));
  if (e.key.empty()) return std::nullopt;
  std::size_t pos = eq + 1;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  e.value_pos = pos;
  e.value = TrimRight(std::string_view(text).substr(pos));
  return e;
}

std::optional<std::size_t> IniFile::FindSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const auto name = ParseHeader(lines_[i].text);
    if (name && SameName(*name, section)) return i;
  }
  return std::nullopt;
}

std::size_t IniFile::SectionEnd(std::size_t header) const {
  std::size_t i = header + 1;
  while (i < lines_.size() && !ParseHeader(lines_[i].text)) ++i;
  return i;
}

std::optional<std::size_t> IniFile::FindKey(std::size_t header, std::string_view key) const {
  const std::size_t end = SectionEnd(header);
  for (std::size_t i = header + 1; i < end; ++i) {
    const auto e = ParseEntry(lines_[i].text);
    if (e && SameName(e->key, key)) return i;
  }
  return std::nullopt;
}

bool IniFile::HasKey(std::string_view section, std::string_view key) const {
  const auto header = FindSection(section);
  return header && FindKey(*header, key);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const {
  const auto header = FindSection(section);
  if (!header) return std::string(fallback);
  const auto at = FindKey(*header, key);
  if (!at) return std::string(fallback);
  std::string_view value = ParseEntry(lines_[*at].text)->value;
  if (QuotedPair(value)) value = value.substr(1, value.size() - 2);
  return std::string(value);
}

std::optional<std::int32_t> IniFile::ParseInteger(std::string_view text) {
  std::string_view s = Trim(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  bool hex = false;
  if (s.starts_with('$')) {
    hex = true;
    s.remove_prefix(1);
  } else if (s.starts_with("0x") || s.starts_with("0X")) {
    hex = true;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (const char c : s) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    if (magnitude > 0xFFFFFFFFull) return std::nullopt;
  }
  if (hex) {
    // Hex text spells the 32 bits: $FFFFFFFF is -1.
    std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
  }
  if (negative) {
    if (magnitude > 0x80000000ull) return std::nullopt;
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  }
  if (magnitude > 0x7FFFFFFFull) return std::nullopt;
  return static_cast<std::int32_t>(magnitude);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
  if (!HasKey(section, key)) return fallback;
  return ParseInteger(ReadString(section, key, {})).value_or(fallback);
}

void IniFile::InsertLine(std::size_t at, std::string text) {
  if (at > 0 && lines_[at - 1].eol.empty()) {
    // A last line that ends in a lone CR keeps it as its own character: a
    // bare LF after it would make the pair one line end and take the CR out
    // of the line's value.
    Line& last = lines_[at - 1];
    last.eol = !last.text.empty() && last.text.back() == '\r' ? "\r\n" : eol_;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), eol_});
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  CheckNames(section, key, value);
  const std::string encoded = EncodeValue(value);
  const auto header = FindSection(section);
  if (!header) {
    InsertLine(lines_.size(), "[" + std::string(section) + "]");
    InsertLine(lines_.size(), std::string(key) + "=" + encoded);
    return;
  }
  if (const auto at = FindKey(*header, key)) {
    std::string& text = lines_[*at].text;
    // Keep the key as the file spells it and the spacing around '='.
    text = text.substr(0, ParseEntry(text)->value_pos) + encoded;
    return;
  }
  std::size_t insert_at = *header + 1;
  const std::size_t end = SectionEnd(*header);
  for (std::size_t i = *header + 1; i < end; ++i) {
    if (ParseEntry(lines_[i].text)) insert_at = i + 1;
  }
  InsertLine(insert_at, std::string(key) + "=" + encoded);
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

std::string IniFile::Text() const {
  std::string out = bom_;
  for (const auto& line : lines_) {
    out += line.text;
    out += line.eol;
  }
  return out;
}

void IniFile::Save(const std::string& path) const {
  namespace fs = std::filesystem;
  const auto fail = [&path]() { return std::runtime_error(settings_texts::UnableToWrite(path)); };
  // Its contents are unknown to us; writing ours would destroy them.
  if (unreadable_) throw fail();

  // Renaming over a symbolic link would replace the link; write where it points.
  std::string target = path;
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec) throw fail();
    target = resolved.string();
  }

  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed && !S_ISREG(old.st_mode)) throw fail();

  fs::path dir = fs::path(target).parent_path();
  if (dir.empty()) dir = ".";
  const std::string base = fs::path(target).filename().string();

  std::random_device rd;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 32 && fd < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(rd()));
    temp = (dir / ("." + base + suffix + ".tmp")).string();
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw fail();

  bool ok = WriteAll(fd, Text());
  if (ok && existed) {
    // The replacement should look like the file it replaces to its owner.
    ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    if (ok && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Only root may give a file away; anyone else keeps the file as theirs.
    }
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    throw fail();
  }
  // Make the rename itself durable; the file is already complete either way.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace terval
