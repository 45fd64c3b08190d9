// A stand-in for DAO's DBEngine in the Wine tests, registered under DAO's
// class by the test harness. Everything is late-bound only: the engine, its
// Workspaces, Database, Recordset, Fields and Field objects answer through
// IDispatch by name.
//
// dao.rows beside the DLL holds the canned results, read at each
// OpenRecordset, keyed by the exact statement text (tab-separated):
//   sql      <statement>
//   columns  <name> <name> ...
//   row      <value> <value> ...    s:text  n:number  d:yyyy-mm-dd  b:-1|0  null
// Every call is recorded in dao.log beside the DLL.
#include <windows.h>

#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "standin_server.h"

namespace {

// DAO 3.6's DBEngine class.
constexpr CLSID kDbEngineClass = {
    0x00000100, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
constexpr wchar_t kProgId[] = L"DAO.DBEngine.36";
constexpr wchar_t kJet[] = L"Microsoft JET Database Engine";
constexpr wchar_t kLog[] = L"dao.log";

void Log(const std::wstring& line) { standin::AppendLine(kLog, line); }

// A failure as DAO raises it: a run-time error number and Jet's source.
standin::Failure JetError(long number, const std::wstring& description) {
  // The number goes into the low 16 bits and must fit there. For example, 3021 is 0x0BCD and gives
  // 0x800A0BCD.
  return {static_cast<HRESULT>(0x800A0000 | number), description, kJet};
}

// Returns at least one part, even for an empty line, so Lookup can read parts[0] unchecked. Empty
// parts are kept: "row", tab, tab, "n:1" gives three parts with an empty one in the middle.
std::vector<std::wstring> Split(const std::wstring& line) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find(L'\t', start);
    parts.push_back(
        line.substr(start, tab == std::wstring::npos ? std::wstring::npos : tab - start));
    if (tab == std::wstring::npos) return parts;
    start = tab + 1;
  }
}

// An owned VARIANT that can be copied into the rows.
struct Value {
  VARIANT value;
  Value() { VariantInit(&value); }
  Value(const Value& other) {
    // VariantCopy clears its target first, so the target must be initialised or random bytes would
    // be freed as a value. The copy owns its own string, which matters because vectors of rows
    // copy their elements when they grow.
    VariantInit(&value);
    VariantCopy(&value, const_cast<VARIANT*>(&other.value));
  }
  Value& operator=(const Value&) = delete;
  ~Value() { VariantClear(&value); }
};

