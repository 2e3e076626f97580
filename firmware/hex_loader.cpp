#include "firmware/hex_loader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "config/config_model.h"
#include "firmware/firmware_texts.h"
#include "firmware/hex_digit.h"

namespace terval {

namespace {

// ":" + count(2) + address(4) + type(2) + checksum(2), and at most 255 data
// bytes since the count is one byte.
constexpr std::size_t kFixedChars = 11;
constexpr std::size_t kMaxDataBytes = 255;
constexpr std::size_t kMaxLineChars = kFixedChars + 2 * kMaxDataBytes;

// A firmware file is tens of kilobytes; anything this large is the wrong file
// (or a device node) and must not exhaust memory.
constexpr long kMaxFileBytes = 16L * 1024 * 1024;

enum RecordType : std::uint8_t {
  kData = 0x00,
  kEndOfFile = 0x01,
  kExtendedSegment = 0x02,
  kStartSegment = 0x03,
  kExtendedLinear = 0x04,
  kStartLinear = 0x05,
};

enum class Region { Program, Config, Other };

constexpr std::uint16_t kProgramSegment = 0x0000;
constexpr std::uint16_t kConfigSegment = 0x0030;

struct Record {
  std::uint8_t type = 0;
  std::uint16_t address = 0;
  std::size_t count = 0;
  std::array<std::uint8_t, kMaxDataBytes> data{};
};

std::string_view Trim(std::string_view line) {
  constexpr std::string_view kBlanks = " \t\r";
  const auto first = line.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = line.find_last_not_of(kBlanks);
  return line.substr(first, last - first + 1);
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::uint8_t ByteAt(const std::array<char, kMaxLineChars>& chars, std::size_t pos) {
  return static_cast<std::uint8_t>(HexDigitValue(chars[pos]) * 16 + HexDigitValue(chars[pos + 1]));
}

// The whole line is checked before anything of it is stored: a record that
// fails must not leave half its data in the image or in ConfigWrite.
bool ParseRecord(std::string_view line, Record& rec) {
  const std::size_t len = line.size();
  if (len < kFixedChars || len > kMaxLineChars) return false;
  if (line[0] != ':') return false;
  if ((len - kFixedChars) % 2 != 0) return false;

  std::array<char, kMaxLineChars> chars{};
  for (std::size_t i = 1; i < len; ++i) {
    chars[i] = Upper(line[i]);
    if (!IsHexDigit(chars[i])) return false;
  }

  rec.count = ByteAt(chars, 1);
  if (rec.count != (len - kFixedChars) / 2) return false;
  rec.address = static_cast<std::uint16_t>(ByteAt(chars, 3) << 8 | ByteAt(chars, 5));
  rec.type = ByteAt(chars, 7);

  unsigned sum = 0;
  for (std::size_t pos = 1; pos < len; pos += 2) sum += ByteAt(chars, pos);
  if ((sum & 0xFF) != 0) return false;

  for (std::size_t k = 0; k < rec.count; ++k) rec.data[k] = ByteAt(chars, 9 + 2 * k);

  switch (rec.type) {
    case kData: return true;
    case kEndOfFile: return rec.count == 0;
    case kExtendedLinear: return rec.count == 2;
    case kStartSegment:
    case kStartLinear: return rec.count == 4;
    default:
      // Segment addressing (02) has no meaning for PIC18 images and would
      // silently move data; every other type is not Intel HEX at all.
      return false;
  }
}

}  // namespace

std::int32_t LoadHexText(const HexTarget& target, std::string_view text, HexVariant variant, std::uint8_t skipConfig) {
  constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());

  const bool storeConfig = variant == HexVariant::File || skipConfig == 0;
  Region region = Region::Program;
  bool sawRecord = false;
  Record rec;

  while (!text.empty()) {
    const auto eol = text.find('\n');
    const std::string_view raw = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);

    const std::string_view line = Trim(raw);
    if (line.empty()) continue;  // e.g. the blank line editors leave at the end
    sawRecord = true;

    if (!ParseRecord(line, rec)) return -1;

    if (rec.type == kEndOfFile) break;
    if (rec.type == kExtendedLinear) {
      const std::uint16_t segment = static_cast<std::uint16_t>(rec.data[0] << 8 | rec.data[1]);
      region = segment == kProgramSegment  ? Region::Program
               : segment == kConfigSegment ? Region::Config
                                           : Region::Other;  // ID locations, EEPROM, ...
      continue;
    }
    if (rec.type != kData) continue;  // start addresses mean nothing to a PIC

    for (std::size_t k = 0; k < rec.count; ++k) {
      // Offsets wrap at FFFFh like the record's own 16-bit address.
      const std::uint16_t at = static_cast<std::uint16_t>(rec.address + k);
      if (region == Region::Program) {
        target.image[at] = rec.data[k];
      } else if (region == Region::Config && storeConfig && at < kConfigBytes) {
        target.config_write[at] = rec.data[k];
      }
    }
  }

  if (!sawRecord) {
    // An empty file is not firmware; loading it "successfully" would leave
    // whatever the image held and report it as the new firmware.
    return -1;
  }
  MaskConfigWrite(target.config_write, target.chip);
  return 0;
}

std::string ReadFirmwareFile(const std::string& path) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    throw std::runtime_error(std::string(firmware_text::kCannotOpen) + " \"" + path + "\": " + std::strerror(errno));
  }
  std::string bytes;
  std::array<char, 8192> chunk;
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
    bytes.append(chunk.data(), got);
    if (bytes.size() > static_cast<std::size_t>(kMaxFileBytes)) {
      throw std::runtime_error(std::string(firmware_text::kCannotRead) + " \"" + path +
                               "\": " + std::string(firmware_text::kTooLarge));
    }
    if (got < chunk.size()) break;
  }
  if (std::ferror(file.get())) {
    throw std::runtime_error(std::string(firmware_text::kCannotRead) + " \"" + path + "\": " + std::strerror(errno));
  }
  return bytes;
}

}  // namespace terval
