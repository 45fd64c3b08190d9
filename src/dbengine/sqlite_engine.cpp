/*
 * Opens a database by reading the file's header, telling the format from those bytes and calling
 * the opener for that format. The engine holds the locale and copy indexes those openers take, and
 * keeps no reference to the databases it returns. A format without an opener ends in an error
 * quoting the caller's own name for the file.
 */
#include "dbengine/sqlite_engine.h"

#include "dbengine/file_format.h"
#include "dbengine/jet_database.h"
#include "dbengine/jet_errors.h"
#include "dbengine/sqlite_file.h"

namespace qm::dbengine {

namespace {

class DefaultWorkspace : public data::Workspace {};

class SqliteEngine : public data::DBEngine {
 public:
  SqliteEngine(Locale locale, std::vector<data::TableIndex> copyIndexes)
      : locale_(std::move(locale)), copyIndexes_(std::move(copyIndexes)) {}

  std::shared_ptr<data::Workspace> Workspaces(int32_t index) override {
    if (index != 0) throw JetError(jet::kItemNotFound, u"Item not found in this collection.");
    return workspace_;
  }

  std::shared_ptr<data::Database> OpenDatabase(const Text& name, bool exclusive,
                                               bool readOnly) override {
    std::string path = ToUtf8(name);
    std::string header = ReadFileHeader(path, name);
    FileFormat format = DetectFormat(header);
    switch (format) {
      case FileFormat::Sqlite:
        // The header goes along so that the file's size can be checked against the page count in
        // it.
        return OpenSqliteFile(path, name, header, exclusive, readOnly, locale_);
      case FileFormat::Jet3:
      case FileFormat::Jet4:
        return OpenJetDatabase(path, name, format, locale_, copyIndexes_);
      case FileFormat::Ace:
        throw JetError(jet::kUnrecognizedFormat,
                       u"Unrecognized database format '" + name +
                           u"': the file is in the ACE format of 2007 and later, which is not "
                           u"supported; only Jet 3 and Jet 4 files (the 1997 and 2000 formats) "
                           u"and SQLite files can be opened.");
      // Leaves the switch for the throw below, which also catches a value outside the cases.
      case FileFormat::Unknown:
        break;
    }
    throw JetError(jet::kUnrecognizedFormat, u"Unrecognized database format '" + name + u"': " +
                                                 DescribeHeader(header) + u".");
  }

 private:
  Locale locale_;
  std::vector<data::TableIndex> copyIndexes_;
  // Made once with the engine, so repeated calls of Workspaces(0) give the same object.
  std::shared_ptr<data::Workspace> workspace_ = std::make_shared<DefaultWorkspace>();
};

}  // namespace

std::shared_ptr<data::DBEngine> CreateSqliteEngine(const Locale& locale,
                                                   std::vector<data::TableIndex> copyIndexes) {
  // The engine stores its own copy of `locale`, so the caller's need not outlive this call.
  return std::make_shared<SqliteEngine>(locale, std::move(copyIndexes));
}

}  // namespace qm::dbengine
