// Values of subtypes in pickled images, built byte by byte: an image whose
// prefix names a subtype's OID is read with the subtype's layout (at the
// top level and in an attribute that holds its object by pointer), and an
// instance of a subtype is written with its own OID in the prefix.
#include <gtest/gtest.h>

#include "ObjectFixture.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetPicklers.h"
#include "oracle/direct/OraNetSlots.h"
#include "oracle/direct/OraNetTypeCache.h"

namespace kw::test {
namespace {

using namespace pickle;

struct Shape {
  std::string name;
  uint8_t seed;
  Bytes elements;
  std::vector<TNetTypeAttributeRow> rows;
  bool notFinal;
  std::string super;  // the supertype's name (SCOTT's)
};

class ShapeLoader : public TNetTypeLoader {
 public:
  explicit ShapeLoader(std::vector<Shape> shapes) : shapes_(std::move(shapes)) {}
  void LoadShape(TNetTypeDescriptor& t) override {
    const Shape& s = Find(t);
    t.Schema = "SCOTT";
    t.Name = s.name;
    t.Oid = Oid(s.seed);
    t.Version = 1;
    if (!s.super.empty()) {
      t.SuperSchema = "SCOTT";
      t.SuperName = s.super;
    }
    t.ParseTypeImage(TypeImage(s.elements, 3, false, s.notFinal ? kTrailerFlagNotFinal : 0, 1));
    t.ComputeLayout();
  }
  void LoadMembers(TNetTypeDescriptor& t) override { t.ApplyAttributes(Find(t).rows); }

