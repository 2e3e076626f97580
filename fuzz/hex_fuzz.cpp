// The Intel HEX record parser, both variants, on any text. Besides not
// crashing: the two variants store the same image and configuration, and
// the decrypted-text variant asked to skip the configuration leaves it
// untouched and stores the same image.
#include <cstddef>
#include <cstdint>

#include "firmware/hex_loader.h"
#include "fuzz_support.h"
#include "loaded_image.h"

namespace {

using namespace terval;
using fuzz::LoadedImage;

void Load(LoadedImage& out, std::string_view text, ChipKind chip, HexVariant variant, std::uint8_t skip_config) {
  out.result = LoadHexText(out.Fresh(chip), text, variant, skip_config);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static LoadedImage file, decrypted, skipped;
  const std::string_view text = fuzz::AsText(data, size);
  const ChipKind chip = fuzz::ChipFor(size);

  Load(file, text, chip, HexVariant::File, 1);
  Load(decrypted, text, chip, HexVariant::DecryptedText, 0);
  Load(skipped, text, chip, HexVariant::DecryptedText, 1);

  TERVAL_FUZZ_CHECK(file.result == 0 || file.result == -1);
  TERVAL_FUZZ_CHECK(decrypted.result == file.result && skipped.result == file.result);
  TERVAL_FUZZ_CHECK(decrypted.image == file.image && skipped.image == file.image);
  TERVAL_FUZZ_CHECK(decrypted.config == file.config);
  // Skipped, the configuration keeps what it was; a good load still masks
  // it to the chip's implemented bits.
  ConfigBytes untouched;
  untouched.fill(LoadedImage::kUntouched);
  if (file.result == 0) MaskConfigWrite(untouched, chip);
  TERVAL_FUZZ_CHECK(skipped.config == untouched);
  return 0;
}
