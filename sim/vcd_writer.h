#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace terval::sim {

// One-bit signals of the programming connection, as a logic analyser
// clipped onto the module would show them.
enum class VcdSignal : std::uint8_t { Pgc = 0, Pgd = 1, Vpp = 2, Mark = 3, Supply = 4 };

// Value-change-dump writer (IEEE 1364, 1 ns resolution) for GTKWave or
// PulseView. Changes are stamped with virtual time; a change to the value a
// signal already has writes nothing.
class VcdWriter {
 public:
  VcdWriter() = default;
  ~VcdWriter() { Close(); }
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  // Writes the header and the initial values. MARK and SUPPLY belong to the
  // USB programmer and are declared only when it is wanted.
  bool Open(const std::string& path, std::uint64_t now_ns, bool with_usb_signals, const std::array<bool, 5>& initial);
  void Change(VcdSignal signal, bool value, std::uint64_t now_ns);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  std::uint64_t changes() const { return changes_; }

 private:
  std::FILE* file_ = nullptr;
  bool usb_ = false;
  std::array<bool, 5> value_{};
  std::uint64_t last_time_ = 0;
  std::uint64_t changes_ = 0;
};

}  // namespace terval::sim
