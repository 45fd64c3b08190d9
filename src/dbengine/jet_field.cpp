#include "dbengine/jet_field.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace qm::dbengine::jetfield {

namespace {

// A long value (memo, OLE object) starts with a 12-byte reference: its length
// and two flag bits, then where its data lies when not in the row itself.
constexpr size_t kLongValueHeader = MDB_MEMO_OVERHEAD;
constexpr uint32_t kInlineFlag = 0x80000000u;
constexpr uint32_t kSinglePageFlag = 0x40000000u;
constexpr uint32_t kLengthMask = 0x3fffffffu;
constexpr size_t kNumericSize = 17;
constexpr size_t kGuidSize = 16;
constexpr size_t kReserveLimit = 1 << 20;

uint32_t Unsigned32(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

int16_t Signed16(const unsigned char* bytes) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
}

int64_t Signed64(const unsigned char* bytes) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
  return static_cast<int64_t>(value);
}

double Double(const unsigned char* bytes) {
  double value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

std::string Quoted(const char* name) { return std::string("'") + name + "'"; }

// The field's bytes, checked to lie on the page and to be at least `need`
// long.
const unsigned char* FieldBytes(MdbHandle* mdb, const MdbColumn& column, const MdbField& field,
                                size_t need) {
  auto pageSize = static_cast<int64_t>(mdb->fmt->pg_size);
  if (field.start < 0 || field.siz < 0 ||
      field.start + static_cast<int64_t>(field.siz) > pageSize ||
      static_cast<size_t>(field.siz) < need) {
    throw DamagedData("a value of column " + Quoted(column.name) + " runs past its page");
  }
  return mdb->pg_buf + field.start;
}

// One row of a long-value page: where it lies in mdb->alt_pg_buf.
struct LongValueRow {
  const unsigned char* bytes;
  size_t size;
};

LongValueRow FindLongValueRow(MdbHandle* mdb, const MdbColumn& column, uint32_t pageRow) {
  void* page = nullptr;
  int start = 0;
  size_t size = 0;
  if (mdb_find_pg_row(mdb, static_cast<int>(pageRow), &page, &start, &size) != 0 ||
      mdb->alt_pg_buf[0] != MDB_PAGE_DATA) {
    throw DamagedData("the pages of a long value of column " + Quoted(column.name) +
                      " are missing or damaged");
  }
  return {static_cast<const unsigned char*>(page) + start, size};
}

// The size of the file libmdb reads; 0 when it cannot be known.
uint64_t FileBytes(MdbHandle* mdb) {
  struct stat file {};
  if (fstat(fileno(mdb->f->stream), &file) != 0) return 0;
  return static_cast<uint64_t>(file.st_size);
}

// The stored bytes of a memo or OLE value: in the row itself, in one row of
// a long-value page, or in a chain of them, each starting with the page and
// row of the next. The chain is followed for as many bytes as the reference
// says, no further, and a reference may say no more than the file holds: a
// chain that runs back on itself ends within the file's size.
std::string ReadLongValue(MdbHandle* mdb, const MdbColumn& column, const MdbField& field) {
  const unsigned char* reference = FieldBytes(mdb, column, field, kLongValueHeader);
  uint32_t word = Unsigned32(reference);
  size_t length = word & kLengthMask;
  uint32_t pageRow = Unsigned32(reference + 4);
  auto damaged = [&column] {
    return DamagedData("a long value of column " + Quoted(column.name) +
                       " is shorter than its length says");
  };
  if (word & kInlineFlag) {
    size_t held = static_cast<size_t>(field.siz) - kLongValueHeader;
    if (length > held) throw damaged();
    return std::string(reinterpret_cast<const char*>(reference + kLongValueHeader), length);
  }
  if (word & kSinglePageFlag) {
    LongValueRow row = FindLongValueRow(mdb, column, pageRow);
    if (length > row.size) throw damaged();
    return std::string(reinterpret_cast<const char*>(row.bytes), length);
  }
  // The length comes from the file: the value grows with the pages read, not
  // with what a damaged reference claims.
  if (length > FileBytes(mdb)) {
    throw DamagedData("a long value of column " + Quoted(column.name) +
                      " is longer than the file that holds it");
  }
  std::string value;
  value.reserve(std::min<size_t>(length, kReserveLimit));
  while (value.size() < length) {
    if (pageRow == 0) throw damaged();
    LongValueRow row = FindLongValueRow(mdb, column, pageRow);
    if (row.size <= 4) throw damaged();
    size_t take = std::min(row.size - 4, length - value.size());
    value.append(reinterpret_cast<const char*>(row.bytes + 4), take);
    pageRow = Unsigned32(row.bytes);
  }
  return value;
}

// Stored text (Jet 4's UCS-2, compressed or not, or Jet 3's code page) as
// UTF-8: at most three bytes for each stored byte.
void ToUtf8(MdbHandle* mdb, const char* stored, size_t size, std::string& out) {
  out.resize(size * 3 + 4);
  int written = mdb_unicode2ascii(mdb, stored, size, out.data(), out.size());
  out.resize(written > 0 ? static_cast<size_t>(written) : 0);
}

// A Single as the shortest decimal that reads back as the same Single, so it
// shows as it does in Jet and not with the digits of its binary fraction.
double SingleAsDouble(const unsigned char* bytes) {
  float single = 0;
  std::memcpy(&single, bytes, sizeof single);
  char digits[32];
  auto printed = std::to_chars(digits, digits + sizeof digits, single);
  double value = single;
  std::from_chars(digits, printed.ptr, value);
  return value;
}

// Numeric: a sign byte, then a 128-bit magnitude as four little-endian
// 32-bit words, the most significant first, counting units of 10^-scale.
// libmdb reports precision and scale in swapped fields; the scale is the
// smaller of the two, as it never exceeds the precision.
int NumericScale(const MdbColumn& column) { return std::min(column.col_prec, column.col_scale); }
int NumericPrecision(const MdbColumn& column) {
  return std::max(column.col_prec, column.col_scale);
}

// Divides the 128-bit number in `words` (most significant first) by ten in
// place and gives the remainder.
unsigned DivideByTen(uint32_t (&words)[4]) {
  uint64_t remainder = 0;
  for (uint32_t& word : words) {
    uint64_t part = remainder << 32 | word;
    word = static_cast<uint32_t>(part / 10);
    remainder = part % 10;
  }
  return static_cast<unsigned>(remainder);
}

double NumericValue(const unsigned char* bytes, int scale) {
  uint32_t words[4];
  for (int word = 0; word < 4; ++word) words[word] = Unsigned32(bytes + 1 + 4 * word);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + DivideByTen(words)));
  } while ((words[0] | words[1] | words[2] | words[3]) != 0);
  if (scale > 0) {
    if (digits.size() <= static_cast<size_t>(scale)) {
      digits.insert(0, static_cast<size_t>(scale) + 1 - digits.size(), '0');
    }
    digits.insert(digits.size() - static_cast<size_t>(scale), 1, '.');
  }
  double value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return (bytes[0] & 0x80) ? -value : value;
}

