// The adapters over the report engine and DAO, driven directly against the
// stand-in servers (registered by run-tests): values, by-reference
// arguments, the servers' errors, and the engine's events. Runs in
// C:\quillmoor beside Expenses.rdn; the stand-ins live in C:\standin.
#include <windows.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "check.h"
#include "core/error.h"
#include "win32/adapters/dao_adapter.h"
#include "win32/adapters/engine_adapter.h"
#include "win32/platform/platform_win32.h"

using qm::RunTimeError;
using qm::Text;
using qm::Variant;
using qm::VarType;
using qm::winetest::Check;

namespace {

constexpr char kStandin[] = "C:\\standin\\";
constexpr char16_t kJet[] = u"Microsoft JET Database Engine";
constexpr char16_t kEngine[] = u"Zentrolin.Report";
constexpr char16_t kDefinition[] = u"C:\\quillmoor\\Expenses.rdn";

void WriteFile(const std::string& name, const std::string& text) {
  std::ofstream(kStandin + name, std::ios::binary) << text;
}

std::vector<std::string> EngineLog() {
  std::ifstream stream(std::string(kStandin) + "engine.log", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool Logged(const std::string& line) {
  for (const auto& entry : EngineLog()) {
    if (entry == line) return true;
  }
  return false;
}

// A fresh engine object that reads `settings` as its engine.ini.
std::shared_ptr<qm::report::Report> NewEngine(const std::string& settings = "") {
  WriteFile("engine.ini", settings);
  std::remove((std::string(kStandin) + "engine.log").c_str());
  return qm::win32::CreateEngineReport(kEngine);
}

struct Failure {
  bool failed = false;
  int32_t number = 0;
  Text description;
  Text source;
};

Failure FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RunTimeError& error) {
    return {true, error.Number(), error.Description(), error.Source()};
  }
  return {};
}

void CheckFailure(const std::function<void()>& action, int32_t number, const Text& description,
                  const Text& source, const std::string& name) {
  const Failure failure = FailureOf(action);
  Check(failure.failed && failure.number == number &&
            (description.empty() || failure.description == description) && failure.source == source,
        name,
        failure.failed ? std::to_string(failure.number) + " " + qm::ToUtf8(failure.description) +
                             " | " + qm::ToUtf8(failure.source)
                       : "no failure");
}

// ------------------------------------------------------------------ DAO

bool Same(const Variant& a, const Variant& b) {
  if (a.Type() != b.Type()) return false;
  switch (a.Type()) {
    case VarType::Empty:
    case VarType::Null:
      return true;
    case VarType::String:
      return a.StringValue() == b.StringValue();
    case VarType::Boolean:
      return a.BoolValue() == b.BoolValue();
    default:
      return a.FloatValue() == b.FloatValue();
  }
}

void TestDao() {
  WriteFile("dao.rows",
            "sql\tselect kinds\n"
            "columns\twhen\tamount\tname\tflag\tnothing\n"
            "row\td:2008-12-28\tn:1.25\ts:O'Brien\tb:-1\tnull\n"
            "row\td:2009-01-02\tn:-3\ts:\tb:0\tnull\n");
  auto engine = qm::win32::CreateDaoEngine();
  Check(engine->Workspaces(0) != nullptr, "DAO: Workspaces(0) is the default workspace");
  CheckFailure([&] { engine->Workspaces(1); }, 3265, u"Item not found in this collection.", kJet,
               "DAO: a missing workspace is DAO's error 3265");
  CheckFailure([&] { engine->OpenDatabase(u"C:\\nowhere\\property.mdb", false, false); }, 3024,
               u"Could not find file 'C:\\nowhere\\property.mdb'.", kJet,
               "DAO: a missing file is 3024 with DAO's description and source");

  auto database = engine->OpenDatabase(kDefinition, false, false);
  CheckFailure([&] { database->OpenRecordset(u"select nothing", 8, 4); }, 3131, u"", kJet,
               "DAO: a refused statement is DAO's error");
  auto rows = database->OpenRecordset(u"select kinds", 8, 4);
  Check(!rows->Eof(), "DAO: a result stands on its first row");
  Check(rows->FieldCount() == 5, "DAO: Fields.Count");
  Check(rows->FieldAt(2)->Name() == u"name", "DAO: Fields(2).Name",
        qm::ToUtf8(rows->FieldAt(2)->Name()));

  struct ValueCase {
    const char16_t* column;
    Variant expected;
  };
  const ValueCase cases[] = {
      {u"when", Variant::Date(39810)},  // 28 December 2008
      {u"AMOUNT", Variant::Double(1.25)}, {u"name", Variant(Text(u"O'Brien"))},
      {u"flag", Variant(true)},           {u"nothing", Variant::Null()},
  };
  for (const ValueCase& item : cases) {
    const Variant value = rows->Fields(item.column)->Value();
    Check(Same(value, item.expected),
          "DAO: Fields(\"" + qm::ToUtf8(item.column) + "\").Value keeps its type and value",
          "type " + std::to_string(static_cast<int>(value.Type())));
  }
  CheckFailure([&] { rows->Fields(u"missing"); }, 3265, u"", kJet,
               "DAO: a missing column is DAO's error");
  rows->MoveNext();
  Check(!rows->Eof() && Same(rows->Fields(u"amount")->Value(), Variant::Double(-3)),
        "DAO: MoveNext reaches the second row");
  rows->MoveNext();
  Check(rows->Eof(), "DAO: after the last row EOF is true");
  CheckFailure([&] { rows->Fields(u"amount")->Value(); }, 3021, u"No current record.", kJet,
               "DAO: no value without a current row");
  CheckFailure([&] { rows->MoveNext(); }, 3021, u"No current record.", kJet,
               "DAO: moving past the end fails");
}

// --------------------------------------------------------------- engine

class ForeignField : public qm::report::ReportField {
 public:
  void SetText(const Text&) override {}
  void SetCaption(const Text&) override {}
  void SetAlignment(int32_t) override {}
  int32_t Top() override { return 0; }
  void SetTop(int32_t) override {}
  void SetLeft(int32_t) override {}
  int32_t Width() override { return 0; }
  void SetWidth(int32_t) override {}
  void SetHeight(int32_t) override {}
};

void TestEngineMembers() {
  CheckFailure([] { qm::win32::CreateEngineReport(u"No.Such.Engine"); }, 429, u"", u"Quillmoor",
               "engine: an unregistered ProgID is 429");
  auto engine = NewEngine("target=3\n");
  Check(engine->OutputTarget() == 3, "engine: OutputTarget reads the engine's own first value");
  Text missing = u"C:\\quillmoor\\Missing.rdn";
  CheckFailure([&] { engine->LoadDefinition(missing); }, 20544,
               u"Cannot read C:\\quillmoor\\Missing.rdn", kEngine,
               "engine: a failing call carries the engine's number, description and source");
  Text path = kDefinition;
  engine->LoadDefinition(path);
  Check(path == kDefinition && Logged("LoadDefinition C:\\quillmoor\\Expenses.rdn"),
        "engine: LoadDefinition passes the path by reference");
  CheckFailure([&] { engine->Section(Variant(Text(u"Nowhere"))); }, 20001, u"No section 'Nowhere'",
               kEngine, "engine: a missing section is the engine's error");

  auto header = engine->Section(Variant(Text(u"header")));
  Check(header->Name() == u"Header" && header->Height() == 1720 && header->FieldCount() == 5,
        "engine: the section's Name, Height and FieldCount");
  Check(header->Field(Variant::Long(3))->Top() == 820 &&
            header->Field(Variant::Double(3))->Top() == 820 &&
            header->Field(Variant::Integer(3))->Top() == 820,
        "engine: a position of any numeric type goes as a 16-bit integer");
  CheckFailure([&] { header->Field(Variant::Long(70000)); }, 6, u"", u"Quillmoor",
               "engine: a position beyond 16 bits is an overflow");
  CheckFailure([&] { header->Field(Variant::Long(6)); }, 20011, u"", kEngine,
               "engine: a position past FieldCount is the engine's error");
  Text name = u"Extra";
  header->AddField(name)->SetWidth(77);
  Check(name == u"Extra" && header->FieldCount() == 6 &&
            header->Field(Variant(Text(u"EXTRA")))->Width() == 77,
        "engine: AddField creates the field and returns it");
  header->SetHeight(2000);
  Check(header->Height() == 2000, "engine: Height is written");

  auto notes = engine->Section(Variant(Text(u"detail")))->Field(Variant(Text(u"Notes")));
  Text text = u"abcdefghijklmnopqrstuvwxyz";
  Text rest = u"left over";
  engine->FitText(*notes, text, rest);
  Check(text == u"abcdefghijklmnopqrst" && rest == u"uvwxyz",
        "engine: FitText reads back both texts", qm::ToUtf8(text) + "|" + qm::ToUtf8(rest));
  ForeignField foreign;
  CheckFailure([&] { engine->FitText(foreign, text, rest); }, 13, u"", u"Quillmoor",
               "engine: FitText takes only the engine's own fields");
  engine->SetEmailAddress(u"a@b");
  engine->SetEmailSubject(u"S");
  engine->SetOutputTarget(7);
  Check(Logged("EmailAddress a@b") && Logged("EmailSubject S") && engine->OutputTarget() == 7,
        "engine: the written properties arrive");
}

class Receiver : public qm::report::ReportEvents {
 public:
  std::function<void()> action;
  int calls = 0;
  void PrintToPrinterButton() override {
    ++calls;
    if (action) action();
  }
};

// Reads Finished once, which has the stand-in post its events, and lets
// them run.
void PressButton(qm::report::Report& engine) {
  engine.Finished();
  qm::win32::Win32EventPump pump;
  for (int round = 0; round < 3; ++round) pump.RunPending();
}

void TestEngineEvents() {
  struct EventCase {
    const char* name;
    std::function<void()> action;
    std::string returned;
  };
  const EventCase cases[] = {
      {"a handled event returns success", nullptr,
       "Event PrintToPrinterButton returned 0x00000000"},
      {"a run-time error goes back as EXCEPINFO",
       [] { throw RunTimeError(1234, u"handler failed", u"Quillmoor"); },
       "Event PrintToPrinterButton returned 0x80020009 0x800A04D2 handler failed | Quillmoor"},
      {"an HRESULT number passes unchanged",
       [] { throw RunTimeError(static_cast<int32_t>(E_FAIL), u"plain failure", u"Elsewhere"); },
       "Event PrintToPrinterButton returned 0x80020009 0x80004005 plain failure | Elsewhere"},
      {"any other exception stays inside the sink", [] { throw std::logic_error("boom"); },
       "Event PrintToPrinterButton returned 0x80020009 0x800A0033 Internal error | Quillmoor"},
  };
  for (const EventCase& item : cases) {
    auto engine = NewEngine("print_button_at=1\n");
    Receiver receiver;
    receiver.action = item.action;
    auto connection = engine->Connect(receiver);
    PressButton(*engine);
    Check(receiver.calls == 1 && Logged(item.returned) &&
              Logged("Event PageFinished returned 0x00000000"),
          std::string("events: ") + item.name, "calls " + std::to_string(receiver.calls));
    connection.reset();
    Check(Logged("Unadvise 1"), std::string("events: the connection ends (") + item.name + ")");
  }

  // An event posted before the connection ended arrives after it: nobody
  // hears it.
  auto engine = NewEngine("print_button_at=1\n");
  Receiver receiver;
  auto connection = engine->Connect(receiver);
  engine->Finished();
  connection.reset();
  qm::win32::Win32EventPump pump;
  for (int round = 0; round < 3; ++round) pump.RunPending();
  Check(receiver.calls == 0, "events: after the connection ends nothing reaches the receiver");
}

}  // namespace

int main() {
  CoInitialize(nullptr);
  TestDao();
  TestEngineMembers();
  TestEngineEvents();
  CoUninitialize();
  return qm::winetest::Finish();
}
