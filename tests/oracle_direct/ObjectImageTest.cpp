// Pickled images: the reader's and writer's bounds, the byte forms of
// object, collection and opaque images, and round trips through instances.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "ObjectFixture.h"
#include "base/CLRClasses.Encoding.h"
#include "base/KwUtf.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetImage.h"
#include "oracle/direct/OraNetLob.h"
#include "oracle/direct/OraNetPicklers.h"
#include "oracle/direct/OraNetTypeCache.h"

namespace kw::test {
namespace {

using namespace pickle;

TEST(NetImage, ReaderBoundsAndWriterPatches) {
  const Bytes two{1, 2};
  EXPECT_EQ(CodeOf([&] { TNetImageReader(two).ReadUB4(); }), errNumberPastEnd);
  EXPECT_EQ(CodeOf([&] { TNetImageReader(two).ReadBytes(3); }), errBytesPastEnd);
  EXPECT_EQ(CodeOf([&] {
              TNetImageReader r(two);
              r.ReadUB2();
              r.PeekUB1();
            }),
            errNumberPastEnd);
  EXPECT_EQ(CodeOf([&] { TNetImageReader(two).Seek(3); }), errNumberPastEnd);
  const Bytes five{0x12, 0x34, 0x56, 0x78, 9};
  TNetImageReader r(five);
  EXPECT_EQ(r.ReadUB4(), 0x12345678u);
  EXPECT_TRUE(r.ReadBytes(0).empty());

  TNetImageWriter w(2);
  w.WriteUB1(0xFE);
  w.WriteUB4(0);
  w.WriteUB2(0xABCD);
  TNetObjectPickler::PatchLength(w, 0, 300);
  EXPECT_EQ(w.Position(), 7u);
  EXPECT_EQ(w.GetBytes(), (Bytes{0xFE, 0, 0, 1, 0x2C, 0xAB, 0xCD}));
  w.SetPosition(1);
  EXPECT_EQ(w.Size(), 7u);  // moving back never shrinks the image
  EXPECT_EQ(w.CopyRange(5, 2), (Bytes{0xAB, 0xCD}));
}

TEST(NetImage, LengthForms) {
  const struct {
    uint32_t n;
    Bytes bytes;
  } cases[] = {{0, {0}}, {245, {245}}, {246, {0xFE, 0, 0, 0, 246}}, {70000, {0xFE, 0, 1, 0x11, 0x70}}};
  for (const auto& c : cases) {
    TNetImageWriter w;
    TNetObjectPickler::WriteLength(w, c.n);
    EXPECT_EQ(w.GetBytes(), c.bytes);
    TNetImageReader r(c.bytes);
    EXPECT_EQ(TNetObjectPickler::ReadLength(r), int64_t(c.n));
  }
  const Bytes ff{0xFF};
  TNetImageReader nullLength(ff);
  EXPECT_EQ(TNetObjectPickler::ReadLength(nullLength), -1);
}

// An object of (VARCHAR2(4000), NUMBER, DATE, ADDR(street VARCHAR2, zip NUMBER)).
struct Person {
  ObjectWorld w;
  TNetTypeDescriptor& type;
  std::unique_ptr<TNetObjectInstance> inst;
  explicit Person(bool notFinal = false)
      : type(w.Type(Cat({Varchar(4000), Number(9, 2), Op({opDate}), Embedded({Varchar(20), Number(5)})}), "PERSON",
                    1, notFinal)),
        inst(type.CreateInstance(kDefaultDuration)) {
    inst->SetNull(false);
  }
  Bytes Pickle() { return type.Pickle(*inst); }
  // The image from the first attribute on.
  Bytes Body(size_t headerSize) {
    Bytes all = Pickle();
    return Bytes(all.begin() + ptrdiff_t(headerSize), all.end());
  }
};

void SetDate(TNetObjectInstance& inst, int32_t n, int16_t year, uint8_t month, uint8_t day, uint8_t h, uint8_t mi,
             uint8_t s) {
  uint8_t* slot = inst.GetValuePtr(n);
  std::memcpy(slot, &year, 2);
  slot[2] = month, slot[3] = day, slot[4] = h, slot[5] = mi, slot[6] = s;
  inst.SetIndicator(n, 0);
}

TEST(NetObjectImage, HeaderAndPrefix) {
  Person final;
  Bytes image = final.Pickle();
  // 0x80 0x01 0xFE size, then 17, 5 and the OID.
  ASSERT_GE(image.size(), 24u);
  EXPECT_EQ(image[0], 0x80);
  EXPECT_EQ(image[1], 0x01);
  EXPECT_EQ(image[2], 0xFE);
  EXPECT_EQ(LoadBE32(&image[3]), image.size());
  EXPECT_EQ(image[7], 17);
  EXPECT_EQ(image[8], 5);
  EXPECT_EQ(Bytes(image.begin() + 9, image.begin() + 25), Oid(1));

  Person notFinal(true);
  image = notFinal.Pickle();
  EXPECT_EQ(image[0], 0x84);
  EXPECT_EQ(LoadBE32(&image[3]), image.size());
  // Four null attributes: 0xFF, 0xFF, 0xFF, and the embedded object's 0xFD.
  EXPECT_EQ(Bytes(image.begin() + 7, image.end()), (Bytes{0xFF, 0xFF, 0xFF, 0xFD}));

  // A later version: 18, 21, the OID, the version.
  notFinal.type.Version = 7;
  image = notFinal.Pickle();
  EXPECT_EQ(image[0], 0x80);
  EXPECT_EQ(image[7], 18);
  EXPECT_EQ(image[8], 21);
  EXPECT_EQ(image[25], 7);
}

TEST(NetObjectImage, AttributeForms) {
  Person p(true);
  const size_t header = 7;
  auto& inst = *p.inst;
  // A null VARCHAR2 is 0xFF; an empty one is the byte 0 and reads back null.
  SetText(inst, 0, "", &p.w.env);
  SetNumber(inst, 1, {0xC1, 0x0D, 0x33});
  SetDate(inst, 2, 2024, 3, 5, 10, 20, 30);
  Bytes body = p.Body(header);
  EXPECT_EQ(body, (Bytes{0, 3, 0xC1, 0x0D, 0x33, 7, 120, 124, 3, 5, 11, 21, 31, 0xFD}));

  auto back = p.type.CreateInstance(kDefaultDuration);
  p.type.Unpickle(p.Pickle(), *back);
  EXPECT_EQ(back->GetIndicator(0), kIndNull);
  EXPECT_EQ(GetNumber(*back, 1), (Bytes{0xC1, 0x0D, 0x33}));
  EXPECT_EQ(back->GetIndicator(3), kIndNull);
  EXPECT_EQ(back->GetIndicator(4), kIndNull);
  EXPECT_EQ(back->GetIndicator(5), kIndNull);

  // 300 bytes of text: 0xFE, 0 0 1 0x2C and the bytes.
  SetText(inst, 0, std::string(300, 'x'), &p.w.env);
  body = p.Body(header);
  EXPECT_EQ(Bytes(body.begin(), body.begin() + 6), (Bytes{0xFE, 0, 0, 1, 0x2C, 'x'}));
  p.type.Unpickle(p.Pickle(), *back);
  EXPECT_EQ(GetText(*back, 0), std::string(300, 'x'));

  // A not-null embedded object writes nothing itself.
  inst.SetIndicator(3, 0);
  SetText(inst, 4, "Main", &p.w.env);
  SetNumber(inst, 5, {0xC3, 2, 0x2E});
  body = p.Body(header);
  EXPECT_EQ(Bytes(body.end() - 9, body.end()), (Bytes{4, 'M', 'a', 'i', 'n', 3, 0xC3, 2, 0x2E}));
  p.type.Unpickle(p.Pickle(), *back);
  EXPECT_EQ(back->GetIndicator(3), kIndNotNull);
  EXPECT_EQ(GetText(*back, 4), "Main");
  // The 0xFC marker form of an embedded object reads the same.
  Bytes marked = p.Pickle();
  marked.insert(marked.end() - 9, {kEmbeddedMarker, 0});
  p.type.Unpickle(marked, *back);
  EXPECT_EQ(GetText(*back, 4), "Main");
}

TEST(NetObjectImage, DatesKeepTheirSign) {
  const struct {
    int16_t year;
    uint8_t b0, b1;
  } cases[] = {{2024, 120, 124}, {1, 100, 101}, {-1, 100, 99}, {-44, 100, 56}, {-4712, 53, 88}, {9999, 199, 199}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.year);
    Person p(true);
    SetDate(*p.inst, 2, c.year, 3, 15, 0, 0, 0);
    Bytes body = p.Body(7);
    EXPECT_EQ(body[2], 7);
    EXPECT_EQ(body[3], c.b0);
    EXPECT_EQ(body[4], c.b1);
    auto back = p.type.CreateInstance(kDefaultDuration);
    p.type.Unpickle(p.Pickle(), *back);
    int16_t year = 0;
    std::memcpy(&year, back->GetValuePtr(2), 2);
    EXPECT_EQ(year, c.year);
  }
  // A year no DATE can hold is refused, never written wrapped.
  Person p(true);
  SetDate(*p.inst, 2, 12000, 1, 1, 0, 0, 0);
  EXPECT_EQ(CodeOf([&] { p.Pickle(); }), 3115);
}

TEST(NetObjectImage, BrokenImagesRaise) {
  Person p(true);
  auto back = p.type.CreateInstance(kDefaultDuration);
  const Bytes head{0x84, 1, 20};
  const struct {
    const char* name;
    Bytes image;
    int32_t code;
  } cases[] = {
      {"text longer than the image", Cat({head, Op({10, 'a', 'b'})}), errBytesPastEnd},
      {"long length cut", Cat({head, Op({0xFE, 0, 0})}), errNumberPastEnd},
      {"attributes missing", Cat({head, Op({0xFF})}), errNumberPastEnd},
      {"NUMBER of 22 bytes", Cat({head, Op({0xFF, 22}), Bytes(22, 1), Op({0xFF, 0xFD})}), errBytesPastEnd},
      {"DATE of 6 bytes", Cat({head, Op({0xFF, 0xFF, 6, 1, 2, 3, 4, 5, 6, 0xFD})}), errBytesPastEnd},
      {"empty", Bytes{}, errNumberPastEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CodeOf([&] { p.type.Unpickle(c.image, *back); }), c.code);
  }
  // A prefix naming a type that is not under this one does not go into
  // its layout.
  struct OtherType : TNetTypeLoader {
    void LoadShape(TNetTypeDescriptor& t) override {
      t.Schema = "SCOTT";
      t.Name = "OTHER";
      t.Oid = Oid(9);
      t.Version = 1;
      t.ParseTypeImage(TypeImage(Varchar(10)));
      t.ComputeLayout();
    }
    void LoadMembers(TNetTypeDescriptor&) override {}
  };
  p.w.ctx.TypeCache().SetLoader(std::make_unique<OtherType>());
  Bytes other{0x80, 1, 30, 17, 5};
  Bytes oid = Oid(9);
  other.insert(other.end(), oid.begin(), oid.end());
  other.insert(other.end(), {0xFF, 0xFF, 0xFF, 0xFD});
  EXPECT_EQ(CodeOf([&] { p.type.Unpickle(other, *back); }), 932);
}

// An object of (NUMBER, REF PERSON): the REF travels as a run of its bytes,
// 0xFF when null.
struct Holder {
  ObjectWorld w;
  TNetTypeDescriptor& target;
  TNetTypeDescriptor& type;
  Holder()
      : target(w.Type(Cat({Varchar(10)}), "PERSON", 2, true)),
        type(w.Type(Cat({Number(5), Op({opRef})}), "HOLDER", 3, true)) {
    // The dictionary names the referenced type.
    type.Entries[1]->Type = &target;
  }
  std::unique_ptr<TNetObjectInstance> New() {
    auto inst = type.CreateInstance(kDefaultDuration);
    inst->SetNull(false);
    return inst;
  }
  static TNetRefInstance* Ref(TNetObjectInstance& inst) { return HandleAt<TNetRefInstance>(inst.GetValuePtr(1)); }
};

Bytes RefBytes(uint8_t seed) {
  Bytes b{0x00, 0x22, 0x02, 0x01};
  for (uint8_t i = 0; i < 32; ++i) b.push_back(uint8_t(seed + i));
  return b;
}

TEST(NetRefImage, RefAttributesTravelAsRuns) {
  Holder h;
  auto inst = h.New();
  TNetRefInstance* ref = Holder::Ref(*inst);
  ASSERT_NE(ref, nullptr) << "a REF attribute holds a REF from the start";
  EXPECT_TRUE(ref->GetNull());
  // The REF's null state is the attribute's indicator.
  EXPECT_EQ(ref->GetNullPointer(), inst->GetIndicatorPtr(1));
  SetNumber(*inst, 0, {0xC1, 0x02});
  const size_t header = 7;  // 0x84, version, long total length
  Bytes image = h.type.Pickle(*inst);
  EXPECT_EQ(Bytes(image.begin() + header, image.end()), (Bytes{2, 0xC1, 0x02, 0xFF}));

  const Bytes bytes = RefBytes(0x40);
  ref->SetBytes(bytes.data(), bytes.size());
  EXPECT_EQ(inst->GetIndicator(1), 0);
  image = h.type.Pickle(*inst);
  EXPECT_EQ(Bytes(image.begin() + header, image.end()), Cat({Op({2, 0xC1, 0x02, 36}), bytes}));

  // Back into another instance: the same bytes, not null; then a null REF
  // over it clears it.
  auto back = h.New();
  h.type.Unpickle(image, *back);
  ASSERT_NE(Holder::Ref(*back), nullptr);
  EXPECT_EQ(Holder::Ref(*back)->Bytes(), bytes);
  EXPECT_FALSE(Holder::Ref(*back)->GetNull());
  ref->Clear();
  h.type.Unpickle(h.type.Pickle(*inst), *back);
  EXPECT_TRUE(Holder::Ref(*back)->GetNull());
  EXPECT_TRUE(Holder::Ref(*back)->Bytes().empty());
  EXPECT_EQ(back->GetIndicator(1), -1);
}

TEST(NetRefImage, CopiesAreIndependent) {
  Holder h;
  auto a = h.New();
  const Bytes bytes = RefBytes(1);
  Holder::Ref(*a)->SetBytes(bytes.data(), bytes.size());
  auto b = h.New();
  b->Assign(*a);
  ASSERT_NE(Holder::Ref(*b), Holder::Ref(*a));
  EXPECT_EQ(Holder::Ref(*b)->Bytes(), bytes);
  Holder::Ref(*a)->Clear();
  EXPECT_EQ(Holder::Ref(*b)->Bytes(), bytes);
  EXPECT_EQ(b->GetIndicator(1), 0);
}

TEST(NetRefImage, BrokenRefRunsRaise) {
  Holder h;
  auto back = h.New();
  const Bytes head{0x84, 1, 60, 2, 0xC1, 0x02};
  const Bytes bytes = RefBytes(7);
  const struct {
    const char* name;
    Bytes image;
    int32_t code;
  } cases[] = {
      {"REF run cut short", Cat({head, Op({36}), Bytes(bytes.begin(), bytes.begin() + 20)}), errBytesPastEnd},
      {"REF run length missing", head, errNumberPastEnd},
      {"long REF length cut", Cat({head, Op({0xFE, 0, 0})}), errNumberPastEnd},
      {"long REF length past the end", Cat({head, Op({0xFE, 0, 0, 1, 0}), bytes}), errBytesPastEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CodeOf([&] { h.type.Unpickle(c.image, *back); }), c.code);
  }
}

TEST(NetObjectImage, ScalarKindsRoundTrip) {
  ObjectWorld w;
  TNetTypeDescriptor& t = w.Type(Cat({Op({opFloat, 126}), Op({opBinaryFloat}), Op({opBinaryDouble}),
                                      Op({opRaw, 0, 8}), Op({opTimestamp, 6}), Op({opTimestampLTZ, 6}),
                                      Op({opInterval, kIntervalYearToMonth, 2, 0}), Op({opClob}),
                                      Varchar(20, SQLCS_NCHAR, 2000)}),
                                 "K", 3, true);
  auto inst = t.CreateInstance(kDefaultDuration);
  SetNumber(*inst, 0, Bytes(21, 0x42));  // a FLOAT carries up to 21 NUMBER bytes
  const float f = 1.5f;
  std::memcpy(inst->GetValuePtr(1), &f, 4);
  inst->SetIndicator(1, 0);
  const double d = -2.25;
  std::memcpy(inst->GetValuePtr(2), &d, 8);
  inst->SetIndicator(2, 0);
  auto* raw = new TNetString(&w.env);
  const uint8_t rawBytes[] = {0, 1, 0, 2, 0};
  raw->SetRaw(rawBytes, 5);  // zeros and an odd count
  std::memcpy(inst->GetValuePtr(3), &raw, sizeof raw);
  inst->SetIndicator(3, 0);
  const Bytes ts{120, 124, 3, 5, 11, 21, 31, 0, 0, 0, 1};
  HandleAt<TNetDateTimeDescriptor>(inst->GetValuePtr(4))->Value().Image() = ts;
  inst->SetIndicator(4, 0);
  HandleAt<TNetDateTimeDescriptor>(inst->GetValuePtr(5))->Value().Image() = ts;
  inst->SetIndicator(5, 0);
  const Bytes ym{0x80, 0, 0, 2, 0x3E};
  HandleAt<TNetIntervalDescriptor>(inst->GetValuePtr(6))->Value().Image() = ym;
  inst->SetIndicator(6, 0);
  auto* lob = new TNetLobLocator(&w.env, SQLT_CLOB, true);
  lob->Bytes = {9, 8, 7};
  std::memcpy(inst->GetValuePtr(7), &lob, sizeof lob);
  inst->SetIndicator(7, 0);
  SetText(*inst, 8, "\xC3\xA9t\xC3\xA9", &w.env);  // "été"

  const Bytes image = t.Pickle(*inst);
  // The NCHAR text travels as UTF-16 big-endian.
  EXPECT_EQ(Bytes(image.end() - 7, image.end()), (Bytes{6, 0, 0xE9, 0, 't', 0, 0xE9}));
  // TIMESTAMP WITH LOCAL TIME ZONE bytes travel as held (no shift).
  auto back = t.CreateInstance(kDefaultDuration);
  t.Unpickle(image, *back);
  EXPECT_EQ(GetNumber(*back, 0), Bytes(21, 0x42));
  float f2;
  std::memcpy(&f2, back->GetValuePtr(1), 4);
  EXPECT_EQ(f2, 1.5f);
  double d2;
  std::memcpy(&d2, back->GetValuePtr(2), 8);
  EXPECT_EQ(d2, -2.25);
  EXPECT_EQ(HandleAt<TNetString>(back->GetValuePtr(3))->GetRaw(), Bytes(rawBytes, rawBytes + 5));
  EXPECT_EQ(HandleAt<TNetDateTimeDescriptor>(back->GetValuePtr(4))->Value().Image(), ts);
  EXPECT_EQ(HandleAt<TNetDateTimeDescriptor>(back->GetValuePtr(5))->Value().Image(), ts);
  EXPECT_EQ(HandleAt<TNetIntervalDescriptor>(back->GetValuePtr(6))->Value().Image(), ym);
  EXPECT_EQ(HandleAt<TNetLobLocator>(back->GetValuePtr(7))->Bytes, (Bytes{9, 8, 7}));
  EXPECT_EQ(GetText(*back, 8), "\xC3\xA9t\xC3\xA9");
  for (int i = 0; i < 9; ++i) EXPECT_EQ(back->GetIndicator(i), kIndNotNull) << i;
}

// Images read one after another into one instance of a type of scalar
// attributes, in both text modes: each leaves exactly its own values (NULL
// where the one before had a value and back, texts of other lengths, the
// long length form, zero characters inside).
TEST(NetObjectImage, ImagesReadOverEarlierOnes) {
  struct Row {
    std::optional<Bytes> a;
    std::optional<std::u16string> b;
    std::optional<Bytes> c;
  };
  const std::vector<Row> rows = {
      {Bytes{0xC2, 2, 0x18}, u"text1", Bytes{0xC1, 2}},
      {std::nullopt, std::nullopt, std::nullopt},
      {Bytes{0xC1, 8}, std::u16string(u"a\0b", 3), std::nullopt},
      {std::nullopt, std::u16string(300, u'y'), Bytes{0xC1, 3, 0x1A}},
      {Bytes{0xC1, 2}, u"\u00e9\u20ac", Bytes{0x80}},
      {Bytes{0xC1, 2}, u"z", std::nullopt},
  };
  for (const uint32_t mode : {0u, OCI_UTF16}) {
    SCOPED_TRACE(mode);
    ObjectWorld w(mode);
    const Encoding* held = mode == OCI_UTF16 ? Encoding::Unicode() : Encoding::UTF8();
    TNetTypeDescriptor& t = w.Type(Cat({Number(9), Varchar(4000), Number(9, 2)}));
    auto source = t.CreateInstance(kDefaultDuration);
    auto back = t.CreateInstance(kDefaultDuration);
    // Forward, then backward: every row follows two others.
    for (size_t k = 0; k < 2 * rows.size(); ++k) {
      const size_t i = k < rows.size() ? k : 2 * rows.size() - 1 - k;
      SCOPED_TRACE(i);
      const Row& r = rows[i];
      for (const auto& [n, number] : {std::pair{0, &r.a}, std::pair{2, &r.c}}) {
        if (*number)
          SetNumber(*source, n, **number);
        else
          source->SetIndicator(n, kIndNull);
      }
      if (r.b) {
        SetText(*source, 1, "", &w.env);
        HandleAt<TNetString>(source->GetValuePtr(1))->SetBytes(held->GetBytes(*r.b));
      } else {
        source->SetIndicator(1, kIndNull);
      }
      source->SetNull(false);
      t.Unpickle(t.Pickle(*source), *back);
      EXPECT_EQ(back->GetIndicator(0), r.a ? kIndNotNull : kIndNull);
      if (r.a) {
        EXPECT_EQ(GetNumber(*back, 0), *r.a);
      }
      EXPECT_EQ(back->GetIndicator(2), r.c ? kIndNotNull : kIndNull);
      if (r.c) {
        EXPECT_EQ(GetNumber(*back, 2), *r.c);
      }
      EXPECT_EQ(back->GetIndicator(1), r.b ? kIndNotNull : kIndNull);
      if (r.b) {
        const auto* text = HandleAt<TNetString>(back->GetValuePtr(1));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->Utf16(), mode == OCI_UTF16);
        EXPECT_EQ(text->GetBytes(), held->GetBytes(*r.b));
      }
    }
  }
}

