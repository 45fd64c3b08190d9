// libmdb takes a damaged file as it comes: it may read through a null
// pointer, or loop for ever. So the Jet file is read in a child process of
// our own, which sends what it reads through a pipe, and this process only
// stores it. A child that dies, or sends nothing for half a minute, means a
// damaged file: an error naming it, never a crash or a hang of ours. The
// child's own messages (libmdb writes to stderr) are discarded.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/text.h"
#include "dbengine/file_format.h"
#include "dbengine/jet_cell.h"

namespace qm::dbengine {

// How long the child may send nothing before the file counts as damaged:
// half a minute, unless a test shortens it.
void SetReaderSilenceLimit(std::chrono::milliseconds limit);

// The file's own tables, the file checked as JetFile::Open checks it; fails
// as that does.
std::vector<std::string> ListJetTables(const std::string& path, const Text& name,
                                       FileFormat format);

// JetFile::ReadTable in a child: the table's shape and rows reach `sink`
// here as they arrive, so memory stays flat whatever the table's size. Fails
// as that does, and with 3049 naming the file when the child fails.
void ReadJetTableApart(const std::string& path, const Text& name, FileFormat format,
                       const std::string& table, TableSink& sink);

}  // namespace qm::dbengine
