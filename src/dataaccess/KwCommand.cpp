#include "dataaccess/KwCommand.h"

#include "base/KwLexemList.h"
#include "base/KwTextUtils.h"
#include "conversion/KwDataTypeMap.Rules.h"
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwConnection.h"
#include "dataaccess/KwPropCodes.h"
#include "dataaccess/KwTransaction.h"

namespace kw {

using namespace sqlcode;

TKwCommand::TKwCommand() = default;

TKwCommand::~TKwCommand() {
  BatchCommand.reset();
  Params.Clear();
}

std::unique_ptr<TSQLInfo> TKwCommand::CreateSQLInfo() { return NewSQLInfo(GetParserClass()); }

void TKwCommand::ParamMarkerHook(std::string&, TSQLParser&, TParamDesc*) {}

bool TKwCommand::RejectParamLexeme(int32_t, int32_t) { return false; }

const TSQLParserClass* TKwCommand::GetParserClass() const { AbstractMethodAssertion(kAccessUnit, __LINE__); }

std::unique_ptr<TKwMapRules> TKwCommand::NewMapRules() const { return std::make_unique<TKwMapRules>(); }

void TKwCommand::Prepare() { SetCursorState(csPrepared); }

void TKwCommand::Unprepare() {
  SetCursorState(csInactive);
  if (BatchCommand && BatchCommand->GetPrepared()) BatchCommand->Unprepare();
}

void TKwCommand::SetCursor(void*) { throw Exception(SOperationNotSupported); }

TSQLInfo* TKwCommand::GetSQLInfo() {
  if (Connection) return Connection->GetSQLInfo();
  if (!SQLInfo) SQLInfo = CreateSQLInfo();
  return SQLInfo.get();
}

void TKwCommand::SetSQL(const std::string& value) {
  ParsedSQLType = qtUnparsed;
  BatchIters = 1;
  BatchOffset = 0;
  UserSQL = value;
  FinalSQL = DisableParamParsing ? value : ParseSQL(value, &Params, std::string());
}

void TKwCommand::ReParse() { FinalSQL = ParseSQL(UserSQL, &Params, std::string()); }

TParamDesc* TKwCommand::AddParam() {
  std::unique_ptr<TParamDesc> p = NewParamDesc();
  TParamDesc* raw = p.get();
  Params.Add(std::move(p));
  raw->Command = this;
  return raw;
}

void TKwCommand::AddParamInfo(const std::string& name, TParamDesc* param, int32_t start, int32_t end) {
  TNvParamInfo info;
  info.Name = name;
  info.Param = param;
  info.StartPosition = start;
  info.EndPosition = end;
  ParamsInfo.Add(std::move(info));
}

std::string TKwCommand::ParseSQL(const std::string& sql, TParamDescs* params, const std::string& renamePrefix) {
  ParamsInfo.Clear();
  if (ParamCheck && params) params->Clear();
  if (sql.find(':') == std::string::npos && sql.find('?') == std::string::npos) return sql;
  ParsedSQLType = qtUnknown;
  TSQLInfo* info = GetSQLInfo();
  const bool supportsReturning = info->SupportsReturning();
  std::string builder;
  builder.reserve(sql.size() + sql.size() / 2);
  auto parser = GetParserClass()->Create(sql);
  parser->OmitBlank = false;
  parser->OmitComment = true;
  parser->QuotedString = true;
  parser->DecimalSeparator = '.';
  size_t last = 0;
  int32_t count = 0;
  int32_t prevCode = lcEnd;
  std::string lex;
  for (;;) {
    const int32_t code = parser->GetNext(lex);
    if (code == lcEnd) break;
    if (code == Colon || code == Question) {
      const size_t markerPos = static_cast<size_t>(parser->GetPrevPos());
      builder.append(sql, last, markerPos - last);
      ProcessMarker(builder, *parser, params, renamePrefix, code, prevCode, count, sql, last);
      ++count;
      last = static_cast<size_t>(parser->GetCurrPos());
    } else if (ParsedSQLType == qtUnknown) {
      if (code == Delete)
        ParsedSQLType = qtDelete;
      else if (code == Insert)
        ParsedSQLType = qtInsert;
      else if (code == Select || code == With)
        ParsedSQLType = qtSelect;
      else if (code == Update)
        ParsedSQLType = qtUpdate;
      else if (info->IsCursorKeyword(code))
        ParsedSQLType = qtCursor;
    } else if (code == Returning && supportsReturning) {
      if (ParsedSQLType == qtInsert) ParsedSQLType = qtInsertReturning;
      if (ParsedSQLType == qtUpdate) ParsedSQLType = qtUpdateReturning;
    }
    prevCode = code;
  }
  if (last < sql.size()) builder.append(sql, last, std::string::npos);
  return builder;
}

void TKwCommand::ProcessMarker(std::string& builder, TSQLParser& parser, TParamDescs* params,
                               const std::string& renamePrefix, int32_t markerCode, int32_t prevCode,
                               int32_t count, const std::string& sql, size_t& last) {
  (void)sql;
  (void)last;
  std::string lex;
  int32_t code = parser.GetNext(lex);
  bool at = false;
  if (code == At) {
    at = true;
    code = parser.GetNext(lex);
  }
  const bool unnamed = code == lcEnd || code == RightParen || code == Comma || code == lcBlank;
  const bool nameCode = code == lcIdent || code == lcNumber || IsKeyword(code);
  if ((!unnamed && !nameCode) || RejectParamLexeme(code, prevCode)) {
    // Literal text: written back as it stood.
    builder += markerCode == Question ? '?' : ':';
    if (at) builder += '@';
    if (code != lcEnd) builder += lex;
    return;
  }
  std::string name;
  if (unnamed) {
    name = "p" + IntToStr(count);
    if (code != lcEnd) parser.BackToLastLexem();
  } else {
    name = at ? "@" + lex : lex;
    if (code == lcNumber) {
      std::string more;
      const int32_t next = parser.GetNext(more);
      if (next == lcIdent)
        name += more;
      else if (next != lcEnd)
        parser.BackToLastLexem();
    }
    TSQLInfo* info = GetSQLInfo();
    if (name.size() >= 2 && name.front() == info->LeftQuote() && name.back() == info->RightQuote())
      name = name.substr(1, name.size() - 2);
  }
  if (params) {
    TParamDesc* param = nullptr;
    if (ParamCheck) {
      param = AddParam();
      param->SetName(name);
    } else if (ParamsInfo.Count() < params->Count()) {
      param = params->Items(ParamsInfo.Count());
    }
    const int32_t start = static_cast<int32_t>(builder.size()) + 1;
    builder += '?';
    const int32_t end = static_cast<int32_t>(builder.size()) + 1;
    AddParamInfo(name, param, start, end);
    ParamMarkerHook(builder, parser, param);
  } else {
    builder += renamePrefix + name;
  }
}

void TKwCommand::DetectSQLType(const std::string& sql) {
  ParsedSQLType = qtUnknown;
  auto parser = GetParserClass()->Create(sql);
  parser->OmitBlank = true;
  parser->OmitComment = true;
  parser->QuotedString = true;
  parser->DecimalSeparator = '.';
  std::string lex;
  const int32_t code = parser->GetNext(lex);
  const bool returning = GetSQLInfo()->SupportsReturning();
  switch (code) {
    case Delete:
      ParsedSQLType = qtDelete;
      break;
    case Insert:
      ParsedSQLType = returning && parser->ToLexem(Returning) != lcEnd ? qtInsertReturning : qtInsert;
      break;
    case Update:
      ParsedSQLType = returning && parser->ToLexem(Returning) != lcEnd ? qtUpdateReturning : qtUpdate;
      break;
    case With:
      ParsedSQLType = qtSelect;
      break;
    case Select: {
      const int32_t found = parser->ToLexemOfSet({From, Into}, false);
      if (found == lcEnd)
        ParsedSQLType = qtSelectProc;
      else if (found == Into)
        ParsedSQLType = qtSelectInto;
      else
        ParsedSQLType = parser->ToLexem(Into) != lcEnd ? qtSelectInto : qtSelect;
      break;
    }
    default:
      ParsedSQLType = GetSQLInfo()->IsCursorKeyword(code) ? qtCursor : qtUnknown;
  }
}

bool TKwCommand::SetProp(int32_t prop, const Variant& value) {
  switch (prop) {
    case prAutoCommit:
      AutoCommit = VarToBoolean(value);
      return true;
    case prParamCheck: {
      const bool v = VarToBoolean(value);
      if (v != ParamCheck) {
        ParamCheck = v;
        if (v && !UserSQL.empty()) ReParse();
      }
      return true;
    }
    case prDisableParamParsing:
      DisableParamParsing = VarToBoolean(value);
      return true;
    case prQuoteNames:
      QuoteNames = VarToBoolean(value);
      return true;
    case prNumberAsScaledBCD:
      NumberAsScaledBCD = VarToBoolean(value);
      return true;
    case prNumberAsDecimalBCD:
      NumberAsDecimalBCD = VarToBoolean(value);
      return true;
    case prIgnored29:
    case prIgnored31:
    case prRowsAffected:
    case prCommandTimeout:
    case prNonBlocking:
      return true;
    case prBatchIters:
      BatchIters = VarToInt32(value);
      return true;
    case prBatchOffset:
      BatchOffset = VarToInt32(value);
      return true;
    default:
      KW_UNKNOWN_PROP(prop);
  }
}

bool TKwCommand::GetProp(int32_t prop, Variant& value) {
  switch (prop) {
    case prParamCheck:
      value = Variant(ParamCheck);
      return true;
    case prDisableParamParsing:
      value = Variant(DisableParamParsing);
      return true;
    case prQuoteNames:
      value = Variant(QuoteNames);
      return true;
    case prIgnored29:
      value = Variant(true);
      return true;
    case prFalse32:
    case prFalse40:
    case prNonBlocking:
      value = Variant(false);
      return true;
    case prRowsAffected:
      value = Variant(RowsAffected);
      return true;
    case prCommandTimeout:
      value = Variant(0);
      return true;
    default:
      KW_UNKNOWN_PROP(prop);
  }
}

// ---------------------------------------------------------------- batches

std::string TKwCommand::BatchSavepointName() const {
  return "SAVEPOINT_BU_" + IntToHex(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)), 16);
}