TEST(NetObjectImage, ManyAttributesRoundTrip) {
  ObjectWorld w;
  Bytes elements;
  for (int i = 0; i < 60; ++i) {
    Bytes n = Number(9);
    elements.insert(elements.end(), n.begin(), n.end());
  }
  TNetTypeDescriptor& t = w.Type(elements, "WIDE", 4, true);
  auto inst = t.CreateInstance(kDefaultDuration);
  for (int i = 0; i < 60; i += 2) SetNumber(*inst, i, {0xC1, uint8_t(i + 1)});
  auto back = t.CreateInstance(kDefaultDuration);
  t.Unpickle(t.Pickle(*inst), *back);
  for (int i = 0; i < 60; ++i) {
    SCOPED_TRACE(i);
    if (i % 2 == 0) {
      EXPECT_EQ(GetNumber(*back, i), (Bytes{0xC1, uint8_t(i + 1)}));
    } else {
      EXPECT_EQ(back->GetIndicator(i), kIndNull);
    }
  }
}

TEST(NetOpaqueImage, RawFormAndXmlFixUp) {
  ObjectWorld w;
  TNetTypeDescriptor xml(&w.ctx, "SYS", "XMLTYPE");
  xml.ParseTypeImage(TypeImage(Op({opObject, 0, 0, 0, 0, kObjectKindOpaque}), 1, true));
  auto inst = xml.CreateInstance(kDefaultDuration);
  auto& opaque = dynamic_cast<TNetOpaqueInstance&>(*inst);
  opaque.Image = Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(xml.Pickle(*inst), Cat({Op({0x85, 1, 13}), opaque.Image}));
  opaque.Image.assign(300, 7);
  Bytes image = xml.Pickle(*inst);
  EXPECT_EQ(Bytes(image.begin(), image.begin() + 7), (Bytes{0x85, 1, 0xFE, 0, 0, 1, 0x33}));
  auto back = xml.CreateInstance(kDefaultDuration);
  xml.Unpickle(image, *back);
  EXPECT_EQ(dynamic_cast<TNetOpaqueInstance&>(*back).Image, Bytes(300, 7));

  // Newer servers: bit 0x10 of byte 3 marks a 34-byte block at offset 5.
  w.ctx.TtcLevel = ttc::level122Ext1;
  Bytes raw(50);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i);
  raw[3] = 0x10;
  xml.Unpickle(Cat({Op({0x85, 1, 53}), raw}), *back);
  Bytes expect{0, 1, 2, 0, 4};
  for (uint8_t i = 39; i < 50; ++i) expect.push_back(i);
  EXPECT_EQ(dynamic_cast<TNetOpaqueInstance&>(*back).Image, expect);
  // Too short for the block: an error, not a read past the image.
  Bytes shortRaw(20, 0);
  shortRaw[3] = 0x10;
  EXPECT_EQ(CodeOf([&] { xml.Unpickle(Cat({Op({0x85, 1, 23}), shortRaw}), *back); }), errBytesPastEnd);
  EXPECT_EQ(CodeOf([&] { xml.Unpickle(Bytes{0x85, 1, 2}, *back); }), errBytesPastEnd);
  EXPECT_EQ(CodeOf([&] { xml.Unpickle(Bytes{0x85, 1, 40, 1, 2}, *back); }), errBytesPastEnd);
}