 private:
  const Shape& Find(const TNetTypeDescriptor& t) const {
    for (const Shape& s : shapes_)
      if (!t.Name.empty() ? s.name == t.Name : Oid(s.seed) == t.Oid) return s;
    throw EDBError(4043, "ORA-04043: Object " + t.FullName() + " does not exist.\n");
  }
  std::vector<Shape> shapes_;
};

// SUP (S VARCHAR2(10), N NUMBER(5)) NOT FINAL; SUB UNDER SUP adds
// M NUMBER(5); SUB2 UNDER SUP is NOT FINAL itself; OTHER has the same
// attributes as SUP but is no subtype of it; HOLDER (ID NUMBER(5), P SUP)
// holds its SUP by pointer, its value an image of its own; INLINE (the
// same attributes) holds it by pointer too, its value inline.
struct SubtypeWorld : ObjectWorld {
  TNetTypeDescriptor* sup;
  TNetTypeDescriptor* sub;
  TNetTypeDescriptor* sub2;
  TNetTypeDescriptor* other;
  TNetTypeDescriptor* holder;
  TNetTypeDescriptor* inlined;
  SubtypeWorld() {
    const Bytes supAttrs = Cat({Varchar(10), Number(5)});
    const std::vector<TNetTypeAttributeRow> supRows{{"S", "", "", ""}, {"N", "", "", ""}};
    std::vector<TNetTypeAttributeRow> subRows = supRows;
    subRows.push_back({"M", "", "", ""});
    ctx.TypeCache().SetLoader(std::make_unique<ShapeLoader>(std::vector<Shape>{
        {"SUP", 40, supAttrs, supRows, true, ""},
        {"SUB", 41, Cat({supAttrs, Number(5)}), subRows, false, "SUP"},
        {"SUB2", 42, Cat({supAttrs, Number(5)}), subRows, true, "SUP"},
        {"OTHER", 43, supAttrs, supRows, false, ""},
        {"INLINE",
         45,
         Cat({Number(5), Op({opObject, 0, 0, 0, 0, OCI_TYPECODE_OBJECT})}),
         {{"ID", "", "", ""}, {"P", "SCOTT", "SUP", ""}},
         false,
         ""},
        {"HOLDER",
         44,
         Cat({Number(5), Op({opObject, 0, 0, 0, 0, kObjectKindRef})}),
         {{"ID", "", "", ""}, {"P", "SCOTT", "SUP", ""}},
         false,
         ""},
    }));
    sup = ctx.TypeCache().GetTypeByName("SCOTT", "SUP");
    sub = ctx.TypeCache().GetTypeByName("SCOTT", "SUB");
    sub2 = ctx.TypeCache().GetTypeByName("SCOTT", "SUB2");
    other = ctx.TypeCache().GetTypeByName("SCOTT", "OTHER");
    holder = ctx.TypeCache().GetTypeByName("SCOTT", "HOLDER");
    inlined = ctx.TypeCache().GetTypeByName("SCOTT", "INLINE");
  }
};

const Bytes kFive{0xC1, 0x06};
const Bytes kSeven{0xC1, 0x08};

// An object image: flag, version, long length, then the prefix (when an
// OID is given) and the attributes.
Bytes ObjectImage(const Bytes& body, const Bytes* oid) {
  Bytes b{uint8_t(oid != nullptr ? kObjectImageWithPrefix : kObjectImageNoPrefix), kImageVersion, kLongLength};
  Bytes rest;
  if (oid != nullptr) {
    rest.push_back(kPrefixOidLength);
    rest.push_back(kPrefixOid);
    rest.insert(rest.end(), oid->begin(), oid->end());
  }
  rest.insert(rest.end(), body.begin(), body.end());
  Put4(b, uint32_t(b.size() + 4 + rest.size()));
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

// 'hi', 5 and, for the subtype, 7.
Bytes SupBody() { return Cat({Op({2, 'h', 'i', 2}), kFive}); }
Bytes SubBody() { return Cat({SupBody(), Op({2}), kSeven}); }

std::string TextAt(TNetObjectInstance& inst, int32_t n) {
  auto* s = HandleAt<TNetString>(inst.GetValuePtr(n));
  if (s == nullptr) return "";
  TBytes b = s->GetBytes();
  return std::string(b.begin(), b.end());
}

TEST(NetSubtypeImage, PrefixNamingASubtypeReadsItsLayout) {
  SubtypeWorld w;
  ASSERT_TRUE(w.sub->IsSameOrSubtypeOf(*w.sup));
  ASSERT_FALSE(w.sup->IsSameOrSubtypeOf(*w.sub));
  ASSERT_FALSE(w.other->IsSameOrSubtypeOf(*w.sup));
  const Bytes subOid = Oid(41);
  auto inst = w.sup->CreateInstance(kDefaultDuration);
  // A value of SUB read where SUP is declared: all three attributes.
  w.sup->Unpickle(ObjectImage(SubBody(), &subOid), *inst);
  ASSERT_EQ(inst->Type(), w.sub);
  EXPECT_EQ(TextAt(*inst, 0), "hi");
  EXPECT_EQ(GetNumber(*inst, 1), kFive);
  EXPECT_EQ(inst->GetIndicator(2), kIndNotNull);
  EXPECT_EQ(GetNumber(*inst, 2), kSeven);
  // The inherited attributes lie where the supertype has them.
  EXPECT_EQ(w.sub->Entries[1]->Offset, w.sup->Entries[1]->Offset);
  // The next value is the declared type's own again.
  w.sup->Unpickle(ObjectImage(Cat({Op({0xFF, 2}), kFive}), nullptr), *inst);
  ASSERT_EQ(inst->Type(), w.sup);
  EXPECT_EQ(inst->GetIndicator(0), kIndNull);
  EXPECT_EQ(GetNumber(*inst, 1), kFive);
  EXPECT_EQ(inst->GetIndicatorPtr(2), nullptr);
}

TEST(NetSubtypeImage, SubtypeInstancesAreWrittenWithTheirOid) {
  SubtypeWorld w;
  for (TNetTypeDescriptor* t : {w.sub, w.sub2}) {
    SCOPED_TRACE(t->Name);
    const Bytes oid = t->Oid;
    auto inst = t->CreateInstance(kDefaultDuration);
    inst->SetNull(false);
    auto* s = new TNetString(w.ctx.GetEnvHandle(), false);
    s->SetText(reinterpret_cast<const uint8_t*>("hi"), 2);
    SetSlotHandle(inst->GetValuePtr(0), s);
    inst->SetIndicator(0, kIndNotNull);
    SetNumber(*inst, 1, kFive);
    SetNumber(*inst, 2, kSeven);
    // Bound where SUP is declared: the prefix names the subtype, even a
    // NOT FINAL one whose own image would have none.
    const Bytes image = w.sup->Pickle(*inst);
    EXPECT_EQ(image, ObjectImage(SubBody(), &oid));
    // And back.
    auto back = w.sup->CreateInstance(kDefaultDuration);
    w.sup->Unpickle(image, *back);
    EXPECT_EQ(back->Type(), t);
    EXPECT_EQ(GetNumber(*back, 2), kSeven);
  }
}

TEST(NetSubtypeImage, ImagesOfOtherTypesAreRefused) {
  SubtypeWorld w;
  const Bytes otherOid = Oid(43), supOid = Oid(40);
  auto inst = w.sup->CreateInstance(kDefaultDuration);
  // A type that is not under the declared one.
  EXPECT_EQ(CodeOf([&] { w.sup->Unpickle(ObjectImage(SupBody(), &otherOid), *inst); }), 932);
  // A supertype's value where the subtype is declared.
  auto subInst = w.sub->CreateInstance(kDefaultDuration);
  EXPECT_EQ(CodeOf([&] { w.sub->Unpickle(ObjectImage(SupBody(), &supOid), *subInst); }), 932);
  // An instance of another type is not written as this one's.
  auto otherInst = w.other->CreateInstance(kDefaultDuration);
  EXPECT_EQ(CodeOf([&] { w.sup->Pickle(*otherInst); }), 932);
  // Nor a sibling subtype's as SUB's.
  EXPECT_EQ(CodeOf([&] { w.sub->Pickle(*w.sub2->CreateInstance(kDefaultDuration)); }), 932);
}

TEST(NetSubtypeImage, AttributeHeldByPointerCarriesASubtype) {
  SubtypeWorld w;
  const TNetObjectParam& p = *w.holder->Entries[1];
  ASSERT_TRUE(p.HoldsInstance());
  ASSERT_EQ(p.Type, w.sup);
  const Bytes subOid = Oid(41), holderOid = Oid(44);
  // HOLDER(1, SUB('hi', 5, 7)): the attribute is a long length and the
  // nested image.
  const Bytes nested = ObjectImage(SubBody(), &subOid);
  Bytes attr{kLongLength};
  Put4(attr, uint32_t(nested.size()));
  const Bytes image = ObjectImage(Cat({Op({2, 0xC1, 0x02}), attr, nested}), &holderOid);
  auto inst = w.holder->CreateInstance(kDefaultDuration);
  w.holder->Unpickle(image, *inst);
  auto* held = HandleAt<TNetObjectInstance>(inst->GetValuePtr(1));
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(inst->GetIndicator(1), kIndNotNull);
  ASSERT_EQ(held->Type(), w.sub);
  EXPECT_EQ(GetNumber(*held, 2), kSeven);
  // Its own indicator is the holder's attribute indicator.
  EXPECT_EQ(held->GetNullPointer(), inst->GetIndicatorPtr(1));
  EXPECT_EQ(w.holder->Pickle(*inst), image);
  // A null attribute: atomically null, and read back so.
  inst->SetIndicator(1, kIndNull);
  const Bytes nullImage = ObjectImage(Op({2, 0xC1, 0x02, kAtomicNull}), &holderOid);
  EXPECT_EQ(w.holder->Pickle(*inst), nullImage);
  auto back = w.holder->CreateInstance(kDefaultDuration);
  w.holder->Unpickle(image, *back);
  w.holder->Unpickle(nullImage, *back);
  EXPECT_EQ(back->GetIndicator(1), kIndNull);
}

// An attribute held by pointer whose value lies inline: the declared
// type's value travels; a subtype's has no way to and is refused.
TEST(NetSubtypeImage, AnInlineValueIsTheDeclaredTypes) {
  SubtypeWorld w;
  const TNetObjectParam& p = *w.inlined->Entries[1];
  ASSERT_TRUE(p.HoldsInstance());
  uint16_t dataType = 0;
  ASSERT_EQ(const_cast<TNetObjectParam&>(p).AttrGet(&dataType, nullptr, OCI_ATTR_DATA_TYPE, nullptr), 0);
  EXPECT_EQ(dataType, SQLT_REF);
  const Bytes oid = Oid(45);
  const Bytes image = ObjectImage(Cat({Op({2, 0xC1, 0x02}), SupBody()}), &oid);
  auto inst = w.inlined->CreateInstance(kDefaultDuration);
  w.inlined->Unpickle(image, *inst);
  auto* held = HandleAt<TNetObjectInstance>(inst->GetValuePtr(1));
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(TextAt(*held, 0), "hi");
  EXPECT_EQ(GetNumber(*held, 1), kFive);
  EXPECT_EQ(w.inlined->Pickle(*inst), image);
  static_cast<TNetStructInstance*>(held)->TakeLayout(*w.sub);
  held->SetNull(false);
  EXPECT_EQ(CodeOf([&] { w.inlined->Pickle(*inst); }), 932);
}

}  // namespace
}  // namespace kw::test
