#include "oracle/OraLoader.h"

#include <cctype>

#include "base/KwErrors.h"
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwFieldDesc.h"
#include "dataaccess/KwParamDesc.h"
#include "dataaccess/KwPropCodes.h"
#include "dataaccess/KwSQLInfo.h"
#include "oracle/OraCommand.h"
#include "oracle/OraConnection.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraDirPathCalls.h"
#include "oracle/OraMessages.h"
#include "oracle/OraPropCodes.h"

namespace kw {

namespace {

constexpr const char* SDirectPathInDirectMode = "Direct path loading is not supported in Direct mode";

bool IsDateTimeKind(int32_t t) { return (t >= 21 && t <= 24) || (t >= 109 && t <= 111); }

// A name that can stand after ":" as it is.
bool PlainName(const std::string& name) {
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$' && c != '#') return false;
  return true;
}

}  // namespace

void TOCILoaderColumn::SetDataType(int32_t value) {
  if (IsDateTimeKind(DataType) && IsDateTimeKind(value)) return;
  TKwLoaderColumn::SetDataType(value);
}

TOCILoader::TOCILoader() : command_(std::make_unique<TOCICommand>()) {
  SkipReadOnly = false;
  command_->SetProp(prAutoCommit, Variant(true));
  command_->SetProp(prTemporaryLobUpdate, Variant(true));
}

TOCILoader::~TOCILoader() {
  // A load never finished is given up: no rows of it are committed.
  try {
    FreeDirPath();
  } catch (...) {
  }
}

void TOCILoader::SetDirPathCalls(std::unique_ptr<TOCIDirPathCalls> calls) {
  FreeDirPath();
  calls_ = std::move(calls);
}

void TOCILoader::SetConnection(TKwConnection* value) {
  TKwLoader::SetConnection(value);
  oraConnection_ = dynamic_cast<TOCIConnection*>(value);
}

void TOCILoader::FillColumn(TKwLoaderColumn* column, TFieldDesc* field) {
  TKwLoader::FillColumn(column, field);
  auto* c = static_cast<TOCILoaderColumn*>(column);
  switch (field->DataType()) {
    case dtDate: c->DateFormat = "dd.mm.yyyy"; break;
    case dtTime: c->DateFormat = "hh24:mi:ss"; break;
    case dtDateTime: c->DateFormat = "dd.mm.yyyy hh24:mi:ss"; break;
    // time stamps keep their fraction to the microsecond
    case dtSQLTimeStamp:
    case dtOraTimeStampObj:
    case dtOraTimeStampTZObj:
    case dtOraTimeStampLTZObj: c->DateFormat = "dd.mm.yyyy hh24:mi:ss.ff6"; break;
    case dtOraNumberObj:
      c->Size = 0;
      c->Precision = field->Length;
      c->Scale = field->Scale;
      break;
    default: break;
  }
  if (auto* kf = dynamic_cast<TKwFieldDesc*>(field)) c->IsNational = kf->National;
}

bool TOCILoader::SetProp(int32_t prop, const Variant& value) {
  if (prop == prDirectPath) {
    DirectPath = VarToBoolean(value);
    return true;
  }
  return TKwLoader::SetProp(prop, value);
}

bool TOCILoader::GetProp(int32_t prop, Variant& value) {
  if (prop == prDirectPath) {
    value = Variant(DirectPath);
    return true;
  }
  return TKwLoader::GetProp(prop, value);
}

void TOCILoader::Reset() {
  TKwLoader::Reset();
  for (int32_t i = 0; i < Columns.Count(); ++i) {
    TKwLoaderColumn* c = Columns.Items(i);
    const int32_t t = c->DataType;
    int32_t least = 0;
    if ((t >= 7 && t <= 10) || t == 12 || t == 13 || t == 31 || (t >= 103 && t <= 105) || t == 122) least = 4;
    else if (t == 16 || (t >= 18 && t <= 20)) least = 8;
    else if (t >= 21 && t <= 23) least = 7;
    if (least > 0 && c->Size < least) c->Size = least;
    if (least == 0 && c->Size == 0) c->Size = 20;
  }
  if (calls_ && columnArray_) calls_->Check(calls_->ColArrayReset(columnArray_));
  if (calls_ && stream_) calls_->Check(calls_->StreamReset(stream_));
}

void TOCILoader::DoPrepare() {
  TKwLoader::DoPrepare();
  if (oraConnection_ == nullptr) throw Exception(SConnectionClosed);
  if (DirectPath)
    PrepareDirect();
  else
    PrepareArray();
}

void TOCILoader::PrepareArray() {
  command_->SetConnection(oraConnection_);
  TSQLInfo* info = command_->GetSQLInfo();
  // Table and column names go into the text as single identifiers.
  std::string names, values;
  for (int32_t i = 0; i < Columns.Count(); ++i) {
    const std::string name = info->NormalizeNameSafe(Columns.Items(i)->Name, QuoteNames);
    names += (i ? ", " : "") + name;
    values += std::string(i ? ", " : "") + ":" + (PlainName(name) ? name : "P" + std::to_string(i + 1));
  }
  command_->ClearParams();
  command_->SetSQL("INSERT INTO " + info->NormalizeNameSafe(TableName, QuoteNames) + "(" + names + ") VALUES (" +
                   values + ")");
  RowsPerArray = kArrayRows;
  for (int32_t i = 0; i < Columns.Count(); ++i) {
    TKwLoaderColumn* c = Columns.Items(i);
    TParamDesc* p = command_->Params.Items(i);
    // A text field kept in the string heap binds as the inline kind.
    TDataTypeCode type = static_cast<TDataTypeCode>(c->DataType < 0 ? 0 : c->DataType);
    if (type == dtAnsiStringRef) type = dtAnsiString;
    if (type == dtWideStringRef) type = dtWideString;
    p->SetDataType(type);
    p->SetParamType(pdInput);
    const int32_t t = c->DataType;
    p->SetSize((t >= 31 && t <= 33) || (t >= 103 && t <= 105) || t == 122 ? 0 : c->Size);
    p->SetValueCount(RowsPerArray);
    p->SetNational(static_cast<TOCILoaderColumn*>(c)->IsNational);
  }
  command_->Prepare();
}

void TOCILoader::PutColumnData(int32_t col, int32_t row, const Variant& value) {
  if (RowsPerArray > 0 && row > LoadedRows + RowsPerArray) DoLoad();
  CheckPutColumnData(col, row);
  const bool newRow = row - 1 > LastRow;
  LastRow = row - 1;
  if (row <= LoadedRows) throw Exception(SInvalidRowNumber);
  if (DirectPath) {
    if (columnArray_ == nullptr) throw Exception(SPutDataOnlyInEvent);
    // A column not put for a row is NULL, not what the slot held before.
    if (newRow) ClearDirectRow(row);
    PutDirect(static_cast<TOCILoaderColumn*>(Columns.Items(col)), col, row, value);
    return;
  }
  if (!command_->GetPrepared()) throw Exception(SPutDataOnlyInEvent);
  command_->Params.Items(col)->SetItemValue((row - 1) % RowsPerArray, value);
}

void TOCILoader::DoLoad() {
  const int32_t n = LastRow - LoadedRows + 1;
  if (n <= 0) return;
  if (DirectPath) {
    LoadDirect(n);
    return;
  }
  command_->InternalExecuteBatch(n, 0);
  LoadedRows += n;
  // A value not put for a row of the next block is NULL, not this one's.
  for (int32_t i = 0; i < command_->Params.Count(); ++i) {
    TParamDesc* p = command_->Params.Items(i);
    for (int32_t k = 0; k < p->GetValueCount(); ++k) p->SetItemValue(k, Variant::Null());
  }
}

void TOCILoader::Finish() {
  if (DirectPath) {
    FinishDirect();
    TKwLoader::Finish();
    return;
  }
  if (command_->GetPrepared()) {
    DoLoad();
    command_->Unprepare();
    for (int32_t i = 0; i < command_->Params.Count(); ++i) command_->Params.Items(i)->SetValueCount(1);
  }
  TKwLoader::Finish();
}

}  // namespace kw
