#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "config/config_model.h"
#include "firmware/image.h"
#include "hardware/hardware_state.h"
#include "workflow/operator.h"
#include "workflow/workflow_texts.h"
#include "workflow/memory_picture.h"

namespace terval {

// Levels the debug window has set by hand; they outlive the window.
struct DebugToggles {
  int rb6 = 0, rb7 = 0, mclr = 0, wr_zad = 0, supply = 0;
  bool stop = false;
};

// All state the operations read and write. One per running updater; tests
// make a fresh one each time. The windows only render it.
struct CoreState {
  HardwareState hw;
  Image ReferenceImage{};  // the firmware to write ("Эт")
  Image ReadbackImage{};   // what was last read from the chip
  ConfigBytes ConfigWrite{};
  ConfigBytes ConfigRead{};
  std::uint8_t DEVID1 = 0;  // configuration window's copy, read command only
  std::uint8_t DEVID2 = 0;
  std::uint8_t IdDevid1 = 0;  // bytes of the last identification
  std::uint8_t IdDevid2 = 0;
  std::uint32_t Identifications = 0;  // device-ID reads so far

  // Parameters window.
  std::string Edit2 = "*.hex/*.crp";  // firmware path, PIC18F4620
  std::string Edit5 = "*.hex/*.crp";  // firmware path, PIC18F252/452
  bool Obnovl = true;                 // update mode
  std::string SettingsPath;

  // Texts the windows show.
  std::string DiagnosticLine;    // Label2
  std::string StatusLine;        // Label3
  bool ReferenceIsDemo = false;  // the image to write is a demo one
  // StaticText1 of the main window: nothing decided until a verdict, then
  // the verdict and the time of day it was reached.
  std::string ResultText{workflow_text::kResultIdle};
  ResultState ResultShown = ResultState::Idle;
  std::string ResultTime;
  std::string ConfigStatusText;  // StaticText1 of the configuration window
  bool ProtectSelected = false;  // RadioButton2 checked
  bool ShowChipData = false;

  // What the last operations found, for the map window and the module log.
  bool ChipReadSinceLoad = false;              // ReadbackImage belongs to this image
  ImageDifference LastDifference;              // of the last compare
  std::optional<std::uint32_t> WriteFailedAt;  // byte address the last write could not program

  // The station: settings-file values the parameters window edits.
  std::string ModuleLog;  // module log file; empty: the default
  std::string Device;     // serial number of the USB programmer; empty: the first found

  DebugToggles debug;
};

}  // namespace terval
