#pragma once
#include <cstdio>
#include <string>

#include "firmware/image.h"

namespace terval::test {

// Where two images first differ, so a failure does not print 64 KB; empty
// when they are the same.
inline std::string FirstDifference(const Image& got, const Image& want) {
  for (std::size_t i = 0; i < kImageSize; ++i) {
    if (got[i] != want[i]) {
      char text[64];
      std::snprintf(text, sizeof text, "at %04zXh: %02Xh, expected %02Xh", i, got[i], want[i]);
      return text;
    }
  }
  return {};
}

}  // namespace terval::test
