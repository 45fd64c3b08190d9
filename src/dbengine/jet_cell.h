// A Jet table on its way into SQLite, apart from both ends: its shape, and
// its rows as cells holding what SQLite will store. The reader of the Jet
// file produces them; a sink (sqlite_table_writer.h) stores them, in this
// process or from a pipe (jet_reader_process.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm::dbengine {

struct Cell {
  enum class Kind : uint8_t { Null, Integer, Real, Text, Blob };
  Kind kind = Kind::Null;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;  // UTF-8 for Text
};

struct ColumnShape {
  std::string name;
  std::string declaredType;
};

struct TableShape {
  std::string name;
  std::vector<ColumnShape> columns;
};

class TableSink {
 public:
  virtual ~TableSink() = default;
  virtual void Begin(const TableShape& shape) = 0;
  // One cell for each column of the shape, in its order.
  virtual void Row(const std::vector<Cell>& cells) = 0;
  // Every row has come: the table is complete.
  virtual void End() = 0;
};

}  // namespace qm::dbengine
