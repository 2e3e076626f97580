#pragma once
#include <string>
#include <string_view>

namespace terval {

class Updater;

namespace debug_text {
// Label1 after writing the delay line (the level written) and reading its
// echo (the level read).
inline constexpr const char* kWrittenFormat = "W=%x ";
inline constexpr const char* kReadFormat = "R=%x ";
}  // namespace debug_text

// The debug window's operations: single lines by hand, the delay line of a
// handshake programmer, and the endless test patterns a technician puts a
// scope on. The toggles live in the core state so a reopened window goes on
// from the last levels. No window code here: the window forwards its clicks.
class DebugLines {
 public:
  explicit DebugLines(Updater& u) : u_(u) {}

  void ClearStop();  // window opened
  void Stop();       // window closed or "Завершить": ends a running loop

  void ToggleMclr();
  void ToggleClock();  // RB6
  void ToggleData();   // RB7, inverted by both programmers
  // 3v/5v: only a programmer with a supply switch.
  void ToggleSupply();
  // The delay line of the first programmer that has one, whatever is in
  // use; both return the new text of Label1.
  std::string ToggleDelayLine();
  std::string ReadDelayLineEcho();

  // Test loops; each runs until the stop flag is set.
  void RepeatFirstSamples();  // "Задержка": resend the first 54 queued samples
  void RepeatOneByte();       // "1 байт->Чип"
  void RepeatEightBytes();    // "8 байт->Чип"
  void RepeatTableRead();     // "Гот-?"

 private:
  // One pass's yield to the window system; true when the loop is to end.
  bool YieldAndCheckStop();
  // Sends what a batching programmer has queued; nothing for the others.
  void FlushIfBatched();
  void SendTestByte(std::uint8_t b);

  Updater& u_;
};

}  // namespace terval
