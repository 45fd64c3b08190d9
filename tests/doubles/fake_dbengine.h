// A database engine double: canned rows per SQL statement, a record of every
// statement run and every file opened, and failures on demand with the
// number, description and source a real engine would give.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/error.h"
#include "data/dbengine.h"

namespace qm::test {

// Column name and value, in column order.
using FakeRow = std::vector<std::pair<Text, Variant>>;

struct FakeFailure {
  int32_t number = 0;
  Text description;
  Text source = data::kJetSource;
  RunTimeError Raise() const { return RunTimeError(number, description, source); }
};

// What the engine and its databases share: the script and the record.
struct FakeDbScript {
  std::map<Text, std::vector<FakeRow>> results;        // by exact statement text
  std::map<Text, FakeFailure> statementFailures;       // by exact statement text
  std::optional<FakeFailure> openFailure;              // every OpenDatabase fails
  std::optional<FakeFailure> workspaceFailure;         // every Workspaces fails
  std::vector<Text> statements;                        // every OpenRecordset, in order
  std::vector<Text> opened;                            // every OpenDatabase path, in order
  std::vector<std::pair<int16_t, int16_t>> openModes;  // type and lock of each statement
};

class FakeField : public data::Field {
 public:
  explicit FakeField(Variant value) : value_(std::move(value)) {}
  Variant Value() override { return value_; }

 private:
  Variant value_;
};

class FakeRecordset : public data::Recordset {
 public:
  explicit FakeRecordset(std::vector<FakeRow> rows) : rows_(std::move(rows)) {}

  // Set by a test to make the next calls fail.
  std::optional<FakeFailure> eofFailure;
  std::optional<FakeFailure> moveFailure;
  size_t Position() const { return position_; }

  bool Eof() override;
  void MoveNext() override;
  std::shared_ptr<data::Field> Fields(const Text& name) override;

 private:
  std::vector<FakeRow> rows_;
  size_t position_ = 0;
};

class FakeDatabase : public data::Database {
 public:
  FakeDatabase(std::shared_ptr<FakeDbScript> script, Text path)
      : script_(std::move(script)), path_(std::move(path)) {}
  const Text& Path() const { return path_; }

  // A statement without canned rows or a failure fails, naming the
  // statement, so that a test sees what was actually asked.
  std::shared_ptr<data::Recordset> OpenRecordset(const Text& sql, int16_t type,
                                                 int16_t lockEdit) override;

 private:
  std::shared_ptr<FakeDbScript> script_;
  Text path_;
};

class FakeWorkspace : public data::Workspace {};

class FakeDbEngine : public data::DBEngine {
 public:
  std::shared_ptr<FakeDbScript> script = std::make_shared<FakeDbScript>();

  void AddResult(const Text& sql, std::vector<FakeRow> rows) { script->results[sql] = rows; }
  void FailStatement(const Text& sql, FakeFailure failure) {
    script->statementFailures[sql] = std::move(failure);
  }
  void FailOpen(FakeFailure failure) { script->openFailure = std::move(failure); }
  void FailWorkspaces(FakeFailure failure) { script->workspaceFailure = std::move(failure); }
  const std::vector<Text>& Statements() const { return script->statements; }
  const std::vector<Text>& Opened() const { return script->opened; }

  std::shared_ptr<data::Workspace> Workspaces(int32_t index) override;
  std::shared_ptr<data::Database> OpenDatabase(const Text& name, bool exclusive,
                                               bool readOnly) override;

  std::vector<int32_t> workspaceIndexes;
  std::vector<std::pair<bool, bool>> openFlags;  // exclusive, read-only

 private:
  std::shared_ptr<FakeWorkspace> workspace_ = std::make_shared<FakeWorkspace>();
};

}  // namespace qm::test
