#include "dbengine/jet_table_reader.h"

#include <vector>

#include "dbengine/jet_field.h"

namespace qm::dbengine {

namespace {

// Row offsets carry two flag bits above the offset itself.
constexpr int kRowOffsetMask = 0x1fff;

MdbColumn* Column(MdbTableDef* table, unsigned int i) {
  return static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
}

TableShape Shape(MdbTableDef* table, const std::string& name) {
  TableShape shape{name, {}};
  for (unsigned int i = 0; i < table->num_cols; ++i) {
    MdbColumn* column = Column(table, i);
    shape.columns.push_back({column->name, jetfield::DeclaredType(*column)});
  }
  return shape;
}

// The row mdb_fetch_row has just passed, cracked into its fields: the fetch
// keeps only offsets, and tells an empty text from an empty column no more.
void CrackCurrentRow(MdbHandle* mdb, MdbTableDef* table, std::vector<MdbField>& fields) {
  int start = 0;
  size_t size = 0;
  if (table->cur_row == 0 ||
      mdb_find_row(mdb, static_cast<int>(table->cur_row - 1), &start, &size) != 0) {
    throw jetfield::DamagedData("a row lies outside its page");
  }
  if (mdb_crack_row(table, start & kRowOffsetMask, size, fields.data()) < 0) {
    throw jetfield::DamagedData("a row cannot be taken apart into its columns");
  }
}

}  // namespace

void ReadJetTable(MdbHandle* mdb, MdbTableDef* table, const std::string& name, TableSink& sink) {
  sink.Begin(Shape(table, name));
  std::vector<MdbField> fields(table->num_cols);
  std::vector<Cell> cells(table->num_cols);
  size_t rows = 0;
  mdb_rewind_table(table);
  while (mdb_fetch_row(table)) {
    CrackCurrentRow(mdb, table, fields);
    for (unsigned int i = 0; i < table->num_cols; ++i) {
      auto column = static_cast<unsigned int>(fields[i].colnum);
      if (column >= table->num_cols) throw jetfield::DamagedData("a row names a column too many");
      jetfield::ReadField(mdb, *Column(table, column), fields[i], cells[column]);
    }
    sink.Row(cells);
    ++rows;
  }
  // A data page that cannot be read ends the library's scan without a word.
  if (rows < table->num_rows) {
    throw jetfield::DamagedData("the table records " + std::to_string(table->num_rows) +
                                " rows, only " + std::to_string(rows) + " could be read");
  }
  sink.End();
}

}  // namespace qm::dbengine
