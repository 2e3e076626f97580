#pragma once
#include <cstdint>
#include <deque>

#include "hardware/d2xx.h"

struct ftdi_context;

namespace terval {

// The D2XX calls over libftdi1. In synchronous bit-bang mode the chip answers
// every written byte with one byte of pin states and stalls once its 128-byte
// FIFO towards the host is full, so writes go out in pieces of at most 128
// bytes and each piece's answer is fetched before the next; the answers wait
// in a host-side queue, where GetQueueStatus counts them and Read takes them.
// Devices are FTDI's (vendor 0403h), found by their product description.
class LibFtdiD2xx : public D2xx {
 public:
  static constexpr std::uint32_t kChunk = 128;
  static constexpr int kFtdiVendor = 0x0403;

  LibFtdiD2xx();
  ~LibFtdiD2xx() override;
  LibFtdiD2xx(const LibFtdiD2xx&) = delete;
  LibFtdiD2xx& operator=(const LibFtdiD2xx&) = delete;

  FT_STATUS ListDevicesCount(std::uint32_t* count) override;
  FT_STATUS ListDescription(std::uint32_t index, char* buffer) override;
  FT_STATUS OpenByDescription(const char* description) override;
  FT_STATUS ListSerialNumber(std::uint32_t index, char* buffer) override;
  FT_STATUS OpenBySerialNumber(const char* serial) override;
  FT_STATUS SetBitMode(std::uint8_t mask, std::uint8_t mode) override;
  FT_STATUS SetLatencyTimer(std::uint8_t milliseconds) override;
  FT_STATUS SetTimeouts(std::uint32_t read_ms, std::uint32_t write_ms) override;
  FT_STATUS SetBaudRate(std::uint32_t baud) override;
  FT_STATUS GetQueueStatus(std::uint32_t* rx_bytes) override;
  FT_STATUS Purge(std::uint32_t mask) override;
  FT_STATUS Write(const std::uint8_t* data, std::uint32_t n, std::uint32_t* written) override;
  FT_STATUS Read(std::uint8_t* data, std::uint32_t n, std::uint32_t* got) override;

  bool IsOpen() const { return open_; }

 private:
  void Close();
  // Opens the first FTDI device whose description (or serial number) is
  // wanted.
  FT_STATUS OpenWhere(bool by_serial, const char* wanted);
  // Moves up to n answer bytes from the device into the host queue, waiting
  // at most the read time-out. False when they did not all come.
  bool Collect(std::uint32_t n);

  ftdi_context* ctx_ = nullptr;
  bool open_ = false;
  std::uint32_t read_timeout_ms_ = 5000;
  std::deque<std::uint8_t> rx_;
};

}  // namespace terval
