// Build-time step: enciphers the two firmware images with the firmware key
// and writes them out as C++ arrays for the updater to carry.
//
//   terval-crp-embed OUT.cpp FIRMWARE_452 FIRMWARE_4620
//
// A .crp input is already enciphered and goes in as it is; anything else is
// taken as Intel HEX text. This program links only the cipher, not the core,
// because the core itself contains its output.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/crp_format.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: terval-crp-embed OUT.cpp FIRMWARE_452 FIRMWARE_4620\n");
    return 2;
  }
  const std::string out_path = argv[1];
  const terval::Rc6Key key = terval::FirmwareKey();

  std::vector<std::uint8_t> images[2];
  for (int i = 0; i < 2; ++i) {
    const std::string in_path = argv[2 + i];
    std::vector<std::uint8_t> raw;
    if (!ReadAll(in_path, raw)) {
      std::fprintf(stderr, "terval-crp-embed: cannot read %s\n", in_path.c_str());
      return 2;
    }
    images[i] = EndsWithCrp(in_path) ? raw : terval::EncryptFirmware(raw, key);
  }

  std::ostringstream os;
  os << "// Generated at build time by terval-crp-embed from\n//   " << argv[2] << "\n//   " << argv[3]
     << "\n// Do not edit.\n"
        "#include \"firmware/embedded_images.h\"\n\n"
        "namespace terval {\n\nnamespace {\n\n";
  EmitArray(os, "DATAARRAY", images[0]);
  EmitArray(os, "DATAARRAY1", images[1]);
  os << "}  // namespace\n\n"
        "std::span<const std::uint8_t> EmbeddedImage(ChipKind kind) {\n"
        "  if (kind == ChipKind::Chip4620) return {DATAARRAY1, DATAARRAY1_size};\n"
        "  return {DATAARRAY, DATAARRAY_size};\n"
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
