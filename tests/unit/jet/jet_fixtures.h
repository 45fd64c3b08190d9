// The real Jet files the tests read (tests/fixtures/jet, read-only), copies
// of them, and reading results back.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "core/variant.h"
#include "data/dbengine.h"

namespace qm::dbengine::testing {

// A fixture file by name ("jet4-types.mdb"); fails the test when it is not
// there rather than passing without it.
std::filesystem::path JetFixture(std::string_view name);

std::string ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, std::string_view bytes);

std::shared_ptr<data::Database> OpenJet(const std::filesystem::path& file);

// Every row of the statement's result, the named columns of each.
std::vector<std::vector<Variant>> SelectRows(data::Database& database, const Text& sql,
                                             const std::vector<Text>& columns);

inline Text PathText(const std::filesystem::path& file) { return FromUtf8(file.string()); }

}  // namespace qm::dbengine::testing
