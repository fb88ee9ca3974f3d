// The object, collection and text entries over hand-built type
// descriptors, called through the loaded Direct table: instances made and
// freed, attributes by name and path, collection positions that stay put
// across deletes, refused positions and refused handles.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "EntryTable.h"
#include "ObjectFixture.h"
#include "oracle/client/OraCall.h"
#include "oracle/direct/OraNetDescribe.h"
#include "oracle/direct/OraNetEntryChecks.h"

namespace kw::test {
namespace {

using namespace pickle;

struct Objects {
  EntryTable t;
  ObjectWorld w;
  TNetErrorHandle error{&w.env};
  void* env = w.env.GetHandle();
  void* err = error.GetHandle();

  explicit Objects(uint32_t mode = 0) : w(mode) {}

  void* New(TNetTypeDescriptor* type, ub2 typeCode = OCI_TYPECODE_OBJECT) {
    void* instance = reinterpret_cast<void*>(1);
    EXPECT_EQ(t.Call<oci8::OCIObjectNew>(env, err, static_cast<const void*>(nullptr), typeCode,
                                         type ? type->GetHandle() : nullptr, nullptr, ub2(kDefaultDuration), 0,
                                         &instance),
              OCI_SUCCESS);
    return instance;
  }
  void Free(void* instance) { EXPECT_EQ(t.Call<oci8::OCIObjectFree>(env, err, instance, ub2(0)), OCI_SUCCESS); }
  void* Text(const std::string& s) {
    void* text = nullptr;
    EXPECT_EQ(t.Call<oci8::OCIStringAssignText>(env, err, reinterpret_cast<const OraText*>(s.data()),
                                                ub4(s.size()), &text),
              OCI_SUCCESS);
    return text;
  }
  std::string TextOf(const void* text) {
    const OraText* p = t.api.Call<oci8::OCIStringPtr>(env, text);
    return p ? std::string(reinterpret_cast<const char*>(p), t.api.Call<oci8::OCIStringSize>(env, text))
             : std::string();
  }
  // Attribute access by a path of names (in the environment's encoding).
  sword Get(void* instance, TNetTypeDescriptor& type, std::vector<std::string> path, sb2& null, void*& value) {
    std::vector<const OraText*> names;
    std::vector<ub4> lengths;
    for (const std::string& n : path) {
      names.push_back(reinterpret_cast<const OraText*>(n.data()));
      lengths.push_back(ub4(n.size()));
    }
    void *nullStruct = nullptr, *attrType = nullptr;
    return t.Call<oci8::OCIObjectGetAttr>(env, err, instance, nullptr, type.GetHandle(), names.data(),
                                          lengths.data(), ub4(names.size()), nullptr, ub4(0), &null, &nullStruct,
                                          &value, &attrType);
  }
  sword Set(void* instance, TNetTypeDescriptor& type, std::vector<std::string> path, sb2 null, const void* value) {
    std::vector<const OraText*> names;
    std::vector<ub4> lengths;
    for (const std::string& n : path) {
      names.push_back(reinterpret_cast<const OraText*>(n.data()));
      lengths.push_back(ub4(n.size()));
    }
    return t.Call<oci8::OCIObjectSetAttr>(env, err, instance, nullptr, type.GetHandle(), names.data(),
                                          lengths.data(), ub4(names.size()), nullptr, ub4(0), null, nullptr, value);
  }
};

// NAME VARCHAR2(10), ADDR (embedded: NO NUMBER, ZIP VARCHAR2(5)), N NUMBER.
TNetTypeDescriptor& PersonType(ObjectWorld& w) {
  TNetTypeDescriptor& t = w.Type(Cat({Varchar(10), Embedded({Number(), Varchar(5)}), Number(9, 2)}), "PERSON", 3);
  const char* names[] = {"NAME", "ADDR", "NO", "ZIP", "N"};
  EXPECT_EQ(t.Entries.size(), 5u);
  for (size_t i = 0; i < t.Entries.size() && i < 5; ++i) t.Entries[i]->Name = names[i];
  return t;
}

TEST(DirectObjectEntries, NewGivesNullInstancesTextsAndNilForAnyData) {
  Objects o;
  TNetTypeDescriptor& person = PersonType(o.w);
  void* p = o.New(&person);
  ASSERT_NE(HandleAs<TNetStructInstance>(p), nullptr);
  void* ind = nullptr;
  ASSERT_EQ(o.t.Call<oci8::OCIObjectGetInd>(o.env, o.err, p, &ind), OCI_SUCCESS);
  EXPECT_EQ(static_cast<sb2*>(ind)[0], kIndNull);
  // The value storage of an object is its value area (with the indicators
  // OCIObjectGetInd gives); other values are handed back themselves.
  void* imageInd = nullptr;
  EXPECT_EQ(o.t.api.Call<oci8::DirectObjectImage>(p, &imageInd, nullptr, ub4(0)),
            HandleAs<TNetStructInstance>(p)->ValueArea());
  EXPECT_EQ(imageInd, ind);
  EXPECT_EQ(o.t.api.Call<oci8::DirectObjectImage>(p, nullptr, nullptr, ub4(0)),
            HandleAs<TNetStructInstance>(p)->ValueArea());

  void* text = o.New(nullptr, OCI_TYPECODE_VARCHAR);
  ASSERT_NE(HandleAs<TNetString>(text), nullptr);
  EXPECT_EQ(o.t.api.Call<oci8::OCIStringPtr>(o.env, text), nullptr);

  TNetTypeDescriptor anyData(&o.w.ctx, "SYS", "ANYDATA");
  anyData.TypeCode = OCI_TYPECODE_OPAQUE;
  EXPECT_EQ(o.New(&anyData), nullptr);

  TNetTypeDescriptor& list = o.w.Type(Collection(0, false, Number()), "NUMS", 4);
  void* l = o.New(&list);
  EXPECT_EQ(o.t.api.Call<oci8::DirectObjectImage>(l, nullptr, nullptr, ub4(0)), l);
  imageInd = &imageInd;
  EXPECT_EQ(o.t.api.Call<oci8::DirectObjectImage>(nullptr, &imageInd, nullptr, ub4(0)), nullptr);
  EXPECT_EQ(imageInd, nullptr);

  o.Free(p);
  o.Free(text);
  o.Free(l);
  EXPECT_EQ(o.t.Call<oci8::OCIObjectFree>(o.env, o.err, nullptr, ub2(0)), OCI_SUCCESS);
  // Freed values are no handles any more.
  EXPECT_EQ(o.t.Call<oci8::OCIObjectFree>(o.env, o.err, p, ub2(0)), OCI_INVALID_HANDLE);
}

TEST(DirectObjectEntries, AttributesByNameAndPath) {
  for (uint32_t mode : {0u, uint32_t(OCI_UTF16)}) {
    SCOPED_TRACE(mode);
    Objects o(mode);
    TNetTypeDescriptor& person = PersonType(o.w);
    void* p = o.New(&person);
    // Names in the environment's encoding.
    auto name = [&](const char* ascii) {
      std::string s;
      for (const char* c = ascii; *c; ++c) {
        s += *c;
        if (mode == OCI_UTF16) s += '\0';
      }
      return s;
    };
    const std::string textBytes = mode == OCI_UTF16 ? std::string("A\0n\0n\0", 6) : "Ann";
    void* text = o.Text(textBytes);
    ASSERT_EQ(o.Set(p, person, {name("NAME")}, kIndNotNull, text), OCI_SUCCESS);
    const uint8_t number[kNumberSlot] = {2, 0xC1, 8};
    ASSERT_EQ(o.Set(p, person, {name("N")}, kIndNotNull, number), OCI_SUCCESS);
    ASSERT_EQ(o.Set(p, person, {name("ADDR"), name("NO")}, kIndNotNull, number), OCI_SUCCESS);
    // A nil value sets the indicator only.
    ASSERT_EQ(o.Set(p, person, {name("ADDR")}, kIndNotNull, nullptr), OCI_SUCCESS);

    sb2 null = 1;
    void* value = nullptr;
    ASSERT_EQ(o.Get(p, person, {name("NAME")}, null, value), OCI_SUCCESS);
    EXPECT_EQ(null, kIndNotNull);
    void* held = nullptr;
    std::memcpy(&held, value, sizeof held);
    // The attribute holds a copy of the text, not the caller's.
    EXPECT_NE(held, text);
    EXPECT_EQ(o.TextOf(held), textBytes);
    // The held text is the instance's to free.
    EXPECT_EQ(o.t.Call<oci8::OCIObjectFree>(o.env, o.err, held, ub2(0)), OCI_INVALID_HANDLE);
    EXPECT_EQ(o.t.Call<oci8::OCIDescriptorFree>(held, ub4(0)), OCI_INVALID_HANDLE);
    ASSERT_EQ(o.Get(p, person, {name("ADDR"), name("NO")}, null, value), OCI_SUCCESS);
    EXPECT_EQ(null, kIndNotNull);
    EXPECT_EQ(std::memcmp(value, number, 3), 0);
    ASSERT_EQ(o.Get(p, person, {name("ADDR"), name("ZIP")}, null, value), OCI_SUCCESS);
    EXPECT_EQ(null, kIndNull);
    ASSERT_EQ(o.Get(p, person, {name("ADDR")}, null, value), OCI_SUCCESS);
    EXPECT_EQ(null, kIndNotNull);

    // Unknown names, names of another level and paths through scalars.
    const std::vector<std::vector<std::string>> refused = {
        {name("MISSING")}, {name("ZIP")}, {name("name")}, {name("ADDR"), name("N")}, {name("N"), name("NO")}, {}};
    for (const auto& path : refused) {
      EXPECT_EQ(o.Get(p, person, path, null, value), OCI_ERROR);
      EXPECT_EQ(o.Set(p, person, path, kIndNotNull, number), OCI_ERROR);
    }
    // A text attribute takes texts only; the instance must be of the type.
    void* other = o.New(&person);
    EXPECT_EQ(o.Set(p, person, {name("NAME")}, kIndNotNull, other), OCI_INVALID_HANDLE);
    TNetTypeDescriptor& list = o.w.Type(Collection(0, false, Number()), "NUMS", 4);
    EXPECT_EQ(o.Get(p, list, {name("NAME")}, null, value), OCI_INVALID_HANDLE);

    // A copy is deep.
    ASSERT_EQ(o.t.Call<oci8::OCIObjectCopy>(o.env, o.err, static_cast<const void*>(nullptr), p, nullptr, other,
                                            nullptr, person.GetHandle(), ub2(0), ub1(0)),
              OCI_SUCCESS);
    o.Free(p);
    ASSERT_EQ(o.Get(other, person, {name("NAME")}, null, value), OCI_SUCCESS);
    std::memcpy(&held, value, sizeof held);
    EXPECT_EQ(o.TextOf(held), textBytes);
    // Values of another class are refused with an error, not taken.
    void* l = o.New(&list);
    EXPECT_EQ(o.t.Call<oci8::OCIObjectCopy>(o.env, o.err, static_cast<const void*>(nullptr), l, nullptr, other,
                                            nullptr, person.GetHandle(), ub2(0), ub1(0)),
              OCI_ERROR);
    EXPECT_EQ(o.error.LastCode, 932);
    o.Free(l);
    o.Free(other);
    o.Free(text);
  }
}

TEST(DirectObjectEntries, CollectionAttributesTakeCopiesOfCollections) {
  Objects o;
  TNetTypeDescriptor& nums = o.w.Type(Collection(0, false, Number()), "NUMS", 4);
  TNetTypeDescriptor& rec = o.w.Type(Cat({Op({opObject, 0, 0, 0, 0, 251}), Number()}), "REC", 6);
  ASSERT_EQ(rec.Entries.size(), 2u);
  rec.Entries[0]->Name = "NUMS";
  rec.Entries[0]->Type = &nums;
  rec.Entries[1]->Name = "N";
  void* r = o.New(&rec);
  void* list = o.New(&nums);
  const uint8_t one[kNumberSlot] = {2, 0xC1, 2};
  for (int i = 0; i < 2; ++i) ASSERT_EQ(o.t.Call<oci8::OCICollAppend>(o.env, o.err, one, nullptr, list), OCI_SUCCESS);
  ASSERT_EQ(o.Set(r, rec, {"NUMS"}, kIndNotNull, list), OCI_SUCCESS);
  sb2 null = kIndNull;
  void* value = nullptr;
  ASSERT_EQ(o.Get(r, rec, {"NUMS"}, null, value), OCI_SUCCESS);
  EXPECT_EQ(null, kIndNotNull);
  void* held = nullptr;
  std::memcpy(&held, value, sizeof held);
  ASSERT_NE(held, nullptr);
  EXPECT_NE(held, list);
  sb4 size = 0;
  ASSERT_EQ(o.t.Call<oci8::OCICollSize>(o.env, o.err, held, &size), OCI_SUCCESS);
  EXPECT_EQ(size, 2);
  // An instance of another type is refused with an error.
  void* other = o.New(&rec);
  o.error.LastCode = 0;
  EXPECT_EQ(o.Set(r, rec, {"NUMS"}, kIndNotNull, other), OCI_ERROR);
  EXPECT_EQ(o.error.LastCode, 932);
  for (void* x : {r, list, other}) o.Free(x);
}

TEST(DirectObjectEntries, TypeNamesForDescribe) {
  const struct {
    const char* text;
    const char* schema;
    const char* name;
  } cases[] = {
      {"person", "", "PERSON"},
      {"scott.person", "SCOTT", "PERSON"},
      {"\"Scott\".\"my.type\"", "Scott", "my.type"},
      {"db.scott.person", "SCOTT", "PERSON"},
      {"scott.person@remote.link", "SCOTT", "PERSON"},
      {"\"a@b\"", "", "a@b"},
  };
  for (const auto& c : cases) {
    std::string schema = "x", name = "x";
    SplitTypeName(c.text, schema, name);
    EXPECT_EQ(schema, c.schema) << c.text;
    EXPECT_EQ(name, c.name) << c.text;
  }
}

// One collection call and what it must give.
struct CollCase {
  const char* what;
  std::function<sword()> call;
  sword status;
  int32_t code;  // the error record's, for failures
};

TEST(DirectObjectEntries, VarrayBoundsAndPositions) {
  Objects o;
  TNetTypeDescriptor& type = o.w.Type(Collection(3, true, Number()), "NUMS3", 4);
  void* v = o.New(&type);
  const uint8_t one[kNumberSlot] = {2, 0xC1, 2};
  const sb2 notNull = kIndNotNull, isNull = kIndNull;
  sb4 size = -1, next = -1;
  int exists = -1;
  void *elem = nullptr, *elemInd = nullptr;
  auto& c = o.t;
  const CollCase cases[] = {
      {"append 1", [&] { return c.Call<oci8::OCICollAppend>(o.env, o.err, one, &notNull, v); }, OCI_SUCCESS, 0},
      {"append null", [&] { return c.Call<oci8::OCICollAppend>(o.env, o.err, one, &isNull, v); }, OCI_SUCCESS, 0},
      {"append 3", [&] { return c.Call<oci8::OCICollAppend>(o.env, o.err, one, nullptr, v); }, OCI_SUCCESS, 0},
      {"append to the full VARRAY", [&] { return c.Call<oci8::OCICollAppend>(o.env, o.err, one, nullptr, v); },
       OCI_ERROR, 22165},
      {"size", [&] { return c.Call<oci8::OCICollSize>(o.env, o.err, v, &size); }, OCI_SUCCESS, 0},
      {"element beyond the end", [&] { return c.Call<oci8::OCICollGetElem>(o.env, o.err, v, sb4(3), &exists, &elem, &elemInd); },
       OCI_SUCCESS, 0},
      {"assign beyond the end", [&] { return c.Call<oci8::OCICollAssignElem>(o.env, o.err, sb4(3), one, nullptr, v); },
       OCI_ERROR, 22165},
      {"assign below 0", [&] { return c.Call<oci8::OCICollAssignElem>(o.env, o.err, sb4(-1), one, nullptr, v); },
       OCI_ERROR, 22165},
      {"trim beyond the count", [&] { return c.Call<oci8::OCICollTrim>(o.env, o.err, sb4(4), v); }, OCI_ERROR, 22167},
      {"next after the last", [&] { return c.Call<oci8::OCITableNext>(o.env, o.err, sb4(2), v, &next, &exists); },
       OCI_SUCCESS, 0},
      {"delete from a VARRAY", [&] { return c.Call<oci8::OCITableDelete>(o.env, o.err, sb4(0), v); }, OCI_ERROR, 932},
  };
  for (const CollCase& k : cases) {
    SCOPED_TRACE(k.what);
    o.error.LastCode = 0;
    EXPECT_EQ(k.call(), k.status);
    EXPECT_EQ(o.error.LastCode, k.code);
  }
  EXPECT_EQ(size, 3);
  EXPECT_EQ(next, 2);
  EXPECT_EQ(exists, 0);
  EXPECT_EQ(elem, nullptr);
  EXPECT_EQ(elemInd, nullptr);
  // The full VARRAY kept its three elements.
  ASSERT_EQ(c.Call<oci8::OCICollGetElem>(o.env, o.err, v, sb4(1), &exists, &elem, &elemInd), OCI_SUCCESS);
  EXPECT_EQ(exists, 1);
  EXPECT_EQ(*static_cast<sb2*>(elemInd), kIndNull);
  ASSERT_EQ(c.Call<oci8::OCICollGetElem>(o.env, o.err, v, sb4(2), &exists, &elem, &elemInd), OCI_SUCCESS);
  EXPECT_EQ(*static_cast<sb2*>(elemInd), kIndNotNull);
  EXPECT_EQ(std::memcmp(elem, one, 3), 0);
  ASSERT_EQ(c.Call<oci8::OCICollTrim>(o.env, o.err, sb4(3), v), OCI_SUCCESS);
  ASSERT_EQ(c.Call<oci8::OCICollSize>(o.env, o.err, v, &size), OCI_SUCCESS);
  EXPECT_EQ(size, 0);
  o.Free(v);
}

TEST(DirectObjectEntries, NestedTablePositionsStayAcrossDeletes) {
  Objects o;
  TNetTypeDescriptor& type = o.w.Type(Collection(0, false, Varchar(10)), "NAMES", 5);
  void* tab = o.New(&type);
  std::vector<void*> texts;
  for (const char* s : {"a", "b", "c"}) {
    texts.push_back(o.Text(s));
    ASSERT_EQ(o.t.Call<oci8::OCICollAppend>(o.env, o.err, texts.back(), nullptr, tab), OCI_SUCCESS);
  }
  ASSERT_EQ(o.t.Call<oci8::OCITableDelete>(o.env, o.err, sb4(1), tab), OCI_SUCCESS);
  o.error.LastCode = 0;
  EXPECT_EQ(o.t.Call<oci8::OCITableDelete>(o.env, o.err, sb4(1), tab), OCI_ERROR);
  EXPECT_EQ(o.error.LastCode, 22160);
  sb4 size = 0, next = 0;
  int exists = 0;
  void *elem = nullptr, *elemInd = nullptr;
  EXPECT_EQ(o.t.Call<oci8::OCICollSize>(o.env, o.err, tab, &size), OCI_SUCCESS);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(o.t.Call<oci8::OCITableSize>(o.env, o.err, tab, &size), OCI_SUCCESS);
  EXPECT_EQ(size, 2);
  // The deleted position is gone; the later one still names "c".
  EXPECT_EQ(o.t.Call<oci8::OCICollGetElem>(o.env, o.err, tab, sb4(1), &exists, &elem, &elemInd), OCI_SUCCESS);
  EXPECT_EQ(exists, 0);
  EXPECT_EQ(o.t.Call<oci8::OCITableNext>(o.env, o.err, sb4(0), tab, &next, &exists), OCI_SUCCESS);
  EXPECT_EQ(next, 2);
  EXPECT_EQ(exists, 1);
  ASSERT_EQ(o.t.Call<oci8::OCICollGetElem>(o.env, o.err, tab, sb4(2), &exists, &elem, &elemInd), OCI_SUCCESS);
  void* held = nullptr;
  std::memcpy(&held, elem, sizeof held);
  EXPECT_EQ(o.TextOf(held), "c");
  // A write to a later position replaces it; nothing is appended.
  void* z = o.Text("z");
  EXPECT_EQ(o.t.Call<oci8::OCICollAssignElem>(o.env, o.err, sb4(2), z, nullptr, tab), OCI_SUCCESS);
  EXPECT_EQ(o.t.Call<oci8::OCICollAssignElem>(o.env, o.err, sb4(1), z, nullptr, tab), OCI_ERROR);
  EXPECT_EQ(o.t.Call<oci8::OCICollSize>(o.env, o.err, tab, &size), OCI_SUCCESS);
  EXPECT_EQ(size, 3);
  ASSERT_EQ(o.t.Call<oci8::OCICollGetElem>(o.env, o.err, tab, sb4(2), &exists, &elem, &elemInd), OCI_SUCCESS);
  std::memcpy(&held, elem, sizeof held);
  EXPECT_EQ(o.TextOf(held), "z");
  // A copy keeps the hole where it was.
  void* copy = o.New(&type);
  ASSERT_EQ(o.t.Call<oci8::OCICollAssign>(o.env, o.err, tab, copy), OCI_SUCCESS);
  EXPECT_EQ(o.t.Call<oci8::OCICollGetElem>(o.env, o.err, copy, sb4(1), &exists, &elem, &elemInd), OCI_SUCCESS);
  EXPECT_EQ(exists, 0);
  EXPECT_EQ(o.t.Call<oci8::OCITableNext>(o.env, o.err, sb4(2), copy, &next, &exists), OCI_SUCCESS);
  EXPECT_EQ(next, 2);
  EXPECT_EQ(exists, 0);
  // An element of another kind is refused and leaves no element behind.
  void* number = o.New(&o.w.Type(Collection(0, false, Number()), "NUMS", 4));
  EXPECT_EQ(o.t.Call<oci8::OCICollAppend>(o.env, o.err, number, nullptr, tab), OCI_INVALID_HANDLE);
  EXPECT_EQ(o.t.Call<oci8::OCICollSize>(o.env, o.err, tab, &size), OCI_SUCCESS);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(o.t.Call<oci8::OCICollAssign>(o.env, o.err, number, tab), OCI_ERROR);
  EXPECT_EQ(o.error.LastCode, 932);
  for (void* x : {tab, copy, number, z}) o.Free(x);
  for (void* x : texts) o.Free(x);
}

// The in-place text read gives what OCIStringPtr and OCIStringSize give
// for the slot's text, and refuses any entry that is no text at that place;
// the image reads the same texts in its one check of the instance.
TEST(DirectObjectEntries, TextReadInPlace) {
  for (uint32_t mode : {0u, uint32_t(OCI_UTF16)}) {
    SCOPED_TRACE(mode);
    Objects o(mode);
    TNetTypeDescriptor& person = PersonType(o.w);
    void* p = o.New(&person);
    auto* record = HandleAs<TNetStructInstance>(p);
    ASSERT_NE(record, nullptr);
    auto offset = [&](size_t n) { return ub4(person.Entries[n]->Offset); };
    auto read = [&](ub4 entry, ub4 at, std::string& got) {
      const OraText* text = reinterpret_cast<const OraText*>(1);
      ub4 size = 7;
      const sword status = o.t.api.Call<oci8::DirectObjectText>(p, entry, at, &text, &size);
      got = text != nullptr ? std::string(reinterpret_cast<const char*>(text), size) : std::string();
      if (text == nullptr) EXPECT_EQ(size, 0u);
      ociobj::TImageText t{entry, at, reinterpret_cast<const OraText*>(1), 7};
      void* ind = nullptr;
      EXPECT_EQ(o.t.api.Call<oci8::DirectObjectImage>(p, &ind, &t, ub4(1)), record->ValueArea());
      EXPECT_EQ(ind, record->GetIndicatorArray());
      if (status != OCI_SUCCESS) {
        EXPECT_EQ(t.Size, ociobj::kNoImageText);
        EXPECT_EQ(t.Text, nullptr);
      } else {
        EXPECT_EQ(t.Text != nullptr ? std::string(reinterpret_cast<const char*>(t.Text), t.Size) : std::string(), got);
        if (t.Text == nullptr) EXPECT_EQ(t.Size, 0u);
      }
      return status;
    };
    // NAME (entry 0) and the embedded ADDR.ZIP (entry 3).
    const std::string multiByte = mode == OCI_UTF16 ? std::string("Z\0\xFC\0\xAC\x20", 6) : "Z\xC3\xBC\xE2\x82\xAC";
    const std::string longest(32766, 'x');
    const struct {
      const char* what;
      std::string stored;
      std::string expected;
    } cases[] = {
        {"multi-byte", multiByte, multiByte},
        {"empty", "", ""},
        {"longest", longest, longest},
        // a zero unit inside is text like any other: the whole text comes
        {"a zero unit inside", mode == OCI_UTF16 ? std::string("a\0\0\0b\0", 6) : std::string("a\0b", 3),
         mode == OCI_UTF16 ? std::string("a\0\0\0b\0", 6) : std::string("a\0b", 3)},
    };
    std::string got;
    for (size_t n : {size_t(0), size_t(3)}) {
      SCOPED_TRACE(n);
      uint8_t* slot = record->ValueArea() + offset(n);
      // No text held yet: nil and size 0.
      ASSERT_EQ(read(ub4(n), offset(n), got), OCI_SUCCESS);
      EXPECT_EQ(got, "");
      for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        void* held = nullptr;
        std::memcpy(&held, slot, sizeof held);
        ASSERT_EQ(o.t.Call<oci8::OCIStringAssignText>(o.env, o.err, reinterpret_cast<const OraText*>(c.stored.data()),
                                                      ub4(c.stored.size()), &held),
                  OCI_SUCCESS);
        std::memcpy(slot, &held, sizeof held);
        ASSERT_EQ(read(ub4(n), offset(n), got), OCI_SUCCESS);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(got, o.TextOf(held));
      }
    }
    // Entries that are no text at that place, and a collection.
    const struct {
      ub4 entry, at;
    } refused[] = {{2, offset(2)}, {4, offset(4)}, {1, offset(1)}, {0, offset(3)}, {3, offset(0)}, {5, 0}, {~0u, 0}};
    for (const auto& r : refused) EXPECT_EQ(read(r.entry, r.at, got), OCI_ERROR) << r.entry << " at " << r.at;
    // Several texts in one image read, a refused one among them.
    ociobj::TImageText several[] = {{0, offset(0)}, {2, offset(2)}, {3, offset(3)}};
    ASSERT_EQ(o.t.api.Call<oci8::DirectObjectImage>(p, nullptr, several, ub4(3)), record->ValueArea());
    for (size_t i : {size_t(0), size_t(2)}) {
      ASSERT_EQ(read(several[i].Entry, several[i].Offset, got), OCI_SUCCESS);
      ASSERT_NE(several[i].Size, ociobj::kNoImageText);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(several[i].Text), several[i].Size), got);
    }
    EXPECT_EQ(several[1].Size, ociobj::kNoImageText);
    TNetTypeDescriptor& list = o.w.Type(Collection(0, false, Varchar(5)), "TEXTS", 4);
    void* l = o.New(&list);
    const OraText* text = nullptr;
    ub4 size = 0;
    EXPECT_EQ(o.t.api.Call<oci8::DirectObjectText>(l, ub4(0), ub4(0), &text, &size), OCI_ERROR);
    ociobj::TImageText listText{0, 0, nullptr, 0};
    EXPECT_EQ(o.t.api.Call<oci8::DirectObjectImage>(l, nullptr, &listText, ub4(1)), l);
    EXPECT_EQ(listText.Size, ociobj::kNoImageText);
    // Handles that are no instance, a freed one, nil outputs; the image
    // leaves its texts untouched for a refused handle.
    void* loose = o.Text("abc");
    for (void* h : {loose, static_cast<void*>(nullptr), static_cast<void*>(&size)}) {
      EXPECT_EQ(o.t.api.Call<oci8::DirectObjectText>(h, ub4(0), offset(0), &text, &size), OCI_INVALID_HANDLE);
      ociobj::TImageText untouched{0, offset(0), nullptr, 5};
      EXPECT_EQ(o.t.api.Call<oci8::DirectObjectImage>(h, nullptr, &untouched, ub4(1)), nullptr);
      EXPECT_EQ(untouched.Size, h == nullptr ? ociobj::kNoImageText : 5u);
    }
    EXPECT_EQ(o.t.api.Call<oci8::DirectObjectText>(p, ub4(0), offset(0), nullptr, &size), OCI_INVALID_HANDLE);
    EXPECT_EQ(o.t.api.Call<oci8::DirectObjectText>(p, ub4(0), offset(0), &text, nullptr), OCI_INVALID_HANDLE);
    o.Free(p);
    EXPECT_EQ(o.t.api.Call<oci8::DirectObjectText>(p, ub4(0), offset(0), &text, &size), OCI_INVALID_HANDLE);
    o.Free(l);
    o.Free(loose);
  }
}

