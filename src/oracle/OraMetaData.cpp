#include "oracle/OraMetaData.h"

#include <algorithm>
#include <initializer_list>

#include "base/KwErrors.h"
#include "base/KwTextUtils.h"
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwCommand.h"
#include "dataaccess/KwSQLInfo.h"
#include "oracle/OraConnection.h"
#include "oracle/OraMessages.h"
#include "oracle/OraPropCodes.h"
#include "oracle/OraRecordSet.h"

namespace kw {

namespace {

// Servers before 9i have no index columns' DESCEND nor constraints' index.
constexpr uint16_t kOracle9 = 9000;

// The template with each "%s" replaced by the next part, in order.
std::string Fill(const char* text, std::initializer_list<std::string> parts) {
  std::string out;
  auto next = parts.begin();
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's' && next != parts.end()) {
      out += *next++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

void AndAfter(std::string& conditions) {
  if (!conditions.empty()) conditions += " AND ";
}

std::string WherePrefix(const std::string& conditions) {
  return conditions.empty() ? std::string() : "WHERE " + conditions;
}

}  // namespace

std::unique_ptr<TKwRecordSet> TOCIMetaData::CreateRecordSet() {
  auto rs = std::make_unique<TOCIRecordSet>();
  rs->GetCommand()->SetProp(prPlainNumberTypes, Variant(true));
  rs->GetCommand()->SetProp(prIntegerPrecision, Variant(39));
  return rs;
}

TData* TOCIMetaData::InternalGetMetaData(const std::string& kind, TStrValueStringList& restrictions) {
  if (kind == "sequences") return GetSequences(restrictions);
  if (kind == "synonyms") return GetSynonyms(restrictions);
  return TKwMetaData::InternalGetMetaData(kind, restrictions);
}

void TOCIMetaData::GetMetaDataKindsList(std::vector<std::string>& list) {
  TKwMetaData::GetMetaDataKindsList(list);
  for (const char* k : {"DataTypes", "Users", "UserDefinedTypes", "Packages", "Sequences", "Synonyms"})
    list.emplace_back(k);
  std::sort(list.begin(), list.end(),
            [](const std::string& a, const std::string& b) { return UpperCase(a) < UpperCase(b); });
}

void TOCIMetaData::GetRestrictionsList(std::vector<std::string>& list, const std::string& kind) {
  list.clear();
  if (kind == "procedures")
    list = {"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_PACKAGE", "PROCEDURE_NAME", "PROCEDURE_TYPE"};
  else if (kind == "procedureparameters")
    list = {"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_PACKAGE", "PROCEDURE_NAME", "PARAMETER_NAME"};
  else if (kind == "packages")
    list = {"PACKAGE_CATALOG", "PACKAGE_SCHEMA", "PACKAGE_NAME", "CURRENT_SCHEMA"};
  else if (kind == "users")
    list = {"USER_NAME"};
  else if (kind == "userdefinedtypes")
    list = {"TYPE_CATALOG", "TYPE_SCHEMA", "TYPE_NAME"};
  else if (kind == "sequences")
    list = {"SEQUENCE_CATALOG", "SEQUENCE_SCHEMA", "SEQUENCE_NAME"};
  else if (kind == "synonyms")
    list = {"SYNONYM_CATALOG", "SYNONYM_SCHEMA", "SYNONYM_NAME"};
  else
    TKwMetaData::GetRestrictionsList(list, kind);
}

// ---------------------------------------------------------------- helpers

void TOCIMetaData::AppendOrderItem(std::string& list, const std::string& item) {
  if (item.empty()) return;
  list = list.empty() ? item : list + ", " + item;
}

std::string TOCIMetaData::MakeInList(const std::string& restriction, const std::vector<std::string>& allowed) {
  const std::vector<bool> flags = ParseTypeList(restriction, allowed);
  std::string list;
  for (size_t i = 0; i < allowed.size(); ++i)
    if (flags[i]) list += (list.empty() ? "" : ", ") + QuoteSQLString(allowed[i]);
  return list.empty() ? "''" : list;
}

TOCIConnection* TOCIMetaData::Connection() {
  auto* c = dynamic_cast<TOCIConnection*>(RecordSet()->GetCommand()->GetConnection());
  if (c == nullptr) throw Exception(SConnectionClosed);
  return c;
}

std::string TOCIMetaData::Restriction(TStrValueStringList& r, const char* name) {
  // Codes up to 32 are trimmed at both ends.
  std::string v = r.GetValue(name);
  size_t b = 0, e = v.size();
  while (b < e && static_cast<unsigned char>(v[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(v[e - 1]) <= 32) --e;
  return v.substr(b, e - b);
}

bool TOCIMetaData::IsLocal(TStrValueStringList& r, bool upperCase) {
  const std::string scope = Restriction(r, "SCOPE");
  return (upperCase ? UpperCase(scope) : scope) == "LOCAL";
}

std::string TOCIMetaData::Schema(TStrValueStringList& r, const char* name, bool upperCase) {
  return IsLocal(r, upperCase) ? Connection()->GetCurrentSchema() : Restriction(r, name);
}

std::string TOCIMetaData::SchemaOrder(TStrValueStringList& r, const char* schemaName, const std::string& ownerExpr,
                                      bool upperCase) {
  if (IsLocal(r, upperCase) || !Restriction(r, schemaName).empty()) return std::string();
  return Fill("DECODE(%s, %s, 0, 'PUBLIC', 1, 2)", {ownerExpr, QuoteSQLString(Connection()->GetCurrentSchema())});
}

TData* TOCIMetaData::Open(const std::string& sql) {
  TKwRecordSet* rs = RecordSet();
  lastSQL_ = sql;
  rs->SetSQL(sql);
  rs->Open();
  return rs;
}

// ---------------------------------------------------------------- readers

TData* TOCIMetaData::GetTables(TStrValueStringList& r) {
  std::string where;
  AddCondition(where, "OWNER", Schema(r, "TABLE_SCHEMA"), false);
  AddCondition(where, "OBJECT_NAME", Restriction(r, "TABLE_NAME"), false);
  AndAfter(where);
  std::string order = SchemaOrder(r, "TABLE_SCHEMA", "TABLE_SCHEMA");
  AppendOrderItem(order, "OWNER, OBJECT_NAME ");
  return Open(Fill(
      "SELECT '' TABLE_CATALOG, OWNER TABLE_SCHEMA, OBJECT_NAME TABLE_NAME, OBJECT_TYPE TABLE_TYPE, CREATED, "
      "LAST_DDL_TIME FROM SYS.ALL_OBJECTS WHERE %s OBJECT_TYPE IN (%s) ORDER BY %s",
      {where, MakeInList(Restriction(r, "TABLE_TYPE"), {"TABLE", "VIEW", "SYNONYM"}), order}));
}

TData* TOCIMetaData::GetColumns(TStrValueStringList& r) {
  std::string where;
  AddCondition(where, "OWNER", Schema(r, "TABLE_SCHEMA"), false);
  AddCondition(where, "TABLE_NAME", Restriction(r, "TABLE_NAME"), false);
  AddCondition(where, "COLUMN_NAME", Restriction(r, "COLUMN_NAME"), false);
  std::string order = SchemaOrder(r, "TABLE_SCHEMA", "TABLE_SCHEMA");
  AppendOrderItem(order, "OWNER, TABLE_NAME, COLUMN_ID ");
  return Open(Fill(
      "SELECT '' TABLE_CATALOG, OWNER TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, COLUMN_ID POSITION, DATA_TYPE, "
      "DATA_LENGTH, DATA_PRECISION, DATA_SCALE, DECODE(NULLABLE, 'Y', 1, 0) NULLABLE, DATA_TYPE_MOD, "
      "DATA_TYPE_OWNER FROM SYS.ALL_TAB_COLUMNS %s ORDER BY %s ",
      {WherePrefix(where), order}));
}

TData* TOCIMetaData::GetProcedures(TStrValueStringList& r) {
  const std::string package = Restriction(r, "PROCEDURE_PACKAGE");
  const std::string type = Restriction(r, "PROCEDURE_TYPE");
  const bool standalone = package.empty() || package == "\"\"";
  const bool packaged = package != "\"\"";
  std::string where;
  AddCondition(where, "OWNER", Schema(r, "PROCEDURE_SCHEMA"), false);
  AddCondition(where, "OBJECT_NAME", Restriction(r, "PROCEDURE_NAME"), false);
  std::string text;
  if (standalone) {
    std::string w = where;
    AndAfter(w);
    text = Fill(
        "SELECT '' PROCEDURE_CATALOG, OWNER PROCEDURE_SCHEMA, OBJECT_NAME PROCEDURE_NAME, OBJECT_TYPE "
        "PROCEDURE_TYPE, '' PROCEDURE_PACKAGE, CREATED, LAST_DDL_TIME, STATUS, NULL OVERLOAD FROM SYS.ALL_OBJECTS "
        "WHERE %s OBJECT_TYPE IN (%s) ",
        {w, MakeInList(type, {"PROCEDURE", "FUNCTION"})});
  }
  if (packaged) {
    std::string w = where;
    if (!package.empty()) {
      AddCondition(w, "PACKAGE_NAME", package, false);
    } else {
      AndAfter(w);
      w += "PACKAGE_NAME is not NULL";
    }
    w += " AND ";
    const std::vector<bool> flags = ParseTypeList(type, {"PROCEDURE", "FUNCTION"});
    std::string position;
    if (!flags[0] && !flags[1])
      position = "WHERE 1 = 0";
    else if (flags[0] != flags[1])
      position = flags[0] ? "WHERE POSITION = 1" : "WHERE POSITION = 0";
    const std::string part = Fill(
        "SELECT '' PROCEDURE_CATALOG, OWNER PROCEDURE_SCHEMA, OBJECT_NAME PROCEDURE_NAME, DECODE(POSITION, 0, "
        "'FUNCTION', 'PROCEDURE') PROCEDURE_TYPE, PACKAGE_NAME PROCEDURE_PACKAGE, TO_DATE(NULL) CREATED, "
        "TO_DATE(NULL) LAST_DDL_TIME, '' STATUS, OVERLOAD FROM ( SELECT OWNER, PACKAGE_NAME, OBJECT_NAME, "
        "OVERLOAD, MIN(POSITION) POSITION FROM SYS.ALL_ARGUMENTS WHERE %s DATA_LEVEL = 0 GROUP BY OWNER, "
        "PACKAGE_NAME, OBJECT_NAME, OVERLOAD ) %s",
        {w, position});
    text = text.empty() ? part : text + "\rUNION ALL\r" + part;
  }
  std::string order = SchemaOrder(r, "PROCEDURE_SCHEMA", "PROCEDURE_SCHEMA");
  AppendOrderItem(order, "PROCEDURE_SCHEMA, PROCEDURE_PACKAGE, PROCEDURE_NAME");
  return Open("SELECT * FROM ( " + text + "\r) ORDER BY \r" + order);
}

TData* TOCIMetaData::GetProcedureParameters(TStrValueStringList& r) {
  std::string where;
  AddCondition(where, "OWNER", Schema(r, "PROCEDURE_SCHEMA"), false);
  AddCondition(where, "PACKAGE_NAME", Restriction(r, "PROCEDURE_PACKAGE"), true);
  AddCondition(where, "OBJECT_NAME", Restriction(r, "PROCEDURE_NAME"), false);
  AddCondition(where, "ARGUMENT_NAME", Restriction(r, "PARAMETER_NAME"), false);
  std::string order = SchemaOrder(r, "PROCEDURE_SCHEMA", "PROCEDURE_SCHEMA");
  AppendOrderItem(order, "OWNER, OBJECT_NAME, OVERLOAD, POSITION");
  return Open(Fill(
      "SELECT '' PROCEDURE_CATALOG, OWNER PROCEDURE_SCHEMA, OBJECT_NAME PROCEDURE_NAME, ARGUMENT_NAME "
      "PARAMETER_NAME, POSITION, IN_OUT DIRECTION, DATA_TYPE, DATA_LENGTH, DATA_PRECISION, DATA_SCALE, TYPE_OWNER, "
      "TYPE_NAME, TYPE_SUBNAME, TYPE_LINK FROM SYS.ALL_ARGUMENTS WHERE %s AND DATA_LEVEL = 0 AND (ARGUMENT_NAME IS "
      "NOT NULL OR POSITION = 0) ORDER BY %s",
      {where, order}));
}

TData* TOCIMetaData::GetIndexes(TStrValueStringList& r) {
  std::string where;
  AddCondition(where, "OWNER", Schema(r, "INDEX_SCHEMA"), false);
  AddCondition(where, "TABLE_OWNER", Restriction(r, "TABLE_SCHEMA"), false);
  AddCondition(where, "TABLE_NAME", Restriction(r, "TABLE_NAME"), false);
  AddCondition(where, "INDEX_NAME", Restriction(r, "INDEX_NAME"), false);
  std::string order = SchemaOrder(r, "INDEX_SCHEMA", "INDEX_SCHEMA");
  AppendOrderItem(order, "OWNER,           TABLE_OWNER,          TABLE_NAME,          INDEX_NAME");
  return Open(Fill(
      "SELECT '' TABLE_CATALOG,        TABLE_OWNER TABLE_SCHEMA,        TABLE_NAME,        '' INDEX_CATALOG,        "
      "OWNER INDEX_SCHEMA,        INDEX_NAME,        DECODE(UNIQUENESS, 'UNIQUE', 1, 0) \"UNIQUE\",        "
      "INDEX_TYPE,        TO_DATE(NULL) CREATED,        TO_DATE(NULL) LAST_DDL_TIME,        STATUS FROM "
      "SYS.ALL_INDEXES %s ORDER BY %s",
      {WherePrefix(where), order}));
}

TData* TOCIMetaData::GetIndexColumns(TStrValueStringList& r) {
  std::string where;
  AddCondition(where, "IC.INDEX_OWNER", Schema(r, "INDEX_SCHEMA"), false);
  AddCondition(where, "IC.TABLE_OWNER", Restriction(r, "TABLE_SCHEMA"), false);
  AddCondition(where, "IC.TABLE_NAME", Restriction(r, "TABLE_NAME"), false);
  AddCondition(where, "IC.INDEX_NAME", Restriction(r, "INDEX_NAME"), false);
  std::string order = SchemaOrder(r, "INDEX_SCHEMA", "IC.INDEX_OWNER");
  const std::string unique = Restriction(r, "UNIQUE");
  if (unique != "0" && unique != "1") {
    AppendOrderItem(order, "INDEX_OWNER, TABLE_OWNER, TABLE_NAME, INDEX_NAME, COLUMN_POSITION");
    return Open(Fill(
        "SELECT '' TABLE_CATALOG, IC.TABLE_OWNER TABLE_SCHEMA, IC.TABLE_NAME, '' INDEX_CATALOG, IC.INDEX_OWNER "
        "INDEX_SCHEMA, IC.INDEX_NAME, IC.COLUMN_NAME, IC.COLUMN_POSITION, %s DESCENDING FROM SYS.ALL_IND_COLUMNS IC "
        "%s ORDER BY %s ",
        {"DECODE(IC.DESCEND, 'ASC', 0, 1)", WherePrefix(where), order}));
  }
  AddCondition(where, "I.UNIQUENESS", unique == "1" ? "UNIQUE" : "NONUNIQUE", false);
  AndAfter(where);
  if (Connection()->GetServerVersionNumber() < kOracle9) {
    AppendOrderItem(order, "IC.INDEX_OWNER, IC.TABLE_OWNER, IC.TABLE_NAME, IC.INDEX_NAME, IC.COLUMN_POSITION");
    return Open(Fill(
        "SELECT '' TABLE_CATALOG, IC.TABLE_OWNER TABLE_SCHEMA, IC.TABLE_NAME, '' INDEX_CATALOG, IC.INDEX_OWNER "
        "INDEX_SCHEMA, IC.INDEX_NAME, IC.COLUMN_NAME, IC.COLUMN_POSITION, %s DESCENDING FROM SYS.ALL_IND_COLUMNS IC, "
        "SYS.ALL_INDEXES I WHERE %s       I.OWNER = IC.INDEX_OWNER AND I.INDEX_NAME = IC.INDEX_NAME ORDER BY %s ",
        {"0", where, order}));
  }
  AppendOrderItem(order,
                  "DECODE(C.CONSTRAINT_TYPE, 'P', 1, 'U', 2, 3), IC.INDEX_OWNER, IC.TABLE_OWNER, IC.TABLE_NAME, "
                  "IC.INDEX_NAME, IC.COLUMN_POSITION");
  return Open(Fill(
      "SELECT '' TABLE_CATALOG, IC.TABLE_OWNER TABLE_SCHEMA, IC.TABLE_NAME, '' INDEX_CATALOG, IC.INDEX_OWNER "
      "INDEX_SCHEMA, IC.INDEX_NAME, IC.COLUMN_NAME, IC.COLUMN_POSITION, %s DESCENDING FROM SYS.ALL_IND_COLUMNS IC, "
      "SYS.ALL_INDEXES I, SYS.ALL_CONSTRAINTS C WHERE %s       I.OWNER = IC.INDEX_OWNER AND I.INDEX_NAME = "
      "IC.INDEX_NAME AND       C.TABLE_NAME (+) = IC.TABLE_NAME AND C.INDEX_NAME (+) = IC.INDEX_NAME AND C.OWNER "
      "(+)= IC.TABLE_OWNER ORDER BY %s ",
      {"DECODE(IC.DESCEND, 'ASC', 0, 1)", where, order}));
}

TData* TOCIMetaData::GetConstraints(TStrValueStringList& r) {
  std::string where;
  AddCondition(where, "OWNER", Schema(r, "TABLE_SCHEMA"), false);
  AddCondition(where, "TABLE_NAME", Restriction(r, "TABLE_NAME"), false);
  AddCondition(where, "CONSTRAINT_NAME", Restriction(r, "CONSTRAINT_NAME"), false);
  const std::string type = Restriction(r, "CONSTRAINT_TYPE");
  if (!type.empty()) {
    const std::vector<bool> f = ParseTypeList(type, {"CHECK", "PRIMARY KEY", "UNIQUE", "FOREIGN KEY", "UNKNOWN"});
    if (std::find(f.begin(), f.end(), false) != f.end()) {
      static const char* const kCodes[] = {"'C'", "'P'", "'U'", "'R'"};
      std::string codes;
      for (size_t i = 0; i < 4; ++i)
        if (f[i] != f[4]) codes += (codes.empty() ? "" : ", ") + std::string(kCodes[i]);
      AndAfter(where);
      where += codes.empty() ? std::string("0 = 1")
                             : std::string(f[4] ? "NOT " : "") + "CONSTRAINT_TYPE IN (" + codes + ")";
    }
  }
  std::string order = SchemaOrder(r, "TABLE_SCHEMA", "OWNER");
  AppendOrderItem(order, "OWNER, TABLE_NAME, CONSTRAINT_NAME");
  if (Connection()->GetServerVersionNumber() >= kOracle9)
    return Open(Fill(
        "SELECT '' TABLE_CATALOG, OWNER TABLE_SCHEMA, TABLE_NAME, CONSTRAINT_NAME, DECODE(CONSTRAINT_TYPE, 'C', "
        "'CHECK', 'P', 'PRIMARY KEY', 'U', 'UNIQUE', 'R', 'FOREIGN KEY', 'UNKNOWN') CONSTRAINT_TYPE, '' "
        "INDEX_CATALOG, INDEX_OWNER INDEX_SCHEMA, INDEX_NAME, R_OWNER REFERRED_TABLE_OWNER, R_CONSTRAINT_NAME "
        "REFERRED_CONSTRAINT_NAME, DECODE(STATUS, 'ENABLED', 1, 0) ENABLED FROM SYS.ALL_CONSTRAINTS %s ORDER BY %s ",
        {WherePrefix(where), order}));
  return Open(Fill(
      "SELECT '' TABLE_CATALOG, OWNER TABLE_SCHEMA, TABLE_NAME, CONSTRAINT_NAME, DECODE(CONSTRAINT_TYPE, 'C', "
      "'CHECK', 'P', 'PRIMARY KEY', 'U', 'UNIQUE', 'R', 'FOREIGN KEY', 'UNKNOWN') CONSTRAINT_TYPE, R_OWNER "
      "REFERRED_TABLE_OWNER, R_CONSTRAINT_NAME REFERRED_CONSTRAINT_NAME, DECODE(STATUS, 'ENABLED', 1, 0) ENABLED "
      "FROM SYS.ALL_CONSTRAINTS %s ORDER BY %s ",
      {WherePrefix(where), order}));
}

// A constraint's columns are those of the same owner, table and name: two
// schemas may each have a constraint of one name.
TData* TOCIMetaData::GetConstraintColumns(TStrValueStringList& r) {
  const std::string schema = Schema(r, "TABLE_SCHEMA");
  std::string where;
  AddCondition(where, "AC.OWNER", schema, false);
  AddCondition(where, "ACC.OWNER", schema, false);
  AddCondition(where, "AC.TABLE_NAME", Restriction(r, "TABLE_NAME"), false);
  AddCondition(where, "AC.CONSTRAINT_NAME", Restriction(r, "CONSTRAINT_NAME"), false);
  AddCondition(where, "ACC.COLUMN_NAME", Restriction(r, "COLUMN_NAME"), false);
  if (!where.empty()) where = "AND " + where;
  std::string order = SchemaOrder(r, "TABLE_SCHEMA", "AC.OWNER");
  AppendOrderItem(order, "AC.OWNER, AC.TABLE_NAME, AC.CONSTRAINT_NAME");
  return Open(Fill(
      "SELECT DISTINCT '' TABLE_CATALOG, AC.OWNER TABLE_SCHEMA, AC.TABLE_NAME TABLE_NAME, AC.CONSTRAINT_NAME "
      "CONSTRAINT_NAME, ACC.COLUMN_NAME COLUMN_NAME, ACC.POSITION  POSITION FROM SYS.ALL_CONSTRAINTS AC, "
      "SYS.ALL_CONS_COLUMNS ACC WHERE AC.CONSTRAINT_NAME = ACC.CONSTRAINT_NAME AND AC.OWNER = ACC.OWNER AND "
      "AC.TABLE_NAME = ACC.TABLE_NAME %s ORDER BY %s ",
      {where, order}));
}

TData* TOCIMetaData::GetUsers(TStrValueStringList& r) {
  std::string where;
  AddCondition(where, "USERNAME", Restriction(r, "USER_NAME"), false);
  return Open(Fill("SELECT USERNAME USER_NAME, CREATED FROM SYS.ALL_USERS %s ORDER BY USERNAME", {WherePrefix(where)}));
}

TData* TOCIMetaData::ObjectsOfType(TStrValueStringList& r, const char* schemaName, const char* objectName,
                                   const char* order, const char* text, bool upperCaseScope) {
  std::string where;
  AddCondition(where, "OWNER", Schema(r, schemaName, upperCaseScope), false);
  AddCondition(where, "OBJECT_NAME", Restriction(r, objectName), false);
  AndAfter(where);
  std::string list = SchemaOrder(r, schemaName, "OWNER", upperCaseScope);
  AppendOrderItem(list, order);
  return Open(Fill(text, {where, list}));
}

// Packages and types take SCOPE only in capitals.
TData* TOCIMetaData::GetPackages(TStrValueStringList& r) {
  return ObjectsOfType(r, "PACKAGE_SCHEMA", "PACKAGE_NAME", "OWNER, OBJECT_NAME",
                       "SELECT '' PACKAGE_CATALOG, OWNER PACKAGE_SCHEMA, OBJECT_NAME PACKAGE_NAME, CREATED, "
                       "LAST_DDL_TIME, STATUS FROM SYS.ALL_OBJECTS WHERE %s OBJECT_TYPE = 'PACKAGE' ORDER BY %s ",
                       false);
}

TData* TOCIMetaData::GetUserDefinedTypes(TStrValueStringList& r) {
  return ObjectsOfType(r, "TYPE_SCHEMA", "TYPE_NAME", "OWNER, OBJECT_NAME",
                       "SELECT '' TYPE_CATALOG, OWNER TYPE_SCHEMA, OBJECT_NAME TYPE_NAME, CREATED, LAST_DDL_TIME, "
                       "STATUS FROM SYS.ALL_OBJECTS WHERE %s OBJECT_TYPE = 'TYPE' ORDER BY %s ",
                       false);
}

TData* TOCIMetaData::GetSequences(TStrValueStringList& r) {
  return ObjectsOfType(r, "SEQUENCE_SCHEMA", "SEQUENCE_NAME", "OWNER, OBJECT_NAME ",
                       "SELECT '' SEQUENCE_CATALOG, OWNER SEQUENCE_SCHEMA, OBJECT_NAME SEQUENCE_NAME, CREATED, "
                       "LAST_DDL_TIME FROM SYS.ALL_OBJECTS WHERE %s OBJECT_TYPE IN ('SEQUENCE') ORDER BY %s ",
                       true);
}

TData* TOCIMetaData::GetSynonyms(TStrValueStringList& r) {
  return ObjectsOfType(r, "SYNONYM_SCHEMA", "SYNONYM_NAME", "OWNER, OBJECT_NAME ",
                       "SELECT '' SYNONYM_CATALOG, OWNER SYNONYM_SCHEMA, OBJECT_NAME SYNONYM_NAME, CREATED, "
                       "LAST_DDL_TIME FROM SYS.ALL_OBJECTS WHERE %s OBJECT_TYPE IN ('SYNONYM') ORDER BY %s ",
                       true);
}

}  // namespace kw
