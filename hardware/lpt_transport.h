#pragma once
#include <cstdint>

#include "hardware/hardware_state.h"
#include "hardware/line_driver.h"
#include "hardware/port_io.h"

namespace terval {

// QuelmLpt: every line change is one port write; every step is one handshake
// cycle with the programmer's delay line.
class LptTransport : public LineDriver {
 public:
  static constexpr int kEchoPolls = 1201;

  LptTransport(PortIo& io, const HardwareState& hw) : io_(io), hw_(hw) {}

  void SetClock(int level) override;
  void SetData(int drive) override;
  void SetMclr(int on) override;
  void Step() override;
  void ClockPulse() override;
  void Delay(std::uint16_t n) override;
  // The parallel-port form of IcspReadByte, over IcspReadDataBit.
  std::uint8_t ReadByte() override;

  int IcspReadDataBit();
  void LptSetDelayLine(int v);
  int LptEchoLow();

  bool StepEchoed() const { return step_echoed_; }
  // An IcspStep on the USB programmer clears it too.
  void ClearStepEchoed() { step_echoed_ = false; }
  std::uint8_t LptDataShadow() const { return shadow_; }
  void SetLptDataShadow(std::uint8_t value) { shadow_ = value; }

 private:
  // False when the platform gave us no access to the port at LptBase; the
  // driver then never touches it.
  bool PortGranted();
  void WriteData();
  std::uint8_t ReadStatus();
  // One poll loop of the handshake; true when the level came in time.
  bool WaitEchoLow(int level);
  // True when both counted waits saw their level.
  bool HandshakeCycle();

  PortIo& io_;
  const HardwareState& hw_;
  std::uint8_t shadow_ = 0x08;
  bool step_echoed_ = false;
};

}  // namespace terval
