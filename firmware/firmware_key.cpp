#include "firmware/firmware_key.h"

namespace terval {

Rc6Key FirmwareKey() {
  Rc6Key key{};
  std::uint8_t b = 0x5D;
  key[0] = b;
  b = static_cast<std::uint8_t>(b * 3 + 0x11);
  key[1] = b;  // 28h
  key[2] = 0xC4;
  key[3] = static_cast<std::uint8_t>(key[0] ^ 0xEA);  // B7h
  b = static_cast<std::uint8_t>(key[2] + key[1]);
  key[4] = b;  // ECh
  key[5] = 0x17;
  key[6] = static_cast<std::uint8_t>((key[5] << 2) | 0x02);  // 5Eh
  key[7] = 0x93;
  b = static_cast<std::uint8_t>(~key[7]);
  key[8] = b;                                           // 6Ch
  key[9] = static_cast<std::uint8_t>(key[3] - key[5]);  // A0h
  return key;
}

}  // namespace terval
