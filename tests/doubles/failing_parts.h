// Platform parts that fail on demand with a RunTimeError, for the paths
// where a failure must be passed over or must reach the caller.
#pragma once

#include <string>

#include "core/error.h"
#include "platform/platform.h"

namespace qm::test {

// Forwards to another registry, and throws from the operations named in
// `failing` ("OpenKeyEx", "QueryValueEx", "CreateKey", "SetValueEx").
class FailingRegistry : public platform::RegistryApi {
 public:
  explicit FailingRegistry(platform::RegistryApi& inner) : inner_(inner) {}
  std::string failing;

  int32_t OpenKeyEx(platform::RegKey root, const std::string& subkey, uint32_t options,
                    uint32_t access, platform::RegKey* result) override {
    Fail("OpenKeyEx");
    return inner_.OpenKeyEx(root, subkey, options, access, result);
  }
  int32_t QueryValueEx(platform::RegKey key, const std::string& name, uint32_t* type, uint8_t* data,
                       uint32_t* size) override {
    Fail("QueryValueEx");
    return inner_.QueryValueEx(key, name, type, data, size);
  }
  int32_t CreateKey(platform::RegKey root, const std::string& subkey,
                    platform::RegKey* result) override {
    Fail("CreateKey");
    return inner_.CreateKey(root, subkey, result);
  }
  int32_t SetValueEx(platform::RegKey key, const std::string& name, uint32_t type,
                     const uint8_t* data, uint32_t size) override {
    Fail("SetValueEx");
    return inner_.SetValueEx(key, name, type, data, size);
  }
  int32_t CloseKey(platform::RegKey key) override { return inner_.CloseKey(key); }

 private:
  void Fail(const std::string& operation) const {
    if (failing.find(operation) != std::string::npos)
      throw RunTimeError(5, u"Invalid procedure call or argument");
  }
  platform::RegistryApi& inner_;
};

// A clock whose local time cannot be read.
class FailingClock : public platform::Clock {
 public:
  double Now() override { throw RunTimeError(6, u"Overflow"); }
  double MonotonicSeconds() override { return 0.0; }
};

// A per-user store that cannot be read.
class FailingSettings : public platform::UserSettings {
 public:
  Text Get(const Text&, const Text&, const Text&, const Text&) override {
    throw RunTimeError(75, u"Path/File access error");
  }
  void Set(const Text&, const Text&, const Text&, const Text&) override {
    throw RunTimeError(75, u"Path/File access error");
  }
};

}  // namespace qm::test
