// Build-time step: enciphers the two firmware images with the firmware key
// and writes them out as C++ arrays for the updater to carry.
//
//   terval-crp-embed [--demo-452] [--demo-4620] OUT.cpp FIRMWARE_452 FIRMWARE_4620
//
// A .crp input is already enciphered and goes in as it is; anything else is
// taken as Intel HEX text. Every image is deciphered and loaded here exactly
// as the updater will load it: one that fails stops the build, naming its
// file, instead of shipping a program that fails at every run. --demo-KIND
// marks an image as a demo one, which the updater says and will not put into
// a module on real hardware. This program links only the cipher and the
// loaders, not the core, because the core itself contains its output.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/crp_format.h"
#include "firmware/encrypted_loaders.h"
#include "firmware/firmware_key.h"

namespace {

bool EndsWithCrp(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".crp";
}

bool ReadAll(const std::string& path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

void EmitArray(std::ostringstream& os, const char* name, const std::vector<std::uint8_t>& bytes) {
  // A zero-length array is not C++; keep one unused byte and say the size.
  os << "constexpr std::uint8_t " << name << "[] = {";
  if (bytes.empty()) os << "0";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) os << "\n   ";
    char cell[8];
    std::snprintf(cell, sizeof cell, " 0x%02x,", bytes[i]);
    os << cell;
  }
  os << "\n};\nconstexpr std::size_t " << name << "_size = " << bytes.size() << ";\n\n";
}

// Loads the enciphered image as the updater does for the chip it belongs to.
bool LoadsAsTheUpdaterLoadsIt(const std::vector<std::uint8_t>& image, terval::ChipKind chip,
                              const terval::Rc6Key& key) {
  auto program = std::make_unique<terval::Image>();
  terval::ConfigBytes config{};
  terval::BlankImage(*program,
                     chip == terval::ChipKind::Chip4620 ? terval::kProgramWords4620 : terval::kProgramWords452);
  return terval::LoadEncryptedFirmware({*program, config, chip}, image, key, 0) == 0;
}

struct Kind {
  const char* name;  // as in TERVAL_FIRMWARE_<name> and --demo-<name>
  const char* chip;
  terval::ChipKind kind;
};
constexpr Kind kKinds[2] = {{"452", "PIC18F252/452", terval::ChipKind::Chip452},
                            {"4620", "PIC18F4620", terval::ChipKind::Chip4620}};

}  // namespace

int main(int argc, char** argv) {
  bool demo[2] = {false, false};
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--demo-452") {
      demo[0] = true;
    } else if (arg == "--demo-4620") {
      demo[1] = true;
    } else {
      paths.emplace_back(arg);
    }
  }
  if (paths.size() != 3) {
    std::fprintf(stderr, "usage: terval-crp-embed [--demo-452] [--demo-4620] OUT.cpp FIRMWARE_452 FIRMWARE_4620\n");
    return 2;
  }
  const std::string out_path = paths[0];
  const terval::Rc6Key key = terval::FirmwareKey();

  std::vector<std::uint8_t> images[2];
  for (int i = 0; i < 2; ++i) {
    const std::string& in_path = paths[1 + i];
    std::vector<std::uint8_t> raw;
    if (!ReadAll(in_path, raw)) {
      std::fprintf(stderr, "terval-crp-embed: cannot read %s\n", in_path.c_str());
      return 2;
    }
    images[i] = EndsWithCrp(in_path) ? raw : terval::EncryptFirmware(raw, key);
    if (!LoadsAsTheUpdaterLoadsIt(images[i], kKinds[i].kind, key)) {
      std::fprintf(stderr,
                   "terval-crp-embed: the %s firmware %s (TERVAL_FIRMWARE_%s) does not load: %s\n"
                   "terval-crp-embed: the updater would show \"Ошибка загрузки\" at every run; "
                   "name a firmware that loads\n",
                   kKinds[i].chip, in_path.c_str(), kKinds[i].name,
                   EndsWithCrp(in_path) ? "after deciphering with the firmware key it is not valid Intel HEX "
                                          "(enciphered with another key, or damaged)"
                                        : "it is empty or a record fails its format or checksum test");
      return 2;
    }
  }

  std::ostringstream os;
  os << "// Generated at build time by terval-crp-embed from\n//   " << paths[1] << "\n//   " << paths[2]
     << "\n// Do not edit.\n"
        "#include \"firmware/embedded_images.h\"\n\n"
        "namespace terval {\n\nnamespace {\n\n";
  EmitArray(os, "DATAARRAY", images[0]);
  EmitArray(os, "DATAARRAY1", images[1]);
  os << "}  // namespace\n\n"
        "std::span<const std::uint8_t> EmbeddedImage(ChipKind kind) {\n"
        "  if (kind == ChipKind::Chip4620) return {DATAARRAY1, DATAARRAY1_size};\n"
        "  return {DATAARRAY, DATAARRAY_size};\n"
        "}\n\n"
        "bool EmbeddedImageIsDemo(ChipKind kind) {\n"
        "  if (kind == ChipKind::Chip4620) return "
     << (demo[1] ? "true" : "false")
     << ";\n"
        "  return "
     << (demo[0] ? "true" : "false")
     << ";\n"
        "}\n\n}  // namespace terval\n";

  // Through a temporary name, so an interrupted build never leaves half a
  // source that a later build would take as up to date.
  const std::string tmp_path = out_path + ".tmp";
  {
    std::ofstream out(tmp_path, std::ios::binary | std::ios::trunc);
    out << os.str();
    if (!out.flush()) {
      std::fprintf(stderr, "terval-crp-embed: cannot write %s\n", tmp_path.c_str());
      return 2;
    }
  }
  if (std::rename(tmp_path.c_str(), out_path.c_str()) != 0) {
    std::fprintf(stderr, "terval-crp-embed: cannot write %s\n", out_path.c_str());
    return 2;
  }
  return 0;
}
