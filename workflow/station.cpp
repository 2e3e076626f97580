#include <algorithm>
#include <string>

#include "workflow/module_record.h"
#include "workflow/technician_texts.h"
#include "workflow/text_format.h"
#include "workflow/updater.h"
#include "workflow/workflow_texts.h"

namespace terval {

namespace {

constexpr std::size_t kDateLength = 10;  // 2024-05-06

std::string_view StepName(UpdateStep step) {
  switch (step) {
    case UpdateStep::None: return {};
    case UpdateStep::Detection: return "detection";
    case UpdateStep::FirmwareLoad: return "firmware_load";
    case UpdateStep::Erase: return "erase";
    case UpdateStep::Configuration: return "configuration";
    case UpdateStep::ProgramWrite: return "program_write";
    case UpdateStep::ReadBack: return "read_back";
    case UpdateStep::Verify: return "verify";
    case UpdateStep::Protection: return "protection";
    case UpdateStep::DemoFirmware: return "demo_firmware";
    case UpdateStep::IdentityCheck: return "identity_check";
  }
  return {};
}

std::string_view ChipName(ChipKind kind) {
  switch (kind) {
    case ChipKind::Chip452: return "PIC18F452";
    case ChipKind::Chip4620: return "PIC18F4620";
    case ChipKind::ChipUnknown: break;
  }
  return {};
}

std::string Today() { return LocalTimeIso8601(std::time(nullptr)).substr(0, kDateLength); }

}  // namespace

void Updater::UseFirmwareImages(FirmwareImages images, DemoImages demo, FirmwareIdentities identities) {
  firmware_images_ = std::move(images);
  demo_images_ = std::move(demo);
  firmware_identities_ = identities ? std::move(identities) : [](ChipKind) { return FirmwareIdentity{}; };
}

// ---- the station ------------------------------------------------------------

void Updater::UseStation(StationOptions station) {
  station_ = std::move(station);
  ApplyDevice();
}

void Updater::SetModuleLogSetting(std::string path) {
  s_.ModuleLog = std::move(path);
  // The operator's latest word counts, over what the command line said.
  station_.module_log.clear();
}

void Updater::SetDeviceSetting(std::string serial) {
  s_.Device = std::move(serial);
  station_.device.clear();
  ApplyDevice();
}

void Updater::ApplyDevice() { s_.hw.DeviceSerial = station_.device.empty() ? s_.Device : station_.device; }

std::string Updater::ModuleLogPath() const {
  if (!station_.module_log.empty()) return station_.module_log;
  if (!s_.ModuleLog.empty()) return s_.ModuleLog;
  return station_.default_module_log;
}

ModuleTally Updater::TodaysTally() const {
  const std::string today = Today();
  const std::string path = ModuleLogPath();
  ModuleTally tally = path.empty() ? ModuleTally{} : TallyOfDay(path, today);
  if (unrecorded_day_ == today) {
    tally.ok += unrecorded_.ok;
    tally.failed += unrecorded_.failed;
  }
  return tally;
}

std::vector<std::string> Updater::NameableProgrammers() {
  std::vector<std::string> serials;
  for (auto& p : programmers_) {
    if (!p->NamedBySerial()) continue;
    for (std::string& serial : p->ConnectedSerials()) {
      if (!serial.empty()) serials.push_back(std::move(serial));
    }
  }
  return serials;
}

// ---- the record of a run ------------------------------------------------------

UpdateResult Updater::RecordedSequence(Control sender) {
  const std::time_t started = std::time(nullptr);
  const std::uint32_t start_ms = tick_.Milliseconds();
  const std::uint32_t identifications = s_.Identifications;
  UpdateResult result = AutomaticSequence(sender);
  // The platform's clock: on the simulated bench it is the bench's, so a
  // simulated run records how long the real hardware would take.
  result.duration_ms = tick_.Milliseconds() - start_ms;
  WriteModuleRecord(result, started, identifications);
  return result;
}

std::optional<std::uint32_t> Updater::FailedAddress(UpdateStep step) const {
  constexpr std::uint32_t kConfigAddress = 0x300000;
  switch (step) {
    case UpdateStep::ProgramWrite: return s_.WriteFailedAt;
    case UpdateStep::Verify:
      if (s_.LastDifference.empty()) return std::nullopt;
      return s_.LastDifference.FirstAddress();
    case UpdateStep::Configuration:
    case UpdateStep::Protection: {
      const auto [written, read] = std::mismatch(s_.ConfigWrite.begin(), s_.ConfigWrite.end(), s_.ConfigRead.begin());
      if (written == s_.ConfigWrite.end()) return std::nullopt;
      return kConfigAddress + static_cast<std::uint32_t>(written - s_.ConfigWrite.begin());
    }
    default: return std::nullopt;
  }
}

void Updater::WriteModuleRecord(const UpdateResult& result, std::time_t started, std::uint32_t identifications) {
  ModuleRecord r;
  r.time = LocalTimeIso8601(started);
  r.station = HostName();
  if (const Programmer* p = programmers_.Selected()) {
    r.programmer = p->Name();
    r.interface = p->Interface();
    r.serial = p->SerialNumber();
  }
  // Only what this run read: a detection that found no programmer leaves
  // the bytes of an earlier module behind.
  if (s_.Identifications != identifications) {
    r.devid1 = s_.IdDevid1;
    r.devid2 = s_.IdDevid2;
    r.chip = ChipName(s_.hw.ChipKind);
  }
  if (result.failed_step != UpdateStep::Detection) {
    const FirmwareIdentity firmware = firmware_identities_(s_.hw.ChipKind);
    r.firmware = firmware.name;
    r.firmware_sha256 = firmware.sha256;
    if (!firmware.name.empty()) r.demo_firmware = firmware.demo;
  }
  r.verdict = result.ok() ? workflow_text::kResultOk : workflow_text::kResultFailed;
  r.failed_step = StepName(result.failed_step);
  r.failed_address = result.failed_address;
  r.differing_words = result.differing_words;
  r.duration_ms = result.duration_ms;
  last_record_ = ToJsonLine(r);

  const std::string path = ModuleLogPath();
  if (!path.empty()) {
    const std::string error = AppendLogLine(path, last_record_);
    if (error.empty()) return;
    // The module is done whatever the log says; the operator learns that
    // this one is missing from the record.
    op_.Okno(Format(technician_text::kModuleLogFailedFormat, path.c_str(), error.c_str()));
  }
  // The day's count still takes a run the log did not.
  const std::string today = Today();
  if (unrecorded_day_ != today) {
    unrecorded_day_ = today;
    unrecorded_ = {};
  }
  ++(result.ok() ? unrecorded_.ok : unrecorded_.failed);
}

}  // namespace terval
