#include "memory_registry.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qm::test {

using namespace qm::platform;

std::string MemoryRegistry::Fold(const std::string& s) {
  std::string out = s;
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string MemoryRegistry::KeyOf(RegKey root, const std::string& path) {
  return std::to_string(root) + "\\" + Fold(path);
}

void MemoryRegistry::Put(RegKey root, const std::string& path, const std::string& name,
                         Value value) {
  keys_.insert(KeyOf(root, path));
  values_[KeyOf(root, path)][Fold(name)] = std::move(value);
}

void MemoryRegistry::PutString(RegKey root, const std::string& path, const std::string& name,
                               const std::string& text, bool withNul) {
  Value v{kRegSz, std::vector<uint8_t>(text.begin(), text.end())};
  if (withNul) v.data.push_back(0);
  Put(root, path, name, std::move(v));
}

void MemoryRegistry::PutDword(RegKey root, const std::string& path, const std::string& name,
                              uint32_t value) {
  Value v{kRegDword, std::vector<uint8_t>(4)};
  std::memcpy(v.data.data(), &value, 4);
  Put(root, path, name, std::move(v));
}

const MemoryRegistry::Value* MemoryRegistry::Find(RegKey root, const std::string& path,
                                                  const std::string& name) const {
  auto key = values_.find(KeyOf(root, path));
  if (key == values_.end()) return nullptr;
  auto value = key->second.find(Fold(name));
  return value == key->second.end() ? nullptr : &value->second;
}

void MemoryRegistry::SetReadOnly(RegKey root, bool readOnly) {
  if (readOnly)
    readOnlyRoots_.insert(root);
  else
    readOnlyRoots_.erase(root);
}

int32_t MemoryRegistry::OpenKeyEx(RegKey root, const std::string& subkey, uint32_t, uint32_t access,
                                  RegKey* result) {
  const uint32_t writeRights = 0x0002 | 0x0004 | 0x0020;  // set value, create subkey, link
  if (!keys_.count(KeyOf(root, subkey))) return kErrorFileNotFound;
  if ((access & writeRights) && readOnlyRoots_.count(root)) return kErrorAccessDenied;
  *result = nextHandle_++;
  handles_[*result] = KeyOf(root, subkey);
  return kErrorSuccess;
}

int32_t MemoryRegistry::QueryValueEx(RegKey key, const std::string& name, uint32_t* type,
                                     uint8_t* data, uint32_t* size) {
  auto handle = handles_.find(key);
  if (handle == handles_.end()) return kErrorInvalidHandle;
  auto& values = values_[handle->second];
  auto value = values.find(Fold(name));
  if (value == values.end()) return kErrorFileNotFound;
  if (type) *type = value->second.type;
  const auto needed = static_cast<uint32_t>(value->second.data.size());
  if (data && needed > *size) {
    *size = needed;
    return kErrorMoreData;
  }
  if (data && needed) std::memcpy(data, value->second.data.data(), needed);
  *size = needed;
  return kErrorSuccess;
}

int32_t MemoryRegistry::CreateKey(RegKey root, const std::string& subkey, RegKey* result) {
  if (readOnlyRoots_.count(root)) return kErrorAccessDenied;
  // Creating a key creates its parents too.
  for (size_t at = subkey.find('\\'); at != std::string::npos; at = subkey.find('\\', at + 1))
    keys_.insert(KeyOf(root, subkey.substr(0, at)));
  keys_.insert(KeyOf(root, subkey));
  *result = nextHandle_++;
  handles_[*result] = KeyOf(root, subkey);
  return kErrorSuccess;
}

int32_t MemoryRegistry::SetValueEx(RegKey key, const std::string& name, uint32_t type,
                                   const uint8_t* data, uint32_t size) {
  auto handle = handles_.find(key);
  if (handle == handles_.end()) return kErrorInvalidHandle;
  values_[handle->second][Fold(name)] = Value{type, std::vector<uint8_t>(data, data + size)};
  return kErrorSuccess;
}

int32_t MemoryRegistry::CloseKey(RegKey key) {
  return handles_.erase(key) ? kErrorSuccess : kErrorInvalidHandle;
}

}  // namespace qm::test
