#include "oracle/OraMetaData.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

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
std::string Fill(std::string_view text, std::initializer_list<std::string> parts) {
  std::string out;
  auto next = parts.begin();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's' && next != parts.end()) {
      out += *next++;
      ++i;
    } else {
      out += text[i];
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

// The kinds read from SYS.ALL_OBJECTS alone; packages and types take SCOPE
// only in capitals.
enum TObjectKindIndex { kPackages, kTypes, kSequences, kSynonyms };
constexpr TMetaObjectKind kObjectKinds[] = {
    {"PACKAGE_SCHEMA", "PACKAGE_NAME", "OWNER, OBJECT_NAME",
     "SELECT '' PACKAGE_CATALOG, OWNER PACKAGE_SCHEMA, OBJECT_NAME PACKAGE_NAME, CREATED, LAST_DDL_TIME, STATUS FROM "
     "SYS.ALL_OBJECTS WHERE %s OBJECT_TYPE = 'PACKAGE' ORDER BY %s ",
     false},
    {"TYPE_SCHEMA", "TYPE_NAME", "OWNER, OBJECT_NAME",
     "SELECT '' TYPE_CATALOG, OWNER TYPE_SCHEMA, OBJECT_NAME TYPE_NAME, CREATED, LAST_DDL_TIME, STATUS FROM "
     "SYS.ALL_OBJECTS WHERE %s OBJECT_TYPE = 'TYPE' ORDER BY %s ",
     false},
    {"SEQUENCE_SCHEMA", "SEQUENCE_NAME", "OWNER, OBJECT_NAME ",
     "SELECT '' SEQUENCE_CATALOG, OWNER SEQUENCE_SCHEMA, OBJECT_NAME SEQUENCE_NAME, CREATED, LAST_DDL_TIME FROM "
     "SYS.ALL_OBJECTS WHERE %s OBJECT_TYPE IN ('SEQUENCE') ORDER BY %s ",
     true},
    {"SYNONYM_SCHEMA", "SYNONYM_NAME", "OWNER, OBJECT_NAME ",
     "SELECT '' SYNONYM_CATALOG, OWNER SYNONYM_SCHEMA, OBJECT_NAME SYNONYM_NAME, CREATED, LAST_DDL_TIME FROM "
     "SYS.ALL_OBJECTS WHERE %s OBJECT_TYPE IN ('SYNONYM') ORDER BY %s ",
     true},
};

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

std::string TOCIMetaData::Where(TStrValueStringList& r, std::initializer_list<TMetaFilter> filters,
                                bool upperCaseScope) {
  std::string where;
  for (const TMetaFilter& f : filters) {
    const std::string value =
        f.Kind == TMetaFilter::Schema ? Schema(r, f.Name, upperCaseScope) : Restriction(r, f.Name);
    AddCondition(where, f.Column, value, f.Kind == TMetaFilter::NullTest);
  }
  return where;
}

std::string TOCIMetaData::Order(TStrValueStringList& r, const char* schemaName, const std::string& ownerExpr,
                                const char* items, bool upperCase) {
  std::string order = SchemaOrder(r, schemaName, ownerExpr, upperCase);
  AppendOrderItem(order, items);
  return order;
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
  std::string where = Where(r, {{"OWNER", "TABLE_SCHEMA", TMetaFilter::Schema}, {"OBJECT_NAME", "TABLE_NAME"}});
  AndAfter(where);
  const std::string order = Order(r, "TABLE_SCHEMA", "TABLE_SCHEMA", "OWNER, OBJECT_NAME ");
  return Open(Fill(
      "SELECT '' TABLE_CATALOG, OWNER TABLE_SCHEMA, OBJECT_NAME TABLE_NAME, OBJECT_TYPE TABLE_TYPE, CREATED, "
      "LAST_DDL_TIME FROM SYS.ALL_OBJECTS WHERE %s OBJECT_TYPE IN (%s) ORDER BY %s",
      {where, MakeInList(Restriction(r, "TABLE_TYPE"), {"TABLE", "VIEW", "SYNONYM"}), order}));
}

TData* TOCIMetaData::GetColumns(TStrValueStringList& r) {
  const std::string where = Where(r, {{"OWNER", "TABLE_SCHEMA", TMetaFilter::Schema},
                                      {"TABLE_NAME", "TABLE_NAME"},
                                      {"COLUMN_NAME", "COLUMN_NAME"}});
  const std::string order = Order(r, "TABLE_SCHEMA", "TABLE_SCHEMA", "OWNER, TABLE_NAME, COLUMN_ID ");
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
  const std::string where =
      Where(r, {{"OWNER", "PROCEDURE_SCHEMA", TMetaFilter::Schema}, {"OBJECT_NAME", "PROCEDURE_NAME"}});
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
  const std::string order =
      Order(r, "PROCEDURE_SCHEMA", "PROCEDURE_SCHEMA", "PROCEDURE_SCHEMA, PROCEDURE_PACKAGE, PROCEDURE_NAME");
  return Open("SELECT * FROM ( " + text + "\r) ORDER BY \r" + order);
}

TData* TOCIMetaData::GetProcedureParameters(TStrValueStringList& r) {
  const std::string where = Where(r, {{"OWNER", "PROCEDURE_SCHEMA", TMetaFilter::Schema},
                                      {"PACKAGE_NAME", "PROCEDURE_PACKAGE", TMetaFilter::NullTest},
                                      {"OBJECT_NAME", "PROCEDURE_NAME"},
                                      {"ARGUMENT_NAME", "PARAMETER_NAME"}});
  const std::string order = Order(r, "PROCEDURE_SCHEMA", "PROCEDURE_SCHEMA", "OWNER, OBJECT_NAME, OVERLOAD, POSITION");
  return Open(Fill(
      "SELECT '' PROCEDURE_CATALOG, OWNER PROCEDURE_SCHEMA, OBJECT_NAME PROCEDURE_NAME, ARGUMENT_NAME "
      "PARAMETER_NAME, POSITION, IN_OUT DIRECTION, DATA_TYPE, DATA_LENGTH, DATA_PRECISION, DATA_SCALE, TYPE_OWNER, "
      "TYPE_NAME, TYPE_SUBNAME, TYPE_LINK FROM SYS.ALL_ARGUMENTS WHERE %s AND DATA_LEVEL = 0 AND (ARGUMENT_NAME IS "
      "NOT NULL OR POSITION = 0) ORDER BY %s",
      {where, order}));
}

TData* TOCIMetaData::GetIndexes(TStrValueStringList& r) {
  const std::string where = Where(r, {{"OWNER", "INDEX_SCHEMA", TMetaFilter::Schema},
                                      {"TABLE_OWNER", "TABLE_SCHEMA"},
                                      {"TABLE_NAME", "TABLE_NAME"},
                                      {"INDEX_NAME", "INDEX_NAME"}});
  const std::string order = Order(r, "INDEX_SCHEMA", "INDEX_SCHEMA",
                                  "OWNER,           TABLE_OWNER,          TABLE_NAME,          INDEX_NAME");
  return Open(Fill(
      "SELECT '' TABLE_CATALOG,        TABLE_OWNER TABLE_SCHEMA,        TABLE_NAME,        '' INDEX_CATALOG,        "
      "OWNER INDEX_SCHEMA,        INDEX_NAME,        DECODE(UNIQUENESS, 'UNIQUE', 1, 0) \"UNIQUE\",        "
      "INDEX_TYPE,        TO_DATE(NULL) CREATED,        TO_DATE(NULL) LAST_DDL_TIME,        STATUS FROM "
      "SYS.ALL_INDEXES %s ORDER BY %s",
      {WherePrefix(where), order}));
}

TData* TOCIMetaData::GetIndexColumns(TStrValueStringList& r) {
  std::string where = Where(r, {{"IC.INDEX_OWNER", "INDEX_SCHEMA", TMetaFilter::Schema},
                                {"IC.TABLE_OWNER", "TABLE_SCHEMA"},
                                {"IC.TABLE_NAME", "TABLE_NAME"},
                                {"IC.INDEX_NAME", "INDEX_NAME"}});
  std::string order = SchemaOrder(r, "INDEX_SCHEMA", "IC.INDEX_OWNER");
  // Every branch reads the same columns; %s is the DESCENDING value.
  const std::string columns =
      "SELECT '' TABLE_CATALOG, IC.TABLE_OWNER TABLE_SCHEMA, IC.TABLE_NAME, '' INDEX_CATALOG, IC.INDEX_OWNER "
      "INDEX_SCHEMA, IC.INDEX_NAME, IC.COLUMN_NAME, IC.COLUMN_POSITION, %s DESCENDING FROM SYS.ALL_IND_COLUMNS IC";
  const std::string unique = Restriction(r, "UNIQUE");
  if (unique != "0" && unique != "1") {
    AppendOrderItem(order, "INDEX_OWNER, TABLE_OWNER, TABLE_NAME, INDEX_NAME, COLUMN_POSITION");
    return Open(Fill(columns + " %s ORDER BY %s ", {"DECODE(IC.DESCEND, 'ASC', 0, 1)", WherePrefix(where), order}));
  }
  AddCondition(where, "I.UNIQUENESS", unique == "1" ? "UNIQUE" : "NONUNIQUE", false);
  AndAfter(where);
  if (Connection()->GetServerVersionNumber() < kOracle9) {
    AppendOrderItem(order, "IC.INDEX_OWNER, IC.TABLE_OWNER, IC.TABLE_NAME, IC.INDEX_NAME, IC.COLUMN_POSITION");
    return Open(Fill(columns +
                         ", SYS.ALL_INDEXES I WHERE %s       I.OWNER = IC.INDEX_OWNER AND I.INDEX_NAME = "
                         "IC.INDEX_NAME ORDER BY %s ",
                     {"0", where, order}));
  }
  AppendOrderItem(order,
                  "DECODE(C.CONSTRAINT_TYPE, 'P', 1, 'U', 2, 3), IC.INDEX_OWNER, IC.TABLE_OWNER, IC.TABLE_NAME, "
                  "IC.INDEX_NAME, IC.COLUMN_POSITION");
  return Open(Fill(columns +
                       ", SYS.ALL_INDEXES I, SYS.ALL_CONSTRAINTS C WHERE %s       I.OWNER = IC.INDEX_OWNER AND "
                       "I.INDEX_NAME = IC.INDEX_NAME AND       C.TABLE_NAME (+) = IC.TABLE_NAME AND C.INDEX_NAME (+) = "
                       "IC.INDEX_NAME AND C.OWNER (+)= IC.TABLE_OWNER ORDER BY %s ",
                   {"DECODE(IC.DESCEND, 'ASC', 0, 1)", where, order}));
}

TData* TOCIMetaData::GetConstraints(TStrValueStringList& r) {
  std::string where = Where(r, {{"OWNER", "TABLE_SCHEMA", TMetaFilter::Schema},
                                {"TABLE_NAME", "TABLE_NAME"},
                                {"CONSTRAINT_NAME", "CONSTRAINT_NAME"}});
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
  const std::string order = Order(r, "TABLE_SCHEMA", "OWNER", "OWNER, TABLE_NAME, CONSTRAINT_NAME");
  // A constraint's index is named from 9i on.
  const char* index = Connection()->GetServerVersionNumber() >= kOracle9
                          ? "'' INDEX_CATALOG, INDEX_OWNER INDEX_SCHEMA, INDEX_NAME, "
                          : "";
  return Open(Fill(
      "SELECT '' TABLE_CATALOG, OWNER TABLE_SCHEMA, TABLE_NAME, CONSTRAINT_NAME, DECODE(CONSTRAINT_TYPE, 'C', "
      "'CHECK', 'P', 'PRIMARY KEY', 'U', 'UNIQUE', 'R', 'FOREIGN KEY', 'UNKNOWN') CONSTRAINT_TYPE, %sR_OWNER "
      "REFERRED_TABLE_OWNER, R_CONSTRAINT_NAME REFERRED_CONSTRAINT_NAME, DECODE(STATUS, 'ENABLED', 1, 0) ENABLED "
      "FROM SYS.ALL_CONSTRAINTS %s ORDER BY %s ",
      {index, WherePrefix(where), order}));
}

// A constraint's columns are those of the same owner, table and name: two
// schemas may each have a constraint of one name.
TData* TOCIMetaData::GetConstraintColumns(TStrValueStringList& r) {
  std::string where = Where(r, {{"AC.OWNER", "TABLE_SCHEMA", TMetaFilter::Schema},
                                {"ACC.OWNER", "TABLE_SCHEMA", TMetaFilter::Schema},
                                {"AC.TABLE_NAME", "TABLE_NAME"},
                                {"AC.CONSTRAINT_NAME", "CONSTRAINT_NAME"},
                                {"ACC.COLUMN_NAME", "COLUMN_NAME"}});
  if (!where.empty()) where = "AND " + where;
  const std::string order = Order(r, "TABLE_SCHEMA", "AC.OWNER", "AC.OWNER, AC.TABLE_NAME, AC.CONSTRAINT_NAME");
  return Open(Fill(
      "SELECT DISTINCT '' TABLE_CATALOG, AC.OWNER TABLE_SCHEMA, AC.TABLE_NAME TABLE_NAME, AC.CONSTRAINT_NAME "
      "CONSTRAINT_NAME, ACC.COLUMN_NAME COLUMN_NAME, ACC.POSITION  POSITION FROM SYS.ALL_CONSTRAINTS AC, "
      "SYS.ALL_CONS_COLUMNS ACC WHERE AC.CONSTRAINT_NAME = ACC.CONSTRAINT_NAME AND AC.OWNER = ACC.OWNER AND "
      "AC.TABLE_NAME = ACC.TABLE_NAME %s ORDER BY %s ",
      {where, order}));
}

TData* TOCIMetaData::GetUsers(TStrValueStringList& r) {
  return Open(Fill("SELECT USERNAME USER_NAME, CREATED FROM SYS.ALL_USERS %s ORDER BY USERNAME",
                   {WherePrefix(Where(r, {{"USERNAME", "USER_NAME"}}))}));
}

TData* TOCIMetaData::ObjectsOfType(TStrValueStringList& r, const TMetaObjectKind& kind) {
  std::string where = Where(r, {{"OWNER", kind.SchemaName, TMetaFilter::Schema}, {"OBJECT_NAME", kind.ObjectName}},
                            kind.UpperCaseScope);
  AndAfter(where);
  return Open(Fill(kind.Text, {where, Order(r, kind.SchemaName, "OWNER", kind.Order, kind.UpperCaseScope)}));
}

TData* TOCIMetaData::GetPackages(TStrValueStringList& r) { return ObjectsOfType(r, kObjectKinds[kPackages]); }
TData* TOCIMetaData::GetUserDefinedTypes(TStrValueStringList& r) { return ObjectsOfType(r, kObjectKinds[kTypes]); }
TData* TOCIMetaData::GetSequences(TStrValueStringList& r) { return ObjectsOfType(r, kObjectKinds[kSequences]); }
TData* TOCIMetaData::GetSynonyms(TStrValueStringList& r) { return ObjectsOfType(r, kObjectKinds[kSynonyms]); }

}  // namespace kw
