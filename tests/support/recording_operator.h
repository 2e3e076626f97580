#pragma once
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "workflow/operator.h"

namespace terval {

// Keeps every call, for tests and for tools that want the log afterwards.
// It also keeps the resulting state (log lines, texts, indicators) so that a
// test can assert on what the person would see.
class RecordingOperator : public Operator {
 public:
  struct Call {
    std::string what;  // "Okno", "ClearLog", "MessageBox", ...
    std::string text;
    long value = 0;
  };

  std::vector<Call> calls;
  std::vector<std::string> log;        // current contents of Memokno
  std::vector<std::string> all_lines;  // every Okno line ever, clears ignored
  std::vector<std::pair<BoxKind, std::string>> boxes;
  std::string diagnostic_line, status_line, result = "—", config_status;
  ResultState result_state = ResultState::Idle;
  std::string firmware_notice;
  std::string progress_phase;
  std::string result_time;
  std::array<bool, 2> indicators{};
  std::string interface_shown;  // the Интерфейс box ticked, "" before any
  std::array<bool, kControlCount> enabled{};
  std::array<bool, kControlCount> pressed{};
  bool protect_radio = false;
  bool busy_cursor = false;
  bool redraw = true;
  int gauge_max = 0, gauge_position = 0;
  int process_events_calls = 0;
  // Called from ProcessEvents, so a test can press buttons mid-operation.
  std::function<void()> on_process_events;

  RecordingOperator() { enabled.fill(true); }

  void Okno(std::string_view line) override {
    calls.push_back({"Okno", std::string(line)});
    log.emplace_back(line);
    all_lines.emplace_back(line);
  }
  void ClearLog() override {
    calls.push_back({"ClearLog", {}});
    log.clear();
  }
  void SetLogRedraw(bool on) override {
    calls.push_back({"SetLogRedraw", {}, on});
    redraw = on;
  }
  void ScrollLogToTop() override { calls.push_back({"ScrollLogToTop", {}}); }
  void SetGaugeMax(int max) override { gauge_max = max; }
  void SetProgressPhase(std::string_view phase) override {
    calls.push_back({"SetProgressPhase", std::string(phase)});
    progress_phase = phase;
  }
  void SetGaugePosition(int position) override { gauge_position = position; }
  void ProcessEvents() override {
    ++process_events_calls;
    if (on_process_events) on_process_events();
  }
  void SetFirmwareNotice(std::string_view notice) override { firmware_notice = notice; }
  void SetDiagnosticLine(std::string_view text) override {
    calls.push_back({"SetDiagnosticLine", std::string(text)});
    diagnostic_line = text;
  }
  void SetStatusLine(std::string_view text) override {
    calls.push_back({"SetStatusLine", std::string(text)});
    status_line = text;
  }
  void SetResult(ResultState state, std::string_view text, std::string_view time) override {
    calls.push_back({"SetResult", std::string(text), static_cast<long>(state)});
    result = text;
    result_state = state;
    result_time = time;
  }
  void SetIndicator(Indicator which, bool on) override { indicators[static_cast<int>(which)] = on; }
  void ShowInterface(std::string_view interface) override {
    calls.push_back({"ShowInterface", std::string(interface)});
    interface_shown = interface;
  }
  void SetControlEnabled(Control which, bool on) override { enabled[static_cast<int>(which)] = on; }
  void SetControlPressed(Control which, bool on) override { pressed[static_cast<int>(which)] = on; }
  void SetProtectRadio(bool protect) override {
    calls.push_back({"SetProtectRadio", {}, protect});
    protect_radio = protect;
  }
  void SetConfigStatus(std::string_view text) override {
    calls.push_back({"SetConfigStatus", std::string(text)});
    config_status = text;
  }
  void SetBusyCursor(bool busy) override { busy_cursor = busy; }
  void MessageBox(BoxKind kind, std::string_view text) override {
    calls.push_back({"MessageBox", std::string(text), static_cast<long>(kind)});
    boxes.emplace_back(kind, std::string(text));
  }

  bool indicator(Indicator which) const { return indicators[static_cast<int>(which)]; }
  bool is_enabled(Control which) const { return enabled[static_cast<int>(which)]; }
  bool is_pressed(Control which) const { return pressed[static_cast<int>(which)]; }
};

}  // namespace terval