// Turns one cell of dao.rows into a VARIANT by its two-character prefix. Text with no known prefix
// gives an empty VARIANT, which differs from the Null that "null" gives.
Value Parse(const std::wstring& text) {
  Value result;
  const std::wstring body = text.size() > 2 ? text.substr(2) : L"";
  if (text == L"null") {
    V_VT(&result.value) = VT_NULL;
  } else if (text.rfind(L"s:", 0) == 0) {
    V_VT(&result.value) = VT_BSTR;
    V_BSTR(&result.value) = SysAllocString(body.c_str());
  } else if (text.rfind(L"n:", 0) == 0) {
    V_VT(&result.value) = VT_R8;
    V_R8(&result.value) = std::wcstod(body.c_str(), nullptr);
  } else if (text.rfind(L"b:", 0) == 0) {
    V_VT(&result.value) = VT_BOOL;
    V_BOOL(&result.value) =
        std::wcstol(body.c_str(), nullptr, 10) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (text.rfind(L"d:", 0) == 0) {
    SYSTEMTIME time = {};
    // The offsets are fixed, so the date must be written in full. In "2024-03-15" the year stops
    // at the dash, the month is read from offset 5 and the day from offset 8.
    time.wYear = static_cast<WORD>(std::wcstol(body.c_str(), nullptr, 10));
    time.wMonth = static_cast<WORD>(std::wcstol(body.c_str() + 5, nullptr, 10));
    time.wDay = static_cast<WORD>(std::wcstol(body.c_str() + 8, nullptr, 10));
    V_VT(&result.value) = VT_DATE;
    SystemTimeToVariantTime(&time, &V_DATE(&result.value));
  }
  return result;
}

// A row may hold fewer values than there are columns; FieldObject allows for that when it reads.
struct Table {
  std::vector<std::wstring> columns;
  std::vector<std::vector<Value>> rows;
};

// The canned result of `sql`, or false when the file has none.
bool Lookup(const std::wstring& sql, Table& table) {
  bool inBlock = false;
  bool found = false;
  for (const std::wstring& line : standin::ReadLines(L"dao.rows")) {
    const auto parts = Split(line);
    if (parts[0] == L"sql") {
      // The next "sql" line ends the matching block, so if a statement is listed twice the first
      // one wins.
      if (found) return true;
      // The match is exact, including letter case and spaces. A statement cannot contain a tab,
      // since only the part up to the next tab is compared.
      inBlock = parts.size() > 1 && parts[1] == sql;
      found = inBlock;
    } else if (inBlock && parts[0] == L"columns") {
      table.columns.assign(parts.begin() + 1, parts.end());
    } else if (inBlock && parts[0] == L"row") {
      std::vector<Value> row;
      for (size_t i = 1; i < parts.size(); ++i) row.push_back(Parse(parts[i]));
      table.rows.push_back(std::move(row));
    }
  }
  // Reached with true when the matching block is the last in the file. A block without rows still
  // counts as found and gives an empty recordset.
  return found;
}

// Writes an argument for the log. An optional argument left out arrives as the error
// DISP_E_PARAMNOTFOUND and is logged as "missing"; a value that cannot become text is logged as
// "?".
std::wstring ArgumentText(const VARIANT& value) {
  if (V_VT(&value) == VT_ERROR && V_ERROR(&value) == DISP_E_PARAMNOTFOUND) return L"missing";
  if (V_VT(&value) == VT_BOOL) return V_BOOL(&value) ? L"True" : L"False";
  VARIANT text;
  VariantInit(&text);
  std::wstring result = L"?";
  if (SUCCEEDED(VariantChangeType(&text, const_cast<VARIANT*>(&value), 0, VT_BSTR))) {
    result = V_BSTR(&text);
  }
  VariantClear(&text);
  return result;
}

// ------------------------------------------------------- late binding

// IDispatch by a table of member names; members throw a Failure.
class LateBound : public qm::win32::LateBoundObject<> {
 public:
  // The count feeds DllCanUnloadNow, so the DLL stays loaded while a client holds one of these
  // objects.
  LateBound() { ++standin::Objects(); }
  ~LateBound() override { --standin::Objects(); }

  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    const auto& members = Members();
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      // An id is the member's position plus 1, so in {"Value", "Name"} the id of "name" is 2.
      // Letter case is ignored, and the search goes on after an unknown name so that each id is
      // filled in.
      ids[i] = DISPID_UNKNOWN;
      for (size_t m = 0; m < members.size(); ++m) {
        if (_wcsicmp(members[m], names[i]) == 0) ids[i] = static_cast<DISPID>(m + 1);
      }
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  // The call flags are ignored, so a property read and a method call reach Call in the same way.
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT* result,
                      EXCEPINFO* exception, UINT*) override {
    if (id < 1 || id > static_cast<DISPID>(Members().size())) return DISP_E_MEMBERNOTFOUND;
    std::vector<VARIANT> arguments;
    // Arguments arrive last to first, so walking down from the end puts them in written order for
    // Call. Testing before the decrement takes effect lets the unsigned index include 0 without
    // wrapping.
    for (UINT i = parameters->cArgs; i-- > 0;) {
      VARIANT argument;
      VariantInit(&argument);
      // Follows by-reference arguments, so Call can test for plain types such as VT_BSTR.
      VariantCopyInd(&argument, &parameters->rgvarg[i]);
      arguments.push_back(argument);
    }
    VARIANT answer;
    VariantInit(&answer);
    HRESULT hr = S_OK;
    try {
      // Passes the name as the table spells it, not as the client wrote it, which is why the
      // members can compare it with ==.
      Call(Members()[id - 1], arguments, answer);
    } catch (const standin::Failure& failure) {
      standin::Fill(exception, failure);
      hr = DISP_E_EXCEPTION;
    }
    for (VARIANT& argument : arguments) VariantClear(&argument);
    // The answer is handed over bitwise, and its ownership goes with it, so it is not cleared in
    // this branch. A caller that wants no result would otherwise leak an object or string, hence
    // the clearing below.
    if (result != nullptr && hr == S_OK) {
      *result = answer;
    } else {
      VariantClear(&answer);
    }
    return hr;
  }

 protected:
  // The order of the names fixes the DISPIDs, so moving an entry changes the ids that clients get.
  virtual const std::vector<const wchar_t*>& Members() const = 0;
  virtual void Call(const std::wstring& member, std::vector<VARIANT>& arguments,
                    VARIANT& result) = 0;

  // Stores the pointer without an AddRef, so the reference passes to the VARIANT and is released
  // when the client clears it.
  static void Hand(IDispatch* object, VARIANT& result) {
    V_VT(&result) = VT_DISPATCH;
    V_DISPATCH(&result) = object;
  }
  static const VARIANT& Argument(std::vector<VARIANT>& arguments, size_t index) {
    if (index >= arguments.size()) throw JetError(450, L"Wrong number of arguments");
    return arguments[index];
  }
};

