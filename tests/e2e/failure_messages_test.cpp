// What the command says, and how it exits, when a report cannot be printed
// as asked: a definition that is no file or holds what no page can take,
// options the engine does not know, data the report needs and does not find.
// Each case's last line on standard error must name the cause.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "command_runner.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// The command's last line; a sanitizer's report after it does not count.
std::string LastLine(const std::string& text) {
  const size_t at = text.rfind("quillmoor: ");
  if (at == std::string::npos) return {};
  return text.substr(at, text.find('\n', at) - at);
}

// A port on which nothing listens: bound once, then let go.
int ClosedPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  return ntohs(address.sin_port);
}

// The example definition with one line replaced.
std::string ExampleWith(const std::string& app, const std::string& from, const std::string& to) {
  std::string text = ReadFile(app + "/Expenses.rdn");
  const size_t at = text.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "the example definition has no '" << from << "'";
    return text;
  }
  return text.replace(at, from.size(), to);
}

// A line of the example definition, counted from 1.
int LineOf(const std::string& text, const std::string& what) {
  const size_t at = text.find(what);
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
}

struct Case {
  const char* name;
  // Prepares the database and the application folder; may add arguments.
  std::function<void(PropertyDb&, CommandRunner&, std::vector<std::string>&)> prepare;
  int exitCode;
  std::function<std::string(const CommandRunner&)> lastLine;  // part of the last line
  std::string alsoSaid;         // an earlier line that must be there too ("" for none)
  std::optional<bool> printed;  // a PDF is written (unset: not this case's concern)
};

// Three properties with one expense each in 2024; the cases break one thing.
void Office(PropertyDb& db) {
  db.Options("-1", "0", "Small Lets", "", "", "");
  db.Owner("O1", "first@example.com");
  db.Property("P1", "1 First Street", "O1");
  db.Property("P2", "2 Second Street", "O1");
  db.Group("REP", 2);
  db.Expense("P1", "2024-03-01", "10", "REP");
  db.Expense("P2", "2024-04-01", "20", "REP");
}

std::function<std::string(const CommandRunner&)> Says(std::string text) {
  return [text](const CommandRunner&) { return text; };
}

// Puts something else where the example definition was.
std::function<void(PropertyDb&, CommandRunner&, std::vector<std::string>&)> InPlaceOfDefinition(
    std::function<void(const std::string&)> make) {
  return [make](PropertyDb&, CommandRunner& runner, std::vector<std::string>&) {
    const std::string path = runner.App() + "/Expenses.rdn";
    fs::remove(path);
    make(path);
  };
}

void Definition(CommandRunner& runner, const std::string& text) {
  WriteFile(runner.App() + "/Expenses.rdn", text);
}

