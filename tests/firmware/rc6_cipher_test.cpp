#include "firmware/rc6_cipher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/crp_format.h"
#include "firmware/firmware_key.h"

namespace terval {
namespace {

const Rc6Key kKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x10, 0x32};

// Worked out from the rules with a separate model, not with this code.
TEST(Rc6Cipher, KnownSubkeysAndDecryptions) {
  SubkeyTable table;
  Rc6SetKey(table, kKey);
  const std::array<std::uint8_t, kRc6Subkeys> expected = {0xC3, 0xB0, 0x78, 0x18, 0x64, 0xBB, 0x91, 0x4B, 0x0B, 0x63,
                                                          0x66, 0x40, 0xED, 0x27, 0xC2, 0xF2, 0x20, 0xE9, 0x89, 0x8F};
  EXPECT_EQ(table.S, expected);

  struct Case {
    Rc6Block in, out;
  };
  const Case cases[] = {
      {{0x00, 0x00, 0x00, 0x00}, {0xB4, 0x3B, 0x8B, 0x80}},
      {{0x3A, 0x31, 0x30, 0x30}, {0xC7, 0x6B, 0x9C, 0x8D}},
      {{0xDE, 0xAD, 0xBE, 0xEF}, {0xE6, 0xE0, 0x48, 0x07}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rc6DecryptBlock(table, c.in), c.out);
    EXPECT_EQ(Rc6EncryptBlock(table, c.out), c.in);
  }
}

TEST(Rc6Cipher, SettingTheSameKeyAgainGivesTheSameTable) {
  SubkeyTable first, second;
  Rc6SetKey(first, kKey);
  Rc6SetKey(second, FirmwareKey());
  Rc6SetKey(second, kKey);  // completely overwritten, nothing of the other key left
  EXPECT_EQ(first.S, second.S);
}

TEST(Rc6Cipher, EncryptAndDecryptAreInverse) {
  const Rc6Key keys[] = {kKey, FirmwareKey(), Rc6Key{},
                         Rc6Key{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
  for (const Rc6Key& key : keys) {
    SubkeyTable table;
    Rc6SetKey(table, key);
    std::uint32_t x = 0x12345678;
    for (int n = 0; n < 5000; ++n) {
      x = x * 1664525u + 1013904223u;
      const Rc6Block block = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8),
                              static_cast<std::uint8_t>(x >> 16), static_cast<std::uint8_t>(x >> 24)};
      const Rc6Block enc = Rc6EncryptBlock(table, block);
      ASSERT_EQ(Rc6DecryptBlock(table, enc), block);
      ASSERT_EQ(Rc6EncryptBlock(table, Rc6DecryptBlock(table, block)), block);
    }
  }
}

TEST(Rc6Cipher, RotationAmountSaturatesAtSeven) {
  struct Case {
    std::uint8_t x, amount, left, right;
  };
  const Case cases[] = {
      {0x81, 0, 0x81, 0x81},                                                   // nothing to do
      {0x81, 1, 0x03, 0xC0},  {0x81, 7, 0xC0, 0x03},   {0x81, 8, 0xC0, 0x03},  // modulo 8 would leave 81h
      {0x81, 9, 0xC0, 0x03},                                                   // modulo 8 would rotate by 1
      {0x81, 15, 0xC0, 0x03}, {0x81, 255, 0xC0, 0x03}, {0x01, 3, 0x08, 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.amount));
    EXPECT_EQ(Rc6RotateLeft(c.x, c.amount), c.left);
    EXPECT_EQ(Rc6RotateRight(c.x, c.amount), c.right);
  }
}

