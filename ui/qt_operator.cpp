#include "ui/qt_operator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>

#include "ui/config_window.h"
#include "ui/main_window.h"
#include "ui/screen_fit.h"

namespace terval {

void QtOperator::Attach(TProg12* main, TFormConfig* config) {
  main_ = main;
  config_ = config;
}

void QtOperator::Okno(std::string_view line) {
  if (main_) main_->Memokno()->appendPlainText(ToQ(line));
}

void QtOperator::ClearLog() {
  if (main_) main_->Memokno()->clear();
}

void QtOperator::SetLogRedraw(bool enabled) {
  if (!main_) return;
  QPlainTextEdit* log = main_->Memokno();
  log->setUpdatesEnabled(enabled);
  log->viewport()->setUpdatesEnabled(enabled);
  if (enabled) log->viewport()->update();
}

void QtOperator::ScrollLogToTop() {
  if (!main_) return;
  QPlainTextEdit* log = main_->Memokno();
  log->moveCursor(QTextCursor::Start);
  log->setFocus();
  log->verticalScrollBar()->setValue(0);
  log->horizontalScrollBar()->setValue(0);
}

void QtOperator::SetGaugeMax(int max) {
  if (!main_) return;
  // A range of 0..0 would turn the bar into a busy indicator; an empty range
  // is shown as an empty bar instead.
  main_->Gauge1()->setMaximum(std::max(max, 1));
  main_->ShowProgress();
}

void QtOperator::SetGaugePosition(int position) {
  if (!main_) return;
  QProgressBar* gauge = main_->Gauge1();
  gauge->setValue(std::clamp(position, gauge->minimum(), gauge->maximum()));
  main_->ShowProgress();
}

void QtOperator::SetProgressPhase(std::string_view phase) {
  if (main_) main_->SetProgressPhase(phase);
}

void QtOperator::ProcessEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtOperator::SetFirmwareNotice(std::string_view notice) {
  if (main_) main_->SetFirmwareNotice(notice);
}

void QtOperator::SetDiagnosticLine(std::string_view text) {
  if (main_) main_->Label2()->setText(ToQ(text));
}

void QtOperator::SetStatusLine(std::string_view text) {
  if (main_) main_->Label3()->setText(ToQ(text));
}

void QtOperator::SetResult(ResultState state, std::string_view text, std::string_view time) {
  if (main_) main_->ShowResult(state, text, time);
}

void QtOperator::SetIndicator(Indicator which, bool on) {
  if (main_) main_->IndicatorBox(which)->setChecked(on);
}

void QtOperator::ShowInterface(std::string_view interface) {
  if (main_) main_->ShowInterface(interface);
}

void QtOperator::SetControlEnabled(Control which, bool enabled) {
  if (main_) main_->SetControlEnabled(which, enabled);
}

void QtOperator::SetControlPressed(Control which, bool pressed) {
  if (main_) main_->SetControlPressed(which, pressed);
}

void QtOperator::SetProtectRadio(bool protect) {
  if (!main_) return;
  // The core already knows; only the look changes.
  QSignalBlocker b1(main_->RadioButton1());
  QSignalBlocker b2(main_->RadioButton2());
  (protect ? main_->RadioButton2() : main_->RadioButton1())->setChecked(true);
}

void QtOperator::SetConfigStatus(std::string_view text) {
  if (config_) config_->SetStatus(text);
}

void QtOperator::SetBusyCursor(bool busy) {
  if (!main_ || busy == busy_cursor_) return;
  busy_cursor_ = busy;
  if (busy)
    main_->setCursor(Qt::WaitCursor);
  else
    main_->unsetCursor();
}

void QtOperator::MessageBox(BoxKind kind, std::string_view text) {
  if (box_hook) {
    box_hook(kind, text);
    return;
  }
  QMessageBox::Icon icon = QMessageBox::Information;
  QMessageBox::StandardButton button = QMessageBox::Ok;
  switch (kind) {
    case BoxKind::InformationCancel: button = QMessageBox::Cancel; break;
    case BoxKind::InformationOk: break;
    case BoxKind::Error: icon = QMessageBox::Critical; break;
  }
  QWidget* parent = QApplication::activeModalWidget();
  if (!parent) parent = main_;
  QMessageBox box(icon, BoxTitle(parent), ToQ(text), button, parent);
  box.setObjectName("OperatorBox");
  KeepOnScreen(&box);
  box.exec();
}

}  // namespace terval
