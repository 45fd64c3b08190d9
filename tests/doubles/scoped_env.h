// Environment variables changed for one scope and put back as they were.
#pragma once

#include <optional>
#include <string>

namespace qm::test {

// Sets the variable, or with nullopt removes it.
void SetEnv(const std::string& name, const std::optional<std::string>& value);

// Sets (or with nullopt removes) a variable, and on leaving gives it back
// its old value or removes it again when it had none.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace qm::test
