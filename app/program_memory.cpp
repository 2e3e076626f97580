#include <algorithm>
#include <cstdint>

#include "app/app_texts.h"
#include "app/busy_scope.h"
#include "app/text_format.h"
#include "app/updater.h"

namespace terval {

namespace {

constexpr std::uint32_t kBlockWords = 32;  // one 64-byte erase row
constexpr std::uint16_t kBlockMask = 0xFFE0;

}  // namespace

void Updater::EnterProgramMemoryMode() {
  icsp.IcspSetClock(0);
  icsp.IcspSetData(1);
  icsp.IcspDelay(1200);
  icsp.IcspSetMclr(1);
  icsp.IcspStep();
  icsp.IcspSetMclr(0);
  icsp.IcspStep();
  icsp.IcspSetMclr(1);
  icsp.IcspDelay(500);
}

void Updater::ExitProgramMemoryMode() {
  icsp.IcspSetClock(0);
  icsp.IcspSetData(1);
  icsp.IcspSetMclr(0);
  icsp.IcspSetClock(1);
  icsp.IcspSetData(0);
}

void Updater::WriteSetup() {
  if (!s.hw.Is4620()) {
    // The PIC18F452 powers up in multi-panel mode; one panel at a time is
    // what the 8-byte groups below assume.
    icsp.IcspSetTablePointer(0x3C0006);
    icsp.IcspCommand(0xC, false);
    icsp.IcspWriteWord(0x0000);
  }
  icsp.IcspCoreInstruction(0x8E, 0xA6);  // BSF EECON1, EEPGD
  icsp.IcspCoreInstruction(0x9C, 0xA6);  // BCF EECON1, CFGS
}

void Updater::BlockErase() {
  icsp.IcspCoreInstruction(0x84, 0xA6);  // BSF EECON1, WREN
  icsp.IcspCoreInstruction(0x88, 0xA6);  // BSF EECON1, FREE
  if (!s.hw.Is4620()) {
    // The PIC18F452 wants the unlock sequence before WR; the PIC18F4620
    // does not over ICSP.
    icsp.IcspCoreInstruction(0x0E, 0x55);
    icsp.IcspCoreInstruction(0x6E, 0xA7);
    icsp.IcspCoreInstruction(0x0E, 0xAA);
    icsp.IcspCoreInstruction(0x6E, 0xA7);
  }
  icsp.IcspCoreInstruction(0x82, 0xA6);  // BSF EECON1, WR
  icsp.IcspCommand(0x0, false);
  icsp.IcspDelay(600);  // row erase time before the NOP's operand
  icsp.IcspStep();
  icsp.IcspWriteWord(0x0000);
  icsp.IcspCoreInstruction(0x94, 0xA6);  // BCF EECON1, FREE
}

void Updater::BlockWrite(std::uint32_t first_word, bool move_gauge) {
  const std::uint32_t group = s.hw.Is4620() ? 16 : 4;
  std::uint32_t w = first_word;
  for (std::uint32_t g = 0; g < kBlockWords / group; ++g) {
    icsp.IcspSetTablePointer(2 * w);
    for (std::uint32_t k = 0; k + 1 < group; ++k, ++w) {
      icsp.IcspCommand(0xD, false);
      icsp.IcspWriteWord(ImageWord(s.ReferenceImage, w));
    }
    icsp.IcspCommand(0xF, false);
    icsp.IcspWriteWord(ImageWord(s.ReferenceImage, w));
    icsp.IcspCommand(0x0, true);  // holds the clock high while the group programs
    icsp.IcspWriteWord(0x0000);
    ++w;
    if (move_gauge) op.SetGaugePosition(static_cast<int>(w));
  }
}

std::uint16_t Updater::ReadChipWord() {
  icsp.IcspCommand(0x9, false);
  const std::uint8_t low = icsp.IcspReadByte();
  icsp.IcspCommand(0x9, false);
  const std::uint8_t high = icsp.IcspReadByte();
  return static_cast<std::uint16_t>(high * 256 + low);
}

bool Updater::WriteProgramMemory() {
  BusyScope busy(*this);
  return s.hw.UsbSelected ? UsbWriteProgramMemory() : LptWriteProgramMemory();
}

// Reading costs far less than erasing and writing over the parallel port, so
// the write reads first and rewrites only the blocks that differ. A block is
// rewritten at most once: a word that still differs afterwards cannot be
// programmed, and trying again would only wear the row.
bool Updater::LptWriteProgramMemory() {
  const std::uint32_t words = s.hw.ProgramWords;
  EnterProgramMemoryMode();
  op.SetGaugeMax(static_cast<int>(words) - 1);
  op.SetGaugePosition(0);
  WriteSetup();

  std::uint32_t w = 0;
  icsp.IcspSetTablePointer(0);
  bool result = true;
  bool block_rewritten = false;
  std::uint16_t chip_word = 0;
  while (w < words) {
    chip_word = ReadChipWord();
    if (chip_word == ImageWord(s.ReferenceImage, w)) {
      ++w;
      op.SetGaugePosition(static_cast<int>(w));
      if (w % kBlockWords == 0) block_rewritten = false;
      continue;
    }
    if (block_rewritten) {
      result = false;
      break;
    }
    const std::uint32_t b = w & kBlockMask;
    icsp.IcspSetTablePointer(2 * b);
    BlockErase();
    BlockWrite(b);
    icsp.IcspSetTablePointer(2 * b);
    w = b;
    block_rewritten = true;
    op.ProcessEvents();
  }

  if (result) {
    op.Okno(app_text::kWriteOk);
  } else {
    op.Okno(app_text::kWriteImpossible);
    op.Okno(Format(app_text::kWriteFailAddressFormat, static_cast<unsigned>(2 * w),
                   static_cast<unsigned>(ImageWord(s.ReferenceImage, w)), static_cast<unsigned>(chip_word)));
    op.Okno(app_text::kWriteAborted);
  }
  ExitProgramMemoryMode();
  return result;
}

// Over USB nothing is read back during the write; the automatic sequence
// erases the whole chip first and compares afterwards. Only the first row is
// erased here, which the stand-alone write relies on the operator knowing.
bool Updater::UsbWriteProgramMemory() {
  const std::uint32_t words = s.hw.ProgramWords;
  EnterProgramMemoryMode();
  op.SetGaugeMax(static_cast<int>(words) - 1);
  op.SetGaugePosition(0);
  WriteSetup();
  icsp.IcspSetTablePointer(0);
  BlockErase();

  for (std::uint32_t w = 0; w < words; w += kBlockWords) {
    BlockWrite(w, true);
    op.ProcessEvents();
  }

  op.Okno(app_text::kWriteOk);
  ExitProgramMemoryMode();
  return true;
}

void Updater::ReadProgramMemory() {
  BusyScope busy(*this);
  if (s.hw.UsbSelected) {
    UsbReadProgramMemory();
  } else {
    LptReadProgramMemory();
  }
}

void Updater::LptReadProgramMemory() {
  const std::uint32_t words = s.hw.ProgramWords;
  EnterProgramMemoryMode();
  icsp.IcspClearTablePointer();
  op.SetGaugeMax(static_cast<int>(words) - 1);
  op.SetGaugePosition(0);
  icsp.IcspStep();
  for (std::uint32_t i = 0; i < words; ++i) {
    op.SetGaugePosition(static_cast<int>(i));
    icsp.IcspCommand(0x9, false);
    s.ReadbackImage[2 * i] = icsp.IcspReadByte();
    icsp.IcspCommand(0x9, false);
    s.ReadbackImage[2 * i + 1] = icsp.IcspReadByte();
    op.ProcessEvents();
  }
  ExitProgramMemoryMode();
}

// Every byte read over USB would cost two bus round trips; queueing 32 words
// of reads and decoding the returned pin states in one pass keeps the bus
// busy instead of waiting on it.
void Updater::UsbReadProgramMemory() {
  const std::uint32_t words = s.hw.ProgramWords;
  EnterProgramMemoryMode();
  icsp.IcspClearTablePointer();
  op.SetGaugeMax(static_cast<int>(words));
  op.SetGaugePosition(0);
  icsp.IcspStep();
  for (std::uint32_t i = 1; i <= words; ++i) {
    op.SetGaugePosition(static_cast<int>(i));
    icsp.IcspCommand(0x9, false);
    usb.UsbQueueReadByte();
    icsp.IcspCommand(0x9, false);
    usb.UsbQueueReadByte();
    if (i % kBlockWords == 0) UnpackReadWords(i);
    op.ProcessEvents();
  }
  ExitProgramMemoryMode();
  icsp.IcspSetMclr(0);
}

void Updater::UnpackReadWords(std::uint32_t i) {
  const std::uint32_t count = usb.UsbFlush();
  const std::uint8_t* bytes = usb.ReadBackBuffer();
  if (i < kBlockWords) return;
  const std::uint32_t first_byte = 2 * (i - kBlockWords);
  // Never past the end of the image, whatever i the caller passes.
  std::uint32_t room = 2 * kBlockWords;
  if (first_byte >= kImageSize) return;
  if (kImageSize - first_byte < room) room = static_cast<std::uint32_t>(kImageSize - first_byte);
  // A transfer that came back short must not leave the previous read's words
  // in place: they would pass the compare for a chip that was never read.
  // What did not come back reads as 00h, as a byte without samples decodes.
  std::fill_n(s.ReadbackImage.begin() + first_byte, room, std::uint8_t{0});

  std::uint8_t value = 0;
  int bits = 0;
  std::uint32_t stored = 0;
  for (std::uint32_t k = 0; k < count && k < UsbTransport::kBufferSize && stored < room; ++k) {
    const std::uint8_t b = bytes[k];
    if ((b & UsbTransport::kReadMarker) == 0) continue;
    value = static_cast<std::uint8_t>((value >> 1) | ((b & UsbTransport::kPgdIn) ? 0x80 : 0x00));
    if (++bits == 8) {
      s.ReadbackImage[first_byte + stored] = value;
      ++stored;
      bits = 0;
    }
  }
}

bool Updater::VerifyProgramMemory() {
  BusyScope busy(*this);
  const std::uint32_t words = s.hw.ProgramWords;
  op.SetGaugeMax(static_cast<int>(words) - 1);
  op.SetGaugePosition(0);
  std::uint16_t errors = 0;
  for (std::uint32_t j = 0; j < words; ++j) {
    const std::uint16_t ref = ImageWord(s.ReferenceImage, j);
    const std::uint16_t chip = ImageWord(s.ReadbackImage, j);
    if (ref != chip) {
      op.Okno(Format(app_text::kCompareDiffFormat, static_cast<unsigned>(2 * j), static_cast<unsigned>(ref),
                     static_cast<unsigned>(chip)));
      ++errors;
    }
    op.SetGaugePosition(static_cast<int>(j));
  }
  if (errors != 0) {
    op.Okno(Format(app_text::kErrorCountFormat, static_cast<int>(errors)));
    return false;
  }
  op.Okno(app_text::kCompareOk);
  return true;
}

void Updater::IcspSendByte(std::uint8_t b) {
  BusyScope busy(*this);
  if (s.hw.UsbSelected) {
    // No handshake paces the USB adapter: a few unchanged samples around each
    // clock edge keep the data settled while the clock moves.
    icsp.IcspStep();
    icsp.IcspSetClock(0);
    icsp.IcspSetData(1);
    icsp.IcspStep();
    icsp.IcspStep();
    for (int i = 0; i < 8; ++i) {
      icsp.IcspSetData(1 - ((b >> i) & 1));
      for (int k = 0; k < 3; ++k) icsp.IcspStep();
      icsp.IcspSetClock(1);
      for (int k = 0; k < 4; ++k) icsp.IcspStep();
      icsp.IcspSetClock(0);
      for (int k = 0; k < 4; ++k) icsp.IcspStep();
    }
    icsp.IcspSetClock(0);
    icsp.IcspSetData(1);
    icsp.IcspStep();
    icsp.IcspStep();
    return;
  }
  icsp.IcspSetMclr(0);
  icsp.IcspSetClock(0);
  icsp.IcspSetData(1);
  for (int i = 0; i < 8; ++i) {
    icsp.IcspSetData(1 - ((b >> i) & 1));
    icsp.IcspClockPulse();
  }
  icsp.IcspSetClock(0);
  icsp.IcspSetData(1);
}

void Updater::BulkEraseChip() {
  BusyScope busy(*this);
  icsp.IcspSetClock(0);
  icsp.IcspSetData(1);
  icsp.IcspStep();
  icsp.IcspDelay(1400);
  icsp.IcspSetMclr(1);
  icsp.IcspStep();
  icsp.IcspSetMclr(0);
  icsp.IcspStep();
  icsp.IcspSetMclr(1);
  icsp.IcspDelay(600);
  icsp.IcspBulkErase();
  icsp.IcspSetClock(0);
  icsp.IcspSetData(1);
  icsp.IcspSetMclr(0);
}

}  // namespace terval
