// The command line: a verb, its words, and its options.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qm::cli {

struct Arguments {
  std::string verb;
  std::vector<std::string> words;                   // in order, options removed
  std::multimap<std::string, std::string> options;  // "--from" -> "1/1/2024"
  std::vector<std::string> flags;                   // "--tax", "--machine"

  bool Has(const std::string& flag) const;
  // The option's last value, or `fallback`.
  std::string Option(const std::string& name, const std::string& fallback = "") const;
  std::vector<std::string> All(const std::string& name) const;
};

// Options that take a value; every other "--word" is a flag. Unknown
// options are refused by the verbs, which know theirs.
Arguments ParseArguments(int argc, char** argv);

// A usage error: the message is shown with a pointer to --help.
struct UsageError {
  std::string message;
};

}  // namespace qm::cli
