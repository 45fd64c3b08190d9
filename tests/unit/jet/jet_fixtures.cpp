#include "jet_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "dbengine/sqlite_engine.h"

namespace qm::dbengine::testing {

std::filesystem::path JetFixture(std::string_view name) {
  std::filesystem::path file = std::filesystem::path(QM_SOURCE_DIR "/tests/fixtures/jet") / name;
  if (!std::filesystem::is_regular_file(file)) ADD_FAILURE() << "no fixture " << file;
  return file;
}

std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::shared_ptr<data::Database> OpenJet(const std::filesystem::path& file) {
  return CreateSqliteEngine()->OpenDatabase(PathText(file), false, true);
}

std::vector<std::vector<Variant>> SelectRows(data::Database& database, const Text& sql,
                                             const std::vector<Text>& columns) {
  std::vector<std::vector<Variant>> rows;
  auto recordset = database.OpenRecordset(sql, data::kOpenForwardOnly, data::kReadOnly);
  for (; !recordset->Eof(); recordset->MoveNext()) {
    std::vector<Variant> row;
    for (const Text& column : columns) row.push_back(recordset->Fields(column)->Value());
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace qm::dbengine::testing
