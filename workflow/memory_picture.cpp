#include "workflow/memory_picture.h"

#include <algorithm>

#include "workflow/technician_texts.h"
#include "workflow/text_format.h"

namespace terval {

namespace {

// A line the operator can still read: beyond this many runs only their
// number is given (a bad run can leave thousands).
constexpr std::size_t kSummaryRanges = 8;

// Never past the image, whatever size the state claims.
std::uint32_t WordsInImage(std::uint32_t program_words) {
  return std::min<std::uint32_t>(program_words, kImageSize / 2);
}

std::string RangeText(const WordRange& r) {
  if (r.first == r.last) return Format(technician_text::kSingleWordFormat, static_cast<unsigned>(2 * r.first));
  return Format(technician_text::kRangeFormat, static_cast<unsigned>(2 * r.first),
                static_cast<unsigned>(2 * r.last + 1));
}

}  // namespace

void ImageDifference::Add(std::uint32_t word) {
  ++words;
  if (!ranges.empty() && ranges.back().last + 1 == word) {
    ranges.back().last = word;
  } else {
    ranges.push_back({word, word});
  }
}

ImageDifference DifferingWords(const Image& reference, const Image& chip, std::uint32_t program_words) {
  ImageDifference d;
  const std::uint32_t words = WordsInImage(program_words);
  for (std::uint32_t w = 0; w < words; ++w) {
    if (ImageWord(reference, w) != ImageWord(chip, w)) d.Add(w);
  }
  return d;
}

MemoryPicture PictureOf(const Image& shown, const Image* reference, std::uint32_t program_words) {
  MemoryPicture p;
  p.program_words = WordsInImage(program_words);
  p.shown = &shown;
  p.reference = reference;
  if (reference != nullptr) p.difference = DifferingWords(*reference, shown, p.program_words);

  const std::uint32_t bytes = 2 * p.program_words;
  p.cells.resize((bytes + kMapCellBytes - 1) / kMapCellBytes);
  for (std::uint32_t c = 0; c < p.cells.size(); ++c) {
    const std::uint32_t first = c * kMapCellBytes;
    const std::uint32_t end = std::min(first + kMapCellBytes, bytes);
    const bool blank =
        std::all_of(shown.begin() + first, shown.begin() + end, [](std::uint8_t b) { return b == 0xFF; });
    p.cells[c].state = blank ? CellState::Blank : CellState::Data;
  }
  // Differences come in rising order; the first one met in a cell is its
  // first differing word.
  for (const WordRange& r : p.difference.ranges) {
    for (std::uint32_t w = r.first; w <= r.last; ++w) {
      MapCell& cell = p.cells[CellOfAddress(2 * w)];
      if (cell.state == CellState::Differs) continue;
      cell.state = CellState::Differs;
      cell.first_differing_word = w;
    }
  }
  return p;
}

std::string DescribeCell(const MemoryPicture& picture, std::uint32_t cell) {
  if (cell >= picture.cells.size()) return {};
  const std::uint32_t first = cell * kMapCellBytes;
  const std::uint32_t last = std::min(first + kMapCellBytes, 2 * picture.program_words) - 1;
  std::string text = Format(technician_text::kRangeFormat, static_cast<unsigned>(first), static_cast<unsigned>(last));
  text += ": ";
  const MapCell& c = picture.cells[cell];
  switch (c.state) {
    case CellState::Blank: text += technician_text::kCellBlank; break;
    case CellState::Data: text += technician_text::kCellData; break;
    case CellState::Differs: {
      const std::uint32_t w = c.first_differing_word;
      text += technician_text::kCellDiffers;
      text += Format(technician_text::kFirstDifferenceFormat, static_cast<unsigned>(2 * w),
                     static_cast<unsigned>(ImageWord(*picture.reference, w)),
                     static_cast<unsigned>(ImageWord(*picture.shown, w)));
      break;
    }
  }
  return text;
}

std::string DifferenceSummary(const ImageDifference& difference) {
  std::string where;
  const std::size_t listed = std::min(difference.ranges.size(), kSummaryRanges);
  for (std::size_t i = 0; i < listed; ++i) {
    if (i != 0) where += ", ";
    where += RangeText(difference.ranges[i]);
  }
  if (difference.ranges.size() > listed) {
    where += Format(technician_text::kMoreRangesFormat, static_cast<unsigned>(difference.ranges.size() - listed));
  }
  return Format(technician_text::kDifferenceSummaryFormat, static_cast<unsigned>(difference.words), where.c_str());
}

}  // namespace terval
