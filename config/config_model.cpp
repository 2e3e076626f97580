#include "config/config_model.h"

namespace terval {

void MaskConfigWrite(CoreState& s) {
  for (auto& b : s.ConfigWrite) {
    if (b == 0x00) b = 0xFF;
  }
  const ConfigBytes& mask = ConfigMask(s.hw.ChipKind);
  for (std::size_t i = 0; i < kConfigBytes; ++i) s.ConfigWrite[i] &= mask[i];
}

}  // namespace terval
