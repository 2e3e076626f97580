#include <algorithm>
#include <cstdint>

#include "chip/pic18_sequences.h"
#include "workflow/busy_scope.h"
#include "workflow/progress_phase.h"
#include "workflow/memory_picture.h"
#include "workflow/text_format.h"
#include "workflow/updater.h"
#include "workflow/workflow_texts.h"

namespace terval {

namespace {

constexpr std::uint32_t kRowWords = pic18::kRowWords;
constexpr std::uint16_t kRowMask = 0xFFE0;

}  // namespace

bool Updater::WriteProgramMemory(MemoryBefore before) {
  BusyScope busy(*this);
  ProgressPhase phase(op_, workflow_text::kPhaseWrite);
  s_.WriteFailedAt.reset();
  // A programmer that batches its samples would pay a round trip for every
  // word read back during the write; it writes without reading instead.
  if (programmers_.InUse().Batch() != nullptr) return WriteProgramMemoryStreaming();
  return before == MemoryBefore::Erased ? WriteProgramMemoryOverErased() : WriteProgramMemoryReadingFirst();
}

void Updater::BeginProgramMemoryWrite() {
  pic18::EnterProgramMemoryMode(icsp_);
  op_.SetGaugeMax(static_cast<int>(s_.hw.ProgramWords) - 1);
  op_.SetGaugePosition(0);
  pic18::SelectProgramMemoryWrites(icsp_, s_.hw.ChipKind);
  icsp_.IcspSetTablePointer(0);
}

// Reading costs far less than erasing and writing when every read is
// answered at once, so the write reads first and rewrites only the rows that
// differ. A row is rewritten at most once: a word that still differs
// afterwards cannot be programmed, and trying again would only wear the row.
bool Updater::WriteProgramMemoryReadingFirst() {
  const std::uint32_t words = s_.hw.ProgramWords;
  const ChipKind chip = s_.hw.ChipKind;
  BeginProgramMemoryWrite();

  std::uint32_t w = 0;
  bool result = true;
  bool row_rewritten = false;
  std::uint16_t chip_word = 0;
  while (w < words) {
    if (ProgrammerStopped()) {
      result = false;
      break;
    }
    chip_word = pic18::ReadNextWord(icsp_);
    if (chip_word == ImageWord(s_.ReferenceImage, w)) {
      ++w;
      op_.SetGaugePosition(static_cast<int>(w));
      if (w % kRowWords == 0) row_rewritten = false;
      continue;
    }
    if (row_rewritten) {
      result = false;
      break;
    }
    const std::uint32_t row = w & kRowMask;
    icsp_.IcspSetTablePointer(2 * row);
    pic18::EraseRowAtPointer(icsp_, chip);
    pic18::WriteRow(icsp_, chip, s_.ReferenceImage, row);
    icsp_.IcspSetTablePointer(2 * row);
    w = row;
    row_rewritten = true;
    op_.ProcessEvents();
  }

  if (result) {
    op_.Okno(workflow_text::kWriteOk);
  } else {
    ReportWordNotWritten(w, chip_word);
  }
  pic18::LeaveProgramMode(icsp_);
  return result;
}

void Updater::ReportWordNotWritten(std::uint32_t word, std::uint16_t chip_word) {
  s_.WriteFailedAt = 2 * word;
  op_.Okno(workflow_text::kWriteImpossible);
  op_.Okno(Format(workflow_text::kWriteFailAddressFormat, static_cast<unsigned>(2 * word),
                  static_cast<unsigned>(ImageWord(s_.ReferenceImage, word)), static_cast<unsigned>(chip_word)));
  op_.Okno(workflow_text::kWriteAborted);
}

// Straight after a bulk erase every cell holds FFh: reading each row to find
// that out would cost a third of the update over the parallel port. Rows the
// image leaves blank are skipped, the rest written once. Only the last word
// of each written row is read back, so that a module that stopped answering
// or a row that did not take ends the write there and then; the read-back
// and compare that follow check every word.
bool Updater::WriteProgramMemoryOverErased() {
  const std::uint32_t words = s_.hw.ProgramWords;
  const ChipKind chip = s_.hw.ChipKind;
  BeginProgramMemoryWrite();
  pic18::EnableFlashWrites(icsp_);

  for (std::uint32_t row = 0; row < words; row += kRowWords) {
    if (ProgrammerStopped()) {
      op_.Okno(workflow_text::kWriteAborted);
      pic18::LeaveProgramMode(icsp_);
      return false;
    }
    const std::uint32_t last = row + kRowWords - 1;
    bool blank = true;
    for (std::uint32_t w = row; w <= last && blank; ++w) blank = ImageWord(s_.ReferenceImage, w) == 0xFFFF;
    if (!blank) {
      pic18::WriteRow(icsp_, chip, s_.ReferenceImage, row);
      icsp_.IcspSetTablePointer(2 * last);
      const std::uint16_t chip_word = pic18::ReadNextWord(icsp_);
      if (chip_word != ImageWord(s_.ReferenceImage, last) && !ProgrammerStopped()) {
        ReportWordNotWritten(last, chip_word);
        pic18::LeaveProgramMode(icsp_);
        return false;
      }
      op_.ProcessEvents();
    }
    op_.SetGaugePosition(static_cast<int>(last));
  }

  op_.Okno(workflow_text::kWriteOk);
  pic18::LeaveProgramMode(icsp_);
  return true;
}

// Nothing is read back during this write; the automatic sequence erases the
// whole chip first and compares afterwards. Only the first row is erased
// here, which the stand-alone write relies on the operator knowing.
bool Updater::WriteProgramMemoryStreaming() {
  const std::uint32_t words = s_.hw.ProgramWords;
  const ChipKind chip = s_.hw.ChipKind;
  BeginProgramMemoryWrite();
  pic18::EraseRowAtPointer(icsp_, chip);

  const auto move_gauge = [this](std::uint32_t next_word) { op_.SetGaugePosition(static_cast<int>(next_word)); };
  for (std::uint32_t w = 0; w < words; w += kRowWords) {
    if (ProgrammerStopped()) {
      op_.Okno(workflow_text::kWriteAborted);
      pic18::LeaveProgramMode(icsp_);
      return false;
    }
    pic18::WriteRow(icsp_, chip, s_.ReferenceImage, w, move_gauge);
    op_.ProcessEvents();
  }

  op_.Okno(workflow_text::kWriteOk);
  pic18::LeaveProgramMode(icsp_);
  return true;
}

void Updater::ReadProgramMemory() {
  BusyScope busy(*this);
  ProgressPhase phase(op_, workflow_text::kPhaseRead);
  s_.ChipReadSinceLoad = true;
  if (SampleBatch* batch = programmers_.InUse().Batch()) {
    ReadProgramMemoryBatched(*batch);
  } else {
    ReadProgramMemoryWordByWord();
  }
}

void Updater::ReadProgramMemoryWordByWord() {
  const std::uint32_t words = s_.hw.ProgramWords;
  pic18::EnterProgramMemoryMode(icsp_);
  icsp_.IcspClearTablePointer();
  op_.SetGaugeMax(static_cast<int>(words) - 1);
  op_.SetGaugePosition(0);
  icsp_.IcspStep();
  for (std::uint32_t i = 0; i < words; ++i) {
    if (ProgrammerStopped()) {
      ForgetUnreadWords(i);
      break;
    }
    op_.SetGaugePosition(static_cast<int>(i));
    s_.ReadbackImage[2 * i] = pic18::ReadNextByte(icsp_);
    s_.ReadbackImage[2 * i + 1] = pic18::ReadNextByte(icsp_);
    op_.ProcessEvents();
  }
  pic18::LeaveProgramMode(icsp_);
}

// Every byte read on its own would cost two round trips; queueing a row of
// reads and taking their bytes in one flush keeps the programmer busy
// instead of waiting on it.
void Updater::ReadProgramMemoryBatched(SampleBatch& batch) {
  const std::uint32_t words = s_.hw.ProgramWords;
  pic18::EnterProgramMemoryMode(icsp_);
  icsp_.IcspClearTablePointer();
  op_.SetGaugeMax(static_cast<int>(words));
  op_.SetGaugePosition(0);
  icsp_.IcspStep();
  for (std::uint32_t i = 1; i <= words; ++i) {
    op_.SetGaugePosition(static_cast<int>(i));
    pic18::QueueNextByteRead(icsp_, batch);
    pic18::QueueNextByteRead(icsp_, batch);
    if (i % kRowWords == 0) {
      if (ProgrammerStopped()) {
        ForgetUnreadWords(i - kRowWords);
        break;
      }
      batch.Flush();
      const std::uint32_t first_byte = 2 * (i - kRowWords);
      std::uint8_t* row = s_.ReadbackImage.data() + first_byte;
      const std::size_t room = std::min<std::size_t>(2 * kRowWords, kImageSize - first_byte);
      const std::size_t got = batch.TakeReadBytes(row, room);
      // A transfer that came back short must not leave the previous read's
      // words in place: they would pass the compare for a chip that was never
      // read. What did not come back reads as 00h.
      std::fill(row + got, row + room, std::uint8_t{0});
    }
    op_.ProcessEvents();
  }
  pic18::LeaveProgramMode(icsp_);
  icsp_.IcspSetMclr(0);
}

void Updater::ForgetUnreadWords(std::uint32_t first_unread_word) {
  const std::size_t end = std::min<std::size_t>(2 * s_.hw.ProgramWords, kImageSize);
  const std::size_t first = std::min<std::size_t>(2 * first_unread_word, end);
  std::fill(s_.ReadbackImage.begin() + static_cast<std::ptrdiff_t>(first),
            s_.ReadbackImage.begin() + static_cast<std::ptrdiff_t>(end), std::uint8_t{0});
}

bool Updater::ReadbackUniform() const {
  const std::uint32_t words = s_.hw.ProgramWords;
  if (words == 0) return false;
  const std::uint16_t first = ImageWord(s_.ReadbackImage, 0);
  if (first != 0xFFFF && first != 0x0000) return false;
  for (std::uint32_t w = 1; w < words; ++w) {
    if (ImageWord(s_.ReadbackImage, w) != first) return false;
  }
  return true;
}

bool Updater::VerifyProgramMemory() {
  BusyScope busy(*this);
  ProgressPhase phase(op_, workflow_text::kPhaseVerify);
  const std::uint32_t words = s_.hw.ProgramWords;
  op_.SetGaugeMax(static_cast<int>(words) - 1);
  op_.SetGaugePosition(0);
  std::uint16_t errors = 0;
  s_.LastDifference = {};
  for (std::uint32_t j = 0; j < words; ++j) {
    const std::uint16_t ref = ImageWord(s_.ReferenceImage, j);
    const std::uint16_t chip = ImageWord(s_.ReadbackImage, j);
    if (ref != chip) {
      op_.Okno(Format(workflow_text::kCompareDiffFormat, static_cast<unsigned>(2 * j), static_cast<unsigned>(ref),
                      static_cast<unsigned>(chip)));
      ++errors;
      s_.LastDifference.Add(j);
    }
    op_.SetGaugePosition(static_cast<int>(j));
  }
  if (errors != 0) {
    op_.Okno(Format(workflow_text::kErrorCountFormat, static_cast<int>(errors)));
    // After a bad run the per-word lines run into the thousands; one line
    // says how many and where.
    op_.Okno(DifferenceSummary(s_.LastDifference));
    return false;
  }
  op_.Okno(workflow_text::kCompareOk);
  return true;
}

void Updater::BulkEraseChip() {
  BusyScope busy(*this);
  pic18::BulkErase(icsp_, s_.hw.ChipKind);
}

}  // namespace terval
