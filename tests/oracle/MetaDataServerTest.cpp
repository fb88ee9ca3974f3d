// The Oracle metadata provider against the test server in every mode: one
// table of (kind, restrictions) -> rows and what the SQL sent holds, the
// order of schemas without a schema restriction, both server-version
// branches, and the generated lists.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "OraModes.h"
#include "OraServerFixture.h"
#include "base/KwErrors.h"
#include "dataaccess/KwPropCodes.h"
#include "oracle/OraCommand.h"
#include "oracle/OraConnection.h"
#include "oracle/OraMetaData.h"

namespace kw::test {
namespace {

using Rows = std::vector<std::string>;  // each row: the chosen columns joined by "|"

class OraMetaDataServerTest : public OraServerTest {
 protected:
  static void SetUpTestSuite() {
    StartServer({"--user", "blake/lion/18453"});
    if (!server_->Running()) return;
    // The objects are made once, through Direct mode; every mode reads them.
    const OraMode direct = AllModes().front();
    TOCIConnection scott, blake;
    Open(direct, scott, "scott", "tiger");
    Open(direct, blake, "blake", "lion");
    for (const char* sql : {
             "CREATE TABLE md_tab (a NUMBER CONSTRAINT md_tab_pk PRIMARY KEY, b VARCHAR2(10), c DATE, "
             "CONSTRAINT md_tab_b_u UNIQUE (b), CONSTRAINT md_tab_ck CHECK (a > 0))",
             "CREATE INDEX md_tab_i ON md_tab (c DESC, a)",
             "CREATE VIEW md_view AS SELECT a FROM md_tab",
             "CREATE TABLE \"O'BRIEN\" (z NUMBER)",
             "CREATE TABLE md_shared (y NUMBER, CONSTRAINT md_pk PRIMARY KEY (y))",
             "CREATE PUBLIC SYNONYM md_psyn FOR md_tab",
             "CREATE OR REPLACE PROCEDURE md_proc (p1 IN NUMBER, p2 OUT VARCHAR2) IS BEGIN p2 := TO_CHAR(p1); END;",
             "CREATE OR REPLACE FUNCTION md_func (x NUMBER) RETURN NUMBER IS BEGIN RETURN x; END;",
             "CREATE OR REPLACE PACKAGE md_pkg IS PROCEDURE pp (a NUMBER); FUNCTION pf (b VARCHAR2) RETURN NUMBER; END;",
             "CREATE OR REPLACE PACKAGE BODY md_pkg IS PROCEDURE pp (a NUMBER) IS BEGIN NULL; END; "
             "FUNCTION pf (b VARCHAR2) RETURN NUMBER IS BEGIN RETURN 1; END; END;"})
      Run(scott, sql);
    Run(blake, "CREATE TABLE md_other (x NUMBER, w NUMBER, CONSTRAINT md_pk PRIMARY KEY (x))");
    Run(blake, "CREATE TABLE md_tab (q NUMBER)");
    scott.Disconnect();
    blake.Disconnect();
  }
  void SetUp() override {
    OraServerTest::SetUp();
    if (!IsSkipped() && !HasFatalFailure()) Open(connection_);
  }
  void TearDown() override {
    metaData_.reset();
    OraServerTest::TearDown();
  }

  TData* Query(const std::string& kind, const std::vector<std::string>& restrictions) {
    if (!metaData_) metaData_ = connection_.NewMetaData();
    TStrValueStringList list;
    for (const std::string& r : restrictions) {
      const size_t eq = r.find('=');
      list.Add(r.substr(0, eq), r.substr(eq + 1));
    }
    return metaData_->GetMetaData(&connection_, nullptr, kind, list);
  }
  std::string LastSQL() const { return static_cast<TOCIMetaData*>(metaData_.get())->LastSQL(); }

