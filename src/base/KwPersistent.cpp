/*
 * Copies objects by double dispatch: Assign hands over to the source's AssignTo, whose base
 * version calls the destination's AssignError and so raises EConvertError unless a derived class
 * handles the pair.
 */
#include "base/KwPersistent.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "base/KwErrors.h"
#include "base/KwFormat.h"

namespace kw {

namespace {
constexpr const char* kAssignError = "Cannot assign a %s to a %s";
}

void TPersistent::Assign(const TPersistent& source) { source.AssignTo(*this); }

void TPersistent::AssignTo(TPersistent& dest) const { dest.AssignError(*this); }

void TPersistent::AssignError(const TPersistent& source) const {
  throw EConvertError(Format(kAssignError, {source.ClassName(), ClassName()}));
}

std::string TPersistent::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  // The demangled name is allocated with malloc, hence free as the deleter; if demangling fails,
  // the mangled name is used.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = (status == 0 && demangled) ? demangled.get() : mangled;
  size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace kw
