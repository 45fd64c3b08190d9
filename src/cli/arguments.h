// The command line: a verb, its words, and its options, read by the one
// table of verbs and options that --help is written from.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

namespace qm::cli {

struct Arguments {
  std::string verb;
  std::vector<std::string> words;                   // in order, options removed
  std::multimap<std::string, std::string> options;  // "--from" -> "2024-01-01"
  std::vector<std::string> flags;                   // "--tax", "--machine"

  bool Has(const std::string& flag) const;
  // The option's last value, or `fallback`.
  std::string Option(const std::string& name, const std::string& fallback = "") const;
  std::vector<std::string> All(const std::string& name) const;
};

// A usage error: the message is shown with a pointer to --help.
struct UsageError {
  std::string message;
};

struct VerbSpec {
  const char* name;
  std::vector<const char*> forms;  // "print NAME"; a verb may have several
  const char* help;
};

struct OptionSpec {
  const char* name;   // "--from"
  const char* value;  // what it takes ("DATE"), nullptr for a flag
  // The verbs that take it, blank-separated; "" for an option that needs no
  // verb and goes with any (--help), "*" for one every verb takes.
  const char* verbs;
  const char* help;
  const char* aliasOf = nullptr;  // read as that option
};

std::span<const VerbSpec> Verbs();
std::span<const OptionSpec> Options();
bool TakesOption(const OptionSpec& option, const std::string& verb);

// Reads the words by the table: an option that takes a value takes the next
// word (or what follows "="), an alias is stored under its option's name,
// and an option the verb does not take is a UsageError. An unknown verb is
// left for the caller to refuse.
Arguments ParseArguments(int argc, char** argv);

// The --help text, written from the table.
std::string UsageText();
// What --version prints: the program and the version the DLL has too.
std::string VersionText();

}  // namespace qm::cli
