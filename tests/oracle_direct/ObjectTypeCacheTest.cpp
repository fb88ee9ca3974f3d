// The per-connection object-type cache over a loader of hand-built types:
// each type loaded once, found by name or OID, members resolved through
// the cache, failures leaving nothing behind.
#include <gtest/gtest.h>

#include <map>

#include "ObjectFixture.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetTypeCache.h"

namespace kw::test {
namespace {

using namespace pickle;

// One entry of the fake catalogue. The seed yields the OID, elements holds the opcodes of the type
// image, and rows names the attributes and their types. The last two fields are filled only when a
// collection's element is itself a named type.
struct FakeType {
  std::string schema, name;
  uint8_t seed;
  Bytes elements;
  std::vector<TNetTypeAttributeRow> rows;
  std::string elementOwner, elementName;
};

// Stands in for the server and loads in two steps: LoadShape gives a descriptor its identity and
// layout, then LoadMembers names the attributes and links the member types.
class FakeLoader : public TNetTypeLoader {
 public:
  explicit FakeLoader(std::vector<FakeType> types) : types_(std::move(types)) {}
  void LoadShape(TNetTypeDescriptor& t) override {
    // Counted before the lookup, so attempts that end in an exception count as well.
    ++shapes;
    const FakeType* f = Find(t);
    if (f == nullptr) throw EDBError(4043, "ORA-04043: Object " + t.FullName() + " does not exist.\n");
    // The descriptor may arrive with only a name or only an OID. Filling in all of them is what
    // lets the cache find the type either way later.
    t.Schema = f->schema;
    t.Name = f->name;
    t.Oid = Oid(f->seed);
    t.Version = version;
    t.ParseTypeImage(TypeImage(f->elements));
    t.ComputeLayout();
  }
  void LoadMembers(TNetTypeDescriptor& t) override {
    // Relies on LoadShape having succeeded for t: the entry is taken as found.
    const FakeType* f = Find(t);
    t.ApplyAttributes(f->rows);
    if (!f->elementName.empty()) t.ApplyElementType(f->elementOwner, f->elementName);
  }
  int shapes = 0;
  uint32_t version = 1;  // what the server holds now

