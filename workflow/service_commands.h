#pragma once
#include "workflow/operator.h"

namespace terval {

// "Инструкция по установке драйвера USB" without the Updater around it.
void ShowUsbDriverInstructions(Operator& op);

}  // namespace terval
