// Runs cut short by a real signal in a real terminal, on a database long
// enough to be caught writing: nothing appears under a final name, nothing
// is left behind, the progress line is erased, the terminal gets its modes
// back, and the process ends by the signal, as its parent expects.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "command_runner.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// quillmoor on the far side of a pseudo-terminal.
class InTerminal {
 public:
  // `ignored`, when not 0, is ignored from the program's start, as nohup or
  // a script's background does.
  InTerminal(const CommandRunner& runner, const std::vector<std::string>& args, int ignored = 0) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 100;
    const std::string command = runner.Command(args);
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (ignored != 0) signal(ignored, SIG_IGN);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~InTerminal() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  InTerminal(const InTerminal&) = delete;
  InTerminal& operator=(const InTerminal&) = delete;

  bool Started() const { return pid_ > 0; }
  // Reads what the program writes until `done` holds or the time is up;
  // false when it does not come (or the program closed the terminal).
  bool ReadUntil(const std::function<bool(const std::string&)>& done,
                 std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = Clock::now() + limit;
    while (!done(seen_)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) return done(seen_);
      seen_.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }
  // Everything written until the program ends; the signal that ended it,
  // 0 when it exited.
  int Ended() {
    ReadUntil([](const std::string&) { return false; }, std::chrono::seconds(30));
    int status = 0;
    waitpid(pid_, &status, 0);
    ended_ = true;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  void Send(int signal) const { kill(pid_, signal); }
  termios Modes() const {
    termios modes{};
    tcgetattr(master_, &modes);
    return modes;
  }
  const std::string& Seen() const { return seen_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
  std::string seen_;
};

class InterruptedRun : public ::testing::Test {
 protected:
  InterruptedRun() {
    db.Options("-1", "0", "Long Lets", "", "", "");
    db.Owner("O1", "owner@example.com");
    db.Property("P1", "1 Long Road", "O1");
    db.Group("REP", 2);
    // Hundreds of pages: seconds of writing, even for a fast build.
    db.Exec(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000) "
        "insert into expenses select 'P1', julianday('2024-01-01') - 2415018.5 + (i % 300), "
        "10.5, 'REP', 'R' || i, 'Payee', 'line ' || i, -1 from n");
  }
  std::vector<std::string> Print(const std::string& target, const std::string& to) const {
    return {"print", "Expenses", "--app-folder", runner.App(), "--from", "2024-01-01",
            "--to",  to,         "--target",     target};
  }

  CommandRunner runner;
  PropertyDb db{runner.App()};
};

// A second update of the progress line: pages are being written by then.
bool ShowsProgressAgain(const std::string& seen) {
  const size_t first = seen.find(" section");
  return first != std::string::npos && seen.find(" section", first + 1) != std::string::npos;
}

TEST_F(InterruptedRun, WhileWritingNothingIsLeftAndTheProgressLineIsErased) {
  for (const int signal : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    InTerminal run(runner, Print("file", "2024-12-31"));
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.ReadUntil(ShowsProgressAgain)) << run.Seen();
    // Being written, the report has no name at all.
    EXPECT_TRUE(FolderEntries(runner.Output()).empty());
    run.Send(signal);
    EXPECT_EQ(run.Ended(), signal) << run.Seen();
    EXPECT_TRUE(FolderEntries(runner.Output()).empty()) << FolderEntries(runner.Output())[0];
    EXPECT_EQ(run.Seen().find("the report is in"), std::string::npos) << "it ran to the end";
    if (signal != SIGKILL) {
      const size_t erased = run.Seen().rfind("\r\033[K");
      ASSERT_NE(erased, std::string::npos) << run.Seen();
      EXPECT_GT(erased, run.Seen().rfind(" section"));
    }
  }
}

TEST_F(InterruptedRun, ASignalIgnoredFromTheStartStaysIgnored) {
  InTerminal run(runner, Print("file", "2024-12-31"), SIGINT);
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.ReadUntil(ShowsProgressAgain)) << run.Seen();
  run.Send(SIGINT);
  // Still writing: the progress line goes on.
  const size_t seen = run.Seen().size();
  ASSERT_TRUE(run.ReadUntil([&](const std::string& now) {
    return now.find(" section", seen) != std::string::npos;
  })) << run.Seen();
  run.Send(SIGTERM);
  EXPECT_EQ(run.Ended(), SIGTERM) << run.Seen();
  EXPECT_TRUE(FolderEntries(runner.Output()).empty());
}

TEST_F(InterruptedRun, AtThePreviewPromptTheTerminalGetsItsModesBack) {
  // The prompt, not a window.
  runner.env["DISPLAY"] = "";
  runner.env["WAYLAND_DISPLAY"] = "";
  InTerminal run(runner, Print("preview", "2024-01-02"));
  ASSERT_TRUE(run.Started());
  const termios before = run.Modes();
  ASSERT_TRUE(run.ReadUntil([](const std::string& seen) {
    return seen.find("[p] print") != std::string::npos;
  })) << run.Seen();
  ASSERT_EQ(run.Modes().c_lflag & (ICANON | ECHO), 0u) << "the prompt reads single keys";
  run.Send(SIGTERM);
  EXPECT_EQ(run.Ended(), SIGTERM) << run.Seen();
  EXPECT_EQ(run.Modes().c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO));
  EXPECT_EQ(runner.Files(runner.Output(), ".pdf").size(), 1u);  // it was complete
}

// A hidden file of a run that died on a file system without unnamed files
// (and one from before files were named this way) goes with the next run.
TEST_F(InterruptedRun, ALaterRunRemovesWhatARunCutShortLeft) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string pid = std::to_string(gone);
  const std::vector<std::string> left = {".Expenses-" + pid + "-1.part",
                                         ".Expenses-" + pid + "-2.part.Ab3xYz"};
  for (const auto& name : left) WriteFile(runner.Output() + "/" + name, "%PDF-1.4 cut short");
  // Files that only look alike stay.
  const std::vector<std::string> kept = {".Expenses-" + std::to_string(getpid()) + "-1.part",
                                         ".notes.part", "Expenses-" + pid + "-1.part"};
  for (const auto& name : kept) WriteFile(runner.Output() + "/" + name, "kept");

  const Outcome outcome = runner.Run(Print("file", "2024-01-02"));
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  for (const auto& name : left) EXPECT_FALSE(fs::exists(runner.Output() + "/" + name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(runner.Output() + "/" + name)) << name;
  EXPECT_EQ(runner.Files(runner.Output(), ".pdf").size(), 1u);
}

}  // namespace
}  // namespace qm::test
