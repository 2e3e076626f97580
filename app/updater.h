#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/core_state.h"
#include "app/operator.h"
#include "hardware/d2xx.h"
#include "hardware/icsp.h"
#include "hardware/lpt_transport.h"
#include "hardware/port_io.h"
#include "hardware/tick.h"
#include "hardware/usb_transport.h"

namespace terval {

// The updater's one long-lived object: the state, both programmers, the ICSP
// primitives over them, and every operation the windows (or the headless
// mode) start. Reports go to the operator interface only.
class Updater {
 public:
  Updater(Operator& op, PortIo& port, D2xx& ftdi, TickSource& tick);
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  Operator& op;
  CoreState s;
  LptTransport lpt;
  UsbTransport usb;
  Icsp icsp;

  // Main window life cycle.
  void FormCreate();
  // Settings path from the working directory and the program's file name,
  // then the settings read.
  void ReadSettings(const std::string& working_dir, const std::string& program_name);
  // Written only when update mode is off.
  void FormClose();

  // Detection and identification.
  bool DetectProgrammerAndChip();

  // The load action: blank, load the embedded image of the chip, status line.
  void SpeedButton7Click();

  // Program memory.
  bool WriteProgramMemory();
  void ReadProgramMemory();
  bool VerifyProgramMemory();
  void IcspSendByte(std::uint8_t b);
  void BulkEraseChip();

  // Main window actions.
  void SpeedButton12Click(Control sender);
  void ProgClick();
  void ReadChipClick();
  void SravnClick();
  void Avtom_Prog_PClick(Control sender);
  void SpeedButton4Click();
  void Avt_Prog_StClick();
  void PageButtonClick(int page);  // 0..3: SpeedButton5, 6, 2, 8
  void Okno_1_2_Str(int source, int page);

  // Configuration.
  void ReadConfigClick();
  bool WriteWordConfig(std::uint8_t kind);
  void SpeedButton13Click();
  void SetProtectSelected(bool protect);

  // Service commands.
  void SpeedButton16Click();
  void SpeedButton20Click();

  // Parameters window: the port address from Edit4's text. False (and the
  // box) when it is empty.
  bool SetAdrCom(std::string_view edit4_text);

  // Button locking around long operations.
  void UpravlKnopk(Control sender, bool lock);
  bool IsEnabled(Control c) const { return enabled_[static_cast<int>(c)]; }
  bool IsPressed(Control c) const { return pressed_[static_cast<int>(c)]; }
  void SetEnabled(Control c, bool on);
  void SetPressed(Control c, bool on);
  // True while an operation runs; the windows ignore presses then.
  bool Busy() const { return busy_ > 0; }

  // Stores words i-32 .. i-1 of the USB read from the samples queued since the
  // last flush.
  void UnpackReadWords(std::uint32_t i);

 private:
  // Program-memory sequences (program_memory.cpp).
  void EnterProgramMemoryMode();
  void ExitProgramMemoryMode();
  void WriteSetup();
  void BlockErase();
  void BlockWrite(std::uint32_t first_word, bool move_gauge = false);
  std::uint16_t ReadChipWord();
  bool LptWriteProgramMemory();
  bool UsbWriteProgramMemory();
  void LptReadProgramMemory();
  void UsbReadProgramMemory();
  // Configuration programming mode (config_ops.cpp).
  void ConfigModeEntry();
  void ConfigModeExit();
  void ReadConfigBytes();
  // Bodies of the handlers, without the guard against a second press.
  void EraseBody(Control sender);
  void AutomaticSequence(Control sender);
  void SetResultText(std::string_view text);

  std::array<bool, kControlCount> enabled_{};
  std::array<bool, kControlCount> pressed_{};
  std::array<bool, kManagedControls> saved_enabled_{};
  int busy_ = 0;

  friend class BusyScope;
};

}  // namespace terval
