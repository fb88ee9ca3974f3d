// REF values of the object model against the test server: REF columns
// defined and pinned, the hexadecimal form, dangling REFs, pin failures
// that must raise, REF binds in and out, and REF attributes of objects
// read and written.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OraModes.h"
#include "ObjectServerFixture.h"
#include "OraServerFixture.h"
#include "OraTestServer.h"
#include "base/KwErrors.h"
#include "base/KwVariant.h"
#include "dataaccess/KwPropCodes.h"
#include "oracle/OraConnection.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraPropCodes.h"
#include "oracle/OraRecordSet.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraError.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/direct/OraNetHandles.h"
#include "oracle/direct/OraNetInstances.h"
#include "oracle/objects/OraCollection.h"
#include "oracle/objects/OraObject.h"
#include "oracle/objects/OraObjectTypes.h"
#include "oracle/objects/OraRef.h"
#include "oracle/objects/OraRefData.h"

namespace kw::test {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const char* const kDrops[] = {"DROP TABLE RF_LISTS",         "DROP TABLE RF_LINKS",        "DROP TABLE RF_PEOPLE",
                              "DROP TYPE RF_REFLIST FORCE",  "DROP TYPE RF_REFARR FORCE",  "DROP TYPE RF_HOLDER FORCE",
                              "DROP TYPE RF_PERSON FORCE"};
const char* const kSchema[] = {
    "CREATE TYPE RF_PERSON AS OBJECT (NAME VARCHAR2(20), AGE NUMBER(3))",
    "CREATE TABLE RF_PEOPLE OF RF_PERSON",
    "CREATE TYPE RF_HOLDER AS OBJECT (ID NUMBER(5), WHO REF RF_PERSON)",
    "CREATE TABLE RF_LINKS (ID NUMBER, H RF_HOLDER)",
    "CREATE TYPE RF_REFLIST AS TABLE OF REF RF_PERSON",
    "CREATE TYPE RF_REFARR AS VARRAY(3) OF REF RF_PERSON",
    "CREATE TABLE RF_LISTS (ID NUMBER, T RF_REFLIST, V RF_REFARR)",
    "INSERT INTO RF_PEOPLE VALUES ('ann', 30)",
    "INSERT INTO RF_PEOPLE VALUES ('bob', 40)",
    "INSERT INTO RF_LINKS SELECT 1, RF_HOLDER(1, REF(p)) FROM RF_PEOPLE p WHERE p.NAME = 'ann'",
    "INSERT INTO RF_LINKS VALUES (2, RF_HOLDER(2, NULL))",
    "COMMIT"};

void MakeRefSchema(TOCIConnection& c, const std::function<void(TOCIConnection&, const std::string&)>& run) {
  for (const char* drop : kDrops) {
    try {
      run(c, drop);
    } catch (const std::exception&) {
    }
  }
  for (const char* sql : kSchema) run(c, sql);
}

// Low-level statements over the connection's client interface: the value
// objects' cells go straight to binds and defines, as the command does.
class TStatement {
 public:
  TStatement(TOCIConnection& c, const std::string& sql) : svc_(c.GetSvcCtx()), t_(*svc_->OCI8()) {
    err_ = svc_->ErrorHandle();
    Check(t_.Call<oci8::OCIHandleAlloc>(static_cast<const void*>(svc_->EnvHandle()), &st_, ub4(OCI_HTYPE_STMT),
                                        size_t(0), static_cast<void**>(nullptr)));
    Check(t_.Call<oci8::OCIStmtPrepare>(st_, err_, reinterpret_cast<const OraText*>(sql.data()), ub4(sql.size()),
                                        ub4(OCI_NTV_SYNTAX), ub4(OCI_DEFAULT)));
  }
  ~TStatement() { t_.Call<oci8::OCIHandleFree>(st_, ub4(OCI_HTYPE_STMT)); }
  // :position as a REF (the value's cell) or an object (its instance).
  void BindRef(ub4 position, TOraRef* ref) {
    void* b = nullptr;
    Check(t_.Call<oci8::OCIBindByPos>(st_, &b, err_, position, static_cast<void*>(nullptr), sb4(0), ub2(SQLT_REF),
                                      static_cast<void*>(nullptr), static_cast<ub2*>(nullptr),
                                      static_cast<ub2*>(nullptr), ub4(0), static_cast<ub4*>(nullptr),
                                      ub4(OCI_DEFAULT)));
    Check(t_.Call<oci8::OCIBindObject>(b, err_, static_cast<const void*>(ref->GetOraType()->TDO),
                                       ref->GetOCIRefPtr(), static_cast<ub4*>(nullptr),
                                       static_cast<void**>(nullptr), static_cast<ub4*>(nullptr)));
  }
  void BindObject(ub4 position, TOraObject* object) {
    void* b = nullptr;
    Check(t_.Call<oci8::OCIBindByPos>(st_, &b, err_, position, static_cast<void*>(nullptr), sb4(0), ub2(SQLT_NTY),
                                      static_cast<void*>(nullptr), static_cast<ub2*>(nullptr),
                                      static_cast<ub2*>(nullptr), ub4(0), static_cast<ub4*>(nullptr),
                                      ub4(OCI_DEFAULT)));
    instance_ = object->GetInstance();
    indicator_ = object->GetIndicator();
    Check(t_.Call<oci8::OCIBindObject>(b, err_, static_cast<const void*>(object->GetOraType()->TDO), &instance_,
                                       static_cast<ub4*>(nullptr), &indicator_, static_cast<ub4*>(nullptr)));
  }
  void Execute(ub4 iterations) {
    Check(t_.Call<oci8::OCIStmtExecute>(svc_->SvcCtxHandle(), st_, err_, iterations, ub4(0),
                                        static_cast<const void*>(nullptr), static_cast<void*>(nullptr),
                                        ub4(OCI_DEFAULT)));
  }
  void DefineRef(ub4 position, TOraRef* ref) {
    void* d = nullptr;
    Check(t_.Call<oci8::OCIDefineByPos>(st_, &d, err_, position, static_cast<void*>(nullptr), sb4(0), ub2(SQLT_REF),
                                        static_cast<void*>(nullptr), static_cast<ub2*>(nullptr),
                                        static_cast<ub2*>(nullptr), ub4(OCI_DEFAULT)));
    Check(t_.Call<oci8::OCIDefineObject>(d, err_, static_cast<const void*>(ref->GetOraType()->TDO),
                                         ref->GetOCIRefPtr(), static_cast<ub4*>(nullptr),
                                         static_cast<void**>(nullptr), static_cast<ub4*>(nullptr)));
  }
  void DefineObject(ub4 position, TOraObject* object) {
    void* d = nullptr;
    Check(t_.Call<oci8::OCIDefineByPos>(st_, &d, err_, position, static_cast<void*>(nullptr), sb4(0), ub2(SQLT_NTY),
                                        static_cast<void*>(nullptr), static_cast<ub2*>(nullptr),
                                        static_cast<ub2*>(nullptr), ub4(OCI_DEFAULT)));
    instance_ = object->GetInstance();
    indicator_ = object->GetIndicator();
    Check(t_.Call<oci8::OCIDefineObject>(d, err_, static_cast<const void*>(object->GetOraType()->TDO), &instance_,
                                         static_cast<ub4*>(nullptr), &indicator_, static_cast<ub4*>(nullptr)));
  }
  void DefineText(ub4 position) {
    void* d = nullptr;
    Check(t_.Call<oci8::OCIDefineByPos>(st_, &d, err_, position, static_cast<void*>(text_), sb4(sizeof text_),
                                        ub2(SQLT_STR), static_cast<void*>(&textInd_), static_cast<ub2*>(nullptr),
                                        static_cast<ub2*>(nullptr), ub4(OCI_DEFAULT)));
  }
  // False when no row came.
  bool Fetch() {
    const sword status = t_.Call<oci8::OCIStmtFetch>(st_, err_, ub4(1), ub2(OCI_FETCH_NEXT), ub4(OCI_DEFAULT));
    if (status == OCI_NO_DATA) return false;
    Check(status);
    return true;
  }
  std::string Text() const { return textInd_ == -1 ? std::string("<null>") : std::string(text_); }

