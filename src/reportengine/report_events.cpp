/*
 * Keeps connected receivers as id and raw pointer in a shared list: connecting appends an entry,
 * destroying the connection erases it by id, and raising calls the receivers in the order they
 * connected. The list does not own them, so a receiver must outlive its connection. Nothing here
 * locks the list, so these steps must not overlap on different threads.
 */
#include "reportengine/report_events.h"

#include <exception>
#include <string>

#include "core/error.h"

namespace qm::reportengine {

namespace {

class Connection : public report::EventConnection {
 public:
  Connection(std::weak_ptr<EventReceivers> receivers, uint64_t id)
      : receivers_(std::move(receivers)), id_(id) {}
  ~Connection() override {
    auto receivers = receivers_.lock();
    if (!receivers) return;
    std::erase_if(receivers->entries, [this](const auto& entry) { return entry.id == id_; });
  }

 private:
  std::weak_ptr<EventReceivers> receivers_;
  uint64_t id_;
};

}  // namespace

report::ReportEvents* EventReceivers::Find(uint64_t id) const {
  for (const Entry& entry : entries) {
    if (entry.id == id) return entry.receiver;
  }
  return nullptr;
}

std::unique_ptr<report::EventConnection> ConnectReceiver(
    const std::shared_ptr<EventReceivers>& receivers, report::ReportEvents& receiver) {
  // Ids count up and are not reused, so an id held during a raise cannot match a later receiver.
  uint64_t id = receivers->nextId++;
  receivers->entries.push_back({id, &receiver});
  return std::make_unique<Connection>(receivers, id);
}

std::optional<std::string> RaisePrintToPrinterButton(
    const std::shared_ptr<EventReceivers>& receivers, Reporter& reporter) {
  std::optional<std::string> first;
  auto failed = [&](const std::string& text) {
    reporter.Note("the print run failed: " + text);
    if (!first) first = text;
  };
  // A receiver may connect or disconnect during its call, which would invalidate a loop over the
  // entries themselves.
  std::vector<uint64_t> ids;
  for (const auto& entry : receivers->entries) ids.push_back(entry.id);
  for (uint64_t id : ids) {
    // One that an earlier receiver disconnected hears nothing.
    report::ReportEvents* receiver = receivers->Find(id);
    if (receiver == nullptr) continue;
    try {
      receiver->PrintToPrinterButton();
    } catch (const RunTimeError& error) {
      failed(ErrorLine(error));
    } catch (const std::exception& error) {
      failed(error.what());
    } catch (...) {
      failed("an unknown failure");
    }
  }
  return first;
}

}  // namespace qm::reportengine
