// Objects through the entry points against the test server: each kind of
// named type bound into a table (OCIBindObject), fetched back
// (OCIDefineObject) one row and many rows a fetch, and compared value by
// value; PL/SQL OUT and IN OUT objects; the type loaded once per
// connection; a value that cannot go into the caller's instance fails that
// fetch and leaves the connection working; instances a fetch made and the
// caller freed are read over by later rows, never by a value still held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EntryTableServer.h"
#include "ObjectFixture.h"
#include "oracle/client/OraNumber.h"
#include "oracle/direct/OraNetInstances.h"
#include "oracle/direct/OraNetLob.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetTypeCache.h"
#include "oracle/direct/OraNetTypeDescriptor.h"

namespace kw::test {
namespace {

using pickle::kIndNotNull;
using pickle::kIndNull;

Bytes Num(const std::string& text) {
  TBytes image;
  TOCINumber::FromText(text, image);
  return image;
}

// A DATE slot: year, month, day, hour, minute, second.
void SetDate(TNetObjectInstance& inst, int32_t n, int16_t year, uint8_t month, uint8_t day, uint8_t hour,
             uint8_t minute, uint8_t second) {
  uint8_t* slot = inst.GetValuePtr(n);
  std::memset(slot, 0, pickle::kDateSlot);
  std::memcpy(slot, &year, sizeof year);
  slot[2] = month, slot[3] = day, slot[4] = hour, slot[5] = minute, slot[6] = second;
  inst.SetIndicator(n, 0);
}
Bytes GetDate(TNetObjectInstance& inst, int32_t n) {
  const uint8_t* slot = inst.GetValuePtr(n);
  return Bytes(slot, slot + 7);
}

class EntryTableObjects : public EntryTableServer {
 protected:
  void SetUp() override {
    EntryTableServer::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!typesMade_) {
      for (const char* sql : {
               "DROP TABLE TB_PERSON_T", "DROP TABLE TB_NUMS_T", "DROP TABLE TB_PLACES_T", "DROP TABLE TB_DOC_T",
               "DROP TYPE TB_PLACES FORCE", "DROP TYPE TB_PERSON FORCE", "DROP TYPE TB_ADDR FORCE",
               "DROP TYPE TB_NUMS FORCE", "DROP TYPE TB_DOC FORCE"})
        Run(sql);
      for (const char* sql : {
               "CREATE TYPE TB_ADDR AS OBJECT (STREET VARCHAR2(40), ZIP NUMBER(9,2))",
               "CREATE TYPE TB_PERSON AS OBJECT (NAME VARCHAR2(30), SALARY NUMBER(9,2), BORN DATE, ADDR TB_ADDR)",
               "CREATE TYPE TB_NUMS AS VARRAY(5) OF NUMBER",
               "CREATE TYPE TB_PLACES AS TABLE OF TB_ADDR",
               "CREATE TYPE TB_DOC AS OBJECT (ID NUMBER, BODY CLOB)",
               "CREATE TABLE TB_PERSON_T (ID NUMBER, V TB_PERSON)",
               "CREATE TABLE TB_NUMS_T (ID NUMBER, V TB_NUMS)",
               "CREATE TABLE TB_PLACES_T (ID NUMBER, V TB_PLACES)",
               "CREATE TABLE TB_DOC_T (ID NUMBER, V TB_DOC)"})
        ASSERT_EQ(Run(sql), 0) << sql << ": " << Error();
      typesMade_ = true;
    }
    for (const char* table : {"TB_PERSON_T", "TB_NUMS_T", "TB_PLACES_T", "TB_DOC_T"})
      ASSERT_EQ(Run(std::string("DELETE FROM ") + table), 0) << Error();
  }
  void TearDown() override {
    instances_.clear();
    EntryTableServer::TearDown();
  }

  TNetServiceContext& Context() { return *TNetHandle::Checked<TNetServiceContext>(ctx); }
  TNetTypeDescriptor& Type(const char* name) {
    TNetTypeDescriptor* type = Context().GetTypeByName("SCOTT", name);
    EXPECT_NE(type, nullptr) << name;
    return *type;
  }
  // A new instance the test owns, not null.
  TNetObjectInstance& New(TNetTypeDescriptor& type) {
    instances_.push_back(type.CreateInstance(OCI_DURATION_SESSION));
    instances_.back()->SetNull(false);
    return *instances_.back();
  }
  // An instance the module made and handed over.
  TNetObjectInstance* Adopt(void* handle) {
    if (handle == nullptr) return nullptr;
    auto* instance = TNetHandle::Checked<TNetObjectInstance>(handle);
    EXPECT_NE(instance, nullptr);
    instances_.emplace_back(instance);
    return instance;
  }

