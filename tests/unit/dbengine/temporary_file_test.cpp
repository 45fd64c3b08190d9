// The temporary copy of a Jet file goes with a run that a signal ends.
#include "dbengine/temporary_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "doubles/scoped_env.h"
#include "doubles/temp_folder.h"

namespace qm::dbengine {
namespace {

TEST(TemporaryFile, AnEndingSignalRemovesIt) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    test::TempFolder folder;
    test::ScopedEnv tmpdir("TMPDIR", folder.Path());
    int named[2];
    ASSERT_EQ(pipe(named), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(named[0]);
      TemporaryFile file;
      const std::string line = file.Path() + "\n";
      if (write(named[1], line.data(), line.size()) < 0) _exit(2);
      pause();
      _exit(0);
    }
    close(named[1]);
    char path[4096] = {};
    ssize_t got = 0;
    while (got < static_cast<ssize_t>(sizeof path - 1)) {
      const ssize_t n = read(named[0], path + got, 1);
      if (n <= 0 || path[got] == '\n') break;
      ++got;
    }
    path[got] = '\0';
    close(named[0]);
    ASSERT_EQ(access(path, F_OK), 0) << path;
    kill(child, signal);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
    EXPECT_NE(access(path, F_OK), 0) << path << " is still there";
  }
}

}  // namespace
}  // namespace qm::dbengine
