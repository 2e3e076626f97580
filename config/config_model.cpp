#include "config/config_model.h"

#include "config/config_texts.h"

namespace terval {

void MaskConfigWrite(ConfigBytes& config_write, ChipKind kind) {
  for (auto& b : config_write) {
    if (b == 0x00) b = 0xFF;
  }
  const ConfigBytes& mask = ConfigMask(kind);
  for (std::size_t i = 0; i < kConfigBytes; ++i) config_write[i] &= mask[i];
}

std::span<const std::string_view> ConfigDescription(int index, ChipKind kind) {
  namespace tx = config_texts;
  static constexpr std::span<const std::string_view> kReservedLines{&tx::kReserved, 1};
  using Lines = std::span<const std::string_view>;
  const bool is4620 = kind == ChipKind::Chip4620;
  const auto pick = [is4620](Lines for452, Lines for4620) { return is4620 ? for4620 : for452; };
  switch (index) {
    case 0: return kReservedLines;
    case 1: return pick(tx::kConfig1H_452, tx::kConfig1H_4620);
    case 2: return pick(tx::kConfig2L_452, tx::kConfig2L_4620);
    case 3: return pick(tx::kConfig2H_452, tx::kConfig2H_4620);
    case 4: return kReservedLines;
    case 5: return pick(tx::kConfig3H_452, tx::kConfig3H_4620);
    case 6: return pick(tx::kConfig4L_452, tx::kConfig4L_4620);
    case 7: return kReservedLines;
    case 8: return tx::kConfig5L;
    case 9: return tx::kConfig5H;
    case 10: return tx::kConfig6L;
    case 11: return tx::kConfig6H;
    case 12: return tx::kConfig7L;
    case 13: return tx::kConfig7H;
    default: return {};
  }
}

std::string ByteStrToBin(std::uint8_t value) {
  std::string text(8, '0');
  for (int bit = 0; bit < 8; ++bit) {
    if (value & (1u << bit)) text[7 - bit] = '1';
  }
  return text;
}

}  // namespace terval