bool TKwCommand::IsValidBatchSQL() {
  if (ParsedSQLType == qtUnparsed) DetectSQLType();
  switch (ParsedSQLType) {
    case qtInsert:
    case qtUpdate:
    case qtDelete:
    case qtInsertReturning:
    case qtUpdateReturning:
      return true;
    default:
      return false;
  }
}

void TKwCommand::CreateBatchCommand() {
  if (BatchCommand) return;
  KW_ASSERT(Connection != nullptr, kAccessUnit);
  BatchCommand = Connection->NewCommand();
  BatchCommand->BatchOwner = this;
  BatchCommand->SetConnection(Connection);
  BatchCommand->SetProp(prDisableParamParsing, Variant(true));
  BatchCommand->TrimFixedChar = TrimFixedChar;
}

std::string TKwCommand::GetBatchSQL(int32_t, int32_t) { return FinalSQL; }

void TKwCommand::InternalExecuteBatch(int32_t iters, int32_t offset) {
  KW_ASSERT(BatchCommand != nullptr, kAccessUnit);
  BatchCommand->SetSQL(GetBatchSQL(iters, offset));
  BatchCommand->BatchIters = iters;
  BatchCommand->BatchOffset = offset;
  BatchCommand->RowsAffected = 0;
  BatchCommand->Execute();
}

