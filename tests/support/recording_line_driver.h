#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hardware/line_driver.h"

namespace terval::test {

// Keeps every line operation as a short token ("C1", "D0", "P", "S",
// "W120", "R") and listens on the lines as the chip would: a bit is taken on
// each falling clock edge, PGD being the inverse of the SetData argument.
class RecordingLineDriver : public LineDriver {
 public:
  struct DelaySeen {
    std::uint16_t n;
    int clock;
    int data;
    std::size_t bits_before;
  };

  std::vector<std::string> ops;
  std::vector<int> bits;
  std::vector<DelaySeen> delays;
  std::uint8_t read_value = 0;

  void SetClock(int level) override {
    ops.push_back("C" + std::to_string(level));
    if (clock_ == 1 && level == 0) bits.push_back(1 - data_);
    clock_ = level;
  }
  void SetData(int drive) override {
    ops.push_back("D" + std::to_string(drive));
    data_ = drive;
  }
  void SetMclr(int on) override { ops.push_back("M" + std::to_string(on)); }
  void Step() override { ops.push_back("S"); }
  void ClockPulse() override {
    ops.push_back("P");
    bits.push_back(1 - data_);
  }
  void Delay(std::uint16_t n) override {
    ops.push_back("W" + std::to_string(n));
    delays.push_back({n, clock_, data_, bits.size()});
  }
  std::uint8_t ReadByte() override {
    ops.push_back("R");
    return read_value;
  }

  // The bits heard so far as 4-bit command + 16-bit operand frames.
  std::vector<std::pair<int, int>> Frames() const {
    std::vector<std::pair<int, int>> frames;
    for (std::size_t at = 0; at + 20 <= bits.size(); at += 20) {
      int code = 0, operand = 0;
      for (int i = 0; i < 4; ++i) code |= bits[at + i] << i;
      for (int i = 0; i < 16; ++i) operand |= bits[at + 4 + i] << i;
      frames.emplace_back(code, operand);
    }
    return frames;
  }

 private:
  int clock_ = 0;
  int data_ = 1;
};

using Frames = std::vector<std::pair<int, int>>;

// "C0 D1 S" -> {"C0", "D1", "S"}.
inline std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  std::string token;
  for (char ch : text) {
    if (ch == ' ') {
      if (!token.empty()) out.push_back(token);
      token.clear();
    } else {
      token += ch;
    }
  }
  if (!token.empty()) out.push_back(token);
  return out;
}

}  // namespace terval::test
