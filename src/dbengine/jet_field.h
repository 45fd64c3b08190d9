// The values of a Jet row as SQLite stores them. Each Jet type gets the
// declared type whose typing in column_value.h gives the variant Jet gives:
//
//   Text, Memo                TEXT COLLATE NOCASE   String (memos whole)
//   Byte, Integer, Long       INTEGER               Long
//   Single, Double            DOUBLE                Double (a Single as the
//                                                   shortest decimal that reads
//                                                   back as it: 1.1, not
//                                                   1.10000002384186)
//   Currency                  CURRENCY              Currency, from the stored
//                                                   64-bit count of ten-
//                                                   thousandths
//   Date/Time                 DATETIME              Date: the stored OLE date,
//                                                   times and years before 1900
//                                                   included
//   Yes/No                    YESNO                 Boolean, stored -1 / 0
//   Numeric(p,s)              NUMERIC(p,s)          Double: the exact decimal
//                                                   rounded once to the nearest
//                                                   double, exact up to 15
//                                                   significant digits
//   Replication ID            TEXT                  String "{XXXXXXXX-...}"
//   Binary, OLE Object        BLOB                  an array of bytes
//
// An empty column is NULL (Null); an empty text is the empty string.
#pragma once

#include <stdexcept>
#include <string>

#include "dbengine/jet_cell.h"
#include "dbengine/mdb.h"

namespace qm::dbengine::jetfield {

// A fault in the file's data: a value running past its page, a long value
// whose pages are missing. The caller names the table and the file.
class DamagedData : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string DeclaredType(const MdbColumn& column);

// The value of `field`, cracked from the row on mdb's current page, into
// `cell`, whose buffer is reused from row to row.
void ReadField(MdbHandle* mdb, const MdbColumn& column, const MdbField& field, Cell& cell);

}  // namespace qm::dbengine::jetfield
