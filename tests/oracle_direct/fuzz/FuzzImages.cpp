// libFuzzer target: arbitrary bytes as a pickled image a server sent. The
// first byte picks the type it is read as (an object of texts, a NUMBER, a
// DATE and an embedded object; a VARRAY of NUMBERs; a nested table of
// texts; SYS.ANYDATA, whose object contents are of the first type); the
// rest is the image. Reading fails with the module's own error, or gives a
// value that is read out, written again and read back. Any other exception
// aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>

#include "ObjectFixture.h"
#include "base/KwErrors.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetTypeCache.h"

using namespace kw;
using namespace kw::test;

namespace {

constexpr uint8_t kPersonSeed = 3;

Bytes PersonElements() {
  return Cat({Varchar(20), Number(), Op({pickle::opDate}), Embedded({Number(5), Varchar(5)})});
}

// Object contents of an ANYDATA are looked up by OID: the person type.
class PersonLoader : public TNetTypeLoader {
 public:
  void LoadShape(TNetTypeDescriptor& t) override {
    if (t.Oid != Oid(kPersonSeed)) throw EDBError(4043, "ORA-04043: object does not exist\n");
    t.Schema = "SCOTT";
    t.Name = "PERSON";
    t.Version = 1;
    t.ParseTypeImage(TypeImage(PersonElements()));
    t.ComputeLayout();
  }
  void LoadMembers(TNetTypeDescriptor&) override {}
};

struct World {
  ObjectWorld w;
  TNetTypeDescriptor* types[4] = {};
  TNetTypeDescriptor anyType{&w.ctx, "SYS", "ANYDATA"};
  World() {
    w.ctx.TypeCache().SetLoader(std::make_unique<PersonLoader>());
    types[0] = &w.Type(PersonElements(), "PERSON", kPersonSeed);
    types[1] = &w.Type(Collection(5, true, Number()), "NUMS", 4);
    types[2] = &w.Type(Collection(0, false, Varchar(10)), "TEXTS", 5);
    anyType.TypeCode = OCI_TYPECODE_OPAQUE;
    types[3] = &anyType;
  }
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "foreign error: %s\n", what);
  std::abort();
}

// Everything the value holds, as a caller would read it.
void Touch(TNetObjectInstance& instance) {
  if (auto* any = dynamic_cast<TNetAnyDataInstance*>(&instance)) {
    any->GetValueType();
    const TNetAnyDataInstance::TAccess a = any->GetValue();
    if (a.IsInstance && a.Value != nullptr) Touch(*static_cast<TNetObjectInstance*>(a.Value));
    return;
  }
  if (auto* coll = dynamic_cast<TNetCollectionInstance*>(&instance)) {
    for (int32_t i = 0; i < coll->Count(); ++i) {
      coll->GetValuePtr(i);
      coll->GetIndicatorPtr(i);
    }
  }
}

void ReadImage(const TNetTypeDescriptor& type, const Bytes& image) {
  std::unique_ptr<TNetObjectInstance> first = type.CreateInstance(pickle::kDefaultDuration);
  type.Unpickle(image, *first);
  Touch(*first);
  const Bytes again = type.Pickle(*first);
  std::unique_ptr<TNetObjectInstance> second = type.CreateInstance(pickle::kDefaultDuration);
  type.Unpickle(again, *second);
  Touch(*second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static World* world = new World();
  const TNetTypeDescriptor& type = *world->types[data[0] % 4];
  const Bytes image(data + 1, data + size);
  try {
    ReadImage(type, image);
  } catch (const kw::Exception&) {
  } catch (const std::bad_alloc&) {
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  return 0;
}
