#include "settings/ini_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace terval {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

// Temporary folders of these tests are named after them.
class TempDir : public test::TempDir {
 public:
  TempDir() : test::TempDir("terval-ini") {}
};

// As a Windows program leaves it: CRLF throughout, comments, keys we do not
// know, blank lines between sections, odd spacing and case.
const std::string kWindowsFile =
    "; written by the updater\r\n"
    "[FormConfig]\r\n"
    "ConfigWrite[0]=0\r\n"
    "ConfigWrite[1]=$27\r\n"
    "# kept for the old loader\r\n"
    "Unknown=value with = sign\r\n"
    "\r\n"
    "[Form_Param]\r\n"
    "Edit2 = c:\\firmware\\4620.crp\r\n"
    "Edit5=c:\\\r\n"
    "AdrLpt=888\r\n"
    "\r\n"
    "[Other]\r\n"
    "Key=1\r\n";

TEST(IniFile, UpdateKeepsEveryOtherByteOfAWindowsFile) {
  TempDir dir;
  const std::string path = dir.File("upd.ini");
  WriteFile(path, kWindowsFile);

  IniFile ini = IniFile::Load(path);
  ini.WriteString("form_param", "EDIT2", "d:\\new\\fw.hex");
  ini.WriteInteger("Form_Param", "AdrLpt", 956);
  ini.WriteString("Form_Param", "NewKey", "x");
  ini.WriteString("Brand New", "K", "v");
  ini.Save(path);

  EXPECT_EQ(ReadFile(path),
            "; written by the updater\r\n"
            "[FormConfig]\r\n"
            "ConfigWrite[0]=0\r\n"
            "ConfigWrite[1]=$27\r\n"
            "# kept for the old loader\r\n"
            "Unknown=value with = sign\r\n"
            "\r\n"
            "[Form_Param]\r\n"
            "Edit2 = d:\\new\\fw.hex\r\n"
            "Edit5=c:\\\r\n"
            "AdrLpt=956\r\n"
            "NewKey=x\r\n"
            "\r\n"
            "[Other]\r\n"
            "Key=1\r\n"
            "[Brand New]\r\n"
            "K=v\r\n");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"upd.ini"});
}

TEST(IniFile, UnchangedFileComesBackByteForByte) {
  const std::string odd =
      "\xEF\xBB\xBF"
      "stray line before any section\n"
      "[A]\r\n"
      "  key = value  \n"
      "no equals sign here\r\n"
      "last=line without end";
  EXPECT_EQ(IniFile::Parse(odd).Text(), odd);
}

TEST(IniFile, ReadsRawValuesAndMatchesNamesWithoutCase) {
  const IniFile ini = IniFile::Parse(kWindowsFile);
  EXPECT_EQ(ini.ReadString("FORM_PARAM", "edit2", "-"), "c:\\firmware\\4620.crp");
  EXPECT_EQ(ini.ReadString("Form_Param", "Edit5", "-"), "c:\\");
  EXPECT_EQ(ini.ReadString("formconfig", "unknown", "-"), "value with = sign");
  EXPECT_EQ(ini.ReadInteger("FormConfig", "configwrite[1]", -1), 0x27);
  // A key is looked for in its own section only.
  EXPECT_EQ(ini.ReadString("FormConfig", "Edit2", "-"), "-");
  EXPECT_EQ(ini.ReadString("Missing", "Edit2", "-"), "-");
  // Comment lines are not keys.
  EXPECT_FALSE(ini.HasKey("FormConfig", "# kept for the old loader"));
}

TEST(IniFile, FirstOfDuplicatesWinsForReadAndWrite) {
  IniFile ini = IniFile::Parse("[S]\nk=1\nK=2\n[s]\nk=3\n");
  EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);
  ini.WriteInteger("S", "K", 9);
  EXPECT_EQ(ini.Text(), "[S]\nk=9\nK=2\n[s]\nk=3\n");
}

TEST(IniFile, EmptyValueIsNotTheDefault) {
  const IniFile ini = IniFile::Parse("[S]\nPath=\nNum=\n");
  EXPECT_EQ(ini.ReadString("S", "Path", "c:\\"), "");
  EXPECT_EQ(ini.ReadInteger("S", "Num", 888), 888);
}

