#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hardware/hardware_reporter.h"
#include "hardware/icsp.h"
#include "hardware/platform.h"
#include "hardware/programmer_registry.h"
#include "workflow/core_state.h"
#include "workflow/firmware_identity.h"
#include "workflow/memory_picture.h"
#include "workflow/module_log.h"
#include "workflow/operator.h"
#include "workflow/results.h"
#include "workflow/station.h"

namespace terval {

// Hardware trouble goes to the operator as log lines and error boxes.
class OperatorReporter : public HardwareReporter {
 public:
  explicit OperatorReporter(Operator& op) : op_(op) {}
  void LogLine(std::string_view line) override { op_.Okno(line); }
  void ErrorBox(std::string_view text) override { op_.MessageBox(BoxKind::Error, text); }
  void KeepAlive() override { op_.ProcessEvents(); }

 private:
  Operator& op_;
};

// The updater's one long-lived object: the state, the programmers, the ICSP
// primitives over the one in use, and every operation the windows (or the
// headless mode) start. Reports go to the operator interface only. The
// product's names of these operations are in docs/glossary.md.
class Updater {
 public:
  Updater(Operator& op, Backends backends, const std::vector<ProgrammerMaker>& programmers = StandardProgrammers());
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  const CoreState& state() const { return s_; }
  // Tests set up images and bytes directly; the windows use the named
  // operations below.
  CoreState& StateForTests() { return s_; }
  Operator& op() { return op_; }
  ProgrammerRegistry& programmers() { return programmers_; }
  Icsp& icsp() { return icsp_; }

  // ---- start and close of the main window ---------------------------------
  // Blank image, СТОП shown pressed.
  void PrepareAtStart();
  // Settings path from the working directory and the program's file name,
  // then the settings read.
  void LoadSettings(const std::string& working_dir, const std::string& program_name);
  // Paths and port address back to the settings file, unless in update mode.
  void SaveSettingsAtClose();

  // ---- detection and firmware ---------------------------------------------
  bool DetectProgrammerAndChip();
  // The detection after "Да" at start: a failure shows "X" at once, so the
  // window never stands there looking ready when nothing was found.
  bool DetectAtStart();
  // Blank image, the embedded image of the identified chip, the status line.
  // False (and "Ошибка загрузки") when a record failed.
  bool LoadEmbeddedFirmware();
  // The same over a given enciphered image (firmware key, configuration
  // stored); demo says it is a demo image.
  bool LoadFirmwareImage(std::span<const std::uint8_t> image, bool demo = false);
  // Where the enciphered firmware of each chip kind comes from, whether it is
  // a demo image, and its name for the module log: the images built in,
  // unless a caller (a test) brings its own, which are taken as real and
  // unnamed unless it says otherwise.
  using FirmwareImages = std::function<std::span<const std::uint8_t>(ChipKind)>;
  using DemoImages = std::function<bool(ChipKind)>;
  using FirmwareIdentities = std::function<FirmwareIdentity(ChipKind)>;
  void UseFirmwareImages(
      FirmwareImages images, DemoImages demo = [](ChipKind) { return false; }, FirmwareIdentities identities = {});
  // On real hardware a demo image is refused unless this was asked for
  // (--allow-demo-firmware); the simulated bench always takes it.
  void AllowDemoFirmware(bool allow) { allow_demo_firmware_ = allow; }
  // The loaders of the product with their 0 / -1 results; the two file
  // loaders read the path of the identified chip and throw on file errors.
  std::int32_t LoadHexFile(std::uint8_t skipConfig);
  std::int32_t LoadEncryptedFile(std::uint8_t skipConfig);
  std::int32_t LoadEmbeddedImage(std::uint8_t skipConfig);

  // ---- program memory -----------------------------------------------------
  // What the write may take the chip's program memory to hold beforehand.
  // Only the automatic sequence, straight after its bulk erase, says Erased;
  // its read-back and compare then catch an erase that did not happen.
  enum class MemoryBefore { Unknown, Erased };
  bool WriteProgramMemory(MemoryBefore before = MemoryBefore::Unknown);
  void ReadProgramMemory();
  bool VerifyProgramMemory();
  void BulkEraseChip();

  // ---- what the main window's buttons start -------------------------------
  void RunErase(Control sender);
  void RunProgramMemoryWrite();
  void RunChipRead();
  void RunCompare();
  // The automatic sequence from ПУСК, or from the update button.
  UpdateResult RunAutomaticFromStart(Control sender);
  UpdateResult RunOneButtonUpdate();
  // СТОП: only the look of the ПУСК/СТОП pair.
  void ShowStopPressed();
  // Where the time of a verdict is read from; tests bring a fixed clock.
  using WallClock = std::function<std::chrono::system_clock::time_point()>;
  void UseClock(WallClock clock) { clock_ = std::move(clock); }
  // page 0..3; image or chip data, whichever was shown last.
  void ShowMemoryMapPage(int page);
  // source 1: the chip's data, otherwise the image.
  void WriteMemoryMap(int source, int page);

  // The map window's picture: the chip's data against the image once the
  // chip has been read since the image was loaded, the image alone before.
  MemoryPicture MapPicture() const;