// The recordset, its Fields and their Field objects share one cursor. A Field fetched earlier
// therefore reads the new row after MoveNext, and stays usable after the recordset is released.
struct Cursor {
  Table table;
  size_t row = 0;
  bool AtEnd() const { return row >= table.rows.size(); }
};

class FieldObject : public LateBound {
 public:
  FieldObject(std::shared_ptr<Cursor> cursor, size_t column)
      : cursor_(std::move(cursor)), column_(column) {}

 protected:
  const std::vector<const wchar_t*>& Members() const override {
    static const std::vector<const wchar_t*> members = {L"Value", L"Name"};
    return members;
  }
  void Call(const std::wstring& member, std::vector<VARIANT>&, VARIANT& result) override {
    // The name comes from the columns and is available even at the end of the rows, where reading
    // the value raises 3021.
    if (member == L"Name") {
      V_VT(&result) = VT_BSTR;
      V_BSTR(&result) = SysAllocString(cursor_->table.columns[column_].c_str());
      return;
    }
    if (cursor_->AtEnd()) throw JetError(3021, L"No current record.");
    const auto& row = cursor_->table.rows[cursor_->row];
    // A row shorter than the column list leaves the result as the empty VARIANT that Invoke
    // prepared.
    if (column_ < row.size()) VariantCopy(&result, const_cast<VARIANT*>(&row[column_].value));
  }

 private:
  std::shared_ptr<Cursor> cursor_;
  size_t column_;
};

class FieldsObject : public LateBound {
 public:
  explicit FieldsObject(std::shared_ptr<Cursor> cursor) : cursor_(std::move(cursor)) {}

 protected:
  const std::vector<const wchar_t*>& Members() const override {
    static const std::vector<const wchar_t*> members = {L"Item", L"Count"};
    return members;
  }
  void Call(const std::wstring& member, std::vector<VARIANT>& arguments, VARIANT& result) override {
    const auto& columns = cursor_->table.columns;
    if (member == L"Count") {
      V_VT(&result) = VT_I4;
      V_I4(&result) = static_cast<LONG>(columns.size());
      return;
    }
    // A column is found by name in any letter case or by zero-based number. Keys of another type,
    // unknown names and numbers out of range all end in error 3265.
    const VARIANT& key = Argument(arguments, 0);
    if (V_VT(&key) == VT_BSTR) {
      for (size_t i = 0; i < columns.size(); ++i) {
        if (_wcsicmp(columns[i].c_str(), V_BSTR(&key)) == 0) {
          return Hand(new FieldObject(cursor_, i), result);
        }
      }
    } else if (V_VT(&key) == VT_I4 || V_VT(&key) == VT_I2) {
      const long index = V_VT(&key) == VT_I4 ? V_I4(&key) : V_I2(&key);
      // The sign is tested before the cast, since a negative number would turn into a huge size_t.
      if (index >= 0 && static_cast<size_t>(index) < columns.size()) {
        return Hand(new FieldObject(cursor_, static_cast<size_t>(index)), result);
      }
    }
    throw JetError(3265, L"Item not found in this collection.");
  }

 private:
  std::shared_ptr<Cursor> cursor_;
};

class RecordsetObject : public LateBound {
 public:
  explicit RecordsetObject(Table table) : cursor_(std::make_shared<Cursor>()) {
    cursor_->table = std::move(table);
  }

