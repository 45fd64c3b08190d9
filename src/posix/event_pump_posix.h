// The POSIX event pump: runs queued tasks and handlers of readable file
// descriptors (the preview's keys), otherwise waits a few milliseconds.
#pragma once

#include <functional>
#include <vector>

#include "platform/event_pump.h"
#include "platform/pump_sources.h"

namespace qm::posix {

class PosixEventPump : public platform::EventPump {
 public:
  // `onReadable` runs from RunPending when the descriptor has input.
  void Watch(int fd, std::function<void()> onReadable);
  void Unwatch(int fd);
  // Runs once, from the next RunPending (an event raised "later").
  void Post(std::function<void()> task);

  void RunPending() override;
  // A watch of standard input's descriptor.
  void WatchInput(std::function<void()> onInput) override;
  void StopWatchingInput() override;
  int AddSource(std::function<void()> run) override { return sources_.Add(std::move(run)); }
  void RemoveSource(int id) override { sources_.Remove(id); }

 private:
  struct Watched {
    int fd;
    std::function<void()> onReadable;
  };
  std::vector<Watched> watched_;
  platform::PumpSources sources_;
  std::vector<std::function<void()>> posted_;
};

// The process's pump, the one the installed platform uses.
PosixEventPump& EventPumpInstance();

}  // namespace qm::posix
