/*
 * Answers metadata requests by filling an in-memory store and handing back a pointer to it.
 * GetMetaData binds the query record set to the connection and passes the normalised kind to
 * InternalGetMetaData, which picks the method for it. The lists of kinds and restrictions are
 * built here; the other kinds throw until a derived provider overrides them, using the field
 * layouts and the condition helper of this class. The store is shared between requests, so a new
 * request ends the result of the last one.
 */
#include "dataaccess/KwMetaData.h"

#include <algorithm>

#include "base/KwTextUtils.h"
#include "conversion/KwDataTypeMap.Rules.h"
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwConnection.h"
#include "dataaccess/KwPropCodes.h"
#include "dataaccess/KwRecordSet.h"
#include "dataaccess/KwSQLInfo.h"

namespace kw {

namespace {

// InternalGetMetaData also accepts kinds that are not listed here, such as databases and users; a
// provider that serves them can override GetMetaDataKindsList to list them.
const char* const kKinds[] = {"MetaDataKinds", "Restrictions", "Tables", "Columns", "Procedures",
                              "ProcedureParameters", "Indexes", "IndexColumns", "Constraints",
                              "ConstraintColumns"};

}  // namespace

// The buffer is freed through data_, so the store has to outlive its helper.
TDataHelper::~TDataHelper() {
  if (recBuf_) data_->FreeRecBuf(recBuf_);
}

// Starts a row and must come before FieldValue, which writes into this buffer. The buffer is kept
// from row to row.
void TDataHelper::InitRecord() {
  // The store's fields change between requests: a buffer of another
  // record size is made anew.
  if (recBuf_ && recSize_ != data_->RecordSize) {
    data_->FreeRecBuf(recBuf_);
    recBuf_ = nullptr;
  }
  if (!recBuf_) {
    recBuf_ = data_->AllocRecBuf();
    recSize_ = data_->RecordSize;
  }
  data_->InitRecord(recBuf_);
  if (data_->HasComplexFields) data_->CreateComplexFields(recBuf_, true);
}

void TDataHelper::FieldValue(int32_t fieldNo, const Variant& value) {
  data_->PutFieldAsVariant(data_->Fields->Items(fieldNo - 1), recBuf_, value);
}

void TDataHelper::Append() { data_->AppendRecord(recBuf_); }

TKwMetaData::TKwMetaData() = default;
TKwMetaData::~TKwMetaData() {
  // The helper frees its buffer through the record set, so it goes first.
  recordSetHelper_.reset();
  recordSet_.reset();
}

// Created on first use, because the derived CreateRecordSet cannot be reached from the
// constructor. The options are set once, at creation.
TKwRecordSet* TKwMetaData::RecordSet() {
  if (!recordSet_) {
    recordSet_ = CreateRecordSet();
    // With mapping rules on, catalogue columns could arrive in other types than the queries
    // expect.
    recordSet_->GetMapRules()->Enabled = false;
    recordSet_->SetProp(prFetchAll, Variant(true));
    recordSet_->SetProp(prOption15, Variant(false));
    recordSetHelper_ = std::make_unique<TDataHelper>(recordSet_.get());
  }
  return recordSet_.get();
}

// A field takes its number from the count so far, so the order of the AddField calls fixes the
// numbers FieldValue uses. A length of 0 leaves Length untouched.
void TKwMetaData::AddField(const std::string& name, TDataTypeCode dataType, int32_t length) {
  std::unique_ptr<TFieldDesc> f = store_.NewFieldDesc();
  f->Name = name;
  f->ActualName = name;
  f->SetDataType(dataType);
  if (length > 0) f->Length = static_cast<uint16_t>(length);
  // The store's layout takes the value-length prefix into the size.
  f->Size = store_.GetBufferSize(dataType, length);
  f->FieldNo = static_cast<uint16_t>(store_.Fields->Count() + 1);
  f->ActualFieldNo = f->FieldNo;
  store_.Fields->Add(std::move(f));
}

TData* TKwMetaData::GetMetaData(TKwConnection* connection, TKwTransaction* transaction, const std::string& kind,
                                TStrValueStringList& restrictions) {
  store_.Close();
  TKwRecordSet* rs = RecordSet();
  rs->Close();
  rs->SetConnection(connection);
  rs->SetTransaction(transaction);
  return InternalGetMetaData(LowerCase(Trim(kind)), restrictions);
}

// Expects a trimmed lower-case kind. An empty one asks for the list of kinds, an unknown one
// throws.
TData* TKwMetaData::InternalGetMetaData(const std::string& kind, TStrValueStringList& r) {
  if (kind.empty() || kind == "metadatakinds") return GetMetaDataKinds();
  if (kind == "restrictions") return GetRestrictions(r);
  if (kind == "tables") return GetTables(r);
  if (kind == "columns") return GetColumns(r);
  if (kind == "procedures") return GetProcedures(r);
  if (kind == "procedureparameters") return GetProcedureParameters(r);
  if (kind == "indexes") return GetIndexes(r);
  if (kind == "indexcolumns") return GetIndexColumns(r);
  if (kind == "constraints") return GetConstraints(r);
  if (kind == "constraintcolumns") return GetConstraintColumns(r);
  if (kind == "databases") return GetDatabases(r);
  if (kind == "datatypes") return GetDataTypes(r);
  if (kind == "users") return GetUsers(r);
  if (kind == "roles") return GetRoles(r);
  if (kind == "userdefinedtypes") return GetUserDefinedTypes(r);
  if (kind == "packages") return GetPackages(r);
  throw Exception(SUnsupportedMetaDataKind);
}

void TKwMetaData::GetMetaDataKindsList(std::vector<std::string>& list) {
  list.clear();
  for (const char* k : kKinds) list.emplace_back(k);
}

// The layout methods share this pattern: drop the old fields, add the new ones in number order,
// then let the store lay them out. Opening the store is left to the caller.
void TKwMetaData::CreateMetaDataKindsFields() {
  ResetFields();
  AddField("METADATA_NAME", dtAnsiString, 50);
  FinishFields();
}

// The fields are laid out before Open, and the store is rewound after the last row so that the
// caller reads from the start.
TData* TKwMetaData::GetMetaDataKinds() {
  std::vector<std::string> kinds;
  GetMetaDataKindsList(kinds);
  CreateMetaDataKindsFields();
  store_.Open();
  for (const auto& k : kinds) {
    storeHelper_.InitRecord();
    storeHelper_.FieldValue(1, Variant(k));
    storeHelper_.Append();
  }
  store_.SetToBegin();
  return &store_;
}

void TKwMetaData::CreateRestrictionsFields() {
  ResetFields();
  AddField("METADATA_NAME", dtAnsiString, 50);
  AddField("RESTRICTION_NAME", dtAnsiString, 50);
  FinishFields();
}

// The kind must be lower case. An unknown kind, or one without restrictions such as metadatakinds,
// leaves the list empty and is no error.
void TKwMetaData::GetRestrictionsList(std::vector<std::string>& list, const std::string& kind) {
  list.clear();
  if (kind == "restrictions")
    list = {"METADATA_NAME"};
  else if (kind == "tables")
    list = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"};
  else if (kind == "columns")
    list = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME"};
  else if (kind == "procedures")
    list = {"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME", "PROCEDURE_TYPE"};
  else if (kind == "procedureparameters")
    list = {"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME", "PARAMETER_NAME"};
  else if (kind == "indexes" || kind == "indexcolumns")
    list = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_NAME"};
  else if (kind == "constraints")
    list = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "CONSTRAINT_NAME", "CONSTRAINT_TYPE"};
  else if (kind == "constraintcolumns")
    list = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "CONSTRAINT_NAME", "COLUMN_NAME"};
}

