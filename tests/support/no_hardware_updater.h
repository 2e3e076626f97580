#pragma once
#include "support/no_hardware.h"
#include "support/recording_operator.h"
#include "workflow/updater.h"

namespace terval::test {

// An updater with a recording operator and no hardware behind it.
struct NoHardwareUpdater {
  RecordingOperator op;
  NoPort port;
  NoFtdi ftdi;
  NoTick tick;
  Updater u{op, {port, ftdi, tick}};
};

}  // namespace terval::test
