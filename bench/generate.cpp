// Builds a property database of a given size for the benchmarks, always
// the same one for the same arguments, and writes the statements the
// expense report runs on it as SQL text for the sqlite3 command.
//
//   bench_generate SCHEMA.sql OUT.mdb STATEMENTS.sql PROPERTIES EXPENSES YEAR [NOTE_BYTES]
//
// With NOTE_BYTES, each property's first expense (a repair, so listed)
// carries a note of that many bytes: paragraphs of the notes' clauses.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/oledate.h"

namespace {

// splitmix64: small, fast, and the same sequence on every machine.
class Random {
 public:
  // The whole state is one number, so the seed alone fixes the sequence. Adding, dropping or
  // moving a single draw anywhere in the generator changes every value drawn after it.
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    // Unsigned addition wraps at 2^64, and the step is odd, so the state passes through every
    // 64-bit value before it repeats. The mixing below works on the copy in z and leaves the state
    // a plain counter.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  // Below(100) gives 0 to 99, so Chance(30) holds for 30 of the 100 values, Chance(0) never and
  // Chance(100) always.
  bool Chance(unsigned percent) { return Below(100) < percent; }
  template <typename List>
  const auto& Pick(const List& list) {
    // Takes one draw. The list must not be empty, as Below would then divide by zero.
    return list[Below(std::size(list))];
  }

 private:
  uint64_t state_;
};

// Pick turns a draw into an index by the list's size, so adding, removing or moving an entry in
// any of these lists changes the generated data.
constexpr std::array kStreets = {
    "Harbour Road",    "Mill Lane",       "Church Street", "Station Road",
    "Victoria Avenue", "Kingsway",        "Orchard Close", "Riverside Walk",
    "High Street",     "Queen's Terrace", "Elm Grove",     "Chapel Row",
    "Market Square",   "Priory Gardens",  "Beacon Hill",   "Willow Crescent"};
// The empty entry gives one address in eight no building part; PropertyAddress then leaves out the
// joining space too.
constexpr std::array kBuildings = {"Flat 1,", "Flat 2,", "Flat 3,",        "Apartment 4,",
                                   "Unit 7,", "",        "The Old Forge,", "Rose Cottage,"};
constexpr std::array kTowns = {"Porthaven", "Ashbury",       "Kelmsford", "Lower Whitcombe",
                               "Bramley",   "St Ives Cross", "Northgate", "Fenwick"};
constexpr std::array kCounties = {"Cornwall", "Devon", "Somerset", "Dorset", "Kent", "Norfolk"};
constexpr std::array kPayees = {
    "Ace Plumbing Ltd",         "Brightside Electrical",      "Castle Roofing & Guttering",
    "Dunmore Locksmiths",       "Evergreen Garden Services",  "Fairway Cleaning Co",
    "G. O'Neill & Sons",        "Hallmark Glazing Ltd",       "Ironside Heating Services",
    "Jubilee Decorators",       "Kestrel Pest Control",       "Lighthouse Insurance plc",
    "Meridian Water",           "Northern Gas Supplies",      "Oakleaf Carpentry",
    "Pennant Drainage Ltd",     "Quayside Letting Agents",    "Redwood Fencing",
    "Saxon Property Surveyors", "Trident Appliance Repairs",  "Upton & Ward Solicitors",
    "Vale Waste Management",    "Westcountry Chimney Sweeps", "Yardley Damp Proofing"};
// Repeats are weights: three entries of six make "INV-" half of all references, and each other
// prefix a sixth.
constexpr std::array kRefPrefixes = {"INV-", "INV-", "INV-", "PO-", "CR-", "JOB-"};
constexpr std::array kShortNotes = {"Annual service",    "Call-out charge",   "Parts only",
                                    "Quarterly bill",    "Replacement key",   "Gutter clearance",
                                    "Smoke alarm check", "Boiler pressure",   "Meter reading",
                                    "Hedge trimming",    "Tap washer fitted", "Deposit scheme fee"};
// The clauses carry no closing punctuation, because Notes and LongNote add the separators and full
// stops themselves.
constexpr std::array kNoteClauses = {
    "Tenant reported a leak under the kitchen sink",
    "engineer attended the same afternoon",
    "replaced the corroded compression fitting and isolation valve",
    "checked the remaining pipework for signs of damp",
    "second visit needed to match the original tiles",
    "invoice agreed with the owner by telephone before work started",
    "access arranged through the tenant for the morning slot",
    "old unit removed and disposed of at the licensed site",
    "certificate issued and a copy sent to the tenant",
    "price includes materials, labour and VAT at the standard rate",
    "work guaranteed for twelve months from completion",
    "scaffolding hire for three days charged separately",
    "damage caused by the storm on the night of the 14th",
    "further quote requested for the rear elevation"};

struct GlCode {
  const char* code;
  const char* description;
  int type;
};
// Type 2 are the expense groups the report lists; the others are income,
// deposits and transfers, which it leaves out.
constexpr std::array<GlCode, 12> kGlCodes = {{{"REP", "Repairs and maintenance", 2},
                                              {"PLB", "Plumbing", 2},
                                              {"ELC", "Electrical", 2},
                                              {"GDN", "Gardening", 2},
                                              {"CLN", "Cleaning", 2},
                                              {"INS", "Insurance", 2},
                                              {"UTL", "Utilities", 2},
                                              {"AGT", "Agent's fees", 2},
                                              {"LEG", "Legal and professional", 2},
                                              {"RNT", "Rent received", 1},
                                              {"DEP", "Deposits held", 3},
                                              {"TRF", "Transfers", 4}}};
// Below(kExpenseGroups) indexes 0 to 8, so the type 2 codes must stay together at the front of
// kGlCodes, and this count must change with them.
constexpr size_t kExpenseGroups = 9;  // the first nine are type 2

class Database {
 public:
  explicit Database(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) Fail("open " + path);
  }
  // SQLite refuses to close a connection that still has unfinalized statements. Each Insert is
  // local to a Write function, so its statement is gone before this runs.
  ~Database() { sqlite3_close(db_); }
  // A copy would close the same handle a second time.
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void Exec(const std::string& sql) {
    char* message = nullptr;
    // sqlite3_exec runs every statement in the text, which lets the whole schema go through in one
    // call; it stops at the first that fails.
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      // The message is SQLite's own allocation, so it is copied before being freed, and freed
      // before the throw.
      std::string text = message ? message : "unknown error";
      sqlite3_free(message);
      throw std::runtime_error(text + " in: " + sql.substr(0, 200));
    }
  }
  // The caller owns the statement and must finalize it, as Insert does in its destructor.
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) Fail(sql);
    return statement;
  }
  // Always throws. The text is that of the connection's latest error, so call it straight after
  // the failing call, before any other use of the connection.
  void Fail(const std::string& what) const {
    throw std::runtime_error(what + ": " + sqlite3_errmsg(db_));
  }

 private:
  sqlite3* db_ = nullptr;
};

