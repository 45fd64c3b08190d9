// quillmoor query: Jet's own SQL on a property database, statements from a
// file or standard input, binary values shown in part.
#include <gtest/gtest.h>

#include "command_runner.h"

namespace qm::test {
namespace {

class Query : public ::testing::Test {
 protected:
  Query() {
    db.Owner("O1", "first@example.com");
    db.Property("P001", "3 Fore Street", "O1");
    db.Property("P002", "4 Back Lane", "O1");
    db.Property("P003", "5 High Street", "O1");
    db.Property("Q1", "6 Low Street", "O1");
    db.Group("REP", 2);
    db.Expense("P001", "2025-01-07", "12.5", "REP", "-1", "Boiler");
    db.Expense("P001", "2025-02-01", "7.25", "REP", "0");
    db.Expense("P002", "2024-12-30", "3", "REP", "0");
  }

  Outcome Run(const std::vector<std::string>& words) {
    std::vector<std::string> args = {"query"};
    args.insert(args.end(), words.begin(), words.end());
    args.insert(args.end(), {"--database", db.Path()});
    return runner.Run(args);
  }

  CommandRunner runner;
  PropertyDb db{runner.App()};
};

// The statements that SQLite would read otherwise give Jet's answers.
TEST_F(Query, JetStatementsGiveJetsAnswers) {
  const std::pair<const char*, const char*> cases[] = {
      {"select code from property where address1 like '*Street*' order by code",
       "code\nP001\nP003\nQ1\n"},
      {"select code from property where code like 'P00?' order by code",
       "code\nP001\nP002\nP003\n"},
      {"select code & ' - ' & address1 as x from property where code = 'P001'",
       "x\nP001 - 3 Fore Street\n"},
      {"select Format(date, 'yyyy-mm-dd') as d from expenses where amount = 12.5",
       "d\n2025-01-07\n"},
      {"select top 2 code from property order by code desc", "code\nQ1\nP003\n"},
      {"select IIf(Nz(address2, '') = '', 'none', address2) as r from property where code = "
       "'P001'",
       "r\nnone\n"},
      {"select min(date) as first, max(amount) as most, sum(amount) as total, "
       "min(taxable_yn) as anyTax from expenses",
       "first,most,total,anyTax\n2024-12-30,12.5,22.75,-1\n"},
  };
  for (const auto& [sql, csv] : cases) {
    Outcome run = Run({sql});
    EXPECT_EQ(run.exitCode, 0) << sql << "\n" << run.err;
    EXPECT_EQ(run.out, csv) << sql;
  }
  Outcome refused = Run({"select code from property limit 1"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("LIMIT is not taken"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out, "");
}

// A statement longer than an argument may be comes from a file or from
// standard input.
TEST_F(Query, StatementFromAFileOrStandardInput) {
  // Long, and with its apostrophes early, as the data layer's preparation
  // takes them.
  std::string sql = "select code from property where code = 'P002' and Len(code) not in (0";
  for (int i = 1; sql.size() < 200 * 1024; ++i) sql += "," + std::to_string(i + 4);
  sql += ")\n";
  const std::string file = WriteFile(runner.Output() + "/long.sql", "\xEF\xBB\xBF" + sql);
  Outcome run = Run({"--file", file});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "code\nP002\n");

  runner.input = sql;
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{}, std::vector<std::string>{"-"}}) {
    run = Run(words);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "code\nP002\n");
  }
  runner.input.clear();

  run = Run({"--file", runner.Output() + "/missing.sql"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("missing.sql"), std::string::npos) << run.err;
  run = Run({"select 1", "--file", file});
  EXPECT_EQ(run.exitCode, 2);
}

// Binary values print as hexadecimal, cut after 32 bytes, with their size;
// one too large to read is not read, and the failure names its column.
TEST_F(Query, BinaryValuesShowTheirStartAndSize) {
  db.Exec(
      "create table pictures (name TEXT, picture BLOB);"
      "insert into pictures values ('small', x'00ff41'), ('long', zeroblob(40)), "
      "('none', null), ('huge', zeroblob(17000000));"
      "update expenses set description = x'0102' where amount = 3;");
  Outcome run = Run({"select name, picture from pictures"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "name,picture\nsmall,0x00FF41 (3 bytes)\nlong,0x" + std::string(64, '0') +
                         "... (40 bytes)\nnone,\n");
  EXPECT_NE(run.err.find("'picture' in row 4 is too large (17000000 bytes"), std::string::npos)
      << run.err;
  // In a text column as well: the row is shown, not refused.
  run = Run({"select description from expenses where amount = 3"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "description\n0x0102 (2 bytes)\n");
}

}  // namespace
}  // namespace qm::test
