// The preview window on a desktop (a virtual X display, Xvfb): it shows
// the report's pages, its Print runs the print command while it stays open,
// a failing print shows in the window, and Escape ends the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "command_runner.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// Starts the command on its own display, waits for its window, runs the
// test's steps on it, and leaves what it saw in the output folder:
// "title", "status" (the command's exit status), "stderr" and screenshots.
constexpr char kDriver[] = R"SH(
out=$1; shift
# A display of its own: the server picks a free number and says which
# (xvfb-run -a races when several start at once).
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$out/display" 2>/dev/null &
server=$!
for i in $(seq 1 100); do [ -s "$out/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$out/display")
# The command starts once the display takes connections.
for i in $(seq 1 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
"$@" 2>"$out/stderr" &
pid=$!
window=
for i in $(seq 1 300); do
  window=$(xdotool search --name 'Expenses — ' 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then echo none >"$out/title"; else xdotool getwindowname "$window" >"$out/title"; fi
# Waits for a file the print command writes, or for the window to close.
await() { for i in $(seq 1 300); do [ -e "$1" ] && return 0; sleep 0.1; done; return 1; }
alive() { xdotool search --name 'Expenses — ' >/dev/null 2>&1 && echo yes || echo no; }
# The steps start once the first page is drawn: white in the window's middle.
drawn() {
  import -window root "$out/drawing.png" 2>/dev/null &&
    [ "$(convert "$out/drawing.png" -crop 300x300+300+300 +repage -fx 'r>0.95' \
        -format '%[fx:mean>0.5]' info: 2>/dev/null)" = 1 ]
}
if [ -n "$window" ]; then
  for i in $(seq 1 150); do drawn && break; sleep 0.2; done
fi
if [ -n "$window" ]; then
STEPS
fi
# A window that is still up after the steps is closed, so the test ends.
[ "$(alive)" = yes ] && xdotool key --window "$window" Escape
for i in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill "$pid" 2>/dev/null
wait "$pid"
echo $? >"$out/status"
kill "$server"
)SH";

class PreviewWindowTest : public ::testing::Test {
 protected:
  PreviewWindowTest() {
    db.Options("-1", "-1", "Harbour Lettings", "2 Quay Road", "", "");
    db.Owner("O1", "first@example.com");
    db.Property("P1", "1 Quote Street", "O1");
    db.Group("REP", 2);
    for (int day = 1; day <= 28; ++day)
      db.Expense("P1", "2024-05-" + std::string(day < 10 ? "0" : "") + std::to_string(day),
                 std::to_string(10 + day), "REP", "-1", "Gutter cleared");
  }

  // Runs the preview with `printCommand` (a shell script's text) and the
  // driver's steps; answers nothing, the test reads the output folder.
  void Run(const std::string& printCommand, const std::string& steps,
           const std::string& period = "--from 2024-01-01 --to 2024-12-31") {
    const std::string printer = WriteFile(runner.Output() + "/print-command", printCommand, true);
    std::string driver = kDriver;
    driver.replace(driver.find("STEPS"), 5, steps);
    const std::string script = WriteFile(runner.Output() + "/driver.sh", driver);
    std::string command = "bash " + ShellQuote(script) + " " + ShellQuote(runner.Output()) +
                          " env -u WAYLAND_DISPLAY";
    for (const auto& [name, value] : runner.env) command += " " + ShellQuote(name + "=" + value);
    // The toolkit's display driver is unloaded at exit with an allocation
    // whose module no suppression can name; the engine's own leaks are
    // checked by every other test.
    command += " ASAN_OPTIONS=detect_leaks=0 NO_AT_BRIDGE=1";
    command += " QUILLMOOR_PRINT_COMMAND=" + ShellQuote(printer);
    command += " " + ShellQuote(QM_QUILLMOOR) + " print Expenses --app-folder " +
               ShellQuote(runner.App()) + " " + period + " --target preview";
    command += " </dev/null >/dev/null 2>&1";
    RunCommand(command);
  }
  std::string Read(const std::string& name) {
    std::string text = ReadFile(runner.Output() + "/" + name);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // The share of the screenshot's pixels in the box that match `test`, an
  // ImageMagick expression over r, g and b.
  double Share(const std::string& shot, const std::string& box, const std::string& test) {
    return std::stod(ToolOutput("convert " + ShellQuote(runner.Output() + "/" + shot) + " -crop " +
                                box + " +repage -fx " + ShellQuote(test) +
                                " -format '%[fx:mean]' info:"));
  }

  CommandRunner runner;
  PropertyDb db{runner.App()};
};

TEST_F(PreviewWindowTest, ShowsTheFirstPageAndEscapeEndsTheRun) {
  Run("#!/bin/sh\ntouch \"$(dirname \"$0\")/printed\"\n",
      "import -window root \"$out/shot.png\"\n"
      "xdotool key --window \"$window\" Escape\n");
  ASSERT_EQ(Read("title"), "Expenses — 1 page") << Read("stderr");
  EXPECT_EQ(Read("status"), "0") << Read("stderr");
  EXPECT_FALSE(fs::exists(runner.Output() + "/printed"));
  // The page is white with dark print on it, in the middle of the window.
  EXPECT_GT(Share("shot.png", "400x500+200+200", "r>0.95&&g>0.95&&b>0.95"), 0.6);
  EXPECT_GT(Share("shot.png", "600x700+100+100", "r<0.3&&g<0.3&&b<0.3"), 0.002);
  EXPECT_EQ(Share("shot.png", "800x30+20+60", "r>0.9&&r-b>0.05"), 0);
}

TEST_F(PreviewWindowTest, PrintRunsThePrintCommandOnceAndTheWindowStays) {
  Run("#!/bin/sh\necho \"$1\" >>\"$(dirname \"$0\")/printed\"\n",
      "xdotool key --window \"$window\" ctrl+p\n"
      "await \"$out/printed\"; sleep 1\n"
      "alive >\"$out/alive\"\n"
      "xdotool key --window \"$window\" Escape\n");
  EXPECT_EQ(Read("alive"), "yes");
  EXPECT_EQ(Read("status"), "0") << Read("stderr");
  const std::string printed = Read("printed");
  EXPECT_EQ(printed.find('\n'), std::string::npos) << "printed more than once: " << printed;
  EXPECT_EQ(printed.substr(printed.size() - 4), ".pdf");
}

TEST_F(PreviewWindowTest, AFailingPrintShowsInTheWindow) {
  Run("#!/bin/sh\ntouch \"$(dirname \"$0\")/tried\"\necho 'printer on fire' >&2\nexit 3\n",
      "xdotool key --window \"$window\" ctrl+p\n"
      "await \"$out/tried\"; sleep 1.5\n"
      "import -window root \"$out/failed.png\"\n"
      "alive >\"$out/alive\"\n"
      "xdotool key --window \"$window\" Escape\n");
  EXPECT_EQ(Read("alive"), "yes");
  EXPECT_NE(Read("stderr").find("printer on fire"), std::string::npos) << Read("stderr");
  // The error's bar, tinted warm where the page would start, stands under
  // the header bar.
  EXPECT_GT(Share("failed.png", "800x30+20+60", "r>0.9&&r-b>0.05"), 0.5);
  EXPECT_EQ(Read("status"), "0") << Read("stderr");
}

TEST_F(PreviewWindowTest, AClosedTerminalEndsThePreviewAsCloseDoes) {
  Run("#!/bin/sh\nexit 0\n",
      "kill -HUP \"$pid\"\n"
      "for i in $(seq 1 300); do [ \"$(alive)\" = no ] && break; sleep 0.1; done\n"
      "alive >\"$out/alive\"\n");
  ASSERT_EQ(Read("title"), "Expenses — 1 page") << Read("stderr");
  EXPECT_EQ(Read("alive"), "no");
  EXPECT_EQ(Read("status"), "0") << Read("stderr");
}

TEST_F(PreviewWindowTest, AReportThatPrintedNothingOpensNoWindow) {
  Run("#!/bin/sh\nexit 0\n", ":\n", "--from 2030-01-01 --to 2030-12-31");
  EXPECT_EQ(Read("title"), "none");
  EXPECT_EQ(Read("status"), "0") << Read("stderr");
}

}  // namespace
}  // namespace qm::test