const Case kCases[] = {
    // The definition's place: the component takes it for no file at all.
    {"a named pipe as the definition",
     InPlaceOfDefinition([](const std::string& path) { mkfifo(path.c_str(), 0600); }), 1,
     [](const CommandRunner& r) {
       return "the report definition " + r.App() +
              "/Expenses.rdn is a named pipe (FIFO), not an ordinary file";
     },
     "", false},
    {"a folder as the definition",
     InPlaceOfDefinition([](const std::string& path) { fs::create_directory(path); }), 1,
     Says("Expenses.rdn is a folder, not an ordinary file"), "", false},
    {"a link to /dev/zero as the definition",
     InPlaceOfDefinition([](const std::string& path) { fs::create_symlink("/dev/zero", path); }), 1,
     Says("Expenses.rdn is a character device, not an ordinary file"), "", false},
    {"a dangling link as the definition",
     InPlaceOfDefinition([](const std::string& path) { fs::create_symlink("Moved.rdn", path); }), 1,
     Says("Expenses.rdn is a symbolic link to 'Moved.rdn', which does not exist"), "", false},
    {"a loop of links as the definition",
     InPlaceOfDefinition([](const std::string& path) { fs::create_symlink("Expenses.rdn", path); }),
     1, Says("Expenses.rdn is a loop of symbolic links, not an ordinary file"), "", false},

    // What the definition holds.
    {"a field no page can hold",
     [](PropertyDb&, CommandRunner& r, auto&) {
       Definition(r, ExampleWith(r.App(), "field Notes     top=20 left=7550",
                                 "field Notes     top=20 left=900000"));
     },
     1,
     [](const CommandRunner& r) {
       const int line = LineOf(ReadFile(r.App() + "/Expenses.rdn"), "left=900000");
       return "error 1001: " + r.App() + "/Expenses.rdn line " + std::to_string(line) +
              ": field 'Notes' ends 902910 twips right of the left margin";
     },
     "", false},
    {"a NUL in the definition",
     [](PropertyDb&, CommandRunner& r, auto&) {
       Definition(
           r, ExampleWith(r.App(), "caption=\"Total\"", std::string("caption=\"To\0tal\"", 16)));
     },
     1,
     [](const CommandRunner& r) {
       const int line = LineOf(ReadFile(r.App() + "/Expenses.rdn"), std::string("To\0tal", 6));
       return r.App() + "/Expenses.rdn line " + std::to_string(line) +
              ": expected text, found a NUL byte";
     },
     "", false},
    {"a section the report prints is missing",
     [](PropertyDb&, CommandRunner& r, auto&) {
       Definition(r, ExampleWith(r.App(), "section detail ", "section details "));
     },
     1,
     [](const CommandRunner& r) {
       return "error 1002: " + r.App() + "/Expenses.rdn: the report has no section 'detail'";
     },
     "", false},
    {"a field the report fills is missing",
     [](PropertyDb&, CommandRunner& r, auto&) {
       Definition(r, ExampleWith(r.App(), "field Payee ", "field Payer "));
     },
     1,
     [](const CommandRunner& r) {
       const int line = LineOf(ReadFile(r.App() + "/Expenses.rdn"), "section detail");
       return "error 1003: " + r.App() + "/Expenses.rdn line " + std::to_string(line) +
              ": section 'detail' has no field 'Payee'";
     },
     "", false},

    // The command's own options.
    {"a target the engine does not know",
     [](PropertyDb&, CommandRunner&, auto& args) { args.back() = "99"; }, 2,
     Says("--target takes preview (0), file (1), printer (2), email (6), 7 (e-mail with the "
          "report as its text) or outbox (8), not '99'"),
     "", false},
    {"a period that ends before it starts",
     [](PropertyDb&, CommandRunner&, auto& args) {
       args.insert(args.end(), {"--from", "2024-12-31", "--to", "2024-01-01"});
     },
     2, Says("the period starts on 2024-12-31, after its end on 2024-01-01"), "", false},

    // The data the report needs.
    {"no database",
     [](PropertyDb& db, CommandRunner&, auto& args) {
       fs::remove(db.Path());
       args.insert(args.end(), {"--property", "P1"});
     },
     1,
     [](const CommandRunner& r) {
       return "the report stopped because of the first failure shown above: Start ADO: 3024 - "
              "Could not find file '" +
              r.App() + "/property.mdb'.";
     },
     "error 91: Object variable or With block variable not set", false},
    {"no database, every property asked for",
     [](PropertyDb& db, CommandRunner&, auto&) { fs::remove(db.Path()); }, 1,
     [](const CommandRunner& r) {
       return "no report was printed: Start ADO: 3024 - Could not find file '" + r.App() +
              "/property.mdb'.";
     },
     "", false},
    {"a failure the run went on from",
     [](PropertyDb&, CommandRunner&, auto& args) {
       args.insert(args.end(), {"--select", "()"});
     },
     1, Says("the first: Data Create Set: "), "what was printed may be incomplete", false},
    {"no property at all",
     [](PropertyDb& db, CommandRunner&, auto&) { db.Exec("delete from property"); }, 1,
     Says("no report was printed: the property table has no rows, so there is no property to "
          "report on"),
     "", false},
    {"no options row",
     [](PropertyDb& db, CommandRunner&, auto&) { db.Exec("delete from options"); }, 1,
     Says("the options table has no row: the letterhead reads PrintName, PrintAddress, "
          "CompanyName and Address1 to Address3 from its first row"),
     "error 3021: No current record.", false},
    {"no options table",
     [](PropertyDb& db, CommandRunner&, auto&) { db.Exec("drop table options"); }, 1,
     Says("the first failure shown above: Data Create Set: 3078 - no such table: options"),
     "error 91", false},
    {"property codes that are not in the database",
     [](PropertyDb&, CommandRunner&, auto& args) {
       args.insert(args.end(), {"--property", "P1", "--property", "NOPE", "--property", "P3"});
     },
     1, Says("no property has the code 'P3' in the property table"),
     "no property has the code 'NOPE' in the property table", true},
    {"a property whose owner is missing",
     [](PropertyDb& db, CommandRunner&, auto&) { db.Property("P9", "9 Lost Lane", "O9"); }, 1,
     Says("property 'P9' is left out: its owner code 'O9' is not in the owner table"), "", true},
    {"no expense group of the kind the report lists",
     [](PropertyDb& db, CommandRunner&, auto&) { db.Exec("update glcodes set type = 1"); }, 1,
     Says("no expense group in the glcodes table has type 2, the kind the report lists"),
     "nothing was printed", false},
    {"a text in the amount column",
     [](PropertyDb& db, CommandRunner&, auto&) {
       db.Expense("P2", "2024-05-01", "'twelve'", "REP");
     },
     1,
     Says("the report cannot use a value in the expenses table: property 'P2', its 2nd expense "
          "of the period in date order: column amount holds the text \"twelve\" (error 13: Type "
          "mismatch)"),
     "error 13: Type mismatch", false},
    {"an empty amount",
     [](PropertyDb& db, CommandRunner&, auto&) { db.Expense("P1", "2024-01-15", "NULL", "REP"); },
     1,
     Says("property 'P1', its 1st expense of the period in date order: column amount is empty "
          "(Null) (error 94: Invalid use of Null)"),
     "error 94: Invalid use of Null", false},
    {"a word in the taxable column",
     [](PropertyDb& db, CommandRunner&, auto&) {
       db.Expense("P1", "2024-06-01", "5", "REP", "'maybe'");
     },
     1,
     Says("property 'P1', its 2nd expense of the period in date order: column taxable_yn holds "
          "the text \"maybe\" (error 13: Type mismatch)"),
     "", false},

    {"a note too large to print",
     [](PropertyDb& db, CommandRunner&, auto&) {
       db.Exec(
           "update expenses set description = hex(zeroblob(9000000)) where "
           "\"property code\" = 'P2'");
     },
     1, Says("the expenses of property 'P2' cannot be read: error 3035: "), "too large",
     std::nullopt},

    // The engine's own failures keep their words, without a status number.
    {"a mail server that refuses",
     [](PropertyDb&, CommandRunner& r, auto& args) {
       r.env["QUILLMOOR_SMTP_URL"] = "smtp://127.0.0.1:" + std::to_string(ClosedPort());
       args.back() = "email";
     },
     1, Says("Couldn't connect to server"), "", std::nullopt},
};

