#include "sim/sim_ftdi.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "sim/vcd_writer.h"

namespace terval::sim {

namespace {

constexpr std::array<std::string_view, kFtCallCount> kCallNames = {
    "FT_ListDevices", "FT_OpenEx",         "FT_SetBitMode", "FT_SetLatencyTimer", "FT_SetTimeouts",
    "FT_SetBaudRate", "FT_GetQueueStatus", "FT_Purge",      "FT_Write",           "FT_Read",
};

constexpr std::uint8_t kPgcInverted = 0x04;
constexpr std::uint8_t kSupply = 0x10;
constexpr std::uint8_t kVpp = 0x20;
constexpr std::uint8_t kPgdDrive = 0x40;
constexpr std::uint8_t kMarker = 0x80;
constexpr std::uint8_t kAsyncBitBang = 1;
// The chip's highest bit-bang rate; anything above is refused as the
// library refuses it.
constexpr std::uint32_t kMaxBaud = 3'000'000;

}  // namespace

std::string_view FtCallName(FtCall call) { return kCallNames[static_cast<std::size_t>(call)]; }

std::optional<FtCall> FtCallFromName(std::string_view name) {
  for (std::size_t i = 0; i < kCallNames.size(); ++i) {
    if (kCallNames[i] == name) return static_cast<FtCall>(i);
  }
  return std::nullopt;
}

SimFtdi::SimFtdi(VirtualClock& clock, Pic18Target& target, const FtdiOptions& options)
    : clock_(clock),
      target_(target),
      attached_(options.programmer_attached),
      others_(options.other_devices),
      serial_(options.programmer_serial),
      queue_status_ns_(options.queue_status_ns),
      faults_(options.faults) {
  // Room for a few full sample buffers, so a flush never allocates.
  rx_.reserve(1u << 18);
}

bool SimFtdi::Fails(FtCall call, FT_STATUS* status) {
  if (!faults_.error_call || *faults_.error_call != call) return false;
  if (faults_.error_count != 0 && injected_ >= faults_.error_count) return false;
  ++injected_;
  ++counters_.injected_errors;
  *status = faults_.error_status;
  return true;
}

FT_STATUS SimFtdi::HandleStatus() const {
  if (open_ == Open::None) return FT_INVALID_HANDLE;
  if (open_ == Open::Programmer && (gone_ || !attached_)) return FT_IO_ERROR;
  return FT_OK;
}

void SimFtdi::Transfer() {
  ++counters_.transfers;
  clock_.Advance(std::uint64_t{latency_ms_} * 1'000'000u);
  if (faults_.gone_after_transfers != 0 && counters_.transfers >= faults_.gone_after_transfers && !gone_) {
    gone_ = true;
    UpdateWiring();
  }
}

void SimFtdi::SetFaults(const FtdiFaults& faults) {
  faults_ = faults;
  injected_ = 0;
  writes_ = 0;
}

void SimFtdi::SetProgrammerAttached(bool attached) {
  attached_ = attached;
  UpdateWiring();
}

void SimFtdi::UpdateWiring(bool force) {
  const bool driving = WiredToTarget() && (mode_ == FT_BITMODE_SYNC_BITBANG || mode_ == kAsyncBitBang);
  if (driving && (!driving_ || force)) {
    if (dir_ & kPgcInverted) target_.SetPgc((out_ & kPgcInverted) == 0);
    target_.SetPgdPull(PgdSource::Usb, (dir_ & out_ & kPgdDrive) != 0);
    target_.SetVpp((dir_ & out_ & kVpp) != 0);
  } else if (!driving && driving_) {
    // Undriven, the programmer's transistors switch off.
    target_.SetPgdPull(PgdSource::Usb, false);
    target_.SetVpp(false);
  }
  driving_ = driving;
}

void SimFtdi::Apply(std::uint8_t value) {
  const auto changed = static_cast<std::uint8_t>((value ^ out_) & dir_);
  out_ = value;
  if (changed == 0) return;
  if (trace_ != nullptr) {
    if (changed & kMarker) trace_->Change(VcdSignal::Mark, (value & kMarker) != 0, clock_.Now());
    if (changed & kSupply) trace_->Change(VcdSignal::Supply, (value & kSupply) != 0, clock_.Now());
  }
  if (!driving_) return;
  if (changed & kPgcInverted) target_.SetPgc((value & kPgcInverted) == 0);
  if (changed & kPgdDrive) target_.SetPgdPull(PgdSource::Usb, (value & kPgdDrive) != 0);
  if (changed & kVpp) target_.SetVpp((value & kVpp) != 0);
}

FT_STATUS SimFtdi::ListDevicesCount(std::uint32_t* count) {
  FT_STATUS status = FT_OK;
  if (Fails(FtCall::ListDevices, &status)) return status;
  if (count == nullptr) return FT_INVALID_PARAMETER;
  const bool listed = attached_ && !gone_;
  *count = static_cast<std::uint32_t>(others_.size()) + (listed ? 1u : 0u);
  return FT_OK;
}

std::string SimFtdi::OtherSerial(std::size_t index) {
  char serial[16];
  std::snprintf(serial, sizeof serial, "FTSIM%03zu", index + 1);
  return serial;
}

FT_STATUS SimFtdi::ListString(std::uint32_t index, bool serial, char* buffer, std::size_t size) {
  FT_STATUS status = FT_OK;
  if (Fails(FtCall::ListDevices, &status)) return status;
  if (buffer == nullptr) return FT_INVALID_PARAMETER;
  std::string text;
  if (index < others_.size()) {
    text = serial ? OtherSerial(index) : others_[index];
  } else if (index == others_.size() && attached_ && !gone_) {
    text = serial ? serial_ : std::string(kProgrammerDescription);
  } else {
    return FT_DEVICE_NOT_FOUND;
  }
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return FT_OK;
}

FT_STATUS SimFtdi::ListDescription(std::uint32_t index, char* buffer) {
  return ListString(index, false, buffer, kFtDescriptionSize);
}

FT_STATUS SimFtdi::ListSerialNumber(std::uint32_t index, char* buffer) {
  return ListString(index, true, buffer, kFtSerialSize);
}

void SimFtdi::Opened(Open which) {
  open_ = which;
  mode_ = 0;
  dir_ = 0;
  out_ = 0;
  latency_ms_ = 16;
  rx_.clear();
  rx_head_ = 0;
}

FT_STATUS SimFtdi::OpenByDescription(const char* description) {
  FT_STATUS status = FT_OK;
  if (Fails(FtCall::OpenEx, &status)) return status;
  if (description == nullptr) return FT_INVALID_PARAMETER;
  if (open_ != Open::None) return FT_DEVICE_NOT_OPENED;  // one handle per library instance
  // The first device listed with that description, as the library takes
  // it: another programmer listed before ours is the one opened.
  const std::string_view wanted(description);
  if (std::find(others_.begin(), others_.end(), wanted) != others_.end()) {
    Opened(Open::Other);
  } else if (wanted == kProgrammerDescription && attached_ && !gone_) {
    Opened(Open::Programmer);
  } else {
    return FT_DEVICE_NOT_FOUND;
  }
  return FT_OK;
}

FT_STATUS SimFtdi::OpenBySerialNumber(const char* serial) {
  FT_STATUS status = FT_OK;
  if (Fails(FtCall::OpenEx, &status)) return status;
  if (serial == nullptr) return FT_INVALID_PARAMETER;
  // As the libftdi back-end does: the device open so far is let go first,
  // its pins back to inputs.
  if (open_ != Open::None) {
    open_ = Open::None;
    UpdateWiring();
  }
  const std::string_view wanted(serial);
  if (wanted == serial_ && attached_ && !gone_) {
    Opened(Open::Programmer);
    return FT_OK;
  }
  for (std::size_t i = 0; i < others_.size(); ++i) {
    if (wanted != OtherSerial(i)) continue;
    Opened(Open::Other);
    return FT_OK;
  }
  return FT_DEVICE_NOT_FOUND;
}

FT_STATUS SimFtdi::SetBitMode(std::uint8_t mask, std::uint8_t mode) {
  FT_STATUS status = HandleStatus();
  if (status != FT_OK || Fails(FtCall::SetBitMode, &status)) return status;
  mode_ = mode;
  dir_ = mode == 0 ? 0 : mask;
  // A new direction mask takes effect on the pins at once.
  UpdateWiring(true);
  return FT_OK;
}

FT_STATUS SimFtdi::SetLatencyTimer(std::uint8_t milliseconds) {
  FT_STATUS status = HandleStatus();
  if (status != FT_OK || Fails(FtCall::SetLatencyTimer, &status)) return status;
  if (milliseconds == 0) return FT_INVALID_PARAMETER;
  latency_ms_ = milliseconds;
  return FT_OK;
}

FT_STATUS SimFtdi::SetTimeouts(std::uint32_t read_ms, std::uint32_t /*write_ms*/) {
  FT_STATUS status = HandleStatus();
  if (status != FT_OK || Fails(FtCall::SetTimeouts, &status)) return status;
  read_timeout_ms_ = read_ms;
  return FT_OK;
}

FT_STATUS SimFtdi::SetBaudRate(std::uint32_t baud) {
  FT_STATUS status = HandleStatus();
  if (status != FT_OK || Fails(FtCall::SetBaudRate, &status)) return status;
  if (baud == 0 || baud > kMaxBaud) return FT_INVALID_BAUD_RATE;
  sample_rate_ = 16 * baud;
  period_ps_ = 1'000'000'000'000ull / sample_rate_;
  return FT_OK;
}

FT_STATUS SimFtdi::GetQueueStatus(std::uint32_t* rx_bytes) {
  FT_STATUS status = HandleStatus();
  if (status != FT_OK || Fails(FtCall::GetQueueStatus, &status)) return status;
  if (rx_bytes == nullptr) return FT_INVALID_PARAMETER;
  ++counters_.queue_polls;
  clock_.Advance(queue_status_ns_);
  *rx_bytes = static_cast<std::uint32_t>(Pending());
  return FT_OK;
}

FT_STATUS SimFtdi::Purge(std::uint32_t mask) {
  FT_STATUS status = HandleStatus();
  if (status != FT_OK || Fails(FtCall::Purge, &status)) return status;
  clock_.Advance(queue_status_ns_);
  if (mask & FT_PURGE_RX) {
    rx_.clear();
    rx_head_ = 0;
  }
  return FT_OK;
}

FT_STATUS SimFtdi::Write(const std::uint8_t* data, std::uint32_t n, std::uint32_t* written) {
  if (written != nullptr) *written = 0;
  FT_STATUS status = HandleStatus();
  if (status != FT_OK || Fails(FtCall::Write, &status)) return status;
  if ((data == nullptr && n != 0) || written == nullptr) return FT_INVALID_PARAMETER;
  Transfer();
  if (gone_) return FT_IO_ERROR;
  std::uint32_t count = n;
  if (faults_.short_write_every != 0 && n > 1 && ++writes_ % faults_.short_write_every == 0) {
    count = n / 2;
    ++counters_.short_writes;
  }
  if (mode_ == FT_BITMODE_SYNC_BITBANG) {
    const std::size_t old = rx_.size();
    rx_.resize(old + count);
    std::uint8_t* back = rx_.data() + old;
    for (std::uint32_t i = 0; i < count; ++i) {
      back[i] = PinsNow();
      Apply(data[i]);
      AdvanceSample();
    }
    counters_.samples += count;
  } else if (mode_ == kAsyncBitBang) {
    for (std::uint32_t i = 0; i < count; ++i) {
      Apply(data[i]);
      AdvanceSample();
    }
    counters_.samples += count;
  }
  *written = count;
  return FT_OK;
}

FT_STATUS SimFtdi::Read(std::uint8_t* data, std::uint32_t n, std::uint32_t* got) {
  if (got != nullptr) *got = 0;
  FT_STATUS status = HandleStatus();
  if (status != FT_OK || Fails(FtCall::Read, &status)) return status;
  if ((data == nullptr && n != 0) || got == nullptr) return FT_INVALID_PARAMETER;
  Transfer();
  if (gone_) return FT_IO_ERROR;
  const std::size_t available = Pending();
  const std::size_t count = std::min<std::size_t>(n, available);
  if (count < n) clock_.Advance(std::uint64_t{read_timeout_ms_} * 1'000'000u);  // waits out the time-out
  if (count != 0) std::memcpy(data, rx_.data() + rx_head_, count);
  rx_head_ += count;
  if (rx_head_ == rx_.size()) {
    rx_.clear();
    rx_head_ = 0;
  }
  *got = static_cast<std::uint32_t>(count);
  return FT_OK;
}

}  // namespace terval::sim
