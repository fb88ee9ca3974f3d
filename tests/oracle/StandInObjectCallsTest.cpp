// OCI mode reaches the object, collection and text calls: the forwarding
// stand-in exports each one and answers it with the Direct entry.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "oracle/client/OraCallSignatures.h"
#include "oracle/client/OraOCINames.h"

namespace kw::test {
namespace {

struct StandInLibrary {
  void* lib = dlopen(KW_OCI_STANDIN19, RTLD_NOW | RTLD_LOCAL);
  ~StandInLibrary() {
    if (lib != nullptr) dlclose(lib);
  }
  template <class Fn>
  Fn Get(const char* name) {
    return reinterpret_cast<Fn>(dlsym(lib, name));
  }
};

TEST(StandInObjectCalls, EveryCallIsExported) {
  StandInLibrary s;
  ASSERT_NE(s.lib, nullptr) << dlerror();
  for (const char* name :
       {"OCIObjectNew", "OCIObjectCopy", "OCIObjectFree", "OCIObjectGetAttr", "OCIObjectSetAttr", "OCIObjectGetInd",
        "OCIRefIsNull", "OCITypeByName", "OCICollSize", "OCITableSize", "OCICollTrim", "OCICollAppend",
        "OCICollAssign", "OCICollAssignElem", "OCICollGetElem", "OCITableNext", "OCITableDelete",
        "OCIStringAllocSize", "OCIStringSize", "OCIStringPtr", "OCIStringResize", "OCIStringAssign",
        "OCIStringAssignText", "OCIObjectPin", "OCIRefAssign", "OCIRefClear", "OCIRefIsEqual", "OCIRefToHex",
        "OCIBindObject", "OCIDefineObject", "OCIXMLTypeNew", "OCIXMLTypeCreateFromSrc"})
    EXPECT_NE(dlsym(s.lib, name), nullptr) << name;
  // The Direct-only slots are no client-library functions.
  EXPECT_EQ(dlsym(s.lib, "DirectObjectImage"), nullptr);
  EXPECT_EQ(dlsym(s.lib, "DirectObjectFromRef"), nullptr);
  EXPECT_EQ(dlsym(s.lib, "DirectObjectPrefetch"), nullptr);
}

TEST(StandInObjectCalls, TextsMadeAssignedAndFreed) {
  StandInLibrary s;
  ASSERT_NE(s.lib, nullptr) << dlerror();
  auto envCreate = s.Get<ocifn::OCIEnvCreate>("OCIEnvCreate");
  auto handleAlloc = s.Get<ocifn::OCIHandleAlloc>("OCIHandleAlloc");
  auto handleFree = s.Get<ocifn::OCIHandleFree>("OCIHandleFree");
  auto objectNew = s.Get<ociobj::ObjectNew>("OCIObjectNew");
  auto objectFree = s.Get<ociobj::ObjectFree>("OCIObjectFree");
  auto assignText = s.Get<ociobj::StringAssignText>("OCIStringAssignText");
  auto stringPtr = s.Get<ociobj::StringPtr>("OCIStringPtr");
  auto stringSize = s.Get<ociobj::StringSize>("OCIStringSize");
  auto refIsNull = s.Get<ociobj::RefIsNull>("OCIRefIsNull");
  void *env = nullptr, *err = nullptr, *text = nullptr;
  ASSERT_EQ(envCreate(&env, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr), OCI_SUCCESS);
  ASSERT_EQ(handleAlloc(env, &err, OCI_HTYPE_ERROR, 0, nullptr), OCI_SUCCESS);
  ASSERT_EQ(objectNew(env, err, nullptr, OCI_TYPECODE_VARCHAR, nullptr, nullptr, OCI_DURATION_SESSION, 0, &text),
            OCI_SUCCESS);
  ASSERT_NE(text, nullptr);
  const std::string hello = "hello";
  ASSERT_EQ(assignText(env, err, reinterpret_cast<const OraText*>(hello.data()), ub4(hello.size()), &text),
            OCI_SUCCESS);
  ASSERT_NE(stringPtr(env, text), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stringPtr(env, text)), stringSize(env, text)), hello);
  EXPECT_EQ(refIsNull(env, nullptr), 1);
  EXPECT_EQ(objectFree(env, err, text, 0), OCI_SUCCESS);
  // A freed text is no handle any more.
  EXPECT_EQ(stringPtr(env, text), nullptr);
  handleFree(err, OCI_HTYPE_ERROR);
  handleFree(env, OCI_HTYPE_ENV);
}

}  // namespace
}  // namespace kw::test
