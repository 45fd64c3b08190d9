// A report engine double that keeps a layout in memory and records every
// call: what was printed with which texts, page breaks, deliveries, e-mail
// addresses, and the reads of Finished. Tests script when Finished turns
// true and can raise PrintToPrinterButton.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "report/engine.h"

namespace qm::test {

struct FieldSpec {
  std::string name;
  int32_t top = 0;
  int32_t width = 1000;
};

struct SectionSpec {
  std::string name;
  int32_t height = 300;
  std::vector<FieldSpec> fields;
};

using Layout = std::vector<SectionSpec>;

// The state of one field, as the engine holds it.
struct FieldState {
  std::string name;
  std::string text;
  std::string caption;
  int32_t alignment = 0;
  int32_t top = 0;
  int32_t left = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct SectionState {
  std::string name;
  int32_t height = 0;
  std::vector<std::shared_ptr<FieldState>> fields;
  const FieldState* Find(const std::string& field) const;
};

// One print of a section: its fields' texts at that moment.
struct Printed {
  std::string section;
  std::map<std::string, std::string> texts;
  std::string Text(const std::string& field) const;
};

class RecordingEngine : public report::Report,
                        public std::enable_shared_from_this<RecordingEngine> {
 public:
  // Definition files by path (UTF-8); loading any other path fails.
  std::map<std::string, Layout> definitions;
  // Every call, in order: "LoadDefinition <path>", "PrintSection <name>",
  // "NewPage", "EndReport", "Finished", "OutputTarget=<n>",
  // "EmailAddress <text>", "EmailSubject <text>".
  std::vector<std::string> calls;
  std::vector<Printed> printed;
  int32_t outputTarget = 0;
  // FitText gives pieces of at most this many characters (0: all fits).
  size_t fitChars = 0;
  // FitText fits nothing, as an engine does for a field too narrow for a
  // letter; fits counts the calls.
  bool fitsNothing = false;
  int fits = 0;
  // Answers each read of Finished; the argument counts the reads, from 1.
  std::function<bool(int read)> finished = [](int) { return true; };
  int finishedReads = 0;
  // How often each section was looked up with Section().
  std::map<std::string, int> sectionLookups;
  // The failure a receiver sent back from the latest event, if any.
  std::optional<RunTimeError> eventFailure;

  // Raises PrintToPrinterButton to every connected receiver.
  void RaisePrintToPrinterButton();
  int Receivers() const { return static_cast<int>(receivers_.size()); }
  // The current layout.
  SectionState* FindSection(const std::string& name);
  // Calls that match exactly.
  int Count(const std::string& call) const;

  int16_t LoadDefinition(Text& path) override;
  std::shared_ptr<report::ReportSection> Section(const Variant& name) override;
  int32_t OutputTarget() override;
  void SetOutputTarget(int32_t target) override;
  void PrintSection(const Text& name) override;
  void EndReport() override;
  void NewPage() override;
  void FitText(report::ReportField& field, Text& text, Text& rest) override;
  bool Finished() override;
  void SetEmailSubject(const Text& subject) override;
  void SetEmailAddress(const Text& address) override;
  std::unique_ptr<report::EventConnection> Connect(report::ReportEvents& receiver) override;

 private:
  friend class RecordingConnection;
  std::vector<std::shared_ptr<SectionState>> layout_;
  std::vector<report::ReportEvents*> receivers_;
};

// An engine that builds its layouts from the definition files' names: every
// RecordingEngine made by `Maker` shares the definitions and keeps a record
// in `engines`.
struct EngineMaker {
  std::map<std::string, Layout> definitions;
  std::vector<std::shared_ptr<RecordingEngine>> engines;
  std::function<void(RecordingEngine&)> configure;
  std::function<std::shared_ptr<Object>()> Maker();
};

// The layout of the expense report's definition: "Header" (with "Title",
// "DateRange", "reportlogo" and "Square"), "PageHeader", "detail" (with
// "date", "amount", "group", "Reference", "Payee", "Notes") and
// "ReportFooter" (with "Reporttotal").
Layout ExpenseLayout();

}  // namespace qm::test
