// Instances: creation, collections (VARRAY bounds, nested-table deletes),
// deep copies, and collection images.
#include <gtest/gtest.h>

#include "ObjectFixture.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetLob.h"

namespace kw::test {
namespace {

using namespace pickle;

// Two attributes come with three indicators: the array has one more slot than the type has
// attributes, because an instance is null or not null as a whole as well. All of them start as
// null.
TEST(NetInstance, NewInstanceIsNull) {
  ObjectWorld w;
  TNetTypeDescriptor& t = w.Type(Cat({Varchar(10), Number()}));
  auto inst = t.CreateInstance(kDefaultDuration);
  ASSERT_NE(dynamic_cast<TNetStructInstance*>(inst.get()), nullptr);
  const int16_t* ind = inst->GetIndicatorArray();
  EXPECT_EQ(ind[0], kIndNull);
  EXPECT_EQ(ind[1], kIndNull);
  EXPECT_EQ(ind[2], kIndNull);
  EXPECT_TRUE(inst->GetNull());
  // The value slot of a string holds a pointer to a TNetString, and that pointer stays null until
  // text is set. Index 2 is one past the last attribute: GetValuePtr answers it with nullptr,
  // while GetIndicator throws errNoIndicator.
  EXPECT_EQ(HandleAt<TNetString>(inst->GetValuePtr(0)), nullptr);
  EXPECT_EQ(inst->GetValuePtr(2), nullptr);
  EXPECT_EQ(CodeOf([&] { inst->GetIndicator(2); }), errNoIndicator);
}

// Sizes are in bytes, not characters: "ab" in UTF-16 is 4 bytes. The terminator is a whole
// two-byte unit at offsets 4 and 5, and neither size counts it.
TEST(NetInstance, StringUnits) {
  TNetEnvHandle utf16(OCI_UTF16);
  TNetString s(&utf16);
  const uint8_t text[] = {'a', 0, 'b', 0};
  s.SetText(text, 4);
  EXPECT_EQ(s.GetAllocSize(), 4u);
  EXPECT_EQ(s.GetSize(), 4u);
  ASSERT_NE(s.GetPtr(), nullptr);
  EXPECT_EQ(s.GetPtr()[4], 0);
  EXPECT_EQ(s.GetPtr()[5], 0);
  EXPECT_EQ(s.GetAsString(), "ab");
  TNetEnvHandle plain(0);
  TNetString empty(&plain);
  EXPECT_EQ(empty.GetPtr(), nullptr);
  EXPECT_EQ(empty.GetSize(), 0u);
}

TEST(NetInstance, VarrayBounds) {
  ObjectWorld w;
  TNetTypeDescriptor& t = w.Type(Collection(3, true, Number()));
  auto inst = t.CreateInstance(kDefaultDuration);
  auto& v = dynamic_cast<TNetVarrayInstance&>(*inst);
  EXPECT_TRUE(v.Append());
  EXPECT_EQ(v.Capacity(), 3u);  // 8 bounded by the maximum
  EXPECT_TRUE(v.Append());
  EXPECT_TRUE(v.Append());
  // The maximum is 3, so the fourth Append reports false instead of throwing, and the count stays
  // at 3.
  EXPECT_FALSE(v.Append());
  EXPECT_EQ(v.Count(), 3);
  // Trimming more than there is removes nothing. The next Trim proves it: 3 - 2 leaves 1, which
  // could not come out if this call had taken elements away.
  EXPECT_FALSE(v.Trim(4));
  EXPECT_TRUE(v.Trim(2));
  EXPECT_EQ(v.Count(), 1);
  EXPECT_EQ(v.GetValuePtr(1), nullptr);
}

TEST(NetInstance, NestedTableDeletesKeepPositions) {
  ObjectWorld w;
  // A maximum of 0 sets no limit here, as the three appends below show.
  TNetTypeDescriptor& t = w.Type(Collection(0, false, Varchar(10)));
  auto inst = t.CreateInstance(kDefaultDuration);
  auto& tab = dynamic_cast<TNetNestedTableInstance&>(*inst);
  for (const char* s : {"a", "b", "c"}) {
    ASSERT_TRUE(tab.Append());
    SetText(tab, tab.Count() - 1, s, &w.env);
  }
  // Taken before the delete, so that the address can be compared afterwards.
  uint8_t* third = tab.GetValuePtr(2);
  tab.Delete(1);
  // Count spans all positions, deleted ones included, while ExistingCount leaves the gap out. Code
  // that walks the table by Count must therefore ask Exists, or step with Next, which goes from 0
  // straight to 2 and gives -1 after the last element.
  EXPECT_EQ(tab.Count(), 3);
  EXPECT_EQ(tab.ExistingCount(), 2);
  EXPECT_FALSE(tab.Exists(1));
  EXPECT_EQ(tab.GetValuePtr(1), nullptr);
  EXPECT_EQ(tab.GetValuePtr(2), third);  // the slot did not move
  EXPECT_EQ(GetText(tab, 2), "c");
  EXPECT_EQ(tab.Next(0), 2);
  EXPECT_EQ(tab.Next(2), -1);
  tab.Delete(1);   // again: nothing
  tab.Delete(-1);  // out of range: nothing
  tab.Delete(7);
  EXPECT_EQ(tab.ExistingCount(), 2);

  // The image holds the elements that exist, in order.
  inst->SetNull(false);
  const Bytes image = t.Pickle(*inst);
  // The 2 is the number of existing elements, not of positions; each string follows as its length
  // and its bytes. After unpickling, "c" is therefore at index 1, where the original has it at 2.
  EXPECT_EQ(Bytes(image.end() - 6, image.end()), (Bytes{0, 2, 1, 'a', 1, 'c'}));
  auto back = t.CreateInstance(kDefaultDuration);
  t.Unpickle(image, *back);
  auto& b = dynamic_cast<TNetCollectionInstance&>(*back);
  ASSERT_EQ(b.Count(), 2);
  EXPECT_EQ(GetText(b, 0), "a");
  EXPECT_EQ(GetText(b, 1), "c");

  // A copy keeps the deleted position.
  auto copy = t.CreateInstance(kDefaultDuration);
  copy->Assign(*inst);
  auto& c = dynamic_cast<TNetCollectionInstance&>(*copy);
  EXPECT_EQ(c.Count(), 3);
  EXPECT_FALSE(c.Exists(1));
  EXPECT_EQ(GetText(c, 2), "c");

  // An instance of another type never goes through this type's layout.
  TNetTypeDescriptor& other = w.Type(Collection(0, false, Number()), "NUMS", 9);
  // Both directions compare the instance's type with the descriptor's and fail with 932, Oracle's
  // code for inconsistent datatypes.
  EXPECT_EQ(CodeOf([&] { other.Pickle(*inst); }), 932);
  EXPECT_EQ(CodeOf([&] { other.Unpickle(image, *inst); }), 932);
}

TEST(NetCollectionImage, FormAndRefusals) {
  ObjectWorld w;
  TNetTypeDescriptor& t = w.Type(Collection(3, true, Number()));
  auto inst = t.CreateInstance(kDefaultDuration);
  auto& v = dynamic_cast<TNetVarrayInstance&>(*inst);
  v.SetNull(false);
  v.Append();
  SetNumber(v, 0, {0xC1, 2});
  v.Append();  // a NULL element
  const Bytes image = t.Pickle(v);
  // The 15 after 0xFE and three zeros is the size of the whole image: 7 bytes up to there, 2 of
  // prefix (1, 1), 2 that end in the count (0, 2), 3 for the number as length and bytes, and 1 for
  // the NULL element, 0xFF.
  EXPECT_EQ(image, (Bytes{0x88, 1, 0xFE, 0, 0, 0, 15, 1, 1, 0, 2, 2, 0xC1, 2, 0xFF}));

  auto back = t.CreateInstance(kDefaultDuration);
  auto& b = dynamic_cast<TNetCollectionInstance&>(*back);
  t.Unpickle(image, b);
  ASSERT_EQ(b.Count(), 2);
  EXPECT_EQ(GetNumber(b, 0), (Bytes{0xC1, 2}));
  EXPECT_EQ(b.GetIndicator(1), kIndNull);

  // An image without elements leaves no stale elements behind.
  t.Unpickle(Bytes{0x90, 1, 5, 1, 1}, b);
  EXPECT_EQ(b.Count(), 0);

  // The second image announces 4 elements against a maximum of 3, the third announces 2 and
  // carries one, and the fourth gives its prefix 9 bytes with a single one left. These three also
  // state a length of 20 that they do not have, yet the codes expected are those of the narrower
  // errors, so a length check put in front would change the results.
  const struct {
    const char* name;
    Bytes image;
    int32_t code;
  } cases[] = {
      {"flags without elements bits", Bytes{0x80, 1, 5, 1, 1, 0, 0}, errBadCollectionFlags},
      {"four elements in a VARRAY(3)", Bytes{0x88, 1, 20, 1, 1, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF}, errVarrayFull},
      {"count beyond the image", Bytes{0x88, 1, 20, 1, 1, 0, 2, 0xFF}, errNumberPastEnd},
      {"prefix beyond the image", Bytes{0x88, 1, 20, 9, 1}, errBytesPastEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases unpickle into the same b, so an instance must stay usable after an unpickling that
    // threw.
    EXPECT_EQ(CodeOf([&] { t.Unpickle(c.image, b); }), c.code);
  }
}

TEST(NetCollectionImage, ObjectElementsAreNestedImages) {
  ObjectWorld w;
  TNetTypeDescriptor& point = w.Type(Cat({Number(), Number()}), "POINT", 5, true);
  TNetTypeDescriptor& t = w.Type(Collection(0, false, Op({pickle::opObject, 0, 0, 0, 0, 0})), "POINTS", 6);
  // The opcode only says that the elements are objects. The type has to be linked before the first
  // Append, which already creates the POINT instance for its slot.
  t.Element->Type = &point;
  auto inst = t.CreateInstance(kDefaultDuration);
  auto& tab = dynamic_cast<TNetCollectionInstance&>(*inst);
  tab.SetNull(false);
  tab.Append();
  auto* p0 = HandleAt<TNetObjectInstance>(tab.GetValuePtr(0));
  ASSERT_NE(p0, nullptr);
  // Clearing the object's own null state is enough: the table's indicator for element 0 is not set
  // separately, and the element still arrives as not null below.
  p0->SetNull(false);
  SetNumber(*p0, 0, {0xC1, 2});
  tab.Append();  // a null object
  const Bytes image = t.Pickle(tab);
  // A null object element is atomically null.
  EXPECT_EQ(image.back(), kAtomicNull);
  auto back = t.CreateInstance(kDefaultDuration);
  auto& b = dynamic_cast<TNetCollectionInstance&>(*back);
  t.Unpickle(image, b);
  ASSERT_EQ(b.Count(), 2);
  auto* q0 = HandleAt<TNetObjectInstance>(b.GetValuePtr(0));
  EXPECT_EQ(*b.GetIndicatorPtr(0), kIndNotNull);
  EXPECT_EQ(GetNumber(*q0, 0), (Bytes{0xC1, 2}));
  EXPECT_EQ(q0->GetIndicator(1), kIndNull);
  EXPECT_EQ(*b.GetIndicatorPtr(1), kIndNull);

  // The form the test server writes: a null element first, then a person
  // with a short length and no prefix.
  const Bytes person{0x84, 0x01, 0xFE, 0, 0, 0, 11, 2, 0xC1, 3, 0xFF};
  // After the count of 2 come 0xFD for the null element and one byte with the length of the person
  // image, 11.
  Bytes people{0x88, 0x01, 0xFE, 0, 0, 0, 0, 1, 1, 0, 2, 0xFD, uint8_t(person.size())};
  people.insert(people.end(), person.begin(), person.end());
  // The total is known only once the person has been added: 13 + 11 = 24.
  people[6] = uint8_t(people.size());
  t.Unpickle(people, b);
  ASSERT_EQ(b.Count(), 2);
  // b still held the opposite from the first image, element 0 set and element 1 null, so
  // unpickling has to overwrite both states.
  EXPECT_EQ(*b.GetIndicatorPtr(0), kIndNull);
  EXPECT_EQ(*b.GetIndicatorPtr(1), kIndNotNull);
  EXPECT_EQ(GetNumber(*HandleAt<TNetObjectInstance>(b.GetValuePtr(1)), 0), (Bytes{0xC1, 3}));
}

TEST(NetInstance, CopiesAreDeep) {
  ObjectWorld w;
  TNetTypeDescriptor& inner = w.Type(Cat({Varchar(10)}), "INNER", 7, true);
  TNetTypeDescriptor& t = w.Type(Cat({Varchar(10), Op({opClob}), Op({opTimestamp, 6}),
                                      Op({pickle::opObject, 0, 0, 0, 0, 0})}),
                                 "OUTER", 8, true);
  // The object attribute's type, as loading would set it.
  t.Entries[3]->Type = &inner;
  auto src = t.CreateInstance(kDefaultDuration);
  src->SetNull(false);
  SetText(*src, 0, "abc", &w.env);
  // The slot stores a pointer, hence the memcpy of the address. The test never deletes the
  // locator; it is left to the instance.
  auto* lob = new TNetLobLocator(&w.env, SQLT_CLOB, true);
  lob->Bytes = {1, 2, 3};
  std::memcpy(src->GetValuePtr(1), &lob, sizeof lob);
  // Writing straight into the slot does not touch the indicator, so it is set by hand.
  src->SetIndicator(1, 0);
  // Unlike a string, a timestamp has its descriptor from the moment the instance is created, so
  // only the image is filled in. The nested object below exists from the start too, but is null.
  HandleAt<TNetDateTimeDescriptor>(src->GetValuePtr(2))->Value().Image() = {120, 124, 1, 1, 1, 1, 1};
  src->SetIndicator(2, 0);
  auto* nested = HandleAt<TNetObjectInstance>(src->GetValuePtr(3));
  ASSERT_NE(nested, nullptr);
  nested->SetNull(false);
  SetText(*nested, 0, "in", &w.env);

  auto copy = t.CreateInstance(kDefaultDuration);
  copy->Assign(*src);
  EXPECT_NE(HandleAt<TNetString>(copy->GetValuePtr(0)), HandleAt<TNetString>(src->GetValuePtr(0)));
  auto* lobCopy = HandleAt<TNetLobLocator>(copy->GetValuePtr(1));
  EXPECT_NE(lobCopy, lob);
  EXPECT_EQ(lobCopy->Bytes, lob->Bytes);
  auto* nestedCopy = HandleAt<TNetObjectInstance>(copy->GetValuePtr(3));
  EXPECT_NE(nestedCopy, nested);
  EXPECT_EQ(copy->GetIndicator(3), kIndNotNull);
  EXPECT_EQ(GetText(*nestedCopy, 0), "in");
  // Freeing the source leaves the copy whole (ASan checks the rest).
  src.reset();
  // From here on lob and nested point into the freed source, so the checks compare with literals
  // and go through the copy's own pointers.
  EXPECT_EQ(GetText(*copy, 0), "abc");
  EXPECT_EQ(lobCopy->Bytes, (Bytes{1, 2, 3}));
  EXPECT_EQ(HandleAt<TNetDateTimeDescriptor>(copy->GetValuePtr(2))->Value().Image(),
            (Bytes{120, 124, 1, 1, 1, 1, 1}));

  // The object attribute travels in place, 0xFD when null.
  const Bytes image = t.Pickle(*copy);
  auto back = t.CreateInstance(kDefaultDuration);
  t.Unpickle(image, *back);
  EXPECT_EQ(GetText(*HandleAt<TNetObjectInstance>(back->GetValuePtr(3)), 0), "in");
  // The nested object still holds "in", but the null indicator decides: only the marker is
  // written, and it is the last byte because the object is the last attribute.
  copy->SetIndicator(3, kIndNull);
  const Bytes nullImage = t.Pickle(*copy);
  EXPECT_EQ(nullImage.back(), kAtomicNull);
  // back held a nested object that was not null. It becomes null, but the instance stays in its
  // slot and can still be asked.
  t.Unpickle(nullImage, *back);
  EXPECT_EQ(back->GetIndicator(3), kIndNull);
  EXPECT_TRUE(HandleAt<TNetObjectInstance>(back->GetValuePtr(3))->GetNull());
}

}  // namespace
}  // namespace kw::test

namespace kw::test {
namespace {

TEST(NetInstance, XmlAttributesTravelAsNestedImagesAndCopyTheirContent) {
  ObjectWorld w;
  // This descriptor lives on the stack, outside w, and t points to it. The instances are declared
  // after it and so are destroyed before it.
  TNetTypeDescriptor xml(&w.ctx, "SYS", "XMLTYPE");
  xml.Oid = Oid(60);
  xml.ParseTypeImage(TypeImage(Op({pickle::opObject, 0, 0, 0, 0, pickle::kObjectKindOpaque}), 1, true));
  TNetTypeDescriptor& t =
      w.Type(Cat({Number(), Op({pickle::opObject, 0, 0, 0, 0, pickle::kObjectKindOpaque})}), "DOC", 61, true);
  t.Entries[1]->Type = &xml;
  auto src = t.CreateInstance(pickle::kDefaultDuration);
  auto* doc = HandleAt<TNetOpaqueInstance>(src->GetValuePtr(1));
  ASSERT_NE(dynamic_cast<TNetXMLTypeInstance*>(doc), nullptr);
  // The attribute's indicator is the document's own.
  EXPECT_EQ(doc->GetNullPointer(), src->GetIndicatorPtr(1));
  doc->Image = Bytes{'<', 'a', '/', '>'};
  // Since the indicator is shared, this also makes attribute 1 of src not null.
  doc->SetNull(false);
  const Bytes image = t.Pickle(*src);
  // The nested image is 7 bytes, 3 of header and 4 of text. Its length goes in front in the long
  // form, 0xFE and four bytes, which makes 12 in all.
  EXPECT_EQ(Bytes(image.end() - 12, image.end()), (Bytes{0xFE, 0, 0, 0, 7, 0x85, 1, 7, '<', 'a', '/', '>'}));
  auto back = t.CreateInstance(pickle::kDefaultDuration);
  t.Unpickle(image, *back);
  EXPECT_EQ(back->GetIndicator(1), pickle::kIndNotNull);
  EXPECT_EQ(HandleAt<TNetOpaqueInstance>(back->GetValuePtr(1))->Image, (Bytes{'<', 'a', '/', '>'}));

  // A copy holds the document itself, not only its indicator.
  auto copy = t.CreateInstance(pickle::kDefaultDuration);
  copy->Assign(*src);
  src.reset();
  EXPECT_EQ(copy->GetIndicator(1), pickle::kIndNotNull);
  EXPECT_EQ(HandleAt<TNetOpaqueInstance>(copy->GetValuePtr(1))->Image, (Bytes{'<', 'a', '/', '>'}));
}

}  // namespace
}  // namespace kw::test
