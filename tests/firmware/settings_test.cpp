#include "firmware/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/recording_operator.h"
#include "app/updater.h"
#include "support/no_hardware.h"
#include "support/temp_dir.h"

namespace terval {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using Fixture = test::NoHardwareUpdater;

TEST(SettingsPathFor, WorkingDirectoryAndProgramNameWithIni) {
  const struct {
    const char* dir;
    const char* program;
    const char* path;
  } cases[] = {
      {"/home/op", "upd.exe", "/home/op/upd.ini"},
      {"/work", "terval-update", "/work/terval-update.ini"},
      {"/work/", "terval-update", "/work/terval-update.ini"},
      {"/", "terval-update", "/terval-update.ini"},
      {"/work", "/usr/bin/terval-update", "/work/terval-update.ini"},
      {"/work", "./upd.v2.exe", "/work/upd.v2.ini"},
  };
  for (const auto& c : cases) EXPECT_EQ(SettingsPathFor(c.dir, c.program), c.path) << c.program;
}

TEST(Settings, NoFileGivesTheDefaults) {
  TempDir dir;
  Fixture f;
  f.u.s.ConfigWrite.fill(0x55);
  f.u.ReadSettings(dir.str(), "terval-update");
  EXPECT_EQ(f.u.s.SettingsPath, dir.File("terval-update.ini"));
  EXPECT_EQ(f.u.s.ConfigWrite, ConfigBytes{});
  EXPECT_EQ(f.u.s.Edit2, "c:\\");
  EXPECT_EQ(f.u.s.Edit5, "c:\\");
  EXPECT_EQ(f.u.s.hw.LptBase, 0x378);
  EXPECT_TRUE(f.op.calls.empty());  // nothing is reported
  EXPECT_FALSE(fs::exists(f.u.s.SettingsPath));
}

TEST(Settings, ReadsEveryKeyInItsForm) {
  TempDir dir;
  WriteFile(dir.File("upd.ini"),
            "[FormConfig]\r\n"
            "ConfigWrite[0]=5\r\n"
            "ConfigWrite[1]=$CF\r\n"
            "configwrite[2]=0x1f\r\n"
            "ConfigWrite[3]=300\r\n"  // low 8 bits: 2Ch
            "ConfigWrite[5]=-1\r\n"
            "ConfigWrite[6]=12abc\r\n"  // not an integer: default 0
            "ConfigWrite[13]=64\r\n"
            "ConfigWrite[14]=99\r\n"  // no such byte
            "[Form_Param]\r\n"
            "Edit2=c:\\fw\\4620.crp\r\n"
            "Edit5=/home/op/fw/452.hex\r\n"
            "AdrLpt=$3BC\r\n");
  CoreState s;
  LoadSettings(s, dir.str(), "upd.exe");
  const ConfigBytes expected = {0x05, 0xCF, 0x1F, 0x2C, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x40};
  EXPECT_EQ(s.ConfigWrite, expected);
  EXPECT_EQ(s.Edit2, "c:\\fw\\4620.crp");
  EXPECT_EQ(s.Edit5, "/home/op/fw/452.hex");
  EXPECT_EQ(s.hw.LptBase, 0x3BC);
}

TEST(Settings, PortAddressIsKeptAsSixteenBits) {
  const struct {
    const char* text;
    std::uint16_t base;
  } cases[] = {{"888", 0x378}, {"70000", 70000 & 0xFFFF}, {"-1", 0xFFFF}, {"junk", 0x378}};
  for (const auto& c : cases) {
    CoreState s;
    ReadSettings(s, IniFile::Parse(std::string("[Form_Param]\nAdrLpt=") + c.text + "\n"));
    EXPECT_EQ(s.hw.LptBase, c.base) << c.text;
  }
}

TEST(Settings, CloseInUpdateModeLeavesTheFileAlone) {
  TempDir dir;
  const std::string original = "[Form_Param]\nEdit2=a\n";
  WriteFile(dir.File("upd.ini"), original);
  Fixture f;
  f.u.ReadSettings(dir.str(), "upd");
  ASSERT_TRUE(f.u.s.Obnovl);  // the start state
  f.u.s.Edit2 = "changed";
  f.u.s.hw.LptBase = 0x278;
  f.u.FormClose();
  EXPECT_EQ(ReadFile(dir.File("upd.ini")), original);

  // Nor is a file created where there was none.
  Fixture g;
  g.u.ReadSettings(dir.str(), "other");
  g.u.FormClose();
  EXPECT_FALSE(fs::exists(dir.File("other.ini")));
}

TEST(Settings, CloseWritesPathsAndPortInOrderButNotTheConfiguration) {
  TempDir dir;
  const std::string path = dir.File("terval-update.ini");
  WriteFile(path,
            "; site settings\r\n"
            "[FormConfig]\r\n"
            "ConfigWrite[1]=$27\r\n"
            "\r\n"
            "[Form_Param]\r\n"
            "Edit5=old\r\n");
  Fixture f;
  f.u.ReadSettings(dir.str(), "terval-update");
  f.u.s.Obnovl = false;
  f.u.s.ConfigWrite.fill(0xAA);  // edited in the window: not saved
  f.u.s.Edit2 = "/opt/fw/4620.crp";
  f.u.s.Edit5 = "c:\\fw\\452.hex";
  f.u.s.hw.LptBase = 0x3BC;
  f.u.FormClose();
  EXPECT_EQ(ReadFile(path),
            "; site settings\r\n"
            "[FormConfig]\r\n"
            "ConfigWrite[1]=$27\r\n"
            "\r\n"
            "[Form_Param]\r\n"
            "Edit5=c:\\fw\\452.hex\r\n"
            "Edit2=/opt/fw/4620.crp\r\n"
            "AdrLpt=956\r\n");

  // A fresh file gets the three keys in their order.
  Fixture g;
  g.u.ReadSettings(dir.str(), "fresh");
  g.u.s.Obnovl = false;
  g.u.FormClose();
  EXPECT_EQ(ReadFile(dir.File("fresh.ini")),
            "[Form_Param]\nEdit2=c:\\\nEdit5=c:\\\nAdrLpt=888\n");

  // What was written reads back the same.
  Fixture h;
  h.u.ReadSettings(dir.str(), "terval-update");
  EXPECT_EQ(h.u.s.Edit2, "/opt/fw/4620.crp");
  EXPECT_EQ(h.u.s.Edit5, "c:\\fw\\452.hex");
  EXPECT_EQ(h.u.s.hw.LptBase, 0x3BC);
  EXPECT_EQ(h.u.s.ConfigWrite[1], 0x27);
}

TEST(Settings, FailedCloseWriteRaisesTheProductText) {
  TempDir dir;
  Fixture f;
  f.u.ReadSettings(dir.File("removed"), "upd");
  f.u.s.Obnovl = false;
  try {
    f.u.FormClose();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + dir.File("removed/upd.ini"));
  }
}

