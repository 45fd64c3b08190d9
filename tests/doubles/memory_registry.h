// An in-memory registry with the ANSI functions' semantics: keys by path
// (letter case aside), typed values, handles, and keys the user may only read.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/registry_api.h"

namespace qm::test {

class MemoryRegistry : public platform::RegistryApi {
 public:
  struct Value {
    uint32_t type = platform::kRegSz;
    std::vector<uint8_t> data;
  };

  // Direct access for tests (root and path, e.g. kHkeyLocalMachine,
  // "SOFTWARE\\Dorvanel\\Settings").
  void Put(platform::RegKey root, const std::string& path, const std::string& name, Value value);
  void PutString(platform::RegKey root, const std::string& path, const std::string& name,
                 const std::string& text, bool withNul = true);
  void PutDword(platform::RegKey root, const std::string& path, const std::string& name,
                uint32_t value);
  const Value* Find(platform::RegKey root, const std::string& path, const std::string& name) const;
  // Keys under this root become read-only for the user: write access and
  // creation are refused with kErrorAccessDenied.
  void SetReadOnly(platform::RegKey root, bool readOnly);
  int OpenHandles() const { return static_cast<int>(handles_.size()); }

  int32_t OpenKeyEx(platform::RegKey root, const std::string& subkey, uint32_t options,
                    uint32_t access, platform::RegKey* result) override;
  int32_t QueryValueEx(platform::RegKey key, const std::string& name, uint32_t* type, uint8_t* data,
                       uint32_t* size) override;
  int32_t CreateKey(platform::RegKey root, const std::string& subkey,
                    platform::RegKey* result) override;
  int32_t SetValueEx(platform::RegKey key, const std::string& name, uint32_t type,
                     const uint8_t* data, uint32_t size) override;
  int32_t CloseKey(platform::RegKey key) override;

 private:
  static std::string KeyOf(platform::RegKey root, const std::string& path);
  static std::string Fold(const std::string& s);

  std::set<std::string> keys_;                                  // folded root\path
  std::map<std::string, std::map<std::string, Value>> values_;  // key -> folded name -> value
  std::set<platform::RegKey> readOnlyRoots_;
  std::map<platform::RegKey, std::string> handles_;
  platform::RegKey nextHandle_ = 0x1000;
};

}  // namespace qm::test
