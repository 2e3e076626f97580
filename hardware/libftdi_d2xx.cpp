#include "hardware/libftdi_d2xx.h"

#include <libftdi1/ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace terval {

namespace {

// The devices of one libusb context that carry FTDI's vendor id, in bus
// order. libftdi's own search matches an exact product id (or a short list
// of default ones), while the description decides here, whatever the
// product id.
class FtdiDeviceList {
 public:
  explicit FtdiDeviceList(libusb_context* usb) {
    const ssize_t n = libusb_get_device_list(usb, &all_);
    if (n < 0) {
      all_ = nullptr;
      return;
    }
    ok_ = true;
    for (ssize_t i = 0; i < n; ++i) {
      libusb_device_descriptor desc{};
      if (libusb_get_device_descriptor(all_[i], &desc) == 0 && desc.idVendor == LibFtdiD2xx::kFtdiVendor) {
        devices_.push_back(all_[i]);
      }
    }
  }
  ~FtdiDeviceList() {
    if (all_ != nullptr) libusb_free_device_list(all_, 1);
  }
  FtdiDeviceList(const FtdiDeviceList&) = delete;
  FtdiDeviceList& operator=(const FtdiDeviceList&) = delete;

  bool ok() const { return ok_; }
  const std::vector<libusb_device*>& devices() const { return devices_; }

 private:
  libusb_device** all_ = nullptr;
  bool ok_ = false;
  std::vector<libusb_device*> devices_;
};

// A libftdi context used only to look at descriptions, so that listing never
// disturbs an open device.
struct ScratchContext {
  ftdi_context* ctx = ftdi_new();
  ~ScratchContext() {
    if (ctx != nullptr) ftdi_free(ctx);
  }
};

FT_STATUS StringsStatus(int r) {
  if (r == 0) return FT_OK;
  return r == -4 ? FT_DEVICE_NOT_OPENED : FT_IO_ERROR;
}

// The product string (or the serial number) of the device at index.
FT_STATUS ListString(std::uint32_t index, char* buffer, int size, bool serial) {
  buffer[0] = '\0';
  ScratchContext scratch;
  if (scratch.ctx == nullptr) return FT_DEVICE_NOT_FOUND;
  FtdiDeviceList list(scratch.ctx->usb_ctx);
  if (!list.ok()) return FT_IO_ERROR;
  if (index >= list.devices().size()) return FT_DEVICE_NOT_FOUND;
  const int r = serial
                    ? ftdi_usb_get_strings2(scratch.ctx, list.devices()[index], nullptr, 0, nullptr, 0, buffer, size)
                    : ftdi_usb_get_strings2(scratch.ctx, list.devices()[index], nullptr, 0, buffer, size, nullptr, 0);
  buffer[size - 1] = '\0';
  if (r != 0) buffer[0] = '\0';
  return StringsStatus(r);
}

}  // namespace

LibFtdiD2xx::LibFtdiD2xx() : ctx_(ftdi_new()) {}

LibFtdiD2xx::~LibFtdiD2xx() {
  Close();
  if (ctx_ != nullptr) ftdi_free(ctx_);
}

void LibFtdiD2xx::Close() {
  if (!open_) return;
  // Leave the pins as inputs, as an unplugged programmer would find them.
  ftdi_set_bitmode(ctx_, 0, BITMODE_RESET);
  ftdi_usb_close(ctx_);
  open_ = false;
  rx_.clear();
}

FT_STATUS LibFtdiD2xx::ListDevicesCount(std::uint32_t* count) {
  *count = 0;
  ScratchContext scratch;
  // No USB support on this machine at all: no devices either.
  if (scratch.ctx == nullptr) return FT_OK;
  FtdiDeviceList list(scratch.ctx->usb_ctx);
  if (!list.ok()) return FT_IO_ERROR;
  *count = static_cast<std::uint32_t>(list.devices().size());
  return FT_OK;
}

FT_STATUS LibFtdiD2xx::ListDescription(std::uint32_t index, char* buffer) {
  return ListString(index, buffer, kFtDescriptionSize, false);
}

FT_STATUS LibFtdiD2xx::ListSerialNumber(std::uint32_t index, char* buffer) {
  return ListString(index, buffer, kFtSerialSize, true);
}

FT_STATUS LibFtdiD2xx::OpenByDescription(const char* description) { return OpenWhere(false, description); }

FT_STATUS LibFtdiD2xx::OpenBySerialNumber(const char* serial) { return OpenWhere(true, serial); }

FT_STATUS LibFtdiD2xx::OpenWhere(bool by_serial, const char* wanted) {
  if (ctx_ == nullptr) return FT_DEVICE_NOT_FOUND;
  Close();
  FtdiDeviceList list(ctx_->usb_ctx);
  if (!list.ok()) return FT_IO_ERROR;
  for (libusb_device* dev : list.devices()) {
    char text[kFtDescriptionSize] = {};
    const int got = by_serial ? ftdi_usb_get_strings2(ctx_, dev, nullptr, 0, nullptr, 0, text, sizeof text)
                              : ftdi_usb_get_strings2(ctx_, dev, nullptr, 0, text, sizeof text, nullptr, 0);
    if (got != 0) continue;
    text[sizeof text - 1] = '\0';
    if (std::strcmp(text, wanted) != 0) continue;
    const int r = ftdi_usb_open_dev(ctx_, dev);
    if (r != 0) {
      // -4 cannot open, -5 cannot claim, -8 no permission: the device is
      // there but not ours to use.
      return (r == -4 || r == -5 || r == -8) ? FT_DEVICE_NOT_OPENED : FT_IO_ERROR;
    }
    ctx_->usb_read_timeout = static_cast<int>(read_timeout_ms_);
    open_ = true;
    rx_.clear();
    return FT_OK;
  }
  return FT_DEVICE_NOT_FOUND;
}

