/*
 * Plays back a script shared by the engine and the databases it opens. Each call is first
 * recorded, then fails if the script says so, and only then gives a result. A recordset walks its
 * own copy of the canned rows and raises numbered errors when it is used past the end.
 */
#include "fake_dbengine.h"

namespace qm::test {

bool FakeRecordset::Eof() {
  // A failure set by the test comes before the row check and repeats until the test clears it.
  if (eofFailure) throw eofFailure->Raise();
  return position_ >= rows_.size();
}

void FakeRecordset::MoveNext() {
  if (moveFailure) throw moveFailure->Raise();
  if (position_ >= rows_.size()) throw RunTimeError(3021, u"No current record.", data::kJetSource);
  // With two rows, the second move reaches position 2, where Eof turns true; a third raises 3021.
  ++position_;
}

std::shared_ptr<data::Field> FakeRecordset::Fields(const Text& name) {
  if (position_ >= rows_.size()) throw RunTimeError(3021, u"No current record.", data::kJetSource);
  // Names match without regard to case, and the first matching column wins.
  for (const auto& [column, value] : rows_[position_])
    if (EqualsNoCase(column, name)) return std::make_shared<FakeField>(value);
  throw RunTimeError(3265, u"Item not found in this collection.", data::kJetSource);
}

std::shared_ptr<data::Recordset> FakeDatabase::OpenRecordset(const Text& sql, int16_t type,
                                                             int16_t lockEdit) {
  // Recorded before the lookups, so a statement that fails still shows up in the record.
  script_->statements.push_back(sql);
  script_->openModes.emplace_back(type, lockEdit);
  // A scripted failure wins over canned rows for the same statement.
  if (auto failure = script_->statementFailures.find(sql);
      failure != script_->statementFailures.end())
    throw failure->second.Raise();
  auto rows = script_->results.find(sql);
  if (rows == script_->results.end())
    throw RunTimeError(3078, u"No rows canned for: " + sql, data::kJetSource);
  return std::make_shared<FakeRecordset>(rows->second);
}

std::shared_ptr<data::Workspace> FakeDbEngine::Workspaces(int32_t index) {
  workspaceIndexes.push_back(index);
  if (script->workspaceFailure) throw script->workspaceFailure->Raise();
  // The same workspace is returned for every index.
  return workspace_;
}

std::shared_ptr<data::Database> FakeDbEngine::OpenDatabase(const Text& name, bool exclusive,
                                                           bool readOnly) {
  script->opened.push_back(name);
  openFlags.emplace_back(exclusive, readOnly);
  if (script->openFailure) throw script->openFailure->Raise();
  // The database shares the script, so rows added after it is opened are still found.
  return std::make_shared<FakeDatabase>(script, name);
}

}  // namespace qm::test
