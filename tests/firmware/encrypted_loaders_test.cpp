#include "firmware/encrypted_loaders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/crp_format.h"
#include "firmware/embedded_images.h"
#include "firmware/firmware_key.h"

namespace terval {
namespace {

const std::string kSmallHex =
    ":020000040000FA\r\n"
    ":0400100001020304E2\r\n"
    ":020000040030CA\r\n"
    ":0100010022DC\r\n"
    ":00000001FF\r\n";

std::vector<std::uint8_t> Encrypt(const std::string& text, const Rc6Key& key) {
  return EncryptFirmware(std::vector<std::uint8_t>(text.begin(), text.end()), key);
}

TEST(LoadEncryptedFirmware, DeciphersWithTheKeyAndLoadsTheText) {
  Image image{};
  image.fill(0xFF);
  ConfigBytes config{};
  ASSERT_EQ(
      LoadEncryptedFirmware({image, config, ChipKind::Chip452}, Encrypt(kSmallHex, FirmwareKey()), FirmwareKey(), 0),
      0);
  EXPECT_EQ(image[0x10], 0x01);
  EXPECT_EQ(image[0x13], 0x04);
  EXPECT_EQ(config[1], 0x22);

  Rc6Key other = FirmwareKey();
  other[0] ^= 0x01;
  Image untouched{};
  ConfigBytes kept{};
  EXPECT_EQ(LoadEncryptedFirmware({untouched, kept, ChipKind::Chip452}, Encrypt(kSmallHex, other), FirmwareKey(), 0),
            -1);
  EXPECT_EQ(LoadEncryptedFirmware({untouched, kept, ChipKind::Chip452}, {}, FirmwareKey(), 0), -1);
}

// Every build carries one image per chip kind, and both load.
TEST(LoadEncryptedFirmware, TheEmbeddedImagesLoad) {
  for (const ChipKind kind : {ChipKind::Chip452, ChipKind::Chip4620}) {
    Image image{};
    ConfigBytes config{};
    ASSERT_FALSE(EmbeddedImage(kind).empty());
    EXPECT_EQ(LoadEncryptedFirmware({image, config, kind}, EmbeddedImage(kind), FirmwareKey(), 0), 0) << int(kind);
  }
}

}  // namespace
}  // namespace terval
