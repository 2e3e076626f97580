#include "sim/vcd_writer.h"

#include <cinttypes>

namespace terval::sim {

namespace {

constexpr std::array<char, 5> kId = {'!', '"', '#', '$', '%'};
constexpr std::array<const char*, 5> kName = {"PGC", "PGD", "VPP", "MARK", "SUPPLY"};

}  // namespace

bool VcdWriter::Open(const std::string& path, std::uint64_t now_ns, bool with_usb_signals,
                     const std::array<bool, 5>& initial) {
  Close();
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) return false;
  // A full update makes millions of changes; a large buffer keeps the
  // writer from dominating the simulation.
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  usb_ = with_usb_signals;
  value_ = initial;
  changes_ = 0;
  last_time_ = now_ns;
  const int count = usb_ ? 5 : 3;
  std::fputs("$date\n  virtual time\n$end\n", file_);
  std::fputs("$version\n  terval-update simulated programmer\n$end\n", file_);
  std::fputs("$timescale 1ns $end\n", file_);
  std::fputs("$scope module icsp $end\n", file_);
  for (int i = 0; i < count; ++i) std::fprintf(file_, "$var wire 1 %c %s $end\n", kId[i], kName[i]);
  std::fputs("$upscope $end\n$enddefinitions $end\n", file_);
  std::fprintf(file_, "#%" PRIu64 "\n$dumpvars\n", now_ns);
  for (int i = 0; i < count; ++i) std::fprintf(file_, "%c%c\n", value_[i] ? '1' : '0', kId[i]);
  std::fputs("$end\n", file_);
  return true;
}

void VcdWriter::Change(VcdSignal signal, bool value, std::uint64_t now_ns) {
  const auto i = static_cast<std::size_t>(signal);
  if (file_ == nullptr || value_[i] == value) return;
  if (!usb_ && i > 2) return;
  value_[i] = value;
  if (now_ns != last_time_) {
    std::fprintf(file_, "#%" PRIu64 "\n", now_ns);
    last_time_ = now_ns;
  }
  std::fputc(value ? '1' : '0', file_);
  std::fputc(kId[i], file_);
  std::fputc('\n', file_);
  ++changes_;
}

void VcdWriter::Close() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace terval::sim