TEST(Settings, PathThatCannotBeStoredFailsWithTheProductText) {
  TempDir dir;
  const std::string path = dir.File("upd.ini");
  WriteFile(path, "[Form_Param]\nEdit2=keep\n");
  Fixture f;
  f.u.ReadSettings(dir.str(), "upd");
  f.u.s.Obnovl = false;
  f.u.s.Edit2 = "two\nlines";
  EXPECT_THROW(
      {
        try {
          f.u.FormClose();
        } catch (const std::runtime_error& e) {
          EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
          throw;
        }
      },
      std::runtime_error);
  EXPECT_EQ(ReadFile(path), "[Form_Param]\nEdit2=keep\n");
}

TEST(SetAdrCom, HexTextBecomesThePortAddress) {
  const struct {
    const char* text;
    std::uint16_t base;
  } cases[] = {
      {"3bc", 0x3BC}, {"3BC", 0x3BC}, {"378", 0x378}, {"278", 0x278},
      {"ffff", 0xFFFF}, {"0", 0}, {"12345", 0x2345},  // 16 bits: the first digit falls off
  };
  for (const auto& c : cases) {
    Fixture f;
    EXPECT_TRUE(f.u.SetAdrCom(c.text)) << c.text;
    EXPECT_EQ(f.u.s.hw.LptBase, c.base) << c.text;
    EXPECT_TRUE(f.op.boxes.empty());
  }
}

TEST(SetAdrCom, EmptyTextShowsTheBoxAndKeepsTheAddress) {
  Fixture f;
  f.u.s.hw.LptBase = 0x278;
  EXPECT_FALSE(f.u.SetAdrCom(""));
  EXPECT_EQ(f.u.s.hw.LptBase, 0x278);
  ASSERT_EQ(f.op.boxes.size(), 1u);
  EXPECT_EQ(f.op.boxes[0].first, BoxKind::InformationOk);
  EXPECT_EQ(f.op.boxes[0].second, "Не введен Адрес порта.");
}

TEST(Edit4, KeyFilterLetsHexDigitsOnly) {
  for (const char32_t ch : {U'0', U'9', U'a', U'f', U'A', U'F'}) EXPECT_TRUE(Edit4AcceptsKey(ch));
  for (const char32_t ch : {U'g', U'G', U'x', U' ', U'\b', U'\r', U'$', U'/', U':', U'@', U'`',
                            U'\x7F', U'а', U'Ф'}) {
    EXPECT_FALSE(Edit4AcceptsKey(ch)) << static_cast<std::uint32_t>(ch);
  }
}

TEST(Edit4, ShowsTheAddressAsUpperCaseHex) {
  EXPECT_EQ(LptBaseToEdit4Text(0x378), "378");
  EXPECT_EQ(LptBaseToEdit4Text(0x3BC), "3BC");
  EXPECT_EQ(LptBaseToEdit4Text(0), "0");
  EXPECT_EQ(LptBaseToEdit4Text(0xFFFF), "FFFF");
  // What the window shows is what SetAdrCom takes back.
  Fixture f;
  ASSERT_TRUE(f.u.SetAdrCom(LptBaseToEdit4Text(0xE010)));
  EXPECT_EQ(f.u.s.hw.LptBase, 0xE010);
}

}  // namespace
}  // namespace terval
