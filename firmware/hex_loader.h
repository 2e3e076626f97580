#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "app/core_state.h"
#include "app/operator.h"

namespace terval {

// The two record parsers of the product. They now differ only in skipConfig:
// the file variant always stores configuration records, the decrypted-text
// variant (enciphered firmware) leaves ConfigWrite alone when asked to.
enum class HexVariant { File, DecryptedText };

// Sets bytes 0 .. 2*ProgramWords-1 of ReferenceImage to FFh, the erased state.
void BlankReferenceImage(CoreState& s);

// Loads Intel HEX text into ReferenceImage and ConfigWrite. Result 0: loaded
// and MaskConfigWrite has run. Result -1: a record failed (or the text holds
// no record at all); "Ошибка формата или КС" is in the log and ConfigWrite is
// not normalised. A failing line stores nothing; earlier lines stay stored.
// The loader never blanks: bytes no record gives keep their value.
std::int32_t LoadHexText(CoreState& s, Operator& op, std::string_view text, HexVariant variant,
                         std::uint8_t skipConfig);

// Firmware path for the current chip kind: Edit2 for the PIC18F4620, Edit5
// otherwise.
const std::string& FirmwarePath(const CoreState& s);

// Whole file as bytes; throws std::runtime_error with the operator's text
// when it cannot be opened or read.
std::string ReadFirmwareFile(const std::string& path);

// Loads the plain HEX file named by FirmwarePath. skipConfig is accepted for
// symmetry with the enciphered loaders and not used. Throws on file errors.
std::int32_t ExecuteHex(CoreState& s, Operator& op, std::uint8_t skipConfig);

}  // namespace terval
