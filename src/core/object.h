// The base of every object a Variant can hold or the platform can create by
// ProgID: engine objects, database objects, result fields.
#pragma once

namespace qm {

class Variant;

class Object {
 public:
  virtual ~Object() = default;

  // The object's default member, read where a value is expected (a result
  // set's field gives its value). Objects without one fail with error 438.
  virtual Variant DefaultValue() const;
};

}  // namespace qm
