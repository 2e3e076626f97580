#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace terval {

// RC6 with 8-bit words, 8 rounds and a 10-byte key (the module's files call it
// Rc6w8r8b10). It is not the textbook cipher: the magic constants are the low
// bytes of the 32-bit ones, data-dependent rotations saturate at 7 instead of
// wrapping modulo 8, and round k uses subkeys S[k] and S[k+1] rather than
// S[2k] and S[2k+1]. Every enciphered firmware in the field depends on these
// details, so they stay exactly as they are.

inline constexpr std::size_t kRc6KeyBytes = 10;
inline constexpr std::size_t kRc6BlockBytes = 4;
inline constexpr std::size_t kRc6Subkeys = 20;

using Rc6Key = std::array<std::uint8_t, kRc6KeyBytes>;
using Rc6Block = std::array<std::uint8_t, kRc6BlockBytes>;

struct SubkeyTable {
  std::array<std::uint8_t, kRc6Subkeys> S{};
};

// Rotations by an amount of 0..255; amounts above 7 rotate by 7.
std::uint8_t Rc6RotateLeft(std::uint8_t x, std::uint8_t amount);
std::uint8_t Rc6RotateRight(std::uint8_t x, std::uint8_t amount);

// Overwrites the whole table.
void Rc6SetKey(SubkeyTable& table, std::span<const std::uint8_t, kRc6KeyBytes> key);

Rc6Block Rc6DecryptBlock(const SubkeyTable& table, std::span<const std::uint8_t, kRc6BlockBytes> in);

// The inverse of Rc6DecryptBlock. The updater itself never enciphers; the
// terval-crp tool and the build (embedded images) do.
Rc6Block Rc6EncryptBlock(const SubkeyTable& table, std::span<const std::uint8_t, kRc6BlockBytes> in);

}  // namespace terval
