// Describe of named objects through OCIDescribeAny against the test server:
// tables, views and synonyms (asked for as "any"), procedures, functions and
// a package with overloaded subprograms, read through the parameter
// attributes the data-access layer reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "EntryTableServer.h"

namespace kw::test {
namespace {

class EntryTableDescribe : public EntryTableServer {
 public:
  void SetUp() override {
    EntryTableServer::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Alloc(&describe, OCI_HTYPE_DESCRIBE);
  }
  void TearDown() override {
    if (describe != nullptr) t.Call<oci8::OCIHandleFree>(describe, OCI_HTYPE_DESCRIBE);
    EntryTableServer::TearDown();
  }
  sword Describe(const std::string& name, ub1 type) {
    return t.Call<oci8::OCIDescribeAny>(ctx, err, static_cast<void*>(const_cast<char*>(name.data())),
                                        ub4(name.size()), ub1(OCI_OTYPE_NAME), ub1(0), type, describe);
  }
  // The described object; skips when the server does not describe named objects.
  void* Object(const std::string& name, ub1 type = OCI_PTYPE_UNK) {
    const sword status = Describe(name, type);
    EXPECT_EQ(status, OCI_SUCCESS) << name << ": " << Error();
    if (status != OCI_SUCCESS) return nullptr;
    return Attr<void*>(describe, OCI_HTYPE_DESCRIBE, OCI_ATTR_PARAM);
  }
  template <class T>
  T Get(void* h, ub4 attribute) {
    return Attr<T>(h, OCI_DTYPE_PARAM, attribute);
  }
  std::string Text(void* h, ub4 attribute) {
    const char* text = nullptr;
    ub4 length = 0;
    EXPECT_EQ(t.Call<oci8::OCIAttrGet>(static_cast<const void*>(h), OCI_DTYPE_PARAM,
                                       static_cast<void*>(&text), &length, attribute, err),
              0);
    return text ? std::string(text, length) : std::string();
  }
  void* Element(void* list, ub4 position) {
    void* e = nullptr;
    EXPECT_EQ(t.Call<oci8::OCIParamGet>(static_cast<const void*>(list), OCI_DTYPE_PARAM, err, &e, position),
              0)
        << position;
    return e;
  }
  // Whether the server describes named objects at all: it knows the call
  // when it answers an unknown name with ORA-04043.
  bool ServerDescribes() { return Describe("KW_NO_SUCH_OBJECT", OCI_PTYPE_UNK) == OCI_SUCCESS || Code() == 4043; }

  void* describe = nullptr;
};

#define REQUIRE_DESCRIBE()                                                                      \
  if (!ServerDescribes()) GTEST_SKIP() << "the test server does not describe named objects " \
                                          "(function 119): "                                  \
                                       << Error()

struct Column {
  const char* name;
  ub2 type;
  ub2 size;
  sb2 precision;
  sb1 scale;
  ub1 form;  // 0: not checked
};

TEST_F(EntryTableDescribe, TablesViewsAndSynonyms) {
  REQUIRE_DESCRIBE();
  ASSERT_EQ(Run("CREATE TABLE etd_t (id NUMBER(6,2) NOT NULL, name VARCHAR2(30), nm NVARCHAR2(10), d DATE, r RAW(8))"),
            0)
      << Error();
  ASSERT_EQ(Run("CREATE VIEW etd_v AS SELECT name, id FROM etd_t"), 0) << Error();
  ASSERT_EQ(Run("CREATE SYNONYM etd_s FOR etd_t"), 0) << Error();

  const Column table[] = {{"ID", SQLT_NUM, 22, 6, 2, 0},
                          {"NAME", SQLT_CHR, 30, 0, 0, SQLCS_IMPLICIT},
                          {"NM", SQLT_CHR, 0, 0, 0, SQLCS_NCHAR},
                          {"D", SQLT_DAT, 7, 0, 0, 0},
                          {"R", SQLT_BIN, 8, 0, 0, 0}};
  const Column view[] = {table[1], table[0]};
  struct Described {
    const char* name;
    ub1 kind;
    const Column* columns;
    size_t count;
  } objects[] = {{"ETD_T", OCI_PTYPE_TABLE, table, std::size(table)},
                 {"SCOTT.ETD_T", OCI_PTYPE_TABLE, table, std::size(table)},
                 {"ETD_V", OCI_PTYPE_VIEW, view, std::size(view)}};
  for (const Described& o : objects) {
    SCOPED_TRACE(o.name);
    void* object = Object(o.name);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Get<ub1>(object, OCI_ATTR_PTYPE), o.kind);
    EXPECT_EQ(Get<ub2>(object, OCI_ATTR_NUM_COLS), o.count);
    void* columns = Get<void*>(object, OCI_ATTR_LIST_COLUMNS);
    ASSERT_NE(columns, nullptr);
    EXPECT_EQ(Get<ub2>(columns, OCI_ATTR_NUM_COLS), o.count);
    for (size_t i = 0; i < o.count; ++i) {
      const Column& c = o.columns[i];
      SCOPED_TRACE(c.name);
      void* column = Element(columns, ub4(i));
      ASSERT_NE(column, nullptr);
      EXPECT_EQ(Text(column, OCI_ATTR_NAME), c.name);
      EXPECT_EQ(Get<ub2>(column, OCI_ATTR_DATA_TYPE), c.type);
      if (c.size != 0) EXPECT_EQ(Get<ub2>(column, OCI_ATTR_DATA_SIZE), c.size);
      if (c.type == SQLT_NUM) {
        EXPECT_EQ(Get<sb2>(column, OCI_ATTR_PRECISION), c.precision);
        EXPECT_EQ(Get<sb1>(column, OCI_ATTR_SCALE), c.scale);
      }
      if (c.form != 0) EXPECT_EQ(Get<ub1>(column, OCI_ATTR_CHARSET_FORM), c.form);
    }
    // Past the last column: an error status, no element.
    void* none = nullptr;
    EXPECT_EQ(t.Call<oci8::OCIParamGet>(static_cast<const void*>(columns), OCI_DTYPE_PARAM, err, &none,
                                        ub4(o.count)),
              OCI_ERROR);
  }

