// Object types from the test server through the loaded Direct table: a
// type created in SQL, found by OCITypeByName, described by name and by
// descriptor, and an instance built and read back through the object
// entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EntryTableServer.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/direct/OraNetEntryChecks.h"
#include "oracle/direct/OraNetInstances.h"
#include "oracle/direct/OraNetTypeDescriptor.h"

namespace kw::test {
namespace {

// Runs the object-type entries of the call table against a server, from type lookup to a filled
// instance copied through its byte image. SetUp recreates three types, one of which embeds an
// object and a collection. The helper methods wrap single table calls with the fixture's handles,
// and the tests chain them: a name gives a descriptor, the descriptor gives attributes or an
// instance, and a path of names reaches into the instance. As the types are dropped and recreated
// before every test, the account needs the right to create types, and two runs on one account
// would disturb each other.
class ObjectEntriesServer : public EntryTableServer {
 protected:
  void SetUp() override {
    EntryTableServer::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // tested here before the types are touched.
    if (IsSkipped() || HasFatalFailure()) return;
    // The results are ignored because the types may not exist yet; FORCE drops a type even while
    // another depends on it.
    for (const char* type : {"OE_PERSON", "OE_ADDR", "OE_NUMS"}) Run(std::string("DROP TYPE ") + type + " FORCE");
    ASSERT_EQ(Run("CREATE TYPE OE_ADDR AS OBJECT (STREET VARCHAR2(20), ZIP NUMBER(5))"), 0) << Error();
    ASSERT_EQ(Run("CREATE TYPE OE_NUMS AS VARRAY(3) OF NUMBER"), 0) << Error();
    // Last, because it names the other two types.
    ASSERT_EQ(Run("CREATE TYPE OE_PERSON AS OBJECT (NAME VARCHAR2(30), HOME OE_ADDR, LUCKY OE_NUMS)"), 0) << Error();
  }