// One prepared insert, bound by position and run once per row.
class Insert {
 public:
  // Keeps a reference to the database, which must therefore outlive the insert.
  Insert(Database& db, const char* sql) : db_(db), statement_(db.Prepare(sql)) {}
  ~Insert() { sqlite3_finalize(statement_); }
  Insert(const Insert&) = delete;
  Insert& operator=(const Insert&) = delete;

  Insert& Text(int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the value may be a temporary, as
    // most callers pass. Positions count from 1.
    sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }
  Insert& Real(int index, double value) {
    sqlite3_bind_double(statement_, index, value);
    return *this;
  }
  Insert& Integer(int index, int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
    return *this;
  }
  void Run() {
    // An insert returns no rows, so SQLITE_DONE is its only success. The reset readies the
    // statement for the next row but keeps the old bindings, so a caller must bind every position
    // each time or repeat the previous row's value.
    if (sqlite3_step(statement_) != SQLITE_DONE) db_.Fail("insert");
    sqlite3_reset(statement_);
  }

 private:
  Database& db_;
  sqlite3_stmt* statement_;
};

// The digits are a minimum width: Code('P', 42, 5) gives "P00042", while 100000 gives "P100000",
// one character longer.
std::string Code(char prefix, size_t number, int digits) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%c%0*zu", prefix, digits, number);
  return buffer;
}

std::string PropertyAddress(Random& random) {
  std::string building = random.Pick(kBuildings);
  std::string street = std::to_string(1 + random.Below(180)) + " " + random.Pick(kStreets);
  return building.empty() ? street : building + " " + street;
}

// About a third of the notes are long enough to wrap over two to four lines
// of the notes column (some 40 characters a line); the rest are short or
// empty.
std::string Notes(Random& random) {
  constexpr size_t kShortest = 50;
  constexpr size_t kLongest = 150;
  const size_t kind = random.Below(3);
  if (kind == 0) {
    // The target lies between 50 and 149. Whole clauses are added until it is reached, so the text
    // can overshoot it.
    const size_t target = kShortest + random.Below(kLongest - kShortest);
    std::string text = random.Pick(kNoteClauses);
    while (text.size() < target) text += std::string("; ") + random.Pick(kNoteClauses);
    // Cuts at the last space at or before position 150, so no word is split; with the full stop a
    // note has at most 151 characters.
    if (text.size() > kLongest) text.erase(text.rfind(' ', kLongest));
    return text + ".";
  }
  // Thirty percent of a third leaves about one note in ten empty. For the third kind the chance is
  // not drawn at all, so notes use differing numbers of draws.
  if (kind == 1 && random.Chance(30)) return "";
  return random.Pick(kShortNotes);
}

