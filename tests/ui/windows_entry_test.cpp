// The program's own entry with its windows, run in a child process of its
// own (it makes its own QApplication), on the simulated bench. A start-up
// hook plays the operator: answers the confirmation dialog, presses the
// update button, closes the main window.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/app_texts.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/windows_entry.h"

namespace terval {
namespace {

// What the operator of this run does; set only in the child before the
// application exists.
enum class Play { Nothing, Update, AnswerNo };
Play g_play = Play::Nothing;

TProg12* MainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* main = qobject_cast<TProg12*>(w)) return main;
  return nullptr;
}

void PlayOperator() {
  if (g_play == Play::Nothing) return;
  auto* timer = new QTimer(QCoreApplication::instance());
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, timer, [timer] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->objectName() == "Form_Pred") {
      modal->findChild<QAbstractButton*>(g_play == Play::Update ? "BitBtn1" : "BitBtn2")->click();
      return;
    }
    TProg12* main = MainWindow();
    if (!main || !main->FormShown()) return;
    timer->stop();
    main->findChild<QAbstractButton*>("SpeedButton4")->click();
    const QStringList lines = main->Memokno()->toPlainText().split('\n');
    std::fprintf(stderr, "last line: %s\n", lines.back().toUtf8().constData());
    main->close();
  });
  timer->start();
}
Q_COREAPP_STARTUP_FUNCTION(PlayOperator)

int RunEntry(Play play, std::vector<std::string> args) {
  g_play = play;
  std::vector<char*> argv;
  static char name[] = "terval-update";
  argv.push_back(name);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(argv.size()) - 1;
  const CommandLine cl = ParseCommandLine(argc, argv.data());
  return RunWindows(argc, argv.data(), cl);
}

class WindowsEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each death test starts the test program afresh: no application of
    // another test exists in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
};

TEST_F(WindowsEntry, UpdateRunOnTheSimulatedBench) {
  for (const char* bench : {"--simulate=usb:4620", "--simulate=lpt:452"}) {
    EXPECT_EXIT(std::exit(RunEntry(Play::Update, {bench})), ::testing::ExitedWithCode(0),
                "last line: Программирование - OK\\. Можно подключать следующий модуль\\.")
        << bench;
  }
}

TEST_F(WindowsEntry, NoEndsTheProgram) {
  EXPECT_EXIT(std::exit(RunEntry(Play::AnswerNo, {"--simulate"})), ::testing::ExitedWithCode(0), "");
}

TEST_F(WindowsEntry, BadSimulationIsRefusedBeforeAnyWindow) {
  EXPECT_EXIT(std::exit(RunEntry(Play::Nothing, {"--simulate=parport:4620"})), ::testing::ExitedWithCode(2),
              "terval-update: --simulate: unknown programmer");
}

}  // namespace
}  // namespace terval
