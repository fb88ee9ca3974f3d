// Loading object types from the test server: a failed load leaves no
// cache entry and the connection usable; names by OID run their query.
#include <gtest/gtest.h>

#include "DirectServerFixture.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetStatement.h"
#include "oracle/direct/OraNetTypeCache.h"
#include "oracle/direct/OraNetTypeDescriptor.h"

namespace kw::test {
namespace {

// Creates object types on the test server and loads them through the service context by name or by
// OID. Each lookup goes through the context's type cache, so the tests compare descriptor pointers
// and the cache's count to tell a reused descriptor from a new load. Types have to be created
// before those that refer to them. Run executes the setup statements, and also serves after a
// failed load to show that the connection still works.
class DirectTypeLoad : public DirectServerTest {
 protected:
  // Returns the first nonzero status of prepare or execute, with the details left in error. The
  // statement is local, so each call uses a fresh one.
  int32_t Run(const std::string& sql) {
    TNetStatement st(&env);
    st.SetServiceContext(&context);
    st.SetSql(sql);
    int32_t status = st.Prepare(&error);
    if (status == 0) status = st.Execute(&error, 1, 0, 0);
    return status;
  }
};

TEST_F(DirectTypeLoad, TypesLoadWithTheirMembers) {
  // The results of the drops are ignored, since on a first run the types do not exist. FORCE lets
  // a type go even while others depend on it.
  Run("DROP TYPE TL_PEOPLE FORCE");
  Run("DROP TYPE TL_PERSON FORCE");
  Run("DROP TYPE TL_ADDR FORCE");
  Run("DROP TYPE TL_NUMS FORCE");
  ASSERT_EQ(Run("CREATE TYPE TL_ADDR AS OBJECT (STREET VARCHAR2(20), ZIP NUMBER(5))"), 0) << error.LastMessage;
  ASSERT_EQ(Run("CREATE TYPE TL_NUMS AS VARRAY(5) OF NUMBER"), 0) << error.LastMessage;
  ASSERT_EQ(Run("CREATE TYPE TL_PERSON AS OBJECT (NAME VARCHAR2(30), BORN DATE, HOME TL_ADDR, LUCKY TL_NUMS)"), 0)
      << error.LastMessage;
  ASSERT_EQ(Run("CREATE TYPE TL_PEOPLE AS TABLE OF TL_PERSON"), 0) << error.LastMessage;

  TNetTypeDescriptor* person = context.GetTypeByName("SCOTT", "TL_PERSON");
  ASSERT_NE(person, nullptr);
  EXPECT_EQ(person->TypeCode, OCI_TYPECODE_OBJECT);
  EXPECT_EQ(person->Oid.size(), 16u);
  ASSERT_EQ(person->Attributes.size(), 4u);
  EXPECT_EQ(person->Attributes[0]->Name, "NAME");
  EXPECT_EQ(person->Attributes[0]->TypeCode, OCI_TYPECODE_VARCHAR2);
  EXPECT_EQ(person->Attributes[1]->TypeCode, OCI_TYPECODE_DATE);
  EXPECT_EQ(person->Attributes[2]->Name, "HOME");
  // An attribute of an object type points to the same cached descriptor that a lookup by name
  // returns, not to a copy of its own.
  EXPECT_EQ(person->Attributes[2]->Type, context.GetTypeByName("SCOTT", "TL_ADDR"));
  // ZIP is a member of TL_ADDR, not a direct attribute of TL_PERSON, so the lookup by name must
  // reach into embedded objects.
  EXPECT_GE(person->FindAttribute("ZIP"), 0);
  TNetTypeDescriptor* nums = context.GetTypeByName("SCOTT", "TL_NUMS");
  EXPECT_EQ(person->Attributes[3]->Type, nums);
  EXPECT_EQ(nums->TypeCode, OCI_TYPECODE_NAMEDCOLLECTION);
  EXPECT_EQ(nums->Element->DataType, OCI_TYPECODE_VARRAY);
  EXPECT_EQ(nums->Element->MaxElements, 5u);
  TNetTypeDescriptor* people = context.GetTypeByName("SCOTT", "TL_PEOPLE");
  EXPECT_EQ(people->Element->DataType, OCI_TYPECODE_TABLE);
  EXPECT_EQ(people->Element->Type, person);
  // By OID: the same descriptor; once per connection.
  const size_t loaded = context.TypeCache().Count();
  EXPECT_EQ(context.GetTypeByOID(person->Oid), person);
  EXPECT_EQ(context.TypeCache().Count(), loaded);
  // XMLTYPE is an opaque type.
  TNetTypeDescriptor* xml = context.GetTypeByName("SYS", "XMLTYPE");
  EXPECT_EQ(xml->TypeCode, OCI_TYPECODE_OPAQUE);

  // Another connection loads its own descriptors.
  TNetServiceContext other{&env};
  // The second context shares the environment, server and user handles, but its type cache is
  // separate.
  other.Server = &server;
  other.UserSession = &user;
  ASSERT_EQ(other.Logon(&error, 1, 0), 0) << error.LastMessage;
  TNetTypeDescriptor* person2 = other.GetTypeByName("SCOTT", "TL_PERSON");
  EXPECT_NE(person2, person);
  // The OID identifies the type on the server, so it is equal on both connections although the
  // descriptors differ.
  EXPECT_EQ(person2->Oid, person->Oid);
  EXPECT_EQ(person2->Attributes[2]->Type, other.GetTypeByName("SCOTT", "TL_ADDR"));
  other.Logoff(&error);
  // Logoff empties the cache, which is why the checks on person2 come before it.
  EXPECT_EQ(other.TypeCache().Count(), 0u);
  // The one extra entry is XMLTYPE, loaded after the count was taken. The other connection's loads
  // and its logoff left this cache alone.
  EXPECT_EQ(context.TypeCache().Count(), loaded + 1);
}

// A type replaced after the connection loaded it (the server gives it a
// new OID): the name finds the new shape, loaded once; the old descriptor
// stays for the values made of it.
TEST_F(DirectTypeLoad, AReplacedTypeIsFoundAnewByName) {
  Run("DROP TYPE TL_REPL FORCE");
  ASSERT_EQ(Run("CREATE TYPE TL_REPL AS OBJECT (A VARCHAR2(10), B NUMBER(5))"), 0) << error.LastMessage;
  TNetTypeDescriptor* old = context.GetTypeByName("SCOTT", "TL_REPL");
  ASSERT_NE(old, nullptr);
  // A copy, to compare with the new descriptor's OID after the type is replaced.
  const TBytes oldOid = old->Oid;
  const size_t loaded = context.TypeCache().Count();
  EXPECT_EQ(context.GetTypeByName("SCOTT", "TL_REPL"), old);  // unchanged: no load
  ASSERT_EQ(Run("CREATE OR REPLACE TYPE TL_REPL AS OBJECT (A NUMBER(5), B VARCHAR2(10), C DATE)"), 0)
      << error.LastMessage;
  // The describe of a value names the new OID.
  TNetStatement st(&env);
  st.SetServiceContext(&context);
  st.SetSql("SELECT TL_REPL(1, 'x', NULL) FROM DUAL");
  ASSERT_EQ(st.Prepare(&error), 0) << error.LastMessage;
  // A describe is enough to learn the column's type; the query is not executed and no row is
  // fetched.
  ASSERT_EQ(st.DescribeOnly(&error), 0) << error.LastMessage;
  void* tdo = nullptr;
  ASSERT_EQ(st.Columns().at(0)->AttrGet(&tdo, nullptr, OCI_ATTR_TDO, &error), 0) << error.LastMessage;
  TNetTypeDescriptor* now = context.GetTypeByName("SCOTT", "TL_REPL");
  ASSERT_NE(now, old);
  // The lookup by name and the describe must agree on one descriptor, otherwise values and their
  // type would not match.
  EXPECT_EQ(now->GetHandle(), tdo);
  EXPECT_NE(now->Oid, oldOid);
  ASSERT_EQ(now->Attributes.size(), 3u);
  EXPECT_EQ(now->Attributes[0]->TypeCode, OCI_TYPECODE_NUMBER);
  // Exactly one more entry: the describe and the lookup by name share one load, and the old
  // descriptor keeps its place in the cache.
  EXPECT_EQ(context.TypeCache().Count(), loaded + 1);
  EXPECT_EQ(old->Attributes.size(), 2u);  // still whole
  EXPECT_EQ(context.GetTypeByName("SCOTT", "TL_REPL"), now);
  EXPECT_EQ(context.TypeCache().Count(), loaded + 1);
  Run("DROP TYPE TL_REPL FORCE");
}

// 4043 is the server's ORA-04043, object does not exist, and it must reach the caller unchanged.
TEST_F(DirectTypeLoad, AnUnknownTypeIs4043) {
  try {
    context.GetTypeByName("SCOTT", "TL_NO_SUCH_TYPE");
    FAIL() << "no error";
  } catch (const EKwError& e) {
    EXPECT_EQ(e.ErrorCode(), 4043) << e.what();
  }
}

TEST_F(DirectTypeLoad, AFailedLoadLeavesNoEntry) {
  // The second round shows that the first failure left nothing behind that a repeated lookup could
  // find and return as a type.
  for (int round = 0; round < 2; ++round) {
    try {
      context.GetTypeByName("SCOTT", "NO_SUCH_TYPE");
      FAIL() << "no error";
    } catch (const EKwError& e) {
      EXPECT_NE(e.ErrorCode(), 0) << e.what();
    }
    EXPECT_EQ(context.TypeCache().Count(), 0u);
  }
  // An empty PL/SQL block needs a full round trip, so it would fail if the broken load had left
  // unread replies on the connection.
  EXPECT_EQ(Run("begin null; end;"), 0) << error.LastMessage;
}

TEST_F(DirectTypeLoad, NamesByOidOfAnUnknownOidStayEmpty) {
  // Built directly with a made-up 16-byte OID, so no cache lookup is involved and LoadNamesByOID
  // has to ask the server.
  TNetTypeDescriptor type(&context, TBytes(16, 0xAB));
  // Both outcomes are accepted: the query finds no row and leaves the names empty, or the server
  // reports an error with a nonzero code.
  try {
    type.LoadNamesByOID();
    EXPECT_TRUE(type.Name.empty());
    EXPECT_TRUE(type.Schema.empty());
  } catch (const EDBError& e) {
    // A server without the catalogue view answers with its error.
    EXPECT_NE(e.ErrorCode(), 0) << e.what();
  }
  EXPECT_EQ(Run("begin null; end;"), 0) << error.LastMessage;
}

}  // namespace
}  // namespace kw::test
