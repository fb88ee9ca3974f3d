#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "StoreFixture.h"
#include "base/KwErrors.h"
#include "memdata/MemData.Blob.h"
#include "memdata/MemData.ObjectTypes.h"
#include "memdata/MemData.VariantObject.h"

namespace kw {
namespace {

using test::FieldSpec;
using test::FieldStore;
using test::RecordBuf;

void* Slot(TData& d, void* rec, int i) { return static_cast<char*>(rec) + (*d.Fields)[i]->Offset; }
void* PtrAt(void* slot) {
  void* p;
  std::memcpy(&p, slot, sizeof p);
  return p;
}

TEST(MemDataUniqueNames, DuplicatesAndEmptyNames) {
  struct Case {
    std::vector<std::string> in, out;
  } cases[] = {
      {{"ID", "Id", "NAME"}, {"ID", "Id_1", "NAME"}},
      {{"X_1", "X", "X"}, {"X_1", "X", "X_2"}},
      {{"", ""}, {"_0", "_1"}},
      {{"A", "B", "A", "B", "A"}, {"A", "B", "A_1", "B_1", "A_2"}},
  };
  for (const auto& c : cases) {
    std::vector<FieldSpec> defs;
    for (const auto& n : c.in) defs.push_back({n, dtInt32});
    FieldStore s(defs);
    for (size_t i = 0; i < c.out.size(); ++i) EXPECT_EQ((*s.Fields)[static_cast<int32_t>(i)]->Name, c.out[i]);
  }
}

// An object value that keeps attribute values in a map by path.
class MapObject : public TDBObject {
 public:
  bool GetIsNull() const override { return false; }
  void GetAttributeValue(const std::string& path, void*& valuePtr, uint16_t& length, bool& isBlank,
                         bool& noCopy) override {
    auto it = values.find(path);
    if (it == values.end()) {
      TDBObject::GetAttributeValue(path, valuePtr, length, isBlank, noCopy);
      return;
    }
    valuePtr = std::malloc(it->second.size() + 1);
    std::memcpy(valuePtr, it->second.data(), it->second.size() + 1);
    length = static_cast<uint16_t>(it->second.size());
    isBlank = false;
    noCopy = false;  // the caller frees it
  }
  void SetAttributeValue(const std::string& path, const void* valuePtr, uint16_t length) override {
    if (!valuePtr)
      values.erase(path);
    else
      values[path] = std::string(static_cast<const char*>(valuePtr), length);
  }
  bool GetAttrIsNull(const std::string& path) override { return !values.count(path); }
  std::map<std::string, std::string> values;
};

// A provider class whose object kinds are complex (kept out of the record).
class ObjectClass : public TDataClass {
 public:
  bool IsObjectDataType(TDataTypeCode t) const override { return t >= dtObject && t <= dtTable; }
};
const ObjectClass kObjectClass;

class ObjectStore : public FieldStore {
 public:
  TRecordSetClass GetRecordSetClass() const override { return &kObjectClass; }
  ObjectStore(TObjectType* type, bool asArray) : FieldStore({}), type_(type), asArray_(asArray) { InitFields(); }
  void InternalCreateFieldDescs() override {
    auto f = CreateFieldDesc();
    f->Name = "COL";
    f->ActualName = "COL";
    f->SetDataType(asArray_ ? dtArray : dtObject);
    f->Size = 8;
    f->FieldNo = 1;
    f->SetObjectType(type_);
    TFieldDesc* raw = f.get();
    Fields->Add(std::move(f));
    InitObjectFields(type_, raw);
  }

