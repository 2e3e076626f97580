#pragma once
#include <string>
#include <string_view>

namespace terval {

class Updater;

// What the debug window says, and the texts of its controls.
namespace debug_text {
inline constexpr std::string_view kCaption = "Отладка  оборудования.";
inline constexpr std::string_view kLabel1 = "Длительность RB6 10мкс.";
inline constexpr std::string_view kWrZad = "WR_Zad";
inline constexpr std::string_view kRdZad = "RD_Zad";
inline constexpr std::string_view kDelayLoop = "Задержка";
inline constexpr std::string_view kOneByteLoop = "1 байт->Чип";
inline constexpr std::string_view kEightBytesLoop = "8 байт->Чип";
inline constexpr std::string_view kReadLoop = "Гот-?";
inline constexpr std::string_view kStop = "Завершить";
inline constexpr std::string_view kMclr = "MCLR";
inline constexpr std::string_view kRb6 = "RB6";
inline constexpr std::string_view kRb7 = "RB7";
inline constexpr std::string_view kSupply = "3v/5v";
// Label1 after WR_Zad (the level written) and RD_Zad (the echo read).
inline constexpr const char* kWrittenFormat = "W=%x ";
inline constexpr const char* kReadFormat = "R=%x ";
}  // namespace debug_text

// The debug window's actions: single lines by hand, the delay line of the
// parallel-port programmer, and the endless test patterns a technician puts a
// scope on. The toggles live in CoreState::debug so a reopened window goes on
// from the last levels. No window code here: the window only forwards clicks
// and shows the returned text.
class DebugActions {
 public:
  explicit DebugActions(Updater& u) : u_(u) {}

  void FormCreate();  // clears the stop flag
  void FormClose();   // sets it, which ends a running loop

  void SpeedButton1Click();  // MCLR
  void SpeedButton2Click();  // RB6 (clock)
  void SpeedButton3Click();  // RB7 (data, inverted by both programmers)
  void SpeedButton9Click();  // 3v/5v, USB programmer only
  // WR_Zad and RD_Zad work on the parallel port whatever is selected; both
  // return the new text of Label1.
  std::string SpeedButton4Click();
  std::string SpeedButton5Click();
  void ZaverchClick();  // stop

  // Test loops; each runs until the stop flag is set.
  void SpeedButton6Click();  // "Задержка": resend the first 54 queued samples
  void SpeedButton7Click();  // "1 байт->Чип"
  void DataClick();          // "8 байт->Чип"
  void ZadClick();           // "Гот-?": repeated table reads

 private:
  // One pass's yield to the window system; true when the loop is to end.
  bool YieldAndCheckStop();

  Updater& u_;
};

}  // namespace terval
