// The interactive preview in a real terminal (tmux): "p" prints through the
// print command while the report waits, and both runs end; Enter closes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "command_runner.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

class PreviewTest : public ::testing::Test {
 protected:
  PreviewTest() : socket_("qm-preview-" + std::to_string(getpid())) {
    db.Options("0", "0", "", "", "", "");
    db.Owner("O1", "first@example.com");
    db.Property("P1", "1 Quote Street", "O1");
    db.Group("REP", 2);
    db.Expense("P1", "2024-05-01", "20", "REP", "-1", "Gutter cleared");
    // The print command keeps what it was given.
    printer_ = runner.Output() + "/print-command";
    std::ofstream(printer_) << "#!/bin/sh\ncp \"$1\" "
                            << ShellQuote(runner.Output() + "/printed.pdf") << "\n";
    fs::permissions(printer_, fs::perms::owner_all);
  }
  ~PreviewTest() override { Tmux("kill-server"); }

  std::string Tmux(const std::string& args) {
    return CaptureOutput("tmux -L " + socket_ + " " + args + " 2>&1");
  }
  // Starts the report in a detached terminal; its exit status lands in a file.
  void Start() {
    // A desktop would open the window instead: this is the terminal's prompt.
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY TERM=xterm";
    for (const auto& [name, value] : runner.env) command += " " + ShellQuote(name + "=" + value);
    command += " QUILLMOOR_PRINT_COMMAND=" + ShellQuote(printer_);
    command += " " + ShellQuote(QM_QUILLMOOR) + " print Expenses --app-folder " +
               ShellQuote(runner.App()) +
               " --from 2024-01-01 --to 2024-12-31 --target preview; echo $? > " +
               ShellQuote(Status());
    Tmux("new-session -d -x 100 -y 20 " + ShellQuote(command + "; sleep 60"));
  }
  std::string Status() const { return runner.Output() + "/status"; }
  bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 300; ++i) {  // up to 30 seconds: the sanitizer build is slow to start
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  bool ScreenShows(const std::string& text) {
    return Tmux("capture-pane -p").find(text) != std::string::npos;
  }

  CommandRunner runner;
  PropertyDb db{runner.App()};
  std::string socket_;
  std::string printer_;
};

TEST_F(PreviewTest, PrintKeyPrintsAndBothRunsEnd) {
  Start();
  ASSERT_TRUE(WaitFor([&] { return ScreenShows("[p] print"); })) << Tmux("capture-pane -p");
  Tmux("send-keys p");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Status()); })) << Tmux("capture-pane -p");
  EXPECT_EQ(ReadFile(Status()), "0\n");
  ASSERT_TRUE(fs::exists(runner.Output() + "/printed.pdf"));
  EXPECT_NE(PdfText(runner.Output() + "/printed.pdf").find("Gutter cleared"), std::string::npos);
}

TEST_F(PreviewTest, EnterClosesThePreview) {
  Start();
  ASSERT_TRUE(WaitFor([&] { return ScreenShows("[p] print"); })) << Tmux("capture-pane -p");
  Tmux("send-keys Enter");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Status()); })) << Tmux("capture-pane -p");
  EXPECT_EQ(ReadFile(Status()), "0\n");
  EXPECT_FALSE(fs::exists(runner.Output() + "/printed.pdf"));
  EXPECT_EQ(runner.Files(runner.Output(), ".pdf").size(), 1u);
}

}  // namespace
}  // namespace qm::test
