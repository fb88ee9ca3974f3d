/*
 * Loads rows into one table cell by cell. CreateColumns reads the table's layout, Prepare builds
 * an INSERT with one parameter for each column, and PutColumnData stores cells in those
 * parameters. Moving on to the next row executes the INSERT for the row before it, so the last row
 * stays pending until DoLoad sends it. LastRow is zero-based while the row arguments are 1-based.
 * DoLoad has to come before Finish, which clears the parameters without executing them.
 */
#include "dataaccess/KwLoader.h"

#include "base/KwTextUtils.h"
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwCommand.h"
#include "dataaccess/KwConnection.h"
#include "dataaccess/KwPropCodes.h"
#include "dataaccess/KwRecordSet.h"
#include "memdata/MemData.Shared.h"
#include "memdata/MemData.VariantObject.h"

namespace kw {

// With duplicate names the column added first wins.
TKwLoaderColumn* TKwLoaderColumns::ColumnByName(const std::string& name) const {
  const std::string upper = UpperCase(name);
  for (const auto& c : items_)
    if (UpperCase(c->Name) == upper) return c.get();
  throw Exception(SInvalidColumnName);
}

TKwLoader::TKwLoader() = default;
TKwLoader::~TKwLoader() = default;

void TKwLoader::FillColumn(TKwLoaderColumn* column, TFieldDesc* field) {
  column->FieldNo = field->FieldNo;
  column->Name = field->Name;
  column->SetDataType(field->DataType());
  column->SubDataType = field->SubDataType();
  const TDataTypeCode t = field->DataType();
  // For these type codes the field's Length is a precision, so it goes to Precision and Size stays
  // as it was.
  if ((t >= 7 && t <= 16) || (t >= 18 && t <= 20)) {
    column->Precision = field->Length;
    column->Scale = field->Scale;
  } else {
    column->Size = field->Length;
    column->DataSize = field->Size;
  }
}

void TKwLoader::DoPutColumnData(int32_t, int32_t, const Variant&) {}

bool TKwLoader::SetProp(int32_t prop, const Variant& value) {
  switch (prop) {
    case prQuoteNames:
      QuoteNames = VarToBoolean(value);
      return true;
    case prLoaderOption95:
      ResetParams = VarToBoolean(value);
      return true;
    default:
      KW_UNKNOWN_PROP(prop);
  }
}

bool TKwLoader::GetProp(int32_t prop, Variant& value) {
  switch (prop) {
    case prQuoteNames:
      value = Variant(QuoteNames);
      return true;
    case prLoaderOption95:
      value = Variant(ResetParams);
      return true;
    default:
      KW_UNKNOWN_PROP(prop);
  }
}

// Reset comes before InternalPrepare because the simple loader's Reset clears the parameters that
// InternalPrepare then adds.
void TKwLoader::DoPrepare() {
  HoldsSharedValues = false;
  if (Trim(TableName).empty()) throw Exception(STableNameNotDefined);
  Reset();
  InternalPrepare();
}

void TKwLoader::Reset() {
  LastRow = -1;
  LoadedRows = 0;
}

void TKwLoader::CheckPutColumnData(int32_t col, int32_t row) {
  if (col < 0 || col >= Columns.Count()) throw Exception(SInvalidColumnNumber);
  // The row may be the current one or the next. With LastRow at -1 just row 1 passes; with LastRow
  // at 4, rows 5 and 6 do.
  if (row < LastRow + 1 || row <= 0 || row > LastRow + 2) throw Exception(SInvalidRowNumber);
}

void TKwLoader::PutColumnData(int32_t col, int32_t row, const Variant& value) {
  CheckPutColumnData(col, row);
  if (!IsPutColumnDataAllowed()) throw Exception(SPutDataOnlyInEvent);
  LastRow = row - 1;
  DoPutColumnData(col, row, value);
}

void TKwLoader::CreateColumns() {
  KW_ASSERT(Connection != nullptr, kAccessUnit);
  if (Trim(TableName).empty()) throw Exception(STableNameNotDefined);
  // The old columns are destroyed here, so pointers to them end. If opening the query fails, the
  // list stays empty.
  Columns.Clear();
  std::unique_ptr<TKwRecordSet> rs = Connection->CreateRecordSet();
  rs->SetTransaction(Transaction);
  // The table name goes into the text as one (possibly qualified) identifier.
  const std::string table = Connection->GetSQLInfo()->NormalizeNameSafe(TableName, QuoteNames);
  rs->SetSQL("SELECT * FROM " + table + " WHERE 1=0");
  rs->Open();
  for (int32_t i = 0; i < rs->Fields->Count(); ++i) {
    TFieldDesc* f = rs->Fields->Items(i);
    if (SkipReadOnly && f->Hidden) continue;
    FillColumn(Columns.Add(NewColumn()), f);
  }
  rs->Close();
}

// ---------------------------------------------------------------- simple loader

TKwSimpleLoader::~TKwSimpleLoader() = default;

TKwCommand* TKwSimpleLoader::GetCommand() {
  if (!command_) {
    command_ = CreateCommand();
    command_->SetProp(prDisableParamParsing, Variant(true));
  }
  return command_.get();
}

// For columns A and B of T the text is INSERT INTO T(A,B) VALUES (?,?). Parameters are added in
// column order, since DoPutColumnData finds a cell's parameter by its column index.
void TKwSimpleLoader::InternalPrepare() {
  TKwCommand* c = GetCommand();
  c->SetConnection(Connection);
  c->SetTransaction(Transaction);
  TSQLInfo* info = c->GetSQLInfo();
  std::string sql = "INSERT INTO " + info->NormalizeNameSafe(TableName, false) + "(";
  for (int32_t i = 0; i < Columns.Count(); ++i) {
    if (i) sql += ",";
    sql += info->NormalizeNameSafe(Columns.Items(i)->Name, QuoteNames);
  }
  sql += ") VALUES (";
  for (int32_t i = 0; i < Columns.Count(); ++i) sql += i ? ",?" : "?";
  sql += ")";
  c->ClearParams();
  c->SetSQL(sql);
  for (int32_t i = 0; i < Columns.Count(); ++i) {
    TParamDesc* p = c->AddParam();
    p->SetName(Columns.Items(i)->Name);
    p->SetParamType(pdInput);
    p->SetDataType(static_cast<TDataTypeCode>(Columns.Items(i)->DataType < 0 ? 0 : Columns.Items(i)->DataType));
    p->SetSize(Columns.Items(i)->Size);
  }
  c->Prepare();
}

bool TKwSimpleLoader::IsPutColumnDataAllowed() { return command_ && !command_->UserSQL.empty(); }

void TKwSimpleLoader::PutColumnData(int32_t col, int32_t row, const Variant& value) {
  // A call that is refused sends nothing: the checks come before the flush.
  CheckPutColumnData(col, row);
  if (!IsPutColumnDataAllowed()) throw Exception(SPutDataOnlyInEvent);
  // Row 2 after row 1: LastRow is 0 and 2 > 1, so row 1 is executed first. Another cell of row 1
  // gives 1 > 1 and flushes nothing.
  if (LastRow != -1 && row > LastRow + 1) FlushRows();
  TKwLoader::PutColumnData(col, row, value);
}

void TKwSimpleLoader::DoPutColumnData(int32_t col, int32_t, const Variant& value) {
  TParamDesc* p = GetCommand()->Params.Items(col);
  if (VarType(value) == varByRef) {
    if (TSharedObject* obj = VariantToSharedObject(value)) {
      // The object must stay alive until FlushRows has executed the command and releases this
      // reference.
      obj->AddRef();
      HoldsSharedValues = true;
    }
  }
  p->SetValue(value);
}

void TKwSimpleLoader::FlushRows() {
  TKwCommand* c = GetCommand();
  c->Execute();
  LoadedRows = LastRow + 1;
  for (int32_t i = 0; i < c->Params.Count(); ++i) {
    TParamDesc* p = c->Params.Items(i);
    if (HoldsSharedValues) {
      const Variant v = p->GetValue();
      if (VarType(v) == varByRef)
        if (TSharedObject* obj = VariantToSharedObject(v)) {
          // The parameter lets go of the object before the release, so it does not refer to one
          // already freed.
          p->SetValue(Variant::Null());
          obj->Release();
        }
    }
    // Without this, a column not assigned in the next row would send this row's value again.
    if (ResetParams) p->SetNull(true);
  }
  HoldsSharedValues = false;
}

void TKwSimpleLoader::DoLoad() {
  // After row 1 alone LastRow and LoadedRows are both 0, so it is sent; a second call finds
  // LoadedRows at 1 and does nothing.
  if (LastRow >= LoadedRows) FlushRows();
}

void TKwSimpleLoader::Finish() {
  GetCommand()->Unprepare();
  Reset();
}

void TKwSimpleLoader::Reset() {
  TKwLoader::Reset();
  if (command_) command_->ClearParams();
}

}  // namespace kw
