// Letting the thread's pending events run.
#pragma once

#include <functional>

namespace qm::platform {

class EventPump {
 public:
  virtual ~EventPump() = default;

  // Runs what is pending once (window messages, input on watched
  // descriptors); when nothing is pending it may wait a few milliseconds so
  // that a polling caller does not spin a processor.
  virtual void RunPending() = 0;

  // From now on RunPending runs `onInput` whenever standard input has
  // something to read or has ended (a prompt's keys); the handler reads it.
  // One watch at a time: a new one replaces the last.
  virtual void WatchInput(std::function<void()> onInput) = 0;
  virtual void StopWatchingInput() = 0;

  // From now on RunPending also runs `run`, until RemoveSource, without
  // keeping the pump from its idle wait: another loop's pending work (a
  // window toolkit's) is let run from this one. Answers the source's number
  // for RemoveSource.
  virtual int AddSource(std::function<void()> run) = 0;
  virtual void RemoveSource(int id) = 0;
};

}  // namespace qm::platform