// The texts a read makes for a struct instance lie in the instance's cells
// (more texts than cells get blocks of their own): each instance's texts
// stay its own while others are read, freed and read again, a text freed
// by the caller leaves its cell to the next read, and no text outlives its
// instance as a live handle.
TEST(NetObjectImage, TextsOfAReadImageLieInTheirInstance) {
  using Texts = std::vector<std::optional<std::string>>;
  const std::vector<Texts> rows = {
      {"a", "bb", "ccc"},
      {std::string(70, 'x'), std::nullopt, "d"},
      {"f", "e", std::string(300, 'y')},
      {std::nullopt, std::nullopt, std::nullopt},
      {"\xC3\xA9", std::string(20, 'z'), std::nullopt},
  };
  for (const uint32_t mode : {0u, OCI_UTF16}) {
    SCOPED_TRACE(mode);
    ObjectWorld w(mode);
    const Encoding* held = mode == OCI_UTF16 ? Encoding::Unicode() : Encoding::UTF8();
    TNetTypeDescriptor& t = w.Type(Cat({Varchar(4000), Number(9), Varchar(4000), Varchar(4000)}));
    const int32_t textEntries[] = {0, 2, 3};
    auto source = t.CreateInstance(kDefaultDuration);
    auto image = [&](const Texts& r) {
      for (size_t k = 0; k < 3; ++k) {
        const int32_t n = textEntries[k];
        if (!r[k]) {
          source->SetIndicator(n, kIndNull);
          continue;
        }
        SetText(*source, n, "", &w.env);
        HandleAt<TNetString>(source->GetValuePtr(n))->SetBytes(held->GetBytes(ConvertAnsiToWide(*r[k])));
      }
      SetNumber(*source, 1, Bytes{0xC1, 2});
      source->SetNull(false);
      return t.Pickle(*source);
    };
    auto check = [&](TNetObjectInstance& inst, const Texts& r) {
      for (size_t k = 0; k < 3; ++k) {
        const int32_t n = textEntries[k];
        SCOPED_TRACE(n);
        EXPECT_EQ(inst.GetIndicator(n), r[k] ? kIndNotNull : kIndNull);
        if (!r[k]) continue;
        auto* text = HandleAt<TNetString>(inst.GetValuePtr(n));
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(TNetHandle::IsLive(text));
        EXPECT_FALSE(text->FreedByCaller());
        EXPECT_EQ(text->Utf16(), mode == OCI_UTF16);
        EXPECT_EQ(text->GetBytes(), held->GetBytes(ConvertAnsiToWide(*r[k])));
      }
    };
    // Every row read into an instance of its own, all kept.
    std::vector<std::unique_ptr<TNetObjectInstance>> kept;
    for (const Texts& r : rows) {
      kept.push_back(t.CreateInstance(kDefaultDuration));
      t.Unpickle(image(r), *kept.back());
    }
    EXPECT_EQ(static_cast<TNetStructInstance&>(*kept[0]).TextCells().Used(), TNetTextCells::kCount);
    for (size_t i = 0; i < rows.size(); ++i) check(*kept[i], rows[i]);
    // The text in the second cell freed as a caller would (the others
    // stay), then the rows read again over the same instances in the other
    // order: the new text takes that cell, not one in use.
    for (auto& inst : kept) {
      uint8_t* slot = inst->GetValuePtr(2);
      auto* text = HandleAt<TNetString>(slot);
      const size_t used = static_cast<TNetStructInstance&>(*inst).TextCells().Used();
      if (text == nullptr) continue;  // the row's image had no text there
      std::memset(slot, 0, sizeof text);
      TNetTextCells::FreeText(text);
      EXPECT_FALSE(TNetHandle::IsLive(text));
      EXPECT_EQ(static_cast<TNetStructInstance&>(*inst).TextCells().Used(), used - 1);
    }
    for (size_t i = 0; i < rows.size(); ++i) t.Unpickle(image(rows[rows.size() - 1 - i]), *kept[i]);
    for (size_t i = 0; i < rows.size(); ++i) check(*kept[i], rows[rows.size() - 1 - i]);
    // Each row over the row before, in one instance; the kept ones stay.
    for (size_t i = 0; i < rows.size(); ++i) {
      t.Unpickle(image(rows[i]), *kept[0]);
      check(*kept[0], rows[i]);
    }
    for (size_t i = 1; i < rows.size(); ++i) check(*kept[i], rows[rows.size() - 1 - i]);
    // Instances freed: none of their texts stays a live handle.
    std::vector<const void*> texts;
    for (auto& inst : kept)
      for (const int32_t n : textEntries)
        if (auto* text = HandleAt<TNetString>(inst->GetValuePtr(n))) texts.push_back(text);
    ASSERT_FALSE(texts.empty());
    kept.clear();
    for (const void* text : texts) EXPECT_FALSE(TNetHandle::IsLive(text));
  }
}

}  // namespace
}  // namespace kw::test
