#include "app/updater.h"
#include "firmware/encrypted_loaders.h"

namespace terval {

void Updater::SpeedButton7Click() { ::terval::SpeedButton7Click(s, op); }

}  // namespace terval
