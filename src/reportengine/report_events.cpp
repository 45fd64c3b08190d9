// The engine's event: connections of receivers, and raising
// PrintToPrinterButton so that no failure of the receiver travels on.
#include <cstdio>
#include <exception>

#include "core/error.h"
#include "reportengine/report_engine.h"

namespace qm::reportengine {

struct ReportEngine::Receivers {
  struct Entry {
    uint64_t id;
    report::ReportEvents* receiver;
  };
  std::vector<Entry> entries;
  uint64_t nextId = 1;

  report::ReportEvents* Find(uint64_t id) const {
    for (const Entry& entry : entries) {
      if (entry.id == id) return entry.receiver;
    }
    return nullptr;
  }
};

namespace {

// Ends its connection when destroyed, also after the engine is gone.
class Connection : public report::EventConnection {
 public:
  Connection(std::weak_ptr<ReportEngine::Receivers> receivers, uint64_t id)
      : receivers_(std::move(receivers)), id_(id) {}
  ~Connection() override {
    auto receivers = receivers_.lock();
    if (!receivers) return;
    std::erase_if(receivers->entries, [this](const auto& entry) { return entry.id == id_; });
  }

 private:
  std::weak_ptr<ReportEngine::Receivers> receivers_;
  uint64_t id_;
};

void ReportFailure(const std::string& what) {
  std::fprintf(stderr, "quillmoor: the print run failed: %s\n", what.c_str());
  std::fflush(stderr);
}

}  // namespace

std::unique_ptr<report::EventConnection> ReportEngine::Connect(report::ReportEvents& receiver) {
  uint64_t id = receivers_->nextId++;
  receivers_->entries.push_back({id, &receiver});
  return std::make_unique<Connection>(receivers_, id);
}

void ReportEngine::RaisePrintToPrinterButton() {
  // A receiver may release the engine while it handles the event.
  std::shared_ptr<ReportEngine> keepAlive = weak_from_this().lock();
  std::shared_ptr<Receivers> receivers = receivers_;
  std::vector<uint64_t> ids;
  for (const auto& entry : receivers->entries) ids.push_back(entry.id);
  for (uint64_t id : ids) {
    // One that was disconnected by an earlier receiver hears nothing.
    report::ReportEvents* receiver = receivers->Find(id);
    if (receiver == nullptr) continue;
    try {
      receiver->PrintToPrinterButton();
    } catch (const RunTimeError& error) {
      ReportFailure("error " + std::to_string(error.Number()) + ": " + ToUtf8(error.Description()));
    } catch (const std::exception& error) {
      ReportFailure(error.what());
    } catch (...) {
      ReportFailure("an unknown failure");
    }
  }
}

}  // namespace qm::reportengine