 protected:
  const std::vector<const wchar_t*>& Members() const override {
    static const std::vector<const wchar_t*> members = {L"EOF", L"MoveNext", L"Fields"};
    return members;
  }
  void Call(const std::wstring& member, std::vector<VARIANT>&, VARIANT& result) override {
    if (member == L"EOF") {
      V_VT(&result) = VT_BOOL;
      V_BOOL(&result) = cursor_->AtEnd() ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (member == L"MoveNext") {
      // Stepping off the last row is allowed, stepping on from there is not. With two rows the
      // cursor goes 0, 1, 2, EOF is true at 2, and a third MoveNext raises 3021.
      if (cursor_->AtEnd()) throw JetError(3021, L"No current record.");
      ++cursor_->row;
    } else {
      Hand(new FieldsObject(cursor_), result);
    }
  }

 private:
  std::shared_ptr<Cursor> cursor_;
};

class DatabaseObject : public LateBound {
 protected:
  const std::vector<const wchar_t*>& Members() const override {
    static const std::vector<const wchar_t*> members = {L"OpenRecordset"};
    return members;
  }
  void Call(const std::wstring&, std::vector<VARIANT>& arguments, VARIANT& result) override {
    const VARIANT& name = Argument(arguments, 0);
    const std::wstring sql = V_VT(&name) == VT_BSTR ? V_BSTR(&name) : L"";
    std::wstring line = L"OpenRecordset";
    for (size_t i = 1; i < arguments.size(); ++i) line += L" " + ArgumentText(arguments[i]);
    // Logged before the lookup, so a statement with no canned result still shows up in the log.
    Log(line + L": " + sql);
    Table table;
    if (!Lookup(sql, table)) {
      throw JetError(3131, L"Syntax error in FROM clause.");
    }
    Hand(new RecordsetObject(std::move(table)), result);
  }
};

class WorkspaceObject : public LateBound {
 protected:
  const std::vector<const wchar_t*>& Members() const override {
    static const std::vector<const wchar_t*> members = {L"Name"};
    return members;
  }
  void Call(const std::wstring&, std::vector<VARIANT>&, VARIANT& result) override {
    V_VT(&result) = VT_BSTR;
    V_BSTR(&result) = SysAllocString(L"#Default Workspace#");
  }
};

class WorkspacesObject : public LateBound {
 protected:
  const std::vector<const wchar_t*>& Members() const override {
    static const std::vector<const wchar_t*> members = {L"Item", L"Count"};
    return members;
  }
  void Call(const std::wstring& member, std::vector<VARIANT>& arguments, VARIANT& result) override {
    if (member == L"Count") {
      V_VT(&result) = VT_I4;
      V_I4(&result) = 1;
      return;
    }
    // Comparing as text accepts 0 in whichever numeric type the client sends it.
    const std::wstring index = ArgumentText(Argument(arguments, 0));
    Log(L"Workspaces.Item " + index);
    if (index != L"0") throw JetError(3265, L"Item not found in this collection.");
    Hand(new WorkspaceObject(), result);
  }
};

class EngineObject : public LateBound {
 protected:
  const std::vector<const wchar_t*>& Members() const override {
    static const std::vector<const wchar_t*> members = {L"Workspaces", L"OpenDatabase"};
    return members;
  }
  void Call(const std::wstring& member, std::vector<VARIANT>& arguments, VARIANT& result) override {
    if (member == L"Workspaces") return Hand(new WorkspacesObject(), result);
    const VARIANT& name = Argument(arguments, 0);
    const std::wstring path = V_VT(&name) == VT_BSTR ? V_BSTR(&name) : L"";
    std::wstring line = L"OpenDatabase " + path;
    for (size_t i = 1; i < arguments.size(); ++i) line += L" " + ArgumentText(arguments[i]);
    Log(line);
    // The path just has to name an existing file, and a folder is refused like a missing one. The
    // file is not opened, since the results come from dao.rows.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      throw JetError(3024, L"Could not find file '" + path + L"'.");
    }
    Hand(new DatabaseObject(), result);
  }
};

HRESULT CreateEngine(REFIID iid, void** result) {
  // With nothrow, running out of memory gives a null pointer instead of an exception leaving a COM
  // entry point.
  return qm::win32::HandOutNew(new (std::nothrow) EngineObject(), iid, result);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // The instance is noted while the DLL loads, before a client can call its exports.
  if (reason == DLL_PROCESS_ATTACH) standin::Module() = instance;
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** result) {
  return standin::GetClassObject(clsid, kDbEngineClass, CreateEngine, iid, result);
}

STDAPI DllCanUnloadNow() { return standin::Objects() == 0 ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() { return standin::RegisterClass(kDbEngineClass, kProgId); }

STDAPI DllUnregisterServer() { return standin::UnregisterClass(kDbEngineClass, kProgId); }
