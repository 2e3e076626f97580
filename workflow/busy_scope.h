#pragma once
#include "workflow/updater.h"

namespace terval {

// Marks an operation as running for as long as it lives. Operations nest (the
// automatic sequence runs the erase), so this counts rather than flags.
class BusyScope {
 public:
  explicit BusyScope(Updater& u) : u_(u) { ++u_.busy_; }
  ~BusyScope() { --u_.busy_; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  Updater& u_;
};

}  // namespace terval
