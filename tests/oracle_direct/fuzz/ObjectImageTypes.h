// The object types the image fuzz target reads images of, built from type
// images without a server: an object with an embedded object, a VARRAY of
// NUMBER, nested tables of text and of objects, a FLOAT, BINARY_FLOAT and
// TIMESTAMP object, XMLTYPE, and an object with a REF attribute (a run of
// the REF's bytes). The seed writer makes the same shapes on
// the test server's side.
#pragma once

#include <memory>
#include <vector>

#include "ObjectFixture.h"

namespace kw::fuzz {

enum TImageType : uint8_t { itPerson, itNumbers, itTexts, itAddresses, itScalars, itXml, itHolder, itCount };

// The OID of the person type (its images may carry it in a prefix).
constexpr uint8_t kPersonOidSeed = 1;

struct TImageTypes {
  test::ObjectWorld World;
  std::vector<TNetTypeDescriptor*> Types;

  TImageTypes() {
    using namespace test;
    using namespace pickle;
    const Bytes address = Embedded({Varchar(20), Number(5)});
    Types.resize(itCount);
    Types[itPerson] =
        &World.Type(Cat({Varchar(4000), Number(9, 2), Op({opDate}), address}), "PERSON", kPersonOidSeed);
    Types[itNumbers] = &World.Type(Collection(5, true, Number(9, 2)), "NUMS", 2);
    Types[itTexts] = &World.Type(Collection(0, false, Varchar(10)), "TEXTS", 3);
    // A collection's object element is a type of its own, which a type
    // load names; here it is set by hand.
    TNetTypeDescriptor& addressType = World.Type(Cat({Varchar(20), Number(5)}), "ADDR", 9);
    auto addresses = std::make_unique<TNetTypeDescriptor>(&World.ctx, "SCOTT", "ADDRS");
    addresses->Oid = Oid(4);
    addresses->Version = 1;
    addresses->ParseTypeImage(TypeImage(Collection(0, false, address), 3, false, 0, 1));
    addresses->Element->Type = &addressType;
    addresses->Element->TypeOid = addressType.Oid;
    addresses->Element->TypeCode = addressType.TypeCode;
    addresses->ComputeLayout();
    Types[itAddresses] = addresses.get();
    World.types.push_back(std::move(addresses));
    Types[itScalars] = &World.Type(Cat({Op({opFloat, 126}), Op({opBinaryFloat}), Op({opBinaryDouble}),
                                        Op({opRaw, 0, 8}), Op({opTimestamp, 6}),
                                        Op({opInterval, kIntervalYearToMonth, 2, 0}),
                                        Varchar(20, SQLCS_NCHAR, 2000)}),
                                   "SCALARS", 5, true);
    auto xml = std::make_unique<TNetTypeDescriptor>(&World.ctx, "SYS", "XMLTYPE");
    xml->ParseTypeImage(TypeImage(Op({opObject, 0, 0, 0, 0, kObjectKindOpaque}), 1, true));
    Types[itXml] = xml.get();
    World.types.push_back(std::move(xml));
    // The dictionary names a REF attribute's type; here the person type.
    Types[itHolder] = &World.Type(Cat({Number(5), Op({opRef})}), "HOLDER", 6);
    Types[itHolder]->Entries[1]->Type = Types[itPerson];
  }
};

}  // namespace kw::fuzz