TEST(IniFile, QuotedValuesAndValuesThatNeedQuotesRoundTrip) {
  IniFile ini = IniFile::Parse("[S]\nA=\"c:\\Program Files\\\"\nB='x'\nC=\"x'\n");
  EXPECT_EQ(ini.ReadString("S", "A", ""), "c:\\Program Files\\");
  EXPECT_EQ(ini.ReadString("S", "B", ""), "x");
  EXPECT_EQ(ini.ReadString("S", "C", ""), "\"x'");

  for (const std::string value : {" leading", "trailing\t", "\"quoted\"", "'q'", "plain", ""}) {
    ini.WriteString("S", "V", value);
    EXPECT_EQ(IniFile::Parse(ini.Text()).ReadString("S", "V", "-"), value) << value;
  }
}

struct IntCase {
  const char* text;
  bool valid;
  std::int32_t value;
};

const IntCase kIntegers[] = {
    {"0", true, 0},
    {"888", true, 888},
    {"-5", true, -5},
    {"+7", true, 7},
    {"$3BC", true, 0x3BC},
    {"$3bc", true, 0x3BC},
    {"0x3bc", true, 0x3BC},
    {"0X3BC", true, 0x3BC},
    {"007", true, 7},
    {"2147483647", true, 2147483647},
    {"-2147483648", true, INT32_MIN},
    {"$FFFFFFFF", true, -1},
    {"-$10", true, -16},
    {"$00000000FF", true, 0xFF},
    {"2147483648", false, 0},
    {"$100000000", false, 0},
    {"99999999999999999999", false, 0},
    {"12abc", false, 0},
    {"3BC", false, 0},
    {"0x", false, 0},
    {"$", false, 0},
    {"-", false, 0},
    {"", false, 0},
    {"1 2", false, 0},
    {"0x-1", false, 0},
    {"1.5", false, 0},
    {"x10", false, 0},
};

TEST(IniFile, Integers) {
  for (const auto& c : kIntegers) {
    SCOPED_TRACE(c.text);
    const auto parsed = IniFile::ParseInteger(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(*parsed, c.value);
    }

    IniFile ini;
    ini.WriteString("S", "K", c.text);
    EXPECT_EQ(ini.ReadInteger("S", "K", 4242), c.valid ? c.value : 4242);
  }
}

TEST(IniFile, BlanksAroundAnIntegerAreIgnored) {
  EXPECT_EQ(IniFile::Parse("[S]\nK =  42  \n").ReadInteger("S", "K", 0), 42);
}

TEST(IniFile, NewLinesFollowTheFilesLineEnds) {
  IniFile lf = IniFile::Parse("[S]\na=1\n");
  lf.WriteString("S", "b", "2");
  lf.WriteString("T", "c", "3");
  EXPECT_EQ(lf.Text(), "[S]\na=1\nb=2\n[T]\nc=3\n");

  IniFile crlf = IniFile::Parse("[S]\r\na=1");  // no end on the last line
  crlf.WriteString("S", "b", "2");
  EXPECT_EQ(crlf.Text(), "[S]\r\na=1\r\nb=2\r\n");

  IniFile empty;
  empty.WriteInteger("Form_Param", "AdrLpt", 888);
  EXPECT_EQ(empty.Text(), "[Form_Param]\nAdrLpt=888\n");
}

// A write changes the key it sets and nothing else, whatever ends the
// file's lines; a lone CR at the very end belongs to the last value.
TEST(IniFile, AWriteChangesOnlyItsKeyWhateverTheLineEnds) {
  struct Case {
    const char* text;
    const char* section;  // where C is
    const char* c;        // what C reads, before and after
  };
  const Case cases[] = {
      {"[\nC=\r", "", "\r"},           // as the property fuzzer found it
      {"[S]\nC=1\r", "S", "1\r"},      // lone CR at the end
      {"[S]\r\nC=1\r", "S", "1\r"},    // the same in a CRLF file
      {"[S]\nC=1\r\r\n", "S", "1\r"},  // a CR before a CRLF
      {"[S]\nC=1\n", "S", "1"},        // LF
      {"[S]\r\nC=1\r\n", "S", "1"},    // CRLF
      {"[S]\nC=1", "S", "1"},          // nothing at the end
  };
  for (const Case& c : cases) {
    for (const char* section : {"S", "T"}) {
      IniFile ini = IniFile::Parse(c.text);
      ASSERT_EQ(ini.ReadString(c.section, "C", "absent"), c.c) << c.text;
      ini.WriteString(section, "D", "new");
      const IniFile again = IniFile::Parse(ini.Text());
      EXPECT_EQ(again.ReadString(section, "D", "absent"), "new") << c.text << " [" << section << "]";
      EXPECT_EQ(again.ReadString(c.section, "C", "absent"), c.c) << c.text << " [" << section << "]";
    }
  }
}

