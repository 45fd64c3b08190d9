// The sources an event pump runs on each round (EventPump::AddSource), kept
// once for the pumps of every platform.
#pragma once

#include <functional>
#include <vector>

namespace qm::platform {

class PumpSources {
 public:
  // Answers the source's number for Remove.
  int Add(std::function<void()> run);
  void Remove(int id);
  // Runs each source once; a source may remove itself or another.
  void RunAll();

 private:
  struct Source {
    int id;
    std::function<void()> run;
  };
  std::vector<Source> sources_;
  int nextId_ = 1;
};

}  // namespace qm::platform
