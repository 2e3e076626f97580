#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "firmware/rc6_cipher.h"

namespace terval {

// Enciphered firmware (.crp files and the embedded images): the Intel HEX
// text cut into 4-byte blocks counted from the first byte, each enciphered on
// its own. No header, no padding; a tail of 1 to 3 bytes is stored as it is.

// Returns the plain text; it stays in memory only.
std::string DecryptFirmware(std::span<const std::uint8_t> data, const Rc6Key& key);

std::vector<std::uint8_t> EncryptFirmware(std::span<const std::uint8_t> text, const Rc6Key& key);

}  // namespace terval
