#include "cli/arguments.h"

#include <algorithm>
#include <set>

namespace qm::cli {

namespace {

const std::set<std::string> kValueOptions = {"--from",       "--to",       "--property",
                                             "--select",     "--target",   "--output",
                                             "--app-folder", "--database", "--file"};
const std::set<std::string> kFlags = {"--tax", "--machine", "--user", "--help"};

}  // namespace

bool Arguments::Has(const std::string& flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

std::string Arguments::Option(const std::string& name, const std::string& fallback) const {
  auto range = options.equal_range(name);
  if (range.first == range.second) return fallback;
  return std::prev(range.second)->second;
}

std::vector<std::string> Arguments::All(const std::string& name) const {
  std::vector<std::string> values;
  auto range = options.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) values.push_back(it->second);
  return values;
}

Arguments ParseArguments(int argc, char** argv) {
  Arguments args;
  bool wordsOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (!wordsOnly && word == "--") {
      wordsOnly = true;
    } else if (!wordsOnly && word.rfind("--", 0) == 0) {
      std::string value;
      const auto equals = word.find('=');
      if (equals != std::string::npos) {
        value = word.substr(equals + 1);
        word.resize(equals);
        if (!kValueOptions.count(word)) throw UsageError{"unknown option " + word};
      } else if (kValueOptions.count(word)) {
        if (i + 1 >= argc) throw UsageError{word + " needs a value"};
        value = argv[++i];
      } else if (kFlags.count(word)) {
        args.flags.push_back(word);
        continue;
      } else {
        throw UsageError{"unknown option " + word};
      }
      args.options.emplace(word, value);
    } else if (args.verb.empty()) {
      args.verb = word;
    } else {
      args.words.push_back(word);
    }
  }
  return args;
}

}  // namespace qm::cli
