#include "cli/arguments.h"

#include <algorithm>
#include <array>

#include "quillmoor_version.h"

namespace qm::cli {

namespace {

const std::array kVerbs = {
    VerbSpec{"print",
             {"print NAME"},
             "run the report NAME (its definition NAME.rdn is in the application folder)"},
    VerbSpec{
        "inputs", {"inputs [NAME...]"}, "which of the host's parameter inputs the report uses"},
    VerbSpec{"query",
             {"query SQL"},
             "run one statement through the component's data layer and print the rows as CSV"},
    VerbSpec{"settings",
             {"settings get SECTION KEY", "settings set SECTION KEY VALUE"},
             "read or write the host's settings"},
    VerbSpec{"send-outbox",
             {"send-outbox [--output DIR]"},
             "send the messages kept in the outbox, moving each one sent to outbox/sent/"},
};

const std::array kOptions = {
    OptionSpec{"--from", "DATE", "print",
               "first day of the period (default: 1 January of last year)"},
    OptionSpec{"--to", "DATE", "print",
               "last day of the period (default: 31 December of last year)"},
    OptionSpec{"--property", "CODE", "print", "a property to report on; may be repeated"},
    OptionSpec{"--select", "LIST", "print",
               "the selection as an SQL list, e.g. \"('A1','B2')\" (default: every property in the "
               "database)"},
    OptionSpec{"--tax", nullptr, "print",
               "also list the non-taxable expenses (without it, only the taxable ones)"},
    OptionSpec{"--include-non-taxable", nullptr, "print", "the same as --tax", "--tax"},
    OptionSpec{"--target", "T", "print",
               "where the report goes: preview (the default), file, printer, email, outbox, or an "
               "engine target number"},
    OptionSpec{"--output", "DIR", "print send-outbox",
               "where PDFs and the outbox go (default: the current folder)"},
    OptionSpec{"--printer", "NAME", "print",
               "the printer queue for --target printer (lp -d; default: the system's default)"},
    OptionSpec{"--copies", "N", "print", "how many copies the printer makes (lp -n; default: 1)"},
    OptionSpec{"--database", "FILE", "query", "the database file (default: as a report finds it)"},
    OptionSpec{"--file", "FILE", "query",
               "read the statement from FILE (\"-\": standard input) instead of the words"},
    OptionSpec{"--machine", nullptr, "settings", "the machine-wide settings"},
    OptionSpec{"--user", nullptr, "settings",
               "the per-user settings (without --machine or --user: the store the component "
               "reads)"},
    OptionSpec{"--app-folder", "DIR", "*",
               "the application folder (definitions, default logo, and the default data "
               "folder); by default QUILLMOOR_APP_FOLDER, else an installed command's example "
               "folder, else the program's folder"},
    OptionSpec{"--help", nullptr, "", "this text"},
    OptionSpec{"--version", nullptr, "", "the program's version"},
};

constexpr size_t kLineWidth = 79;
constexpr size_t kHelpColumn = 24;  // where an option's help starts

const OptionSpec* FindOption(const std::string& name) {
  for (const OptionSpec& option : kOptions) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

const VerbSpec* FindVerb(const std::string& name) {
  for (const VerbSpec& verb : kVerbs) {
    if (name == verb.name) return &verb;
  }
  return nullptr;
}

// Refuses an option the verb does not take, by the name it was given; an
// unknown verb is the caller's to refuse, with its own message.
void CheckOptionsOfVerb(const std::string& verb, const std::vector<const OptionSpec*>& given) {
  if (!FindVerb(verb)) return;
  for (const OptionSpec* option : given) {
    if (!TakesOption(*option, verb)) throw UsageError{verb + " does not take " + option->name};
  }
}

// `text` broken at blanks into lines of at most kLineWidth, the first
// going on from `column` of the line `*out` ends with, the others
// indented by `indent`.
void AppendWrapped(std::string* out, const std::string& text, size_t column, size_t indent) {
  bool lineHasWord = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const size_t length = end - start;
    if (lineHasWord && column + 1 + length > kLineWidth) {
      *out += "\n" + std::string(indent, ' ');
      column = indent;
      lineHasWord = false;
    }
    if (lineHasWord) {
      *out += ' ';
      ++column;
    }
    out->append(text, start, length);
    column += length;
    lineHasWord = true;
    start = end + 1;
  }
  *out += '\n';
}

// "    --from DATE" and its help, from column kHelpColumn, or on the next
// line when the option is longer.
void AppendOption(std::string* out, const OptionSpec& option, size_t indent) {
  std::string head = std::string(indent, ' ') + option.name;
  if (option.value) head += std::string(" ") + option.value;
  *out += head;
  if (head.size() + 2 > kHelpColumn) {
    *out += "\n" + std::string(kHelpColumn, ' ');
  } else {
    *out += std::string(kHelpColumn - head.size(), ' ');
  }
  AppendWrapped(out, option.help, kHelpColumn, kHelpColumn);
}

}  // namespace

std::span<const VerbSpec> Verbs() { return kVerbs; }
std::span<const OptionSpec> Options() { return kOptions; }

bool TakesOption(const OptionSpec& option, const std::string& verb) {
  const std::string verbs = option.verbs;
  if (verbs.empty() || verbs == "*") return true;
  const std::string padded = " " + verbs + " ";
  return padded.find(" " + verb + " ") != std::string::npos;
}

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
  std::vector<const OptionSpec*> given;
  bool wordsOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (!wordsOnly && word == "--") {
      wordsOnly = true;
      continue;
    }
    if (wordsOnly || word.rfind("--", 0) != 0) {
      (args.verb.empty() ? args.verb : args.words.emplace_back()) = word;
      continue;
    }
    std::string value;
    const auto equals = word.find('=');
    const bool joined = equals != std::string::npos;
    if (joined) {
      value = word.substr(equals + 1);
      word.resize(equals);
    }
    const OptionSpec* option = FindOption(word);
    if (!option) throw UsageError{"unknown option " + word};
    given.push_back(option);
    const std::string name = option->aliasOf ? option->aliasOf : option->name;
    if (!option->value) {
      if (joined) throw UsageError{word + " takes no value"};
      args.flags.push_back(name);
      continue;
    }
    if (!joined) {
      if (i + 1 >= argc) throw UsageError{word + " needs a value"};
      value = argv[++i];
    }
    args.options.emplace(name, value);
  }
  CheckOptionsOfVerb(args.verb, given);
  return args;
}

