// Module Registry: the host's settings, from the machine-wide registry
// branch when the user may write there, otherwise from the per-user store.
#pragma once

#include <cstdint>

#include "core/text.h"
#include "platform/registry_api.h"

namespace qm::Registry {

// The application name under which the host keeps its settings.
inline constexpr char16_t kApplication[] = u"Dorvanel";

// One value's data is read into a buffer of this many bytes; longer data
// cannot be read and counts as missing.
inline constexpr uint32_t kValueBufferSize = 1024;

// 0 not yet probed, 1 machine-wide registry, 2 per-user store; one copy per
// thread, never reset.
int32_t& iSettingsLocation();

// The setting's text, or `fallback` when it is absent; "vbNullString" reads
// as the empty text.
Text ReadSetting(const Text& section, const Text& key, const Text& fallback);

// True when the value was read into `text` (a value of another type than
// REG_SZ and REG_DWORD leaves `text` as it was and still answers true).
bool ReadRegistryValue(platform::RegKey root, const Text& subkey, const Text& name, Text& text);

// The Windows error code, 0 on success.
int32_t WriteRegistryValue(platform::RegKey root, const Text& subkey, const Text& name,
                           const Text& text);

// True when the machine-wide branch is used; probes once per thread.
bool MachineSettingsWritable();

}  // namespace qm::Registry
