// Reading one Jet table, row by row, into a sink: its shape first, then one
// row at a time, so memory stays flat whatever the table's size.
#pragma once

#include <string>

#include "dbengine/jet_cell.h"
#include "dbengine/mdb.h"

namespace qm::dbengine {

// `table` has had its columns read; `name` is its stored name. Fails with
// jetfield::DamagedData when the file's data is damaged, among others when
// fewer rows can be read than the table records; the sink's End is then
// never called.
void ReadJetTable(MdbHandle* mdb, MdbTableDef* table, const std::string& name, TableSink& sink);

}  // namespace qm::dbengine
