#pragma once
#include <string_view>

#include "workflow/operator.h"

namespace terval {

// Names the phase the gauge measures for as long as it lives; the window
// shows it with the percentage, so a long write or read never stands there
// under the last line of the previous step.
class ProgressPhase {
 public:
  ProgressPhase(Operator& op, std::string_view name) : op_(op) { op_.SetProgressPhase(name); }
  ~ProgressPhase() { op_.SetProgressPhase({}); }
  ProgressPhase(const ProgressPhase&) = delete;
  ProgressPhase& operator=(const ProgressPhase&) = delete;

 private:
  Operator& op_;
};

}  // namespace terval
