/*
 * Tests class membership by following Parent links from an object's ClassInfo to the root.
 * IsClassDirect needs the same TClassInfo address, while the name tests also accept an equally
 * named class whose TClassInfo lives in another module.
 */
#include "base/KwClassInfo.h"

#include <cstring>

namespace kw {

TClassRef TKwObject::StaticClassInfo() {
  static const TClassInfo info{"TKwObject", nullptr};
  return &info;
}

bool IsClassDirect(const TKwObject* obj, TClassRef cls) {
  if (obj == nullptr || cls == nullptr) return false;
  for (TClassRef c = obj->ClassInfo(); c != nullptr; c = c->Parent) {
    if (c == cls) return true;
  }
  return false;
}

bool InheritsFromByName(const TKwObject* obj, const char* name) {
  if (obj == nullptr || name == nullptr) return false;
  for (TClassRef c = obj->ClassInfo(); c != nullptr; c = c->Parent) {
    if (std::strcmp(c->Name, name) == 0) return true;
  }
  return false;
}

bool IsClassByName(const TKwObject* obj, TClassRef cls) {
  return cls != nullptr && InheritsFromByName(obj, cls->Name);
}

const TIsClassFunc IsClass = IsClassByName;

}  // namespace kw
