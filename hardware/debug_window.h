#pragma once
#include <QDialog>

#include "hardware/debug_actions.h"

class QAbstractButton;
class QLabel;

namespace terval {

class Updater;

// Single programmer lines by hand and the endless test patterns. Modal; a
// loop runs inside its button's press and ends when "Завершить" is pressed or
// the window closes.
class TForm_otladka : public QDialog {
  Q_OBJECT

 public:
  explicit TForm_otladka(Updater& u, QWidget* parent = nullptr);

  DebugActions& actions() { return actions_; }
  QLabel* Label1() const { return label1_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  QAbstractButton* MakeButton(const char* name, std::string_view caption, bool two_state);
  // The toggle buttons show the level they last set.
  void ShowToggleLevels();

  Updater& u_;
  DebugActions actions_;
  QLabel* label1_ = nullptr;
  QAbstractButton* mclr_ = nullptr;
  QAbstractButton* rb6_ = nullptr;
  QAbstractButton* rb7_ = nullptr;
  QAbstractButton* supply_ = nullptr;
};

}  // namespace terval
