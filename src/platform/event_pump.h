// Letting the thread's pending events run.
#pragma once

namespace qm::platform {

class EventPump {
 public:
  virtual ~EventPump() = default;

  // Runs what is pending once (window messages, input on watched
  // descriptors); when nothing is pending it may wait a few milliseconds so
  // that a polling caller does not spin a processor.
  virtual void RunPending() = 0;
};

}  // namespace qm::platform
