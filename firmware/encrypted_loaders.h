#pragma once
#include <cstdint>
#include <span>

#include "firmware/hex_loader.h"
#include "firmware/rc6_cipher.h"

namespace terval {

// Deciphers enciphered firmware in memory and loads it with the
// decrypted-text parser. The plain text never reaches the disk. An empty
// source is a failed load. Result 0 / -1 as LoadHexText.
std::int32_t LoadEncryptedFirmware(const HexTarget& target, std::span<const std::uint8_t> data, const Rc6Key& key,
                                   std::uint8_t skipConfig);

}  // namespace terval
