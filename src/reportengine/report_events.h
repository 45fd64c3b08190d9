// The receivers connected to one engine's events. Connections refer to the
// list, not to the engine, so that one outliving its engine ends quietly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "report/engine.h"
#include "reportengine/reporter.h"

namespace qm::reportengine {

struct EventReceivers {
  struct Entry {
    uint64_t id;
    report::ReportEvents* receiver;
  };
  std::vector<Entry> entries;
  uint64_t nextId = 1;

  // The receiver still connected under `id`, or null.
  report::ReportEvents* Find(uint64_t id) const;
};

// A new connection of `receiver`; destroying it disconnects.
std::unique_ptr<report::EventConnection> ConnectReceiver(
    const std::shared_ptr<EventReceivers>& receivers, report::ReportEvents& receiver);

// Calls PrintToPrinterButton on every receiver connected now; a failure
// coming back is told through `reporter` and goes no further; the first
// one's text is answered, so that a window can show it.
std::optional<std::string> RaisePrintToPrinterButton(
    const std::shared_ptr<EventReceivers>& receivers, Reporter& reporter);

}  // namespace qm::reportengine