void SetInteger(Cell& cell, int64_t value) {
  cell.kind = Cell::Kind::Integer;
  cell.integer = value;
}

void SetReal(Cell& cell, double value) {
  cell.kind = Cell::Kind::Real;
  cell.real = value;
}

}  // namespace

std::string DeclaredType(const MdbColumn& column) {
  switch (column.col_type) {
    case MDB_TEXT:
    case MDB_MEMO:
      return "TEXT COLLATE NOCASE";
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
      return "INTEGER";
    case MDB_FLOAT:
    case MDB_DOUBLE:
      return "DOUBLE";
    case MDB_MONEY:
      return "CURRENCY";
    case MDB_DATETIME:
      return "DATETIME";
    case MDB_BOOL:
      return "YESNO";
    case MDB_NUMERIC:
      return "NUMERIC(" + std::to_string(NumericPrecision(column)) + "," +
             std::to_string(NumericScale(column)) + ")";
    case MDB_REPID:
      return "TEXT";
    default:
      return "BLOB";
  }
}

void ReadField(MdbHandle* mdb, const MdbColumn& column, const MdbField& field, Cell& cell) {
  // A yes/no value is held in the row's null mask itself: never empty.
  if (column.col_type == MDB_BOOL) {
    SetInteger(cell, field.is_null ? 0 : -1);
    return;
  }
  if (field.is_null) {
    cell.kind = Cell::Kind::Null;
    return;
  }
  switch (column.col_type) {
    case MDB_BYTE:
      SetInteger(cell, *FieldBytes(mdb, column, field, 1));
      return;
    case MDB_INT:
      SetInteger(cell, Signed16(FieldBytes(mdb, column, field, 2)));
      return;
    case MDB_LONGINT:
      SetInteger(cell, static_cast<int32_t>(Unsigned32(FieldBytes(mdb, column, field, 4))));
      return;
    case MDB_FLOAT:
      SetReal(cell, SingleAsDouble(FieldBytes(mdb, column, field, 4)));
      return;
    case MDB_DOUBLE:
    case MDB_DATETIME:
      SetReal(cell, Double(FieldBytes(mdb, column, field, 8)));
      return;
    case MDB_MONEY: {
      // Whole amounts as integers; the rest as the nearest double, which the
      // engine rounds back to the same count of ten-thousandths.
      int64_t scaled = Signed64(FieldBytes(mdb, column, field, 8));
      if (scaled % 10000 == 0) {
        SetInteger(cell, scaled / 10000);
      } else {
        SetReal(cell, static_cast<double>(scaled) / 10000.0);
      }
      return;
    }
    case MDB_NUMERIC:
      SetReal(cell,
              NumericValue(FieldBytes(mdb, column, field, kNumericSize), NumericScale(column)));
      return;
    case MDB_TEXT: {
      const unsigned char* bytes = FieldBytes(mdb, column, field, 0);
      cell.kind = Cell::Kind::Text;
      ToUtf8(mdb, reinterpret_cast<const char*>(bytes), static_cast<size_t>(field.siz), cell.bytes);
      return;
    }
    case MDB_MEMO: {
      std::string stored = ReadLongValue(mdb, column, field);
      cell.kind = Cell::Kind::Text;
      ToUtf8(mdb, stored.data(), stored.size(), cell.bytes);
      return;
    }
    case MDB_OLE:
      cell.kind = Cell::Kind::Blob;
      cell.bytes = ReadLongValue(mdb, column, field);
      return;
    case MDB_REPID: {
      FieldBytes(mdb, column, field, kGuidSize);
      char* guid = mdb_uuid_to_string(mdb->pg_buf, field.start);
      cell.kind = Cell::Kind::Text;
      cell.bytes = guid;
      g_free(guid);
      return;
    }
    default: {
      const unsigned char* bytes = FieldBytes(mdb, column, field, 0);
      cell.kind = Cell::Kind::Blob;
      cell.bytes.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(field.siz));
      return;
    }
  }
}

}  // namespace qm::dbengine::jetfield
