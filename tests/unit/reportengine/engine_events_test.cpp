// The engine's PrintToPrinterButton event: raised from the event pump,
// heard by connected receivers only, and a receiver's failure stopped there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

#include "core/error.h"
#include "engine_fixture.h"
#include "posix/event_pump_posix.h"

namespace qm::reportengine {
namespace {

using test::TempFolder;

// The engine is handed a reference to this receiver, so in each test the receiver is declared
// before its connection and is destroyed after it.
struct Receiver : report::ReportEvents {
  int calls = 0;
  std::function<void()> action;
  void PrintToPrinterButton() override {
    // Counted before the action runs, so a receiver whose action throws still shows the call; the
    // failure tests rely on that to see calls at 1.
    ++calls;
    if (action) action();
  }
};

// Posts the raise and then runs the queue on the same thread, so the receivers have been called by
// the time this returns. The posted closure holds its own share of the engine, which keeps the
// engine alive until the raise has run.
void RaiseThroughThePump(const std::shared_ptr<ReportEngine>& engine) {
  posix::EventPumpInstance().Post([engine] { engine->RaisePrintToPrinterButton(); });
  posix::EventPumpInstance().RunPending();
}

TEST(EngineEvents, ConnectedReceiversHearTheEventUntilDisconnected) {
  TempFolder folder;
  auto engine = test::MakeEngine(folder.Path(), 0);
  Receiver first;
  Receiver second;
  // The returned object is the connection: the receiver hears events while it exists, and
  // destroying or resetting it disconnects.
  auto firstConnection = engine->Connect(first);
  {
    auto secondConnection = engine->Connect(second);
    RaiseThroughThePump(engine);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
  }
  // The second connection ended with the inner scope, so this raise takes the first receiver to 2
  // and leaves the second at 1.
  RaiseThroughThePump(engine);
  EXPECT_EQ(first.calls, 2);
  EXPECT_EQ(second.calls, 1);
  firstConnection.reset();
  RaiseThroughThePump(engine);
  EXPECT_EQ(first.calls, 2);
}

TEST(EngineEvents, AConnectionOutlivingItsEngineEndsQuietly) {
  Receiver receiver;
  std::unique_ptr<report::EventConnection> connection;
  {
    TempFolder folder;
    auto engine = test::MakeEngine(folder.Path(), 0);
    connection = engine->Connect(receiver);
  }
  // The test's engine handle and the folder went with the inner scope, so this disconnect has to
  // cope with an engine that is no longer there.
  connection.reset();
  EXPECT_EQ(receiver.calls, 0);
}

TEST(EngineEvents, AFailingReceiverIsReportedAndGoesNoFurther) {
  TempFolder folder;
  auto engine = test::MakeEngine(folder.Path(), 0);
  struct Case {
    std::function<void()> failure;
    const char* reported;
  };
  // The two kinds of failure differ in the report: a RunTimeError is printed with its number,
  // another standard exception by its message alone.
  const Case cases[] = {
      {[] { throw RunTimeError(482, u"Printer error", u"Quillmoor"); },
       "quillmoor: the print run failed: error 482: Printer error\n"},
      {[] { throw std::runtime_error("out of paper"); },
       "quillmoor: the print run failed: out of paper\n"},
  };
  for (const Case& c : cases) {
    Receiver failing;
    failing.action = c.failure;
    Receiver later;
    // Both connections last for one round only, so the first case's failing receiver is not heard
    // again during the second and the captured text holds a single message. The failing receiver
    // connects first, which puts its exception ahead of the later one's turn.
    auto failingConnection = engine->Connect(failing);
    auto laterConnection = engine->Connect(later);
    test::CapturedStderr captured;
    EXPECT_NO_THROW(RaiseThroughThePump(engine));
    EXPECT_EQ(captured.Text(), c.reported);
    EXPECT_EQ(failing.calls, 1);
    EXPECT_EQ(later.calls, 1);  // the failure does not cut the others off
  }
}

// A pseudo-terminal standing in for the user's: standard input and standard
// error are its far end while it lives.
class FakeTerminal {
 public:
  FakeTerminal() {
    // The far end can be opened only after grantpt and unlockpt. O_NOCTTY keeps the
    // pseudo-terminal from becoming the test process's controlling terminal.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    // The real descriptors are duplicated before dup2 replaces them; otherwise the destructor
    // would have nothing to put back. The extra descriptor can be closed afterwards because
    // descriptors 0 and 2 keep the far end open.
    savedIn_ = dup(STDIN_FILENO);
    savedErr_ = dup(STDERR_FILENO);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDERR_FILENO);
    close(slave);
  }
  ~FakeTerminal() {
    dup2(savedIn_, STDIN_FILENO);
    dup2(savedErr_, STDERR_FILENO);
    close(savedIn_);
    close(savedErr_);
    close(master_);
  }
  // Bytes written to the master end arrive on standard input as if typed. While the terminal is in
  // canonical mode a reader gets them only after a newline.
  void Type(const char* keys) { ASSERT_GT(write(master_, keys, strlen(keys)), 0); }
  // What the program wrote to the terminal so far.
  std::string Screen() {
    std::string screen;
    // Non-blocking mode lasts just for this drain: with nothing left, read fails and ends the loop
    // instead of waiting. Reading also consumes, so a second call gives only what was written
    // since the first.
    int flags = fcntl(master_, F_GETFL);
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(master_, buffer, sizeof buffer)) > 0) {
      screen.append(buffer, static_cast<size_t>(got));
    }
    fcntl(master_, F_SETFL, flags);
    return screen;
  }

 private:
  int master_ = -1;
  int savedIn_ = -1;
  int savedErr_ = -1;
};

