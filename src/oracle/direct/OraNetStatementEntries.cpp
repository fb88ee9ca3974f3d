// Direct entry points of statements: prepare, execute, fetch, implicit
// results, binds, defines and describe.
#include <cstring>

#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetDescribe.h"
#include "oracle/direct/OraNetEntryChecks.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetStatement.h"
#include "oracle/direct/OraNetText.h"

namespace kw {

void* DirectStatementEntryPoint(int entry);

namespace {

using TInBind = TNetInBindCallback;
using TOutBind = TNetOutBindCallback;

// The SQL text of a prepare: the caller's text without trailing characters
// up to blank.
std::string PreparedText(bool utf16, const OraText* text, ub4 length) {
  std::string sql = OCITextLenToString(utf16, text, length);
  size_t end = sql.size();
  while (end > 0 && static_cast<unsigned char>(sql[end - 1]) <= ' ') --end;
  sql.resize(end);
  return sql;
}

sword Prepare(TNetServiceContext* context, TNetStatement* st, TNetErrorHandle* error, const OraText* text,
              ub4 length) {
  if (context != nullptr) st->SetServiceContext(context);
  st->SetSql(PreparedText(Utf16Of(st), text, length));
  return st->Prepare(error);
}

sword StmtPrepare(void* stmt, void* errorHandle, const OraText* text, ub4 length, ub4, ub4) {
  auto* st = HandleAs<TNetStatement>(stmt);
  TNetErrorHandle* error;
  if (st == nullptr || !OptionalErrorHandle(errorHandle, error)) return OCI_INVALID_HANDLE;
  return Prepare(nullptr, st, error, text, length);
}

// The statement must already be in *stmt: nothing is allocated here.
sword StmtPrepare2(void* context, void** stmt, void* errorHandle, const OraText* text, ub4 length, const OraText*,
                   ub4, ub4, ub4) {
  auto* ctx = HandleAs<TNetServiceContext>(context);
  auto* st = stmt != nullptr ? HandleAs<TNetStatement>(*stmt) : nullptr;
  TNetErrorHandle* error;
  if (ctx == nullptr || st == nullptr || !OptionalErrorHandle(errorHandle, error)) return OCI_INVALID_HANDLE;
  return Prepare(ctx, st, error, text, length);
}

sword DirectPrepare(void* context, void* stmt, void* errorHandle, const OraText* text, ub4 length, ub4, ub4) {
  auto* ctx = HandleAs<TNetServiceContext>(context);
  auto* st = HandleAs<TNetStatement>(stmt);
  TNetErrorHandle* error;
  if (ctx == nullptr || st == nullptr || !OptionalErrorHandle(errorHandle, error)) return OCI_INVALID_HANDLE;
  return Prepare(ctx, st, error, text, length);
}

sword StmtExecute(void* context, void* stmt, void* errorHandle, ub4 iterations, ub4 rowOffset, const void*, void*,
                  ub4 mode) {
  auto* ctx = HandleAs<TNetServiceContext>(context);
  auto* st = HandleAs<TNetStatement>(stmt);
  TNetErrorHandle* error;
  if (ctx == nullptr || st == nullptr || !OptionalErrorHandle(errorHandle, error)) return OCI_INVALID_HANDLE;
  st->SetServiceContext(ctx);
  if (mode & OCI_DESCRIBE_ONLY) return st->DescribeOnly(error);
  return st->Execute(error, iterations, rowOffset, mode);
}

sword StmtFetch(void* stmt, void* errorHandle, ub4 rows, ub2, ub4) {
  auto* st = HandleAs<TNetStatement>(stmt);
  TNetErrorHandle* error;
  if (st == nullptr || !OptionalErrorHandle(errorHandle, error)) return OCI_INVALID_HANDLE;
  return st->Fetch(error, rows);
}

// The implicit result whose zero-based index is given in the mode argument.
sword StmtGetNextResult(void* stmt, void* errorHandle, void** result, ub4* resultType, ub4 index) {
  auto* st = HandleAs<TNetStatement>(stmt);
  TNetErrorHandle* error;
  if (st == nullptr || !OptionalErrorHandle(errorHandle, error) || result == nullptr) return OCI_INVALID_HANDLE;
  if (index >= st->Children().size()) {
    *result = nullptr;
    return OCI_NO_DATA;
  }
  *result = st->Children()[index]->GetHandle();
  if (resultType != nullptr) *resultType = OCI_RESULT_TYPE_SELECT;
  return OCI_SUCCESS;
}

sword BindByName(void* stmt, void** bind, void* errorHandle, const OraText* name, sb4 nameLength, void* value,
                 sb4 valueSize, ub2 type, void* indicator, ub2* length, ub2* returnCode, ub4 maxElements,
                 ub4* currentElements, ub4) {
  auto* st = HandleAs<TNetStatement>(stmt);
  TNetErrorHandle* error;
  if (st == nullptr || !OptionalErrorHandle(errorHandle, error)) return OCI_INVALID_HANDLE;
  TNetBindParam* b = nullptr;
  const std::string text = OCITextLenToString(Utf16Of(st), name, nameLength > 0 ? ub4(nameLength) : 0);
  const sword status =
      st->BindByName(&b, error, text, value, valueSize, type, indicator, length, maxElements, currentElements);
  for (TNetBindParam* p = b; p != nullptr; p = p->NextSameName) p->ReturnCode = returnCode;
  if (bind != nullptr && b != nullptr) *bind = b->GetHandle();
  return status;
}

sword BindByPos(void* stmt, void** bind, void* errorHandle, ub4 position, void* value, sb4 valueSize, ub2 type,
                void* indicator, ub2* length, ub2* returnCode, ub4 maxElements, ub4* currentElements, ub4) {
  auto* st = HandleAs<TNetStatement>(stmt);
  TNetErrorHandle* error;
  if (st == nullptr || !OptionalErrorHandle(errorHandle, error)) return OCI_INVALID_HANDLE;
  TNetBindParam* b = nullptr;
  const sword status =
      st->BindByPos(&b, error, position, value, valueSize, type, indicator, length, maxElements, currentElements);
  if (b != nullptr) b->ReturnCode = returnCode;
  if (bind != nullptr && b != nullptr) *bind = b->GetHandle();
  return status;
}

sword BindArrayOfStruct(void* bind, void* errorHandle, ub4 valueSkip, ub4 indicatorSkip, ub4 lengthSkip,
                        ub4 returnCodeSkip) {
  auto* b = HandleAs<TNetBindParam>(bind);
  TNetErrorHandle* error;
  if (b == nullptr || !OptionalErrorHandle(errorHandle, error)) return OCI_INVALID_HANDLE;
  return b->SetArrayOfStruct(valueSkip, indicatorSkip, lengthSkip, returnCodeSkip);
}

sword BindDynamic(void* bind, void* errorHandle, void* inContext, TInBind in, void* outContext, TOutBind out) {
  auto* b = HandleAs<TNetBindParam>(bind);
  TNetErrorHandle* error;
  if (b == nullptr || !OptionalErrorHandle(errorHandle, error)) return OCI_INVALID_HANDLE;
  return b->SetDynamicCallbacks(inContext, in, outContext, out);
}

sword DefineByPos(void* stmt, void** define, void* errorHandle, ub4 position, void* value, sb4 valueSize, ub2 type,
                  void* indicator, ub2* length, ub2* returnCode, ub4) {
  auto* st = HandleAs<TNetStatement>(stmt);
  TNetErrorHandle* error;
  if (st == nullptr || !OptionalErrorHandle(errorHandle, error)) return OCI_INVALID_HANDLE;
  TNetDefineParam* d = nullptr;
  const sword status = st->DefineByPos(&d, error, position, value, valueSize, type, indicator, length);
  if (d != nullptr) d->ReturnCode = returnCode;
  if (define != nullptr && d != nullptr) *define = d->GetHandle();
  return status;
}

sword DefineArrayOfStruct(void* define, void* errorHandle, ub4 valueSkip, ub4 indicatorSkip, ub4 lengthSkip,
                          ub4 returnCodeSkip) {
  auto* d = HandleAs<TNetDefineParam>(define);
  TNetErrorHandle* error;
  if (d == nullptr || !OptionalErrorHandle(errorHandle, error)) return OCI_INVALID_HANDLE;
  return d->SetArrayOfStruct(valueSkip, indicatorSkip, lengthSkip, returnCodeSkip);
}

sword DefineDynamic(void* define, void* errorHandle, void* context, TNetDefineCallback callback) {
  auto* d = HandleAs<TNetDefineParam>(define);
  TNetErrorHandle* error;
  if (d == nullptr || !OptionalErrorHandle(errorHandle, error)) return OCI_INVALID_HANDLE;
  return d->SetDynamicCallback(context, callback);
}

// Describe of a named object: procedures, functions, packages and (as
// "unspecified") tables, views and synonyms.
sword DescribeAny(void* context, void* errorHandle, void* object, ub4 objectLength, ub1 pointerType, ub1,
                  ub1 objectType, void* describe) {
  auto* ctx = HandleAs<TNetServiceContext>(context);
  auto* handle = HandleAs<TNetDescribeHandle>(describe);
  TNetErrorHandle* error;
  if (ctx == nullptr || handle == nullptr || !OptionalErrorHandle(errorHandle, error)) return OCI_INVALID_HANDLE;
  switch (objectType) {
    case OCI_PTYPE_UNK:
    case OCI_PTYPE_PROC:
    case OCI_PTYPE_FUNC:
    case OCI_PTYPE_PKG: {
      if (pointerType != OCI_OTYPE_NAME) return OCI_INVALID_HANDLE;
      const std::string name = OCITextLenToString(Utf16Of(ctx), object, objectLength);
      return handle->DescribeObject(*ctx, name, objectType, error);
    }
    case OCI_PTYPE_TYPE:
      // Object types are described from their type descriptors, which come
      // with the object layer.
      if (pointerType != OCI_OTYPE_NAME && pointerType != OCI_OTYPE_PTR) return OCI_INVALID_HANDLE;
      return ctx->ExceptionToError(Exception(net_msg::sNotSupported), error, nullptr);
    default: return OCI_INVALID_HANDLE;
  }
}

template <class F>
void* P(F f) {
  return reinterpret_cast<void*>(f);
}

}  // namespace

void* DirectStatementEntryPoint(int entry) {
  switch (entry) {
    case oci8::OCIStmtPrepare: return P(&StmtPrepare);
    case oci8::OCIStmtPrepare2: return P(&StmtPrepare2);
    case oci8::DirectStmtPrepare: return P(&DirectPrepare);
    case oci8::OCIStmtExecute: return P(&StmtExecute);
    case oci8::OCIStmtFetch: return P(&StmtFetch);
    case oci8::OCIStmtGetNextResult: return P(&StmtGetNextResult);
    case oci8::OCIBindByName: return P(&BindByName);
    case oci8::OCIBindByPos: return P(&BindByPos);
    case oci8::OCIBindArrayOfStruct: return P(&BindArrayOfStruct);
    case oci8::OCIBindDynamic: return P(&BindDynamic);
    case oci8::OCIDefineByPos: return P(&DefineByPos);
    case oci8::OCIDefineArrayOfStruct: return P(&DefineArrayOfStruct);
    case oci8::OCIDefineDynamic: return P(&DefineDynamic);
    case oci8::OCIDescribeAny: return P(&DescribeAny);
    default: return nullptr;
  }
}

}  // namespace kw
