// Several stations on one machine: updaters started side by side, each with
// its own programmer named by serial number, all writing one module log.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "workflow/module_record.h"

extern char** environ;

namespace terval {
namespace {

using test::ReadFile;
using test::TempDir;

const std::string kSuccessLog =
    "Программатор QuelmUsb успешно открыт!\nОчистка ProgMem.\nКонфигурация OK\nПрогр. OK\nЧтение кристала.\n"
    "Сравнение ОК\nЗащита OK\nПрограммирование - OK. Можно подключать следующий модуль.\n";

// A build with the demo images says so once in the log; the rest of the log
// is the same either way.
std::string WithoutDemoNotice(const std::string& log) {
  const std::string notice = "Внимание: в программу встроена демонстрационная прошивка";
  std::string kept;
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    if (line.rfind(notice, 0) != 0) kept += line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return kept;
}

// terval-update started in its own working directory, its standard output
// and error going to files there.
class Station {
 public:
  Station(const TempDir& dir, const std::string& name, const std::vector<std::string>& args) : work_(dir.File(name)) {
    std::filesystem::create_directory(work_);
    std::vector<std::string> argv = {TERVAL_BINARY_DIR "/terval-update"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, work_.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, (work_ + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (work_ + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    spawned_ = posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }

  bool spawned() const { return spawned_; }
  // The exit status, once it has ended.
  int Wait() {
    int status = 0;
    if (!spawned_ || ::waitpid(pid_, &status, 0) != pid_) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Out() const { return ReadFile(work_ + "/out"); }
  std::string LastErrLine() const {
    std::string err = ReadFile(work_ + "/err");
    if (!err.empty() && err.back() == '\n') err.pop_back();
    return err.substr(err.rfind('\n') + 1);
  }

 private:
  std::string work_;
  pid_t pid_ = -1;
  bool spawned_ = false;
};

std::string Field(const std::string& line, const char* key) {
  const auto json = ParseFlatJson(line);
  if (!json) return "<not a record: " + line + ">";
  const auto it = json->find(key);
  if (it == json->end()) return "<missing>";
  const auto* text = std::get_if<std::string>(&it->second);
  return text ? *text : "<not text>";
}

TEST(Stations, TwoUpdatersSideBySideEachWithItsOwnProgrammer) {
  TempDir dir;
  const std::string log = dir.File("modules.jsonl");
  Station a(dir, "a", {"--simulate=usb:4620:serial=ST-A", "--device", "ST-A", "--auto", "--json", "--module-log", log});
  Station b(dir, "b", {"--simulate=usb:452:serial=ST-B", "--device=ST-B", "--auto", "--json", "--module-log=" + log});
  ASSERT_TRUE(a.spawned());
  ASSERT_TRUE(b.spawned());
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  EXPECT_EQ(WithoutDemoNotice(a.Out()), kSuccessLog);
  EXPECT_EQ(WithoutDemoNotice(b.Out()), kSuccessLog);

  // Each says which programmer and chip it had, on its standard error and
  // as one whole line of the shared log.
  EXPECT_EQ(Field(a.LastErrLine(), "serial"), "ST-A");
  EXPECT_EQ(Field(a.LastErrLine(), "chip"), "PIC18F4620");
  EXPECT_EQ(Field(b.LastErrLine(), "serial"), "ST-B");
  EXPECT_EQ(Field(b.LastErrLine(), "chip"), "PIC18F452");
  const std::string records = ReadFile(log);
  EXPECT_NE(records.find(a.LastErrLine() + "\n"), std::string::npos) << records;
  EXPECT_NE(records.find(b.LastErrLine() + "\n"), std::string::npos) << records;
  EXPECT_EQ(records.size(), a.LastErrLine().size() + b.LastErrLine().size() + 2);
}

// A station whose programmer is not there says so and fails; it does not
// take another one.
TEST(Stations, AStationWhoseProgrammerIsMissingFails) {
  TempDir dir;
  Station s(dir, "s",
            {"--simulate=usb:4620:serial=ST-A", "--device", "ST-B", "--auto", "--json", "--module-log",
             dir.File("modules.jsonl")});
  ASSERT_TRUE(s.spawned());
  EXPECT_EQ(s.Wait(), 1);
  EXPECT_NE(s.Out().find("Программатор с серийным номером ST-B не найден."), std::string::npos) << s.Out();
  EXPECT_EQ(Field(s.LastErrLine(), "verdict"), "X");
  EXPECT_EQ(Field(s.LastErrLine(), "failed_step"), "detection");
}

}  // namespace
}  // namespace terval
