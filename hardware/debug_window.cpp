#include "hardware/debug_window.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/main_window.h"
#include "app/updater.h"

namespace terval {

TForm_otladka::TForm_otladka(Updater& u, QWidget* parent) : QDialog(parent), u_(u), actions_(u) {
  using namespace debug_text;
  SetUpFixedDialog(this, "Form_otladka", kCaption, 293, 143, /*system_menu=*/true);

  // Panel1: the lines by hand.
  auto* panel1 = new QFrame(this);
  panel1->setObjectName("Panel1");
  panel1->setFrameShape(QFrame::StyledPanel);
  auto* p1 = new QHBoxLayout(panel1);
  p1->setContentsMargins(3, 3, 3, 3);
  p1->setSpacing(3);
  mclr_ = MakeButton("SpeedButton1", kMclr, true);
  rb6_ = MakeButton("SpeedButton2", kRb6, true);
  rb7_ = MakeButton("SpeedButton3", kRb7, true);
  supply_ = MakeButton("SpeedButton9", kSupply, true);
  for (QAbstractButton* b : {mclr_, rb6_, rb7_, supply_}) p1->addWidget(b);

  // The delay line of the parallel-port programmer.
  label1_ = new QLabel(ToQ(kLabel1), this);
  label1_->setObjectName("Label1");
  auto* wr = MakeButton("SpeedButton4", kWrZad, false);
  auto* rd = MakeButton("SpeedButton5", kRdZad, false);
  // Narrow, so that the label keeps its whole text beside them.
  wr->setMaximumWidth(56);
  rd->setMaximumWidth(56);
  auto* zad_row = new QHBoxLayout;
  zad_row->setSpacing(3);
  zad_row->addWidget(label1_, 1);
  zad_row->addWidget(wr);
  zad_row->addWidget(rd);

  // Panel3: the loops, one group whose last pressed button stays down.
  auto* panel3 = new QFrame(this);
  panel3->setObjectName("Panel3");
  panel3->setFrameShape(QFrame::StyledPanel);
  auto* p3 = new QGridLayout(panel3);
  p3->setContentsMargins(3, 3, 3, 3);
  p3->setSpacing(3);
  auto* delay = MakeButton("SpeedButton7", kDelayLoop, true);
  auto* one = MakeButton("SpeedButton8", kOneByteLoop, true);
  auto* eight = MakeButton("Data", kEightBytesLoop, true);
  auto* ready = MakeButton("Zad", kReadLoop, true);
  auto* stop = MakeButton("Zaverch", kStop, true);
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  int n = 0;
  for (QAbstractButton* b : {delay, one, eight, ready, stop}) {
    group->addButton(b);
    p3->addWidget(b, n / 3, n % 3);
    ++n;
  }

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  outer->setSpacing(3);
  outer->addWidget(panel1);
  outer->addLayout(zad_row);
  outer->addWidget(panel3);

  connect(mclr_, &QAbstractButton::clicked, this, [this] {
    actions_.SpeedButton1Click();
    ShowToggleLevels();
  });
  connect(rb6_, &QAbstractButton::clicked, this, [this] {
    actions_.SpeedButton2Click();
    ShowToggleLevels();
  });
  connect(rb7_, &QAbstractButton::clicked, this, [this] {
    actions_.SpeedButton3Click();
    ShowToggleLevels();
  });
  connect(supply_, &QAbstractButton::clicked, this, [this] {
    actions_.SpeedButton9Click();
    ShowToggleLevels();
  });
  connect(wr, &QAbstractButton::clicked, this,
          [this] { label1_->setText(QString::fromStdString(actions_.SpeedButton4Click())); });
  connect(rd, &QAbstractButton::clicked, this,
          [this] { label1_->setText(QString::fromStdString(actions_.SpeedButton5Click())); });
  connect(delay, &QAbstractButton::clicked, this, [this] { actions_.SpeedButton6Click(); });
  connect(one, &QAbstractButton::clicked, this, [this] { actions_.SpeedButton7Click(); });
  connect(eight, &QAbstractButton::clicked, this, [this] { actions_.DataClick(); });
  connect(ready, &QAbstractButton::clicked, this, [this] { actions_.ZadClick(); });
  connect(stop, &QAbstractButton::clicked, this, [this] { actions_.ZaverchClick(); });

  actions_.FormCreate();
}

QAbstractButton* TForm_otladka::MakeButton(const char* name, std::string_view caption, bool two_state) {
  auto* b = new QPushButton(ToQ(caption), this);
  b->setObjectName(name);
  b->setCheckable(two_state);
  b->setAutoDefault(false);
  return b;
}

void TForm_otladka::ShowToggleLevels() {
  const DebugToggles& t = u_.s.debug;
  mclr_->setChecked(t.mclr != 0);
  rb6_->setChecked(t.rb6 != 0);
  rb7_->setChecked(t.rb7 != 0);
  supply_->setChecked(t.supply != 0);
}

void TForm_otladka::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ShowToggleLevels();
}

void TForm_otladka::done(int result) {
  // A loop still running sees the flag at its next pass and returns.
  actions_.FormClose();
  QDialog::done(result);
}

}  // namespace terval