FT_STATUS LibFtdiD2xx::SetBitMode(std::uint8_t mask, std::uint8_t mode) {
  if (!open_) return FT_INVALID_HANDLE;
  return ftdi_set_bitmode(ctx_, mask, mode) == 0 ? FT_OK : FT_IO_ERROR;
}

FT_STATUS LibFtdiD2xx::SetLatencyTimer(std::uint8_t milliseconds) {
  if (!open_) return FT_INVALID_HANDLE;
  const int r = ftdi_set_latency_timer(ctx_, milliseconds);
  if (r == -1) return FT_INVALID_PARAMETER;
  return r == 0 ? FT_OK : FT_IO_ERROR;
}

FT_STATUS LibFtdiD2xx::SetTimeouts(std::uint32_t read_ms, std::uint32_t write_ms) {
  if (!open_) return FT_INVALID_HANDLE;
  read_timeout_ms_ = read_ms;
  ctx_->usb_read_timeout = static_cast<int>(std::min<std::uint32_t>(read_ms, 0x7FFFFFFF));
  ctx_->usb_write_timeout = static_cast<int>(std::min<std::uint32_t>(write_ms, 0x7FFFFFFF));
  return FT_OK;
}

FT_STATUS LibFtdiD2xx::SetBaudRate(std::uint32_t baud) {
  if (!open_) return FT_INVALID_HANDLE;
  // libftdi multiplies a bit-bang rate by 4 on its own; the vendor library
  // does not. Dividing here gives the device the sample clock the vendor
  // library would set for the same number.
  const std::uint32_t rate = ctx_->bitbang_enabled ? baud / 4 : baud;
  if (rate == 0 || rate > 0x7FFFFFFF) return FT_INVALID_BAUD_RATE;
  const int r = ftdi_set_baudrate(ctx_, static_cast<int>(rate));
  if (r == -1) return FT_INVALID_BAUD_RATE;
  return r == 0 ? FT_OK : FT_IO_ERROR;
}

FT_STATUS LibFtdiD2xx::GetQueueStatus(std::uint32_t* rx_bytes) {
  if (!open_) return FT_INVALID_HANDLE;
  *rx_bytes = static_cast<std::uint32_t>(rx_.size());
  return FT_OK;
}

FT_STATUS LibFtdiD2xx::Purge(std::uint32_t mask) {
  if (!open_) return FT_INVALID_HANDLE;
  FT_STATUS status = FT_OK;
  if (mask & FT_PURGE_RX) {
    rx_.clear();
    if (ftdi_tciflush(ctx_) != 0) status = FT_IO_ERROR;
  }
  if (mask & FT_PURGE_TX) {
    if (ftdi_tcoflush(ctx_) != 0) status = FT_IO_ERROR;
  }
  return status;
}

bool LibFtdiD2xx::Collect(std::uint32_t n) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(read_timeout_ms_);
  std::uint8_t piece[kChunk];
  std::uint32_t got = 0;
  while (got < n) {
    const int want = static_cast<int>(std::min<std::uint32_t>(n - got, kChunk));
    const int r = ftdi_read_data(ctx_, piece, want);
    if (r < 0) return false;
    if (r > 0) {
      rx_.insert(rx_.end(), piece, piece + r);
      got += static_cast<std::uint32_t>(r);
    } else if (Clock::now() >= deadline) {
      return false;
    }
  }
  return true;
}

FT_STATUS LibFtdiD2xx::Write(const std::uint8_t* data, std::uint32_t n, std::uint32_t* written) {
  *written = 0;
  if (!open_) return FT_INVALID_HANDLE;
  while (*written < n) {
    const int len = static_cast<int>(std::min<std::uint32_t>(n - *written, kChunk));
    const int r = ftdi_write_data(ctx_, data + *written, len);
    if (r < 0) return FT_IO_ERROR;
    *written += static_cast<std::uint32_t>(r);
    if (!Collect(static_cast<std::uint32_t>(r))) return FT_IO_ERROR;
    if (r < len) break;
  }
  return FT_OK;
}

FT_STATUS LibFtdiD2xx::Read(std::uint8_t* data, std::uint32_t n, std::uint32_t* got) {
  *got = 0;
  if (!open_) return FT_INVALID_HANDLE;
  // Everything written has normally been answered already; only a late
  // answer is still waited for, up to the read time-out.
  if (rx_.size() < n) Collect(n - static_cast<std::uint32_t>(rx_.size()));
  const std::uint32_t take = std::min<std::uint32_t>(n, static_cast<std::uint32_t>(rx_.size()));
  std::copy_n(rx_.begin(), take, data);
  rx_.erase(rx_.begin(), rx_.begin() + take);
  *got = take;
  return FT_OK;
}

}  // namespace terval