  // Rows id, value into the table by one execute of as many iterations.
  void Insert(const std::string& table, TNetTypeDescriptor& type, std::vector<TNetObjectInstance*> values) {
    void* st = Prepare("INSERT INTO " + table + " (ID, V) VALUES (:1, :2)");
    std::vector<int32_t> ids(values.size());
    std::vector<void*> handles(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      ids[i] = int32_t(i + 1);
      handles[i] = values[i]->GetHandle();
    }
    BindPos(st, 1, ids.data(), sb4(sizeof(int32_t)), SQLT_INT);
    void* b = BindPos(st, 2, nullptr, 0, SQLT_NTY);
    ASSERT_EQ(t.Call<oci8::OCIBindObject>(b, err, static_cast<const void*>(type.GetHandle()), handles.data(),
                                          static_cast<ub4*>(nullptr), static_cast<void**>(nullptr),
                                          static_cast<ub4*>(nullptr)),
              0)
        << Error();
    ASSERT_EQ(Execute(st, ub4(values.size())), 0) << Error();
    t.Call<oci8::OCIHandleFree>(st, OCI_HTYPE_STMT);
  }
  // The values of the table in id order, `perFetch` rows a fetch; a NULL
  // object comes back as nullptr.
  std::vector<TNetObjectInstance*> FetchAll(const std::string& table, TNetTypeDescriptor& type, ub4 perFetch,
                                            ub4 prefetch = 1) {
    void* st = Prepare("SELECT V FROM " + table + " ORDER BY ID");
    t.Call<oci8::OCIAttrSet>(st, OCI_HTYPE_STMT, &prefetch, ub4(0), OCI_ATTR_PREFETCH_ROWS, err);
    EXPECT_EQ(Execute(st, 0), 0) << Error();
    std::vector<void*> handles(perFetch);
    std::vector<int16_t> indicators(perFetch, 7);
    void* d = Define(st, 1, nullptr, 0, SQLT_NTY, indicators.data());
    EXPECT_EQ(t.Call<oci8::OCIDefineObject>(d, err, static_cast<const void*>(type.GetHandle()), handles.data(),
                                            static_cast<ub4*>(nullptr), static_cast<void**>(nullptr),
                                            static_cast<ub4*>(nullptr)),
              0)
        << Error();
    std::vector<TNetObjectInstance*> out;
    ub4 seen = 0;
    for (;;) {
      const sword status = Fetch(st, perFetch);
      EXPECT_TRUE(status == 0 || status == OCI_NO_DATA) << Error();
      const ub4 total = Attr<ub4>(st, OCI_HTYPE_STMT, OCI_ATTR_ROW_COUNT);
      for (ub4 i = 0; i < total - seen; ++i) {
        TNetObjectInstance* instance = Adopt(handles[i]);
        handles[i] = nullptr;
        // The indicator and the instance's own null flag agree.
        EXPECT_EQ(indicators[i] == -1, instance == nullptr || instance->GetNull()) << out.size();
        out.push_back(indicators[i] == -1 ? nullptr : instance);
      }
      seen = total;
      if (status != 0) break;
    }
    t.Call<oci8::OCIHandleFree>(st, OCI_HTYPE_STMT);
    return out;
  }

  // The instance handles a fetch made for the rows of `sql`, one row a
  // fetch, the caller's to free (nullptr for a NULL object).
  std::vector<void*> FetchHandles(const std::string& sql, TNetTypeDescriptor& type) {
    void* st = Prepare(sql);
    EXPECT_EQ(Execute(st, 0), 0) << Error();
    void* handle = nullptr;
    int16_t indicator = 0;
    void* d = Define(st, 1, nullptr, 0, SQLT_NTY, &indicator);
    EXPECT_EQ(t.Call<oci8::OCIDefineObject>(d, err, static_cast<const void*>(type.GetHandle()), &handle,
                                            static_cast<ub4*>(nullptr), static_cast<void**>(nullptr),
                                            static_cast<ub4*>(nullptr)),
              0)
        << Error();
    std::vector<void*> out;
    while (Fetch(st, 1) == 0) {
      out.push_back(indicator == -1 ? nullptr : handle);
      // A NULL object leaves an instance there NULL: the next row takes it.
      if (indicator != -1) handle = nullptr;
    }
    if (handle != nullptr) t.Call<oci8::OCIObjectFree>(env, err, handle, ub2(0));
    t.Call<oci8::OCIHandleFree>(st, OCI_HTYPE_STMT);
    return out;
  }