TEST(IniFile, NewKeyGoesAfterTheLastKeyOfItsSection) {
  IniFile ini = IniFile::Parse("[S]\n; about S\n\n[T]\nx=1\n; trailing note\n\n[U]\n");
  ini.WriteString("S", "first", "1");
  ini.WriteString("T", "y", "2");
  ini.WriteString("U", "z", "3");
  EXPECT_EQ(ini.Text(), "[S]\nfirst=1\n; about S\n\n[T]\nx=1\ny=2\n; trailing note\n\n[U]\nz=3\n");
}

TEST(IniFile, NamesAndValuesThatCannotBeStoredAreRefused) {
  IniFile ini = IniFile::Parse("[S]\nk=1\n");
  const std::string before = ini.Text();
  EXPECT_THROW(ini.WriteString("S", "k", "two\nlines"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("S", "k", "cr\r"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("S", "a=b", "1"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("S", "", "1"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("S", ";k", "1"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("S]", "k", "1"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("", "k", "1"), std::invalid_argument);
  EXPECT_EQ(ini.Text(), before);
}

TEST(IniFile, MissingFileReadsEmpty) {
  TempDir dir;
  const IniFile ini = IniFile::Load(dir.File("none.ini"));
  EXPECT_EQ(ini.Text(), "");
  EXPECT_EQ(ini.ReadString("Form_Param", "Edit2", "c:\\"), "c:\\");
  EXPECT_EQ(IniFile::Load(dir.File("no/such/dir.ini")).Text(), "");
}

TEST(IniFile, SaveCreatesTheFileAndLeavesNoTemporary) {
  TempDir dir;
  const std::string path = dir.File("new.ini");
  IniFile ini = IniFile::Load(path);
  ini.WriteString("Form_Param", "Edit2", "c:\\");
  ini.Save(path);
  EXPECT_EQ(ReadFile(path), "[Form_Param]\nEdit2=c:\\\n");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"new.ini"});
}

TEST(IniFile, SaveKeepsTheFileMode) {
  TempDir dir;
  const std::string path = dir.File("mode.ini");
  WriteFile(path, "[S]\nk=1\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  IniFile ini = IniFile::Load(path);
  ini.WriteInteger("S", "k", 2);
  ini.Save(path);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(IniFile, SaveThroughASymlinkUpdatesItsTarget) {
  TempDir dir;
  const std::string real = dir.File("real.ini");
  const std::string link = dir.File("link.ini");
  WriteFile(real, "[S]\nk=1\n");
  fs::create_symlink(real, link);
  IniFile ini = IniFile::Load(link);
  ini.WriteInteger("S", "k", 2);
  ini.Save(link);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(real), "[S]\nk=2\n");
}

TEST(IniFile, SaveIntoAMissingDirectoryThrowsTheProductText) {
  TempDir dir;
  const std::string path = dir.File("gone/upd.ini");
  IniFile ini;
  ini.WriteString("S", "k", "v");
  try {
    ini.Save(path);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
  }
  EXPECT_TRUE(dir.Entries().empty());
}

// Root ignores permission bits, but not the file-size limit: a write that
// runs past it fails half-way, as a full disk would.
TEST(IniFile, FailedWriteLeavesTheOriginalAndNoTemporary) {
  TempDir dir;
  const std::string path = dir.File("upd.ini");
  WriteFile(path, kWindowsFile);
  IniFile ini = IniFile::Load(path);
  ini.WriteString("Form_Param", "Edit2", std::string(4096, 'x'));

  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tight = old;
  tight.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  bool threw = false;
  std::string what;
  try {
    ini.Save(path);
  } catch (const std::runtime_error& e) {
    threw = true;
    what = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_TRUE(threw);
  EXPECT_EQ(what, "Unable to write to " + path);
  EXPECT_EQ(ReadFile(path), kWindowsFile);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"upd.ini"});
}

TEST(IniFile, AFileThatExistsButCannotBeReadIsNotReplaced) {
  TempDir dir;
  const std::string path = dir.File("upd.ini");
  fs::create_directory(path);
  fs::create_directory(dir.File("upd.ini/inside"));
  IniFile ini = IniFile::Load(path);
  EXPECT_EQ(ini.ReadString("S", "k", "default"), "default");
  ini.WriteString("S", "k", "v");
  EXPECT_THROW(ini.Save(path), std::runtime_error);
  EXPECT_TRUE(fs::is_directory(dir.File("upd.ini/inside")));
}

}  // namespace
}  // namespace terval
