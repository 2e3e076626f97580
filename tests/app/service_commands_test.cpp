#include "app/service_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "app/recording_operator.h"
#include "app/service_texts.h"
#include "app/updater.h"
#include "support/no_hardware.h"

namespace terval {
namespace {

// Neither command touches the hardware.
using Fixture = test::NoHardwareUpdater;

void Identify(CoreState& s, ChipKind kind) {
  s.hw.ChipKind = kind;
  const bool is4620 = kind == ChipKind::Chip4620;
  s.hw.ProgramWords = is4620 ? kProgramWords4620 : kProgramWords452;
  s.hw.LoaderWords = is4620 ? kLoaderWords4620 : kLoaderWords452;
}

TEST(CalCrc, BlankApplicationRegionGivesZeroOnBothChips) {
  for (const ChipKind kind : {ChipKind::Chip452, ChipKind::Chip4620}) {
    CoreState s;
    Identify(s, kind);
    s.ReferenceImage.fill(0xFF);
    // The loader region is not summed.
    s.ReferenceImage[0] = 0x12;
    s.ReferenceImage[1] = 0x34;
    const CrcBytes crc = CalCrc(s);
    EXPECT_EQ(crc.d0, 0);
    EXPECT_EQ(crc.d1, 0);
  }
}

// One byte planted on each side of each boundary shows exactly which offsets
// belong to the region.
struct BoundaryCase {
  const char* what;
  ChipKind kind;
  std::uint32_t offset;
  bool counted;
};

const BoundaryCase kBoundaries[] = {
    {"452 last loader byte", ChipKind::Chip452, 0x02FF, false},
    {"452 first application byte", ChipKind::Chip452, 0x0300, true},
    {"452 last application byte", ChipKind::Chip452, 0x7FFF, true},
    {"452 first byte past the memory", ChipKind::Chip452, 0x8000, false},
    {"4620 last loader byte", ChipKind::Chip4620, 0x07FF, false},
    {"4620 first application byte", ChipKind::Chip4620, 0x0800, true},
    {"4620 last application byte", ChipKind::Chip4620, 0xFFFF, true},
    {"4620 bytes past the memory", ChipKind::Chip4620, 0x10000, false},
};

TEST(CalCrc, RegionBoundaries) {
  for (const auto& c : kBoundaries) {
    SCOPED_TRACE(c.what);
    CoreState s;
    Identify(s, c.kind);
    s.ReferenceImage[c.offset] = 0x5A;
    const CrcBytes crc = CalCrc(s);
    const std::uint8_t expected = c.counted ? 0x5A : 0x00;
    EXPECT_EQ(c.offset % 2 == 0 ? crc.d0 : crc.d1, expected);
    EXPECT_EQ(c.offset % 2 == 0 ? crc.d1 : crc.d0, 0);
  }
}

TEST(CalCrc, KnownImage) {
  CoreState s;
  Identify(s, ChipKind::Chip452);
  s.ReferenceImage.fill(0xFF);
  // Words 1234h and 00F0h in the application, 0A0Bh in the loader.
  s.ReferenceImage[0x0300] = 0x34;
  s.ReferenceImage[0x0301] = 0x12;
  s.ReferenceImage[0x1000] = 0xF0;
  s.ReferenceImage[0x1001] = 0x00;
  s.ReferenceImage[0x0010] = 0x0B;
  s.ReferenceImage[0x0011] = 0x0A;
  // Every other word is FFFFh, an even number of them: they cancel.
  const CrcBytes crc = CalCrc(s);
  EXPECT_EQ(crc.d0, 0x34 ^ 0xF0);
  EXPECT_EQ(crc.d1, 0x12 ^ 0x00);
  EXPECT_EQ(CrcText(crc), "d0=c4 d1=12");
}

TEST(CalCrc, BeforeIdentificationUsesTheStartSizes) {
  CoreState s;  // LoaderWords 1024, ProgramWords 16384
  s.ReferenceImage[0x07FF] = 0x01;  // below 2 x 1024: not counted
  s.ReferenceImage[0x0800] = 0x02;
  s.ReferenceImage[0x7FFF] = 0x04;
  s.ReferenceImage[0x8000] = 0x08;  // past 2 x 16384: not counted
  const CrcBytes crc = CalCrc(s);
  EXPECT_EQ(crc.d0, 0x02);
  EXPECT_EQ(crc.d1, 0x04);
}

TEST(CrcText, LowerCaseHexWithoutLeadingZeros) {
  EXPECT_EQ(CrcText({0, 0}), "d0=0 d1=0");
  EXPECT_EQ(CrcText({0x0A, 0xFF}), "d0=a d1=ff");
}

TEST(SpeedButton16Click, ShowsTheCheckBytesInTheDiagnosticLine) {
  Fixture f;
  Identify(f.u.s, ChipKind::Chip4620);
  f.u.s.ReferenceImage.fill(0xFF);
  f.u.s.ReferenceImage[0x0801] = 0x3C;
  f.u.SpeedButton16Click();
  EXPECT_EQ(f.u.s.DiagnosticLine, "d0=0 d1=c3");
  EXPECT_EQ(f.op.diagnostic_line, "d0=0 d1=c3");
  EXPECT_TRUE(f.op.log.empty());
}

TEST(SpeedButton20Click, ReplacesTheLogWithTheInstructionsScrolledToTop) {
  Fixture f;
  f.op.Okno("left over");
  f.op.calls.clear();
  f.u.SpeedButton20Click();

  ASSERT_EQ(f.op.log.size(), 19u);
  EXPECT_EQ(f.op.log.front(),
            "Производители компьютеров достаточно давно перестали выпускать системные блоки с "
            "поддержкой интерфейса LPT (порт принтера).");
  EXPECT_EQ(f.op.log[5],
            "1)Создайте папку (например \"QuelmUsb\") на Вашем компьютере и перепишите туда "
            "следующие файлы:quelmusb.inf и папку i386 с файлами: ftdibus.sys; ftbusui.dll; "
            "ftd2xx.dll; ftlang.dll.");
  EXPECT_EQ(f.op.log[10],
            "Также запустится мастер нового оборудования, где необходимо выбрать пункт "
            "\"Установка из указанного места\" .Нажмите кнопку Далее.");
  EXPECT_EQ(f.op.log.back(),
            "9)QuelmUsb - готов к использованию.Можно запускать различные программы обновления "
            "для разных модулей.");
  for (std::size_t i = 0; i < f.op.log.size(); ++i) {
    EXPECT_EQ(f.op.log[i], service_texts::kUsbDriverInstructions[i]);
  }

  // Clear first, the lines, then the scroll; events are let through last.
  ASSERT_EQ(f.op.calls.size(), 21u);
  EXPECT_EQ(f.op.calls.front().what, "ClearLog");
  for (std::size_t i = 1; i <= 19; ++i) EXPECT_EQ(f.op.calls[i].what, "Okno");
  EXPECT_EQ(f.op.calls.back().what, "ScrollLogToTop");
  EXPECT_EQ(f.op.process_events_calls, 1);
}

TEST(SpeedButton20Click, ProcessesEventsOnlyAfterTheScroll) {
  Fixture f;
  bool scrolled_first = false;
  f.op.on_process_events = [&] {
    scrolled_first = !f.op.calls.empty() && f.op.calls.back().what == "ScrollLogToTop";
  };
  f.u.SpeedButton20Click();
  EXPECT_TRUE(scrolled_first);
}

}  // namespace
}  // namespace terval
