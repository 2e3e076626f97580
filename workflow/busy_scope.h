#pragma once
#include "workflow/updater.h"

namespace terval {

// Marks an operation as running for as long as it lives. Operations nest (the
// automatic sequence runs the erase), so this counts rather than flags. An
// operation the operator starts gives every programmer a fresh hearing: one
// that stopped answering in an earlier operation may be back.
class BusyScope {
 public:
  explicit BusyScope(Updater& u) : u_(u) {
    if (u_.busy_++ == 0) u_.programmers_.ListenAgain();
  }
  ~BusyScope() { --u_.busy_; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  Updater& u_;
};

}  // namespace terval
