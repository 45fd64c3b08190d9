/*
 * Wraps each DAO object in a small class that passes calls on by member name through a
 * DispatchObject. Control starts at CreateDaoEngine and goes down step by step: the engine opens
 * databases, a database opens recordsets, and a recordset hands out its fields. Each step wraps
 * the IDispatch just returned in a new shared object. Member ids are kept per DAO type in statics,
 * so wrappers of one type share them.
 */
#include "win32/adapters/dao_adapter.h"

#include "win32/com/com_object.h"
#include "core/error.h"
#include "win32/com/dispatch_call.h"
#include "win32/com/variant_bridge.h"

namespace qm::win32 {

namespace {

// One set of DISPIDs per DAO type.
template <typename Type>
MemberIds& IdsOf() {
  // A static inside a template exists once per Type. DISPIDs belong to a type, so two DAO types
  // must not share one set.
  static MemberIds ids;
  return ids;
}
// Tags that are never defined: the two collections have no wrapper class, and these names only
// pick their id sets in IdsOf.
struct FieldsType;
struct WorkspacesType;

class DaoField : public data::Field {
 public:
  explicit DaoField(IDispatch* field) : object_(field, IdsOf<DaoField>()) {}

  Text Name() override { return object_.Get(L"Name").AsText(); }
  // Dates stay dates and Null stays Null: the bridge keeps each type.
  Variant Value() override { return FromVariant(*object_.Get(L"Value")); }

 private:
  DispatchObject object_;
};

class DaoRecordset : public data::Recordset {
 public:
  explicit DaoRecordset(IDispatch* recordset) : object_(recordset, IdsOf<DaoRecordset>()) {}

  bool Eof() override { return object_.Get(L"EOF").AsBool(); }
  void MoveNext() override { object_.Call(L"MoveNext"); }

  std::shared_ptr<data::Field> Fields(const Text& name) override {
    OwnedBstr key(name);
    // The plain VARIANT frees nothing itself; the text belongs to key, which lives until Item has
    // returned.
    VARIANT argument = key.ByValue();
    return Item(argument);
  }

  int32_t FieldCount() override {
    OwnedVariant fields = object_.Get(L"Fields");
    DispatchObject collection(fields.AsDispatch(), IdsOf<FieldsType>());
    return collection.Get(L"Count").AsLong();
  }

  // DAO counts fields from 0, so the last valid index is FieldCount() - 1. Item takes this number
  // or a name alike.
  std::shared_ptr<data::Field> FieldAt(int32_t index) override {
    VARIANT argument = LongArgument(index);
    return Item(argument);
  }

 private:
  // Fields(key) is Fields.Item(key), as the host's runtime reads it.
  std::shared_ptr<data::Field> Item(VARIANT& key) {
    // The collection is fetched anew for each lookup; only the field found outlives this method.
    OwnedVariant fields = object_.Get(L"Fields");
    DispatchObject collection(fields.AsDispatch(), IdsOf<FieldsType>());
    return std::make_shared<DaoField>(collection.Call(L"Item", &key, 1).AsDispatch());
  }

  DispatchObject object_;
};

class DaoDatabase : public data::Database {
 public:
  explicit DaoDatabase(IDispatch* database) : object_(database, IdsOf<DaoDatabase>()) {}

  std::shared_ptr<data::Recordset> OpenRecordset(const Text& sql, int16_t type,
                                                 int16_t lockEdit) override {
    OwnedBstr name(sql);
    // The arguments stand in the order DAO declares them. The third, the options, is passed as
    // missing so that lockEdit keeps its fourth place.
    VARIANT arguments[] = {name.ByValue(), ShortArgument(type), MissingArgument(),
                           ShortArgument(lockEdit)};
    return std::make_shared<DaoRecordset>(
        object_.Call(L"OpenRecordset", arguments, 4).AsDispatch());
  }

 private:
  DispatchObject object_;
};

class DaoWorkspace : public data::Workspace {
 public:
  explicit DaoWorkspace(IDispatch* workspace) : object_(workspace, IdsOf<DaoWorkspace>()) {}

 private:
  DispatchObject object_;
};

class DaoEngine : public data::DBEngine {
 public:
  explicit DaoEngine(IDispatch* engine) : object_(engine, IdsOf<DaoEngine>()) {}

  std::shared_ptr<data::Workspace> Workspaces(int32_t index) override {
    OwnedVariant workspaces = object_.Get(L"Workspaces");
    DispatchObject collection(workspaces.AsDispatch(), IdsOf<WorkspacesType>());
    VARIANT argument = LongArgument(index);
    return std::make_shared<DaoWorkspace>(collection.Call(L"Item", &argument, 1).AsDispatch());
  }

  std::shared_ptr<data::Database> OpenDatabase(const Text& name, bool exclusive,
                                               bool readOnly) override {
    OwnedBstr path(name);
    VARIANT arguments[] = {path.ByValue(), BoolArgument(exclusive), BoolArgument(readOnly)};
    return std::make_shared<DaoDatabase>(object_.Call(L"OpenDatabase", arguments, 3).AsDispatch());
  }

 private:
  DispatchObject object_;
};

}  // namespace

std::shared_ptr<data::DBEngine> CreateDaoEngine() {
  IDispatch* dispatch = nullptr;
  // Either an in-process or a separate-process server will do, and every failure here ends as the
  // same error.
  if (FAILED(CoCreateInstance(kDbEngineClass, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
    throw RuntimeError(err::kCannotCreate);
  }
  // Gives back the reference from CoCreateInstance on return, also when make_shared throws. The
  // DaoEngine therefore lives on the reference its own DispatchObject holds.
  const ReleaseAtExit created(dispatch);
  return std::make_shared<DaoEngine>(dispatch);
}

}  // namespace qm::win32
