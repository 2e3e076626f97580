#pragma once
#include <QLabel>
#include <string_view>

namespace terval {

class Updater;

namespace today_text {
// The day's modules in the module log: %1 with "OK", %2 with "X".
inline constexpr std::string_view kTally = "Сегодня  OK: %1   X: %2";
inline constexpr std::string_view kHint = "Модули за сегодня по журналу модулей";
}  // namespace today_text

// Beside the status line: how many modules got "OK" and "X" today.
class TodayTally : public QLabel {
 public:
  TodayTally(Updater& u, QWidget* parent);
  void Refresh();

 private:
  Updater& u_;
};

}  // namespace terval
