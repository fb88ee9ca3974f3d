/*
 * Checks object types, the attribute paths resolved through them, and shared objects carried in
 * variants. A type owns its attributes, an attribute may point to a further type, and a path such
 * as ADDRESS.STREET walks from one to the next, giving one chain link per step. The variant tests
 * turn an object into a by-reference variant and back. That variant does not keep the object
 * alive, so the way back has to reject addresses that are no longer shared objects.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "StoreFixture.h"
#include "base/KwErrors.h"
#include "base/KwVariant.h"
#include "memdata/MemData.ObjectTypes.h"
#include "memdata/MemData.VariantObject.h"

namespace kw {
namespace {

// The type takes over the attribute, and the returned pointer is a plain one that the caller must
// not delete. Scalars pass no sub-type.
TAttribute* AddAttr(TObjectType& t, const std::string& name, TDataTypeCode type, TObjectType* sub = nullptr,
                    int32_t size = 8) {
  auto a = std::make_unique<TAttribute>();
  a->Name = name;
  a->DataType = type;
  a->Size = size;
  a->SetObjectType(sub);
  return t.AddAttribute(std::move(a));
}

// PERSON (object): NAME, ADDRESS (object: STREET), PHONES (array[3] of number)
struct Types {
  Ref<TObjectType> address = MakeRef<TObjectType>();
  Ref<TObjectType> phones = MakeRef<TObjectType>();
  Ref<TObjectType> person = MakeRef<TObjectType>();
  Types() {
    address->DataType = dtObject;
    AddAttr(*address, "STREET", dtAnsiString);
    phones->DataType = dtArray;
    phones->Size = 3;
    AddAttr(*phones, "ELEMENT", dtInt32);
    person->DataType = dtObject;
    AddAttr(*person, "Name", dtAnsiString);
    AddAttr(*person, "ADDRESS", dtObject, address.get());
    AddAttr(*person, "PHONES", dtArray, phones.get());
  }
};

TEST(MemDataObjectType, PathsResolveCaseInsensitively) {
  Types t;
  EXPECT_EQ(t.person->FindAttribute("name"), t.person->GetAttribute(0));
  EXPECT_EQ(t.person->FindAttribute("address.street"), t.address->GetAttribute(0));
  // One name with an index gives two links: PHONES with Index -1, meaning no index, and then
  // ELEMENT with Index 2. AsString leaves the name ELEMENT out and writes only the index.
  TAttributeChain* chain = t.person->AttributeChainByName("PHONES[2]");
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->Attribute->Name, "PHONES");
  EXPECT_EQ(chain->Index, -1);
  ASSERT_NE(chain->Inner, nullptr);
  EXPECT_EQ(chain->Inner->Attribute->Name, "ELEMENT");
  EXPECT_EQ(chain->Inner->Index, 2);
  EXPECT_EQ(chain->AsString(), "PHONES[2]");
  EXPECT_EQ(chain->GetLast(), chain->Inner);
  delete chain->GetLast();  // deleting any link deletes the chain
}

TEST(MemDataObjectType, ElementStepThenName) {
  auto elem = MakeRef<TObjectType>();
  elem->DataType = dtObject;
  AddAttr(*elem, "B", dtInt32);
  auto coll = MakeRef<TObjectType>();
  coll->DataType = dtArray;
  AddAttr(*coll, "ELEMENT", dtObject, elem.get());
  // The path starts at the collection itself, so its first link is already the element step and no
  // outer name precedes the bracket.
  TAttributeChain* chain = coll->AttributeChainByName("[1].B");
  EXPECT_EQ(chain->Attribute->Name, "ELEMENT");
  EXPECT_EQ(chain->Index, 1);
  EXPECT_EQ(chain->Inner->Attribute->Name, "B");
  EXPECT_EQ(chain->AsString(), "[1].B");
  delete chain;
  // «A[3].B» text of a three-step chain.
  auto outer = MakeRef<TObjectType>();
  AddAttr(*outer, "A", dtArray, coll.get());
  // This adds a link for A in front: A, then ELEMENT with index 3, then B. The dot appears only
  // before a name that follows another step.
  TAttributeChain* c2 = outer->AttributeChainByName("A[3].B");
  EXPECT_EQ(c2->AsString(), "A[3].B");
  delete c2;
}

TEST(MemDataObjectType, FailingPaths) {
  Types t;
  // In order: a step into a scalar, an index that is no number, an unclosed bracket, an unknown
  // name at the top, an unknown name inside ADDRESS, and an index on a scalar. FindAttribute
  // answers null for each, while AttributeChainByName throws and quotes the whole path, not just
  // the failing step.
  const char* bad[] = {"NAME.X", "PHONES[x]", "PHONES[1", "NOPE", "ADDRESS.NOPE", "NAME[1]"};
  for (const char* p : bad) {
    EXPECT_EQ(t.person->FindAttribute(p), nullptr) << p;
    try {
      t.person->AttributeChainByName(p);
      FAIL() << p;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Attribute ") + p + " not found");
    }
  }
}

TEST(MemDataObjectType, DBObjectDefaultsAndCounts) {
  struct Obj : TDBObject {
    bool GetIsNull() const override { return false; }
  };
  Types t;
  auto o = MakeRef<Obj>();
  o->SetObjectType(t.person.get());
  // One reference is held by t.person and one by the object; setting null below gives the second
  // back.
  EXPECT_EQ(t.person->RefCount(), 2);
  // The pointer and both flags start out different from the expected results, so the checks pass
  // only if the base class call really writes them.
  void* p = reinterpret_cast<void*>(1);
  uint16_t len = 5;
  bool blank = false, noCopy = false;
  o->GetAttributeValue("NAME", p, len, blank, noCopy);
  EXPECT_TRUE(blank && noCopy);
  EXPECT_EQ(p, nullptr);
  EXPECT_TRUE(o->GetAttrIsNull("NAME"));
  o->SetObjectType(nullptr);
  EXPECT_EQ(t.person->RefCount(), 1);
}

TEST(MemDataVariantObject, SharedObjectInVariant) {
  auto obj = MakeRef<TVariantObject>();
  Variant v;
  SharedObjectToVariant(obj.get(), v);
  EXPECT_EQ(v.VType(), varByRef);
  EXPECT_EQ(VariantToSharedObject(v), obj.get());
  EXPECT_EQ(obj->RefCount(), 1);  // the variant holds no reference
  EXPECT_EQ(VariantToSharedObject(Variant()), nullptr);
  EXPECT_EQ(VariantToSharedObject(Variant::Null()), nullptr);
  // An empty, a Null and a null-pointer variant all read back as no object, without an error.
  EXPECT_EQ(VariantToSharedObject(Variant::FromRef(0, nullptr)), nullptr);
  int plain = 0;
  try {
    // A by-reference variant may point to anything, here an int, and such a pointer is refused
    // with an exception. A variant that is not by reference fails an assertion instead.
    VariantToSharedObject(Variant::FromRef(0, &plain));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid SharedObject");
  }
  EXPECT_THROW(VariantToSharedObject(Variant(int32_t(3))), EAssertionFailed);
}

TEST(MemDataVariantObject, DestroyedObjectIsNoLongerAccepted) {
  Variant v;
  {
    auto obj = MakeRef<TVariantObject>();
    SharedObjectToVariant(obj.get(), v);
  }
  // The only reference ended with the block, but v still carries the old address, and the lookup
  // throws for it.
  EXPECT_THROW(VariantToSharedObject(v), Exception);
}

}  // namespace
}  // namespace kw
