// Class identity by name chain. Objects handed across the module boundary
// may come from another copy of the same class hierarchy, so membership is
// decided by comparing class names along the ancestor chain.
#pragma once

namespace kw {

// One class of the chain: its name and its parent (null at the root).
struct TClassInfo {
  const char* Name;
  const TClassInfo* Parent;
};

// A class reference is the address of its TClassInfo.
using TClassRef = const TClassInfo*;

// Root of the classes that declare their identity.
class TKwObject {
 public:
  virtual ~TKwObject() = default;
  static TClassRef StaticClassInfo();
  virtual TClassRef ClassInfo() const { return StaticClassInfo(); }
  const char* ClassName() const { return ClassInfo()->Name; }
};

}  // namespace kw

// Declares the identity of Class, derived from Parent (a TKwObject class).
// Put it first in the class body; it leaves the access at private.
#define KW_DECLARE_CLASS(Class, Parent)                                          \
 public:                                                                         \
  static ::kw::TClassRef StaticClassInfo() {                                     \
    static const ::kw::TClassInfo info{#Class, Parent::StaticClassInfo()};      \
    return &info;                                                                \
  }                                                                              \
  ::kw::TClassRef ClassInfo() const override { return StaticClassInfo(); }      \
                                                                                 \
 private:

namespace kw {

using TIsClassFunc = bool (*)(const TKwObject* obj, TClassRef cls);

// Obj is not null and its class is Cls or descends from it (by identity).
bool IsClassDirect(const TKwObject* obj, TClassRef cls);
// InheritsFromByName(obj, cls->Name); false for a null class.
bool IsClassByName(const TKwObject* obj, TClassRef cls);
// Walks obj's class chain; true at the first class named exactly `name`.
bool InheritsFromByName(const TKwObject* obj, const char* name);

// The membership test of the module: IsClassByName, set once at load time
// (the module always runs as a shared library) and never changed.
extern const TIsClassFunc IsClass;

}  // namespace kw