bool Canonical() {
  // Zeroed first, so a failed tcgetattr yields false rather than stray flags. Both line editing
  // and echo must be on for true; one of them switched off is enough for false.
  termios modes{};
  tcgetattr(STDIN_FILENO, &modes);
  return (modes.c_lflag & ICANON) != 0 && (modes.c_lflag & ECHO) != 0;
}

// Pumps until the engine reports Finished, as the builder's wait does; a
// bounded number of rounds so that a fault cannot hang the test.
void PumpUntilFinished(ReportEngine& engine) {
  // The loop may also end after 500 rounds with the engine unfinished, so callers still check
  // Finished themselves.
  for (int round = 0; round < 500 && !engine.Finished(); ++round) {
    posix::EventPumpInstance().RunPending();
  }
}

class PreviewOnTerminal : public ::testing::Test {
 protected:
  // The engine is made on the terminal, as the command's would be.
  void SetUp() override {
    terminal_ = std::make_unique<FakeTerminal>();
    engine_ = test::MakeEngine(folder_.Path(), report::TargetNumber(report::OutputTarget::kPreview),
                               script_);
    test::Load(*engine_, test::WriteFile(folder_.Path("Preview.rdn"),
                                         "section detail height=240\n"
                                         "  field Notes width=6000 height=240\n"
                                         "end\n"));
  }
  // One detail section makes the whole report. EndReport then delivers it to the current target:
  // the preview at first, the printer once a handler has changed the target.
  void PrintReport() {
    test::SetText(*engine_, u"detail", u"Notes", u"on the terminal");
    engine_->PrintSection(u"detail");
    engine_->EndReport();
  }

  // Declaration order matters here: printed_ and script_ are built from folder_, and script_ also
  // from printed_. The engine comes last, so it is destroyed while the fake terminal is still in
  // place.
  TempFolder folder_;
  std::string printed_ = folder_.Path() + "/printed.pdf";
  // The empty loop walks the script's arguments and leaves the last one in its variable; that file
  // is copied to printed_. The copy's existence therefore shows that the print command ran.
  std::string script_ =
      test::WriteFile(folder_.Path("print.sh"),
                      "#!/bin/sh\nfor last; do :; done\ncp \"$last\" '" + printed_ + "'\n", true);
  std::unique_ptr<FakeTerminal> terminal_;
  std::shared_ptr<ReportEngine> engine_;
};

