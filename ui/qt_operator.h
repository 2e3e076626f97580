#pragma once
#include <functional>
#include <string_view>

#include "workflow/operator.h"

namespace terval {

class TProg12;
class TFormConfig;

// The operator interface over the widgets: the main window's log, gauge,
// texts, indicators and buttons, and the configuration window's status field.
// Calls that arrive before the windows exist (or after they are gone) are
// dropped, except the boxes, which need no window.
class QtOperator : public Operator {
 public:
  void Attach(TProg12* main, TFormConfig* config);
  void Detach() { Attach(nullptr, nullptr); }

  // When set, MessageBox calls this instead of showing a modal box; tests
  // answer boxes through it.
  std::function<void(BoxKind, std::string_view)> box_hook;

  void Okno(std::string_view line) override;
  void ClearLog() override;
  void SetLogRedraw(bool enabled) override;
  void ScrollLogToTop() override;
  void SetGaugeMax(int max) override;
  void SetGaugePosition(int position) override;
  void SetProgressPhase(std::string_view phase) override;
  void ProcessEvents() override;
  void SetFirmwareNotice(std::string_view notice) override;
  void SetDiagnosticLine(std::string_view text) override;
  void SetStatusLine(std::string_view text) override;
  void SetResult(ResultState state, std::string_view text, std::string_view time) override;
  void SetIndicator(Indicator which, bool on) override;
  void ShowInterface(std::string_view interface) override;
  void SetControlEnabled(Control which, bool enabled) override;
  void SetControlPressed(Control which, bool pressed) override;
  void SetProtectRadio(bool protect) override;
  void SetConfigStatus(std::string_view text) override;
  void SetBusyCursor(bool busy) override;
  void MessageBox(BoxKind kind, std::string_view text) override;

 private:
  TProg12* main_ = nullptr;
  TFormConfig* config_ = nullptr;
  bool busy_cursor_ = false;
};

}  // namespace terval
