// TPersistent: base of objects that copy themselves from another object of
// a compatible class through Assign / AssignTo.
#pragma once

#include <string>

namespace kw {

class TPersistent {
 public:
  TPersistent() = default;
  TPersistent(const TPersistent&) = default;
  TPersistent& operator=(const TPersistent&) = default;
  virtual ~TPersistent() = default;

  // Copies Source into this object. The base asks Source to assign itself
  // (AssignTo); a pair that neither side knows raises EConvertError
  // "Cannot assign a <source class> to a <destination class>".
  virtual void Assign(const TPersistent& source);

  // The class name without namespace, for messages.
  std::string ClassName() const;

 protected:
  virtual void AssignTo(TPersistent& dest) const;
  [[noreturn]] void AssignError(const TPersistent& source) const;
};

}  // namespace kw