TEST(DirectObjectEntries, TextCalls) {
  Objects o;
  void* text = nullptr;
  // A resize makes the text when there is none; size 0 frees it.
  ASSERT_EQ(o.t.Call<oci8::OCIStringResize>(o.env, o.err, ub4(8), &text), OCI_SUCCESS);
  ub4 size = 0;
  ASSERT_EQ(o.t.Call<oci8::OCIStringAllocSize>(o.env, o.err, text, &size), OCI_SUCCESS);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(o.t.api.Call<oci8::OCIStringSize>(o.env, text), 0u);
  ASSERT_EQ(o.t.Call<oci8::OCIStringResize>(o.env, o.err, ub4(0), &text), OCI_SUCCESS);
  EXPECT_EQ(text, nullptr);
  void* a = o.Text("hello");
  void* b = nullptr;
  ASSERT_EQ(o.t.Call<oci8::OCIStringAssign>(o.env, o.err, a, &b), OCI_SUCCESS);
  EXPECT_NE(b, a);
  EXPECT_EQ(o.TextOf(b), "hello");
  // A pointer that holds something other than a text is refused.
  int notAText = 0;
  void* wrong = &notAText;
  EXPECT_EQ(o.t.Call<oci8::OCIStringAssignText>(o.env, o.err, reinterpret_cast<const OraText*>("x"), ub4(1), &wrong),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(o.t.api.Call<oci8::OCIStringPtr>(o.env, &notAText), nullptr);
  EXPECT_EQ(o.t.api.Call<oci8::OCIStringSize>(o.env, &notAText), 0u);
  EXPECT_EQ(o.t.api.Call<oci8::OCIRefIsNull>(o.env, nullptr), 1);
  o.Free(a);
  o.Free(b);
}

}  // namespace
}  // namespace kw::test
