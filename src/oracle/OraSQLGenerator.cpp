/*
 * Builds the Oracle form of the statements a record set needs and works out data types for the
 * parameters of INSERT and UPDATE statements. The generator methods fill shared text buffers
 * (FieldsSB, ValuesSB, MiddleSB, ConditionSB, FooterSB) together with the base generator, so the
 * order of calls within a method matters. Unless LOBs travel as plain parameters, a LOB column is
 * set to an empty LOB and named in a RETURNING ... INTO clause. The detector reads the command's
 * text once, pairs parameters with columns, and has the server describe those columns.
 */
#include "oracle/OraSQLGenerator.h"

#include "base/KwTextUtils.h"
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwConnection.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraParser.h"
#include "oracle/OraPropCodes.h"
#include "oracle/OraSQLInfo.h"

namespace kw {

namespace {

// Lexeme codes compared with what TOraParser's GetNext returns. They have to agree with the
// parser's own numbering: a wrong value still compiles and simply never matches.
constexpr int32_t kCodeOpen = 8;
constexpr int32_t kCodeClose = 9;
constexpr int32_t kCodeComma = 12;
constexpr int32_t kCodeDot = 14;
constexpr int32_t kCodeAt = 22;
constexpr int32_t kCodeSet = 148;
constexpr int32_t kCodeValues = 157;
constexpr int32_t kCodeColon = 16;
constexpr int32_t kCodeEquals = 19;
constexpr int32_t kCodeFor = 115;
constexpr const char* kReturning = "\r\nRETURNING\r\n  ";
constexpr const char* kInto = "\r\nINTO\r\n  ";

}  // namespace

TCustomOraSQLGenerator::TCustomOraSQLGenerator(TSQLGeneratorServiceClass serviceClass)
    : TNvSQLGenerator(std::move(serviceClass)) {
  UseUnnamedParams = false;
}

// Only the service class and the record set are carried over, not the text built so far. A derived
// class has to override this, because the object made here is exactly a TCustomOraSQLGenerator.
std::unique_ptr<TSQLGenerator> TCustomOraSQLGenerator::CloneGenerator() {
  auto g = std::make_unique<TCustomOraSQLGenerator>(serviceClass_);
  g->SetRecordSet(RecordSet);
  return g;
}

// False without a command, when the command does not answer the property, or when its value is
// false. In those cases the LOB fields take the EMPTY_BLOB()/EMPTY_CLOB() route with RETURNING.
bool TCustomOraSQLGenerator::LobsAsParameters() const {
  if (Command == nullptr) return false;
  Variant v;
  return Command->GetProp(prTemporaryLobUpdate, v) && VarToBoolean(v);
}

// Only the three LOB object types count. Callers then split them in two: dtOraBlobObj gets
// EMPTY_BLOB(), both character kinds get EMPTY_CLOB().
bool TCustomOraSQLGenerator::IsLobField(const TKwFieldDesc* field) {
  const TDataTypeCode t = field->DataType();
  return t == dtOraBlobObj || t == dtOraClobObj || t == dtOraWideClobObj;
}

// Finds no keys, so GenerateTableSQL falls back to RowId for a table without KeyFields.
std::string TCustomOraSQLGenerator::DetectKeyFields(const std::string&) { return std::string(); }

// ---------------------------------------------------------------- SELECT-based statements

void TCustomOraSQLGenerator::GenerateTableSQL(std::string& sql, const std::string& tableName,
                                              const std::string& orderFields) {
  const std::string table = NormalizedTableName(tableName);
  std::string keyFields = RecordSet ? RecordSet->KeyFields : std::string();
  const bool p30 = RecordSet && RecordSet->Option30;
  // Keys are looked for only when none are set and Option30 is off; those found are handed to the
  // record set as its prKeyFields property.
  if (keyFields.empty() && !p30) {
    keyFields = DetectKeyFields(table);
    if (!keyFields.empty() && RecordSet) RecordSet->SetProp(prKeyFields, Variant(keyFields));
  }
  // RowId is selected when no key is known or the key is ROWID itself: "ID" gives T.* alone,
  // "rowid" gives T.RowId, T.*. The alias is required, as Oracle does not accept a bare * beside
  // another select item.
  if (p30 || (!keyFields.empty() && UpperCase(keyFields) != "ROWID"))
    sql = "SELECT T.*\r\nFROM ";
  else
    sql = "SELECT T.RowId, T.*\r\nFROM ";
  sql += table + " T\r\n";
  // Order fields are separated by semicolons: "A;B" becomes ORDER BY A,B.
  if (!orderFields.empty()) sql += "ORDER BY " + StringReplaceAll(orderFields, ";", ",") + "\r\n";
}

void TCustomOraSQLGenerator::GenerateRecCountSQL(std::string& sql, bool useUserSQL) {
  Clear();
  std::string text = useUserSQL ? Service()->GetUserSQL() : Service()->GetFinalSQL();
  if (text.empty()) {
    // sql is emptied as well, so that no earlier text remains in it should RaiseError return.
    Service()->RaiseError(SNoSQLStatement);
    sql.clear();
    return;
  }
  // An empty order is set, since sorting does not change the number of rows.
  SetOrderBy(text, text, std::string());
  // A FOR clause (FOR UPDATE) at the top level goes with everything after it.
  TOraParser parser(text);
  parser.OmitBlank = true;
  parser.OmitComment = true;
  // Depth counts open parentheses, so a FOR inside a subquery or function call, at depth 1 or
  // more, does not cut the text. The top-level clause has to go because Oracle does not allow FOR
  // UPDATE inside the inline view built below.
  int depth = 0;
  std::string lexeme;
  for (int32_t code; (code = parser.GetNext(lexeme)) != lcEnd;) {
    if (code == kCodeOpen) {
      ++depth;
    } else if (code == kCodeClose) {
      --depth;
    } else if (code == kCodeFor && depth == 0) {
      text.resize(static_cast<size_t>(parser.GetPrevPos()));
      break;
    }
  }
  // Counting over the whole query as an inline view gives the rows it returns, also with DISTINCT
  // or GROUP BY.
  HeaderSB = "SELECT Count(*) FROM (\r" + text + "\r" + ")";
  sql = AssembleSQL();
}

void TCustomOraSQLGenerator::GenerateSelectValues(std::string& sql, const std::string& valuesList) {
  sql = "SELECT " + valuesList + " FROM SYS.Dual";
}

// TRUNCATE is DDL in Oracle: it commits the current transaction and cannot be rolled back.
void TCustomOraSQLGenerator::GenerateEmptyTableSQL(std::string& sql, const std::string& tableName) {
  sql = "TRUNCATE TABLE " + NormalizedTableName(tableName);
}

void TCustomOraSQLGenerator::GenerateEmptyResultSQL(std::string& sql) {
  sql = RecordSet ? RecordSet->SmartFetchText : std::string();
}

// ---------------------------------------------------------------- DML

void TCustomOraSQLGenerator::GenerateParamName(TNvParamsInfo& paramsInfo, std::string& builder, TKwFieldDesc* field,
                                               TStatementType statementType, TParamDirection direction,
                                               int32_t index, bool old, bool allowDuplicates) {
  // A LOB parameter is registered as input even when AddReturning asks for pdInputOutput.
  if (IsLobField(field)) direction = pdInput;
  // The identity field is bound with its old value, whatever the caller passed.
  if (RecordSet && field == RecordSet->IdentityField) old = true;
  TNvSQLGenerator::GenerateParamName(paramsInfo, builder, field, statementType, direction, index, old,
                                     allowDuplicates);
}

void TCustomOraSQLGenerator::AddFieldToInsertSQL(TNvParamsInfo& paramsInfo, TKwFieldDesc* field, int32_t index) {
  if (!IsLobField(field) || LobsAsParameters()) {
    TNvSQLGenerator::AddFieldToInsertSQL(paramsInfo, field, index);
    return;
  }
  // FieldsSB and ValuesSB grow in step, one entry each per field, so testing one of them is enough
  // to place both commas.
  if (!FieldsSB.empty()) {
    FieldsSB += ", ";
    ValuesSB += ", ";
  }
  FieldsSB += field->GetQuotedActualName(GetSQLInfo(), GetQuoteNames());
  ValuesSB += field->DataType() == dtOraBlobObj ? "EMPTY_BLOB()" : "EMPTY_CLOB()";
}

void TCustomOraSQLGenerator::AddFieldToUpdateSQL(TNvParamsInfo& paramsInfo, TKwFieldDesc* field, bool modifiedOnly,
                                                 int32_t index) {
  if (!IsLobField(field) || LobsAsParameters()) {
    TNvSQLGenerator::AddFieldToUpdateSQL(paramsInfo, field, modifiedOnly, index);
    return;
  }
  if (!FieldsSB.empty()) FieldsSB += ", ";
  FieldsSB += field->GetQuotedActualName(GetSQLInfo(), GetQuoteNames());
  FieldsSB += "=";
  // A NULL value leaves the column NULL rather than holding an empty LOB, which Oracle treats as
  // different things.
  if (modifiedOnly && IsFieldNull(field, false))
    FieldsSB += "NULL";
  else
    FieldsSB += field->DataType() == dtOraBlobObj ? "EMPTY_BLOB()" : "EMPTY_CLOB()";
}

void TCustomOraSQLGenerator::AddReturning(TNvParamsInfo& paramsInfo, const TKwFieldDescList& lobs,
                                          TStatementType statementType, int32_t index) {
  // Oracle pairs the RETURNING columns with the INTO parameters by position, so both loops run
  // over the same list in the same order. For LOBs A and B the footer names A, B and then the
  // parameter for A followed by the one for B.
  if (lobs.empty()) return;
  FooterSB += kReturning;
  for (size_t i = 0; i < lobs.size(); ++i) {
    if (i) FooterSB += ", ";
    FooterSB += lobs[i]->GetQuotedActualName(GetSQLInfo(), GetQuoteNames());
  }
  FooterSB += kInto;
  for (size_t i = 0; i < lobs.size(); ++i) {
    if (i) FooterSB += ", ";
    GenerateParamName(paramsInfo, FooterSB, lobs[i], statementType, pdInputOutput, index, false, true);
  }
}

void TCustomOraSQLGenerator::GenerateInsertSQL(TNvParamsInfo& paramsInfo, const TKwFieldDescList& keyFields,
                                               const TKwFieldDescList& dataFields, bool modifiedOnly,
                                               int32_t index) {
  bool lobsSpecial = false;
  if (!LobsAsParameters())
    for (TKwFieldDesc* f : dataFields) lobsSpecial = lobsSpecial || IsLobField(f);
  TNvSQLGenerator::GenerateInsertSQL(paramsInfo, keyFields, dataFields, modifiedOnly, index);
  // With modifiedOnly and no modified field the column list stays empty, which makes no valid
  // INSERT. The buffers are cleared of the first attempt and the statement is built again with
  // modifiedOnly off.
  if (FieldsSB.empty()) {
    Clear();
    TNvSQLGenerator::GenerateInsertSQL(paramsInfo, keyFields, dataFields, false, index);
  }
  if (!lobsSpecial) return;
  TKwFieldDescList lobs;
  for (TKwFieldDesc* f : dataFields)
    if (IsLobField(f) && !(modifiedOnly && IsFieldNull(f, false))) lobs.push_back(f);
  AddReturning(paramsInfo, lobs, stInsert, index);
}

void TCustomOraSQLGenerator::GenerateUpdateSQL(TNvParamsInfo& paramsInfo, const TKwFieldDescList& keyFields,
                                               const TKwFieldDescList& dataFields, bool modifiedOnly,
                                               int32_t index) {
  bool lobsSpecial = false;
  if (!LobsAsParameters())
    for (TKwFieldDesc* f : dataFields) lobsSpecial = lobsSpecial || IsLobField(f);
  TNvSQLGenerator::GenerateUpdateSQL(paramsInfo, keyFields, dataFields, modifiedOnly, index);
  // No assignments means there is no UPDATE to attach a RETURNING clause to.
  if (FieldsSB.empty() || !lobsSpecial) return;
  TKwFieldDescList lobs;
  // With modifiedOnly, only the changed LOBs are returned.
  for (TKwFieldDesc* f : dataFields)
    if (IsLobField(f) && (!modifiedOnly || FieldModified(f))) lobs.push_back(f);
  AddReturning(paramsInfo, lobs, stUpdate, index);
}

void TCustomOraSQLGenerator::GenerateLockSQL(TNvParamsInfo& paramsInfo, const TKwFieldDescList& keyFields,
                                             const TKwFieldDescList& dataFields, int32_t index) {
  // The select list is generated first, because the FROM clause is appended to MiddleSB behind it.
  GenerateRefreshSelectSQL(keyFields, dataFields);
  MiddleSB += " FROM " + NormalizedTableName(TableInfo->TableName()) + "\r\nWHERE\r\n  ";
  GenerateConditions(paramsInfo, ConditionSB, stLock, keyFields, dataFields, index);
  // NOWAIT makes the server report an error at once when another session holds the row, instead of
  // blocking until it is released.
  FooterSB = "\r\nFOR UPDATE NOWAIT";
}

// ---------------------------------------------------------------- parameter types

namespace {

// Keywords have codes from 100 up (SET is 148, VALUES 157), punctuation lies below (")" is 9), so
// a name spelled like a keyword is accepted too.
bool IsName(int32_t code) { return code == lcIdent || code >= 100; }

// The form kept in FieldName: Build compares it with the described column names and quotes it only
// when writing the select list.
std::string Normalized(const std::string& name) { return OCISQLInfo().NormalizeName(name, false, true); }

// Skips to the ")" that closes an opened "(".
int32_t SkipParentheses(TOraParser& p, std::string& lexeme) {
  int depth = 1;
  int32_t code = lcEnd;
  while (depth > 0) {
    code = p.GetNext(lexeme);
    // An unclosed parenthesis ends here with lcEnd, which callers must test to stop their own
    // loops.
    if (code == lcEnd) return code;
    if (code == kCodeOpen) ++depth;
    if (code == kCodeClose) --depth;
  }
  return code;
}

// The table after INSERT INTO or UPDATE: identifiers joined by "." and
// "@", each part as it goes into SQL (upper case, or quoted). Empty when
// there is no identifier. Returns the code of the lexeme after it.
int32_t ReadTableName(TOraParser& p, std::string& lexeme, std::string& table) {
  table.clear();
  int32_t code = p.GetNext(lexeme);
  if (code != lcIdent) return code;
  table = OCISQLInfo().NormalizeName(lexeme, false, false);
  code = p.GetNext(lexeme);
  while (code == kCodeDot || code == kCodeAt) {
    const std::string separator = lexeme;
    code = p.GetNext(lexeme);
    // A separator with no name after it ends the table name and is not added to it.
    if (!IsName(code)) break;
    table += separator + OCISQLInfo().NormalizeName(lexeme, false, false);
    code = p.GetNext(lexeme);
  }
  return code;
}

}  // namespace

// Works in two steps: the text gives entries pairing a column with its parameter, then a SELECT
// over those columns is prepared and their types are copied. Each way out sets infos_, empty if
// nothing was found, so that DetectParamDataType does not build again for every parameter.
void TOraParamDataTypeDetector::Build(TKwCommand& command) {
  auto infos = std::make_unique<std::vector<TOraParamInfo>>();
  TOraParser p(command.UserSQL);
  p.OmitBlank = true;
  p.OmitComment = true;
  std::string lexeme;
  std::string table;
  bool allColumns = false;
  int32_t code = lcEnd;
  const TParsedSQLType type = command.ParsedSQLType;
  if (type == qtInsert || type == qtInsertReturning) {
    if (p.ToLexem(sqlcode::Insert) == lcEnd || p.ToLexem(sqlcode::Into) == lcEnd) {
      infos_ = std::move(infos);
      return;
    }
    code = ReadTableName(p, lexeme, table);
    if (table.empty()) {
      infos_ = std::move(infos);
      return;
    }
    if (code == kCodeOpen) {
      for (;;) {
        code = p.GetNext(lexeme);
        if (code == lcIdent) {
          TOraParamInfo info;
          info.FieldName = Normalized(lexeme);
          infos->push_back(std::move(info));
          code = p.GetNext(lexeme);
        }
        if (code == kCodeComma) continue;
        if (code == kCodeClose) {
          code = p.GetNext(lexeme);
          break;
        }
        // Anything but an identifier, a comma or the closing parenthesis in the column list gives
        // up detection for the whole statement.
        infos->clear();
        infos_ = std::move(infos);
        return;
      }
    } else {
      allColumns = true;
    }
    // INSERT ... SELECT has no VALUES here, so its entries get no parameter name and are dropped
    // after the describe.
    if (code == kCodeValues && p.GetNext(lexeme) == kCodeOpen) {
      size_t position = 0;
      bool atStart = true;
      for (;;) {
        code = p.GetNext(lexeme);
        if (code == lcEnd || code == kCodeClose) break;
        if (code == kCodeComma) {
          ++position;
          atStart = true;
          continue;
        }
        // Nested parentheses are skipped whole, so the comma in f(1, 2) does not advance the
        // position.
        if (code == kCodeOpen) {
          if (SkipParentheses(p, lexeme) == lcEnd) break;
          atStart = false;
          continue;
        }
        // Only a parameter that begins a value is paired with the column. For (A, B) VALUES (:x,
        // f(:y)), position 0 gives A the name x; at position 1 the value starts with f, so B stays
        // without a parameter.
        if (atStart && code == kCodeColon) {
          code = p.GetNext(lexeme);
          if (IsName(code)) {
            if (position < infos->size()) {
              (*infos)[position].ParamName = lexeme;
            } else if (allColumns) {
              TOraParamInfo info;
              info.ParamName = lexeme;
              infos->push_back(std::move(info));
            } else {
              // More values than listed columns: the rest cannot be paired.
              break;
            }
          }
        }
        atStart = false;
      }
    }
  } else if (type == qtUpdate || type == qtUpdateReturning) {
    if (p.ToLexem(sqlcode::Update) == lcEnd) {
      infos_ = std::move(infos);
      return;
    }
    code = ReadTableName(p, lexeme, table);
    if (table.empty()) {
      infos_ = std::move(infos);
      return;
    }
    if (code == lcIdent) code = p.GetNext(lexeme);  // an alias
    if (code == kCodeSet) {
      code = p.GetNext(lexeme);
      while (code == lcIdent) {
        TOraParamInfo info;
        info.FieldName = Normalized(lexeme);
        code = p.GetNext(lexeme);
        if (code == kCodeEquals) {
          code = p.GetNext(lexeme);
          if (code == kCodeColon) {
            code = p.GetNext(lexeme);
            if (IsName(code)) info.ParamName = lexeme;
            code = p.GetNext(lexeme);
          }
        }
        // Added even without a parameter: entry number j must stay the j-th column of the select
        // list built below.
        infos->push_back(std::move(info));
        // The rest of the value up to the next assignment.
        while (code != lcEnd && code != kCodeComma && code != sqlcode::Where && code != kCodeClose) {
          // Skipping parentheses keeps commas and WHERE inside a function call or subquery from
          // ending the value early.
          if (code == kCodeOpen && SkipParentheses(p, lexeme) == lcEnd) {
            code = lcEnd;
            break;
          }
          code = p.GetNext(lexeme);
        }
        if (code != kCodeComma) break;
        code = p.GetNext(lexeme);
      }
    }
  }

  std::vector<std::string> names;
  for (const TOraParamInfo& info : *infos)
    if (!info.FieldName.empty()) names.push_back(info.FieldName);
  if (!allColumns && names.empty()) {
    infos->clear();
    infos_ = std::move(infos);
    return;
  }
  std::string list;
  if (allColumns) {
    list = "*";
  } else {
    for (size_t i = 0; i < names.size(); ++i) list += (i ? "," : "") + OCISQLInfo().QuoteIfNeeded(names[i]);
  }
  // This query is only prepared, never executed, so it costs a describe and no rows.
  const std::string query = "select " + list + " from " + table;

  // The columns as the server describes them; any failure leaves no types.
  TKwConnection* connection = command.GetConnection();
  try {
    // Leads to the handler below, so a missing connection ends like a failed describe, with no
    // types.
    if (connection == nullptr) throw Exception(std::string());
    std::unique_ptr<TKwRecordSet> rs = connection->CreateRecordSet();
    rs->SetSQL(query);
    rs->Prepare();
    const int32_t fieldCount = rs->Fields->Count();
    // Runs from the last column down, because erasing entry j shifts those after it and must not
    // disturb the ones still to be visited.
    for (int32_t j = fieldCount - 1; j >= 0; --j) {
      if (static_cast<size_t>(j) >= infos->size()) continue;
      const TFieldDesc* f = rs->Fields->Items(j);
      TOraParamInfo& info = (*infos)[static_cast<size_t>(j)];
      bool keep = !info.ParamName.empty();
      if (keep) {
        // Without a column list the description supplies the name; with one, the described name
        // must equal the one read from the text.
        if (allColumns)
          info.FieldName = f->Name;
        else
          keep = info.FieldName == f->Name;
      }
      const TDataTypeCode t = f->DataType();
      const uint16_t sub = f->SubDataType();
      // Strings, blobs and memos, the LOB values an Oracle describe gives
      // BLOB and CLOB columns, and the national kinds.
      keep = keep && ((t >= dtAnsiString && t <= dtFixedWideChar) || (t >= dtBlob && t <= dtWideMemo) ||
                      (t >= dtOraBlobObj && t <= dtOraWideClobObj) || sub == dtOraNVarChar ||
                      sub == dtOraWideNVarChar || sub == dtOraNClobObj);
      if (keep) {
        // A parameter holds its text inline: the record's heap kinds are
        // bound as the inline string kinds.
        TDataTypeCode kind = t;
        if (t == dtAnsiStringRef) kind = dtAnsiString;
        if (t == dtWideStringRef) kind = dtWideString;
        info.DataType = kind;
        info.SubDataType = sub;
      } else {
        // Entries without a parameter or of another type go away. With SET NAME = :n, SAL = :s and
        // SAL a number, entry 1 is erased and only n gets a type.
        infos->erase(infos->begin() + j);
      }
    }
    // Items beyond the described columns have no type.
    if (infos->size() > static_cast<size_t>(fieldCount)) infos->resize(static_cast<size_t>(fieldCount));
  } catch (const std::exception&) {
    infos->clear();
  }
  infos_ = std::move(infos);
}

// The first call builds the entries and later ones reuse them without reading the text again. For
// other statement types, or a name not found, dataType and subDataType keep the caller's values.
// Names are compared exactly, and a parameter used for several columns takes the type of its first
// remaining entry.
void TOraParamDataTypeDetector::DetectParamDataType(TKwCommand& command, const std::string& paramName,
                                                    TDataTypeCode& dataType, uint16_t& subDataType) {
  const TParsedSQLType type = command.ParsedSQLType;
  if (type != qtInsert && type != qtUpdate && type != qtInsertReturning && type != qtUpdateReturning) return;
  if (!infos_) Build(command);
  for (const TOraParamInfo& info : *infos_)
    if (info.ParamName == paramName) {
      dataType = info.DataType;
      subDataType = info.SubDataType;
      return;
    }
}

}  // namespace kw
