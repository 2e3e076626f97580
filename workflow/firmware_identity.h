#pragma once
#include <string_view>

#include "config/chip_kind.h"

namespace terval {

// Which firmware a module got: the name and SHA-256 of the file the image was
// built from (what `terval-update --version` prints), and whether it is one
// of the demo images. An empty name: not known.
struct FirmwareIdentity {
  std::string_view name;
  std::string_view sha256;
  bool demo = false;
};

// The image built in for a chip kind ("DATAARRAY1" for the PIC18F4620,
// "DATAARRAY" otherwise); the build generates its definition.
FirmwareIdentity EmbeddedFirmwareIdentity(ChipKind kind);

}  // namespace terval
