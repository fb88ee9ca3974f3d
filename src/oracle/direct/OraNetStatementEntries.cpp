// Direct entry points of statements: prepare, execute, fetch, implicit
// results, binds, defines and describe.
#include <cstring>

#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetDescribe.h"
#include "oracle/direct/OraNetEntries.h"
#include "oracle/direct/OraNetEntryChecks.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetStatement.h"
#include "oracle/direct/OraNetText.h"
#include "oracle/direct/OraNetTypeDescriptor.h"

namespace kw {

namespace {

using TInBind = TNetInBindCallback;
using TOutBind = TNetOutBindCallback;

// The SQL text of a prepare: the caller's text without trailing characters
// up to blank.
std::string PreparedText(bool utf16, const OraText* text, ub4 length) {
  // The bytes are taken in the caller's encoding and come back as the module's own 8-bit string,
  // so the trim below works on single bytes in both text modes.
  std::string sql = OCITextLenToString(utf16, text, length);
  // The scan compares bytes as unsigned, because a UTF-8 byte of 0x80 or more would be negative as
  // a signed char and be cut as if it were a control character. "SELECT 1 \n" keeps its first 8
  // bytes, and a text of blanks only becomes empty.
  size_t end = sql.size();
  while (end > 0 && static_cast<unsigned char>(sql[end - 1]) <= ' ') --end;
  sql.resize(end);
  return sql;
}

// The common path of the three prepare entries. The context goes in first, then the text, and the
// statement's own Prepare works on both; a null context leaves the one the statement already has.
sword Prepare(TNetServiceContext* context, TNetStatement* st, TNetErrorHandle* error, const OraText* text,
              ub4 length) {
  if (context != nullptr) st->SetServiceContext(context);
  st->SetSql(PreparedText(Utf16Of(st), text, length));
  return st->Prepare(error);
}

// This entry gets no service context, so the statement stays with its present one. The two
// trailing arguments are accepted for the call's signature and have no effect.
sword StmtPrepare(TNetStatement* st, TOptionalError error, const OraText* text, ub4 length, ub4, ub4) {
  return Prepare(nullptr, st, error, text, length);
}

// The statement must already be in *stmt: nothing is allocated here.
sword StmtPrepare2(TNetServiceContext* ctx, void** stmt, TOptionalError error, const OraText* text, ub4 length, const OraText*,
                   ub4, ub4, ub4) {
  // The caller passes the address of its handle, which is read and not replaced. A null address
  // and a handle that does not resolve to a statement both end in OCI_INVALID_HANDLE.
  auto* st = stmt != nullptr ? HandleAs<TNetStatement>(*stmt) : nullptr;
  if (st == nullptr) return OCI_INVALID_HANDLE;
  return Prepare(ctx, st, error, text, length);
}

sword DirectPrepare(TNetServiceContext* ctx, TNetStatement* st, TOptionalError error, const OraText* text, ub4 length, ub4, ub4) {
  return Prepare(ctx, st, error, text, length);
}

sword StmtExecute(TNetServiceContext* ctx, TNetStatement* st, TOptionalError error, ub4 iterations, ub4 rowOffset, const void*, void*,
                  ub4 mode) {
  // The context is set at each execute, before the branch, because a describe and a real execute
  // both run in it. A statement prepared without a context gets its context here.
  st->SetServiceContext(ctx);
  // Tested as a bit, so describe-only wins over whatever other mode bits are set; the iterations
  // and the row offset then play no part.
  if (mode & OCI_DESCRIBE_ONLY) return st->DescribeOnly(error);
  return st->Execute(error, iterations, rowOffset, mode);
}

// Only the row count reaches the statement. The last two arguments are ignored, so a value given
// there does not change which rows come.
sword StmtFetch(TNetStatement* st, TOptionalError error, ub4 rows, ub2, ub4) {
  return st->Fetch(error, rows);
}

// The implicit result whose zero-based index is given in the mode argument.
sword StmtGetNextResult(TNetStatement* st, TOptionalError, void** result, ub4* resultType, ub4 index) {
  if (result == nullptr) return OCI_INVALID_HANDLE;
  // With two implicit results, indexes 0 and 1 give a handle and index 2 gives a null result with
  // OCI_NO_DATA, which is how a caller looping upwards finds the end. The statement keeps
  // ownership of the child, so the handle is good only until its implicit results are dropped.
  if (index >= st->Children().size()) {
    *result = nullptr;
    return OCI_NO_DATA;
  }
  *result = st->Children()[index]->GetHandle();
  if (resultType != nullptr) *resultType = OCI_RESULT_TYPE_SELECT;
  return OCI_SUCCESS;
}

sword BindByName(TNetStatement* st, void** bind, TOptionalError error, const OraText* name, sb4 nameLength, void* value,
                 sb4 valueSize, ub2 type, void* indicator, ub2* length, ub2* returnCode, ub4 maxElements,
                 ub4* currentElements, ub4) {
  TNetBindParam* b = nullptr;
  // A negative length counts as zero; cast directly to ub4, -1 would become 4294967295 and the
  // read would run far past the name.
  const std::string text = OCITextLenToString(Utf16Of(st), name, nameLength > 0 ? ub4(nameLength) : 0);
  const sword status =
      st->BindByName(&b, error, text, value, valueSize, type, indicator, length, maxElements, currentElements);
  // One name can stand for several placeholders, chained through NextSameName, and each needs the
  // return code pointer. If the bind failed and left b null, the loop does nothing. The caller
  // receives the handle of the chain's first bind.
  for (TNetBindParam* p = b; p != nullptr; p = p->NextSameName) p->ReturnCode = returnCode;
  if (bind != nullptr && b != nullptr) *bind = b->GetHandle();
  return status;
}

sword BindByPos(TNetStatement* st, void** bind, TOptionalError error, ub4 position, void* value, sb4 valueSize, ub2 type,
                void* indicator, ub2* length, ub2* returnCode, ub4 maxElements, ub4* currentElements, ub4) {
  TNetBindParam* b = nullptr;
  const sword status =
      st->BindByPos(&b, error, position, value, valueSize, type, indicator, length, maxElements, currentElements);
  // Only the bind returned for this position gets the return code pointer; unlike a bind by name,
  // no chain is followed.
  if (b != nullptr) b->ReturnCode = returnCode;
  if (bind != nullptr && b != nullptr) *bind = b->GetHandle();
  return status;
}

sword BindArrayOfStruct(TNetBindParam* b, TOptionalError, ub4 valueSkip, ub4 indicatorSkip, ub4 lengthSkip,
                        ub4 returnCodeSkip) {
  // The four skips go to the bind as given, and the error handle is not filled here; the outcome
  // is in the returned status alone.
  return b->SetArrayOfStruct(valueSkip, indicatorSkip, lengthSkip, returnCodeSkip);
}

sword BindDynamic(TNetBindParam* b, TOptionalError, void* inContext, TInBind in, void* outContext, TOutBind out) {
  return b->SetDynamicCallbacks(inContext, in, outContext, out);
}

sword DefineByPos(TNetStatement* st, void** define, TOptionalError error, ub4 position, void* value, sb4 valueSize, ub2 type,
                  void* indicator, ub2* length, ub2* returnCode, ub4) {
  TNetDefineParam* d = nullptr;
  const sword status = st->DefineByPos(&d, error, position, value, valueSize, type, indicator, length);
  // The return code pointer is not an argument of the statement's DefineByPos, so it is stored
  // afterwards, and only when a define came back. The status is returned unchanged either way.
  if (d != nullptr) d->ReturnCode = returnCode;
  if (define != nullptr && d != nullptr) *define = d->GetHandle();
  return status;
}

sword DefineArrayOfStruct(TNetDefineParam* d, TOptionalError, ub4 valueSkip, ub4 indicatorSkip, ub4 lengthSkip,
                          ub4 returnCodeSkip) {
  return d->SetArrayOfStruct(valueSkip, indicatorSkip, lengthSkip, returnCodeSkip);
}

sword DefineDynamic(TNetDefineParam* d, TOptionalError, void* context, TNetDefineCallback callback) {
  return d->SetDynamicCallback(context, callback);
}

// Describe of a named object: procedures, functions, packages and (as
// "unspecified") tables, views and synonyms.
sword DescribeAny(TNetServiceContext* ctx, TOptionalError error, void* object, ub4 objectLength, ub1 pointerType, ub1,
                  ub1 objectType, TNetDescribeHandle* handle) {
  switch (objectType) {
    case OCI_PTYPE_UNK:
    case OCI_PTYPE_PROC:
    case OCI_PTYPE_FUNC:
    case OCI_PTYPE_PKG: {
      // Schema objects can be described by name only; a pointer of another kind is refused before
      // the object argument is read as text.
      if (pointerType != OCI_OTYPE_NAME) return OCI_INVALID_HANDLE;
      const std::string name = OCITextLenToString(Utf16Of(ctx), object, objectLength);
      return handle->DescribeObject(*ctx, name, objectType, error);
    }
    case OCI_PTYPE_TYPE:
      if (pointerType == OCI_OTYPE_NAME)
        return handle->DescribeType(*ctx, OCITextLenToString(Utf16Of(ctx), object, objectLength), error);
      if (pointerType == OCI_OTYPE_PTR) {
        // A pointer must check out as a type descriptor before it is used. The describe handle
        // then takes that descriptor as it is, with no name to look up and no use of the service
        // context.
        auto* type = TNetHandle::Checked<TNetTypeDescriptor>(object);
        if (type == nullptr) return OCI_INVALID_HANDLE;
        handle->SetType(type);
        return OCI_SUCCESS;
      }
      return OCI_INVALID_HANDLE;
    default: return OCI_INVALID_HANDLE;
  }
}

}  // namespace

// The table pairs each OCI call with the function that serves it here. It is built on the first
// call and, being static, outlives the span returned over it. A new entry point needs its row here
// to be found.
std::span<const TDirectEntryInfo> DirectStatementEntries() {
  static const TDirectEntryInfo entries[] = {
      DirectEntry<oci8::OCIStmtPrepare, &StmtPrepare>(),
      DirectEntry<oci8::OCIStmtPrepare2, &StmtPrepare2>(),
      DirectEntry<oci8::DirectStmtPrepare, &DirectPrepare>(),
      DirectEntry<oci8::OCIStmtExecute, &StmtExecute>(),
      DirectEntry<oci8::OCIStmtFetch, &StmtFetch>(),
      DirectEntry<oci8::OCIStmtGetNextResult, &StmtGetNextResult>(),
      DirectEntry<oci8::OCIBindByName, &BindByName>(),
      DirectEntry<oci8::OCIBindByPos, &BindByPos>(),
      DirectEntry<oci8::OCIBindArrayOfStruct, &BindArrayOfStruct>(),
      DirectEntry<oci8::OCIBindDynamic, &BindDynamic>(),
      DirectEntry<oci8::OCIDefineByPos, &DefineByPos>(),
      DirectEntry<oci8::OCIDefineArrayOfStruct, &DefineArrayOfStruct>(),
      DirectEntry<oci8::OCIDefineDynamic, &DefineDynamic>(),
      DirectEntry<oci8::OCIDescribeAny, &DescribeAny>(),
  };
  return entries;
}

}  // namespace kw
