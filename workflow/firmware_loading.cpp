#include <string>

#include "firmware/embedded_images.h"
#include "firmware/encrypted_loaders.h"
#include "firmware/firmware_key.h"
#include "firmware/firmware_texts.h"
#include "firmware/hex_loader.h"
#include "workflow/updater.h"
#include "workflow/workflow_texts.h"

namespace terval {

namespace {

// A failed load says so in the log, as each loader of the product does.
std::int32_t Reported(Operator& op, std::int32_t result) {
  if (result == -1) op.Okno(firmware_text::kBadRecord);
  return result;
}

}  // namespace

const std::string& Updater::FirmwarePath() const { return s_.hw.Is4620() ? s_.Edit2 : s_.Edit5; }

std::int32_t Updater::LoadHexFile(std::uint8_t /*skipConfig*/) {
  // skipConfig is accepted for symmetry with the enciphered loaders: a plain
  // HEX file always brings its configuration.
  const std::string text = ReadFirmwareFile(FirmwarePath());
  s_.ReferenceIsDemo = false;
  return Reported(op_, LoadHexText({s_.ReferenceImage, s_.ConfigWrite, s_.hw.ChipKind}, text, HexVariant::File, 0));
}

std::int32_t Updater::LoadEncryptedFile(std::uint8_t skipConfig) {
  const std::string bytes = ReadFirmwareFile(FirmwarePath());
  s_.ReferenceIsDemo = false;
  const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return Reported(op_, LoadEncryptedFirmware({s_.ReferenceImage, s_.ConfigWrite, s_.hw.ChipKind}, {first, bytes.size()},
                                             FirmwareKey(), skipConfig));
}

std::int32_t Updater::LoadEmbeddedImage(std::uint8_t skipConfig) {
  s_.ReferenceIsDemo = demo_images_(s_.hw.ChipKind);
  return Reported(op_, LoadEncryptedFirmware({s_.ReferenceImage, s_.ConfigWrite, s_.hw.ChipKind},
                                             firmware_images_(s_.hw.ChipKind), FirmwareKey(), skipConfig));
}

bool Updater::LoadEmbeddedFirmware() {
  return LoadFirmwareImage(firmware_images_(s_.hw.ChipKind), demo_images_(s_.hw.ChipKind));
}

bool Updater::LoadFirmwareImage(std::span<const std::uint8_t> image, bool demo) {
  BlankImage(s_.ReferenceImage, s_.hw.ProgramWords);
  s_.ReferenceIsDemo = demo;
  // A chip read before this load was read against another image, perhaps of
  // another module: the map shows the new image until the chip is read again.
  s_.ChipReadSinceLoad = false;
  const bool loaded = Reported(op_, LoadEncryptedFirmware({s_.ReferenceImage, s_.ConfigWrite, s_.hw.ChipKind}, image,
                                                          FirmwareKey(), 0)) == 0;
  const std::string_view status =
      loaded ? firmware_text::LoadedStatus(s_.hw.Is4620(), demo) : firmware_text::kLoadFailed;
  // The log says it once for each demo image, not at every reload of it: the
  // status line and the title keep saying it.
  if (loaded && demo && s_.StatusLine != status) op_.Okno(workflow_text::kDemoFirmwareLoaded);
  s_.StatusLine = status;
  op_.SetStatusLine(status);
  op_.SetFirmwareNotice(loaded && demo ? workflow_text::kDemoFirmwareNotice : std::string_view{});
  return loaded;
}

bool Updater::RefuseDemoFirmware() {
  if (!s_.ReferenceIsDemo || simulated_ || allow_demo_firmware_) return false;
  op_.Okno(workflow_text::kDemoFirmwareRefused);
  return true;
}

}  // namespace terval
