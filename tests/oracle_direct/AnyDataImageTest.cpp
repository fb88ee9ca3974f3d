// SYS.ANYDATA values of Direct mode: the image of each kind of content
// byte for byte, images read back into values, the entries that describe,
// access and convert them, and the errors of images a server may send
// (cut, unknown type parts, wrong flags).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EntryTable.h"
#include "ObjectFixture.h"
#include "oracle/client/OraCall.h"
#include "oracle/direct/OraNetEntryChecks.h"
#include "oracle/direct/OraNetTypeCache.h"

namespace kw::test {
namespace {

using namespace pickle;

// The connection's types: SCOTT.P (NAME VARCHAR2(10), AGE NUMBER), OID seed 3.
class PersonLoader : public TNetTypeLoader {
 public:
  // Either the OID or the name is enough to match, since a type may be asked for in both ways. All
  // identifying fields are filled in afterwards, so both ways end in the same description. The
  // attributes must be parsed before the layout is computed from them.
  void LoadShape(TNetTypeDescriptor& t) override {
    if (t.Oid != Oid(3) && t.Name != "P") throw EDBError(4043, "ORA-04043: object does not exist\n");
    t.Schema = "SCOTT";
    t.Name = "P";
    t.Oid = Oid(3);
    t.Version = 1;
    t.ParseTypeImage(TypeImage(Cat({Varchar(10), Number()})));
    t.ComputeLayout();
  }
  // Names are matched to attributes by position: NAME goes to the VARCHAR2(10) and AGE to the
  // NUMBER of the type image above.
  void LoadMembers(TNetTypeDescriptor& t) override { t.ApplyAttributes({{"NAME", "", "", ""}, {"AGE", "", "", ""}}); }
};

// anyType keeps the address of w.ctx, so w has to be declared first: it is then built before the
// type and destroyed after it.
struct AnyWorld {
  ObjectWorld w;
  TNetTypeDescriptor anyType{&w.ctx, "SYS", "ANYDATA"};
  AnyWorld() {
    // New() relies on this description: CreateInstance must give a TNetAnyDataInstance for it,
    // which the cast there checks.
    anyType.TypeCode = OCI_TYPECODE_OPAQUE;
    anyType.Oid = Oid(0x40);
    w.ctx.TypeCache().SetLoader(std::make_unique<PersonLoader>());
  }
  std::unique_ptr<TNetAnyDataInstance> New() {
    auto made = anyType.CreateInstance(kDefaultDuration);
    auto* any = dynamic_cast<TNetAnyDataInstance*>(made.get());
    EXPECT_NE(any, nullptr);
    // Ownership moves from the base pointer to the derived one. made has to let go, or both would
    // delete the same instance.
    made.release();
    return std::unique_ptr<TNetAnyDataInstance>(any);
  }
  // A NUMBER slot: the length byte, then the bytes.
  static Bytes NumberSlot(const Bytes& number) {
    // The slot always has its full size, with zeros after the number, so whole slots can be
    // compared: 42 gives 2, C1, 2B and then zeros.
    Bytes slot(kNumberSlot, 0);
    slot[0] = uint8_t(number.size());
    std::memcpy(slot.data() + 1, number.data(), number.size());
    return slot;
  }
  // The whole image of an ANYDATA body.
  static Bytes Image(const Bytes& body) {
    // The third byte counts the header as well as the body. It is a single byte, so this helper
    // suits only short bodies.
    Bytes b{kOpaqueImage, kImageVersion, uint8_t(body.size() + kOpaqueHeaderShort)};
    b.insert(b.end(), body.begin(), body.end());
    return b;
  }
};

// 42 as a NUMBER: C1 2B.
const Bytes kFortyTwo = {0xC1, 0x2B};

// The bodies share one layout: two version bytes, a two-byte flag word, a two-byte type code, then
// 0 and a four-byte length before the value, or a lone FF for NULL. For 42 this reads code 2, not
// null, length 2, C1 2B.
TEST(DirectAnyData, ImagesOfEachContent) {
  AnyWorld a;
  {
    auto any = a.New();
    any->SetValueType(OCI_TYPECODE_NUMBER, nullptr, 0);
    const Bytes slot = AnyWorld::NumberSlot(kFortyTwo);
    any->SetValue(slot.data(), kIndNotNull);
    EXPECT_EQ(a.anyType.Pickle(*any), AnyWorld::Image({1, 1, 0x02, 0x02, 0, 2, 0, 0, 0, 0, 2, 0xC1, 0x2B}));
  }
  {
    auto any = a.New();
    any->SetValueType(OCI_TYPECODE_VARCHAR2, nullptr, 0);
    TNetString text(&a.w.env);
    text.SetText(reinterpret_cast<const uint8_t*>("xy"), 2);
    // A text is passed as its handle, not as its characters; the image then holds the two
    // characters behind a length of 2.
    any->SetValue(text.GetHandle(), kIndNotNull);
    EXPECT_EQ(a.anyType.Pickle(*any), AnyWorld::Image({1, 1, 0x02, 0x02, 0, 9, 0, 0, 0, 0, 2, 'x', 'y'}));
  }
  {
    // DATE 2024-03-05 10:20:30.
    auto any = a.New();
    any->SetValueType(OCI_TYPECODE_DATE, nullptr, 0);
    uint8_t slot[kDateSlot] = {};
    const int16_t year = 2024;
    // The year is a 16-bit number in the machine's own byte order, the other fields are single
    // bytes. In the image, 2024 becomes century and year, each plus 100 (120, 124), and the hour,
    // minute and second are each one higher: 10:20:30 gives 11, 21, 31.
    std::memcpy(slot, &year, 2);
    slot[2] = 3, slot[3] = 5, slot[4] = 10, slot[5] = 20, slot[6] = 30;
    any->SetValue(slot, kIndNotNull);
    EXPECT_EQ(a.anyType.Pickle(*any),
              AnyWorld::Image({1, 1, 0x02, 0x02, 0, 12, 0, 0, 0, 0, 7, 120, 124, 3, 5, 11, 21, 31}));
  }
  {
    // A typed NULL: the type part, then no value.
    auto any = a.New();
    any->SetValueType(OCI_TYPECODE_NUMBER, nullptr, 0);
    any->SetValue(nullptr, kIndNull);
    EXPECT_EQ(a.anyType.Pickle(*any), AnyWorld::Image({1, 1, 0x02, 0x02, 0, 2, 0xFF}));
  }
  {
    // An object: flag word 0x0204, its type's OID and version 1, then the
    // object's own image.
    TNetTypeDescriptor& person = *a.w.ctx.GetTypeByOID(Oid(3));
    auto p = person.CreateInstance(kDefaultDuration);
    SetText(*p, 0, "ann", &a.w.env);
    SetNumber(*p, 1, {0xC1, 0x1F});
    p->SetNull(false);
    auto any = a.New();
    any->SetValueType(OCI_TYPECODE_OBJECT, &person, 0);
    any->SetValue(p.get(), kIndNotNull);
    const Bytes inner = person.Pickle(*p);
    Bytes body = {1, 1, 0x02, 0x04, 0, 108};
    body.insert(body.end(), person.Oid.begin(), person.Oid.end());
    // The version as two bytes, 0 and 1, then the 0 that says a value follows. Its four-byte
    // length comes next.
    body.insert(body.end(), {0, 1, 0});
    Put4(body, uint32_t(inner.size()));
    body.insert(body.end(), inner.begin(), inner.end());
    EXPECT_EQ(a.anyType.Pickle(*any), AnyWorld::Image(body));
    // Read back: the object by its OID, a copy of the one written.
    auto back = a.New();
    a.anyType.Unpickle(AnyWorld::Image(body), *back);
    EXPECT_EQ(back->ValueTypeCode(), OCI_TYPECODE_OBJECT);
    EXPECT_EQ(back->GetValueType(), &person);
    const TNetAnyDataInstance::TAccess v = back->GetValue();
    // IsInstance has to be checked before the cast: Value points to an object instance here,
    // whereas for a NUMBER it points to a slot.
    ASSERT_TRUE(v.IsInstance);
    auto* object = static_cast<TNetObjectInstance*>(v.Value);
    ASSERT_NE(object, nullptr);
    // The object read back must be a separate instance, so that it doesn't depend on the one that
    // was written.
    EXPECT_NE(object, p.get());
    EXPECT_EQ(*v.Indicator, kIndNotNull);
    EXPECT_EQ(GetText(*object, 0), "ann");
    EXPECT_EQ(GetNumber(*object, 1), Bytes({0xC1, 0x1F}));
  }
}

// One instance takes several images in turn, and each must fully replace the type and value of the
// one before. The result of GetValue is fetched again after every read for the same reason.
TEST(DirectAnyData, ImagesReadBackIntoValues) {
  AnyWorld a;
  auto any = a.New();
  a.anyType.Unpickle(AnyWorld::Image({1, 1, 0x02, 0x02, 0, 2, 0, 0, 0, 0, 2, 0xC1, 0x2B}), *any);
  EXPECT_EQ(any->ValueTypeCode(), OCI_TYPECODE_NUMBER);
  TNetAnyDataInstance::TAccess v = any->GetValue();
  ASSERT_NE(v.Value, nullptr);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(v.Value), static_cast<uint8_t*>(v.Value) + kNumberSlot),
            AnyWorld::NumberSlot(kFortyTwo));
  EXPECT_EQ(*v.Indicator, kIndNotNull);
  // The long version form and a text content: a string of the caller's.
  a.anyType.Unpickle(AnyWorld::Image({2, 0, 0, 0, 0, 1, 0x02, 0x02, 0, 9, 0, 0, 0, 0, 1, 'q'}), *any);
  v = any->GetValue();
  // For a text, Value is the address of a slot that holds the handle, so the handle is taken from
  // the slot rather than by casting Value itself.
  auto* text = HandleAt<TNetString>(static_cast<uint8_t*>(v.Value));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetAsString(), "q");
  // No value: a typed NULL.
  a.anyType.Unpickle(AnyWorld::Image({1, 1, 0x02, 0x02, 0, 12, 0xFF}), *any);
  EXPECT_EQ(any->ValueTypeCode(), OCI_TYPECODE_DATE);
  v = any->GetValue();
  EXPECT_EQ(v.Value, nullptr);
  EXPECT_EQ(*v.Indicator, kIndNull);
  // A copy carries the image.
  a.anyType.Unpickle(AnyWorld::Image({1, 1, 0x02, 0x02, 0, 2, 0, 0, 0, 0, 2, 0xC1, 0x2B}), *any);
  auto copy = a.New();
  copy->Assign(*any);
  // Comparing the two images checks type and value in one go.
  EXPECT_EQ(a.anyType.Pickle(*copy), a.anyType.Pickle(*any));
}

