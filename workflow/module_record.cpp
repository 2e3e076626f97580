#include "workflow/module_record.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace terval {

namespace {

// Length of the UTF-8 sequence starting at s[i], 0 when it is not a valid
// one (stray continuation byte, overlong form, surrogate, past U+10FFFF).
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  std::uint32_t cp = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// A JSON string. Host names, serial numbers and file names come from
// outside; a byte that is not UTF-8 becomes U+FFFD rather than a line that
// no JSON reader accepts.
void AppendString(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
      ++i;
    } else if (const std::size_t n = Utf8Length(s, i); n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  out += '"';
}

class JsonLine {
 public:
  void Key(std::string_view key) {
    out_ += out_.empty() ? "{" : ",";
    AppendString(out_, key);
    out_ += ':';
  }
  void Text(std::string_view key, std::string_view value) {
    Key(key);
    if (value.empty()) {
      out_ += "null";
    } else {
      AppendString(out_, value);
    }
  }
  void Raw(std::string_view key, std::string_view value) {
    Key(key);
    out_ += value;
  }
  std::string Done() { return out_ + "}"; }

 private:
  std::string out_;
};

std::string Hex(unsigned value, const char* format) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// ---- reading --------------------------------------------------------------

class FlatJsonReader {
 public:
  explicit FlatJsonReader(std::string_view text) : s_(text) {}

  std::optional<FlatJson> Object() {
    FlatJson out;
    Blanks();
    if (!Take('{')) return std::nullopt;
    Blanks();
    if (!Take('}')) {
      do {
        Blanks();
        std::string key;
        if (!String(key)) return std::nullopt;
        Blanks();
        if (!Take(':')) return std::nullopt;
        Blanks();
        auto value = Value();
        if (!value) return std::nullopt;
        out.insert_or_assign(std::move(key), std::move(*value));
        Blanks();
      } while (Take(','));
      if (!Take('}')) return std::nullopt;
    }
    Blanks();
    if (i_ != s_.size()) return std::nullopt;
    return out;
  }

 private:
  bool Take(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  void Blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
  }
  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool Hex4(std::uint32_t& v) {
    if (i_ + 4 > s_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const int d = HexDigit(s_[i_++]);
      if (d < 0) return false;
      v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
  }
  static void PutUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!Hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!Word("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          PutUtf8(out, cp);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool Number(double& out) {
    const std::size_t start = i_;
    Take('-');
    if (Take('0')) {
    } else if (i_ < s_.size() && s_[i_] >= '1' && s_[i_] <= '9') {
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    } else {
      return false;
    }
    if (Take('.')) {
      const std::size_t digits = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      if (i_ == digits) return false;
    }
    if (Take('e') || Take('E')) {
      if (!Take('+')) Take('-');
      const std::size_t digits = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      if (i_ == digits) return false;
    }
    out = std::strtod(std::string(s_.substr(start, i_ - start)).c_str(), nullptr);
    return true;
  }
  std::optional<JsonScalar> Value() {
    if (i_ >= s_.size()) return std::nullopt;
    if (s_[i_] == '"') {
      std::string text;
      if (!String(text)) return std::nullopt;
      return JsonScalar(std::move(text));
    }
    if (Word("null")) return JsonScalar(nullptr);
    if (Word("true")) return JsonScalar(true);
    if (Word("false")) return JsonScalar(false);
    double number = 0;
    if (Number(number)) return JsonScalar(number);
    return std::nullopt;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

std::string ToJsonLine(const ModuleRecord& r) {
  JsonLine j;
  j.Text("time", r.time);
  j.Text("station", r.station);
  j.Text("programmer", r.programmer);
  j.Text("interface", r.interface);
  j.Text("serial", r.serial);
  j.Text("chip", r.chip);
  j.Text("devid1", r.devid1 ? Hex(*r.devid1, "%02x") : "");
  j.Text("devid2", r.devid2 ? Hex(*r.devid2, "%02x") : "");
  j.Raw("revision", r.devid1 ? std::to_string(*r.devid1 & 0x1F) : "null");
  j.Text("firmware", r.firmware);
  j.Text("firmware_sha256", r.firmware_sha256);
  j.Raw("demo_firmware", r.demo_firmware ? (*r.demo_firmware ? "true" : "false") : "null");
  j.Text("verdict", r.verdict);
  j.Text("failed_step", r.failed_step);
  j.Text("failed_address", r.failed_address ? Hex(*r.failed_address, "%04xh") : "");
  j.Raw("differing_words", std::to_string(r.differing_words));
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%u.%03u", r.duration_ms / 1000, r.duration_ms % 1000);
  j.Raw("duration_s", seconds);
  return j.Done();
}

std::optional<FlatJson> ParseFlatJson(std::string_view text) { return FlatJsonReader(text).Object(); }

std::string LocalTimeIso8601(std::time_t t) {
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return {};
  char text[40];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) return {};
  // strftime gives +0300; ISO 8601's extended form writes +03:00.
  const std::string_view s = text;
  if (s.size() < 5) return std::string(s);
  return std::string(s.substr(0, s.size() - 2)) + ":" + std::string(s.substr(s.size() - 2));
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace terval
