/*
 * Builds the SQL that inserts, updates, deletes, refreshes and counts rows of a record set, and
 * lists the parameters it puts into the text. GenerateSQL finds the fields and the target table,
 * clears the buffers and calls the builder for the statement type. The builders fill six text
 * buffers in whatever order suits them, and AssembleSQL joins these in a fixed order: header,
 * fields, middle, values, condition, footer. The old and new record buffers come from the service
 * on first use and are kept until Clear. RecordSet has to be set before GenerateSQL is called.
 */
#include "dataaccess/NvSQLGenerator.h"

#include <cstdlib>
#include <cstring>

#include "base/KwNumber.h"
#include "base/KwTextUtils.h"
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwConnection.h"
#include "dataaccess/KwPropCodes.h"
#include "memdata/MemData.Blob.h"

namespace kw {

// Ends the call with an exception. Several callers still clear their text and return after it, so
// they do not lean on the throw.
void TSQLGeneratorService::RaiseError(const std::string& message) { throw Exception(message); }

// The service is made by calling the stored factory, so serviceClass_ must be initialized before
// service_, which depends on their order in the class.
TNvSQLGenerator::TNvSQLGenerator(TSQLGeneratorServiceClass serviceClass)
    : serviceClass_(std::move(serviceClass)), service_(serviceClass_()) {
  for (std::string* sb : {&HeaderSB, &FieldsSB, &MiddleSB, &ValuesSB, &ConditionSB, &FooterSB}) sb->reserve(100);
}

TNvSQLGenerator::~TNvSQLGenerator() = default;

// The copy gets a service of its own from the same factory and starts with empty buffers; what it
// shares is the record set.
std::unique_ptr<TSQLGenerator> TNvSQLGenerator::CloneGenerator() {
  auto g = std::make_unique<TNvSQLGenerator>(serviceClass_);
  g->SetRecordSet(RecordSet);
  return g;
}

void TNvSQLGenerator::SetRecordSet(TKwRecordSet* recordSet) {
  RecordSet = recordSet;
  // A null record set leaves Command as it was.
  if (recordSet) Command = recordSet->GetCommand();
}

TKwConnection* TNvSQLGenerator::GetConnection() const { return Command ? Command->GetConnection() : nullptr; }

TSQLInfo* TNvSQLGenerator::GetSQLInfo() const { return Command ? Command->GetSQLInfo() : &DefaultSQLInfo(); }

const TSQLParserClass& TNvSQLGenerator::GetParserClass() const {
  // Falls back to the general parser class in two cases: there is no command, or the command names
  // no parser class.
  if (Command) {
    if (const TSQLParserClass* p = Command->GetParserClass()) return *p;
  }
  return SQLParserClass();
}

bool TNvSQLGenerator::GetQuoteNames() const {
  if (!Command) return false;
  Variant v;
  Command->GetProp(prQuoteNames, v);
  return VarToBoolean(v);
}

void TNvSQLGenerator::SetOrderBy(std::string& sql, const std::string& source, const std::string& fields) const {
  sql = SetOrderByClause(source, fields, GetParserClass());
}

std::string TNvSQLGenerator::AssembleSQL() const {
  return HeaderSB + FieldsSB + MiddleSB + ValuesSB + ConditionSB + FooterSB;
}

void TNvSQLGenerator::Clear() {
  for (std::string* sb : {&HeaderSB, &FieldsSB, &MiddleSB, &ValuesSB, &ConditionSB, &FooterSB}) sb->clear();
  // The record may change between statements, so the next one has to ask the service for its
  // buffers again.
  oldRecBuf_ = newRecBuf_ = nullptr;
  oldAsked_ = newAsked_ = false;
}

void* TNvSQLGenerator::OldRecBuf() {
  // The flag is kept apart from the pointer so that a null answer is remembered too and the
  // service is not asked twice.
  if (!oldAsked_) {
    oldRecBuf_ = service_->GetOldRecBuf();
    oldAsked_ = true;
  }
  return oldRecBuf_;
}

void* TNvSQLGenerator::NewRecBuf() {
  if (!newAsked_) {
    newRecBuf_ = service_->GetNewRecBuf();
    newAsked_ = true;
  }
  return newRecBuf_;
}

std::string TNvSQLGenerator::NormalizedTableName(const std::string& name) const {
  return GetSQLInfo()->NormalizeNameSafe(name, GetQuoteNames());
}

// Either option makes a refresh reuse the user's own SELECT with a condition added, where
// otherwise a new SELECT on the updating table is built.
bool TNvSQLGenerator::QualifyRefresh() const { return RecordSet && (RecordSet->Option81 || RecordSet->Option30); }

std::string TNvSQLGenerator::FieldSQLName(TKwFieldDesc* field, bool qualify) {
  std::string name = field->GetQuotedActualName(GetSQLInfo(), GetQuoteNames());
  // With exactly one table a bare column name is unambiguous, so no prefix is added. With Orders o
  // and Items i, the field ID of Orders becomes o.ID: the alias wins over the name, since SQL
  // expects it once a table has one.
  if (qualify && RecordSet && RecordSet->GetTablesInfo()->Count() != 1 && field->TableInfo) {
    const std::string& t = field->TableInfo->TableAlias().empty() ? field->TableInfo->TableName()
                                                                  : field->TableInfo->TableAlias();
    name = NormalizedTableName(t) + "." + name;
  }
  return name;
}

void TNvSQLGenerator::GetFieldTableName(std::string& name, TKwFieldDesc* field) {
  name = field->TableInfo ? field->TableInfo->TableName() : std::string();
}

// ---------------------------------------------------------------- nulls and changes

bool TNvSQLGenerator::IsFieldNull(TKwFieldDesc* field, bool old, TKwRecordSet* recordSet, void* oldRecBuf,
                                  void* newRecBuf) {
  // An object field has no null flag of its own here: it is null when it has children and all of
  // them are null. One without children counts as not null. Children are looked for from index
  // FieldNo on, so they must not stand earlier in the list, and nested objects are handled by
  // recursion.
  if (!field->IsObject) return recordSet->GetNull(field, old ? oldRecBuf : newRecBuf);
  bool anyChild = false;
  for (int32_t i = field->FieldNo; i < recordSet->Fields->Count(); ++i) {
    auto* child = dynamic_cast<TKwFieldDesc*>(recordSet->Fields->Items(i));
    if (!child || child->ParentField() != field) continue;
    anyChild = true;
    if (!IsFieldNull(child, old, recordSet, oldRecBuf, newRecBuf)) return false;
  }
  return anyChild;
}

bool TNvSQLGenerator::IsFieldNull(TKwFieldDesc* field, bool old) {
  // Fetches just the buffer that is read; the other side is passed as null.
  return IsFieldNull(field, old, RecordSet, old ? OldRecBuf() : nullptr, old ? nullptr : NewRecBuf());
}

bool TNvSQLGenerator::FieldModified(TKwFieldDesc* field, TKwRecordSet* recordSet, void* oldRecBuf,
                                    void* newRecBuf) {
  if (field->IsBlob) {
    // While cached updates are applied, the two record buffers can refer to different blob
    // objects, so comparing pointers is enough. Otherwise the new blob is asked whether it holds
    // rollback data, or the service whether the field was changed.
    if (recordSet->InCacheProcessing)
      return recordSet->GetBlob(field, oldRecBuf) != recordSet->GetBlob(field, newRecBuf);
    TBlob* blob = recordSet->GetBlob(field, newRecBuf);
    return (blob && blob->HasRollback()) || service_->IsBlobModified(field);
  }
  if (field->IsObject) {
    // One modified child makes the whole object modified.
    for (int32_t i = field->FieldNo; i < recordSet->Fields->Count(); ++i) {
      auto* child = dynamic_cast<TKwFieldDesc*>(recordSet->Fields->Items(i));
      if (child && child->ParentField() == field && FieldModified(child, recordSet, oldRecBuf, newRecBuf))
        return true;
    }
    return false;
  }
  const bool oldNull = recordSet->GetNull(field, oldRecBuf);
  const bool newNull = recordSet->GetNull(field, newRecBuf);
  // A change to or from null is a modification, and two nulls are equal. The comparison below is
  // therefore reached with two real values.
  if (oldNull != newNull) return true;
  if (oldNull) return false;
  void* value = nullptr;
  uint16_t length = 0;
  // noCopy starts as true because a plain field is read in place. GetChildFieldValue may set it to
  // false, and then the value is a copy that this method must free.
  bool isBlank = false, noCopy = true;
  if (field->HasParent()) {
    recordSet->GetChildFieldValue(field, oldRecBuf, value, length, isBlank, noCopy);
  } else {
    uint8_t* base = static_cast<uint8_t*>(oldRecBuf);
    value = base + field->Offset;
    // The length is stored in the record for some fields only and stays 0 for the rest. It is read
    // with memcpy because its address need not be aligned.
    if (field->HasValueLen) std::memcpy(&length, base + field->DataOffset, sizeof length);
  }
  int result = 0;
  try {
    result = recordSet->CompareFieldWithValue(value, length, field->DataType(), field, newRecBuf, coOrdinalCompare);
  } catch (...) {
    // A copied value has to be freed on this path as well as on the normal one below.
    if (!noCopy) std::free(value);
    throw;
  }
  if (!noCopy) std::free(value);
  return result != 0;
}

bool TNvSQLGenerator::FieldModified(TKwFieldDesc* field) {
  return FieldModified(field, RecordSet, OldRecBuf(), NewRecBuf());
}

// ---------------------------------------------------------------- markers

void TNvSQLGenerator::GenerateParamName(TNvParamsInfo& paramsInfo, std::string& builder, TKwFieldDesc* field,
                                        TStatementType statementType, TParamDirection direction, int32_t index,
                                        bool old, bool allowDuplicates) {
  // Appends a parameter marker to the builder and records the parameter with its field, direction
  // and position. The steps below first settle the name, then write the marker, then add the
  // entry.
  TSQLInfo* info = GetSQLInfo();
  const bool unnamed = GetUseUnnamedParams();
  std::string name = field->Name;
  if (!info->QuotedParamNamesAllowed() && !unnamed)
    for (char& c : name)
      if (c == ' ') c = '_';
  std::string prefix = old ? "Old_" : "";
  // A refresh can be merged into the user's SQL. If the service reports the name as used, index 1
  // adds a numbered prefix that keeps the two parameters apart.
  if (statementType == stRefresh && service_->ParamNameUsed(name)) index = 1;
  // For field ID with old set, index 2 gives the generator's prefix followed by 2_Old_ID, and a
  // negative index gives plain Old_ID.
  if (index >= 0) prefix = GetParamNamePrefix() + IntToStr(index) + "_" + prefix;
  // Names that are too long, or that need quotes where these are not allowed, use the field
  // number. With a limit of 30, Old_ and a name of 27 characters make 31, so field number 5
  // becomes Old_5.
  bool byNumber = static_cast<int64_t>(prefix.size() + name.size()) > MaxParamNameLength() ||
                  (!info->QuotedParamNamesAllowed() && info->QuotesNeeded(name));
  std::string paramName = byNumber ? prefix + IntToStr(field->FieldNo) : prefix + name;
  if (info->QuotedParamNamesAllowed() && (GetQuoteNames() || (!byNumber && info->QuotesNeeded(field->Name)))) {
    // Inner quote characters are doubled, so the name stays one identifier.
    const std::string q(1, info->RightQuote());
    paramName = std::string(1, info->LeftQuote()) + StringReplaceAll(paramName, q, q + q) + q;
  }
  // Positions count from 1 within this builder, not within the finished SQL. If it holds 5
  // characters and :ID is added, the start is 6 and the end, one past the marker, is 9.
  const int32_t start = static_cast<int32_t>(builder.size()) + 1;
  builder += unnamed ? UnnamedParamMarker(paramsInfo) : std::string(1, ParamMarkerChar()) + paramName;
  if (!allowDuplicates) {
    for (int32_t i = 0; i < paramsInfo.Count(); ++i) {
      TNvParamInfo& p = paramsInfo.Items(i);
      if (p.Field == field && p.Name == paramName) {
        // The marker is already in the text, so a repeated parameter keeps its single entry and is
        // at most widened to input and output.
        if (direction == pdInputOutput) p.ParamType = pdInputOutput;
        return;
      }
    }
  }
  TNvParamInfo p;
  p.Field = field;
  p.Old = old;
  p.Name = paramName;
  p.ParamType = direction;
  p.SB = &builder;
  p.StartPosition = start;
  p.EndPosition = static_cast<int32_t>(builder.size()) + 1;
  paramsInfo.Add(std::move(p));
}

// ---------------------------------------------------------------- statements

void TNvSQLGenerator::AddFieldToInsertSQL(TNvParamsInfo& paramsInfo, TKwFieldDesc* field, int32_t index) {
  // Both lists get their comma together, which keeps columns and values in step.
  if (!FieldsSB.empty()) {
    FieldsSB += ", ";
    ValuesSB += ", ";
  }
  FieldsSB += FieldSQLName(field, false);
  GenerateParamName(paramsInfo, ValuesSB, field, stInsert, pdInput, index, false, true);
}

void TNvSQLGenerator::AddFieldToUpdateSQL(TNvParamsInfo& paramsInfo, TKwFieldDesc* field, bool, int32_t index) {
  if (!FieldsSB.empty()) FieldsSB += ", ";
  FieldsSB += FieldSQLName(field, false);
  FieldsSB += " = ";
  GenerateParamName(paramsInfo, FieldsSB, field, stUpdate, pdInput, index, false, true);
}

void TNvSQLGenerator::AddFieldToCondition(TNvParamsInfo& paramsInfo, std::string& builder, TKwFieldDesc* field,
                                          TStatementType statementType, int32_t index) {
  // The builder must be empty or hold conditions only, as text of another kind would also draw an
  // AND.
  if (!builder.empty()) builder += " AND ";
  KW_ASSERT(field != nullptr, kAccessUnit);
  builder += FieldSQLName(field, statementType == stRefresh && QualifyRefresh());
  // In SQL a comparison with null does not match even a null column, so a null value is written as
  // IS NULL and takes no parameter.
  if (IsFieldNull(field, statementType != stRefresh)) {
    builder += " IS NULL";
    return;
  }
  builder += " = ";
  // Outside stRefresh the row is looked up by its old values, which are what the database still
  // holds. A refresh binds the new value, or the old one when updates are cached and not being
  // applied at the moment.
  bool old = statementType != stRefresh;
  if (statementType == stRefresh) old = RecordSet->CachedUpdates && !RecordSet->InCacheProcessing;
  GenerateParamName(paramsInfo, builder, field, statementType, pdInput, index, old, true);
}

void TNvSQLGenerator::GenerateInsertSQL(TNvParamsInfo& paramsInfo, const TKwFieldDescList&,
                                        const TKwFieldDescList& dataFields, bool modifiedOnly, int32_t index) {
  for (TKwFieldDesc* f : dataFields) {
    // With modifiedOnly, a null field that was not touched is left out, so the server can apply
    // the column default. A null that the record set reports as changed is still sent.
    if (!modifiedOnly || !IsFieldNull(f, false) || RecordSet->GetChanged(f, NewRecBuf()))
      AddFieldToInsertSQL(paramsInfo, f, index);
  }
  // For table T with fields A and B, marker ':' and index -1, the pieces join to INSERT INTO T (A,
  // B) VALUES (:A, :B), apart from line breaks.
  HeaderSB = "INSERT INTO " + NormalizedTableName(TableInfo->TableName()) + "\n  (";
  MiddleSB = ")\nVALUES\n  (";
  FooterSB = ")";
}

void TNvSQLGenerator::GenerateUpdateSQL(TNvParamsInfo& paramsInfo, const TKwFieldDescList& keyFields,
                                        const TKwFieldDescList& dataFields, bool modifiedOnly, int32_t index) {
  for (TKwFieldDesc* f : dataFields)
    if (!modifiedOnly || FieldModified(f)) AddFieldToUpdateSQL(paramsInfo, f, modifiedOnly, index);
  // No modified field means no statement: the buffers stay empty and GenerateSQL returns empty
  // text.
  if (FieldsSB.empty()) return;
  HeaderSB = "UPDATE " + NormalizedTableName(TableInfo->TableName()) + "\nSET\n  ";
  MiddleSB = "\nWHERE\n  ";
  // Comes after the SET list so that parameters are recorded in the order of their markers in the
  // text, which matters when they have no names.
  GenerateConditions(paramsInfo, ConditionSB, stUpdate, keyFields, dataFields, index);
}

void TNvSQLGenerator::GenerateDeleteSQL(TNvParamsInfo& paramsInfo, const TKwFieldDescList& keyFields,
                                        const TKwFieldDescList& dataFields, int32_t index) {
  HeaderSB = "DELETE FROM " + NormalizedTableName(TableInfo->TableName()) + "\nWHERE\n  ";
  GenerateConditions(paramsInfo, ConditionSB, stDelete, keyFields, dataFields, index);
}

// Writes nothing, so stLock gives empty text with this version of the method.
void TNvSQLGenerator::GenerateLockSQL(TNvParamsInfo&, const TKwFieldDescList&, const TKwFieldDescList&, int32_t) {}

void TNvSQLGenerator::GenerateConditions(TNvParamsInfo& paramsInfo, std::string& builder,
                                         TStatementType statementType, const TKwFieldDescList& keyFields,
                                         const TKwFieldDescList& dataFields, int32_t index) {
  // Finds the row by the best means at hand: the key fields, then the identity field, then the
  // data fields together. If none of these gives a condition an error is raised, so an UPDATE or
  // DELETE does not go out with an empty WHERE.
  if (!keyFields.empty()) {
    for (TKwFieldDesc* f : keyFields) AddFieldToCondition(paramsInfo, builder, f, statementType, index);
    return;
  }
  if (RecordSet->IdentityField) {
    AddFieldToCondition(paramsInfo, builder, RecordSet->IdentityField, statementType, index);
    return;
  }
  if (dataFields.empty()) {
    service_->RaiseError(SKeyFieldsNotFound);
    return;
  }
  bool added = false;
  for (TKwFieldDesc* f : dataFields)
    if (!f->IsBlob) {
      AddFieldToCondition(paramsInfo, builder, f, statementType, index);
      added = true;
    }
  if (!added) service_->RaiseError(SKeyFieldsNotFound);
}

int32_t TNvSQLGenerator::ParamIndexFromName(const std::string& name) {
  // Reads the number from names such as _12, which gives 12. The names _, 12 and _1a give -1. The
  // character check lets just digits and signs through to TryStrToInt.
  if (name.size() <= 1 || name[0] != '_') return -1;
  int32_t v = 0;
  const std::string rest = name.substr(1);
  for (char c : rest)
    if (!(c >= '0' && c <= '9') && c != '-' && c != '+') return -1;
  if (!TryStrToInt(rest, v)) return -1;
  return v;
}

void TNvSQLGenerator::GenerateSQL(std::string& sql, TNvParamsInfo& paramsInfo, TStatementType statementType,
                                  bool modifiedOnly, int32_t index) {
  RefreshSelectMade = false;
  KW_ASSERT(RecordSet != nullptr, kAccessUnit);
  // No table to update is not an error here; the caller gets empty text.
  if (RecordSet->UpdatingTableIndex == -1) {
    sql.clear();
    return;
  }
  // Fields of all tables are wanted only when the user's SELECT is reused and joins more than one
  // table.
  const bool forAll = statementType == stRefresh && QualifyRefresh() && RecordSet->GetTablesInfo()->Count() > 1;
  TKwFieldDescList keyFields, dataFields;
  RecordSet->GetKeyAndDataFields(keyFields, dataFields, forAll);
  TKwTableInfo* table = RecordSet->GetUpdatingTableInfo();
  if (!table || table->TableName().empty()) {
    service_->RaiseError(STableInfoNameMissing);
    sql.clear();
    return;
  }
  // Must run before the builders, since they append to the buffers and test them for being empty
  // to place commas and ANDs.
  Clear();
  paramsInfo.Clear();
  TableInfo = table;
  switch (statementType) {
    case stInsert:
      GenerateInsertSQL(paramsInfo, keyFields, dataFields, modifiedOnly, index);
      break;
    case stUpdate:
      GenerateUpdateSQL(paramsInfo, keyFields, dataFields, modifiedOnly, index);
      break;
    case stDelete:
      GenerateDeleteSQL(paramsInfo, keyFields, dataFields, index);
      break;
    case stLock:
      GenerateLockSQL(paramsInfo, keyFields, dataFields, index);
      break;
    case stRefresh:
      GenerateRefreshSQL(paramsInfo, keyFields, dataFields);
      break;
    case stRefreshQuick:
      GenerateRefreshQuickSQL(paramsInfo, keyFields, dataFields);
      break;
    case stRefreshCheckDeleted:
      GenerateRefreshCheckDeletedSQL(keyFields, dataFields);
      break;
    case stRecCount:
      // This call writes sql itself but leaves the buffers filled, so the assembly after the
      // switch gives the same text again.
      GenerateRecCountSQL(sql, true);
      break;
    default:
      service_->RaiseError(SBadStatementType);
      sql.clear();
      return;
  }
  sql = AssembleSQL();
}

// ---------------------------------------------------------------- SELECT-based statements

void TNvSQLGenerator::GenerateTableSQL(std::string& sql, const std::string& tableName, const std::string& orderFields) {
  sql = "SELECT * FROM " + NormalizedTableName(tableName) + "\n";
  const std::string order = Trim(orderFields);
  // The order fields go into the text as given, so they must already be written as an ORDER BY
  // list.
  if (!order.empty()) sql += "ORDER BY " + order + "\n";
}

void TNvSQLGenerator::GenerateRecCountSQL(std::string& sql, bool useUserSQL) {
  const std::string text = useUserSQL ? service_->GetUserSQL() : service_->GetFinalSQL();
  if (text.empty()) {
    service_->RaiseError(SNoSQLStatement);
    sql.clear();
    return;
  }
  Clear();
  // The statement is counted as a subquery, which keeps its joins, grouping and filters in effect.
  HeaderSB = "SELECT COUNT(*) FROM (";
  MiddleSB = text;
  FooterSB = ")";
  sql = AssembleSQL();
}

void TNvSQLGenerator::GenerateSelectValues(std::string& sql, const std::string& valuesList) {
  sql = "SELECT " + valuesList;
}

void TNvSQLGenerator::GenerateEmptyTableSQL(std::string& sql, const std::string& tableName) {
  sql = "DELETE FROM " + NormalizedTableName(tableName);
}

void TNvSQLGenerator::GenerateEmptyResultSQL(std::string& sql) {
  const std::string text = Command ? Command->UserSQL : service_->GetUserSQL();
  // The condition 1=0 is false for every row, so the server returns the columns of the query and
  // no data.
  sql = AddWhereCondition(text, "1=0", GetParserClass(), false, "&");
}

void TNvSQLGenerator::GenerateSmartFetchMetaInfoSQL(std::string& sql) { GenerateEmptyResultSQL(sql); }
// There is no narrower form here: the key-only and the data-by-key requests both run the final SQL
// unchanged.
void TNvSQLGenerator::GenerateSmartFetchKeyOnlySQL(std::string& sql) { sql = service_->GetFinalSQL(); }
void TNvSQLGenerator::GenerateSmartFetchDataByKeySQL(std::string& sql) { sql = service_->GetFinalSQL(); }

void TNvSQLGenerator::AddFieldToRefreshSQL(TKwFieldDesc* field) {
  if (!FieldsSB.empty()) FieldsSB += ", ";
  FieldsSB += FieldSQLName(field, false);
  FieldsSB += " AS ";
  // The alias is built from the position in Fields, so a result column can be matched to its field
  // even when names repeat.
  FieldsSB += IndexSuffix(IntToStr(RecordSet->Fields->IndexOf(field)));
}

void TNvSQLGenerator::GenerateRefreshSelectSQL(const TKwFieldDescList& keyFields, const TKwFieldDescList& dataFields) {
  HeaderSB = "SELECT ";
  // Without data fields the keys are selected, as the select list must not be empty.
  for (TKwFieldDesc* f : dataFields.empty() ? keyFields : dataFields) AddFieldToRefreshSQL(f);
  RefreshSelectMade = true;
}

void TNvSQLGenerator::GenerateRefreshFromSQL() {
  MiddleSB += NormalizedTableName(TableInfo->TableName());
  if (!TableInfo->TableAlias().empty()) MiddleSB += " " + NormalizedTableName(TableInfo->TableAlias());
}

void TNvSQLGenerator::GenerateRefreshSQL(TNvParamsInfo& paramsInfo, const TKwFieldDescList& keyFields,
                                         const TKwFieldDescList& dataFields) {
  // The index -1 keeps the numbered prefix off, unless GenerateParamName finds the name in use.
  GenerateConditions(paramsInfo, ConditionSB, stRefresh, keyFields, dataFields, -1);
  if (QualifyRefresh()) {
    HeaderSB = AddWhereCondition(service_->GetUserSQL(), "\n  " + ConditionSB, GetParserClass(), false, "&");
    // The condition is now part of the header text; left in place, AssembleSQL would add it a
    // second time.
    ConditionSB.clear();
    return;
  }
  GenerateRefreshSelectSQL(keyFields, dataFields);
  MiddleSB += " FROM ";
  GenerateRefreshFromSQL();
  // Ends with WHERE because AssembleSQL puts the condition buffer right behind this one, the
  // values buffer being empty.
  MiddleSB += "\nWHERE\n  ";
}

void TNvSQLGenerator::GenerateRefreshQuickSQL(TNvParamsInfo& paramsInfo, const TKwFieldDescList& keyFields,
                                              const TKwFieldDescList& dataFields) {
  // stRefreshQuick is not stRefresh, so the row is looked up by its old values and the columns are
  // not qualified.
  GenerateConditions(paramsInfo, ConditionSB, stRefreshQuick, keyFields, dataFields, -1);
  HeaderSB = AddWhereCondition(service_->GetFinalSQL(), ConditionSB, GetParserClass(), false, "&");
  ConditionSB.clear();
}

void TNvSQLGenerator::GenerateRefreshCheckDeletedSQL(const TKwFieldDescList& keyFields, const TKwFieldDescList&) {
  HeaderSB = "SELECT ";
  TSQLInfo* info = GetSQLInfo();
  // Collects the key columns twice: for the select list and, in the footer, for ORDER BY. For key
  // ID of table T the result is SELECT ID FROM T ORDER BY ID, which lists the keys still present
  // in sorted order.
  for (size_t i = 0; i < keyFields.size(); ++i) {
    TKwFieldDesc* f = keyFields[i];
    if (i) {
      FieldsSB += ", ";
      FooterSB += ", ";
    }
    const std::string name = FieldSQLName(f, true);
    FieldsSB += name;
    FooterSB += name;
    // The alias gives the result column the field's own name where that differs from the real
    // column name. It stays out of the ORDER BY list.
    if (!SameText(f->ActualName, f->Name)) {
      FieldsSB += " AS ";
      FieldsSB += (GetQuoteNames() || info->QuotesNeeded(f->Name))
                      ? info->Quote(StringReplaceAll(f->Name, std::string(1, info->RightQuote()),
                                                     std::string(2, info->RightQuote())))
                      : f->Name;
    }
  }
  const std::string finalSQL = service_->GetFinalSQL();
  // FROM and WHERE are taken from the final SQL, so the keys are read from the same set of rows as
  // the data.
  MiddleSB += " FROM " + GetFromClauseText(finalSQL, GetParserClass(), false, "&");
  const std::string where = GetWhereClauseText(finalSQL, GetParserClass(), false, "&");
  if (!where.empty()) MiddleSB += " WHERE " + where;
  // The footer with the key list follows directly, so this text must come last in the middle
  // buffer.
  MiddleSB += " ORDER BY ";
}

}  // namespace kw
