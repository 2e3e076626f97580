// Runs the terval-crp executable as a user would and checks its images
// against srec_cat, an independent Intel HEX reader.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string out, err;
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class TervalCrpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("terval-crp-tool-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  RunResult Crp(const std::vector<std::string>& args) const {
    std::string cmd = Quote(TERVAL_CRP);
    for (const auto& a : args) cmd += " " + Quote(a);
    return Shell(cmd);
  }

  RunResult Shell(const std::string& cmd) const {
    const std::string out = Path("stdout.txt"), err = Path("stderr.txt");
    const int raw = std::system((cmd + " >" + Quote(out) + " 2>" + Quote(err)).c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
  }

  // The plain HEX file an embedded image was made from (a .crp source is
  // deciphered first).
  std::string SourceHex(const std::string& chip) {
    const std::string source = chip == "4620" ? TERVAL_EMBEDDED_4620 : TERVAL_EMBEDDED_452;
    if (source.size() < 4 || source.substr(source.size() - 4) != ".crp") return source;
    const std::string hex = Path("source" + chip + ".hex");
    EXPECT_EQ(Crp({"decrypt", source, hex}).status, 0);
    return hex;
  }

  std::string SrecImage(const std::string& hex, unsigned bytes) {
    if (std::string(TERVAL_SREC_CAT).empty() || std::string(TERVAL_SREC_CAT).ends_with("NOTFOUND")) {
      ADD_FAILURE() << "srec_cat (Debian package srecord) is needed";
      return {};
    }
    const std::string bin = Path("srec.bin");
    char range[64];
    std::snprintf(range, sizeof range, "0 0x%x", bytes);
    const RunResult r = Shell(Quote(TERVAL_SREC_CAT) + " " + Quote(hex) + " -intel -crop " + range + " -fill 0xFF " +
                              range + " -o " + Quote(bin) + " -binary");
    EXPECT_EQ(r.status, 0) << r.err;
    return Slurp(bin);
  }

  fs::path dir_;
};

struct Chip {
  std::string name;
  unsigned bytes;        // 2 x ProgramWords
  unsigned loaderBytes;  // 2 x LoaderWords
};
const Chip kChips[] = {{"452", 0x8000, 0x300}, {"4620", 0x10000, 0x800}};

std::string CalCrcLine(const std::string& image, unsigned from) {
  unsigned d[2] = {0, 0};
  for (std::size_t k = from; k < image.size(); ++k) d[k % 2] ^= static_cast<unsigned char>(image[k]);
  char line[64];
  std::snprintf(line, sizeof line, "Cal CRC: d0=%x d1=%x\n", d[0], d[1]);
  return line;
}

