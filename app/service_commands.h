#pragma once
#include <cstdint>
#include <string>

#include "app/core_state.h"
#include "app/operator.h"

namespace terval {

struct CrcBytes {
  std::uint8_t d0 = 0;  // XOR of the low bytes of the application words
  std::uint8_t d1 = 0;  // XOR of the high bytes
};

// Check bytes over the application region of ReferenceImage (the loader
// words below it are not the update's): offsets 2 x LoaderWords through
// 2 x ProgramWords - 1, both taken in 16 bits as the module's checker takes
// them, so the PIC18F4620 region runs 0800h..FFFFh.
CrcBytes CalCrc(const CoreState& s);
// "d0=%x d1=%x".
std::string CrcText(CrcBytes crc);

// The two service commands without the Updater around them.
void ShowCalCrc(CoreState& s, Operator& op);
void ShowUsbDriverInstructions(Operator& op);

}  // namespace terval