  // The chosen columns of every row, "<null>" for NULL.
  static Rows Read(TData* data, const std::vector<std::string>& columns) {
    std::vector<TFieldDesc*> fields;
    for (const std::string& c : columns) {
      TFieldDesc* found = nullptr;
      for (int32_t i = 0; i < data->Fields->Count(); ++i)
        if (data->Fields->Items(i)->Name == c) found = data->Fields->Items(i);
      EXPECT_NE(found, nullptr) << c;
      if (found == nullptr) return {};
      fields.push_back(found);
    }
    Rows rows;
    data->SetToBegin();
    void* buf = data->AllocRecBuf();
    for (;;) {
      data->GetNextRecord(buf);
      if (data->GetEOF()) break;
      std::string row;
      for (TFieldDesc* f : fields) {
        Variant v;
        data->GetFieldAsVariant(f, buf, v);
        row += (row.empty() ? "" : "|") + (VarIsNull(v) || VarIsEmpty(v) ? std::string("<null>") : VarToStr(v));
      }
      rows.push_back(row);
    }
    data->FreeRecBuf(buf);
    return rows;
  }

  std::unique_ptr<TKwMetaData> metaData_;
};

struct MetaCase {
  const char* kind;
  std::vector<std::string> restrictions;
  std::vector<std::string> columns;
  Rows rows;
  std::vector<std::string> sqlHas;     // texts the SQL sent holds
  std::vector<std::string> sqlHasNot;  // and does not
};

TEST_P(OraMetaDataServerTest, KindsAndRestrictionsGiveTheirRows) {
  const std::vector<MetaCase> cases = {
      // tables by type
      {"Tables", {"TABLE_SCHEMA=SCOTT", "TABLE_TYPE=view"}, {"TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"},
       {"SCOTT|MD_VIEW|VIEW"}, {"OBJECT_TYPE IN ('VIEW')"}, {"DECODE("}},
      {"Tables", {"TABLE_SCHEMA=SCOTT", "TABLE_TYPE=table, view", "TABLE_NAME=md_tab"}, {"TABLE_NAME", "TABLE_TYPE"},
       {"MD_TAB|TABLE"}, {"OBJECT_NAME = 'MD_TAB'", "OBJECT_TYPE IN ('TABLE', 'VIEW')"}, {}},
      {"Tables", {"TABLE_SCHEMA=SCOTT", "TABLE_TYPE=nothing"}, {"TABLE_NAME"}, {}, {"OBJECT_TYPE IN ('')"}, {}},
      // SCOPE=LOCAL takes the current schema, not the one given
      {"Tables", {"TABLE_SCHEMA=BLAKE", "TABLE_NAME=MD_TAB", "SCOPE=local"}, {"TABLE_SCHEMA", "TABLE_NAME"},
       {"SCOTT|MD_TAB"}, {"OWNER = 'SCOTT'"}, {"BLAKE", "DECODE("}},
      {"Tables", {"TABLE_SCHEMA=BLAKE", "TABLE_NAME=MD_TAB"}, {"TABLE_SCHEMA", "TABLE_NAME"}, {"BLAKE|MD_TAB"},
       {"OWNER = 'BLAKE'"}, {}},
      // a quoted name goes with its quote doubled
      {"Tables", {"TABLE_NAME=o'brien"}, {"TABLE_SCHEMA", "TABLE_NAME"}, {"SCOTT|O'BRIEN"}, {"'O''BRIEN'"}, {}},
      {"Columns", {"TABLE_SCHEMA=SCOTT", "TABLE_NAME=MD_TAB"}, {"COLUMN_NAME", "POSITION", "DATA_TYPE", "NULLABLE"},
       {"A|1|NUMBER|0", "B|2|VARCHAR2|1", "C|3|DATE|1"}, {}, {}},
      // procedures in and out of packages
      {"Procedures", {"PROCEDURE_SCHEMA=SCOTT", "PROCEDURE_PACKAGE=\"\""},
       {"PROCEDURE_NAME", "PROCEDURE_TYPE", "PROCEDURE_PACKAGE"}, {"MD_FUNC|FUNCTION|<null>", "MD_PROC|PROCEDURE|<null>"},
       {}, {"UNION ALL"}},
      {"Procedures", {"PROCEDURE_SCHEMA=SCOTT", "PROCEDURE_PACKAGE=md_pkg"},
       {"PROCEDURE_NAME", "PROCEDURE_TYPE", "PROCEDURE_PACKAGE"}, {"PF|FUNCTION|MD_PKG", "PP|PROCEDURE|MD_PKG"},
       {"PACKAGE_NAME = 'MD_PKG'"}, {"UNION ALL"}},
      {"Procedures", {"PROCEDURE_SCHEMA=SCOTT", "PROCEDURE_PACKAGE=MD_PKG", "PROCEDURE_TYPE=function"},
       {"PROCEDURE_NAME", "PROCEDURE_TYPE"}, {"PF|FUNCTION"}, {"WHERE POSITION = 0"}, {}},
      {"Procedures", {"PROCEDURE_SCHEMA=SCOTT", "PROCEDURE_NAME=MD_PROC"}, {"PROCEDURE_NAME", "PROCEDURE_TYPE"},
       {"MD_PROC|PROCEDURE"}, {"UNION ALL", "PACKAGE_NAME is not NULL"}, {}},
      // procedure parameters; a function's result is position 0
      {"ProcedureParameters", {"PROCEDURE_SCHEMA=SCOTT", "PROCEDURE_NAME=MD_PROC"},
       {"PARAMETER_NAME", "POSITION", "DIRECTION", "DATA_TYPE"}, {"P1|1|IN|NUMBER", "P2|2|OUT|VARCHAR2"},
       {"PACKAGE_NAME IS NULL"}, {}},
      {"ProcedureParameters", {"PROCEDURE_SCHEMA=SCOTT", "PROCEDURE_NAME=MD_FUNC"},
       {"PARAMETER_NAME", "POSITION", "DIRECTION"}, {"<null>|0|OUT", "X|1|IN"}, {}, {}},
      {"ProcedureParameters", {"PROCEDURE_SCHEMA=SCOTT", "PROCEDURE_PACKAGE=MD_PKG", "PROCEDURE_NAME=PP"},
       {"PROCEDURE_NAME", "PARAMETER_NAME"}, {"PP|A"}, {"PACKAGE_NAME = 'MD_PKG'"}, {}},
      // constraint kinds, known and unknown
      {"Constraints", {"TABLE_SCHEMA=SCOTT", "TABLE_NAME=MD_TAB"}, {"CONSTRAINT_NAME", "CONSTRAINT_TYPE", "INDEX_NAME"},
       {"MD_TAB_B_U|UNIQUE|MD_TAB_B_U", "MD_TAB_CK|CHECK|<null>", "MD_TAB_PK|PRIMARY KEY|MD_TAB_PK"}, {}, {}},
      {"Constraints", {"TABLE_SCHEMA=SCOTT", "TABLE_NAME=MD_TAB", "CONSTRAINT_TYPE=primary key, foreign key"},
       {"CONSTRAINT_NAME"}, {"MD_TAB_PK"}, {"CONSTRAINT_TYPE IN ('P', 'R')"}, {"NOT "}},
      {"Constraints", {"TABLE_SCHEMA=SCOTT", "TABLE_NAME=MD_TAB", "CONSTRAINT_TYPE=unknown"}, {"CONSTRAINT_NAME"}, {},
       {"NOT CONSTRAINT_TYPE IN ('C', 'P', 'U', 'R')"}, {}},
      {"Constraints", {"TABLE_SCHEMA=SCOTT", "TABLE_NAME=MD_TAB", "CONSTRAINT_TYPE=check,unknown"},
       {"CONSTRAINT_NAME"}, {"MD_TAB_CK"}, {"NOT CONSTRAINT_TYPE IN ('P', 'U', 'R')"}, {}},
      {"Constraints", {"TABLE_SCHEMA=SCOTT", "CONSTRAINT_TYPE=bogus"}, {"CONSTRAINT_NAME"}, {}, {"0 = 1"}, {}},
      // two schemas with one constraint name: each lists its own column
      {"ConstraintColumns", {"CONSTRAINT_NAME=MD_PK"}, {"TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME", "POSITION"},
       {"SCOTT|MD_SHARED|Y|1", "BLAKE|MD_OTHER|X|1"}, {"SELECT DISTINCT", "DECODE(AC.OWNER, 'SCOTT'"}, {}},
      {"ConstraintColumns", {"TABLE_SCHEMA=BLAKE", "CONSTRAINT_NAME=MD_PK"}, {"TABLE_NAME", "COLUMN_NAME"},
       {"MD_OTHER|X"}, {"ACC.OWNER = 'BLAKE'"}, {}},
      // index columns with UNIQUE and a DESC key
      {"IndexColumns", {"TABLE_SCHEMA=SCOTT", "TABLE_NAME=MD_TAB"}, {"INDEX_NAME", "COLUMN_NAME", "COLUMN_POSITION", "DESCENDING"},
       {"MD_TAB_B_U|B|1|0", "MD_TAB_I|C|1|1", "MD_TAB_I|A|2|0", "MD_TAB_PK|A|1|0"}, {}, {"SYS.ALL_INDEXES"}},
      // the primary key's index first, though MD_TAB_B_U sorts before it
      {"IndexColumns", {"TABLE_SCHEMA=SCOTT", "TABLE_NAME=MD_TAB", "UNIQUE=1"}, {"INDEX_NAME", "COLUMN_NAME"},
       {"MD_TAB_PK|A", "MD_TAB_B_U|B"}, {"I.UNIQUENESS = 'UNIQUE'", "C.OWNER (+)= IC.TABLE_OWNER"}, {}},
      {"IndexColumns", {"TABLE_SCHEMA=SCOTT", "TABLE_NAME=MD_TAB", "UNIQUE=0"}, {"INDEX_NAME", "COLUMN_NAME", "DESCENDING"},
       {"MD_TAB_I|C|1", "MD_TAB_I|A|0"}, {"I.UNIQUENESS = 'NONUNIQUE'"}, {}},
      {"Indexes", {"TABLE_SCHEMA=SCOTT", "TABLE_NAME=MD_TAB"}, {"INDEX_NAME", "UNIQUE"},
       {"MD_TAB_B_U|1", "MD_TAB_I|0", "MD_TAB_PK|1"}, {}, {}},
      {"Packages", {"PACKAGE_SCHEMA=SCOTT", "PACKAGE_NAME=MD_PKG"}, {"PACKAGE_SCHEMA", "PACKAGE_NAME"},
       {"SCOTT|MD_PKG"}, {}, {}},
      // packages take SCOPE only in capitals
      {"Packages", {"PACKAGE_SCHEMA=BLAKE", "PACKAGE_NAME=MD_PKG", "SCOPE=local"}, {"PACKAGE_NAME"}, {},
       {"OWNER = 'BLAKE'"}, {}},
      {"Packages", {"PACKAGE_SCHEMA=BLAKE", "PACKAGE_NAME=MD_PKG", "SCOPE=LOCAL"}, {"PACKAGE_NAME"}, {"MD_PKG"},
       {"OWNER = 'SCOTT'"}, {}},
      {"Synonyms", {"SYNONYM_SCHEMA=PUBLIC", "SYNONYM_NAME=MD_PSYN"}, {"SYNONYM_SCHEMA", "SYNONYM_NAME"},
       {"PUBLIC|MD_PSYN"}, {}, {}},
      {"Users", {"USER_NAME=blake"}, {"USER_NAME"}, {"BLAKE"}, {"USERNAME = 'BLAKE'"}, {}},
  };
  for (const MetaCase& c : cases) {
    std::string label = c.kind;
    for (const auto& r : c.restrictions) label += " " + r;
    SCOPED_TRACE(label);
    try {
      TData* data = Query(c.kind, c.restrictions);
      EXPECT_EQ(Read(data, c.columns), c.rows) << LastSQL();
    } catch (const Exception& e) {
      ADD_FAILURE() << e.Message() << "\n" << LastSQL();
      continue;
    }
    for (const auto& s : c.sqlHas) EXPECT_NE(LastSQL().find(s), std::string::npos) << s << "\n" << LastSQL();
    for (const auto& s : c.sqlHasNot) EXPECT_EQ(LastSQL().find(s), std::string::npos) << s << "\n" << LastSQL();
  }
}

// Without a schema the current schema's rows come first, PUBLIC's second,
// the others' last.
TEST_P(OraMetaDataServerTest, TheCurrentSchemaFirstThenPublic) {
  const Rows owners = Read(Query("Tables", {"TABLE_TYPE=table,synonym"}), {"TABLE_SCHEMA"});
  auto rank = [](const std::string& o) { return o == "SCOTT" ? 0 : o == "PUBLIC" ? 1 : 2; };
  std::vector<int> seen;
  for (const std::string& o : owners) {
    if (seen.empty() || seen.back() != rank(o)) seen.push_back(rank(o));
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2})) << LastSQL();
  EXPECT_NE(LastSQL().find("DECODE(TABLE_SCHEMA, 'SCOTT', 0, 'PUBLIC', 1, 2), OWNER, OBJECT_NAME"), std::string::npos)
      << LastSQL();
}

