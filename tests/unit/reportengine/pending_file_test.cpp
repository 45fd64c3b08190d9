// Files written without a name and named only when complete: a name is
// claimed so that no other file is ever replaced, and what a run cut short
// was writing never stays behind.
#include "reportengine/delivery/pending_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/error.h"
#include "doubles/shell_tools.h"
#include "doubles/temp_folder.h"
#include "posix/write_all.h"

namespace qm::reportengine {
namespace {

using Kind = PendingFile::Kind;

struct KindCase {
  Kind kind;
  const char* name;
};
const KindCase kKinds[] = {{Kind::kUnnamedWherePossible, "unnamed"},
                           {Kind::kHiddenPart, "hidden part"}};

std::string Numbered(int n) { return "report-" + std::to_string(n) + ".pdf"; }

bool IsHiddenPart(const std::string& name) {
  const std::string start = ".report-" + std::to_string(getpid()) + "-";
  return name.rfind(start, 0) == 0 && name.size() > 5 &&
         name.compare(name.size() - 5, 5, ".part") == 0;
}

TEST(PendingFile, HasNoNameUntilPublishedAndThenOneNobodyHad) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    test::WriteFile(folder.Path(Numbered(1)), "an earlier report");
    PendingFile file(folder.Path(), "report", c.kind);
    ASSERT_TRUE(posix::WriteAll(file.Descriptor(), "this run's report"));
    const auto writing = test::FolderEntries(folder.Path());
    if (c.kind == Kind::kHiddenPart) {
      ASSERT_EQ(writing.size(), 2u);
      EXPECT_TRUE(IsHiddenPart(writing[0])) << writing[0];
    } else {
      EXPECT_EQ(writing, std::vector<std::string>{Numbered(1)});
    }

    EXPECT_EQ(file.Publish(Numbered), 2);
    EXPECT_EQ(file.Path(), folder.Path(Numbered(2)));
    EXPECT_EQ(test::FolderEntries(folder.Path()),
              (std::vector<std::string>{Numbered(1), Numbered(2)}));
    EXPECT_EQ(test::ReadFile(folder.Path(Numbered(1))), "an earlier report");
    EXPECT_EQ(test::ReadFile(file.Path()), "this run's report");
    EXPECT_EQ(ReadWholeFile(file.Descriptor(), "the report"), "this run's report");
    struct stat status {};
    ASSERT_EQ(stat(file.Path().c_str(), &status), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
  }
}

// Another process may take a name between the choice and the claim: the
// claim then fails and the next number is tried, the other file untouched.
TEST(PendingFile, ANameTakenAtTheLastMomentIsPassedOver) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    PendingFile file(folder.Path(), "report", c.kind);
    ASSERT_TRUE(posix::WriteAll(file.Descriptor(), "mine"));
    const int taken = file.Publish([&](int n) {
      if (n <= 3) test::WriteFile(folder.Path(Numbered(n)), "theirs");
      return Numbered(n);
    });
    EXPECT_EQ(taken, 4);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(test::ReadFile(folder.Path(Numbered(n))), "theirs");
    EXPECT_EQ(test::ReadFile(folder.Path(Numbered(4))), "mine");
    EXPECT_EQ(test::FolderEntries(folder.Path()).size(), 4u);
  }
}

TEST(PendingFile, AFileNeverPublishedGoesAndANameIsNeverForced) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    { PendingFile file(folder.Path(), "report", c.kind); }
    EXPECT_TRUE(test::FolderEntries(folder.Path()).empty());

    test::WriteFile(folder.Path("taken.pdf"), "theirs");
    PendingFile file(folder.Path(), "report", c.kind);
    EXPECT_THROW(file.PublishAs("taken.pdf"), RunTimeError);
    EXPECT_EQ(test::ReadFile(folder.Path("taken.pdf")), "theirs");
  }
  EXPECT_THROW(PendingFile("/no/such/folder", "report"), RunTimeError);
}

// A child process writes a hidden file and is ended by `signal`.
pid_t WriterEndedBy(const std::string& folder, int signal) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    PendingFile file(folder, "report", Kind::kHiddenPart);
    posix::WriteAll(file.Descriptor(), "half a report");
    posix::WriteAll(ready[1], "w");
    pause();
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  const bool written = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (written && signal != 0) kill(child, signal);
  return child;
}

int EndingSignal(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(PendingFile, AnEndingSignalRemovesTheHiddenFileAndALaterRunWhatAKillLeft) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    test::TempFolder folder;
    const pid_t writer = WriterEndedBy(folder.Path(), signal);
    ASSERT_GT(writer, 0);
    EXPECT_EQ(EndingSignal(writer), signal);
    EXPECT_TRUE(test::FolderEntries(folder.Path()).empty());
  }

  // A writer still at work, then one killed with no chance to clean up.
  test::TempFolder folder;
  const pid_t alive = WriterEndedBy(folder.Path(), 0);
  ASSERT_GT(alive, 0);
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reaper{alive};
  const pid_t killed = WriterEndedBy(folder.Path(), SIGKILL);
  ASSERT_GT(killed, 0);
  EXPECT_EQ(EndingSignal(killed), SIGKILL);
  ASSERT_EQ(test::FolderEntries(folder.Path()).size(), 2u);
  RemoveAbandonedParts(folder.Path());
  const auto left = test::FolderEntries(folder.Path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(left[0].find("-" + std::to_string(alive) + "-"), std::string::npos)
      << "the file of a writer still at work stays";
}

}  // namespace
}  // namespace qm::reportengine
