// libmdb takes a damaged file as it comes: it may read through a null
// pointer, loop for ever, or allocate without end. So the Jet file is read in
// a child process of our own, which sends what it reads through a pipe, and
// this process only stores it. A child that dies, sends nothing for half a
// minute, uses more than its memory or its processor time means a damaged
// file: an error naming it, never a crash, a hang or an exhausted machine of
// ours. The child's own output (libmdb's complaints and page dumps) is
// discarded.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/text.h"
#include "dbengine/file_format.h"
#include "dbengine/jet_cell.h"

namespace qm::dbengine {

// What the child may use before the file counts as damaged.
struct ReaderLimits {
  // How long it may send nothing.
  std::chrono::milliseconds silence{30000};
  // How much memory it may take beyond the copy of this process it starts
  // as: a limit on its address space, and a watch on its resident memory
  // from here (the one limit that holds in a build with AddressSanitizer,
  // whose shadow memory rules out a limit on address space).
  uint64_t memoryBytes = uint64_t{1} << 30;
  // How much processor time it may use, however much it sends.
  std::chrono::seconds processorTime{300};
};

ReaderLimits CurrentReaderLimits();
// For the tests, which shorten them.
void SetReaderLimits(const ReaderLimits& limits);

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
