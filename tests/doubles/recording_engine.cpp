#include "recording_engine.h"

#include <algorithm>

namespace qm::test {

namespace {

constexpr char16_t kSource[] = u"Recording engine";

std::string Utf8(const Text& text) { return ToUtf8(text); }

class RecordingField : public report::ReportField {
 public:
  explicit RecordingField(std::shared_ptr<FieldState> state) : state_(std::move(state)) {}
  void SetText(const Text& text) override { state_->text = Utf8(text); }
  void SetCaption(const Text& caption) override { state_->caption = Utf8(caption); }
  void SetAlignment(int32_t alignment) override { state_->alignment = alignment; }
  int32_t Top() override { return state_->top; }
  void SetTop(int32_t top) override { state_->top = top; }
  void SetLeft(int32_t left) override { state_->left = left; }
  int32_t Width() override { return state_->width; }
  void SetWidth(int32_t width) override { state_->width = width; }
  void SetHeight(int32_t height) override { state_->height = height; }
  const std::shared_ptr<FieldState>& State() const { return state_; }

 private:
  std::shared_ptr<FieldState> state_;
};

class RecordingSection : public report::ReportSection {
 public:
  explicit RecordingSection(std::shared_ptr<SectionState> state) : state_(std::move(state)) {}
  int32_t Height() override { return state_->height; }
  void SetHeight(int32_t height) override { state_->height = height; }
  Text Name() override { return FromUtf8(state_->name); }
  void ClearFields() override {
    for (auto& field : state_->fields) field->text.clear();
  }
  std::shared_ptr<report::ReportField> AddField(Text& name) override {
    auto field = std::make_shared<FieldState>();
    field->name = Utf8(name);
    state_->fields.push_back(field);
    return std::make_shared<RecordingField>(field);
  }
  std::shared_ptr<report::ReportField> Field(const Variant& key) override {
    if (key.Type() == VarType::String) {
      for (auto& field : state_->fields)
        if (EqualsNoCase(field->name, Utf8(key.StringValue())))
          return std::make_shared<RecordingField>(field);
      throw RunTimeError(1002, u"No field " + key.StringValue() + u" in " + Name(), kSource);
    }
    const int64_t position = key.IntegerValue();
    if (position < 1 || position > static_cast<int64_t>(state_->fields.size()))
      throw RunTimeError(9, u"Subscript out of range", kSource);
    return std::make_shared<RecordingField>(state_->fields[position - 1]);
  }
  int32_t FieldCount() override { return static_cast<int32_t>(state_->fields.size()); }

 private:
  std::shared_ptr<SectionState> state_;
};

}  // namespace

class RecordingConnection : public report::EventConnection {
 public:
  RecordingConnection(std::weak_ptr<RecordingEngine> engine, report::ReportEvents* receiver)
      : engine_(std::move(engine)), receiver_(receiver) {}
  ~RecordingConnection() override {
    if (auto engine = engine_.lock()) std::erase(engine->receivers_, receiver_);
  }