// A server before 9i: constraints without their index, index columns
// joined without the constraints and never descending.
TEST_P(OraMetaDataServerTest, TheOldServerBranch) {
  connection_.ServerVersionNumber = 8174;
  TData* data = Query("Constraints", {"TABLE_SCHEMA=SCOTT", "TABLE_NAME=MD_TAB", "CONSTRAINT_TYPE=primary key"});
  EXPECT_EQ(Read(data, {"CONSTRAINT_NAME", "CONSTRAINT_TYPE", "ENABLED"}), (Rows{"MD_TAB_PK|PRIMARY KEY|1"}));
  for (int32_t i = 0; i < data->Fields->Count(); ++i) EXPECT_NE(data->Fields->Items(i)->Name, "INDEX_NAME");
  data = Query("IndexColumns", {"TABLE_SCHEMA=SCOTT", "TABLE_NAME=MD_TAB", "UNIQUE=0"});
  EXPECT_EQ(Read(data, {"INDEX_NAME", "COLUMN_NAME", "DESCENDING"}), (Rows{"MD_TAB_I|C|0", "MD_TAB_I|A|0"}));
  EXPECT_EQ(LastSQL().find("ALL_CONSTRAINTS"), std::string::npos) << LastSQL();
}

TEST_P(OraMetaDataServerTest, TheGeneratedListsAndAnUnknownKind) {
  EXPECT_EQ(Read(Query("MetaDataKinds", {}), {"METADATA_NAME"}),
            (Rows{"Columns", "ConstraintColumns", "Constraints", "DataTypes", "IndexColumns", "Indexes", "MetaDataKinds",
                  "Packages", "ProcedureParameters", "Procedures", "Restrictions", "Sequences", "Synonyms", "Tables",
                  "UserDefinedTypes", "Users"}));
  EXPECT_EQ(Read(Query("", {}), {"METADATA_NAME"}).size(), 16u);
  EXPECT_EQ(Read(Query("Restrictions", {"METAINFO_NAME=Tables"}), {"METADATA_NAME", "RESTRICTION_NAME"}),
            (Rows{"tables|TABLE_CATALOG", "tables|TABLE_SCHEMA", "tables|TABLE_NAME", "tables|TABLE_TYPE"}));
  EXPECT_EQ(Read(Query("Restrictions", {"METAINFO_NAME=procedures"}), {"RESTRICTION_NAME"}),
            (Rows{"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_PACKAGE", "PROCEDURE_NAME", "PROCEDURE_TYPE"}));
  for (const char* kind : {"bogus", "DataTypes", "Roles", "Databases"}) {
    try {
      Query(kind, {});
      ADD_FAILURE() << kind;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Unsupported metadata kind") << kind;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OraMetaDataServerTest, ::testing::ValuesIn(AllModes()), ModeName);

}  // namespace
}  // namespace kw::test