TEST(DirectAnyData, BadImagesAreErrors) {
  AnyWorld a;
  const Bytes good = AnyWorld::Image({1, 1, 0x02, 0x02, 0, 2, 0, 0, 0, 0, 2, 0xC1, 0x2B});
  struct Case {
    const char* what;
    Bytes image;
    int32_t code;
  };
  // The length of 22 agrees with the bytes that follow, so the image is well formed. The number is
  // one byte too long, as a NUMBER has at most 21.
  Bytes oversized = {1, 1, 0x02, 0x02, 0, 2, 0, 0, 0, 0, 22};
  oversized.insert(oversized.end(), 22, 0xC1);
  // The expected code depends on what runs out. A number cut short, such as a flag word with one
  // byte, gives errNumberPastEnd; data shorter than its length, such as 9 claimed and 1 present,
  // gives errBytesPastEnd. Parts that are complete but not understood give 3115: type code 0x03E7
  // (999), flag words 0x0222 and 0x0203, or code 108 under 0x0202, where an object has 0x0204 and
  // its OID.
  const Case cases[] = {
      {"cut image", Bytes(good.begin(), good.end() - 1), errBytesPastEnd},
      {"cut in the type part", AnyWorld::Image({1, 1, 0x02}), errNumberPastEnd},
      {"value length past the body", AnyWorld::Image({1, 1, 0x02, 0x02, 0, 2, 0, 0, 0, 0, 9, 0xC1}),
       errBytesPastEnd},
      {"unknown type code", AnyWorld::Image({1, 1, 0x02, 0x02, 0x03, 0xE7, 0xFF}), 3115},
      {"a REF content cut in its OID", AnyWorld::Image({1, 1, 0x02, 0x02, 0, 110, 0, 0, 0}), errBytesPastEnd},
      {"unsupported flag", AnyWorld::Image({1, 1, 0x02, 0x22, 0, 2, 0xFF}), 3115},
      {"numbered type part", AnyWorld::Image({1, 1, 0x02, 0x03, 0, 2, 0, 0, 0, 1, 0, 0xFF}), 3115},
      {"object without its OID", AnyWorld::Image({1, 1, 0x02, 0x02, 0, 108, 0xFF}), 3115},
      {"header length below the header", {kOpaqueImage, kImageVersion, 2}, errBytesPastEnd},
  };
  for (const Case& c : cases) {
    auto any = a.New();
    EXPECT_EQ(CodeOf([&] { a.anyType.Unpickle(c.image, *any); }), c.code) << c.what;
    // Nothing half-read is left behind.
    if (c.code != 0) EXPECT_EQ(CodeOf([&] { any->GetValue(); }), 0) << c.what;
  }
  // A REF content (the OID of the type it refers to, no value) is read.
  {
    auto ref = a.New();
    // Sixteen OID bytes, the version 0, 1 and then FF for no value. The cut case in the table
    // above stops after three of the sixteen.
    EXPECT_EQ(CodeOf([&] {
                a.anyType.Unpickle(AnyWorld::Image({1, 1, 0x02, 0x02, 0, 110, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                    0, 0, 0, 0, 1, 0xFF}),
                                   *ref);
              }),
              0);
    EXPECT_EQ(ref->ValueTypeCode(), OCI_TYPECODE_REF);
    EXPECT_TRUE(ref->ValueImage.empty());
  }
  // A NUMBER of more bytes than a NUMBER has is refused when read.
  auto any = a.New();
  // Reading the image succeeds, because its value is only converted when GetValue asks for it. The
  // error therefore shows up in the next call.
  a.anyType.Unpickle(AnyWorld::Image(oversized), *any);
  EXPECT_EQ(CodeOf([&] { any->GetValue(); }), errBytesPastEnd);
}

