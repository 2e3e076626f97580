#include "ui/today_tally.h"

#include "ui/main_window.h"
#include "workflow/updater.h"

namespace terval {

TodayTally::TodayTally(Updater& u, QWidget* parent) : QLabel(parent), u_(u) {
  setObjectName("LabelToday");
  setToolTip(ToQ(today_text::kHint));
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Sunken);
  setAlignment(Qt::AlignCenter);
  setContentsMargins(6, 0, 6, 0);
  setFixedHeight(20);
  Refresh();
}

void TodayTally::Refresh() {
  const ModuleTally tally = u_.TodaysTally();
  setText(ToQ(today_text::kTally).arg(tally.ok).arg(tally.failed));
}

}  // namespace terval
