#include "posix/event_pump_posix.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace qm::posix {

namespace {
// Long enough that a caller polling in a loop leaves the processor alone,
// short enough that a key press feels immediate.
constexpr int kIdleWaitMs = 10;
}  // namespace

void PosixEventPump::Watch(int fd, std::function<void()> onReadable) {
  Unwatch(fd);
  watched_.push_back(Watched{fd, std::move(onReadable)});
}

void PosixEventPump::Unwatch(int fd) {
  std::erase_if(watched_, [fd](const Watched& w) { return w.fd == fd; });
}

void PosixEventPump::Post(std::function<void()> task) { posted_.push_back(std::move(task)); }

void PosixEventPump::RunPending() {
  sources_.RunAll();
  // Tasks posted while these run wait for the next call.
  std::vector<std::function<void()>> tasks;
  tasks.swap(posted_);
  for (size_t i = 0; i < tasks.size(); ++i) {
    try {
      tasks[i]();
    } catch (...) {
      // The failure travels to the caller; the tasks behind it stay queued.
      posted_.insert(posted_.begin(), std::make_move_iterator(tasks.begin() + i + 1),
                     std::make_move_iterator(tasks.end()));
      throw;
    }
  }

  std::vector<pollfd> fds;
  fds.reserve(watched_.size());
  for (const auto& w : watched_) fds.push_back(pollfd{w.fd, POLLIN, 0});
  const int timeout = tasks.empty() && posted_.empty() ? kIdleWaitMs : 0;
  int ready;
  do {
    ready = ::poll(fds.data(), fds.size(), timeout);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return;

  for (const auto& fd : fds) {
    if (fd.revents & POLLNVAL) {
      // A descriptor closed behind the pump's back would be "ready" forever.
      Unwatch(fd.fd);
      continue;
    }
    if (!(fd.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    // A handler may unwatch others, or itself: look it up afresh, and run a
    // copy that outlives its entry.
    auto found = std::find_if(watched_.begin(), watched_.end(),
                              [&](const Watched& w) { return w.fd == fd.fd; });
    if (found == watched_.end()) continue;
    auto handler = found->onReadable;
    handler();
  }
}

void PosixEventPump::WatchInput(std::function<void()> onInput) {
  Watch(STDIN_FILENO, std::move(onInput));
}

void PosixEventPump::StopWatchingInput() { Unwatch(STDIN_FILENO); }

PosixEventPump& EventPumpInstance() {
  static PosixEventPump pump;
  return pump;
}

}  // namespace qm::posix
