// The command's one table of verbs and options: the parser reads by it and
// --help is written from it, so that neither can name what the other lacks.
#include "cli/arguments.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace qm::cli {
namespace {

// Parses the words as the command line after the program's name.
Arguments Parse(std::vector<std::string> words) {
  std::vector<char*> argv = {const_cast<char*>("quillmoor")};
  for (std::string& word : words) argv.push_back(word.data());
  return ParseArguments(static_cast<int>(argv.size()), argv.data());
}

std::string UsageFailure(std::vector<std::string> words) {
  try {
    Parse(std::move(words));
    return "";
  } catch (const UsageError& error) {
    return error.message;
  }
}

// Every "--word" the text names.
std::set<std::string> NamedOptions(const std::string& text) {
  std::set<std::string> names;
  const std::regex option("--[a-z][a-z-]*");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it) {
    names.insert(it->str());
  }
  return names;
}

// The options --help lists under a verb's heading (its block runs to the
// next blank line).
std::set<std::string> ListedUnder(const std::string& usage, const std::string& verb) {
  const size_t heading = usage.find("\n  " + verb + " ");
  if (heading == std::string::npos) return {};
  const size_t end = usage.find("\n\n", heading + 1);
  return NamedOptions(usage.substr(heading, end - heading));
}

TEST(Usage, ListsEveryOptionTheParserTakesUnderEachVerbThatTakesIt) {
  const std::string usage = UsageText();
  std::set<std::string> table;
  for (const OptionSpec& option : Options()) table.insert(option.name);
  EXPECT_EQ(NamedOptions(usage), table) << usage;

  for (const VerbSpec& verb : Verbs()) {
    SCOPED_TRACE(verb.name);
    for (const char* form : verb.forms)
      EXPECT_NE(usage.find(std::string("  ") + form + "\n"), usage.npos);
    const std::set<std::string> listed = ListedUnder(usage, verb.name);
    for (const OptionSpec& option : Options()) {
      SCOPED_TRACE(option.name);
      const std::string verbs = option.verbs;
      const bool ownOption = !verbs.empty() && verbs != "*" && TakesOption(option, verb.name);
      EXPECT_EQ(listed.count(option.name) == 1, ownOption);
      // The parser agrees: the verb takes what its block lists and every
      // option for all verbs, and refuses the rest by name.
      std::vector<std::string> words = {verb.name, option.name};
      if (option.value) words.push_back("x");
      const std::string failure = UsageFailure(words);
      if (TakesOption(option, verb.name)) {
        EXPECT_EQ(failure, "");
      } else {
        EXPECT_EQ(failure, std::string(verb.name) + " does not take " + option.name);
      }
    }
  }
}

TEST(Usage, ReadsAsLinesOfAtMost79CharactersWithEachHelpInOnePiece) {
  const std::string usage = UsageText();
  size_t start = 0;
  while (start < usage.size()) {
    const size_t end = usage.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the text ends with a line end";
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
    start = end + 1;
  }
  // Every help text is there, however it was wrapped.
  const std::string joined = std::regex_replace(usage, std::regex("\\s+"), " ");
  for (const OptionSpec& option : Options()) EXPECT_NE(joined.find(option.help), joined.npos);
  for (const VerbSpec& verb : Verbs()) EXPECT_NE(joined.find(verb.help), joined.npos);
  // The examples use dates every locale reads.
  EXPECT_EQ(usage.find("--from 31/12"), usage.npos);
  EXPECT_NE(usage.find("--from 2024-01-01"), usage.npos);
}

TEST(Arguments, OptionsTakeTheirValuesAndAliasesReadAsTheirOption) {
  const Arguments args =
      Parse({"--app-folder", "/srv/app", "print", "Expenses", "--from=2024-01-01", "--property",
             "P1", "--property", "P2", "--include-non-taxable", "--", "--not-an-option"});
  EXPECT_EQ(args.verb, "print");
  EXPECT_EQ(args.words, (std::vector<std::string>{"Expenses", "--not-an-option"}));
  EXPECT_EQ(args.Option("--app-folder"), "/srv/app");
  EXPECT_EQ(args.Option("--from"), "2024-01-01");
  EXPECT_EQ(args.All("--property"), (std::vector<std::string>{"P1", "P2"}));
  EXPECT_TRUE(args.Has("--tax"));
  EXPECT_FALSE(args.Has("--include-non-taxable"));
}

TEST(Arguments, MistakesAreUsageErrorsThatSayWhat) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"print", "Expenses", "--bogus"}, "unknown option --bogus"},
      {{"print", "Expenses", "--from"}, "--from needs a value"},
      {{"print", "Expenses", "--tax=yes"}, "--tax takes no value"},
      {{"query", "select 1", "--tax"}, "query does not take --tax"},
      {{"settings", "get", "S", "K", "--database", "f"}, "settings does not take --database"},
  };
  for (const auto& [words, message] : cases) EXPECT_EQ(UsageFailure(words), message);
  EXPECT_EQ(UsageFailure({"no-such-verb", "--tax"}), "") << "an unknown verb is main's to refuse";
}

TEST(Version, IsTheProjectsVersion) { EXPECT_EQ(VersionText(), "quillmoor 1.0.0.19\n"); }

}  // namespace
}  // namespace qm::cli