std::string UsageText() {
  std::string text = "usage: quillmoor VERB [options]\n       quillmoor --help | --version\n";
  for (const VerbSpec& verb : kVerbs) {
    text += '\n';
    for (const char* form : verb.forms) text += std::string("  ") + form + "\n";
    text += "      ";
    AppendWrapped(&text, verb.help, 6, 6);
    for (const OptionSpec& option : kOptions) {
      const std::string verbs = option.verbs;
      if (!verbs.empty() && verbs != "*" && TakesOption(option, verb.name))
        AppendOption(&text, option, 4);
    }
  }
  text += "\nEvery verb takes:\n";
  for (const OptionSpec& option : kOptions) {
    if (std::string(option.verbs) == "*") AppendOption(&text, option, 4);
  }
  text += "Without a verb:\n";
  for (const OptionSpec& option : kOptions) {
    if (!*option.verbs) AppendOption(&text, option, 4);
  }
  text += '\n';
  AppendWrapped(&text,
                "Dates are read as yyyy-mm-dd (2024-12-31) in every locale, or in the locale's "
                "own order (LC_TIME: 31/12/2024 in en_GB.UTF-8, 12/31/2024 in en_US.UTF-8). "
                "For example:",
                0, 0);
  text +=
      "    quillmoor print Expenses --from 2024-01-01 --to 2024-12-31 --target file\n"
      "    quillmoor print Expenses --property P001 --tax --target printer --copies 2\n";
  return text;
}

std::string VersionText() { return "quillmoor " QM_VERSION_TEXT "\n"; }

}  // namespace qm::cli
