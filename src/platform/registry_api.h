// The registry, with the semantics of the Windows ANSI functions
// (RegOpenKeyExA, RegQueryValueExA, RegCreateKeyA, RegSetValueExA,
// RegCloseKey). Names and data are bytes in the system's ANSI code page.
#pragma once

#include <cstdint>
#include <string>

namespace qm::platform {

using RegKey = uint32_t;  // a 32-bit handle, as on 32-bit Windows

inline constexpr RegKey kHkeyCurrentUser = 0x80000001u;
inline constexpr RegKey kHkeyLocalMachine = 0x80000002u;

inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;

// Windows error codes the functions return.
inline constexpr int32_t kErrorSuccess = 0;
inline constexpr int32_t kErrorFileNotFound = 2;
inline constexpr int32_t kErrorAccessDenied = 5;
inline constexpr int32_t kErrorInvalidHandle = 6;
inline constexpr int32_t kErrorMoreData = 234;

// Read, write and create rights with READ_CONTROL: not KEY_ALL_ACCESS.
inline constexpr uint32_t kKeyReadWriteAccess = 0x2003F;

class RegistryApi {
 public:
  virtual ~RegistryApi() = default;

  // Opens an existing key; the access mask is checked against the caller's
  // rights (a mask with write rights fails on a key the user may only read).
  virtual int32_t OpenKeyEx(RegKey root, const std::string& subkey, uint32_t options,
                            uint32_t access, RegKey* result) = 0;
  // Copies at most *size bytes into data; sets *type and *size (the bytes
  // written, or needed with kErrorMoreData when the buffer is too small).
  virtual int32_t QueryValueEx(RegKey key, const std::string& name, uint32_t* type, uint8_t* data,
                               uint32_t* size) = 0;
  // Opens the key, creating it and its parents when missing.
  virtual int32_t CreateKey(RegKey root, const std::string& subkey, RegKey* result) = 0;
  virtual int32_t SetValueEx(RegKey key, const std::string& name, uint32_t type,
                             const uint8_t* data, uint32_t size) = 0;
  virtual int32_t CloseKey(RegKey key) = 0;
};

}  // namespace qm::platform