  // The rows of kPeople with an atomically NULL object as the third, into
  // TB_PERSON_T; the instances sent, in id order.
  std::vector<TNetObjectInstance*> InsertPeople(TNetTypeDescriptor& person);

  std::vector<std::unique_ptr<TNetObjectInstance>> instances_;
  static inline bool typesMade_ = false;
};

// Person: VARCHAR2, NUMBER(9,2), DATE and a final embedded object.
struct PersonCase {
  const char* name;  // nullptr: NULL
  const char* salary;
  int16_t year;  // 0: NULL date
  bool addr;     // the embedded object not null
  const char* street;
  const char* zip;
};

void FillPerson(TNetObjectInstance& p, const PersonCase& c, TNetHandle* owner) {
  if (c.name) SetText(p, 0, c.name, owner);
  if (c.salary) SetNumber(p, 1, Num(c.salary));
  if (c.year) SetDate(p, 2, c.year, 3, 5, 10, 20, 30);
  p.SetIndicator(3, c.addr ? kIndNotNull : kIndNull);
  if (c.street) SetText(p, 4, c.street, owner);
  if (c.zip) SetNumber(p, 5, Num(c.zip));
}

void ExpectPerson(TNetObjectInstance& p, const PersonCase& c, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_FALSE(p.GetNull());
  EXPECT_EQ(p.GetIndicator(0) == kIndNull, c.name == nullptr);
  if (c.name) {
    EXPECT_EQ(GetText(p, 0), c.name);
  }
  EXPECT_EQ(p.GetIndicator(1) == kIndNull, c.salary == nullptr);
  if (c.salary) {
    EXPECT_EQ(GetNumber(p, 1), Num(c.salary));
  }
  EXPECT_EQ(p.GetIndicator(2) == kIndNull, c.year == 0);
  if (c.year) {
    const int16_t y = c.year;
    Bytes date(7);
    std::memcpy(date.data(), &y, 2);
    date[2] = 3, date[3] = 5, date[4] = 10, date[5] = 20, date[6] = 30;
    EXPECT_EQ(GetDate(p, 2), date);
  }
  EXPECT_EQ(p.GetIndicator(3) == kIndNull, !c.addr);
  if (!c.addr) return;
  EXPECT_EQ(p.GetIndicator(4) == kIndNull, c.street == nullptr);
  if (c.street) {
    EXPECT_EQ(GetText(p, 4), c.street);
  }
  EXPECT_EQ(p.GetIndicator(5) == kIndNull, c.zip == nullptr);
  if (c.zip) {
    EXPECT_EQ(GetNumber(p, 5), Num(c.zip));
  }
}

const PersonCase kPeople[] = {
    {"Zoë \"q\"", "1234567.89", 2024, true, "Elm", "12.5"},
    {"Ann", "-0.01", -44, false, nullptr, nullptr},  // a BC year, no address
    {nullptr, nullptr, 0, false, nullptr, nullptr},    // every attribute NULL
    {"B", "0", 1, true, nullptr, nullptr},             // an address of NULL attributes
    {"x", "9999999.99", 9999, true, "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy", "-9999999.99"},
};

std::vector<TNetObjectInstance*> EntryTableObjects::InsertPeople(TNetTypeDescriptor& person) {
  std::vector<TNetObjectInstance*> sent;
  for (const PersonCase& c : kPeople) {
    TNetObjectInstance& p = New(person);
    FillPerson(p, c, &p);
    sent.push_back(&p);
  }
  TNetObjectInstance& null = New(person);
  null.SetNull(true);
  sent.insert(sent.begin() + 2, &null);
  Insert("TB_PERSON_T", person, sent);
  return sent;
}

TEST_F(EntryTableObjects, ObjectsOfEachAttributeKindRoundTrip) {
  TNetTypeDescriptor& person = Type("TB_PERSON");
  const std::vector<TNetObjectInstance*> sent = InsertPeople(person);
  if (HasFatalFailure()) return;

  for (ub4 perFetch : {1u, 3u, 10u}) {
    for (ub4 prefetch : {1u, 20u}) {
      const std::string where = std::to_string(perFetch) + " a fetch, prefetch " + std::to_string(prefetch);
      std::vector<TNetObjectInstance*> got = FetchAll("TB_PERSON_T", person, perFetch, prefetch);
      ASSERT_EQ(got.size(), sent.size()) << where;
      EXPECT_EQ(got[2], nullptr) << where;
      for (size_t i = 0, k = 0; i < got.size(); ++i) {
        if (i == 2) continue;
        ASSERT_NE(got[i], nullptr) << where << " row " << i;
        const PersonCase& c = kPeople[k++];
        ExpectPerson(*got[i], c, where + " row " + std::to_string(i));
      }
    }
  }
}

TEST_F(EntryTableObjects, FreedFetchedInstancesAreReadOverOnlyByLaterRows) {
  TNetTypeDescriptor& person = Type("TB_PERSON");
  const std::vector<TNetObjectInstance*> sent = InsertPeople(person);
  if (HasFatalFailure()) return;
  // Row i's case in kPeople; -1 for the NULL object.
  auto caseOf = [](size_t id) { return id == 3 ? -1 : int(id < 3 ? id - 1 : id - 2); };

  // The first row's instance stays with the caller through every later fetch.
  std::vector<void*> first = FetchHandles("SELECT V FROM TB_PERSON_T ORDER BY ID", person);
  ASSERT_EQ(first.size(), sent.size());
  TNetObjectInstance* kept = Adopt(first[0]);
  ASSERT_NE(kept, nullptr);
  std::vector<void*> freed;
  for (size_t i = 1; i < first.size(); ++i)
    if (first[i] != nullptr) {
      ASSERT_EQ(t.Call<oci8::OCIObjectFree>(env, err, first[i], ub2(0)), 0);
      freed.push_back(first[i]);
    }
  // A freed instance is no instance to a caller, even while it is kept
  // for a later row.
  for (void* h : freed) {
    EXPECT_EQ(TNetHandle::Checked<TNetObjectInstance>(h), nullptr);
    EXPECT_EQ(t.Call<oci8::OCIObjectFree>(env, err, h, ub2(0)), OCI_INVALID_HANDLE);
  }

  // Each order puts other values (longer and shorter texts, NULL
  // attributes and objects) over the instances of the last rows.
  const char* orders[] = {"ID DESC", "ID", "CASE WHEN ID = 4 THEN 0 ELSE 7 - ID END", "ID DESC"};
  for (const char* order : orders) {
    SCOPED_TRACE(order);
    void* st = Prepare(std::string("SELECT ID FROM TB_PERSON_T ORDER BY ") + order);
    ASSERT_EQ(Execute(st, 0), 0) << Error();
    int32_t id = 0;
    Define(st, 1, &id, sb4(sizeof id), SQLT_INT);
    std::vector<size_t> rowIds;
    while (Fetch(st, 1) == 0) rowIds.push_back(size_t(id));
    t.Call<oci8::OCIHandleFree>(st, OCI_HTYPE_STMT);
    std::vector<void*> got = FetchHandles(std::string("SELECT V FROM TB_PERSON_T ORDER BY ") + order, person);
    ASSERT_EQ(got.size(), rowIds.size());
    size_t reused = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      const int k = caseOf(rowIds[i]);
      auto* instance = TNetHandle::Checked<TNetObjectInstance>(got[i]);
      if (k < 0) {
        EXPECT_TRUE(instance == nullptr || instance->GetNull()) << "row " << i;
        continue;
      }
      ASSERT_NE(instance, nullptr) << "row " << i;
      ExpectPerson(*instance, kPeople[k], std::string(order) + " row " + std::to_string(i));
      reused += std::find(freed.begin(), freed.end(), got[i]) != freed.end();
    }
    // The rows took the freed instances instead of new ones.
    EXPECT_GT(reused, 0u);
    // The instance still held is never a later row's.
    EXPECT_EQ(std::find(got.begin(), got.end(), kept->GetHandle()), got.end());
    ExpectPerson(*kept, kPeople[0], "the kept first row");
    freed.clear();
    for (void* h : got)
      if (h != nullptr) {
        ASSERT_EQ(t.Call<oci8::OCIObjectFree>(env, err, h, ub2(0)), 0);
        freed.push_back(h);
      }
  }
  for (void* h : freed) EXPECT_EQ(t.Call<oci8::OCIObjectFree>(env, err, h, ub2(0)), OCI_INVALID_HANDLE);

