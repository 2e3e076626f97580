#pragma once
#include <cstdint>
#include <span>

#include "app/core_state.h"
#include "app/operator.h"
#include "firmware/rc6_cipher.h"

namespace terval {

// Deciphers enciphered firmware in memory and loads it with the
// decrypted-text parser. The plain text never reaches the disk. An empty
// source is a failed load. Result 0 / -1 as LoadHexText.
std::int32_t LoadEncryptedFirmware(CoreState& s, Operator& op, std::span<const std::uint8_t> data,
                                   const Rc6Key& key, std::uint8_t skipConfig);

// The .crp file named by FirmwarePath. Throws std::runtime_error when the
// file cannot be read.
std::int32_t ExecuteCRPtoHex(CoreState& s, Operator& op, std::uint8_t skipConfig);

// The embedded image of the current chip kind.
std::int32_t ExecuteResurse(CoreState& s, Operator& op, std::uint8_t skipConfig);

// The load action: blank ReferenceImage, load the embedded image of the
// identified chip, say on the status line how it went.
void SpeedButton7Click(CoreState& s, Operator& op);

// SpeedButton7Click over a given enciphered image (firmware key,
// configuration stored), for callers and tests that bring their own.
void LoadFirmwareImage(CoreState& s, Operator& op, std::span<const std::uint8_t> image);

}  // namespace terval
