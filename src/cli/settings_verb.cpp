// quillmoor settings: the host's tool for its settings stores. The
// component itself never writes a setting.
#include <cstdio>

#include "cli/verbs.h"
#include "platform/platform.h"
#include "settings/registry.h"

namespace qm::cli {

namespace {

Text MachineKey(const Text& section) { return u"SOFTWARE\\Dorvanel\\" + section; }

}  // namespace

int RunSettings(const Arguments& args) {
  if (args.words.empty()) throw UsageError{"settings takes get or set"};
  const std::string action = args.words[0];
  const size_t expected = action == "set" ? 4 : 3;
  if ((action != "get" && action != "set") || args.words.size() != expected)
    throw UsageError{"settings get SECTION KEY, or settings set SECTION KEY VALUE"};
  StartHost(args);
  const Text section = FromUtf8(args.words[1]);
  const Text key = FromUtf8(args.words[2]);

  if (action == "get") {
    Text value;
    if (args.Has("--machine")) {
      if (!Registry::ReadRegistryValue(platform::kHkeyLocalMachine, MachineKey(section), key,
                                       value)) {
        std::fprintf(stderr, "quillmoor: %s\\%s is not set in the machine-wide settings\n",
                     args.words[1].c_str(), args.words[2].c_str());
        return 1;
      }
    } else if (args.Has("--user")) {
      value = platform::Settings().Get(Registry::kApplication, section, key, u"");
    } else {
      // What the component itself would read.
      value = Registry::ReadSetting(section, key, u"");
    }
    std::puts(ToUtf8(value).c_str());
    return 0;
  }

  const Text value = FromUtf8(args.words[3]);
  if (args.Has("--machine")) {
    const int32_t error =
        Registry::WriteRegistryValue(platform::kHkeyLocalMachine, MachineKey(section), key, value);
    if (error != 0) {
      std::fprintf(stderr,
                   "quillmoor: cannot write the machine-wide settings (Windows error %d); an "
                   "administrator may, or use the per-user store without --machine\n",
                   error);
      return 1;
    }
  } else {
    platform::Settings().Set(Registry::kApplication, section, key, value);
  }
  return 0;
}

}  // namespace qm::cli