  // A type with a LOB attribute keeps no freed instance: its locators may
  // be the caller's.
  TNetTypeDescriptor& doc = Type("TB_DOC");
  ASSERT_EQ(Run("INSERT INTO TB_DOC_T VALUES (1, TB_DOC(1, 'text'))"), 0) << Error();
  std::vector<void*> docs = FetchHandles("SELECT V FROM TB_DOC_T", doc);
  ASSERT_EQ(docs.size(), 1u);
  ASSERT_EQ(t.Call<oci8::OCIObjectFree>(env, err, docs[0], ub2(0)), 0);
  EXPECT_FALSE(TNetHandle::IsLive(docs[0]));
}

TEST_F(EntryTableObjects, CollectionsRoundTrip) {
  // VARRAY(5) OF NUMBER: with a NULL element, empty, full.
  TNetTypeDescriptor& nums = Type("TB_NUMS");
  const std::vector<std::vector<const char*>> arrays = {{"1", nullptr, "3.5"}, {}, {"1", "2", "3", "4", "-0.005"}};
  std::vector<TNetObjectInstance*> sent;
  for (const auto& values : arrays) {
    auto& v = dynamic_cast<TNetCollectionInstance&>(New(nums));
    for (size_t i = 0; i < values.size(); ++i) {
      ASSERT_TRUE(v.Append());
      if (values[i]) {
        uint8_t* slot = v.GetValuePtr(int32_t(i));
        const Bytes n = Num(values[i]);
        slot[0] = uint8_t(n.size());
        std::memcpy(slot + 1, n.data(), n.size());
        *v.GetIndicatorPtr(int32_t(i)) = kIndNotNull;
      }
    }
    sent.push_back(&v);
  }
  Insert("TB_NUMS_T", nums, sent);
  std::vector<TNetObjectInstance*> got = FetchAll("TB_NUMS_T", nums, 2);
  ASSERT_EQ(got.size(), arrays.size());
  for (size_t r = 0; r < arrays.size(); ++r) {
    auto& v = dynamic_cast<TNetCollectionInstance&>(*got[r]);
    ASSERT_EQ(v.Count(), int32_t(arrays[r].size())) << r;
    for (size_t i = 0; i < arrays[r].size(); ++i) {
      const bool null = arrays[r][i] == nullptr;
      EXPECT_EQ(*v.GetIndicatorPtr(int32_t(i)) == kIndNull, null) << r << "," << i;
      if (!null) {
        const uint8_t* slot = v.GetValuePtr(int32_t(i));
        EXPECT_EQ(Bytes(slot + 1, slot + 1 + slot[0]), Num(arrays[r][i])) << r << "," << i;
      }
    }
  }

  // TABLE OF an object: two places and a NULL one between them.
  TNetTypeDescriptor& places = Type("TB_PLACES");
  auto& tab = dynamic_cast<TNetCollectionInstance&>(New(places));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(tab.Append());
  auto* a = HandleAt<TNetObjectInstance>(tab.GetValuePtr(0));
  auto* c = HandleAt<TNetObjectInstance>(tab.GetValuePtr(2));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(c, nullptr);
  a->SetNull(false);
  test::SetText(*a, 0, "a", a);
  SetNumber(*a, 1, Num("1"));
  *tab.GetIndicatorPtr(0) = kIndNotNull;
  c->SetNull(false);
  test::SetText(*c, 0, "c", c);
  *tab.GetIndicatorPtr(2) = kIndNotNull;
  Insert("TB_PLACES_T", places, {&tab});
  got = FetchAll("TB_PLACES_T", places, 1);
  ASSERT_EQ(got.size(), 1u);
  auto& back = dynamic_cast<TNetCollectionInstance&>(*got[0]);
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(*back.GetIndicatorPtr(1), kIndNull);
  auto* a2 = HandleAt<TNetObjectInstance>(back.GetValuePtr(0));
  auto* c2 = HandleAt<TNetObjectInstance>(back.GetValuePtr(2));
  ASSERT_NE(a2, nullptr);
  ASSERT_NE(c2, nullptr);
  EXPECT_EQ(GetText(*a2, 0), "a");
  EXPECT_EQ(GetNumber(*a2, 1), Num("1"));
  EXPECT_EQ(GetText(*c2, 0), "c");
  EXPECT_EQ(c2->GetIndicator(1), kIndNull);
}

