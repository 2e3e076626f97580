#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/image.h"

namespace terval {

// Program memory as the map window draws it: one cell per 32 bytes, blank
// (every byte FFh), holding data, or, once the chip has been read, differing
// from the image somewhere inside.
inline constexpr std::uint32_t kMapCellBytes = 32;
inline constexpr std::uint32_t kMapCellWords = kMapCellBytes / 2;

enum class CellState : std::uint8_t { Blank, Data, Differs };

struct MapCell {
  CellState state = CellState::Blank;
  // The first word of the cell that differs; only for Differs.
  std::uint32_t first_differing_word = 0;
};

// Consecutive words first..last (word indexes, inclusive).
struct WordRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  bool operator==(const WordRange&) const = default;
};

// The words of the chip's data that differ from the image, as a count and
// as runs of consecutive words.
struct ImageDifference {
  std::uint32_t words = 0;
  std::vector<WordRange> ranges;

  bool empty() const { return words == 0; }
  // Words must come in rising order.
  void Add(std::uint32_t word);
  // Byte address of the first differing word.
  std::uint32_t FirstAddress() const { return ranges.empty() ? 0 : 2 * ranges.front().first; }
};

ImageDifference DifferingWords(const Image& reference, const Image& chip, std::uint32_t program_words);

// What the map shows: with reference == nullptr the cells of `shown` alone;
// otherwise `shown` is the chip's data and cells with a word that differs
// from the reference are marked.
struct MemoryPicture {
  std::uint32_t program_words = 0;
  const Image* shown = nullptr;
  const Image* reference = nullptr;
  std::vector<MapCell> cells;
  ImageDifference difference;

  bool compared() const { return reference != nullptr; }
};

MemoryPicture PictureOf(const Image& shown, const Image* reference, std::uint32_t program_words);

// The cell holding a byte address; the address must lie inside the picture.
inline std::uint32_t CellOfAddress(std::uint32_t address) { return address / kMapCellBytes; }

// What hovering over a cell says: its address range and what it holds, for
// a differing cell the first differing word with both values.
std::string DescribeCell(const MemoryPicture& picture, std::uint32_t cell);

// The line the compare adds after the per-word lines: how many words differ
// and where, the first few runs of them.
std::string DifferenceSummary(const ImageDifference& difference);

}  // namespace terval
