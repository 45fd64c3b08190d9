// Sets environment variables for one test and puts the old values back.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "doubles/scoped_env.h"

namespace qm::posix {

class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  // Empty `value` removes the variable. Only the first change of a variable
  // keeps its old value, which is what comes back at the end.
  void Set(const std::string& name, const std::string& value) {
    const auto wanted = value.empty() ? std::nullopt : std::optional<std::string>(value);
    if (!saved_.try_emplace(name, name, wanted).second) test::SetEnv(name, wanted);
  }

  // Only the given variables name a locale.
  void OnlyLocale(const std::map<std::string, std::string>& variables) {
    for (const char* name : {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LC_CTYPE", "LANG"}) Set(name, "");
    for (const auto& [name, value] : variables) Set(name, value);
  }

 private:
  std::map<std::string, test::ScopedEnv> saved_;
};

}  // namespace qm::posix