class FailureMessages : public ::testing::TestWithParam<Case> {};

TEST_P(FailureMessages, TheLastLineNamesTheCause) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.name);
  CommandRunner runner;
  PropertyDb db(runner.App());
  Office(db);
  std::vector<std::string> args = {"print",      "Expenses", "--app-folder", runner.App(), "--from",
                                   "2024-01-01", "--to",     "2024-12-31",   "--target",   "file"};
  // A case may replace the target, the last word, and give the period again
  // (the last value of an option counts).
  c.prepare(db, runner, args);
  const Outcome run = runner.Run(args);

  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_NE(LastLine(run.err).find(c.lastLine(runner)), std::string::npos) << run.err;
  if (!c.alsoSaid.empty()) {
    EXPECT_NE(run.err.find(c.alsoSaid), std::string::npos) << run.err;
  }
  EXPECT_EQ(run.err.find("error -"), std::string::npos) << run.err;
  if (c.printed) {
    EXPECT_EQ(!runner.Files(runner.Output(), ".pdf").empty(), *c.printed) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Print, FailureMessages, ::testing::ValuesIn(kCases));

// An empty period for properties that exist is no mistake: nothing is
// printed, the command says so, and the run succeeds.
TEST(FailureMessagesQuiet, AnEmptyPeriodForExistingPropertiesSucceeds) {
  CommandRunner runner;
  PropertyDb db(runner.App());
  Office(db);
  const Outcome run = runner.Run({"print", "Expenses", "--app-folder", runner.App(), "--from",
                                  "2023-01-01", "--to", "2023-12-31", "--target", "file"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(LastLine(run.err), "quillmoor: nothing was printed, so there is no report to deliver");
}

}  // namespace
}  // namespace qm::test
