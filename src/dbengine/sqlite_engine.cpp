#include "dbengine/sqlite_engine.h"

#include "dbengine/file_format.h"
#include "dbengine/jet_errors.h"
#include "dbengine/sqlite_file.h"

namespace qm::dbengine {

namespace {

class DefaultWorkspace : public data::Workspace {};

class SqliteEngine : public data::DBEngine {
 public:
  std::shared_ptr<data::Workspace> Workspaces(int32_t index) override {
    if (index != 0) throw JetError(jet::kItemNotFound, u"Item not found in this collection.");
    return workspace_;
  }

  std::shared_ptr<data::Database> OpenDatabase(const Text& name, bool exclusive,
                                               bool readOnly) override {
    std::string path = ToUtf8(name);
    std::string header = ReadFileHeader(path, name);
    switch (DetectFormat(header)) {
      case FileFormat::Sqlite:
        return OpenSqliteFile(path, name, header, exclusive, readOnly);
      case FileFormat::Unknown:
        break;
    }
    throw JetError(jet::kUnrecognizedFormat, u"Unrecognized database format '" + name + u"': " +
                                                 DescribeHeader(header) + u".");
  }

 private:
  std::shared_ptr<data::Workspace> workspace_ = std::make_shared<DefaultWorkspace>();
};

}  // namespace

std::shared_ptr<data::DBEngine> CreateSqliteEngine() { return std::make_shared<SqliteEngine>(); }

}  // namespace qm::dbengine