TEST_F(EntryTableObjects, ClobAttributeOver32KB) {
  TNetTypeDescriptor& doc = Type("TB_DOC");
  // The server writes the first document; the module binds it back.
  // Ten pieces of 4,000 characters (a text function gives no more).
  std::string pieces = "TO_CLOB(RPAD('é', 4000, 'éa'))";
  for (int i = 1; i < 10; ++i) pieces += " || TO_CLOB(RPAD('é', 4000, 'éa'))";
  ASSERT_EQ(Run("INSERT INTO TB_DOC_T VALUES (1, TB_DOC(1, " + pieces + "))"), 0) << Error();
  std::vector<TNetObjectInstance*> got = FetchAll("TB_DOC_T", doc, 1);
  ASSERT_EQ(got.size(), 1u);
  auto readBody = [&](TNetObjectInstance& d) {
    auto* lob = HandleAt<TNetLobLocator>(d.GetValuePtr(1));
    EXPECT_NE(lob, nullptr);
    std::string text;
    if (lob == nullptr) return text;
    std::vector<char> buffer(65536);
    ub4 offset = 1;
    for (;;) {
      ub4 amount = 0;
      const sword status = t.Call<oci8::OCILobRead>(ctx, err, static_cast<void*>(lob), &amount, offset,
                                                    static_cast<void*>(buffer.data()), ub4(buffer.size()),
                                                    static_cast<void*>(nullptr), nullptr, ub2(0), ub1(0));
      EXPECT_TRUE(status == 0 || status == OCI_NEED_DATA || status == OCI_NO_DATA) << Error();
      if (status == OCI_NO_DATA || amount == 0) break;
      text.append(buffer.data(), amount);
      // Characters read: count the UTF-8 lead bytes.
      for (ub4 i = 0; i < amount; ++i) offset += (uint8_t(buffer[i]) & 0xC0) != 0x80;
      if (status == 0) break;
    }
    return text;
  };
  // 4,000 characters: "é", 1,999 "éa" pairs, "é".
  std::string piece = "é";
  for (int i = 0; i < 1999; ++i) piece += "éa";
  piece += "é";
  std::string want;
  for (int i = 0; i < 10; ++i) want += piece;
  ub4 lobChars = 0;
  t.Call<oci8::OCILobGetLength>(ctx, err, static_cast<void*>(HandleAt<TNetLobLocator>(got[0]->GetValuePtr(1))), &lobChars);
  EXPECT_EQ(lobChars, 40000u);
  const std::string body = readBody(*got[0]);
  EXPECT_EQ(body.size(), want.size());
  EXPECT_TRUE(body == want);
  EXPECT_EQ(GetNumber(*got[0], 0), Num("1"));

  // Bound back (a second row of id 1), its locator travels in the image.
  Insert("TB_DOC_T", doc, {got[0]});
  std::vector<TNetObjectInstance*> again = FetchAll("TB_DOC_T", doc, 2);
  ASSERT_EQ(again.size(), 2u);
  for (TNetObjectInstance* d : again) EXPECT_TRUE(readBody(*d) == want);
}