 private:
  // A name takes precedence, and an empty schema matches any; the OID counts only when there is no
  // name. The pointer leads into types_, which does not change after construction.
  const FakeType* Find(const TNetTypeDescriptor& t) const {
    for (const FakeType& f : types_) {
      if (!t.Name.empty() ? (f.name == t.Name && (t.Schema.empty() || f.schema == t.Schema)) : Oid(f.seed) == t.Oid)
        return &f;
    }
    return nullptr;
  }
  std::vector<FakeType> types_;
};

// PERSON spells out the attributes of ADDR inside its own image, so the two entries must be
// changed together, while PHONES is only referred to. BROKEN names a type that is deliberately
// absent from the list.
std::vector<FakeType> Catalogue() {
  return {
      {"SCOTT", "ADDR", 10, Cat({Varchar(20), Number(5)}), {{"STREET", "", "", ""}, {"ZIP", "", "", ""}}, "", ""},
      {"SCOTT", "PHONES", 20, Collection(5, true, Varchar(12)), {}, "", ""},
      {"SCOTT",
       "PERSON",
       30,
       Cat({Varchar(30), Embedded({Varchar(20), Number(5)}), Op({opObject, 0, 0, 0, 0, kObjectKindCollection})}),
       {{"NAME", "", "", ""}, {"HOME", "SCOTT", "ADDR", ""}, {"PHONES", "SCOTT", "PHONES", ""}},
       "",
       ""},
      {"SCOTT", "PEOPLE", 40, Collection(0, false, Op({opObject, 0, 0, 0, 0, 0})), {}, "SCOTT", "PERSON"},
      {"SCOTT", "BROKEN", 50, Cat({Op({opObject, 0, 0, 0, 0, 0})}), {{"X", "SCOTT", "MISSING", ""}}, "", ""},
  };
}

struct CacheWorld : ObjectWorld {
  FakeLoader* loader;
  CacheWorld() {
    auto l = std::make_unique<FakeLoader>(Catalogue());
    // The cache takes ownership in the next line and leaves l empty, so the raw pointer for the
    // counters and the version has to be taken first.
    loader = l.get();
    ctx.TypeCache().SetLoader(std::move(l));
  }
};

TEST(NetTypeCache, EachTypeLoadsOnce) {
  CacheWorld w;
  TNetTypeDescriptor* a = w.ctx.GetTypeByName("SCOTT", "ADDR");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(w.ctx.GetTypeByName("SCOTT", "ADDR"), a);
  EXPECT_EQ(w.ctx.GetTypeByOID(Oid(10)), a);
  EXPECT_EQ(w.loader->shapes, 1);
  // Without a schema: loaded as its own, found the same by OID.
  EXPECT_EQ(w.ctx.GetTypeByName("", "ADDR"), a);
  EXPECT_EQ(w.ctx.GetTypeByName("", "ADDR"), a);
  // The name without a schema cost one more load, because only the loaded OID shows that the type
  // is already there. The new descriptor is dropped in favour of a, and the second such lookup
  // loads nothing.
  EXPECT_EQ(w.loader->shapes, 2);
  EXPECT_EQ(w.ctx.TypeCache().Count(), 1u);
  EXPECT_EQ(a->FindAttribute("ZIP"), 1);
  // By OID first.
  TNetTypeDescriptor* phones = w.ctx.GetTypeByOID(Oid(20));
  EXPECT_EQ(phones->Name, "PHONES");
  EXPECT_EQ(w.ctx.GetTypeByName("SCOTT", "PHONES"), phones);
}

// A describe naming another version of a cached type: the type changed
// since (same OID). It is loaded again, once; the old descriptor stays
// whole for the values made of it, and names find the new one.
TEST(NetTypeCache, AnotherVersionLoadsTheTypeAgain) {
  CacheWorld w;
  TNetTypeDescriptor* old = w.ctx.GetTypeByName("SCOTT", "ADDR");
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(w.ctx.TypeCache().GetTypeByOID(Oid(10), 1), old);
  // Version 0 asks for no particular version, so the cached one will do.
  EXPECT_EQ(w.ctx.TypeCache().GetTypeByOID(Oid(10), 0), old);
  EXPECT_EQ(w.loader->shapes, 1);
  // The cache does not notice this by itself; only the request for version 2 below triggers the
  // load.
  w.loader->version = 2;
  TNetTypeDescriptor* now = w.ctx.TypeCache().GetTypeByOID(Oid(10), 2);
  ASSERT_NE(now, old);
  EXPECT_EQ(now->Version, 2u);
  EXPECT_EQ(w.loader->shapes, 2);
  EXPECT_EQ(w.ctx.TypeCache().GetTypeByOID(Oid(10), 2), now);
  EXPECT_EQ(w.ctx.GetTypeByOID(Oid(10)), now);
  EXPECT_EQ(w.ctx.GetTypeByName("SCOTT", "ADDR"), now);
  EXPECT_EQ(w.loader->shapes, 2);
  EXPECT_EQ(old->Version, 1u);
  EXPECT_EQ(old->FindAttribute("ZIP"), 1);
  // The replaced descriptor still counts, as it is kept for its values.
  EXPECT_EQ(w.ctx.TypeCache().Count(), 2u);
}

TEST(NetTypeCache, MembersResolveThroughTheCache) {
  CacheWorld w;
  TNetTypeDescriptor* person = w.ctx.GetTypeByName("SCOTT", "PERSON");
  // An embedded object takes an entry for itself and one for each of its attributes: NAME 0, HOME
  // 1, STREET 2, ZIP 3, PHONES 4.
  ASSERT_EQ(person->Entries.size(), 5u);
  EXPECT_EQ(person->Entries[1]->Name, "HOME");
  EXPECT_EQ(person->Entries[1]->Type, w.ctx.GetTypeByName("SCOTT", "ADDR"));
  // The embedded object's attributes take the names of its type's.
  EXPECT_EQ(person->FindAttribute("STREET"), 2);
  EXPECT_EQ(person->FindAttribute("ZIP"), 3);
  TNetTypeDescriptor* phones = w.ctx.GetTypeByName("SCOTT", "PHONES");
  EXPECT_EQ(person->Entries[4]->Type, phones);
  EXPECT_EQ(person->Entries[4]->TypeOid, Oid(20));

  TNetTypeDescriptor* people = w.ctx.GetTypeByName("SCOTT", "PEOPLE");
  EXPECT_EQ(people->Element->Type, person);
  EXPECT_EQ(people->Element->TypeCode, OCI_TYPECODE_OBJECT);
  // PERSON, ADDR, PHONES and PEOPLE: looking up the members again added nothing.
  EXPECT_EQ(w.ctx.TypeCache().Count(), 4u);

  // A whole value through the loaded types: a table of persons with phones.
  auto inst = people->CreateInstance(kDefaultDuration);
  auto& table = dynamic_cast<TNetCollectionInstance&>(*inst);
  table.SetNull(false);
  ASSERT_TRUE(table.Append());
  auto* p = HandleAt<TNetObjectInstance>(table.GetValuePtr(0));
  ASSERT_NE(p, nullptr);
  p->SetNull(false);
  SetText(*p, 0, "Ann", &w.env);
  // HOME is embedded, so its attributes are set on the person itself, at 2 and 3; position 1 only
  // carries its null state. PHONES, in contrast, is a separate instance behind a pointer.
  p->SetIndicator(1, 0);
  SetText(*p, 2, "Main", &w.env);
  auto* list = HandleAt<TNetCollectionInstance>(p->GetValuePtr(4));
  ASSERT_NE(list, nullptr);
  p->SetIndicator(4, 0);
  ASSERT_TRUE(list->Append());
  SetText(*list, 0, "555", &w.env);
  auto back = people->CreateInstance(kDefaultDuration);
  people->Unpickle(people->Pickle(*inst), *back);
  auto& b = dynamic_cast<TNetCollectionInstance&>(*back);
  ASSERT_EQ(b.Count(), 1);
  auto* q = HandleAt<TNetObjectInstance>(b.GetValuePtr(0));
  EXPECT_EQ(GetText(*q, 0), "Ann");
  EXPECT_EQ(GetText(*q, 2), "Main");
  // ZIP was never set, and comes back null although HOME is not.
  EXPECT_EQ(q->GetIndicator(3), kIndNull);
  auto* l = HandleAt<TNetCollectionInstance>(q->GetValuePtr(4));
  ASSERT_EQ(l->Count(), 1);
  EXPECT_EQ(GetText(*l, 0), "555");
}

TEST(NetTypeCache, FailuresLeaveNothingBehind) {
  CacheWorld w;
  try {
    w.ctx.GetTypeByName("SCOTT", "NOPE");
    // Without this the test would pass when nothing is thrown. The try block is there because the
    // error code is checked too.
    FAIL() << "no error";
  } catch (const EKwError& e) {
    EXPECT_EQ(e.ErrorCode(), 4043);
  }
  // A member type that does not exist fails its owner too.
  EXPECT_THROW(w.ctx.GetTypeByName("SCOTT", "BROKEN"), EKwError);
  // The shape of BROKEN had loaded before its member failed, so its entry must have been taken out
  // again.
  EXPECT_EQ(w.ctx.TypeCache().Count(), 0u);
  const int before = w.loader->shapes;
  EXPECT_THROW(w.ctx.GetTypeByName("SCOTT", "BROKEN"), EKwError);
  EXPECT_GT(w.loader->shapes, before);  // tried again, not answered from a half-loaded entry
}

TEST(NetTypeCache, ConnectionsKeepTheirOwnTypes) {
  CacheWorld one, two;
  TNetTypeDescriptor* a = one.ctx.GetTypeByName("SCOTT", "ADDR");
  TNetTypeDescriptor* b = two.ctx.GetTypeByName("SCOTT", "ADDR");
  EXPECT_NE(a, b);
  EXPECT_EQ(a->Context(), &one.ctx);
  EXPECT_EQ(b->Context(), &two.ctx);
  one.ctx.ClearTypeCache();
  EXPECT_EQ(one.ctx.TypeCache().Count(), 0u);
  EXPECT_EQ(two.ctx.TypeCache().Count(), 1u);
  one.ctx.GetTypeByName("SCOTT", "ADDR");
  // Clearing drops the types but keeps the loader, which now loads ADDR a second time.
  EXPECT_EQ(one.loader->shapes, 2);
}

}  // namespace
}  // namespace kw::test
