#pragma once
#include <cstdint>
#include <vector>

#include "hardware/d2xx.h"
#include "hardware/port_io.h"

namespace terval::testing {

// Sits between the updater and a port, keeping every write; what the
// programmer's lines did can then be read back from the register values.
class PortTap : public PortIo {
 public:
  struct Access {
    std::uint16_t port;
    std::uint8_t value;
  };
  explicit PortTap(PortIo& inner) : inner_(inner) {}
  void Write(std::uint16_t port, std::uint8_t value) override {
    writes.push_back({port, value});
    inner_.Write(port, value);
  }
  std::uint8_t Read(std::uint16_t port) override { return inner_.Read(port); }
  bool Granted(std::uint16_t base) override { return inner_.Granted(base); }

  // How often the data register switched VPP (bit 4) on.
  int VppSwitchOns(std::uint16_t base) const {
    int n = 0;
    bool on = false;
    for (const Access& a : writes) {
      if (a.port != base) continue;
      const bool now = (a.value & 0x10) != 0;
      n += now && !on;
      on = now;
    }
    return n;
  }

  // The PGD level at every rising PGC among the writes from index `from` on.
  std::vector<int> BitsAtRisingClock(std::uint16_t base, std::size_t from = 0) const {
    std::vector<int> bits;
    std::uint8_t data = 0;
    std::uint8_t clock = 0;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      const Access& a = writes[i];
      if (a.port == base) data = a.value;
      if (a.port == base + 2) {
        if (i >= from && (a.value & 1) && !(clock & 1)) bits.push_back(1 - (data & 1));
        clock = a.value;
      }
    }
    return bits;
  }

  std::vector<Access> writes;

 private:
  PortIo& inner_;
};

// The same for the FTDI device: every sample byte written.
class FtdiTap : public D2xx {
 public:
  explicit FtdiTap(D2xx& inner) : inner_(inner) {}
  FT_STATUS ListDevicesCount(std::uint32_t* count) override { return inner_.ListDevicesCount(count); }
  FT_STATUS ListDescription(std::uint32_t index, char* buffer) override {
    return inner_.ListDescription(index, buffer);
  }
  FT_STATUS OpenByDescription(const char* d) override { return inner_.OpenByDescription(d); }
  FT_STATUS SetBitMode(std::uint8_t mask, std::uint8_t mode) override { return inner_.SetBitMode(mask, mode); }
  FT_STATUS SetLatencyTimer(std::uint8_t ms) override { return inner_.SetLatencyTimer(ms); }
  FT_STATUS SetTimeouts(std::uint32_t r, std::uint32_t w) override { return inner_.SetTimeouts(r, w); }
  FT_STATUS SetBaudRate(std::uint32_t baud) override { return inner_.SetBaudRate(baud); }
  FT_STATUS GetQueueStatus(std::uint32_t* rx) override { return inner_.GetQueueStatus(rx); }
  FT_STATUS Purge(std::uint32_t mask) override { return inner_.Purge(mask); }
  FT_STATUS Write(const std::uint8_t* data, std::uint32_t n, std::uint32_t* written) override {
    const FT_STATUS status = inner_.Write(data, n, written);
    if (status == FT_OK) samples.insert(samples.end(), data, data + *written);
    return status;
  }
  FT_STATUS Read(std::uint8_t* data, std::uint32_t n, std::uint32_t* got) override {
    return inner_.Read(data, n, got);
  }

  int VppSwitchOns() const {
    int n = 0;
    bool on = false;
    for (std::uint8_t s : samples) {
      const bool now = (s & 0x20) != 0;
      n += now && !on;
      on = now;
    }
    return n;
  }

  // PGC is bit 2 inverted, the PGD drive bit 6 (1 pulls PGD low).
  std::vector<int> BitsAtRisingClock(std::size_t from = 0) const {
    std::vector<int> bits;
    bool high = false;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const std::uint8_t s = samples[i];
      const bool now = (s & 0x04) == 0;
      if (i >= from && now && !high) bits.push_back((s & 0x40) ? 0 : 1);
      high = now;
    }
    return bits;
  }

  std::vector<std::uint8_t> samples;

 private:
  D2xx& inner_;
};

}  // namespace terval::testing
