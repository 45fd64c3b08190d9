#include "platform/pump_sources.h"

#include <algorithm>

namespace qm::platform {

int PumpSources::Add(std::function<void()> run) {
  sources_.push_back(Source{nextId_, std::move(run)});
  return nextId_++;
}

void PumpSources::Remove(int id) {
  std::erase_if(sources_, [id](const Source& s) { return s.id == id; });
}

void PumpSources::RunAll() {
  // Run copies of those still there, looked up afresh for each.
  std::vector<int> ids;
  for (const auto& source : sources_) ids.push_back(source.id);
  for (int id : ids) {
    auto found = std::find_if(sources_.begin(), sources_.end(),
                              [id](const Source& s) { return s.id == id; });
    if (found == sources_.end()) continue;
    auto run = found->run;
    run();
  }
}

}  // namespace qm::platform