  sword TypeByName(const std::string& schema, const std::string& name, void** type) {
    return t.Call<oci8::OCITypeByName>(env, err, static_cast<const void*>(ctx),
                                       reinterpret_cast<const OraText*>(schema.data()), ub4(schema.size()),
                                       reinterpret_cast<const OraText*>(name.data()), ub4(name.size()),
                                       static_cast<const OraText*>(nullptr), ub4(0), ub2(OCI_DURATION_SESSION), 0,
                                       type);
  }
  // pointerType says how object is read: OCI_OTYPE_NAME takes it as text of the given length,
  // OCI_OTYPE_PTR as a type descriptor, for which the callers pass length 0.
  sword Describe(void* describe, const void* object, ub4 length, ub1 pointerType) {
    return t.Call<oci8::OCIDescribeAny>(ctx, err, const_cast<void*>(object), length, pointerType, ub1(0),
                                        ub1(OCI_PTYPE_TYPE), describe);
  }
  // T must have the width the attribute is stored in, since the call writes through a bare pointer
  // and is given no size: ub2 for type codes, ub4 for OCI_ATTR_NUM_ELEMS, void* for handles.
  template <class T>
  T Attr(void* h, ub4 attribute) {
    T value{};
    EXPECT_EQ(t.Call<oci8::OCIAttrGet>(h, OCI_DTYPE_PARAM, &value, static_cast<ub4*>(nullptr), attribute, err), 0)
        << attribute;
    return value;
  }
  // The call yields a pointer and a byte count; the text is copied by that count without relying
  // on a terminator, and a null pointer becomes an empty string.
  std::string TextAttr(void* h, ub4 attribute) {
    OraText* text = nullptr;
    ub4 size = 0;
    EXPECT_EQ(t.Call<oci8::OCIAttrGet>(h, OCI_DTYPE_PARAM, &text, &size, attribute, err), 0) << attribute;
    return text ? std::string(reinterpret_cast<const char*>(text), size) : std::string();
  }
  void* Param(void* h, ub4 position) {
    void* p = nullptr;
    EXPECT_EQ(t.Call<oci8::OCIParamGet>(h, OCI_DTYPE_PARAM, err, &p, position), 0) << position;
    return p;
  }
  // Each name in path goes one level deeper, so HOME, ZIP is the ZIP inside HOME; the arrays hold
  // at most four names. On success null is the indicator, -1 for a null attribute, and value
  // points at the attribute's storage, which for strings and collections holds a pointer.
  sword GetAttr(void* instance, void* type, std::initializer_list<const char*> path, sb2& null, void*& value) {
    const OraText* names[4];
    ub4 lengths[4];
    ub4 n = 0;
    for (const char* p : path) names[n] = reinterpret_cast<const OraText*>(p), lengths[n++] = ub4(std::strlen(p));
    void *nullStruct = nullptr, *attrType = nullptr;
    return t.Call<oci8::OCIObjectGetAttr>(env, err, instance, nullptr, type, names, lengths, n,
                                          static_cast<const ub4*>(nullptr), ub4(0), &null, &nullStruct, &value,
                                          &attrType);
  }
  // Mirror of GetAttr with the same limit of four names. A null value with indicator 0 marks an
  // object or collection attribute as not null without supplying content.
  sword SetAttr(void* instance, void* type, std::initializer_list<const char*> path, sb2 null, const void* value) {
    const OraText* names[4];
    ub4 lengths[4];
    ub4 n = 0;
    for (const char* p : path) names[n] = reinterpret_cast<const OraText*>(p), lengths[n++] = ub4(std::strlen(p));
    return t.Call<oci8::OCIObjectSetAttr>(env, err, instance, nullptr, type, names, lengths, n,
                                          static_cast<const ub4*>(nullptr), ub4(0), null,
                                          static_cast<const void*>(nullptr), value);
  }
};

TEST_F(ObjectEntriesServer, TypeByNameAndDescribe) {
  void* person = nullptr;
  ASSERT_EQ(TypeByName("SCOTT", "OE_PERSON", &person), 0) << Error();
  ASSERT_NE(person, nullptr);
  void* again = nullptr;
  ASSERT_EQ(TypeByName("", "OE_PERSON", &again), 0) << Error();
  EXPECT_EQ(again, person);
  // Not null at the start, to prove that a failed lookup clears it.
  void* missing = reinterpret_cast<void*>(1);
  EXPECT_EQ(TypeByName("SCOTT", "OE_MISSING", &missing), OCI_ERROR);
  EXPECT_EQ(Code(), 4043);
  EXPECT_EQ(missing, nullptr);

  void* describe = nullptr;
  Alloc(&describe, OCI_HTYPE_DESCRIBE);
  // By name (unquoted parts upper-cased), and by the descriptor itself.
  const std::string name = "scott.oe_person";
  ASSERT_EQ(Describe(describe, name.data(), ub4(name.size()), OCI_OTYPE_NAME), 0) << Error();
  void* param = nullptr;
  ASSERT_EQ(t.Call<oci8::OCIAttrGet>(describe, OCI_HTYPE_DESCRIBE, &param, static_cast<ub4*>(nullptr),
                                     OCI_ATTR_PARAM, err),
            0);
  EXPECT_EQ(param, person);
  void* nums = nullptr;
  ASSERT_EQ(TypeByName("SCOTT", "OE_NUMS", &nums), 0) << Error();
  ASSERT_EQ(Describe(describe, nums, ub4(0), OCI_OTYPE_PTR), 0) << Error();
  ASSERT_EQ(t.Call<oci8::OCIAttrGet>(describe, OCI_HTYPE_DESCRIBE, &param, static_cast<ub4*>(nullptr),
                                     OCI_ATTR_PARAM, err),
            0);
  EXPECT_EQ(param, nums);
  // Quoted parts keep their case, and the type is stored in upper case, so this finds nothing
  // while the unquoted name above did.
  const std::string quoted = "\"SCOTT\".\"oe_person\"";
  EXPECT_EQ(Describe(describe, quoted.data(), ub4(quoted.size()), OCI_OTYPE_NAME), OCI_ERROR);
  EXPECT_EQ(Code(), 4043);
  int notAType = 0;
  EXPECT_EQ(Describe(describe, &notAType, ub4(0), OCI_OTYPE_PTR), OCI_INVALID_HANDLE);

  // What the object model reads of the type and its attributes.
  EXPECT_EQ(Attr<ub2>(person, OCI_ATTR_TYPECODE), OCI_TYPECODE_OBJECT);
  EXPECT_EQ(TextAttr(person, OCI_ATTR_NAME), "OE_PERSON");
  EXPECT_EQ(TextAttr(person, OCI_ATTR_SCHEMA_NAME), "SCOTT");
  EXPECT_EQ(Attr<ub2>(person, OCI_ATTR_NUM_TYPE_ATTRS), 3);
  void* list = Attr<void*>(person, OCI_ATTR_LIST_TYPE_ATTRS);
  void* nameAttr = Param(list, 1);
  EXPECT_EQ(TextAttr(nameAttr, OCI_ATTR_NAME), "NAME");
  EXPECT_EQ(Attr<ub2>(nameAttr, OCI_ATTR_TYPECODE), OCI_TYPECODE_VARCHAR2);
  void* home = Param(list, 2);
  EXPECT_EQ(Attr<ub2>(home, OCI_ATTR_TYPECODE), OCI_TYPECODE_OBJECT);
  EXPECT_EQ(TextAttr(home, OCI_ATTR_TYPE_NAME), "OE_ADDR");
  void* lucky = Param(list, 3);
  EXPECT_EQ(Attr<ub2>(lucky, OCI_ATTR_TYPECODE), OCI_TYPECODE_NAMEDCOLLECTION);
  EXPECT_EQ(TextAttr(lucky, OCI_ATTR_TYPE_NAME), "OE_NUMS");
  EXPECT_EQ(Attr<ub2>(nums, OCI_ATTR_COLLECTION_TYPECODE), OCI_TYPECODE_VARRAY);
  void* element = Attr<void*>(nums, OCI_ATTR_COLLECTION_ELEMENT);
  EXPECT_EQ(Attr<ub4>(element, OCI_ATTR_NUM_ELEMS), 3u);
  EXPECT_EQ(Attr<ub2>(element, OCI_ATTR_TYPECODE), OCI_TYPECODE_NUMBER);
  t.Call<oci8::OCIHandleFree>(describe, OCI_HTYPE_DESCRIBE);
}

TEST_F(ObjectEntriesServer, InstanceBuiltAndReadBack) {
  void* type = nullptr;
  ASSERT_EQ(TypeByName("SCOTT", "OE_PERSON", &type), 0) << Error();
  void* person = nullptr;
  ASSERT_EQ(t.Call<oci8::OCIObjectNew>(env, err, static_cast<const void*>(ctx), ub2(OCI_TYPECODE_OBJECT), type,
                                       nullptr, ub2(OCI_DURATION_SESSION), 0, &person),
            0);
  void* text = nullptr;
  ASSERT_EQ(t.Call<oci8::OCIStringAssignText>(env, err, reinterpret_cast<const OraText*>("Ann"), ub4(3), &text), 0);
  // Length byte, exponent byte, then base-100 digits stored plus one: 0xC3 stands for 100^2, and 2
  // and 0x18 are the digits 1 and 23, so 1 * 10000 + 23 * 100 = 12300.
  const uint8_t zip[22] = {3, 0xC3, 2, 0x18};  // 12300
  const uint8_t seven[22] = {2, 0xC1, 8};
  ASSERT_EQ(SetAttr(person, type, {"NAME"}, 0, text), 0);
  ASSERT_EQ(SetAttr(person, type, {"HOME"}, 0, nullptr), 0);
  ASSERT_EQ(SetAttr(person, type, {"HOME", "ZIP"}, 0, zip), 0);
  sb2 null = 0;
  void* value = nullptr;
  ASSERT_EQ(GetAttr(person, type, {"LUCKY"}, null, value), 0);
  void* lucky = nullptr;
  // value is the address of the slot, so the collection pointer has to be copied out of it.
  std::memcpy(&lucky, value, sizeof lucky);
  ASSERT_NE(lucky, nullptr);
  const sb2 notNull = 0;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(t.Call<oci8::OCICollAppend>(env, err, seven, &notNull, lucky), 0);
  EXPECT_EQ(t.Call<oci8::OCICollAppend>(env, err, seven, &notNull, lucky), OCI_ERROR);
  EXPECT_EQ(Code(), 22165);
  // The elements are already in place; this only turns the indicator to not null.
  ASSERT_EQ(SetAttr(person, type, {"LUCKY"}, 0, nullptr), 0);
  EXPECT_EQ(SetAttr(person, type, {"AGE"}, 0, seven), OCI_ERROR);
  void* ind = nullptr;
  ASSERT_EQ(t.Call<oci8::OCIObjectGetInd>(env, err, person, &ind), 0);
  // The first indicator of the structure belongs to the object as a whole; 0 makes the instance
  // itself not null before it is pickled.
  static_cast<sb2*>(ind)[0] = 0;

  // Through the value's image and back into a new instance.
  auto* descriptor = HandleAs<TNetTypeDescriptor>(type);
  void* copy = nullptr;
  ASSERT_EQ(t.Call<oci8::OCIObjectNew>(env, err, static_cast<const void*>(ctx), ub2(OCI_TYPECODE_OBJECT), type,
                                       nullptr, ub2(OCI_DURATION_SESSION), 0, &copy),
            0);
  descriptor->Unpickle(descriptor->Pickle(*HandleAs<TNetObjectInstance>(person)), *HandleAs<TNetObjectInstance>(copy));
  ASSERT_EQ(GetAttr(copy, type, {"NAME"}, null, value), 0);
  EXPECT_EQ(null, 0);
  void* name = nullptr;
  std::memcpy(&name, value, sizeof name);
  const OraText* p = t.api.Call<oci8::OCIStringPtr>(env, name);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), t.api.Call<oci8::OCIStringSize>(env, name)), "Ann");
  ASSERT_EQ(GetAttr(copy, type, {"HOME", "ZIP"}, null, value), 0);
  EXPECT_EQ(null, 0);
  EXPECT_EQ(std::memcmp(value, zip, 4), 0);
  ASSERT_EQ(GetAttr(copy, type, {"HOME", "STREET"}, null, value), 0);
  // STREET was never set, so its null must survive the copy although HOME itself is not null.
  EXPECT_EQ(null, -1);
  ASSERT_EQ(GetAttr(copy, type, {"LUCKY"}, null, value), 0);
  EXPECT_EQ(null, 0);
  std::memcpy(&lucky, value, sizeof lucky);
  sb4 size = 0;
  ASSERT_EQ(t.Call<oci8::OCICollSize>(env, err, lucky, &size), 0);
  EXPECT_EQ(size, 3);
  int exists = 0;
  void *elem = nullptr, *elemInd = nullptr;
  ASSERT_EQ(t.Call<oci8::OCICollGetElem>(env, err, lucky, sb4(2), &exists, &elem, &elemInd), 0);
  EXPECT_EQ(exists, 1);
  EXPECT_EQ(std::memcmp(elem, seven, 3), 0);
  // Only the two instances and the string made here are freed; the string and collections reached
  // through attributes belong to their instances.
  for (void* v : {person, copy, text}) EXPECT_EQ(t.Call<oci8::OCIObjectFree>(env, err, v, ub2(0)), 0);
}

}  // namespace
}  // namespace kw::test
