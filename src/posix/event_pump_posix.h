// The POSIX event pump: runs queued tasks and handlers of readable file
// descriptors (the preview's keys), otherwise waits a few milliseconds.
#pragma once

#include <functional>
#include <vector>

#include "platform/event_pump.h"

namespace qm::posix {

class PosixEventPump : public platform::EventPump {
 public:
  // `onReadable` runs from RunPending when the descriptor has input.
  void Watch(int fd, std::function<void()> onReadable);
  void Unwatch(int fd);
  // Runs once, from the next RunPending (an event raised "later").
  void Post(std::function<void()> task);
  // Runs from every RunPending until removed, without keeping the pump from
  // its idle wait: another loop's pending work (a window's) is let run from
  // this one. Answers the source's number for RemoveSource.
  int AddSource(std::function<void()> run);
  void RemoveSource(int id);

  void RunPending() override;
  // A watch of standard input's descriptor.
  void WatchInput(std::function<void()> onInput) override;
  void StopWatchingInput() override;

 private:
  void RunSources();

  struct Watched {
    int fd;
    std::function<void()> onReadable;
  };
  struct Source {
    int id;
    std::function<void()> run;
  };
  std::vector<Watched> watched_;
  std::vector<Source> sources_;
  int nextSource_ = 1;
  std::vector<std::function<void()>> posted_;
};

// The process's pump, the one the installed platform uses.
PosixEventPump& EventPumpInstance();

}  // namespace qm::posix
