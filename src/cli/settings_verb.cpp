// quillmoor settings: the host's tool for its settings stores. The
// component itself never writes a setting.
//
// Without --machine or --user the verb uses the store the component would
// read, by the component's own probe, so that what `set` writes is what the
// report then reads. It always says on standard error which store and file
// it used.
#include <cstdio>
#include <optional>
#include <string>

#include "cli/verbs.h"
#include "platform/platform.h"
#include "posix/registry_file.h"
#include "posix/user_settings_file.h"
#include "settings/registry.h"

namespace qm::cli {

namespace {

enum class Store { Machine, User };

Text MachineKey(const Text& section) { return u"SOFTWARE\\Dorvanel\\" + section; }

const char* StoreName(Store store) {
  return store == Store::Machine ? "the machine-wide settings" : "the per-user settings";
}

std::string StoreFile(Store store) {
  return store == Store::Machine ? posix::MachineSettingsPath() : posix::UserSettingsPath();
}

// The store named by the options, or the one the component reads here.
Store ChooseStore(const Arguments& args) {
  const bool machine = args.Has("--machine");
  const bool user = args.Has("--user");
  if (machine && user) throw UsageError{"settings takes --machine or --user, not both"};
  std::string why;
  Store store;
  if (machine || user) {
    store = machine ? Store::Machine : Store::User;
    why = machine ? "--machine" : "--user";
  } else if (Registry::MachineSettingsWritable()) {
    store = Store::Machine;
    why = "the component reads it: this user may write it";
  } else {
    store = Store::User;
    why = "the component reads it: the machine-wide file " + StoreFile(Store::Machine) +
          " cannot be written here";
  }
  std::fprintf(stderr, "quillmoor: %s, %s (%s)\n", StoreName(store), StoreFile(store).c_str(),
               why.c_str());
  return store;
}

// The size of a machine-wide value's data, or nullopt when there is none.
std::optional<uint32_t> MachineValueSize(const Text& section, const Text& key) {
  auto& registry = platform::Reg();
  auto& codec = platform::Codec();
  platform::RegKey handle = 0;
  if (registry.OpenKeyEx(platform::kHkeyLocalMachine, codec.ToAnsi(MachineKey(section)), 0,
                         platform::kKeyReadWriteAccess, &handle) != platform::kErrorSuccess)
    return std::nullopt;
  uint32_t size = 0;
  const bool found = registry.QueryValueEx(handle, codec.ToAnsi(key), nullptr, nullptr, &size) ==
                     platform::kErrorSuccess;
  registry.CloseKey(handle);
  if (!found) return std::nullopt;
  return size;
}

// The stored text, or nullopt when the store has no such setting.
std::optional<Text> StoredText(Store store, const Text& section, const Text& key) {
  if (store == Store::Machine) {
    Text value;
    if (!Registry::ReadRegistryValue(platform::kHkeyLocalMachine, MachineKey(section), key, value))
      return std::nullopt;
    return value;
  }
  // The store answers a missing entry with the fallback; only a missing one
  // gives back two different fallbacks.
  auto& settings = platform::Settings();
  const Text first = settings.Get(Registry::kApplication, section, key, u"\x01");
  if (first != u"\x01") return first;
  const Text second = settings.Get(Registry::kApplication, section, key, u"\x02");
  if (second != u"\x02") return second;
  return std::nullopt;
}

std::string MachineWriteFailure(int32_t error) {
  switch (error) {
    case platform::kErrorAccessDenied:
      return "this user may not write it; an administrator may, or use --user";
    case posix::kErrorRegistryCorrupt:
      return "it is damaged (see the warning above) and was left as it is";
    default:
      return "Windows error " + std::to_string(error);
  }
}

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
  const Store store = ChooseStore(args);

  const std::string name = args.words[1] + "\\" + args.words[2];
  if (action == "get") {
    const auto value = StoredText(store, section, key);
    const auto size = value || store == Store::User ? std::nullopt : MachineValueSize(section, key);
    if (size) {
      std::fprintf(stderr,
                   "quillmoor: %s is %u bytes long in %s (%s), and the component reads at most "
                   "%u bytes of a value: it uses its default instead\n",
                   name.c_str(), *size, StoreName(store), StoreFile(store).c_str(),
                   Registry::kValueBufferSize);
      return 1;
    }
    if (!value) {
      std::fprintf(stderr, "quillmoor: %s is not set in %s (%s)\n", name.c_str(), StoreName(store),
                   StoreFile(store).c_str());
      return 1;
    }
    std::puts(ToUtf8(*value).c_str());
    return 0;
  }

  const Text value = FromUtf8(args.words[3]);
  if (store == Store::User) {
    platform::Settings().Set(Registry::kApplication, section, key, value);
    return 0;
  }
  // What the component could not read back is not written.
  const size_t bytes = platform::Codec().ToAnsi(value).size() + 1;
  if (bytes > Registry::kValueBufferSize) {
    std::fprintf(stderr,
                 "quillmoor: %s would be %zu bytes long in %s, and the component reads at most "
                 "%u bytes of a value (it would use its default); nothing was written\n",
                 name.c_str(), bytes, StoreName(store), Registry::kValueBufferSize);
    return 1;
  }
  const int32_t error =
      Registry::WriteRegistryValue(platform::kHkeyLocalMachine, MachineKey(section), key, value);
  if (error != 0) {
    std::fprintf(stderr, "quillmoor: cannot write the machine-wide settings %s: %s\n",
                 StoreFile(Store::Machine).c_str(), MachineWriteFailure(error).c_str());
    return 1;
  }
  return 0;
}

}  // namespace qm::cli
