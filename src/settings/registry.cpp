#include "settings/registry.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/format.h"
#include "core/variant.h"
#include "platform/platform.h"

namespace qm::Registry {

namespace {

constexpr char16_t kBranch[] = u"SOFTWARE\\Dorvanel";
constexpr char16_t kProbeKey[] = u"SOFTWARE\\Dorvanel\\Test";
constexpr char16_t kProbeValue[] = u"Test";
constexpr char16_t kProbePattern[] = u"dd/mm/yy hh:nn:ss";
constexpr char16_t kNullStringWord[] = u"vbNullString";

// The signed decimal form of the four data bytes, least significant first.
Text DwordText(const std::array<uint8_t, kValueBufferSize>& buffer) {
  uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | buffer[static_cast<size_t>(i)];
  int32_t value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return DecimalText(value);
}

Text ProbeTime() {
  return Format(Variant::Date(platform::Time().Now()), kProbePattern, platform::UserLocale());
}

}  // namespace

int32_t& iSettingsLocation() {
  thread_local int32_t location = 0;
  return location;
}

Text ReadSetting(const Text& section, const Text& key, const Text& fallback) {
  Text result;
  if (MachineSettingsWritable()) {
    Text text;
    result =
        ReadRegistryValue(platform::kHkeyLocalMachine, Text(kBranch) + u"\\" + section, key, text)
            ? text
            : fallback;
  } else {
    result = platform::Settings().Get(kApplication, section, key, fallback);
  }
  if (result == kNullStringWord) result.clear();
  return result;
}

bool ReadRegistryValue(platform::RegKey root, const Text& subkey, const Text& name, Text& text) {
  auto& registry = platform::Reg();
  auto& codec = platform::Codec();

  platform::RegKey key = 0;
  if (registry.OpenKeyEx(root, codec.ToAnsi(subkey), 0, platform::kKeyReadWriteAccess, &key) !=
      platform::kErrorSuccess) {
    text.clear();
    return false;
  }

  std::array<uint8_t, kValueBufferSize> buffer{};
  uint32_t type = 0;
  uint32_t size = kValueBufferSize;
  if (registry.QueryValueEx(key, codec.ToAnsi(name), &type, buffer.data(), &size) !=
      platform::kErrorSuccess) {
    text.clear();
    registry.CloseKey(key);
    return false;
  }

  // A string stored with its terminating NUL reads the same as one without.
  std::string_view bytes(reinterpret_cast<const char*>(buffer.data()),
                         size < kValueBufferSize ? size : kValueBufferSize);
  if (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);

  if (type == platform::kRegSz)
    text = codec.FromAnsi(bytes);
  else if (type == platform::kRegDword)
    text = DwordText(buffer);
  // Any other type leaves the caller's text as it was: present, not missing.

  registry.CloseKey(key);
  return true;
}

int32_t WriteRegistryValue(platform::RegKey root, const Text& subkey, const Text& name,
                           const Text& text) {
  auto& registry = platform::Reg();
  auto& codec = platform::Codec();

  platform::RegKey key = 0;
  const int32_t opened = registry.CreateKey(root, codec.ToAnsi(subkey), &key);
  if (opened != platform::kErrorSuccess) return opened;

  std::string bytes = codec.ToAnsi(text);
  bytes.push_back('\0');
  const int32_t stored = registry.SetValueEx(key, codec.ToAnsi(name), platform::kRegSz,
                                             reinterpret_cast<const uint8_t*>(bytes.data()),
                                             static_cast<uint32_t>(bytes.size()));
  if (stored != platform::kErrorSuccess) {
    registry.CloseKey(key);
    return stored;
  }
  return registry.CloseKey(key);
}

bool MachineSettingsWritable() {
  int32_t& location = iSettingsLocation();
  if (location == 1) return true;
  if (location == 2) return false;

  // Every step is tolerant: a failing one is passed over and the next runs.
  Text written;
  try {
    written = ProbeTime();
  } catch (const RunTimeError&) {
  }
  try {
    WriteRegistryValue(platform::kHkeyLocalMachine, kProbeKey, kProbeValue, written);
  } catch (const RunTimeError&) {
  }
  // Only a value that was really read back proves the branch writable: when
  // the time could not be formatted, an empty text "read" from a missing
  // value would otherwise match the empty text written.
  bool readBack = false;
  Text text;
  try {
    readBack = ReadRegistryValue(platform::kHkeyLocalMachine, kProbeKey, kProbeValue, text);
  } catch (const RunTimeError&) {
    readBack = false;
  }
  if (!readBack) text.clear();

  location = (readBack && text == written) ? 1 : 2;
  return location == 1;
}

}  // namespace qm::Registry
