#include "firmware/crp_format.h"

namespace terval {

namespace {

template <typename Out, typename Transform>
void TransformBlocks(std::span<const std::uint8_t> in, Out& out, Transform transform) {
  out.reserve(in.size());
  std::size_t pos = 0;
  for (; pos + kRc6BlockBytes <= in.size(); pos += kRc6BlockBytes) {
    const Rc6Block block = transform(in.subspan(pos).first<kRc6BlockBytes>());
    for (std::uint8_t b : block) out.push_back(static_cast<typename Out::value_type>(b));
  }
  for (; pos < in.size(); ++pos) out.push_back(static_cast<typename Out::value_type>(in[pos]));
}

}  // namespace

std::string DecryptFirmware(std::span<const std::uint8_t> data, const Rc6Key& key) {
  SubkeyTable table;
  Rc6SetKey(table, key);
  std::string text;
  TransformBlocks(data, text,
                  [&](std::span<const std::uint8_t, kRc6BlockBytes> block) { return Rc6DecryptBlock(table, block); });
  return text;
}

std::vector<std::uint8_t> EncryptFirmware(std::span<const std::uint8_t> text, const Rc6Key& key) {
  SubkeyTable table;
  Rc6SetKey(table, key);
  std::vector<std::uint8_t> out;
  TransformBlocks(text, out,
                  [&](std::span<const std::uint8_t, kRc6BlockBytes> block) { return Rc6EncryptBlock(table, block); });
  return out;
}

}  // namespace terval
