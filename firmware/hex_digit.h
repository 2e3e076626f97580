#pragma once

namespace terval {

// Value of one upper-case hexadecimal digit. Lower-case letters are not digits
// here: callers upper-case their text first. Anything else counts as 0.
inline int HexDigitValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return 0;
}

// HexDigitValue cannot tell '0' from a stray character, so parsers that must
// reject bad text ask this first.
inline bool IsHexDigit(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'); }

}  // namespace terval
