// The enciphered-firmware loader, two ways. The input as the bytes of a
// .crp file of unknown origin: it deciphers into noise, which must load or
// fail cleanly. And the input as plain text enciphered with the product's
// cipher, as terval-crp makes a .crp: it must decipher back to the same
// text and load exactly as the text itself does.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "firmware/crp_format.h"
#include "firmware/encrypted_loaders.h"
#include "firmware/firmware_key.h"
#include "fuzz_support.h"
#include "loaded_image.h"

using namespace terval;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Rc6Key key = FirmwareKey();
  static fuzz::LoadedImage raw, enciphered, plain;
  const std::span<const std::uint8_t> bytes(data, size);
  const ChipKind chip = fuzz::ChipFor(size);
  const std::uint8_t skip_config = size > 0 ? data[0] & 1 : 0;

  raw.result = LoadEncryptedFirmware(raw.Fresh(chip), bytes, key, skip_config);
  TERVAL_FUZZ_CHECK(raw.result == 0 || raw.result == -1);

  const std::vector<std::uint8_t> crp = EncryptFirmware(bytes, key);
  TERVAL_FUZZ_CHECK(crp.size() == size);
  const std::string text = DecryptFirmware(crp, key);
  TERVAL_FUZZ_CHECK(text == fuzz::AsText(data, size));

  enciphered.result = LoadEncryptedFirmware(enciphered.Fresh(chip), crp, key, skip_config);
  plain.result = LoadHexText(plain.Fresh(chip), fuzz::AsText(data, size), HexVariant::DecryptedText, skip_config);
  TERVAL_FUZZ_CHECK(enciphered.result == plain.result);
  TERVAL_FUZZ_CHECK(enciphered.image == plain.image);
  TERVAL_FUZZ_CHECK(enciphered.config == plain.config);
  return 0;
}
