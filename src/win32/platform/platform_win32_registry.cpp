/*
 * Passes registry calls through to the ANSI functions, converting between RegKey and HKEY on the
 * way in and out. System status codes are returned as they are and nothing is thrown, so callers
 * must test each result.
 */
#include <cstdint>

#include "win32/platform/platform_win32.h"

namespace qm::win32 {

namespace {

// ToRegKey would cut off the high bits of a wider handle, so such a build stops here.
static_assert(sizeof(HKEY) <= sizeof(platform::RegKey), "an HKEY must fit in a RegKey");

// The predefined keys are the same numbers on both sides (0x80000001 is
// HKEY_CURRENT_USER), so the conversion is the value itself.
HKEY ToHkey(platform::RegKey key) { return reinterpret_cast<HKEY>(static_cast<uintptr_t>(key)); }

platform::RegKey ToRegKey(HKEY key) {
  return static_cast<platform::RegKey>(reinterpret_cast<uintptr_t>(key));
}

}  // namespace

int32_t Win32Registry::OpenKeyEx(platform::RegKey root, const std::string& subkey, uint32_t options,
                                 uint32_t access, platform::RegKey* result) {
  HKEY opened = nullptr;
  LONG status = RegOpenKeyExA(ToHkey(root), subkey.c_str(), options, access, &opened);
  *result = status == ERROR_SUCCESS ? ToRegKey(opened) : 0;
  // After a failure the result is 0, not a stale handle; after a success the caller must pass it
  // to CloseKey.
  return status;
}

int32_t Win32Registry::QueryValueEx(platform::RegKey key, const std::string& name, uint32_t* type,
                                    uint8_t* data, uint32_t* size) {
  DWORD valueType = 0;
  // Capacity on the way in, the value's byte count on the way out: a 10-byte value and a 4-byte
  // buffer give ERROR_MORE_DATA and 10.
  DWORD valueSize = *size;
  LONG status = RegQueryValueExA(ToHkey(key), name.c_str(), nullptr, &valueType, data, &valueSize);
  *type = valueType;
  *size = valueSize;
  return status;
}

int32_t Win32Registry::CreateKey(platform::RegKey root, const std::string& subkey,
                                 platform::RegKey* result) {
  HKEY opened = nullptr;
  // Opens the key if it already exists.
  LONG status = RegCreateKeyA(ToHkey(root), subkey.c_str(), &opened);
  *result = status == ERROR_SUCCESS ? ToRegKey(opened) : 0;
  return status;
}

int32_t Win32Registry::SetValueEx(platform::RegKey key, const std::string& name, uint32_t type,
                                  const uint8_t* data, uint32_t size) {
  return RegSetValueExA(ToHkey(key), name.c_str(), 0, type, data, size);
}

int32_t Win32Registry::CloseKey(platform::RegKey key) { return RegCloseKey(ToHkey(key)); }

}  // namespace qm::win32