TEST_F(EntryTableObjects, PlsqlOutAndInOutObjects) {
  TNetTypeDescriptor& addr = Type("TB_ADDR");
  // OUT into a new instance the module makes and hands back.
  void* st = Prepare("begin :1 := tb_addr('made', 7); end;");
  void* b = BindPos(st, 1, nullptr, 0, SQLT_NTY);
  void* made = nullptr;
  ASSERT_EQ(t.Call<oci8::OCIBindObject>(b, err, static_cast<const void*>(addr.GetHandle()), &made,
                                        static_cast<ub4*>(nullptr), static_cast<void**>(nullptr),
                                        static_cast<ub4*>(nullptr)),
            0)
      << Error();
  TNetObjectInstance* out = Adopt(made);
  ASSERT_NE(out, nullptr);
  out->SetNull(true);
  ASSERT_EQ(Execute(st), 0) << Error();
  EXPECT_FALSE(out->GetNull());
  EXPECT_EQ(GetText(*out, 0), "made");
  EXPECT_EQ(GetNumber(*out, 1), Num("7"));
  t.Call<oci8::OCIHandleFree>(st, OCI_HTYPE_STMT);

  // IN OUT: the value goes in and comes back changed; then a NULL result
  // makes the instance atomically NULL.
  TNetObjectInstance& io = New(addr);
  test::SetText(io, 0, "in", &io);
  SetNumber(io, 1, Num("1.5"));
  for (const char* block : {"begin :p := :p; end;", "begin :p := null; end;"}) {
    st = Prepare(block);
    b = BindPos(st, 1, nullptr, 0, SQLT_NTY);
    void* handle = io.GetHandle();
    ASSERT_EQ(t.Call<oci8::OCIBindObject>(b, err, static_cast<const void*>(addr.GetHandle()), &handle,
                                          static_cast<ub4*>(nullptr), static_cast<void**>(nullptr),
                                          static_cast<ub4*>(nullptr)),
              0)
        << Error();
    ASSERT_EQ(Execute(st), 0) << block << ": " << Error();
    t.Call<oci8::OCIHandleFree>(st, OCI_HTYPE_STMT);
    if (std::strstr(block, "null;") == nullptr) {
      EXPECT_FALSE(io.GetNull());
      EXPECT_EQ(GetText(io, 0), "in");
      EXPECT_EQ(GetNumber(io, 1), Num("1.5"));
    } else {
      EXPECT_TRUE(io.GetNull());
    }
  }
}