 private:
  TObjectType* type_;
  bool asArray_;
};

TAttribute* AddAttr(TObjectType& t, const std::string& name, TDataTypeCode type, TObjectType* sub = nullptr) {
  auto a = std::make_unique<TAttribute>();
  a->Name = name;
  a->DataType = type;
  a->Length = 10;
  a->Size = 13;
  a->SetObjectType(sub);
  return t.AddAttribute(std::move(a));
}

TEST(MemDataChildFields, ObjectColumnExpandsNestedAttributes) {
  auto inner = MakeRef<TObjectType>();
  AddAttr(*inner, "C", dtAnsiString);
  auto outer = MakeRef<TObjectType>();
  AddAttr(*outer, "A", dtAnsiString);
  AddAttr(*outer, "B", dtObject, inner.get());
  ObjectStore s(outer.get(), false);
  ASSERT_EQ(s.Fields->Count(), 4);
  const char* names[] = {"COL", "A", "B", "C"};
  const char* actual[] = {"COL", "COL.A", "COL.B", "COL.B.C"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ((*s.Fields)[i]->Name, names[i]);
    EXPECT_EQ((*s.Fields)[i]->ActualName, actual[i]);
  }
  EXPECT_EQ(s.ChildFieldPath((*s.Fields)[3]), "B.C");
  EXPECT_EQ((*s.Fields)[3]->ParentField(), (*s.Fields)[2]);
  EXPECT_EQ(s.DataSize, 8);  // children have no storage of their own
}

TEST(MemDataChildFields, ArrayColumnChildrenAreCappedAt100) {
  auto arr = MakeRef<TObjectType>();
  arr->DataType = dtArray;
  arr->Size = 3;
  AddAttr(*arr, "ELEMENT", dtInt32);
  ObjectStore s(arr.get(), true);
  ASSERT_EQ(s.Fields->Count(), 4);
  EXPECT_EQ((*s.Fields)[1]->Name, "[0]");
  EXPECT_EQ((*s.Fields)[3]->ActualName, "COL[2]");
  EXPECT_EQ(s.ChildFieldPath((*s.Fields)[2]), "[1]");
  arr->Size = 500;
  ObjectStore big(arr.get(), true);
  EXPECT_EQ(big.Fields->Count(), 101);
  EXPECT_EQ((*big.Fields)[100]->Name, "[99]");
  arr->Size = 0;
  ObjectStore none(arr.get(), true);
  EXPECT_EQ(none.Fields->Count(), 1);
}

TEST(MemDataChildFields, ValuesGoThroughTheParentObject) {
  auto type = MakeRef<TObjectType>();
  AddAttr(*type, "A", dtAnsiString);
  ObjectStore s(type.get(), false);
  RecordBuf rec(s);
  TFieldDesc* child = (*s.Fields)[1];
  // Without an object: NULL, nothing asked of a provider.
  EXPECT_TRUE(s.GetNull(child, rec.buf));
  char out[32];
  uint16_t len = 9;
  bool blank = false;
  s.GetField(child, rec.buf, out, len, blank);
  EXPECT_TRUE(blank);
  auto obj = MakeRef<MapObject>();
  void* h = obj->GetHandle();
  std::memcpy(Slot(s, rec.buf, 0), &h, sizeof h);
  s.PutField(child, rec.buf, "xyz", 3);
  EXPECT_EQ(obj->values["A"], "xyz");
  EXPECT_FALSE(s.GetNull(child, rec.buf));
  s.GetField(child, rec.buf, out, len, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(std::string(out, len), "xyz");  // the provider's copy was freed (LSan)
  s.SetNull(child, rec.buf, true);
  EXPECT_TRUE(s.GetNull(child, rec.buf));
  std::memset(Slot(s, rec.buf, 0), 0, sizeof(void*));
}

TEST(MemDataComplexFields, SharedHeapStringOutlivesFirstRecord) {
  FieldStore s({{"S", dtAnsiStringRef, 10}});
  void* r1 = s.AllocRecBuf();
  void* r2 = s.AllocRecBuf();
  s.InitRecord(r1);
  s.PutField((*s.Fields)[0], r1, "hello", 5);
  std::memcpy(r2, r1, static_cast<size_t>(s.RecordSize));
  s.AddRefComplexFields(r2);
  void* buf = PtrAt(Slot(s, r1, 0));
  EXPECT_EQ(TStringHeap::RefWord(buf), 102);
  s.FreeComplexFields(r1, true);
  EXPECT_EQ(PtrAt(Slot(s, r1, 0)), buf);  // not the last reference: pointer stays
  EXPECT_EQ(TStringHeap::RefWord(buf), 101);
  s.FreeComplexFields(r2, true);
  EXPECT_EQ(PtrAt(Slot(s, r2, 0)), nullptr);
  s.FreeRecBuf(r1);
  s.FreeRecBuf(r2);
}

TEST(MemDataComplexFields, CopyDuplicatesHeapValues) {
  FieldStore s({{"S", dtAnsiStringRef, 10}, {"W", dtWideStringRef, 10}, {"B", dtVarBytesRef, 10}, {"V", dtVariant},
                {"M", dtMemo}});
  RecordBuf a(s), b(s);
  s.PutField((*s.Fields)[0], a.buf, "abcde", 5);
  std::u16string w = u"xy";
  s.PutField((*s.Fields)[1], a.buf, w.data(), 2);
  const char vb[] = {3, 0, 'p', 'q', 'r'};
  s.PutField((*s.Fields)[2], a.buf, vb, 0);
  Variant v(int32_t(42));
  s.PutField((*s.Fields)[3], a.buf, &v, 0);
  void* blobB = PtrAt(Slot(s, b.buf, 4));
  s.CopyComplexFields(a.buf, b.buf, true);
  void* sa = PtrAt(Slot(s, a.buf, 0));
  void* sb = PtrAt(Slot(s, b.buf, 0));
  EXPECT_NE(sa, sb);
  EXPECT_EQ(TStringHeap::BufSize(sb), 8);  // 6 bytes asked: class 1
  EXPECT_STREQ(static_cast<char*>(sb), "abcde");
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(PtrAt(Slot(s, b.buf, 1)))), u"xy");
  EXPECT_EQ(std::memcmp(PtrAt(Slot(s, b.buf, 2)), "pqr", 3), 0);
  auto* vo = static_cast<TVariantObject*>(static_cast<TSharedObject*>(PtrAt(Slot(s, b.buf, 3))));
  EXPECT_EQ(VarToInt32(vo->Value), 42);
  EXPECT_EQ(PtrAt(Slot(s, b.buf, 4)), blobB);  // blobs are not copied
}

// A record whose heap was cleared holds a stale pointer into the block the
// heap keeps: freeing it must not hand that place out a second time.
TEST(MemDataComplexFields, ClearedHeapIsNotTouched) {
  FieldStore s({{"S", dtAnsiStringRef, 10}});
  TFieldDesc* f = (*s.Fields)[0];
  void* r = s.AllocRecBuf();
  s.InitRecord(r);
  s.PutField(f, r, "abc", 3);
  void* stale = PtrAt(Slot(s, r, 0));
  s.StringHeap->Clear();
  s.FreeComplexFields(r, true);
  EXPECT_TRUE(s.StringHeap->Empty());
  EXPECT_EQ(PtrAt(Slot(s, r, 0)), stale);  // left as it was
  RecordBuf a(s), b(s);
  s.PutField(f, a.buf, "one", 3);
  s.PutField(f, b.buf, "two", 3);
  EXPECT_NE(PtrAt(Slot(s, a.buf, 0)), PtrAt(Slot(s, b.buf, 0)));
  EXPECT_STREQ(static_cast<char*>(PtrAt(Slot(s, a.buf, 0))), "one");
  EXPECT_STREQ(static_cast<char*>(PtrAt(Slot(s, b.buf, 0))), "two");
  std::memset(Slot(s, r, 0), 0, sizeof(void*));
  s.FreeRecBuf(r);
}

TEST(MemDataComplexFields, CopyBlobReferenceAddsAReference) {
  FieldStore s({{"M", dtMemo}});
  RecordBuf a(s);
  void* r2 = s.AllocRecBuf();
  s.InitRecord(r2);  // blob slot nil
  TBlob* blob = s.GetBlob((*s.Fields)[0], a.buf);
  blob->SetAsString("shared");
  CopyBlobReference(Slot(s, a.buf, 0), Slot(s, r2, 0));
  EXPECT_EQ(blob->RefCount(), 2);
  s.FreeComplexFields(r2, true);  // releases the second holder only
  EXPECT_EQ(blob->RefCount(), 1);
  EXPECT_EQ(blob->GetAsString(), "shared");
  s.FreeRecBuf(r2);
}

TEST(MemDataBlobFields, SizesReadsAndNulls) {
  FieldStore s({{"M", dtMemo}, {"W", dtWideMemo}, {"I", dtInt32}});
  RecordBuf rec(s);
  TFieldDesc* m = (*s.Fields)[0];
  TFieldDesc* w = (*s.Fields)[1];
  EXPECT_EQ(s.GetBlobSize(m, rec.buf, false, false), 0);
  EXPECT_TRUE(s.GetBlob(w, rec.buf)->IsUnicode());
  EXPECT_TRUE(s.GetBlob(m, rec.buf)->Cached());
  s.WriteBlobField(m, rec.buf, 0, 3, "abc", false);
  EXPECT_FALSE(s.GetNull(m, rec.buf));
  char16_t out[8] = {};
  EXPECT_EQ(s.ReadBlobField(m, rec.buf, 0, 0, out, false, true), 6);
  EXPECT_EQ(std::u16string(out, 3), u"abc");
  EXPECT_EQ(s.GetBlobSize(m, rec.buf, false, true), 6);
  s.WriteBlobField(w, rec.buf, 0, 4, "x\xC3\xA9z", false);  // 8-bit text into a UTF-16 blob
  EXPECT_EQ(s.GetBlob(w, rec.buf)->GetAsWideString(), u"x\u00e9z");
  char a8[8] = {};
  EXPECT_EQ(s.ReadBlobField(w, rec.buf, 0, 0, a8, false, false), 4);
  EXPECT_EQ(std::string(a8, 4), "x\xC3\xA9z");
  EXPECT_EQ(s.TruncateBlobField(m, rec.buf, 0, false), 0);
  EXPECT_TRUE(s.GetNull(m, rec.buf));
  try {
    s.GetBlob((*s.Fields)[2], rec.buf);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Field is not BLOB");
  }
}

// Reads in the other kind's units behave like reads in the blob's own: a
// Count past the end is cut there (a reader's last chunk), and a position
// at or past the end reads nothing.
TEST(MemDataBlobFields, ReadInOtherUnitsStopsAtTheEnd) {
  FieldStore s({{"M", dtMemo}, {"W", dtWideMemo}});
  RecordBuf rec(s);
  TFieldDesc* m = (*s.Fields)[0];
  TFieldDesc* w = (*s.Fields)[1];
  s.WriteBlobField(m, rec.buf, 0, 4, "a\xC3\xA9z", false);  // 3 characters, 6 bytes as UTF-16
  char16_t u[16] = {};
  EXPECT_EQ(s.ReadBlobField(m, rec.buf, 0, 32, u, false, true), 6);
  EXPECT_EQ(std::u16string(u, 3), u"a\u00e9z");
  EXPECT_EQ(s.ReadBlobField(m, rec.buf, 2, 32, u, false, true), 4);
  EXPECT_EQ(std::u16string(u, 2), u"\u00e9z");
  EXPECT_EQ(s.ReadBlobField(m, rec.buf, 2, 2, u, false, true), 2);
  EXPECT_EQ(s.ReadBlobField(m, rec.buf, 6, 2, u, false, true), 0);
  EXPECT_EQ(s.ReadBlobField(m, rec.buf, 40, 0, u, false, true), 0);
  s.GetBlob(w, rec.buf)->SetAsWideString(u"a\u00e9z");  // 4 bytes as UTF-8
  char a8[16] = {};
  EXPECT_EQ(s.ReadBlobField(w, rec.buf, 0, 32, a8, false, false), 4);
  EXPECT_EQ(std::string(a8, 4), "a\xC3\xA9z");
  EXPECT_EQ(s.ReadBlobField(w, rec.buf, 3, 32, a8, false, false), 1);
  EXPECT_EQ(a8[0], 'z');
  EXPECT_EQ(s.ReadBlobField(w, rec.buf, 4, 1, a8, false, false), 0);
  EXPECT_THROW(s.ReadBlobField(w, rec.buf, 2, 1, a8, false, false), Exception);  // inside a character
}

TEST(MemDataBlobFields, ReadFromRollbackAfterEdit) {
  FieldStore s({{"M", dtMemo}});
  RecordBuf rec(s);
  TFieldDesc* m = (*s.Fields)[0];
  TBlob* blob = s.GetBlob(m, rec.buf);
  blob->SetAsString("before");
  blob->Commit();
  blob->SetAsString("after!");
  char out[16] = {};
  EXPECT_EQ(s.ReadBlobField(m, rec.buf, 0, 0, out, true, false), 6);
  EXPECT_EQ(std::string(out, 6), "before");
  EXPECT_EQ(blob->GetAsString(), "after!");
}

TEST(MemDataBlobFields, MissingBlobIsAssertionNamingTheField) {
  FieldStore s({{"I", dtInt32}, {"M", dtMemo}});
  void* r = s.AllocRecBuf();
  s.InitRecord(r);
  try {
    s.GetBlob((*s.Fields)[1], r);
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_NE(std::string(e.what()).find("Object for field M (1) = nil"), std::string::npos);
  }
  s.FreeRecBuf(r);
}

}  // namespace
}  // namespace kw