TEST_F(PreviewOnTerminal, EnterClosesThePreview) {
  PrintReport();
  EXPECT_FALSE(engine_->Finished());
  EXPECT_TRUE(engine_->PreviewOpen());
  std::string screen = terminal_->Screen();
  EXPECT_NE(screen.find("\r  1 page, 1 section"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[p] print  [Enter] close"), std::string::npos) << screen;
  posix::EventPumpInstance().RunPending();
  EXPECT_FALSE(engine_->Finished());  // no key yet
  EXPECT_FALSE(Canonical());          // keys come one by one while it is up
  // The x is a key without a meaning here and must be passed over; the Enter after it closes the
  // preview. No printed file may appear.
  terminal_->Type("x\n");
  PumpUntilFinished(*engine_);
  EXPECT_TRUE(engine_->Finished());
  EXPECT_FALSE(engine_->PreviewOpen());
  EXPECT_TRUE(Canonical());
  EXPECT_FALSE(test::FileExists(printed_));
}

TEST_F(PreviewOnTerminal, PrintKeyRunsTheReportAgainOnThePrinterAndClosesThePreview) {
  Receiver receiver;
  int insideRuns = 0;
  // What the component's handler does: the printer target, the report
  // again, and a wait of its own.
  receiver.action = [&] {
    // This runs inside the pump, called from the outer PumpUntilFinished, and pumps again itself.
    // The counter rises only if that nested wait returns.
    engine_->SetOutputTarget(report::TargetNumber(report::OutputTarget::kPrinter));
    PrintReport();
    PumpUntilFinished(*engine_);
    ++insideRuns;
  };
  auto connection = engine_->Connect(receiver);
  PrintReport();
  // Kept before the key is typed, because the printer run makes a document of its own and changes
  // LastDocumentPath.
  std::string previewPdf = engine_->LastDocumentPath();
  terminal_->Type("p");
  PumpUntilFinished(*engine_);
  EXPECT_TRUE(engine_->Finished());
  EXPECT_EQ(receiver.calls, 1);
  EXPECT_EQ(insideRuns, 1);
  EXPECT_FALSE(engine_->PreviewOpen());
  ASSERT_TRUE(test::FileExists(printed_));
  EXPECT_NE(engine_->LastDocumentPath(), previewPdf);
  EXPECT_NE(test::PdfText(printed_).find("on the terminal"), std::string::npos);
}

TEST_F(PreviewOnTerminal, ATerminatedProgramLeavesTheTerminalAsItWas) {
  ASSERT_TRUE(Canonical());
  // Buffered output is flushed before the fork; otherwise the child would inherit a copy of it
  // that could be written twice.
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    // The prompt lives in the child, but terminal modes belong to the terminal, which both
    // processes share. The parent can therefore see what the child left behind. The status check
    // also requires that the child still dies of SIGTERM and does not exit normally.
    PreviewPrompt prompt([] {}, [] {});
    raise(SIGTERM);
    _exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(Canonical());
}

TEST_F(PreviewOnTerminal, AFailingPrintRunIsReportedAndThePreviewStaysUp) {
  Receiver receiver;
  receiver.action = [] { throw RunTimeError(1005, u"cannot write the report", u"x"); };
  auto connection = engine_->Connect(receiver);
  PrintReport();
  // Empties the screen of the preview's opening text, so the later search sees only what follows
  // the key.
  terminal_->Screen();
  terminal_->Type("p");
  // Waits for the receiver's call, not for Finished, since a failed print run must leave the
  // preview open.
  for (int round = 0; round < 500 && receiver.calls == 0; ++round) {
    posix::EventPumpInstance().RunPending();
  }
  EXPECT_EQ(receiver.calls, 1);
  EXPECT_TRUE(engine_->PreviewOpen());
  EXPECT_FALSE(engine_->Finished());
  EXPECT_NE(terminal_->Screen().find(
                "quillmoor: the print run failed: error 1005: cannot write the report"),
            std::string::npos);
  // After the failure the prompt still takes keys, and Enter closes it as usual.
  terminal_->Type("\n");
  PumpUntilFinished(*engine_);
  EXPECT_TRUE(engine_->Finished());
}

}  // namespace
}  // namespace qm::reportengine
