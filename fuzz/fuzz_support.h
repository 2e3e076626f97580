#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

// What the fuzz targets share: a check that stops the run where a property
// fails (libFuzzer keeps the input as a crash), and the cutting of one input
// into the fields a target wants.
namespace terval::fuzz {

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
  std::abort();
}

#define TERVAL_FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::terval::fuzz::Fail(#condition, __FILE__, __LINE__))

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at NUL bytes into at most `max` fields; the last one keeps
// any further NULs.
inline std::vector<std::string_view> Fields(std::string_view input, std::size_t max) {
  std::vector<std::string_view> fields;
  while (fields.size() + 1 < max) {
    const std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) break;
    fields.push_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  fields.push_back(input);
  return fields;
}

}  // namespace terval::fuzz
