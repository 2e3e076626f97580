// terval-crp: enciphers, deciphers and inspects firmware for the updater.
//
//   terval-crp [--key HEX] encrypt IN.hex OUT.crp
//   terval-crp [--key HEX] decrypt IN.crp OUT.hex
//   terval-crp [--key HEX] image (IN.hex | IN.crp | --embedded 452|4620)
//              [--chip 452|4620] [-o OUT.bin]
//
// "image" runs the updater's own load path for the chip (blank, load,
// normalise the configuration) and shows what the updater would program.
// Exit status: 0 done, 1 the firmware does not load, 2 bad usage or a file
// that cannot be read or written.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/chip_kind.h"
#include "config/config_model.h"
#include "firmware/check_bytes.h"
#include "firmware/crp_format.h"
#include "firmware/embedded_images.h"
#include "firmware/encrypted_loaders.h"
#include "firmware/firmware_key.h"
#include "firmware/firmware_texts.h"
#include "firmware/hex_digit.h"
#include "firmware/hex_loader.h"

namespace {

using terval::ChipKind;

constexpr int kExitOk = 0;
constexpr int kExitLoadFailed = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUsage =
    "usage: terval-crp [--key HEX] encrypt IN.hex OUT.crp\n"
    "       terval-crp [--key HEX] decrypt IN.crp OUT.hex\n"
    "       terval-crp [--key HEX] image (IN.hex|IN.crp|--embedded 452|4620)\n"
    "                  [--chip 452|4620] [-o OUT.bin]\n"
    "       terval-crp --version\n"
    "  --key HEX   20 hexadecimal digits; default: the updater's firmware key\n";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void WriteFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path);
}

terval::Rc6Key ParseKey(std::string_view text) {
  if (text.size() != 2 * terval::kRc6KeyBytes) throw UsageError("--key takes 20 hexadecimal digits");
  terval::Rc6Key key{};
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    if (!terval::IsHexDigit(c)) throw UsageError("--key takes 20 hexadecimal digits");
    key[i / 2] = static_cast<std::uint8_t>(key[i / 2] << 4 | terval::HexDigitValue(c));
  }
  return key;
}

ChipKind ParseChip(std::string_view text) {
  if (text == "452") return ChipKind::Chip452;
  if (text == "4620") return ChipKind::Chip4620;
  throw UsageError("chip must be 452 or 4620, not \"" + std::string(text) + "\"");
}

bool IsCrpPath(std::string_view path) {
  if (path.size() < 4) return false;
  std::string ext(path.substr(path.size() - 4));
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".crp";
}

struct Options {
  std::optional<terval::Rc6Key> key;
  std::vector<std::string> args;
  std::optional<ChipKind> chip;
  std::optional<ChipKind> embedded;
  std::string output;
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) throw UsageError(std::string(a) + " needs a value");
      return argv[++i];
    };
    if (a == "--key") {
      o.key = ParseKey(value());
    } else if (a == "--chip") {
      o.chip = ParseChip(value());
    } else if (a == "--embedded") {
      o.embedded = ParseChip(value());
    } else if (a == "-o") {
      o.output = value();
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage.data(), stdout);
      std::exit(kExitOk);
    } else if (a == "--version") {
      std::fputs("terval-crp " TERVAL_VERSION "\n", stdout);
      std::exit(kExitOk);
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError("unknown option " + std::string(a));
    } else {
      o.args.emplace_back(a);
    }
  }
  return o;
}

int Transcode(const Options& o, bool encrypt) {
  if (o.args.size() != 3 || o.chip || o.embedded || !o.output.empty()) {
    throw UsageError(std::string(encrypt ? "encrypt" : "decrypt") + " takes IN and OUT");
  }
  const terval::Rc6Key key = o.key.value_or(terval::FirmwareKey());
  const std::string in = terval::ReadFirmwareFile(o.args[1]);
  if (encrypt) {
    WriteFile(o.args[2], terval::EncryptFirmware(Bytes(in), key));
  } else {
    const std::string text = terval::DecryptFirmware(Bytes(in), key);
    WriteFile(o.args[2], Bytes(text));
  }
  return kExitOk;
}

int Image(const Options& o) {
  const bool from_file = o.args.size() == 2;
  if (from_file == o.embedded.has_value() || o.args.size() > 2) {
    throw UsageError("image takes one IN file or --embedded 452|4620");
  }
  const std::optional<ChipKind> chip = o.chip ? o.chip : o.embedded;
  if (!chip) throw UsageError("image needs --chip 452|4620");

  // What identification would have set for this chip.
  const bool is4620 = *chip == ChipKind::Chip4620;
  const std::uint32_t program_words = is4620 ? terval::kProgramWords4620 : terval::kProgramWords452;
  const std::uint32_t loader_words = is4620 ? terval::kLoaderWords4620 : terval::kLoaderWords452;
  auto image = std::make_unique<terval::Image>();
  terval::ConfigBytes config_write{};
  const terval::HexTarget target{*image, config_write, *chip};

  terval::BlankImage(*image, program_words);
  const terval::Rc6Key key = o.key.value_or(terval::FirmwareKey());
  std::int32_t result = 0;
  if (!from_file) {
    result = terval::LoadEncryptedFirmware(target, terval::EmbeddedImage(*o.embedded), key, 0);
  } else if (IsCrpPath(o.args[1])) {
    const std::string bytes = terval::ReadFirmwareFile(o.args[1]);
    result = terval::LoadEncryptedFirmware(target, Bytes(bytes), key, 0);
  } else {
    const std::string text = terval::ReadFirmwareFile(o.args[1]);
    result = terval::LoadHexText(target, text, terval::HexVariant::File, 0);
  }

  if (result != 0) std::fprintf(stderr, "%s\n", std::string(terval::firmware_text::kBadRecord).c_str());
  std::printf("result: %d\n", result);
  if (result != 0) return kExitLoadFailed;

  std::printf("ConfigWrite:");
  for (std::uint8_t b : config_write) std::printf(" %02X", b);
  std::printf("\n");
  std::printf("Cal CRC: %s\n", terval::CrcText(terval::CalCrc(*image, loader_words, program_words)).c_str());

  if (!o.output.empty()) {
    WriteFile(o.output, std::span(*image).first(2 * static_cast<std::size_t>(program_words)));
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options o = ParseOptions(argc, argv);
    if (o.args.empty()) throw UsageError("no command");
    const std::string& command = o.args[0];
    if (command == "encrypt") return Transcode(o, true);
    if (command == "decrypt") return Transcode(o, false);
    if (command == "image") return Image(o);
    throw UsageError("unknown command \"" + command + "\"");
  } catch (const UsageError& e) {
    std::fprintf(stderr, "terval-crp: %s\n%s", e.what(), kUsage.data());
    return kExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "terval-crp: %s\n", e.what());
    return kExitUsage;
  }
}