TEST(DirectAnyData, EntriesDescribeAccessAndConvert) {
  AnyWorld a;
  EntryTable t;
  TNetErrorHandle error(&a.w.env);
  void* svc = a.w.ctx.GetHandle();
  void* err = error.GetHandle();
  // owned keeps the instance alive for the whole test, and any is only its handle.
  // OCIAnyDataConvert gets the address of any but fills the existing instance, so the handle must
  // be unchanged afterwards.
  auto owned = a.New();
  void* any = owned->GetHandle();
  const Bytes slot = AnyWorld::NumberSlot(kFortyTwo);
  const int16_t notNull = kIndNotNull;
  ASSERT_EQ(t.Call<oci8::OCIAnyDataConvert>(svc, err, ub2(OCI_TYPECODE_NUMBER), static_cast<void*>(nullptr),
                                            ub2(kDefaultDuration), static_cast<const void*>(&notNull),
                                            static_cast<const void*>(slot.data()), ub4(kNumberSlot), &any),
            OCI_SUCCESS);
  EXPECT_EQ(any, owned->GetHandle());
  ub2 code = 0;
  // Starts as a non-null value, so the null found later proves that the entry wrote it: a NUMBER
  // has no type descriptor.
  void* type = reinterpret_cast<void*>(1);
  ASSERT_EQ(t.Call<oci8::OCIAnyDataGetType>(svc, err, any, &code, &type), OCI_SUCCESS);
  EXPECT_EQ(code, OCI_TYPECODE_NUMBER);
  EXPECT_EQ(type, nullptr);
  // Both bytes start as AA, so two zeros show that the full 16-bit indicator was written.
  uint8_t indicator[8] = {0xAA, 0xAA};
  void* value = nullptr;
  ub4 length = 0;
  ASSERT_EQ(t.Call<oci8::OCIAnyDataAccess>(svc, err, any, ub2(OCI_TYPECODE_NUMBER), static_cast<void*>(nullptr),
                                           static_cast<void*>(indicator), static_cast<void*>(&value), &length),
            OCI_SUCCESS);
  EXPECT_EQ(length, kNumberSlot);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(value), static_cast<uint8_t*>(value) + kNumberSlot), slot);
  EXPECT_EQ(indicator[0], 0);
  EXPECT_EQ(indicator[1], 0);
  // A NULL ANYDATA has no type, whatever it held.
  owned->SetNull(true);
  ASSERT_EQ(t.Call<oci8::OCIAnyDataGetType>(svc, err, any, &code, &type), OCI_SUCCESS);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(t.Call<oci8::OCIAnyDataAccess>(svc, err, any, ub2(OCI_TYPECODE_NUMBER), static_cast<void*>(nullptr),
                                           static_cast<void*>(indicator), static_cast<void*>(&value), &length),
            OCI_ERROR);
  // Cleared so that the next failure comes from the differing type and not from the NULL.
  owned->SetNull(false);
  // Another type than the value's: ORA-22626.
  EXPECT_EQ(t.Call<oci8::OCIAnyDataAccess>(svc, err, any, ub2(OCI_TYPECODE_DATE), static_cast<void*>(nullptr),
                                           static_cast<void*>(indicator), static_cast<void*>(&value), &length),
            OCI_ERROR);
  EXPECT_EQ(error.LastCode, 22626);
  // A type no ANYDATA holds is refused and leaves no value.
  EXPECT_EQ(t.Call<oci8::OCIAnyDataConvert>(svc, err, ub2(999), static_cast<void*>(nullptr), ub2(kDefaultDuration),
                                            static_cast<const void*>(&notNull),
                                            static_cast<const void*>(slot.data()), ub4(kNumberSlot), &any),
            OCI_ERROR);
  // The 42 converted earlier is gone too: a refused conversion empties the instance instead of
  // keeping the old value.
  EXPECT_EQ(owned->ValueTypeCode(), 0);
  // A handle of another kind is no ANYDATA.
  TNetString text(&a.w.env);
  // A genuine handle of the wrong kind gives OCI_INVALID_HANDLE, not the OCI_ERROR that a bad type
  // or value gives, both where the handle is passed directly and where its address is passed.
  void* notAny = text.GetHandle();
  EXPECT_EQ(t.Call<oci8::OCIAnyDataGetType>(svc, err, notAny, &code, &type), OCI_INVALID_HANDLE);
  EXPECT_EQ(t.Call<oci8::OCIAnyDataConvert>(svc, err, ub2(OCI_TYPECODE_NUMBER), static_cast<void*>(nullptr),
                                            ub2(kDefaultDuration), static_cast<const void*>(&notNull),
                                            static_cast<const void*>(slot.data()), ub4(kNumberSlot), &notAny),
            OCI_INVALID_HANDLE);
  // A text content must be a text handle.
  EXPECT_EQ(t.Call<oci8::OCIAnyDataConvert>(svc, err, ub2(OCI_TYPECODE_VARCHAR2), static_cast<void*>(nullptr),
                                            ub2(kDefaultDuration), static_cast<const void*>(&notNull),
                                            static_cast<const void*>(slot.data()), ub4(0), &any),
            OCI_ERROR);
}

}  // namespace
}  // namespace kw::test
