#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "posix/event_pump_posix.h"

namespace qm::posix {
namespace {

class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
  ~Pipe() {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  int Reader() const { return fds_[0]; }
  void Write(const std::string& bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriter() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }
  std::string ReadSome() {
    char buffer[64];
    const ssize_t n = ::read(fds_[0], buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(PosixEventPumpTest, RunsTheHandlerOfADescriptorWithInput) {
  PosixEventPump pump;
  Pipe quiet, keys;
  std::string received;
  int quietCalls = 0;
  pump.Watch(quiet.Reader(), [&] { ++quietCalls; });
  pump.Watch(keys.Reader(), [&] { received += keys.ReadSome(); });

  pump.RunPending();
  EXPECT_EQ(received, "");
  keys.Write("p");
  pump.RunPending();
  EXPECT_EQ(received, "p");
  EXPECT_EQ(quietCalls, 0);

  pump.Unwatch(keys.Reader());
  keys.Write("q");
  pump.RunPending();
  EXPECT_EQ(received, "p");
}

TEST(PosixEventPumpTest, AClosedWriterWakesTheHandler) {
  PosixEventPump pump;
  Pipe keys;
  bool ended = false;
  pump.Watch(keys.Reader(), [&] {
    if (keys.ReadSome().empty()) {
      ended = true;
      pump.Unwatch(keys.Reader());  // a handler may unwatch itself
    }
  });
  keys.CloseWriter();
  pump.RunPending();
  EXPECT_TRUE(ended);
  pump.RunPending();
}

TEST(PosixEventPumpTest, APostedTaskRunsOnceFromTheNextCall) {
  PosixEventPump pump;
  int runs = 0, laterRuns = 0;
  pump.Post([&] {
    ++runs;
    pump.Post([&] { ++laterRuns; });  // raised while running: waits for the next call
  });
  EXPECT_EQ(runs, 0);
  pump.RunPending();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(laterRuns, 0);
  pump.RunPending();
  pump.RunPending();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(laterRuns, 1);
}

TEST(PosixEventPumpTest, AFailingTaskLeavesTheOthersQueued) {
  PosixEventPump pump;
  int runs = 0;
  pump.Post([] { throw std::runtime_error("report failed"); });
  pump.Post([&] { ++runs; });
  EXPECT_THROW(pump.RunPending(), std::runtime_error);
  EXPECT_EQ(runs, 0);
  pump.RunPending();
  EXPECT_EQ(runs, 1);
}

// A window's loop runs from every round until it is removed, also when one
// source removes itself or another while the round runs.
TEST(PosixEventPumpTest, SourcesRunEveryRoundUntilRemoved) {
  PosixEventPump pump;
  std::string ran;
  int second = 0;
  const int first = pump.AddSource([&] {
    if (ran == "abc") pump.RemoveSource(second);  // in the second round, before b
    ran += 'a';
  });
  second = pump.AddSource([&] { ran += 'b'; });
  pump.AddSource([&] { ran += 'c'; });
  pump.RunPending();
  EXPECT_EQ(ran, "abc");
  pump.RunPending();
  EXPECT_EQ(ran, "abcac");
  pump.RemoveSource(first);
  pump.RunPending();
  EXPECT_EQ(ran, "abcacc");
}

long VoluntarySwitches() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// A pump that returns at once would make a polling caller spin a processor:
// every idle call must give the processor up, which the kernel counts as a
// voluntary context switch.
TEST(PosixEventPumpTest, AnIdleCallWaitsInsteadOfSpinning) {
  PosixEventPump pump;
  Pipe quiet;
  pump.Watch(quiet.Reader(), [] {});
  constexpr int kCalls = 20;
  const long before = VoluntarySwitches();
  for (int i = 0; i < kCalls; ++i) pump.RunPending();
  EXPECT_GE(VoluntarySwitches() - before, kCalls);
}

TEST(PosixEventPumpTest, TheProcessHasOnePump) {
  EXPECT_EQ(&EventPumpInstance(), &EventPumpInstance());
}

}  // namespace
}  // namespace qm::posix