TEST_F(EntryTableObjects, ReturningIntoAnObject) {
  TNetTypeDescriptor& person = Type("TB_PERSON");
  TNetObjectInstance& p = New(person);
  FillPerson(p, kPeople[0], &p);
  Insert("TB_PERSON_T", person, {&p});
  TNetObjectInstance& changed = New(person);
  FillPerson(changed, kPeople[1], &changed);
  void* st = Prepare("UPDATE TB_PERSON_T SET V = :1 WHERE ID = 1 RETURNING V INTO :2");
  void* in = BindPos(st, 1, nullptr, 0, SQLT_NTY);
  void* inHandle = changed.GetHandle();
  ASSERT_EQ(t.Call<oci8::OCIBindObject>(in, err, static_cast<const void*>(person.GetHandle()), &inHandle,
                                        static_cast<ub4*>(nullptr), static_cast<void**>(nullptr),
                                        static_cast<ub4*>(nullptr)),
            0);
  void* out = BindPos(st, 2, nullptr, 0, SQLT_NTY);
  void* outHandle = nullptr;
  ASSERT_EQ(t.Call<oci8::OCIBindObject>(out, err, static_cast<const void*>(person.GetHandle()), &outHandle,
                                        static_cast<ub4*>(nullptr), static_cast<void**>(nullptr),
                                        static_cast<ub4*>(nullptr)),
            0);
  TNetObjectInstance* returned = Adopt(outHandle);
  ASSERT_NE(returned, nullptr);
  ASSERT_EQ(Execute(st), 0) << Error();
  ExpectPerson(*returned, kPeople[1], "returned");
  t.Call<oci8::OCIHandleFree>(st, OCI_HTYPE_STMT);
}

TEST_F(EntryTableObjects, TypesLoadOncePerConnectionAndColumnsNameTheirType) {
  TNetTypeDescriptor& person = Type("TB_PERSON");
  TNetObjectInstance& p = New(person);
  FillPerson(p, kPeople[0], &p);
  Insert("TB_PERSON_T", person, {&p, &p, &p});
  const size_t loaded = Context().TypeCache().Count();
  // The described column names its type and finds the same descriptor.
  void* st = Prepare("SELECT V FROM TB_PERSON_T");
  ASSERT_EQ(Execute(st, 0, OCI_DESCRIBE_ONLY), 0) << Error();
  void* column = nullptr;
  ASSERT_EQ(t.Call<oci8::OCIParamGet>(static_cast<const void*>(st), OCI_HTYPE_STMT, err, &column, ub4(1)), 0);
  EXPECT_EQ(Attr<ub2>(column, OCI_DTYPE_PARAM, OCI_ATTR_DATA_TYPE), SQLT_NTY);
  auto text = [&](ub4 attribute) {
    const char* value = nullptr;
    ub4 size = 0;
    EXPECT_EQ(t.Call<oci8::OCIAttrGet>(static_cast<const void*>(column), OCI_DTYPE_PARAM, static_cast<void*>(&value),
                                       &size, attribute, err),
              0);
    return value ? std::string(value, size) : std::string();
  };
  EXPECT_EQ(text(OCI_ATTR_TYPE_NAME), "TB_PERSON");
  EXPECT_EQ(text(OCI_ATTR_SCHEMA_NAME), "SCOTT");
  EXPECT_EQ(Attr<void*>(column, OCI_DTYPE_PARAM, OCI_ATTR_TDO), person.GetHandle());
  EXPECT_EQ(Attr<ub2>(column, OCI_DTYPE_PARAM, OCI_ATTR_TYPECODE), OCI_TYPECODE_OBJECT);
  t.Call<oci8::OCIHandleFree>(st, OCI_HTYPE_STMT);
  for (int round = 0; round < 3; ++round) EXPECT_EQ(FetchAll("TB_PERSON_T", person, 2).size(), 3u);
  EXPECT_EQ(Context().TypeCache().Count(), loaded);
}