  // A synonym: itself, naming what it stands for.
  void* synonym = Object("ETD_S");
  ASSERT_NE(synonym, nullptr);
  EXPECT_EQ(Get<ub1>(synonym, OCI_ATTR_PTYPE), OCI_PTYPE_SYN);
  EXPECT_EQ(Text(synonym, OCI_ATTR_NAME), "ETD_T");
  EXPECT_EQ(Text(synonym, OCI_ATTR_SCHEMA_NAME), "SCOTT");

  // Unknown names are the server's ORA-04043; the handle holds no object.
  for (const char* name : {"ETD_NONE", "NOBODY.ETD_T"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Describe(name, OCI_PTYPE_UNK), OCI_ERROR);
    EXPECT_EQ(Code(), 4043) << Error();
    EXPECT_EQ(Attr<void*>(describe, OCI_HTYPE_DESCRIBE, OCI_ATTR_PARAM), nullptr);
  }
  // A table asked for as a procedure is not found either.
  EXPECT_EQ(Describe("ETD_T", OCI_PTYPE_PROC), OCI_ERROR);
  EXPECT_EQ(Code(), 4043) << Error();
  // The session goes on.
  EXPECT_EQ(Run("DROP VIEW etd_v"), 0) << Error();
}

struct Argument {
  const char* name;
  ub2 type;
  ub1 mode;
  bool hasDefault;
};

void ExpectArguments(EntryTableDescribe& f, void* routine, const std::vector<Argument>& want, bool function);

TEST_F(EntryTableDescribe, ProceduresAndFunctions) {
  REQUIRE_DESCRIBE();
  ASSERT_EQ(Run("CREATE PROCEDURE etd_sleep(seconds NUMBER) IS BEGIN NULL; END;"), 0) << Error();
  ASSERT_EQ(Run("CREATE PROCEDURE etd_info(client_info IN OUT VARCHAR2) IS BEGIN NULL; END;"), 0) << Error();
  ASSERT_EQ(Run("CREATE FUNCTION etd_substr(b RAW, pos NUMBER, len NUMBER := NULL) RETURN RAW IS BEGIN RETURN b; END;"),
            0)
      << Error();
  struct Case {
    const char* name;
    ub1 kind;
    std::vector<Argument> arguments;  // a function's result first, unnamed
  } cases[] = {
      {"ETD_SLEEP", OCI_PTYPE_PROC, {{"SECONDS", SQLT_NUM, OCI_TYPEPARAM_IN, false}}},
      {"SCOTT.ETD_INFO", OCI_PTYPE_PROC, {{"CLIENT_INFO", SQLT_CHR, OCI_TYPEPARAM_INOUT, false}}},
      {"etd_substr",
       OCI_PTYPE_FUNC,
       {{"", SQLT_BIN, OCI_TYPEPARAM_OUT, false},
        {"B", SQLT_BIN, OCI_TYPEPARAM_IN, false},
        {"POS", SQLT_NUM, OCI_TYPEPARAM_IN, false},
        {"LEN", SQLT_NUM, OCI_TYPEPARAM_IN, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* routine = Object(c.name);
    ASSERT_NE(routine, nullptr);
    EXPECT_EQ(Get<ub1>(routine, OCI_ATTR_PTYPE), c.kind);
    ExpectArguments(*this, routine, c.arguments, c.kind == OCI_PTYPE_FUNC);
    // Asked for by its own kind, the same; by the other kind, not found.
    EXPECT_EQ(Describe(c.name, c.kind), OCI_SUCCESS) << Error();
    EXPECT_EQ(Describe(c.name, c.kind == OCI_PTYPE_PROC ? OCI_PTYPE_FUNC : OCI_PTYPE_PROC), OCI_ERROR);
    EXPECT_EQ(Code(), 4043) << Error();
  }
  // A package's member by its dotted name is no object of its own (the
  // package is described and the member found in its list).
  for (ub1 type : {ub1(OCI_PTYPE_UNK), ub1(OCI_PTYPE_PROC)}) {
    SCOPED_TRACE(int(type));
    EXPECT_EQ(Describe("DBMS_LOCK.SLEEP", type), OCI_ERROR);
    EXPECT_EQ(Code(), 4043) << Error();
  }
}

void ExpectArguments(EntryTableDescribe& f, void* routine, const std::vector<Argument>& want, bool function) {
  void* list = f.Get<void*>(routine, OCI_ATTR_LIST_ARGUMENTS);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(f.Get<ub2>(list, OCI_ATTR_NUM_PARAMS), want.size());
  EXPECT_EQ(f.Get<ub1>(list, OCI_ATTR_LTYPE), function ? OCI_LTYPE_ARG_FUNC : OCI_LTYPE_ARG_PROC);
  // A procedure's arguments count from 1, a function's from its result at 0.
  const ub4 first = function ? 0 : 1;
  for (size_t i = 0; i < want.size(); ++i) {
    const Argument& a = want[i];
    SCOPED_TRACE(i);
    void* arg = f.Element(list, first + ub4(i));
    ASSERT_NE(arg, nullptr);
    EXPECT_EQ(f.Text(arg, OCI_ATTR_NAME), a.name);
    EXPECT_EQ(f.Get<ub2>(arg, OCI_ATTR_DATA_TYPE), a.type);
    EXPECT_EQ(f.Get<ub1>(arg, OCI_ATTR_IOMODE), a.mode);
    EXPECT_EQ(f.Get<ub1>(arg, OCI_ATTR_HAS_DEFAULT) != 0, a.hasDefault);
  }
}

TEST_F(EntryTableDescribe, PackageWithOverloads) {
  REQUIRE_DESCRIBE();
  for (ub1 type : {ub1(OCI_PTYPE_UNK), ub1(OCI_PTYPE_PKG)}) {
    SCOPED_TRACE(int(type));
    void* package = Object("DBMS_LOB", type);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(Get<ub1>(package, OCI_ATTR_PTYPE), OCI_PTYPE_PKG);
    void* subprograms = Get<void*>(package, OCI_ATTR_LIST_SUBPROGRAMS);
    ASSERT_NE(subprograms, nullptr);
    const ub2 count = Get<ub2>(subprograms, OCI_ATTR_NUM_PARAMS);
    ASSERT_GT(count, 10);
    // Each overload is an element of its own, with its own arguments.
    std::map<std::string, std::vector<void*>> byName;
    for (ub4 i = 0; i < count; ++i) {
      void* sub = Element(subprograms, i);
      ASSERT_NE(sub, nullptr);
      byName[Text(sub, OCI_ATTR_NAME)].push_back(sub);
    }
    ASSERT_EQ(byName["GETLENGTH"].size(), 3u);
    std::vector<ub2> lobTypes;
    for (void* sub : byName["GETLENGTH"]) {
      EXPECT_EQ(Get<ub1>(sub, OCI_ATTR_PTYPE), OCI_PTYPE_FUNC);
      void* args = Get<void*>(sub, OCI_ATTR_LIST_ARGUMENTS);
      ASSERT_NE(args, nullptr);
      ASSERT_EQ(Get<ub2>(args, OCI_ATTR_NUM_PARAMS), 2);
      EXPECT_EQ(Get<ub2>(Element(args, 0), OCI_ATTR_DATA_TYPE), SQLT_NUM);  // the result
      lobTypes.push_back(Get<ub2>(Element(args, 1), OCI_ATTR_DATA_TYPE));
    }
    std::sort(lobTypes.begin(), lobTypes.end());
    EXPECT_EQ(lobTypes, (std::vector<ub2>{SQLT_CLOB, SQLT_BLOB, SQLT_BFILE}));
    // A procedure among the subprograms: TRIM, an IN OUT locator and a length.
    ASSERT_EQ(byName["TRIM"].size(), 2u);
    for (void* sub : byName["TRIM"]) {
      EXPECT_EQ(Get<ub1>(sub, OCI_ATTR_PTYPE), OCI_PTYPE_PROC);
      void* args = Get<void*>(sub, OCI_ATTR_LIST_ARGUMENTS);
      ASSERT_NE(args, nullptr);
      ASSERT_EQ(Get<ub2>(args, OCI_ATTR_NUM_PARAMS), 2);
      EXPECT_EQ(Get<ub1>(Element(args, 1), OCI_ATTR_IOMODE), OCI_TYPEPARAM_INOUT);
      EXPECT_EQ(Get<ub2>(Element(args, 2), OCI_ATTR_DATA_TYPE), SQLT_NUM);
    }
  }
}

}  // namespace
}  // namespace kw::test
