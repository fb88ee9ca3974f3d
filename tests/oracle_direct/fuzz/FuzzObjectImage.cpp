// libFuzzer target: the pickled-image reader on arbitrary bytes. The first
// byte picks the type: an object with scalar kinds, an embedded object and a
// REF attribute; a VARRAY of numbers; a nested table of texts; a nested
// table of objects. A read that succeeds is written again and read back.
// Any error must be the module's own; a foreign exception aborts.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>

#include "ObjectFixture.h"
#include "oracle/direct/OraNetPicklers.h"

using namespace kw;
using namespace kw::test;

namespace {

struct TImageWorld {
  ObjectWorld w;
  TNetTypeDescriptor* person;
  TNetTypeDescriptor* holder;
  TNetTypeDescriptor* numbers;
  TNetTypeDescriptor* texts;
  TNetTypeDescriptor* people;

  TImageWorld() {
    person = &w.Type(Cat({Varchar(10), Number(5)}), "PERSON", 1, true);
    holder = &w.Type(Cat({Number(9, 2), Varchar(40), Op({pickle::opDate}), Op({pickle::opBinaryDouble}),
                          Embedded({Varchar(20), Number(5)}), Op({pickle::opRef})}),
                     "HOLDER", 2, true);
    for (auto& e : holder->Entries)
      if (e->TypeCode == OCI_TYPECODE_REF) e->Type = person;
    numbers = &w.Type(Collection(5, true, Number()), "NUMS", 3);
    texts = &w.Type(Collection(0, false, Varchar(10)), "TEXTS", 4);
    people = &w.Type(Collection(0, false, Op({pickle::opObject, 0, 0, 0, 0, 0})), "PEOPLE", 5);
    if (people->Element) people->Element->Type = person;
  }
};

TImageWorld& World() {
  static TImageWorld* world = new TImageWorld;
  return *world;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "foreign error in the image reader: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TImageWorld& world = World();
  TNetTypeDescriptor* const types[] = {world.holder, world.numbers, world.texts, world.people};
  TNetTypeDescriptor& type = *types[data[0] % 4];
  const TBytes image(data + 1, data + size);
  try {
    std::unique_ptr<TNetObjectInstance> instance = type.CreateInstance(pickle::kDefaultDuration);
    if (!instance) return 0;
    type.Unpickle(image, *instance);
    const TBytes again = type.Pickle(*instance);
    std::unique_ptr<TNetObjectInstance> copy = type.CreateInstance(pickle::kDefaultDuration);
    type.Unpickle(again, *copy);
  } catch (const kw::Exception&) {
  } catch (const std::bad_alloc&) {
    Fail("out of memory");
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  return 0;
}