TEST_F(EntryTableObjects, AValueTheInstanceCannotTakeFailsTheFetchOnly) {
  TNetTypeDescriptor& person = Type("TB_PERSON");
  TNetTypeDescriptor& nums = Type("TB_NUMS");
  TNetObjectInstance& p = New(person);
  FillPerson(p, kPeople[0], &p);
  Insert("TB_PERSON_T", person, {&p, &p});
  EXPECT_EQ(FetchAll("TB_PERSON_T", person, 2).size(), 2u);
  EXPECT_EQ(FetchAll("TB_PERSON_T", person, 2).size(), 2u);
  // Persons defined as number arrays: the images do not fit.
  void* st = Prepare("SELECT V FROM TB_PERSON_T ORDER BY ID");
  ub4 prefetch = 1;
  t.Call<oci8::OCIAttrSet>(st, OCI_HTYPE_STMT, &prefetch, ub4(0), OCI_ATTR_PREFETCH_ROWS, err);
  ASSERT_EQ(Execute(st, 0), 0) << Error();
  void* handles[2] = {};
  void* d = Define(st, 1, nullptr, 0, SQLT_NTY);
  ASSERT_EQ(t.Call<oci8::OCIDefineObject>(d, err, static_cast<const void*>(nums.GetHandle()), handles,
                                          static_cast<ub4*>(nullptr), static_cast<void**>(nullptr),
                                          static_cast<ub4*>(nullptr)),
            0);
  EXPECT_EQ(Fetch(st, 2), OCI_ERROR);
  for (void* h : handles) Adopt(h);
  t.Call<oci8::OCIHandleFree>(st, OCI_HTYPE_STMT);
  // The connection goes on.
  EXPECT_EQ(FetchAll("TB_PERSON_T", person, 2).size(), 2u);
}

TEST_F(EntryTableObjects, BindObjectChecksItsHandles) {
  void* st = Prepare("begin :1 := null; end;");
  void* b = BindPos(st, 1, nullptr, 0, SQLT_NTY);
  void* instance = nullptr;
  // No type and no instance: nothing to bind.
  EXPECT_EQ(t.Call<oci8::OCIBindObject>(b, err, static_cast<const void*>(nullptr), &instance,
                                        static_cast<ub4*>(nullptr), static_cast<void**>(nullptr),
                                        static_cast<ub4*>(nullptr)),
            OCI_INVALID_HANDLE);
  // A statement is no type.
  EXPECT_EQ(t.Call<oci8::OCIBindObject>(b, err, static_cast<const void*>(st), &instance, static_cast<ub4*>(nullptr),
                                        static_cast<void**>(nullptr), static_cast<ub4*>(nullptr)),
            OCI_INVALID_HANDLE);
  // A slot holding something that is no instance.
  int notAnInstance = 0;
  instance = &notAnInstance;
  EXPECT_EQ(t.Call<oci8::OCIBindObject>(b, err, static_cast<const void*>(Type("TB_ADDR").GetHandle()), &instance,
                                        static_cast<ub4*>(nullptr), static_cast<void**>(nullptr),
                                        static_cast<ub4*>(nullptr)),
            OCI_ERROR);
  t.Call<oci8::OCIHandleFree>(st, OCI_HTYPE_STMT);

  // An instance freed after it was bound is refused, never read.
  TNetTypeDescriptor& addr = Type("TB_ADDR");
  st = Prepare("begin :1 := :1; end;");
  b = BindPos(st, 1, nullptr, 0, SQLT_NTY);
  instance = nullptr;
  ASSERT_EQ(t.Call<oci8::OCIBindObject>(b, err, static_cast<const void*>(addr.GetHandle()), &instance,
                                        static_cast<ub4*>(nullptr), static_cast<void**>(nullptr),
                                        static_cast<ub4*>(nullptr)),
            0);
  delete TNetHandle::Checked<TNetObjectInstance>(instance);
  EXPECT_EQ(Execute(st), OCI_ERROR);
  EXPECT_EQ(Code(), 932) << Error();
  t.Call<oci8::OCIHandleFree>(st, OCI_HTYPE_STMT);

  // A REF bound without its object bind (no REF handle) is refused before
  // anything is sent; the connection goes on.
  st = Prepare("begin :1 := null; end;");
  void* ref = nullptr;
  BindPos(st, 1, &ref, sb4(sizeof ref), SQLT_REF);
  EXPECT_EQ(Execute(st), OCI_ERROR);
  EXPECT_EQ(Code(), 932) << Error();
  t.Call<oci8::OCIHandleFree>(st, OCI_HTYPE_STMT);
  EXPECT_EQ(Run("begin null; end;"), 0) << Error();
}

}  // namespace
}  // namespace kw::test
