// Typed signatures of the client-interface functions the Oracle data access
// calls through the entry-point tables (TOCIEntryTable::Call<Fn>), and the
// OCI 7 logon and cursor data areas in the layout the Oracle data access
// reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "oracle/client/OraOCITypes.h"

namespace kw {

// The OCI 7 cursor data area (64 bytes): the fields the data access reads.
#pragma pack(push, 1)
struct TOCI7Cda {
  sb2 V2ReturnCode;       // 0
  ub2 FunctionType;       // 2
  ub4 RowsProcessed;      // 4
  ub2 ParseErrorOffset;   // 8
  ub1 FunctionCode;       // 10
  ub1 Reserved1;          // 11
  ub2 ReturnCode;         // 12
  ub1 WarningFlags;       // 14
  ub1 Reserved2;          // 15
  sword Reserved3;        // 16
  uint8_t RowId[13];      // 20: the TOCI7RowId layout
  uint8_t Reserved4[31];  // 33
};
#pragma pack(pop)
static_assert(sizeof(TOCI7Cda) == 64);
inline constexpr size_t kOCI7LdaSize = 64;
inline constexpr size_t kOCI7HdaSize = 256;
// Warning flags of a statement compiled with errors (both set).
inline constexpr ub1 kOCI7WarningAny = 0x01;
inline constexpr ub1 kOCI7WarningCompile = 0x20;

// Callbacks of dynamic binds and defines.
using OCICallbackInBind = sb4 (*)(void* context, void* bind, ub4 iteration, ub4 index, void** buffer,
                                  ub4* length, ub1* piece, void** indicator);
using OCICallbackOutBind = sb4 (*)(void* context, void* bind, ub4 iteration, ub4 index, void** buffer,
                                   ub4** length, ub1* piece, void** indicator, ub2** returnCode);
using OCICallbackDefine = sb4 (*)(void* context, void* define, ub4 iteration, void** buffer, ub4** length,
                                  ub1* piece, void** indicator, ub2** returnCode);
// The failover callback and the record OCI_ATTR_FOCBK takes.
using OCICallbackFailover = sb4 (*)(void* svcCtx, void* env, void* context, ub4 type, ub4 event);
struct TOCIFocbkStruct {
  OCICallbackFailover Callback;
  void* Context;
};

namespace ocifn {
// OCI 8+.
using OCIBindArrayOfStruct = sword (*)(void* bind, void* error, ub4 valueSkip, ub4 indicatorSkip,
                                       ub4 lengthSkip, ub4 returnCodeSkip);
using OCIBindByName = sword (*)(void* stmt, void** bind, void* error, const OraText* name, sb4 nameLength,
                                void* value, sb4 valueSize, ub2 type, void* indicator, ub2* length,
                                ub2* returnCode, ub4 maxElements, ub4* currentElements, ub4 mode);
using OCIBindByPos = sword (*)(void* stmt, void** bind, void* error, ub4 position, void* value, sb4 valueSize,
                               ub2 type, void* indicator, ub2* length, ub2* returnCode, ub4 maxElements,
                               ub4* currentElements, ub4 mode);
using OCIBindDynamic = sword (*)(void* bind, void* error, void* inContext, OCICallbackInBind inCallback,
                                 void* outContext, OCICallbackOutBind outCallback);
using OCIBindObject = sword (*)(void* bind, void* error, const void* type, void** instance, ub4* instanceSize,
                                void** indicator, ub4* indicatorSize);
using OCIBreak = sword (*)(void* handle, void* error);
using OCIDefineArrayOfStruct = sword (*)(void* define, void* error, ub4 valueSkip, ub4 indicatorSkip,
                                         ub4 lengthSkip, ub4 returnCodeSkip);
using OCIDefineByPos = sword (*)(void* stmt, void** define, void* error, ub4 position, void* value, sb4 valueSize,
                                 ub2 type, void* indicator, ub2* length, ub2* returnCode, ub4 mode);
using OCIDefineDynamic = sword (*)(void* define, void* error, void* context, OCICallbackDefine callback);
using OCIDefineObject = sword (*)(void* define, void* error, const void* type, void** instance,
                                  ub4* instanceSize, void** indicator, ub4* indicatorSize);
using OCIDescribeAny = sword (*)(void* svcCtx, void* error, void* object, ub4 objectLength, ub1 objectPtrType,
                                 ub1 infoLevel, ub1 objectType, void* describe);
using OCIParamGet = sword (*)(const void* handle, ub4 handleType, void* error, void** param, ub4 position);
using OCIPasswordChange = sword (*)(void* svcCtx, void* error, const OraText* user, ub4 userLength,
                                    const OraText* oldPassword, ub4 oldLength, const OraText* newPassword,
                                    ub4 newLength, ub4 mode);
using OCIServerVersion = sword (*)(void* handle, void* error, OraText* buffer, ub4 bufferSize, ub1 handleType);
using OCISessionRelease = sword (*)(void* svcCtx, void* error, OraText* tag, ub4 tagLength, ub4 mode);
using OCITransCommit = sword (*)(void* svcCtx, void* error, ub4 flags);
using OCITransRollback = sword (*)(void* svcCtx, void* error, ub4 flags);
using OCIPing = sword (*)(void* svcCtx, void* error, ub4 mode);
using OCIStmtExecute = sword (*)(void* svcCtx, void* stmt, void* error, ub4 iterations, ub4 rowOffset,
                                 const void* snapshotIn, void* snapshotOut, ub4 mode);
using OCIStmtFetch = sword (*)(void* stmt, void* error, ub4 rows, ub2 orientation, ub4 mode);
using OCIStmtFetch2 = sword (*)(void* stmt, void* error, ub4 rows, ub2 orientation, sb4 offset, ub4 mode);
using OCIStmtGetPieceInfo = sword (*)(void* stmt, void* error, void** handle, ub4* handleType, ub1* inOut,
                                      ub4* iteration, ub4* index, ub1* piece);
using OCIStmtSetPieceInfo = sword (*)(void* handle, ub4 handleType, void* error, const void* buffer, ub4* length,
                                      ub1 piece, const void* indicator, ub2* returnCode);
using OCIStmtPrepare = sword (*)(void* stmt, void* error, const OraText* text, ub4 textLength, ub4 language,
                                 ub4 mode);
using OCIStmtPrepare2 = sword (*)(void* svcCtx, void** stmt, void* error, const OraText* text, ub4 textLength,
                                  const OraText* key, ub4 keyLength, ub4 language, ub4 mode);
// The statement is passed itself (Direct mode only).
using DirectStmtPrepare = sword (*)(void* svcCtx, void* stmt, void* error, const OraText* text, ub4 textLength,
                                    ub4 language, ub4 mode);
using OCIStmtRelease = sword (*)(void* stmt, void* error, const OraText* key, ub4 keyLength, ub4 mode);
using OCIStmtGetNextResult = sword (*)(void* stmt, void* error, void** result, ub4* resultType, ub4 mode);
using OCIRowidToChar = sword (*)(void* rowid, OraText* buffer, ub2* bufferLength, void* error);
using OCILobIsTemporary = sword (*)(void* env, void* error, void* locator, int* isTemporary);

// OCI 7: logon data area (Lda) and cursor data area (Cda) calls.
using olog = sword (*)(void* lda, ub1* hda, const OraText* user, sword userLength, const OraText* password,
                       sword passwordLength, const OraText* server, sword serverLength, ub4 mode);
using ologof = sword (*)(void* lda);
using ocom = sword (*)(void* lda);
using orol = sword (*)(void* lda);
using oopen = sword (*)(void* cda, void* lda, OraText* dbn, sword dbnLength, sword arraySize, OraText* user,
                        sword userLength);
using oparse = sword (*)(void* cda, const OraText* text, sb4 textLength, sword deferred, ub4 languageFlag);
using oexn = sword (*)(void* cda, sword iterations, sword rowOffset);
using ofen = sword (*)(void* cda, sword rows);
using oclose = sword (*)(void* cda);
using ocan = sword (*)(void* cda);
using obreak = sword (*)(void* lda);
using oerhms = sword (*)(void* lda, sb2 returnCode, OraText* buffer, sword bufferSize);
using onbset = sword (*)(void* lda);
using onbclr = sword (*)(void* lda);
using obndrv = sword (*)(void* cda, const OraText* name, sword nameLength, ub1* value, sword valueLength,
                         sword type, sword scale, sb2* indicator, OraText* format, sword formatLength,
                         sword formatType);
using obndra = sword (*)(void* cda, const OraText* name, sword nameLength, ub1* value, sword valueLength,
                         sword type, sword scale, sb2* indicator, ub2* length, ub2* returnCode, ub4 maxElements,
                         ub4* currentElements, OraText* format, sword formatLength, sword formatType);
using obindps = sword (*)(void* cda, ub1 operation, const OraText* name, sword nameLength, ub1* value,
                          sb4 valueLength, sword type, sword scale, sb2* indicator, ub2* length, ub2* returnCode,
                          sb4 valueSkip, sb4 indicatorSkip, sb4 lengthSkip, sb4 returnCodeSkip, ub4 maxElements,
                          ub4* currentElements, OraText* format, sb4 formatLength, sword formatType);
using odefin = sword (*)(void* cda, sword position, ub1* buffer, sword bufferLength, sword type, sword scale,
                         sb2* indicator, OraText* format, sword formatLength, sword formatType, ub2* length,
                         ub2* returnCode);
using odefinps = sword (*)(void* cda, ub1 operation, sword position, ub1* buffer, sb4 bufferLength, sword type,
                           sword scale, sb2* indicator, OraText* format, sb4 formatLength, sword formatType,
                           ub2* length, ub2* returnCode, sb4 bufferSkip, sb4 indicatorSkip, sb4 lengthSkip,
                           sb4 returnCodeSkip);
using ogetpi = sword (*)(void* cda, ub1* piece, void** context, ub4* iteration, ub4* index);
using osetpi = sword (*)(void* cda, ub1 piece, void* buffer, ub4* length);
// Argument names are 30-byte slots.
using odessp = sword (*)(void* lda, const OraText* name, size_t nameLength, ub1* reserved1, size_t reserved1Length,
                         ub1* reserved2, size_t reserved2Length, ub2* overload, ub2* position, ub2* level,
                         OraText* argumentNames, ub2* argumentNameLengths, ub2* dataType, ub1* hasDefault,
                         ub1* inOut, ub4* length, sb2* precision, sb2* scale, ub1* radix, ub4* spare,
                         ub4* entryCount);
// Direct-path loading (OCI 8.1+).
using OCIDirPathPrepare = sword (*)(void* context, void* svcCtx, void* error);
using OCIDirPathColArrayEntrySet = sword (*)(void* columnArray, void* error, ub4 row, ub2 column, ub1* value,
                                             ub4 length, ub1 flag);
using OCIDirPathColArrayReset = sword (*)(void* columnArray, void* error);
using OCIDirPathColArrayToStream = sword (*)(void* columnArray, void* context, void* stream, void* error,
                                             ub4 rows, ub4 offset);
using OCIDirPathStreamReset = sword (*)(void* stream, void* error);
using OCIDirPathLoadStream = sword (*)(void* context, void* stream, void* error);
using OCIDirPathFinish = sword (*)(void* context, void* error);
}  // namespace ocifn

}  // namespace kw