// RC6-8/8/10 as published, to show that files of the field do not decrypt
// with it (and so nobody "fixes" the cipher back to it).
struct TextbookRc6 {
  std::array<std::uint8_t, 20> S{};
  static std::uint8_t Rol(std::uint8_t x, unsigned n) {
    n &= 7;
    return n == 0 ? x : static_cast<std::uint8_t>((x << n) | (x >> (8 - n)));
  }
  static std::uint8_t Ror(std::uint8_t x, unsigned n) {
    n &= 7;
    return n == 0 ? x : static_cast<std::uint8_t>((x >> n) | (x << (8 - n)));
  }
  explicit TextbookRc6(const Rc6Key& key) {
    S[0] = 0xB7;
    for (int i = 1; i < 20; ++i) S[i] = static_cast<std::uint8_t>(S[i - 1] + 0x9F);
    Rc6Key L = key;
    std::uint8_t A = 0, B = 0;
    for (int s = 0; s < 60; ++s) {
      A = S[s % 20] = Rol(static_cast<std::uint8_t>(S[s % 20] + A + B), 3);
      B = L[s % 10] = Rol(static_cast<std::uint8_t>(L[s % 10] + A + B), (A + B) & 7);
    }
  }
  Rc6Block Decrypt(const Rc6Block& in) const {
    std::uint8_t A = static_cast<std::uint8_t>(in[0] - S[18]), B = in[1];
    std::uint8_t C = static_cast<std::uint8_t>(in[2] - S[19]), D = in[3];
    for (int i = 8; i >= 1; --i) {
      const std::uint8_t a = D, b = A, c = B, d = C;
      A = a, B = b, C = c, D = d;
      const std::uint8_t u = Rol(static_cast<std::uint8_t>(D * (2 * D + 1)), 3);
      const std::uint8_t t = Rol(static_cast<std::uint8_t>(B * (2 * B + 1)), 3);
      C = static_cast<std::uint8_t>(Ror(static_cast<std::uint8_t>(C - S[2 * i + 1]), t) ^ u);
      A = static_cast<std::uint8_t>(Ror(static_cast<std::uint8_t>(A - S[2 * i]), u) ^ t);
    }
    return {A, static_cast<std::uint8_t>(B - S[0]), C, static_cast<std::uint8_t>(D - S[1])};
  }
};

TEST(Rc6Cipher, DiffersFromTextbookRc6) {
  const TextbookRc6 textbook(kKey);
  SubkeyTable table;
  Rc6SetKey(table, kKey);
  EXPECT_NE(table.S, textbook.S);
  int differing = 0;
  for (int v = 0; v < 256; ++v) {
    const auto b = static_cast<std::uint8_t>(v);
    const Rc6Block block = {b, static_cast<std::uint8_t>(b ^ 0x5A), static_cast<std::uint8_t>(b + 7), b};
    if (Rc6DecryptBlock(table, block) != textbook.Decrypt(block)) ++differing;
  }
  EXPECT_EQ(differing, 256);
}

// Every enciphered firmware in the field was made with this key.
TEST(FirmwareKey, IsTheFieldKey) {
  const Rc6Key expected = {0x5D, 0x28, 0xC4, 0xB7, 0xEC, 0x17, 0x5E, 0x93, 0x6C, 0xA0};
  EXPECT_EQ(FirmwareKey(), expected);
}

TEST(CrpFormat, WholeBlocksAreEncipheredAndATailIsKeptAsItIs) {
  const std::string text = ":00000001FF\r\n";  // 13 bytes: three blocks and one byte
  for (std::size_t len = 0; len <= text.size(); ++len) {
    SCOPED_TRACE(len);
    const std::vector<std::uint8_t> plain(text.begin(), text.begin() + static_cast<long>(len));
    const std::vector<std::uint8_t> enc = EncryptFirmware(plain, kKey);
    ASSERT_EQ(enc.size(), len);
    const std::size_t whole = len / 4 * 4;
    for (std::size_t i = whole; i < len; ++i) EXPECT_EQ(enc[i], plain[i]);
    SubkeyTable table;
    Rc6SetKey(table, kKey);
    for (std::size_t i = 0; i < whole; i += 4) {
      const Rc6Block block = {plain[i], plain[i + 1], plain[i + 2], plain[i + 3]};
      const Rc6Block cipher = Rc6EncryptBlock(table, block);
      EXPECT_TRUE(std::equal(cipher.begin(), cipher.end(), enc.begin() + static_cast<long>(i)));
    }
    EXPECT_EQ(DecryptFirmware(enc, kKey), std::string(plain.begin(), plain.end()));
  }
}

}  // namespace
}  // namespace terval