 private:
  void Check(sword status) {
    if (status != OCI_SUCCESS) t_.RaiseSvcCtxError(status, svc_);
  }
  TOCISvcCtx* svc_;
  TOCI8API& t_;
  void* err_ = nullptr;
  void* st_ = nullptr;
  void* instance_ = nullptr;
  void* indicator_ = nullptr;
  char text_[256] = {};
  sb2 textInd_ = 0;
};

class OraRefModelTest : public OraObjectServerTest {
 protected:
  static void SetUpTestSuite() {
    MakeSchema([](TOCIConnection& c) {
      MakeRefSchema(c, [](TOCIConnection& cc, const std::string& sql) { Run(cc, sql); });
    });
  }
  TOraType* Type(const std::string& name) { return TOraType::Create(connection_.GetSvcCtx(), name); }
  // A REF value of RF_PERSON filled by sql's first column.
  TOraRef* FetchRef(const std::string& sql) {
    Held<TOraType> type(Type("RF_PERSON"));
    auto* ref = new TOraRef(type.p);
    ref->SetSvcCtx(connection_.GetSvcCtx());
    try {
      TStatement st(connection_, sql);
      st.Execute(0);
      st.DefineRef(1, ref);
      EXPECT_TRUE(st.Fetch()) << sql;
    } catch (...) {
      ref->Release();
      throw;
    }
    return ref;
  }
  std::string Scalar(const std::string& sql, TOraRef* bound = nullptr) {
    TStatement st(connection_, sql);
    if (bound != nullptr) st.BindRef(1, bound);
    st.Execute(0);
    st.DefineText(1);
    return st.Fetch() ? st.Text() : std::string("<no row>");
  }
  TOraObject* FetchHolder(int id) {
    Held<TOraType> type(Type("RF_HOLDER"));
    auto* o = new TOraObject(type.p);
    try {
      o->AllocObject();
      TStatement st(connection_, "SELECT H FROM RF_LINKS WHERE ID = " + std::to_string(id));
      st.Execute(0);
      st.DefineObject(1, o);
      EXPECT_TRUE(st.Fetch());
    } catch (...) {
      o->Release();
      throw;
    }
    return o;
  }
};

TEST_P(OraRefModelTest, AFetchedRefIsPinnedAndItsAttributesRead) {
  Held<TOraRef> ann(FetchRef("SELECT REF(p) FROM RF_PEOPLE p WHERE p.NAME = 'ann'"));
  EXPECT_STREQ(ann->ClassName(), "TOraRef");
  ASSERT_FALSE(ann->GetIsNull());
  ann->Pin();
  ASSERT_NE(ann->GetInstance(), nullptr);
  EXPECT_FALSE(ann->IsDangling());
  EXPECT_EQ(ann->GetAttrAsString("NAME"), "ann");
  EXPECT_EQ(ann->GetAttrAsInteger("AGE"), 30);
  EXPECT_FALSE(ann->GetIsNull());
  // A REF not pinned yet brings its object in on first use.
  Held<TOraRef> bob(FetchRef("SELECT REF(p) FROM RF_PEOPLE p WHERE p.NAME = 'bob'"));
  EXPECT_EQ(bob->GetAttrAsString("NAME"), "bob");
  // Pinning twice is the model's error, never a second object.
  EXPECT_THROW(ann->Pin(), EAssertionFailed);
  // A record set points the REF's indicator at its record word: the
  // attributes still read through the object's own null structure.
  Held<TOraRef> again(FetchRef("SELECT REF(p) FROM RF_PEOPLE p WHERE p.NAME = 'ann'"));
  int16_t recordWord = 0;
  *again->GetIndicatorPtr() = &recordWord;
  again->Pin();
  EXPECT_NE(again->GetIndicator(), static_cast<void*>(&recordWord));
  EXPECT_FALSE(again->GetAttrIsNull("NAME"));
  EXPECT_EQ(again->GetAttrAsString("NAME"), "ann");
  EXPECT_EQ(again->GetAttrAsInteger("AGE"), 30);
}

TEST_P(OraRefModelTest, HexTextIsTheServersAndStableAcrossFetches) {
  Held<TOraRef> first(FetchRef("SELECT REF(p) FROM RF_PEOPLE p WHERE p.NAME = 'ann'"));
  Held<TOraRef> again(FetchRef("SELECT REF(p) FROM RF_PEOPLE p WHERE p.NAME = 'ann'"));
  Held<TOraRef> other(FetchRef("SELECT REF(p) FROM RF_PEOPLE p WHERE p.NAME = 'bob'"));
  const std::string hex = first->GetAsHex();
  EXPECT_EQ(hex.size(), 72u) << hex;
  EXPECT_EQ(again->GetAsHex(), hex);
  EXPECT_NE(other->GetAsHex(), hex);
  EXPECT_EQ(Lower(hex), Lower(Scalar("SELECT REFTOHEX(REF(p)) FROM RF_PEOPLE p WHERE p.NAME = 'ann'")));
  // Pinning leaves the REF as it was.
  first->Pin();
  EXPECT_EQ(first->GetAsHex(), hex);
  // No REF: empty text.
  Held<TOraType> type(Type("RF_PERSON"));
  Held<TOraRef> none(new TOraRef(type.p));
  EXPECT_EQ(none->GetAsHex(), "");
  EXPECT_TRUE(none->GetIsNull());
}

TEST_P(OraRefModelTest, ANullRefColumnReadsNull) {
  Held<TOraRef> ref(FetchRef("SELECT h.H.WHO FROM RF_LINKS h WHERE h.ID = 2"));
  EXPECT_TRUE(ref->GetIsNull());
  try {
    ref->Pin();
    ADD_FAILURE() << "a null REF was pinned";
  } catch (const EAssertionFailed&) {
    ADD_FAILURE() << "wrong error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "OCIRef is not assigned");
  }
}

TEST_P(OraRefModelTest, ARefToADeletedRowReadsAsNull) {
  Run("INSERT INTO RF_PEOPLE VALUES ('dee', 7)");
  Held<TOraRef> dee(FetchRef("SELECT REF(p) FROM RF_PEOPLE p WHERE p.NAME = 'dee'"));
  ASSERT_FALSE(dee->GetIsNull());
  Run("DELETE FROM RF_PEOPLE WHERE NAME = 'dee'");
  EXPECT_EQ(Scalar("SELECT CASE WHEN :1 IS DANGLING THEN 'D' ELSE 'L' END FROM SYS.DUAL", dee.p), "D");
  EXPECT_NO_THROW(dee->Pin());
  EXPECT_TRUE(dee->IsDangling());
  EXPECT_TRUE(dee->GetIsNull());
  EXPECT_EQ(dee->GetInstance(), nullptr);
  // Another REF makes the value live again.
  Held<TOraRef> bob(FetchRef("SELECT REF(p) FROM RF_PEOPLE p WHERE p.NAME = 'bob'"));
  dee->Assign(bob.p);
  EXPECT_FALSE(dee->IsDangling());
  EXPECT_FALSE(dee->GetIsNull());
  EXPECT_EQ(dee->GetAttrAsString("NAME"), "bob");
  Run("ROLLBACK");
}

TEST_P(OraRefModelTest, AServerErrorDuringPinRaises) {
  if (!GetParam().Direct) GTEST_SKIP() << "the REF's bytes are reached through Direct mode's own instance";
  Held<TOraRef> ann(FetchRef("SELECT REF(p) FROM RF_PEOPLE p WHERE p.NAME = 'ann'"));
  // A REF of the wrong length: the server refuses to follow it.
  auto* net = TNetHandle::Checked<TNetRefInstance>(ann->GetOCIRef());
  ASSERT_NE(net, nullptr);
  TBytes bytes = net->Bytes();
  bytes.pop_back();
  net->SetBytes(bytes.data(), bytes.size());
  try {
    ann->Pin();
    ADD_FAILURE() << "a pin the server refused read as "
                  << (ann->GetIsNull() ? "NULL" : "an object");
  } catch (const EOraError& e) {
    EXPECT_EQ(e.ErrorCode(), 22880) << e.Message();
  }
  EXPECT_FALSE(ann->IsDangling());
  // The connection goes on.
  EXPECT_EQ(Scalar("SELECT 'x' FROM SYS.DUAL"), "x");
}

TEST_P(OraRefModelTest, ARefBindsInAndOut) {
  Held<TOraRef> bob(FetchRef("SELECT REF(p) FROM RF_PEOPLE p WHERE p.NAME = 'bob'"));
  EXPECT_EQ(Scalar("SELECT p.NAME FROM RF_PEOPLE p WHERE REF(p) = :1", bob.p), "bob");
  EXPECT_EQ(Scalar("SELECT DEREF(:1).AGE FROM SYS.DUAL", bob.p), "40");
  // A REF value without a REF binds NULL.
  Held<TOraType> type(Type("RF_PERSON"));
  Held<TOraRef> none(new TOraRef(type.p));
  none->SetSvcCtx(connection_.GetSvcCtx());
  EXPECT_EQ(Scalar("SELECT CASE WHEN :1 IS NULL THEN 'N' ELSE 'L' END FROM SYS.DUAL", none.p), "N");
  // Out of a block: the value takes the REF the server gives.
  Held<TOraRef> out(new TOraRef(type.p));
  out->SetSvcCtx(connection_.GetSvcCtx());
  {
    TStatement st(connection_, "BEGIN SELECT REF(p) INTO :1 FROM RF_PEOPLE p WHERE p.NAME = 'ann'; END;");
    st.BindRef(1, out.p);
    st.Execute(1);
  }
  ASSERT_FALSE(out->GetIsNull());
  EXPECT_EQ(out->GetAttrAsString("NAME"), "ann");
  EXPECT_EQ(Lower(out->GetAsHex()), Lower(Scalar("SELECT REFTOHEX(REF(p)) FROM RF_PEOPLE p WHERE p.NAME = 'ann'")));
}

TEST_P(OraRefModelTest, ARefAttributeIsReadAndWritten) {
  Held<TOraObject> one(FetchHolder(1));
  TOraRef* who = one->GetAttrAsRef("WHO");
  ASSERT_FALSE(who->GetIsNull());
  // The object that made it pinned it.
  EXPECT_NE(who->GetInstance(), nullptr);
  EXPECT_EQ(who->GetAttrAsString("NAME"), "ann");
  EXPECT_EQ(one->GetAttrAsRef("WHO"), who) << "the child is kept";
  EXPECT_THROW(one->GetAttrAsRef("ID"), EConvertError);
  Held<TOraObject> two(FetchHolder(2));
  EXPECT_TRUE(two->GetAttrAsRef("WHO")->GetIsNull());
  EXPECT_TRUE(two->GetAttrIsNull("WHO"));

  // Written: a new holder points at bob, travels, and comes back.
  Held<TOraRef> bob(FetchRef("SELECT REF(p) FROM RF_PEOPLE p WHERE p.NAME = 'bob'"));
  Held<TOraType> type(Type("RF_HOLDER"));
  Held<TOraObject> fresh(new TOraObject(type.p));
  fresh->AllocObject();
  fresh->SetAttrAsInteger("ID", 9);
  fresh->GetAttrAsRef("WHO")->Assign(bob.p);
  EXPECT_FALSE(fresh->GetAttrIsNull("WHO"));
  EXPECT_EQ(fresh->GetAttrAsRef("WHO")->GetAsHex(), bob->GetAsHex());
  {
    TStatement st(connection_, "INSERT INTO RF_LINKS VALUES (9, :1)");
    st.BindObject(1, fresh.p);
    st.Execute(1);
  }
  EXPECT_EQ(Scalar("SELECT DEREF(h.H.WHO).NAME FROM RF_LINKS h WHERE h.ID = 9"), "bob");
  Held<TOraObject> back(FetchHolder(9));
  EXPECT_EQ(back->GetAttrAsRef("WHO")->GetAsHex(), bob->GetAsHex());
  EXPECT_EQ(back->GetAttrAsRef("WHO")->GetAttrAsInteger("AGE"), 40);
  // Cleared, the attribute travels as NULL.
  back->GetAttrAsRef("WHO")->SetIsNull(true);
  EXPECT_TRUE(back->GetAttrIsNull("WHO"));
  {
    TStatement st(connection_, "UPDATE RF_LINKS SET H = :1 WHERE ID = 9");
    st.BindObject(1, back.p);
    st.Execute(1);
  }
  EXPECT_EQ(Scalar("SELECT CASE WHEN h.H.WHO IS NULL THEN 'N' ELSE 'L' END FROM RF_LINKS h WHERE h.ID = 9"), "N");
  Run("ROLLBACK");
}

TEST_P(OraRefModelTest, AssignCopiesAndClears) {
  Held<TOraRef> ann(FetchRef("SELECT REF(p) FROM RF_PEOPLE p WHERE p.NAME = 'ann'"));
  Held<TOraType> type(Type("RF_PERSON"));
  Held<TOraRef> copy(new TOraRef(type.p));
  copy->SetSvcCtx(connection_.GetSvcCtx());
  copy->Assign(ann.p);
  ASSERT_FALSE(copy->GetIsNull());
  EXPECT_NE(copy->GetOCIRef(), ann->GetOCIRef());
  EXPECT_EQ(copy->GetAsHex(), ann->GetAsHex());
  // Independent of its source.
  ann->Clear();
  EXPECT_TRUE(ann->GetIsNull());
  EXPECT_EQ(ann->GetAsHex(), "");
  EXPECT_FALSE(copy->GetIsNull());
  EXPECT_EQ(copy->GetAttrAsString("NAME"), "ann");
  // A new REF drops the pinned object; the same one keeps it.
  void* pinned = copy->GetInstance();
  ASSERT_NE(pinned, nullptr);
  copy->SetOCIRef(copy->GetOCIRef());
  EXPECT_EQ(copy->GetInstance(), pinned);
  // From a null REF: null.
  copy->Assign(ann.p);
  EXPECT_TRUE(copy->GetIsNull());
  EXPECT_EQ(copy->GetInstance(), nullptr);
  // SetIsNull(false) changes nothing; (true) clears.
  Held<TOraRef> bob(FetchRef("SELECT REF(p) FROM RF_PEOPLE p WHERE p.NAME = 'bob'"));
  bob->SetIsNull(false);
  EXPECT_FALSE(bob->GetIsNull());
  bob->SetIsNull(true);
  EXPECT_TRUE(bob->GetIsNull());
}

// The record store over a REF: its one row is the referenced object, read
// and edited through the REF; a NULL REF gives no row.
TEST_P(OraRefModelTest, TheRecordStoreOverARefIsItsObject) {
  Held<TOraRef> ann(FetchRef("SELECT REF(p) FROM RF_PEOPLE p WHERE p.NAME = 'ann'"));
  TRefData store;
  store.SetRef(ann.p);
  store.Open();
  TFieldDesc* name = store.FieldByName("NAME");
  TFieldDesc* age = store.FieldByName("AGE");
  ASSERT_NE(name, nullptr);
  ASSERT_NE(age, nullptr);
  EXPECT_EQ(store.Fields->GetItem(0)->Name, "REF");
  EXPECT_EQ(store.GetRecordCount(), 1);
  void* buf = store.AllocRecBuf();
  store.InitRecord(buf);
  auto read = [&](TFieldDesc* f) {
    Variant v;
    store.GetFieldAsVariant(f, buf, v);
    return v;
  };
  store.GetNextRecord(buf);
  ASSERT_FALSE(store.GetEOF());
  EXPECT_FALSE(store.GetNull(store.Fields->GetItem(0), buf));
  EXPECT_EQ(VarToStr(read(name)), ann->GetAttrAsString("NAME"));
  EXPECT_EQ(VarToInt64(read(age)), ann->GetAttrAsInteger("AGE"));
  EXPECT_EQ(VarToInt64(read(age)), 30);
  store.GetNextRecord(buf);
  EXPECT_TRUE(store.GetEOF());
  store.GetPriorRecord(buf);
  EXPECT_FALSE(store.GetEOF());
  EXPECT_EQ(VarToStr(read(name)), "ann");
  store.GetPriorRecord(buf);
  EXPECT_TRUE(store.GetBOF());

  // An edit writes the referenced object; a cancel puts it back.
  store.SetToBegin();
  store.GetNextRecord(buf);
  store.EditRecord(buf);
  const int32_t older = 31;
  store.PutField(age, buf, &older, sizeof older);
  EXPECT_EQ(ann->GetAttrAsInteger("AGE"), 31);
  EXPECT_EQ(VarToInt64(read(age)), 31);
  store.CancelRecord(buf);
  EXPECT_EQ(ann->GetAttrAsInteger("AGE"), 30);
  // Posting needs the client's object cache, which Direct mode has not:
  // it raises, and the edit can still be cancelled.
  store.EditRecord(buf);
  const int32_t oldest = 32;
  store.PutField(age, buf, &oldest, sizeof oldest);
  EXPECT_THROW(store.PostRecord(buf), Exception);
  store.CancelRecord(buf);
  EXPECT_EQ(ann->GetAttrAsInteger("AGE"), 30);
  // The row is the object: no row is added or taken away.
  store.DeleteRecord();
  store.AppendRecord(buf);
  EXPECT_EQ(store.GetRecordCount(), 1);
  store.FreeRecBuf(buf);
  store.Close();

  // A NULL REF opens with no row; no REF does not open.
  Held<TOraType> type(Type("RF_PERSON"));
  Held<TOraRef> none(new TOraRef(type.p));
  none->SetSvcCtx(connection_.GetSvcCtx());
  TRefData empty;
  empty.SetRef(none.p);
  empty.Open();
  void* emptyBuf = empty.AllocRecBuf();
  empty.GetNextRecord(emptyBuf);
  EXPECT_TRUE(empty.GetEOF());
  EXPECT_EQ(empty.GetRecordCount(), 0);
  empty.FreeRecBuf(emptyBuf);
  empty.Close();
  TRefData unset;
  try {
    unset.Open();
    ADD_FAILURE() << "opened without a REF";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Reference is not defined");
  }
}

// Rows 11..17 of RF_LINKS point at ann, bob, nothing, a deleted person, cy,
// ann and bob again (made anew: the connection commits each statement).
const char* const kMovingRefRows[] = {
    "DELETE FROM RF_LINKS WHERE ID > 10",
    "DELETE FROM RF_PEOPLE WHERE NAME IN ('cy', 'dee')",
    "INSERT INTO RF_PEOPLE VALUES ('cy', 50)",
    "INSERT INTO RF_PEOPLE VALUES ('dee', 7)",
    "INSERT INTO RF_LINKS SELECT 11, RF_HOLDER(11, REF(p)) FROM RF_PEOPLE p WHERE p.NAME = 'ann'",
    "INSERT INTO RF_LINKS SELECT 12, RF_HOLDER(12, REF(p)) FROM RF_PEOPLE p WHERE p.NAME = 'bob'",
    "INSERT INTO RF_LINKS VALUES (13, RF_HOLDER(13, NULL))",
    "INSERT INTO RF_LINKS SELECT 14, RF_HOLDER(14, REF(p)) FROM RF_PEOPLE p WHERE p.NAME = 'dee'",
    "INSERT INTO RF_LINKS SELECT 15, RF_HOLDER(15, REF(p)) FROM RF_PEOPLE p WHERE p.NAME = 'cy'",
    "INSERT INTO RF_LINKS SELECT 16, RF_HOLDER(16, REF(p)) FROM RF_PEOPLE p WHERE p.NAME = 'ann'",
    "INSERT INTO RF_LINKS SELECT 17, RF_HOLDER(17, REF(p)) FROM RF_PEOPLE p WHERE p.NAME = 'bob'",
    "DELETE FROM RF_PEOPLE WHERE NAME = 'dee'"};
const std::vector<std::string> kMovingRefs = {"ann/30", "bob/40", "<null>", "<dangling>", "cy/50", "ann/30", "bob/40"};

// What a REF value shows: the referenced person, "<null>" or "<dangling>".
std::string Seen(TOraRef* ref) {
  if (ref->IsDangling()) return "<dangling>";
  if (ref->GetIsNull()) return "<null>";
  ref->AllocObject();
  if (ref->IsDangling()) return "<dangling>";
  return ref->GetAttrAsString("NAME") + "/" + std::to_string(ref->GetAttrAsInteger("AGE"));
}

// One REF value fetched into again and again: each row's REF shows its own
// target, whatever the value pinned or found dangling before, and after the
// caller set it NULL. The REF is a column defined into the value's cell, or
// an attribute of an object fetched into the same instance.
TEST_P(OraRefModelTest, APinnedObjectFollowsTheRefFetchedIntoTheValue) {
  for (const char* sql : kMovingRefRows) Run(sql);
  struct Case {
    const char* name;
    bool attribute;
  };
  for (const Case& c : {Case{"REF column", false}, Case{"REF attribute", true}}) {
    SCOPED_TRACE(c.name);
    Held<TOraType> person(Type("RF_PERSON"));
    Held<TOraType> holderType(Type("RF_HOLDER"));
    Held<TOraRef> column(new TOraRef(person.p));
    column->SetSvcCtx(connection_.GetSvcCtx());
    Held<TOraObject> holder(new TOraObject(holderType.p));
    holder->AllocObject();
    TStatement st(connection_, c.attribute ? "SELECT H FROM RF_LINKS WHERE ID > 10 ORDER BY ID"
                                           : "SELECT h.H.WHO FROM RF_LINKS h WHERE h.ID > 10 ORDER BY h.ID");
    st.Execute(0);
    if (c.attribute)
      st.DefineObject(1, holder.p);
    else
      st.DefineRef(1, column.p);
    auto ref = [&] { return c.attribute ? holder->GetAttrAsRef("WHO") : column.p; };
    std::vector<std::string> seen;
    while (st.Fetch()) {
      seen.push_back(Seen(ref()));
      if (seen.back() == "cy/50") {
        // Set NULL by the caller: NULL until the next row comes.
        ref()->SetIsNull(true);
        EXPECT_EQ(Seen(ref()), "<null>");
      }
    }
    EXPECT_EQ(seen, kMovingRefs);
  }
}

// The same rows through the record set, in blocks and row by row: the REF
// column and the REF attribute of the object column.
TEST_P(OraRefModelTest, RecordSetRowsShowTheirOwnRefTargets) {
  for (const char* sql : kMovingRefRows) Run(sql);
  struct Case {
    const char* name;
    int32_t fetchRows;
    bool scrollable;
  };
  for (const Case& c : {Case{"one block", 25, false}, Case{"blocks of one", 1, false}, Case{"blocks of four", 4, false},
                        Case{"row by row", 2, true}}) {
    SCOPED_TRACE(c.name);
    TOCIRecordSet rs;
    rs.SetConnection(&connection_);
    rs.SetSQL("SELECT h.ID, h.H.WHO, h.H FROM RF_LINKS h WHERE h.ID > 10 ORDER BY h.ID");
    rs.SetProp(prFetchRows, Variant(c.fetchRows));
    if (c.scrollable)
      rs.GetCommand()->SetProp(prScrollableCursor, Variant(true));
    else
      rs.SetProp(prFetchAll, Variant(true));
    rs.Open();
    TFieldDesc* who = rs.Fields->Items(1);
    TFieldDesc* h = rs.Fields->Items(2);
    ASSERT_EQ(who->DataType(), dtReference);
    ASSERT_EQ(h->DataType(), dtObject);
    std::vector<std::string> columns, attributes;
    void* buf = rs.AllocRecBuf();
    rs.SetToBegin();
    for (;;) {
      rs.GetNextRecord(buf);
      if (rs.GetEOF()) break;
      auto* rec = static_cast<uint8_t*>(buf);
      columns.push_back(Seen(static_cast<TOraRef*>(TData::GetObjectRef(rec + who->Offset))));
      attributes.push_back(
          Seen(static_cast<TOraObject*>(TData::GetObjectRef(rec + h->Offset))->GetAttrAsRef("WHO")));
    }
    rs.FreeRecBuf(buf);
    rs.Close();
    EXPECT_EQ(columns, kMovingRefs);
    EXPECT_EQ(attributes, kMovingRefs);
  }
}

// Collections of REFs (TABLE OF REF, VARRAY OF REF): the catalogue, the
// model's element type, elements read as REF values (live, NULL and
// dangling ones, one collection value fetched into row after row) and
// written back.
TEST_P(OraRefModelTest, CollectionsOfRefsAreReadAndWritten) {
  RunAll(connection_,
         {"DELETE FROM RF_LISTS", "DELETE FROM RF_PEOPLE WHERE NAME = 'eve'", "INSERT INTO RF_PEOPLE VALUES ('eve', 9)",
          "INSERT INTO RF_LISTS SELECT 1, RF_REFLIST(REF(a), REF(b), NULL), RF_REFARR(REF(b)) "
          "FROM RF_PEOPLE a, RF_PEOPLE b WHERE a.NAME = 'ann' AND b.NAME = 'bob'",
          "INSERT INTO RF_LISTS VALUES (2, RF_REFLIST(), NULL)",
          "INSERT INTO RF_LISTS SELECT 3, RF_REFLIST(REF(e)), RF_REFARR(REF(e), NULL) FROM RF_PEOPLE e "
          "WHERE e.NAME = 'eve'",
          "INSERT INTO RF_LISTS SELECT 4, RF_REFLIST(REF(b), REF(a)), RF_REFARR() "
          "FROM RF_PEOPLE a, RF_PEOPLE b WHERE a.NAME = 'ann' AND b.NAME = 'bob'",
          "DELETE FROM RF_PEOPLE WHERE NAME = 'eve'"});
  EXPECT_EQ(Scalar("SELECT ELEM_TYPE_MOD || ' ' || ELEM_TYPE_NAME FROM USER_COLL_TYPES WHERE TYPE_NAME = 'RF_REFLIST'"),
            "REF RF_PERSON");
  struct Case {
    const char* column;
    const char* type;
    std::vector<std::string> rows;  // per row: its elements, or "<null>"
  };
  const Case cases[] = {
      {"T", "RF_REFLIST", {"ann/30,bob/40,<null>", "", "<dangling>", "bob/40,ann/30"}},
      {"V", "RF_REFARR", {"bob/40", "<null>", "<dangling>,<null>", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    Held<TOraType> type(Type(c.type));
    ASSERT_EQ(type->AttributeCount(), 1);
    EXPECT_EQ(type->GetAttribute(0)->DataType, dtReference);
    Held<TOraArray> list(static_cast<TOraArray*>(std::string(c.column) == "T" ? NewOraNestTable(type.p)
                                                                                : NewOraArray(type.p)));
    list->AllocObject();
    TStatement st(connection_, std::string("SELECT ") + c.column + " FROM RF_LISTS ORDER BY ID");
    st.Execute(0);
    st.DefineObject(1, list.p);
    std::vector<std::string> rows;
    while (st.Fetch()) {
      if (list->GetIsNull()) {
        rows.push_back("<null>");
        continue;
      }
      std::string row;
      for (int32_t i = 0; i < list->GetSize(); ++i) row += (i > 0 ? "," : "") + Seen(list->GetItemAsRef(i));
      rows.push_back(row);
    }
    EXPECT_EQ(rows, c.rows);
  }

  // Written: bob, NULL, ann into a VARRAY that travels and comes back.
  Held<TOraRef> ann(FetchRef("SELECT REF(p) FROM RF_PEOPLE p WHERE p.NAME = 'ann'"));
  Held<TOraRef> bob(FetchRef("SELECT REF(p) FROM RF_PEOPLE p WHERE p.NAME = 'bob'"));
  Held<TOraType> person(Type("RF_PERSON"));
  Held<TOraRef> none(new TOraRef(person.p));
  none->SetSvcCtx(connection_.GetSvcCtx());
  Held<TOraType> arrType(Type("RF_REFARR"));
  Held<TOraArray> out(static_cast<TOraArray*>(NewOraArray(arrType.p)));
  out->AllocObject();
  out->SetItemAsRef(0, bob.p);
  out->SetItemAsRef(1, none.p);
  out->SetItemAsRef(2, ann.p);
  EXPECT_EQ(out->GetSize(), 3);
  EXPECT_EQ(out->GetItemAsRef(0)->GetAsHex(), bob->GetAsHex());
  EXPECT_TRUE(out->GetItemIsNull(1));
  EXPECT_EQ(Seen(out->GetItemAsRef(2)), "ann/30");
  EXPECT_THROW(out->GetItemAsInteger(0), EConvertError);
  {
    TStatement st(connection_, "INSERT INTO RF_LISTS VALUES (9, NULL, :1)");
    st.BindObject(1, out.p);
    st.Execute(1);
  }
  Held<TOraArray> back(static_cast<TOraArray*>(NewOraArray(arrType.p)));
  back->AllocObject();
  {
    TStatement st(connection_, "SELECT V FROM RF_LISTS WHERE ID = 9");
    st.Execute(0);
    st.DefineObject(1, back.p);
    ASSERT_TRUE(st.Fetch());
  }
  ASSERT_EQ(back->GetSize(), 3);
  EXPECT_EQ(Seen(back->GetItemAsRef(0)), "bob/40");
  EXPECT_EQ(Seen(back->GetItemAsRef(1)), "<null>");
  EXPECT_EQ(Seen(back->GetItemAsRef(2)), "ann/30");
  EXPECT_EQ(back->GetItemAsRef(2)->GetAsHex(), ann->GetAsHex());
}

// OCI mode: the stand-in exports the REF calls (StandInObjectCallsTest) but
// no object binds or defines, so the values cannot travel there.
INSTANTIATE_TEST_SUITE_P(Modes, OraRefModelTest, ::testing::ValuesIn(ObjectModes()), ModeName);

// A connection that drops while a REF is pinned: the pin raises, it never
// reads as a dangling REF.
TEST(OraRefPin, ADroppedConnectionRaises) {
  OraTestServer server;
  KW_NEED_TEST_SERVER(server.Running());
  TOCIConnection c;
  ApplyMode(AllModes().front(), c);
  c.SetProp(prUsername, Variant("scott"));
  c.SetProp(prPassword, Variant("tiger"));
  c.SetProp(prServer, Variant(server.Address()));
  c.Connect("");
  auto run = [](TOCIConnection& cc, const std::string& sql) {
    TStatement st(cc, sql);
    st.Execute(1);
  };
  MakeRefSchema(c, run);
  {
    Held<TOraType> type(TOraType::Create(c.GetSvcCtx(), "RF_PERSON"));
    Held<TOraRef> ann(new TOraRef(type.p));
    ann->SetSvcCtx(c.GetSvcCtx());
    {
      TStatement st(c, "SELECT REF(p) FROM RF_PEOPLE p WHERE p.NAME = 'ann'");
      st.Execute(0);
      st.DefineRef(1, ann.p);
      ASSERT_TRUE(st.Fetch());
    }
    server.Kill();
    try {
      ann->Pin();
      ADD_FAILURE() << "a pin over a dropped connection read as " << (ann->GetIsNull() ? "NULL" : "an object");
    } catch (const EOraError& e) {
      EXPECT_NE(e.ErrorCode(), 21700) << e.Message();
    }
    EXPECT_FALSE(ann->IsDangling());
  }
  c.Disconnect();
}

}  // namespace
}  // namespace kw::test