  // ---- the station: module log and programmer choice ----------------------
  void UseStation(StationOptions station);
  // Parameters window: the module log file (empty: the default) and the USB
  // programmer by serial number (empty: the first found), as the settings
  // file keeps them.
  void SetModuleLogSetting(std::string path);
  void SetDeviceSetting(std::string serial);
  // The file this station's records go to; empty: none.
  std::string ModuleLogPath() const;
  const std::string& DefaultModuleLogPath() const { return station_.default_module_log; }
  // The record of the last automatic run, one JSON line; empty before one.
  const std::string& LastModuleRecord() const { return last_record_; }
  // Today's records in the module log, with the runs of today whose record
  // did not reach it (no log named, or the write failed).
  ModuleTally TodaysTally() const;
  // Serial numbers of the connected programmers a station can name.
  std::vector<std::string> NameableProgrammers();

  // ---- configuration ------------------------------------------------------
  void ReadConfiguration();
  bool WriteConfiguration(ConfigWriteKind kind);
  // "Старт" of the protection group: only with "Поставить защиту" chosen.
  void RunProtectionWrite();
  void SetProtectSelected(bool protect);
  void SetConfigWriteByte(std::size_t index, std::uint8_t value);
  void ClearConfigStatus();

  // ---- parameters ---------------------------------------------------------
  void SetFirmwarePath4620(std::string path);
  void SetFirmwarePath452(std::string path);
  void SetUpdateMode(bool on);
  // The port address from Edit4's text. False (and the box) when it is empty.
  bool TakePortAddress(std::string_view edit4_text);

  // Ends a running debug-window loop at its next pass.
  void StopDebugLoops() { s_.debug.stop = true; }

  // ---- service ------------------------------------------------------------
  void ShowCheckBytes();
  void ShowUsbDriverInstructions();

  // ---- button locking around long operations ------------------------------
  void LockButtons(Control sender, bool lock);
  bool IsEnabled(Control c) const { return enabled_[static_cast<int>(c)]; }
  bool IsPressed(Control c) const { return pressed_[static_cast<int>(c)]; }
  void SetEnabled(Control c, bool on);
  void SetPressed(Control c, bool on);
  // True while an operation runs; the windows ignore presses then.
  bool Busy() const { return busy_ > 0; }

 private:
  void ChooseProgrammer(Programmer& p);
  // Why each programmer could not be used, as it told the detection.
  void ReportCauses();
  // The programmer in use no longer answers: say so, forget the chip.
  void ReportProgrammerStopped();
  // The programmer in use counts as gone: what runs should stop.
  bool ProgrammerStopped() { return programmers_.InUse().StoppedAnswering(); }
  // Says so in the log, after the operation's own lines, when it does.
  void ReportStoppedProgrammer();
  // Reads of program memory that stopped early leave 00h behind them, never
  // the previous read's words: those would pass the compare for a chip that
  // was not read.
  void ForgetUnreadWords(std::uint32_t first_unread_word);
  // The device ID once more before the verdict of the automatic sequence:
  // is the chip still the one identified, and is anything still answering?
  // The line says why the run failed when the steps could not tell.
  struct FinalCheck {
    UpdateResult result;
    std::string line;  // empty when there is nothing to add
  };
  FinalCheck CheckBeforeVerdict(UpdateStep failed);
  // Every word of the last read is FFFFh, or every word 0000h.
  bool ReadbackUniform() const;
  // Program mode, gauge, EECON1 for program memory, TBLPTR at 0.
  void BeginProgramMemoryWrite();
  bool WriteProgramMemoryReadingFirst();
  bool WriteProgramMemoryOverErased();
  // The product's three lines for a word that would not take; the write
  // stops there.
  void ReportWordNotWritten(std::uint32_t word, std::uint16_t chip_word);
  bool WriteProgramMemoryStreaming();
  void ReadProgramMemoryWordByWord();
  void ReadProgramMemoryBatched(SampleBatch& batch);
  // Erase and the automatic sequence without the guard against a second press.
  void EraseBody(Control sender);
  UpdateResult AutomaticSequence(Control sender);
  // The sequence, timed, and its record in the module log.
  UpdateResult RecordedSequence(Control sender);
  std::optional<std::uint32_t> FailedAddress(UpdateStep step) const;
  void WriteModuleRecord(const UpdateResult& result, std::time_t started, std::uint32_t identifications);
  // The serial number in force: the command line's, else the settings'.
  void ApplyDevice();
  void ShowVerdict(Verdict verdict);
  void ShowResult(ResultState state, std::string_view text, std::string time);
  // True (and the reason logged) when the image to be written is a demo one
  // and this is no simulated bench.
  bool RefuseDemoFirmware();
  const std::string& FirmwarePath() const;

  Operator& op_;
  OperatorReporter reporter_;
  TickSource& tick_;
  FirmwareImages firmware_images_;
  DemoImages demo_images_;
  bool simulated_ = false;
  bool allow_demo_firmware_ = false;
  WallClock clock_ = [] { return std::chrono::system_clock::now(); };
  FirmwareIdentities firmware_identities_;
  CoreState s_;
  ProgrammerRegistry programmers_;
  Icsp icsp_;

  std::array<bool, kControlCount> enabled_{};
  std::array<bool, kControlCount> pressed_{};
  std::array<bool, kManagedControls> saved_enabled_{};
  int busy_ = 0;

  StationOptions station_;
  std::string last_record_;
  // Runs whose record did not reach the log, for the day they ran on.
  std::string unrecorded_day_;
  ModuleTally unrecorded_;

  friend class BusyScope;
  friend class DebugLines;
};

}  // namespace terval
