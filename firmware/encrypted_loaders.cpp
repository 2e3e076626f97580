#include "firmware/encrypted_loaders.h"

#include <string>

#include "firmware/crp_format.h"
#include "firmware/embedded_images.h"
#include "firmware/firmware_key.h"
#include "firmware/firmware_texts.h"
#include "firmware/hex_loader.h"

namespace terval {

std::int32_t LoadEncryptedFirmware(CoreState& s, Operator& op, std::span<const std::uint8_t> data,
                                   const Rc6Key& key, std::uint8_t skipConfig) {
  const std::string text = DecryptFirmware(data, key);
  return LoadHexText(s, op, text, HexVariant::DecryptedText, skipConfig);
}

std::int32_t ExecuteCRPtoHex(CoreState& s, Operator& op, std::uint8_t skipConfig) {
  const std::string bytes = ReadFirmwareFile(FirmwarePath(s));
  const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return LoadEncryptedFirmware(s, op, {first, bytes.size()}, FirmwareKey(), skipConfig);
}

std::int32_t ExecuteResurse(CoreState& s, Operator& op, std::uint8_t skipConfig) {
  return LoadEncryptedFirmware(s, op, EmbeddedImage(s.hw.ChipKind), FirmwareKey(), skipConfig);
}

void SpeedButton7Click(CoreState& s, Operator& op) { LoadFirmwareImage(s, op, EmbeddedImage(s.hw.ChipKind)); }

void LoadFirmwareImage(CoreState& s, Operator& op, std::span<const std::uint8_t> image) {
  BlankReferenceImage(s);
  const std::int32_t result = LoadEncryptedFirmware(s, op, image, FirmwareKey(), 0);
  const std::string_view status = result == -1      ? firmware_text::kLoadFailed
                                  : s.hw.Is4620() ? firmware_text::kLoaded4620
                                                    : firmware_text::kLoaded452;
  s.StatusLine = status;
  op.SetStatusLine(status);
}

}  // namespace terval