 private:
  std::weak_ptr<RecordingEngine> engine_;
  report::ReportEvents* receiver_;
};

const FieldState* SectionState::Find(const std::string& field) const {
  for (const auto& candidate : fields)
    if (EqualsNoCase(candidate->name, field)) return candidate.get();
  return nullptr;
}

std::string Printed::Text(const std::string& field) const {
  auto found = texts.find(field);
  return found == texts.end() ? std::string("<no field>") : found->second;
}

void RecordingEngine::RaisePrintToPrinterButton() {
  eventFailure.reset();
  auto self = shared_from_this();  // a receiver may replace its engine
  for (report::ReportEvents* receiver : std::vector(receivers_)) {
    try {
      receiver->PrintToPrinterButton();
    } catch (const RunTimeError& failure) {
      eventFailure = failure;
    }
  }
}

SectionState* RecordingEngine::FindSection(const std::string& name) {
  for (auto& section : layout_)
    if (EqualsNoCase(section->name, name)) return section.get();
  return nullptr;
}

int RecordingEngine::Count(const std::string& call) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

int16_t RecordingEngine::LoadDefinition(Text& path) {
  calls.push_back("LoadDefinition " + Utf8(path));
  auto definition = definitions.find(Utf8(path));
  if (definition == definitions.end())
    throw RunTimeError(1001, u"Cannot open the definition " + path, kSource);
  layout_.clear();
  for (const auto& spec : definition->second) {
    auto section = std::make_shared<SectionState>();
    section->name = spec.name;
    section->height = spec.height;
    for (const auto& fieldSpec : spec.fields) {
      auto field = std::make_shared<FieldState>();
      field->name = fieldSpec.name;
      field->top = fieldSpec.top;
      field->width = fieldSpec.width;
      section->fields.push_back(field);
    }
    layout_.push_back(section);
  }
  return 0;
}

std::shared_ptr<report::ReportSection> RecordingEngine::Section(const Variant& name) {
  const std::string wanted = Utf8(ToText(name, EnglishUsLocale()));
  ++sectionLookups[wanted];
  for (auto& section : layout_)
    if (EqualsNoCase(section->name, wanted)) return std::make_shared<RecordingSection>(section);
  throw RunTimeError(1003, u"No section " + FromUtf8(wanted), kSource);
}

int32_t RecordingEngine::OutputTarget() { return outputTarget; }

void RecordingEngine::SetOutputTarget(int32_t target) {
  calls.push_back("OutputTarget=" + std::to_string(target));
  outputTarget = target;
}

void RecordingEngine::PrintSection(const Text& name) {
  calls.push_back("PrintSection " + Utf8(name));
  SectionState* section = FindSection(Utf8(name));
  if (!section) throw RunTimeError(1003, u"No section " + name, kSource);
  Printed print{section->name, {}};
  for (const auto& field : section->fields) print.texts[field->name] = field->text;
  printed.push_back(std::move(print));
}

void RecordingEngine::EndReport() { calls.push_back("EndReport"); }

void RecordingEngine::NewPage() { calls.push_back("NewPage"); }

void RecordingEngine::FitText(report::ReportField&, Text& text, Text& rest) {
  ++fits;
  if (fitsNothing) {
    rest = text;
    text.clear();
    return;
  }
  if (fitChars == 0 || text.size() <= fitChars) {
    rest.clear();
    return;
  }
  rest = text.substr(fitChars);
  text.resize(fitChars);
}

bool RecordingEngine::Finished() {
  calls.push_back("Finished");
  return finished(++finishedReads);
}

void RecordingEngine::SetEmailSubject(const Text& subject) {
  calls.push_back("EmailSubject " + Utf8(subject));
}

void RecordingEngine::SetEmailAddress(const Text& address) {
  calls.push_back("EmailAddress " + Utf8(address));
}

std::unique_ptr<report::EventConnection> RecordingEngine::Connect(report::ReportEvents& receiver) {
  receivers_.push_back(&receiver);
  return std::make_unique<RecordingConnection>(weak_from_this(), &receiver);
}

std::function<std::shared_ptr<Object>()> EngineMaker::Maker() {
  return [this] {
    auto engine = std::make_shared<RecordingEngine>();
    engine->definitions = definitions;
    if (configure) configure(*engine);
    engines.push_back(engine);
    return engine;
  };
}

Layout ExpenseLayout() {
  return {
      {"Header",
       1800,
       {{"Title", 300, 6000},
        {"DateRange", 600, 6000},
        {"reportlogo", 0, 1500},
        {"Square", 720, 9000}}},
      {"PageHeader", 300, {{"Caption", 0, 9000}}},
      {"detail",
       240,
       {{"date", 0, 1200},
        {"amount", 0, 1200},
        {"group", 0, 1000},
        {"Reference", 0, 1000},
        {"Payee", 0, 2000},
        {"Notes", 0, 3000}}},
      {"ReportFooter", 300, {{"Reporttotal", 0, 1500}}},
  };
}

}  // namespace qm::test
