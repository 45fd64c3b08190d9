// Object creation by ProgID on POSIX: parts register a maker under their
// ProgID (the report engine under "Zentrolin.Report", the database engine
// under "DAO.DBEngine.36").
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "platform/object_factory.h"

namespace qm::posix {

class ProgIdTable : public platform::ObjectFactory {
 public:
  using Maker = std::function<std::shared_ptr<Object>()>;
  void Register(const Text& progId, Maker maker);

  // Error 429 for a ProgID nobody registered, or a maker that fails.
  std::shared_ptr<Object> Create(const Text& progId) override;

 private:
  std::map<Text, Maker> makers_;  // letter case folded
};

}  // namespace qm::posix