std::string LongNote(Random& random, size_t bytes) {
  std::string text;
  while (text.size() < bytes) {
    text += random.Pick(kNoteClauses);
    text += random.Chance(15) ? ".\n" : "; ";
  }
  // The loop stops at or past the size, and this trims to it exactly, even in mid-word. The
  // clauses are plain ASCII, so no character is split.
  text.resize(bytes);
  return text;
}

// Appends each property's code to `codes`, which WriteExpenses and WriteStatements then go by.
void WriteOwnersAndProperties(Database& db, Random& random, size_t properties,
                              std::vector<std::string>& codes) {
  Insert owner(db, "insert into owner (code, name, email) values (?, ?, ?)");
  Insert property(db,
                  "insert into property (code, address1, address2, address3, postcode, ownercode) "
                  "values (?, ?, ?, ?, ?, ?)");
  // One owner for every three properties, rounded up: 7 properties give 9 / 3 = 3 owners, and a
  // single property still gets one. Below(owners) relies on there being at least one.
  const size_t owners = (properties + 2) / 3;
  for (size_t i = 1; i <= owners; ++i) {
    const std::string code = Code('O', i, 5);
    owner.Text(1, code)
        .Text(2, "Owner " + std::to_string(i))
        .Text(3, "owner" + std::to_string(i) + "@example.com")
        .Run();
  }
  for (size_t i = 1; i <= properties; ++i) {
    codes.push_back(Code('P', i, 5));
    char postcode[16];
    std::snprintf(postcode, sizeof postcode, "PH%zu %zu%c%c", 1 + random.Below(20),
                  random.Below(10), static_cast<char>('A' + random.Below(26)),
                  static_cast<char>('A' + random.Below(26)));
    property.Text(1, codes.back())
        .Text(2, PropertyAddress(random))
        .Text(3, random.Pick(kTowns))
        .Text(4, random.Pick(kCounties))
        .Text(5, postcode)
        .Text(6, Code('O', 1 + random.Below(owners), 5))
        .Run();
  }
}

void WriteReferenceTables(Database& db) {
  Insert gl(db, "insert into glcodes (gl_code, description, type) values (?, ?, ?)");
  for (const GlCode& code : kGlCodes)
    gl.Text(1, code.code).Text(2, code.description).Integer(3, code.type).Run();
  // The values go in by position, so this row depends on the number and order of the columns the
  // schema gives `options`.
  db.Exec(
      "insert into options values (-1, -1, 'Harbourside Lettings Ltd', '14 Quay Street', "
      "'Porthaven', 'Cornwall PH1 4QA')");
}

void WriteExpenses(Database& db, Random& random, const std::vector<std::string>& codes,
                   size_t perProperty, double yearStart, int daysInYear, size_t noteBytes) {
  Insert expense(db,
                 "insert into expenses (\"property code\", date, amount, \"expense group\", "
                 "\"your reference\", payee, description, taxable_yn) "
                 "values (?, ?, ?, ?, ?, ?, ?, ?)");
  // One buffer serves all properties; each refills it completely.
  std::vector<int> days(perProperty);
  for (const std::string& code : codes) {
    // Expenses are entered as they come in, so each property's are in date
    // order, as the index keeps them.
    for (int& day : days) day = static_cast<int>(random.Below(static_cast<size_t>(daysInYear)));
    // Several expenses may share a day; duplicates are kept.
    std::sort(days.begin(), days.end());
    bool first = true;
    for (int day : days) {
      // After the sort, the first expense is the property's earliest in the year.
      const bool longNote = first && noteBytes > 0;
      first = false;
      // The long note takes "REP", a type 2 code, so the report's filter keeps it. Otherwise 92
      // percent come from the nine expense groups and the other 8 from all twelve codes, so about
      // 92 + 8 * 9 / 12 = 98 percent are listed.
      const GlCode& group = longNote            ? kGlCodes[0]
                            : random.Chance(92) ? kGlCodes[random.Below(kExpenseGroups)]
                                                : random.Pick(kGlCodes);
      // Draws whole hundredths, 500 to 250499, giving amounts from 5.00 to 2504.99.
      const double amount = static_cast<double>(500 + random.Below(250000)) / 100.0;
      const std::string reference =
          std::string(random.Pick(kRefPrefixes)) + std::to_string(10000 + random.Below(90000));
      // Chained calls are evaluated left to right, so the draws in their arguments happen in
      // column order, and moving a column changes the data. The date is a whole day number, and
      // taxable_yn uses -1 for true as Jet does.
      expense.Text(1, code)
          .Real(2, yearStart + day)
          .Real(3, amount)
          .Text(4, group.code)
          .Text(5, reference)
          .Text(6, random.Pick(kPayees))
          .Text(7, longNote ? LongNote(random, noteBytes) : Notes(random))
          .Integer(8, random.Chance(85) ? -1 : 0)
          .Run();
    }
  }
}

