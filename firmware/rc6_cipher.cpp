#include "firmware/rc6_cipher.h"

namespace terval {

namespace {

constexpr std::uint8_t kP = 0x63;  // low byte of P32 = B7E15163h
constexpr std::uint8_t kQ = 0xB9;  // low byte of Q32 = 9E3779B9h
constexpr int kRounds = 8;
constexpr int kScheduleSteps = 3 * static_cast<int>(kRc6Subkeys);  // 3 * max(c, t)

std::uint8_t Limit(std::uint8_t amount) { return amount > 7 ? 7 : amount; }

// f(x) = x(2x + 1) rotated left by lg w = 3.
std::uint8_t Mix(std::uint8_t x) { return Rc6RotateLeft(static_cast<std::uint8_t>(x * (2 * x + 1)), 3); }

}  // namespace

std::uint8_t Rc6RotateLeft(std::uint8_t x, std::uint8_t amount) {
  const unsigned m = Limit(amount);
  if (m == 0) return x;
  return static_cast<std::uint8_t>((x << m) | (x >> (8 - m)));
}

std::uint8_t Rc6RotateRight(std::uint8_t x, std::uint8_t amount) {
  const unsigned m = Limit(amount);
  if (m == 0) return x;
  return static_cast<std::uint8_t>((x >> m) | (x << (8 - m)));
}

void Rc6SetKey(SubkeyTable& table, std::span<const std::uint8_t, kRc6KeyBytes> key) {
  auto& S = table.S;
  S[0] = kP;
  for (std::size_t i = 1; i < kRc6Subkeys; ++i) S[i] = static_cast<std::uint8_t>(S[i - 1] + kQ);

  std::array<std::uint8_t, kRc6KeyBytes> L{};
  for (std::size_t j = 0; j < kRc6KeyBytes; ++j) L[j] = key[j];

  std::uint8_t A = 0, B = 0;
  for (int s = 0; s < kScheduleSteps; ++s) {
    const std::size_t i = static_cast<std::size_t>(s) % kRc6Subkeys;
    const std::size_t j = static_cast<std::size_t>(s) % kRc6KeyBytes;
    A = S[i] = Rc6RotateLeft(static_cast<std::uint8_t>(S[i] + A + B), 3);
    // The amount keeps four bits and then saturates, so 8..15 all mean 7.
    B = L[j] = Rc6RotateLeft(static_cast<std::uint8_t>(L[j] + A + B), static_cast<std::uint8_t>((A + B) & 0x0F));
  }
}

Rc6Block Rc6DecryptBlock(const SubkeyTable& table, std::span<const std::uint8_t, kRc6BlockBytes> in) {
  const auto& S = table.S;
  std::uint8_t A = static_cast<std::uint8_t>(in[0] - S[2 * kRounds + 2]);
  std::uint8_t B = in[1];
  std::uint8_t C = static_cast<std::uint8_t>(in[2] - S[2 * kRounds + 3]);
  std::uint8_t D = in[3];
  for (int k = kRounds; k >= 1; --k) {
    const std::uint8_t oldD = D;
    D = C;
    C = B;
    B = A;
    A = oldD;
    const std::uint8_t u = Mix(D);
    const std::uint8_t t = Mix(B);
    C = static_cast<std::uint8_t>(Rc6RotateRight(static_cast<std::uint8_t>(C - S[k + 1]), t) ^ u);
    A = static_cast<std::uint8_t>(Rc6RotateRight(static_cast<std::uint8_t>(A - S[k]), u) ^ t);
  }
  return {A, static_cast<std::uint8_t>(B - S[0]), C, static_cast<std::uint8_t>(D - S[1])};
}

Rc6Block Rc6EncryptBlock(const SubkeyTable& table, std::span<const std::uint8_t, kRc6BlockBytes> in) {
  const auto& S = table.S;
  std::uint8_t A = in[0];
  std::uint8_t B = static_cast<std::uint8_t>(in[1] + S[0]);
  std::uint8_t C = in[2];
  std::uint8_t D = static_cast<std::uint8_t>(in[3] + S[1]);
  for (int k = 1; k <= kRounds; ++k) {
    const std::uint8_t t = Mix(B);
    const std::uint8_t u = Mix(D);
    A = static_cast<std::uint8_t>(Rc6RotateLeft(static_cast<std::uint8_t>(A ^ t), u) + S[k]);
    C = static_cast<std::uint8_t>(Rc6RotateLeft(static_cast<std::uint8_t>(C ^ u), t) + S[k + 1]);
    const std::uint8_t oldA = A;
    A = B;
    B = C;
    C = D;
    D = oldA;
  }
  return {static_cast<std::uint8_t>(A + S[2 * kRounds + 2]), B, static_cast<std::uint8_t>(C + S[2 * kRounds + 3]), D};
}

}  // namespace terval
