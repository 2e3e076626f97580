#include "sim/sim_lpt_port.h"

namespace terval::sim {

namespace {

constexpr std::uint8_t kDataPgdLow = 0x01;
constexpr std::uint8_t kDataDelayLine = 0x02;
constexpr std::uint8_t kDataVpp = 0x10;
constexpr std::uint8_t kStatusPgdInverted = 0x10;
constexpr std::uint8_t kStatusEcho = 0x40;
// Status bits 0..3 read high on the usual chipsets, BUSY (bit 7, inverted by
// the port) reads low: the programmer does not drive them.
constexpr std::uint8_t kStatusIdle = 0x0F;
constexpr std::uint8_t kStatusFloating = 0x7F;

}  // namespace

SimLptPort::SimLptPort(VirtualClock& clock, Pic18Target& target, const LptOptions& options)
    : clock_(clock),
      target_(target),
      base_(options.base),
      access_ns_(options.access_ns),
      echo_delay_ns_(options.echo_delay_ns),
      gone_after_accesses_(options.gone_after_accesses) {}

void SimLptPort::CountAccess() {
  ++accesses_;
  if (gone_after_accesses_ != 0 && accesses_ > gone_after_accesses_ && !vanished_at_ns_) {
    vanished_at_ns_ = clock_.Now();
    SetConnected(false);
  }
}

void SimLptPort::Write(std::uint16_t port, std::uint8_t value) {
  CountAccess();
  const std::uint64_t now = clock_.Now();
  clock_.Advance(access_ns_);
  if (port == base_) {
    const std::uint8_t changed = data_ ^ value;
    data_ = value;
    if (!connected_ || changed == 0) return;
    if (changed & kDataDelayLine) {
      echo_from_ = EchoAt(now);
      echo_to_ = (value & kDataDelayLine) != 0;
      echo_at_ = now + echo_delay_ns_;
    }
    if (changed & kDataPgdLow) target_.SetPgdPull(PgdSource::Lpt, (value & kDataPgdLow) != 0);
    if (changed & kDataVpp) target_.SetVpp((value & kDataVpp) != 0);
  } else if (port == base_ + 2) {
    control_ = value;
    if (connected_) target_.SetPgc((value & 1) != 0);
  }
}

std::uint8_t SimLptPort::Read(std::uint16_t port) {
  CountAccess();
  const std::uint64_t now = clock_.Now();
  clock_.Advance(access_ns_);
  if (port == base_) return data_;
  if (port == base_ + 2) return control_;
  if (port != base_ + 1) return 0xFF;
  if (!connected_) return kStatusFloating;
  std::uint8_t status = kStatusIdle;
  if (!target_.PgdLine()) status |= kStatusPgdInverted;
  if (EchoAt(now)) status |= kStatusEcho;
  return status;
}

void SimLptPort::SetConnected(bool connected) {
  if (connected == connected_) return;
  connected_ = connected;
  if (connected) {
    // The delay line starts settled at whatever the port already drives.
    echo_from_ = echo_to_ = (data_ & kDataDelayLine) != 0;
    echo_at_ = 0;
    target_.SetPgdPull(PgdSource::Lpt, (data_ & kDataPgdLow) != 0);
  } else {
    target_.SetPgdPull(PgdSource::Lpt, false);
  }
}

}  // namespace terval::sim
