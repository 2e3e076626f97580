#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "config/chip_kind.h"
#include "config/config_model.h"
#include "firmware/image.h"

namespace terval {

// The two record parsers of the product. They now differ only in skipConfig:
// the file variant always stores configuration records, the decrypted-text
// variant (enciphered firmware) leaves the configuration bytes alone when
// asked to.
enum class HexVariant { File, DecryptedText };

// Where a load puts what it finds: program memory, the configuration bytes to
// write, and the chip whose implemented bits the configuration is masked to.
struct HexTarget {
  Image& image;
  ConfigBytes& config_write;
  ChipKind chip;
};

// Loads Intel HEX text into the image and the configuration bytes. Result 0:
// loaded and MaskConfigWrite has run. Result -1: a record failed (or the
// text holds no record at all); the configuration bytes are not normalised.
// The caller reports a -1 as the product does ("Ошибка формата или КС"). A
// failing line stores nothing; earlier lines stay stored. The loader never
// blanks: bytes no record gives keep their value.
std::int32_t LoadHexText(const HexTarget& target, std::string_view text, HexVariant variant, std::uint8_t skipConfig);

// Whole file as bytes; throws std::runtime_error with the operator's text
// when it cannot be opened or read.
std::string ReadFirmwareFile(const std::string& path);

}  // namespace terval