// Gives one row for each pair of kind and restriction. With no kind given it walks the whole list
// of kinds: restrictions gives 1 row, six kinds give 4 each and the two constraint kinds 5 each,
// 35 rows in all.
TData* TKwMetaData::GetRestrictions(TStrValueStringList& restrictions) {
  const std::string kind = LowerCase(Trim(restrictions.GetValue("METAINFO_NAME")));
  CreateRestrictionsFields();
  store_.Open();
  std::vector<std::string> names;
  auto addRows = [&](const std::string& listedKind) {
    // Listed kinds are in mixed case, so they are lowered for the comparison.
    GetRestrictionsList(names, LowerCase(listedKind));
    for (const auto& n : names) {
      storeHelper_.InitRecord();
      storeHelper_.FieldValue(1, Variant(listedKind));
      storeHelper_.FieldValue(2, Variant(n));
      storeHelper_.Append();
    }
  };
  if (!kind.empty()) {
    addRows(kind);
  } else {
    std::vector<std::string> kinds;
    GetMetaDataKindsList(kinds);
    for (const auto& k : kinds) addRows(k);
  }
  store_.SetToBegin();
  return &store_;
}

void TKwMetaData::CreateTablesFields() {
  ResetFields();
  for (const char* n : {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME"}) AddField(n, dtAnsiString, 100);
  AddField("TABLE_TYPE", dtAnsiString, 50);
  FinishFields();
}

// The names are fields 1 to 4, POSITION is 5, DATA_TYPE 6, the integers from DATA_LENGTH on are 7
// to 10 and DEFAULT_VALUE is 11. The default is a memo and so gets no length here.
void TKwMetaData::CreateColumnsFields() {
  ResetFields();
  for (const char* n : {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME"}) AddField(n, dtAnsiString, 100);
  AddField("POSITION", dtInt32);
  AddField("DATA_TYPE", dtAnsiString, 50);
  for (const char* n : {"DATA_LENGTH", "DATA_PRECISION", "DATA_SCALE", "NULLABLE"}) AddField(n, dtInt32);
  AddField("DEFAULT_VALUE", dtMemo);
  FinishFields();
}

void TKwMetaData::CreateProceduresFields() {
  ResetFields();
  for (const char* n : {"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME"}) AddField(n, dtAnsiString, 100);
  AddField("PROCEDURE_TYPE", dtAnsiString, 50);
  FinishFields();
}

// The names are fields 1 to 4, POSITION is 5, DIRECTION 6, DATA_TYPE 7 and the sizes are 8 to 10.
void TKwMetaData::CreateProcedureParametersFields() {
  ResetFields();
  for (const char* n : {"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME", "PARAMETER_NAME"})
    AddField(n, dtAnsiString, 100);
  AddField("POSITION", dtInt32);
  AddField("DIRECTION", dtAnsiString, 10);
  AddField("DATA_TYPE", dtAnsiString, 50);
  for (const char* n : {"DATA_LENGTH", "DATA_PRECISION", "DATA_SCALE"}) AddField(n, dtInt32);
  FinishFields();
}

void TKwMetaData::CreateIndexesFields() {
  ResetFields();
  for (const char* n : {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_CATALOG", "INDEX_SCHEMA", "INDEX_NAME"})
    AddField(n, dtAnsiString, 100);
  AddField("UNIQUE", dtInt32);
  FinishFields();
}

// Fields 1 to 6 repeat the layout of the indexes kind; then come COLUMN_NAME as 7, COLUMN_POSITION
// as 8 and SORT_ORDER as 9, whose four characters have room for ASC or DESC.
void TKwMetaData::CreateIndexColumnsFields() {
  ResetFields();
  for (const char* n : {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_CATALOG", "INDEX_SCHEMA", "INDEX_NAME",
                        "COLUMN_NAME"})
    AddField(n, dtAnsiString, 100);
  AddField("COLUMN_POSITION", dtInt32);
  AddField("SORT_ORDER", dtAnsiString, 4);
  FinishFields();
}

// Fields 6 to 8 tie a constraint to an index.
void TKwMetaData::CreateConstraintsFields() {
  ResetFields();
  for (const char* n : {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "CONSTRAINT_NAME", "CONSTRAINT_TYPE",
                        "INDEX_CATALOG", "INDEX_SCHEMA", "INDEX_NAME"})
    AddField(n, dtAnsiString, 100);
  FinishFields();
}

void TKwMetaData::CreateConstraintColumnsFields() {
  ResetFields();
  for (const char* n : {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "CONSTRAINT_NAME", "COLUMN_NAME"})
    AddField(n, dtAnsiString, 100);
  AddField("COLUMN_POSITION", dtInt32);
  FinishFields();
}

void TKwMetaData::CreateDatabasesFields() {
  ResetFields();
  AddField("DATABASE_NAME", dtAnsiString, 100);
  FinishFields();
}

// The base has no catalogue queries, so it throws here. GetMetaDataKinds still lists tables and
// the like, so a provider has to override the kinds it leaves in its list.
TData* TKwMetaData::GetTables(TStrValueStringList&) { throw Exception(SUnsupportedMetaDataKind); }
TData* TKwMetaData::GetColumns(TStrValueStringList&) { throw Exception(SUnsupportedMetaDataKind); }
TData* TKwMetaData::GetProcedures(TStrValueStringList&) { throw Exception(SUnsupportedMetaDataKind); }
TData* TKwMetaData::GetProcedureParameters(TStrValueStringList&) { throw Exception(SUnsupportedMetaDataKind); }
TData* TKwMetaData::GetIndexes(TStrValueStringList&) { throw Exception(SUnsupportedMetaDataKind); }
TData* TKwMetaData::GetIndexColumns(TStrValueStringList&) { throw Exception(SUnsupportedMetaDataKind); }
TData* TKwMetaData::GetConstraints(TStrValueStringList&) { throw Exception(SUnsupportedMetaDataKind); }
TData* TKwMetaData::GetConstraintColumns(TStrValueStringList&) { throw Exception(SUnsupportedMetaDataKind); }
TData* TKwMetaData::GetDatabases(TStrValueStringList&) { throw Exception(SUnsupportedMetaDataKind); }
TData* TKwMetaData::GetDataTypes(TStrValueStringList&) { throw Exception(SUnsupportedMetaDataKind); }
TData* TKwMetaData::GetUsers(TStrValueStringList&) { throw Exception(SUnsupportedMetaDataKind); }
TData* TKwMetaData::GetRoles(TStrValueStringList&) { throw Exception(SUnsupportedMetaDataKind); }
TData* TKwMetaData::GetUserDefinedTypes(TStrValueStringList&) { throw Exception(SUnsupportedMetaDataKind); }
TData* TKwMetaData::GetPackages(TStrValueStringList&) { throw Exception(SUnsupportedMetaDataKind); }

// Turns a comma-separated list into flags parallel to allowed. An empty value means no filter and
// sets them all. The value "table, view" against TABLE, VIEW, SYNONYM gives true, true, false;
// unknown items are ignored.
std::vector<bool> TKwMetaData::ParseTypeList(const std::string& value, const std::vector<std::string>& allowed) {
  std::vector<bool> flags(allowed.size(), value.empty());
  if (value.empty()) return flags;
  size_t start = 0;
  // The pass at i == size closes the last item, which has no comma after it.
  for (size_t i = 0; i <= value.size(); ++i) {
    if (i == value.size() || value[i] == ',') {
      const std::string item = UpperCase(Trim(std::string_view(value).substr(start, i - start)));
      for (size_t k = 0; k < allowed.size(); ++k)
        if (UpperCase(allowed[k]) == item) {
          flags[k] = true;
          break;
        }
      start = i + 1;
    }
  }
  return flags;
}

// An empty value without isNullTest adds nothing, so an unset restriction does not filter; a
// non-empty value takes precedence over isNullTest. The column goes into the text as given, and
// just the value is quoted.
void TKwMetaData::AddCondition(std::string& where, const std::string& column, const std::string& value,
                               bool isNullTest) {
  if (value.empty() && !isNullTest) return;
  if (!where.empty()) where += " AND ";
  if (!value.empty()) {
    // Before the first RecordSet call there is no command to ask, so the default rules apply.
    TSQLInfo* info = recordSet_ ? recordSet_->GetCommand()->GetSQLInfo() : &DefaultSQLInfo();
    // The value is a string literal: quotes doubled, never raw SQL.
    where += column + " " + operator_ + " " + QuoteSQLString(info->NormalizeName(value, false, true));
  } else {
    where += column + " IS NULL";
  }
}

}  // namespace kw
