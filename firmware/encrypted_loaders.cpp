#include "firmware/encrypted_loaders.h"

#include <string>

#include "firmware/crp_format.h"

namespace terval {

std::int32_t LoadEncryptedFirmware(const HexTarget& target, std::span<const std::uint8_t> data, const Rc6Key& key,
                                   std::uint8_t skipConfig) {
  const std::string text = DecryptFirmware(data, key);
  return LoadHexText(target, text, HexVariant::DecryptedText, skipConfig);
}

}  // namespace terval