// The statements the report runs, in SQLite's dialect with the dates as
// OLE numbers, so the plain sqlite3 command reads exactly the same rows.
void WriteStatements(const std::string& path, const std::vector<std::string>& codes, double from,
                     double to) {
  std::ofstream out(path, std::ios::binary);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << "select * from options;\n";
  out << "select property.code, owner.email, property.address1 from property inner join owner "
         "on property.ownercode = owner.code where property.code in (";
  // Gives 'P00001','P00002' and so on. The codes are a letter and digits, so they need no
  // escaping.
  for (size_t i = 0; i < codes.size(); ++i) out << (i ? ",'" : "'") << codes[i] << "'";
  out << ");\n";
  char dates[96];
  // Both bounds are inclusive, and the generated dates run from the first to the last day of the
  // year, so the range excludes no generated row.
  std::snprintf(dates, sizeof dates, " and expenses.\"date\" >= %.1f and expenses.\"date\" <= %.1f",
                from, to);
  // One query per property. The condition on glcodes.type also drops rows the outer join leaves
  // without a code.
  for (const std::string& code : codes)
    out << "select expenses.taxable_yn, expenses.payee, expenses.\"your reference\", "
           "expenses.\"property code\", expenses.amount, expenses.description, expenses.date, "
           "expenses.\"expense group\" from expenses left outer join glcodes on "
           "expenses.\"expense group\" = glcodes.gl_code where expenses.\"property code\" = '"
        << code << "' and glcodes.type = 2" << dates << " order by expenses.date;\n";
  // A failed write leaves the stream in its failed state, so this one check after flushing covers
  // all the output above.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t Count(const char* text) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  // Refuses trailing characters, as in "12x", and zero, as well as an empty argument, which reads
  // as zero. Below depends on this for its nonzero ranges.
  if (*end != '\0' || value == 0) throw std::runtime_error(std::string("not a count: ") + text);
  return static_cast<size_t>(value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 && argc != 8) {
    std::fprintf(stderr,
                 "usage: %s SCHEMA.sql OUT.mdb STATEMENTS.sql PROPERTIES EXPENSES YEAR "
                 "[NOTE_BYTES]\n",
                 argv[0]);
    return 2;
  }
  try {
    const std::string schema = ReadFile(argv[1]);
    const size_t properties = Count(argv[4]);
    const size_t perProperty = Count(argv[5]);
    const int year = static_cast<int>(Count(argv[6]));
    const size_t noteBytes = argc == 8 ? Count(argv[7]) : 0;
    const double from = qm::OleDateFromParts({year, 1, 1});
    const double to = qm::OleDateFromParts({year, 12, 31});

    // SQLite would open an existing file and keep its contents, so the old one goes first. The
    // result is ignored because the file may not exist. The schema and counts have been read by
    // now, so a bad one leaves the old database in place.
    std::remove(argv[2]);
    Database db(argv[2]);
    // Without a journal or disk syncs the load is faster, but an interrupted run can leave an
    // unusable file, which the next run replaces. It comes before "begin" because synchronous
    // cannot be changed inside a transaction.
    db.Exec("pragma journal_mode = off; pragma synchronous = off");
    db.Exec(schema);
    // One transaction holds all the rows; otherwise each insert would commit by itself, which is
    // far slower.
    db.Exec("begin");
    // A fixed seed per size: each database is the same on every run.
    Random random(0x51A7E5EEDull + properties * 1000003ull + perProperty);
    std::vector<std::string> codes;
    WriteReferenceTables(db);
    // Must come before WriteExpenses, which needs the codes. The year and note size are not in the
    // seed, so owners and properties do not vary with them.
    WriteOwnersAndProperties(db, random, properties, codes);
    // Both ends count: 31 December less 1 January is 365 in a leap year, plus one makes 366 days.
    WriteExpenses(db, random, codes, perProperty, from, static_cast<int>(to - from) + 1, noteBytes);
    db.Exec("commit");
    WriteStatements(argv[3], codes, from, to);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "bench_generate: %s\n", failure.what());
    // Status 1 is a failed run, 2 a wrong number of arguments.
    return 1;
  }
  return 0;
}
