#include "firmware/encrypted_loaders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/recording_operator.h"
#include "app/updater.h"
#include "config/config_model.h"
#include "firmware/crp_format.h"
#include "firmware/embedded_images.h"
#include "firmware/firmware_key.h"
#include "firmware/hex_loader.h"
#include "sim/sim_hardware.h"

namespace terval {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBadRecord = "Ошибка формата или КС";
constexpr std::string_view kLoadFailed = "Ошибка загрузки";

const std::string kSmallHex =
    ":020000040000FA\r\n"
    ":0400100001020304E2\r\n"
    ":020000040030CA\r\n"
    ":0100010022DC\r\n"
    ":00000001FF\r\n";

std::vector<std::uint8_t> Encrypt(const std::string& text, const Rc6Key& key = FirmwareKey()) {
  const std::vector<std::uint8_t> plain(text.begin(), text.end());
  return EncryptFirmware(plain, key);
}

void Identify(CoreState& s, ChipKind kind) {
  s.hw.ChipKind = kind;
  s.hw.ProgramWords = kind == ChipKind::Chip4620 ? kProgramWords4620 : kProgramWords452;
}

std::string FirstDifference(const Image& got, const Image& want) {
  for (std::size_t i = 0; i < kImageSize; ++i) {
    if (got[i] != want[i]) {
      char text[64];
      std::snprintf(text, sizeof text, "at %04zXh: %02Xh, expected %02Xh", i, got[i], want[i]);
      return text;
    }
  }
  return {};
}

// The embedded images come from these files (demo images unless the build
// was given real firmware).
std::string SourceOf(ChipKind kind) { return kind == ChipKind::Chip4620 ? TERVAL_EMBEDDED_4620 : TERVAL_EMBEDDED_452; }

TEST(EmbeddedImages, LoadActionGivesWhatTheSourceFileGives) {
  struct Case {
    ChipKind kind;
    std::string_view status;
  };
  const Case cases[] = {
      {ChipKind::ChipUnknown, "Загружен Файл Terv_452_V26"},
      {ChipKind::Chip452, "Загружен Файл Terv_452_V26"},
      {ChipKind::Chip4620, "Загружен Файл Terv_4620_V27"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    RecordingOperator op;
    CoreState loaded;
    Identify(loaded, c.kind);
    loaded.ReferenceImage.fill(0x00);  // gaps must come out blank, not stale
    SpeedButton7Click(loaded, op);
    EXPECT_EQ(op.status_line, c.status);
    EXPECT_EQ(loaded.StatusLine, c.status);
    EXPECT_TRUE(op.log.empty());

    CoreState reference;
    Identify(reference, c.kind);
    reference.ReferenceImage.fill(0x00);
    BlankReferenceImage(reference);
    const std::string source = SourceOf(c.kind);
    reference.Edit2 = reference.Edit5 = source;
    const bool crp = source.size() > 4 && source.substr(source.size() - 4) == ".crp";
    ASSERT_EQ(crp ? ExecuteCRPtoHex(reference, op, 0) : ExecuteHex(reference, op, 0), 0);

    EXPECT_EQ(FirstDifference(loaded.ReferenceImage, reference.ReferenceImage), "");
    EXPECT_EQ(loaded.ConfigWrite, reference.ConfigWrite);
  }
}

// The main window's load button reaches the same code through the Updater.
TEST(EmbeddedImages, UpdaterLoadActionUsesTheIdentifiedChip) {
  sim::SimHardware bench;
  RecordingOperator op;
  Updater updater(op, bench.port(), bench.ftdi(), bench.tick());
  Identify(updater.s, ChipKind::Chip4620);
  updater.SpeedButton7Click();
  EXPECT_EQ(op.status_line, "Загружен Файл Terv_4620_V27");
  EXPECT_EQ(updater.s.StatusLine, op.status_line);

  CoreState direct;
  Identify(direct, ChipKind::Chip4620);
  SpeedButton7Click(direct, op);
  EXPECT_EQ(FirstDifference(updater.s.ReferenceImage, direct.ReferenceImage), "");
  EXPECT_EQ(updater.s.ConfigWrite, direct.ConfigWrite);
}

TEST(EmbeddedImages, ChipKindAtTheMomentOfTheLoadChoosesTheImage) {
  RecordingOperator op;
  CoreState s;
  Identify(s, ChipKind::Chip452);
  ASSERT_EQ(ExecuteResurse(s, op, 0), 0);
  const ConfigBytes after452 = s.ConfigWrite;
  Identify(s, ChipKind::Chip4620);
  s.ConfigWrite = {};
  ASSERT_EQ(ExecuteResurse(s, op, 0), 0);
  EXPECT_NE(s.ConfigWrite, after452);
  EXPECT_EQ(s.ConfigWrite[1] & ~kConfigMask4620[1], 0);
  EXPECT_FALSE(EmbeddedImage(ChipKind::Chip452).empty());
  EXPECT_FALSE(EmbeddedImage(ChipKind::Chip4620).empty());
}

TEST(LoadFirmwareImage, BadImagesFailWithTheStatusLine) {
  std::vector<std::uint8_t> corrupted = Encrypt(kSmallHex);
  corrupted[20] ^= 0x01;
  Rc6Key otherKey = FirmwareKey();
  otherKey[9] ^= 0x80;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one byte", {':'}},
      {"another key", Encrypt(kSmallHex, otherKey)},
      {"one bit flipped", corrupted},
      {"plain text, not enciphered", std::vector<std::uint8_t>(kSmallHex.begin(), kSmallHex.end())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingOperator op;
    CoreState s;
    Identify(s, ChipKind::Chip4620);
    LoadFirmwareImage(s, op, c.image);
    EXPECT_EQ(op.status_line, kLoadFailed);
    EXPECT_EQ(s.StatusLine, kLoadFailed);
    EXPECT_EQ(op.log, std::vector<std::string>{std::string(kBadRecord)});
  }
}

TEST(LoadFirmwareImage, AGoodImageLoadsAndNormalises) {
  RecordingOperator op;
  CoreState s;
  Identify(s, ChipKind::Chip452);
  LoadFirmwareImage(s, op, Encrypt(kSmallHex));
  EXPECT_EQ(op.status_line, "Загружен Файл Terv_452_V26");
  EXPECT_EQ(s.ReferenceImage[0x0F], 0xFF);
  EXPECT_EQ(s.ReferenceImage[0x10], 0x01);
  EXPECT_EQ(s.ReferenceImage[0x13], 0x04);
  EXPECT_EQ(s.ReferenceImage[0x7FFF], 0xFF);
  EXPECT_EQ(s.ConfigWrite[1], 0x22);
  EXPECT_EQ(s.ConfigWrite[2], kConfigMask452[2]);
}

class CrpFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("terval-crp-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

// Texts of every length modulo 4, so the unenciphered tail takes 0 to 3
// bytes; all of them load the same.
TEST_F(CrpFileTest, LoadsWhateverTheTailLength) {
  for (const std::string tail : {"", " ", "\r\n", "\r\n\r"}) {
    SCOPED_TRACE(tail.size());
    const std::string text = kSmallHex + tail;
    RecordingOperator op;
    CoreState s;
    s.Edit5 = Write("fw.crp", Encrypt(text));
    BlankReferenceImage(s);
    ASSERT_EQ(ExecuteCRPtoHex(s, op, 0), 0);
    EXPECT_EQ(s.ReferenceImage[0x10], 0x01);
    EXPECT_EQ(s.ReferenceImage[0x13], 0x04);
    EXPECT_EQ(s.ConfigWrite[1], 0x22);
  }
}

TEST_F(CrpFileTest, PlainTextNeverReachesTheDisk) {
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir_);
  RecordingOperator op;
  CoreState s;
  s.Edit5 = Write("fw.crp", Encrypt(kSmallHex));
  ASSERT_EQ(ExecuteCRPtoHex(s, op, 0), 0);
  ASSERT_EQ(ExecuteResurse(s, op, 0), 0);
  s.Edit5 = Write("bad.crp", Encrypt(":0400100001020304E3\r\n"));
  ASSERT_EQ(ExecuteCRPtoHex(s, op, 0), -1);
  const std::vector<std::string> expected = {"bad.crp", "fw.crp"};
  EXPECT_EQ(Listing(), expected);
  fs::current_path(old_cwd);
}

TEST_F(CrpFileTest, SkipConfigKeepsConfigWrite) {
  RecordingOperator op;
  CoreState s;
  s.Edit2 = Write("fw4620.crp", Encrypt(kSmallHex));
  Identify(s, ChipKind::Chip4620);
  s.ConfigWrite[1] = 0x06;
  ASSERT_EQ(ExecuteCRPtoHex(s, op, 1), 0);
  EXPECT_EQ(s.ConfigWrite[1], 0x06);
  ASSERT_EQ(ExecuteCRPtoHex(s, op, 0), 0);
  EXPECT_EQ(s.ConfigWrite[1], 0x22 & 0xCF);  // bit 5 does not exist on the PIC18F4620
}

TEST_F(CrpFileTest, EmptyFileFailsAndMissingFileThrows) {
  RecordingOperator op;
  CoreState s;
  s.Edit5 = Write("empty.crp", {});
  EXPECT_EQ(ExecuteCRPtoHex(s, op, 0), -1);
  EXPECT_EQ(op.log, std::vector<std::string>{std::string(kBadRecord)});

  s.Edit5 = (dir_ / "missing.crp").string();
  EXPECT_THROW(ExecuteCRPtoHex(s, op, 0), std::runtime_error);
}

}  // namespace
}  // namespace terval
