#include "hardware/ppdev_port_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace terval {
namespace {

namespace fs = std::filesystem;

// A fake /proc/sys/dev/parport and /dev under a temporary folder.
class PpdevPortIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("terval_ppdev_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "proc");
    fs::create_directories(root_ / "dev");
    AddPort("parport0", "632\t1656\n");  // 278h
    AddPort("parport1", "888\t1912\n");  // 378h
    AddPort("parport2", "8888\t-1\n");
  }
  void TearDown() override { fs::remove_all(root_); }

  void AddPort(const std::string& name, const std::string& base_addr) {
    fs::create_directories(root_ / "proc" / name);
    std::ofstream(root_ / "proc" / name / "base-addr") << base_addr;
  }

  LinuxPortIo::Options Options() {
    LinuxPortIo::Options o;
    o.proc_parport_dir = (root_ / "proc").string();
    o.dev_dir = (root_ / "dev").string();
    o.allow_ioperm = false;
    return o;
  }

  std::string Dev(const std::string& name) const { return (root_ / "dev" / name).string(); }

  fs::path root_;
};

TEST_F(PpdevPortIoTest, FindsTheParportWhoseBaseAddressMatches) {
  const std::string proc = (root_ / "proc").string();
  EXPECT_EQ(LinuxPortIo::FindParport(proc, 0x378), "parport1");
  EXPECT_EQ(LinuxPortIo::FindParport(proc, 0x278), "parport0");
  // 888 must not match the 8888 of parport2 by its first digits.
  EXPECT_EQ(LinuxPortIo::FindParport(proc, 8888), "parport2");
  EXPECT_EQ(LinuxPortIo::FindParport(proc, 0x3BC), std::nullopt);
  EXPECT_EQ(LinuxPortIo::FindParport((root_ / "missing").string(), 0x378), std::nullopt);
}

int RefusedAsNotOurs(const char*, int) {
  errno = EACCES;
  return -1;
}

int RefusedOtherwise(const char*, int) {
  errno = EIO;
  return -1;
}

// Each reason a base cannot be used, in words for the operator with the
// command that fixes it, kept until a retry is asked for.
TEST_F(PpdevPortIoTest, SaysWhyABaseCannotBeUsedAndTriesAgainWhenAsked) {
  std::ofstream(Dev("parport0")) << "";  // a file, not a parallel port
  struct Case {
    std::uint16_t base;
    int (*open_device)(const char*, int);
    std::string why;
  };
  const Case cases[] = {
      {0x3BC, nullptr,
       "Параллельный порт 3BCh не найден: ни у одного порта " + (root_ / "dev").string() +
           "/parport* нет такого адреса. Проверьте адрес LPT порта (AdrLpt в terval-update.ini) и загрузите "
           "драйвер порта: sudo modprobe parport_pc"},
      {0x378, nullptr,
       "Параллельный порт 378h - это " + Dev("parport1") +
           ", но такого устройства нет: загрузите модуль ppdev командой sudo modprobe ppdev"},
      {0x378, RefusedAsNotOurs,
       "Нет доступа к параллельному порту 378h (" + Dev("parport1") +
           "): добавьте пользователя в группу lp командой sudo adduser $USER lp и войдите в систему заново"},
      {0x378, RefusedOtherwise,
       "Не удалось открыть параллельный порт 378h (" + Dev("parport1") + "): " + std::strerror(EIO)},
      {0x278, nullptr, "Параллельный порт 278h (" + Dev("parport0") + ") занят: "},
  };
  for (const Case& c : cases) {
    LinuxPortIo::Options o = Options();
    o.open_device = c.open_device;
    LinuxPortIo io(o);
    EXPECT_EQ(io.WhyNotGranted(c.base), "") << "nothing known before it was tried";
    EXPECT_FALSE(io.Granted(c.base));
    EXPECT_EQ(io.WhyNotGranted(c.base).rfind(c.why, 0), 0u) << io.WhyNotGranted(c.base);
    EXPECT_EQ(io.WhyNotGranted(0x3BC == c.base ? 0x378 : 0x3BC), "") << "only the base that was tried";
    io.RetryRefused();
    EXPECT_EQ(io.WhyNotGranted(c.base), "");
    EXPECT_FALSE(io.Granted(c.base));
    EXPECT_EQ(io.WhyNotGranted(c.base).rfind(c.why, 0), 0u) << "the same again after a retry";
  }
}

// Another process (a second updater) holds the port: the claim must not
// wait for it. The stand-in device node is a plain file, which the claim
// ioctl refuses; getting to the claim at all therefore shows up as "cannot
// claim", a port found busy as the busy line.
TEST_F(PpdevPortIoTest, APortLockedByAnotherProcessIsReportedBusyAtOnce) {
  std::ofstream(Dev("parport1")) << "";
  int locked[2];
  int release[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(locked[0]);
    ::close(release[1]);  // or the read below would never see the end
    const int fd = ::open(Dev("parport1").c_str(), O_RDWR);
    const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 1 : 0;
    (void)!::write(locked[1], &ok, 1);
    char done = 0;
    (void)!::read(release[0], &done, 1);  // returns when the test closes its end
    ::_exit(0);
  }
  ::close(locked[1]);
  ::close(release[0]);
  char ok = 0;
  ASSERT_EQ(::read(locked[0], &ok, 1), 1);
  ASSERT_EQ(ok, 1) << "the holder could not lock the stand-in";

  {
    LinuxPortIo io(Options());
    EXPECT_FALSE(io.Granted(0x378));
    EXPECT_EQ(io.WhyNotGranted(0x378).rfind("Параллельный порт 378h (" + Dev("parport1") +
                                                ") занят другой запущенной копией программы обновления",
                                            0),
              0u)
        << io.WhyNotGranted(0x378);
  }

  // Once the holder is gone the port is free again: the open gets as far as
  // the claim.
  ::close(release[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  ::close(locked[0]);
  LinuxPortIo io(Options());
  EXPECT_FALSE(io.Granted(0x378));
  EXPECT_EQ(io.WhyNotGranted(0x378).rfind("Параллельный порт 378h (" + Dev("parport1") + ") занят: ", 0), 0u)
      << io.WhyNotGranted(0x378);
}

TEST_F(PpdevPortIoTest, PermissionProblemNamesGroupLp) {
  if (::geteuid() == 0) GTEST_SKIP() << "root opens any file";
  std::ofstream(Dev("parport1")) << "";
  ::chmod(Dev("parport1").c_str(), 0);
  LinuxPortIo io(Options());
  EXPECT_FALSE(io.Granted(0x378));
  EXPECT_NE(io.WhyNotGranted(0x378).find("sudo adduser $USER lp"), std::string::npos) << io.WhyNotGranted(0x378);
}

TEST_F(PpdevPortIoTest, RegistersOfAPortNotGrantedAreHarmless) {
  LinuxPortIo io(Options());
  ASSERT_FALSE(io.Granted(0x378));
  io.Write(0x378, 0x55);
  io.Write(0x37A, 0x01);
  EXPECT_EQ(io.Read(0x379), 0xFF);
  // Never asked about at all.
  io.Write(0x3BC, 0x55);
  EXPECT_EQ(io.Read(0x3BD), 0xFF);
}

}  // namespace
}  // namespace terval
