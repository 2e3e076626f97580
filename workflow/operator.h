#pragma once
#include <string_view>

namespace terval {

// Controls whose enabled/pressed state the core decides. The first 15 are the
// ones UpravlKnopk manages, in its order.
enum class Control : int {
  Prog,
  ReadChip,
  SpeedButton7,
  Sravn,
  SpeedButton17,
  SpeedButton18,
  Otl_oborud,
  Param,
  SpeedButton5,
  SpeedButton6,
  SpeedButton2,
  SpeedButton8,
  Avtom_Prog_P,
  Avt_Prog_St,
  SpeedButton13,
  // not managed by UpravlKnopk
  SpeedButton4,
  SpeedButton12,
  SpeedButton16,
  SpeedButton20,
  Count
};
inline constexpr int kManagedControls = 15;
inline constexpr int kControlCount = static_cast<int>(Control::Count);

// The chip indicator check boxes of the main window.
enum class Indicator : int { CheckBox2, Prog4520 };

// What the big indicator stands for: nothing decided yet, a sequence
// running, or the verdict of the last one. The windows give each its own
// colour and shape, so that none is mistaken for another.
enum class ResultState : int { Idle, Running, Ok, Failed };

enum class BoxKind : int {
  InformationCancel,  // information icon, a single Cancel button
  InformationOk,      // information icon, a single OK button
  Error,              // error icon, a single OK button
};

// Everything the core tells the person in front of the machine goes through
// this. The main window implements it with widgets, the headless mode on the
// terminal, tests with a recorder.
class Operator {
 public:
  virtual ~Operator() = default;

  // Memokno: append exactly one line.
  virtual void Okno(std::string_view line) = 0;
  virtual void ClearLog() = 0;
  // Suspend (false) and resume (true) redrawing of the log.
  virtual void SetLogRedraw(bool enabled) = 0;
  // Caret to the start, focus to the log, scrolled to its first line.
  virtual void ScrollLogToTop() = 0;

  // Gauge1 of the main window.
  virtual void SetGaugeMax(int max) = 0;
  virtual void SetGaugePosition(int position) = 0;
  // What the gauge measures from now on ("Запись программной памяти"); empty
  // once that phase is over.
  virtual void SetProgressPhase(std::string_view phase) = 0;

  // Let the window system handle pending input and repaint.
  virtual void ProcessEvents() = 0;

  // What the window title adds about the firmware loaded: empty for real
  // firmware, a warning for a demo image.
  virtual void SetFirmwareNotice(std::string_view notice) = 0;
  virtual void SetDiagnosticLine(std::string_view text) = 0;  // Label2
  virtual void SetStatusLine(std::string_view text) = 0;      // Label3
  // StaticText1: its text ("OK", "X"), what it stands for, and the time of
  // day the verdict was reached (empty while idle or running).
  virtual void SetResult(ResultState state, std::string_view text, std::string_view time) = 0;
  virtual void SetIndicator(Indicator which, bool on) = 0;
  // The programmer in use, by the interface it is on ("LPT", "USB"): the
  // main window ticks the box of that interface and clears the others.
  virtual void ShowInterface(std::string_view interface) = 0;
  virtual void SetControlEnabled(Control which, bool enabled) = 0;
  virtual void SetControlPressed(Control which, bool pressed) = 0;
  // RadioButton2 "Поставить защиту" checked (true) or RadioButton1 (false).
  virtual void SetProtectRadio(bool protect) = 0;
  // StaticText1 of the configuration window.
  virtual void SetConfigStatus(std::string_view text) = 0;
  virtual void SetBusyCursor(bool busy) = 0;

  // Modal; returns when the box has been closed.
  virtual void MessageBox(BoxKind kind, std::string_view text) = 0;
};

}  // namespace terval