TEST_F(TervalCrpTest, EmbeddedImagesMatchSrecCat) {
  for (const Chip& chip : kChips) {
    SCOPED_TRACE(chip.name);
    const std::string bin = Path("embedded.bin");
    const RunResult r = Crp({"image", "--embedded", chip.name, "--chip", chip.name, "-o", bin});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string image = Slurp(bin);
    ASSERT_EQ(image.size(), chip.bytes);
    const std::string expected = SrecImage(SourceHex(chip.name), chip.bytes);
    EXPECT_TRUE(image == expected) << "terval-crp and srec_cat disagree";
    EXPECT_NE(r.out.find("result: 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(CalCrcLine(expected, chip.loaderBytes)), std::string::npos) << r.out;
  }
}

TEST_F(TervalCrpTest, EncryptedFileLoadsLikeThePlainFile) {
  for (const Chip& chip : kChips) {
    SCOPED_TRACE(chip.name);
    const std::string hex = SourceHex(chip.name);
    const std::string crp = Path("fw.crp");
    ASSERT_EQ(Crp({"encrypt", hex, crp}).status, 0);
    EXPECT_NE(Slurp(crp), Slurp(hex));

    const std::string back = Path("back.hex");
    ASSERT_EQ(Crp({"decrypt", crp, back}).status, 0);
    EXPECT_TRUE(Slurp(back) == Slurp(hex));

    const RunResult fromHex = Crp({"image", hex, "--chip", chip.name, "-o", Path("hex.bin")});
    const RunResult fromCrp = Crp({"image", crp, "--chip", chip.name, "-o", Path("crp.bin")});
    const RunResult embedded = Crp({"image", "--embedded", chip.name});
    ASSERT_EQ(fromHex.status, 0) << fromHex.err;
    ASSERT_EQ(fromCrp.status, 0) << fromCrp.err;
    EXPECT_TRUE(Slurp(Path("hex.bin")) == Slurp(Path("crp.bin")));
    EXPECT_EQ(fromHex.out, fromCrp.out);
    EXPECT_EQ(fromHex.out, embedded.out);
    EXPECT_NE(fromHex.out.find("ConfigWrite: "), std::string::npos);
  }
}

TEST_F(TervalCrpTest, AnotherKeyRoundTripsButDoesNotLoadWithTheFirmwareKey) {
  const std::string hex = SourceHex("452");
  const std::string key = "00112233445566778899";
  ASSERT_EQ(Crp({"--key", key, "encrypt", hex, Path("k.crp")}).status, 0);
  EXPECT_EQ(Crp({"image", Path("k.crp"), "--key", key, "--chip", "452"}).status, 0);
  const RunResult wrong = Crp({"image", Path("k.crp"), "--chip", "452"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("Ошибка формата или КС"), std::string::npos);
}

TEST_F(TervalCrpTest, ExitStatusSaysWhatWentWrong) {
  {
    std::ofstream(Path("bad.hex"), std::ios::binary) << ":020000040000FA\r\n:0400100001020304E3\r\n:00000001FF\r\n";
    std::ofstream(Path("empty.crp"), std::ios::binary);
  }
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // part of standard error
  };
  const Case cases[] = {
      {{}, 2, "no command"},
      {{"frobnicate"}, 2, "unknown command"},
      {{"image"}, 2, "image takes"},
      {{"image", Path("bad.hex")}, 2, "--chip"},
      {{"image", Path("bad.hex"), "--chip", "18"}, 2, "452 or 4620"},
      {{"image", Path("bad.hex"), "--chip", "452"}, 1, "Ошибка формата или КС"},
      {{"image", Path("empty.crp"), "--chip", "4620"}, 1, "Ошибка формата или КС"},
      {{"image", Path("missing.hex"), "--chip", "452"}, 2, Path("missing.hex")},
      {{"image", "--embedded", "452", "-o", Path("no/such/dir/out.bin")}, 2, "no/such/dir/out.bin"},
      {{"encrypt", Path("missing.hex"), Path("x.crp")}, 2, Path("missing.hex")},
      {{"encrypt", Path("bad.hex")}, 2, "encrypt takes"},
      {{"--key", "0011", "decrypt", Path("empty.crp"), Path("x.hex")}, 2, "20 hexadecimal digits"},
      {{"--key", "00112233445566778g99", "decrypt", Path("empty.crp"), Path("x.hex")}, 2, "20 hexadecimal digits"},
      {{"--chip"}, 2, "needs a value"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const RunResult r = Crp(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(Path("x.crp")));
}

// The build step that carries the firmware into the updater loads each image
// as the updater will, and stops the build on one that would fail at every
// run, naming the file; it also marks the demo images.
TEST_F(TervalCrpTest, TheBuildEmbedderLoadsEveryImageAndMarksTheDemoOnes) {
  const std::string good452 = SourceHex("452");
  const std::string good4620 = SourceHex("4620");
  ASSERT_EQ(Crp({"encrypt", good4620, Path("good4620.crp")}).status, 0);
  ASSERT_EQ(Crp({"--key", "00112233445566778899", "encrypt", good4620, Path("otherkey.crp")}).status, 0);
  {
    std::ofstream(Path("empty.hex"), std::ios::binary);
    std::ofstream(Path("badsum.hex"), std::ios::binary) << ":020000040000FA\r\n:0400100001020304E3\r\n:00000001FF\r\n";
    std::ofstream(Path("plain.crp"), std::ios::binary) << ":020000040000FA\r\n:00000001FF\r\n";
  }
  const auto embed = [&](const std::vector<std::string>& flags, const std::string& f452, const std::string& f4620) {
    std::string cmd = Quote(TERVAL_CRP_EMBED);
    for (const auto& f : flags) cmd += " " + f;
    return Shell(cmd + " " + Quote(Path("out.cpp")) + " " + Quote(f452) + " " + Quote(f4620));
  };

  struct Case {
    std::string f452, f4620;
    std::string err;  // empty: builds
  };
  const Case cases[] = {
      {good452, Path("good4620.crp"), ""},
      {good452, Path("otherkey.crp"),
       "the PIC18F4620 firmware " + Path("otherkey.crp") + " (TERVAL_FIRMWARE_4620) does not load"},
      {good452, Path("plain.crp"),
       "the PIC18F4620 firmware " + Path("plain.crp") + " (TERVAL_FIRMWARE_4620) does not load"},
      {Path("empty.hex"), good4620,
       "the PIC18F252/452 firmware " + Path("empty.hex") + " (TERVAL_FIRMWARE_452) does not load"},
      {Path("badsum.hex"), good4620,
       "the PIC18F252/452 firmware " + Path("badsum.hex") + " (TERVAL_FIRMWARE_452) does not load"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f452 + " " + c.f4620);
    fs::remove(Path("out.cpp"));
    const RunResult r = embed({}, c.f452, c.f4620);
    if (c.err.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(fs::exists(Path("out.cpp")));
    } else {
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(Path("out.cpp"))) << "no source for the build to take as done";
    }
  }

  ASSERT_EQ(embed({"--demo-452"}, good452, good4620).status, 0);
  const std::string source = Slurp(Path("out.cpp"));
  EXPECT_NE(source.find("bool EmbeddedImageIsDemo(ChipKind kind) {\n"
                        "  if (kind == ChipKind::Chip4620) return false;\n"
                        "  return true;\n"),
            std::string::npos)
      << source;
}

}  // namespace
