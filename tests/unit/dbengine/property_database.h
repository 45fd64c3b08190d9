// Real SQLite files for the engine's tests: statements run on a file, and
// property databases built from docs/schema.sql.
#pragma once

#include <filesystem>
#include <string>

#include "core/text.h"
#include "doubles/shell_tools.h"
#include "doubles/temp_folder.h"

namespace qm::dbengine::testing {

// The common helpers, under the names these tests use.
using qm::test::ReadFile;
using qm::test::TempFolder;
using qm::test::WriteFile;

// Runs the statements on the file through SQLite itself, creating the file
// when it does not exist; a failure fails the test.
void Execute(const std::filesystem::path& file, const std::string& sql);

// A new database with the property schema and then `rows` (SQL inserts).
void CreatePropertyDatabase(const std::filesystem::path& file, const std::string& rows = "");

// Some properties, owners, group codes and expenses with the edge cases the
// report meets: a lower-case code, an owner missing, a group missing, a
// group of another type, dates at the ends of 2024 and outside it, an empty
// taxable flag.
extern const char kSampleRows[];

inline Text PathText(const std::filesystem::path& file) { return FromUtf8(file.string()); }

}  // namespace qm::dbengine::testing