void TKwCommand::ExecuteBatch(int32_t iters, int32_t offset) {
  if (!IsValidBatchSQL()) throw Exception(SNotAllowableForBulk);
  if (Params.Count() > 0 && Params.Items(0)->GetValueCount() < iters + offset)
    throw Exception(SInvalidBatchParamsCount);
  CreateBatchCommand();
  KW_ASSERT(Connection != nullptr, kAccessUnit);
  TKwTransaction* t = Connection->GetInternalTransaction();
  const bool wasActive = t->Active;
  struct LockGuard {
    TKwTransaction* t;
    bool held;
    ~LockGuard() {
      if (held) t->UnlockTransaction();
    }
  } guard{t, wasActive};
  if (wasActive) t->LockTransaction();
  std::string savepointName;
  bool startedHere = false;
  const int32_t n = GetBatchIters(iters);
  try {
    if ((NeedBatchTransaction() || n != iters) && !wasActive) {
      t->StartTransaction();
      startedHere = true;
    }
    if ((NeedBatchSavepoint() || n != iters) && t->GetActive() && wasActive) {
      savepointName = BatchSavepointName();
      t->Savepoint(savepointName);
    }
    InternalExecuteBatch(iters, offset);
    if (t->GetActive() && !wasActive) t->Commit();
  } catch (...) {
    // Roll back what this batch started: its savepoint, or its transaction.
    try {
      if (t->GetActive()) {
        if (!savepointName.empty())
          t->RollbackToSavepoint(savepointName);
        else if (startedHere)
          t->Rollback();
      }
    } catch (...) {
    }
    if (OnBatchExecuted) OnBatchExecuted(false);
    throw;
  }
  if (guard.held) {
    guard.held = false;
    t->UnlockTransaction();
  }
  if (OnBatchExecuted) OnBatchExecuted(true);
}

}  // namespace kw
