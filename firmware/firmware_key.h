#pragma once
#include "firmware/rc6_cipher.h"

namespace terval {

// The key of the embedded images and of .crp files. Built afresh for every
// decryption run so it never sits in the binary as one contiguous array.
Rc6Key FirmwareKey();

}  // namespace terval
