// Typed signatures of the client-interface functions, each paired once with
// its entry id (TEntrySignature), so that a call through an entry-point
// table (TOCIEntryTable::Call<id>) takes its type from the id; and the
// OCI 7 logon and cursor data areas in the layout the Oracle data access
// reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "oracle/client/OraCallEntries.h"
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
using OCIEnvCreate = sword (*)(void**, ub4, void*, void*, void*, void*, size_t, void**);
using OCIEnvNlsCreate = sword (*)(void**, ub4, void*, void*, void*, void*, size_t, void**, ub2,
                                  ub2);
using OCIInitialize = sword (*)(ub4, void*, void*, void*, void*);
using OCIEnvInit = sword (*)(void**, ub4, size_t, void**);
using OCIHandleAlloc = sword (*)(const void*, void**, ub4, size_t, void**);
using OCIHandleFree = sword (*)(void*, ub4);
using OCIDescriptorAlloc = sword (*)(const void*, void**, ub4, size_t, void**);
using OCIDescriptorFree = sword (*)(void*, ub4);
using OCIAttrSet = sword (*)(void*, ub4, void*, ub4, ub4, void*);
using OCIAttrGet = sword (*)(const void*, ub4, void*, ub4*, ub4, void*);
using OCIErrorGet = TOCIErrorGet;
using OCISessionGet = sword (*)(void*, void*, void**, void*, OraText*, ub4, const OraText*, ub4,
                                OraText**, ub4*, int*, ub4);
using OCISvcCtxToLda = sword (*)(void*, void*, void*);
using OCILdaToSvcCtx = sword (*)(void**, void*, void*);
using OCIServerAttach = sword (*)(void*, void*, const OraText*, sb4, ub4);
using OCIServerDetach = sword (*)(void*, void*, ub4);
using OCISessionBegin = sword (*)(void*, void*, void*, ub4, ub4);
using OCISessionEnd = sword (*)(void*, void*, void*, ub4);
using OCIClientVersion = void (*)(sword*, sword*, sword*, sword*, sword*);
using opinit = sword (*)(ub4);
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
using OCITransStart = sword (*)(void* svcCtx, void* error, unsigned int timeout, ub4 flags);
using OCITransFlags = sword (*)(void* svcCtx, void* error, ub4 flags);

// OCI 7: logon data area (Lda) and cursor data area (Cda) calls.
using olog = sword (*)(void* lda, ub1* hda, const OraText* user, sword userLength, const OraText* password,
                       sword passwordLength, const OraText* server, sword serverLength, ub4 mode);
using ologof = sword (*)(void* lda);
using ocom = sword (*)(void* lda);
using orol = sword (*)(void* lda);
using odescr = sword (*)(void* cda, sword position, sb4* size, sb2* type, sb1* name, sb4* nameLength,
                         sb4* displaySize, sb2* precision, sb2* scale, sb2* nullable);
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

// Signatures of the value functions of the client interface.
namespace ocival {
using uword = unsigned int;
using NumberAssign = sword (*)(void* err, const void* from, void* to);
using NumberCmp = sword (*)(void* err, const void* a, const void* b, sword* result);
using NumberFromInt = sword (*)(void* err, const void* value, uword length, uword flag, void* number);
using NumberToInt = sword (*)(void* err, const void* number, uword length, uword flag, void* result);
using NumberFromReal = sword (*)(void* err, const void* value, uword length, void* number);
using NumberToReal = sword (*)(void* err, const void* number, uword length, void* result);
using NumberFromText = sword (*)(void* err, const OraText* text, ub4 length, const OraText* format, ub4 formatLength,
                                 const OraText* nls, ub4 nlsLength, void* number);
using NumberToText = sword (*)(void* err, const void* number, const OraText* format, ub4 formatLength,
                               const OraText* nls, ub4 nlsLength, ub4* size, OraText* buffer);

using DateTimeConstruct = sword (*)(void* env, void* err, void* dt, sb2 year, ub1 month, ub1 day, ub1 hour,
                                    ub1 minute, ub1 second, ub4 fraction, const OraText* zone, size_t zoneLength);
using DateTimeCheck = sword (*)(void* env, void* err, const void* dt, ub4* valid);
using DateTimeToText = sword (*)(void* env, void* err, const void* dt, const OraText* format, ub1 formatLength,
                                 ub1 precision, const OraText* language, size_t languageLength, ub4* size,
                                 OraText* buffer);
using DateTimeGetDate = sword (*)(void* env, void* err, const void* dt, sb2* year, ub1* month, ub1* day);
using DateTimeGetTime = sword (*)(void* env, void* err, void* dt, ub1* hour, ub1* minute, ub1* second,
                                  ub4* fraction);
using DateTimeGetTimeZoneOffset = sword (*)(void* env, void* err, const void* dt, sb1* hour, sb1* minute);
using DateTimeGetTimeZoneName = sword (*)(void* env, void* err, const void* dt, ub1* buffer, ub4* length);
using DateTimeAssign = sword (*)(void* env, void* err, const void* from, void* to);
using DateTimeCompare = sword (*)(void* env, void* err, const void* a, const void* b, sword* result);
using DateTimeFromText = sword (*)(void* env, void* err, const OraText* text, size_t length, const OraText* format,
                                   ub1 formatLength, const OraText* language, size_t languageLength, void* dt);

using IntervalFromText = sword (*)(void* env, void* err, const OraText* text, size_t length, void* interval);
using IntervalToText = sword (*)(void* env, void* err, const void* interval, ub1 leading, ub1 fraction,
                                 OraText* buffer, size_t size, size_t* resultLength);
using IntervalCheck = sword (*)(void* env, void* err, const void* interval, ub4* valid);
using IntervalAssign = sword (*)(void* env, void* err, const void* from, void* to);
using IntervalCompare = sword (*)(void* env, void* err, void* a, void* b, sword* result);
using IntervalSetYearMonth = sword (*)(void* env, void* err, sb4 years, sb4 months, void* interval);
using IntervalGetYearMonth = sword (*)(void* env, void* err, sb4* years, sb4* months, const void* interval);
using IntervalSetDaySecond = sword (*)(void* env, void* err, sb4 days, sb4 hours, sb4 minutes, sb4 seconds,
                                       sb4 fraction, void* interval);
using IntervalGetDaySecond = sword (*)(void* env, void* err, sb4* days, sb4* hours, sb4* minutes, sb4* seconds,
                                       sb4* fraction, const void* interval);
using IntervalFromNumber = sword (*)(void* env, void* err, const void* number, void* interval);
}  // namespace ocival

// Signatures of the XMLTYPE and XML stream functions of the client
// interface. Instances, strings, LOB locators and streams are untyped
// pointers; a stream read's length is bytes in and out.
namespace ocixml {
using XMLTypeNew = sword (*)(void* svc, void* err, ub2 duration, const OraText* schemaUrl, ub4 schemaUrlLength,
                             const OraText* rootElement, ub4 rootElementLength, void** instance);
using XMLTypeCreateFromSrc = sword (*)(void* svc, void* err, ub2 duration, ub1 sourceType, void* source,
                                       sb4 indicator, void** instance);
using PStreamFromXMLType = sword (*)(void* err, void* stream, void* instance, ub4 flags);
using PStreamRead = sword (*)(void* err, void* stream, void* buffer, uint64_t* length, ub4 flags);
using PStreamClose = sword (*)(void* err, void* stream);
// The server-side operations: XPath, transformation and schemas.
using XMLTypeExtract = sword (*)(void* err, void* instance, ub2 duration, const OraText* xpath, ub4 xpathLength,
                                 const OraText* namespaceMap, ub4 namespaceMapLength, void** result);
using XMLTypeTransform = sword (*)(void* err, ub2 duration, void* instance, void* stylesheet, void** result);
using XMLTypeExists = sword (*)(void* err, void* instance, const OraText* xpath, ub4 xpathLength,
                                const OraText* namespaceMap, ub4 namespaceMapLength, ub4* result);
using XMLTypeIsSchemaBased = sword (*)(void* err, void* instance, ub4* result);
using XMLTypeGetSchema = sword (*)(void* err, void* instance, void** schema, OraText** schemaUrl,
                                   ub4* schemaUrlLength, OraText** rootElement, ub4* rootElementLength);
using XMLTypeValidate = sword (*)(void* err, void* instance, const OraText* schemaUrl, ub4 schemaUrlLength,
                                  ub4* result);
}  // namespace ocixml

// Signatures of the ANYDATA functions of the client interface. Access
// hands out the address of the stored value through value (a void**), and
// through indicator either the 2-byte indicator of a scalar or the address
// of an object's, REF's or collection's null-indicator structure.
namespace ocianydata {
using GetType = sword (*)(void* svc, void* err, void* anyData, ub2* typeCode, void** type);
using Access = sword (*)(void* svc, void* err, void* anyData, ub2 typeCode, void* type, void* indicator, void* value,
                         ub4* length);
using Convert = sword (*)(void* svc, void* err, ub2 typeCode, void* type, ub2 duration, const void* indicator,
                          const void* value, ub4 length, void** anyData);
}  // namespace ocianydata

// Signatures of the LOB functions of the client interface.
namespace ocilob {
using oraub8 = uint64_t;
using boolean = int;
using ReadCallback = sword (*)(void* context, const void* buffer, ub4 length, ub1 piece);
using Read = sword (*)(void* svc, void* err, void* locator, ub4* amount, ub4 offset, void* buffer, ub4 bufferLength,
                       void* context, ReadCallback callback, ub2 charsetId, ub1 charsetForm);
using Read2 = sword (*)(void* svc, void* err, void* locator, oraub8* byteAmount, oraub8* charAmount, oraub8 offset,
                        void* buffer, oraub8 bufferLength, ub1 piece, void* context, ReadCallback callback,
                        ub2 charsetId, ub1 charsetForm);
using Write = sword (*)(void* svc, void* err, void* locator, ub4* amount, ub4 offset, void* buffer, ub4 bufferLength,
                        ub1 piece, void* context, ReadCallback callback, ub2 charsetId, ub1 charsetForm);
using Trim = sword (*)(void* svc, void* err, void* locator, ub4 newLength);
using GetLength = sword (*)(void* svc, void* err, void* locator, ub4* length);
using IsTemporary = sword (*)(void* env, void* err, void* locator, boolean* isTemporary);
using LocatorIsInit = sword (*)(void* env, void* err, const void* locator, boolean* isInitialized);
using CharSetForm = sword (*)(void* env, void* err, const void* locator, ub1* charsetForm);
using CreateTemporary = sword (*)(void* svc, void* err, void* locator, ub2 charsetId, ub1 charsetForm, ub1 lobType,
                                  boolean cache, ub2 duration);
using FreeTemporary = sword (*)(void* svc, void* err, void* locator);
using FileOpen = sword (*)(void* svc, void* err, void* file, ub1 mode);
using FileClose = sword (*)(void* svc, void* err, void* file);
using FileExists = sword (*)(void* svc, void* err, void* file, boolean* exists);
using FileIsOpen = sword (*)(void* svc, void* err, void* file, boolean* isOpen);
using FileGetName = sword (*)(void* env, void* err, const void* file, OraText* directory, ub2* directoryLength,
                              OraText* name, ub2* nameLength);
using FileSetName = sword (*)(void* env, void* err, void** file, const OraText* directory, ub2 directoryLength,
                              const OraText* name, ub2 nameLength);
}  // namespace ocilob

// Signatures of the object, collection and string functions of the client
// interface. Instances, collections, strings and type descriptors are
// untyped pointers; element and attribute values are pointers to the value
// (numbers, dates) or the value's handle (strings, LOBs, instances).
namespace ociobj {
using boolean = int;
using OCIInd = sb2;
using ObjectNew = sword (*)(void* env, void* err, const void* svc, ub2 typeCode, void* type, void* table,
                            ub2 duration, boolean value, void** instance);
using ObjectCopy = sword (*)(void* env, void* err, const void* svc, void* source, void* sourceInd, void* target,
                             void* targetInd, void* type, ub2 duration, ub1 option);
using ObjectFree = sword (*)(void* env, void* err, void* instance, ub2 flags);
// A text attribute read with an instance's image: Entry is its index among
// the type's attributes, Offset its slot's place in the value area (both
// must agree). Text is nil for a NULL or empty text; Size is kNoImageText
// where the entry is no text attribute at that place.
struct TImageText {
  ub4 Entry = 0;
  ub4 Offset = 0;
  const OraText* Text = nullptr;
  ub4 Size = 0;
};
inline constexpr ub4 kNoImageText = 0xFFFFFFFF;
// The value storage of an embedded object instance; the instance itself
// for any other value; nil for none. In the same check of the instance,
// indicators (when not nil) gets its indicator struct as OCIObjectGetInd
// gives it, and each of textCount texts is read as DirectObjectText reads
// it (a refused instance leaves both untouched).
using ObjectImage = void* (*)(void* instance, void** indicators, TImageText* texts, ub4 textCount);
// A text attribute of a struct instance read in place: entry is its index
// among the type's attributes, offset its slot's place in the value area
// (both must agree); text is nil for a NULL or empty text. OCI_ERROR when
// the entry is no text attribute at that place.
using ObjectText = sword (*)(void* instance, ub4 entry, ub4 offset, const OraText** text, ub4* size);
// Read-ahead for a walk over many rows' instances: brings into the cache
// what a later DirectObjectImage of instance looks at first (the place of
// its handle check, the instance's first lines). Nothing is read or
// checked, so any value is safe, a freed handle or nil too.
using ObjectPrefetch = void (*)(const void* instance);
using ObjectGetAttr = sword (*)(void* env, void* err, void* instance, void* nullStruct, void* type,
                                const OraText** names, const ub4* lengths, ub4 nameCount, const ub4* indexes,
                                ub4 indexCount, OCIInd* attrNull, void** attrNullStruct, void** attrValue,
                                void** attrType);
using ObjectSetAttr = sword (*)(void* env, void* err, void* instance, void* nullStruct, void* type,
                                const OraText** names, const ub4* lengths, ub4 nameCount, const ub4* indexes,
                                ub4 indexCount, OCIInd nullStatus, const void* attrNullStruct,
                                const void* attrValue);
using ObjectGetInd = sword (*)(void* env, void* err, void* instance, void** nullStruct);
using RefIsNull = boolean (*)(void* env, const void* ref);
// The object a REF points at (pin option, duration, lock option as the
// client library names them).
using ObjectPin = sword (*)(void* env, void* err, void* ref, void* complexObject, int pinOption, ub2 duration,
                            int lockOption, void** object);
// Direct mode's pin: the service context follows the environment.
using ObjectFromRef = sword (*)(void* env, void* svc, void* err, void* ref, void* complexObject, int pinOption,
                                ub2 duration, int lockOption, void** object);
using RefAssign = sword (*)(void* env, void* err, const void* source, void** target);
using RefClear = void (*)(void* env, void* ref);
using RefIsEqual = boolean (*)(void* env, const void* x, const void* y);
using RefToHex = sword (*)(void* env, void* err, const void* ref, OraText* hex, ub4* hexLength);
using TypeByName = sword (*)(void* env, void* err, const void* svc, const OraText* schema, ub4 schemaLength,
                             const OraText* name, ub4 nameLength, const OraText* version, ub4 versionLength,
                             ub2 duration, int option, void** type);
using CollSize = sword (*)(void* env, void* err, const void* coll, sb4* size);
using CollTrim = sword (*)(void* env, void* err, sb4 count, void* coll);
// The declared bound of a VARRAY; 0 for a nested table.
using CollMax = sb4 (*)(void* env, const void* coll);
using CollAppend = sword (*)(void* env, void* err, const void* elem, const void* elemInd, void* coll);
using CollAssign = sword (*)(void* env, void* err, const void* source, void* target);
using CollAssignElem = sword (*)(void* env, void* err, sb4 index, const void* elem, const void* elemInd, void* coll);
using CollGetElem = sword (*)(void* env, void* err, const void* coll, sb4 index, boolean* exists, void** elem,
                              void** elemInd);
using TableNext = sword (*)(void* env, void* err, sb4 index, const void* table, sb4* next, boolean* exists);
using TableDelete = sword (*)(void* env, void* err, sb4 index, void* table);
using StringAllocSize = sword (*)(void* env, void* err, const void* text, ub4* size);
using StringSize = ub4 (*)(void* env, const void* text);
using StringPtr = OraText* (*)(void* env, const void* text);
using StringResize = sword (*)(void* env, void* err, ub4 size, void** text);
using StringAssign = sword (*)(void* env, void* err, const void* source, void** target);
using StringAssignText = sword (*)(void* env, void* err, const OraText* source, ub4 length, void** target);
// RAW values of object attributes and elements (the client library keeps
// them apart from texts).
using RawAssignBytes = sword (*)(void* env, void* err, const ub1* source, ub4 length, void** target);
using RawPtr = ub1* (*)(void* env, const void* raw);
using RawSize = ub4 (*)(void* env, const void* raw);
}  // namespace ociobj

// The signature of each entry the binding calls or Direct mode provides,
// named once by its id. An id without one does not compile in a call.
template <auto Id>
struct TEntrySignature;
template <auto Id>
using TEntryFn = typename TEntrySignature<Id>::type;

#define KW_ENTRY_SIGNATURE(id, fn) \
  template <>                      \
  struct TEntrySignature<id> {     \
    using type = fn;               \
  };

// OCI 8+.
KW_ENTRY_SIGNATURE(oci8::OCIAttrGet, ocifn::OCIAttrGet)
KW_ENTRY_SIGNATURE(oci8::OCIAttrGetInt, ocifn::OCIAttrGet)
KW_ENTRY_SIGNATURE(oci8::OCIAttrSet, ocifn::OCIAttrSet)
KW_ENTRY_SIGNATURE(oci8::OCIAttrSetInt, ocifn::OCIAttrSet)
KW_ENTRY_SIGNATURE(oci8::OCIBindArrayOfStruct, ocifn::OCIBindArrayOfStruct)
KW_ENTRY_SIGNATURE(oci8::OCIBindByName, ocifn::OCIBindByName)
KW_ENTRY_SIGNATURE(oci8::OCIBindByPos, ocifn::OCIBindByPos)
KW_ENTRY_SIGNATURE(oci8::OCIBindDynamic, ocifn::OCIBindDynamic)
KW_ENTRY_SIGNATURE(oci8::OCIBindObject, ocifn::OCIBindObject)
KW_ENTRY_SIGNATURE(oci8::OCIBreak, ocifn::OCIBreak)
KW_ENTRY_SIGNATURE(oci8::OCIDefineArrayOfStruct, ocifn::OCIDefineArrayOfStruct)
KW_ENTRY_SIGNATURE(oci8::OCIDefineByPos, ocifn::OCIDefineByPos)
KW_ENTRY_SIGNATURE(oci8::OCIDefineDynamic, ocifn::OCIDefineDynamic)
KW_ENTRY_SIGNATURE(oci8::OCIDefineObject, ocifn::OCIDefineObject)
KW_ENTRY_SIGNATURE(oci8::OCIDescribeAny, ocifn::OCIDescribeAny)
KW_ENTRY_SIGNATURE(oci8::OCIDescriptorAlloc, ocifn::OCIDescriptorAlloc)
KW_ENTRY_SIGNATURE(oci8::OCIDescriptorFree, ocifn::OCIDescriptorFree)
KW_ENTRY_SIGNATURE(oci8::OCIEnvInit, ocifn::OCIEnvInit)
KW_ENTRY_SIGNATURE(oci8::OCIErrorGet, ocifn::OCIErrorGet)
KW_ENTRY_SIGNATURE(oci8::OCIHandleAlloc, ocifn::OCIHandleAlloc)
KW_ENTRY_SIGNATURE(oci8::OCIHandleFree, ocifn::OCIHandleFree)
KW_ENTRY_SIGNATURE(oci8::OCIInitialize, ocifn::OCIInitialize)
KW_ENTRY_SIGNATURE(oci8::OCILdaToSvcCtx, ocifn::OCILdaToSvcCtx)
KW_ENTRY_SIGNATURE(oci8::OCIParamGet, ocifn::OCIParamGet)
KW_ENTRY_SIGNATURE(oci8::OCIPasswordChange, ocifn::OCIPasswordChange)
KW_ENTRY_SIGNATURE(oci8::OCIServerAttach, ocifn::OCIServerAttach)
KW_ENTRY_SIGNATURE(oci8::OCIServerDetach, ocifn::OCIServerDetach)
KW_ENTRY_SIGNATURE(oci8::OCIServerVersion, ocifn::OCIServerVersion)
KW_ENTRY_SIGNATURE(oci8::OCISessionBegin, ocifn::OCISessionBegin)
KW_ENTRY_SIGNATURE(oci8::OCISessionEnd, ocifn::OCISessionEnd)
KW_ENTRY_SIGNATURE(oci8::OCISessionGet, ocifn::OCISessionGet)
KW_ENTRY_SIGNATURE(oci8::OCISessionRelease, ocifn::OCISessionRelease)
KW_ENTRY_SIGNATURE(oci8::OCITransStart, ocifn::OCITransStart)
KW_ENTRY_SIGNATURE(oci8::OCITransRollback, ocifn::OCITransRollback)
KW_ENTRY_SIGNATURE(oci8::OCITransCommit, ocifn::OCITransCommit)
KW_ENTRY_SIGNATURE(oci8::OCITransDetach, ocifn::OCITransFlags)
KW_ENTRY_SIGNATURE(oci8::OCITransPrepare, ocifn::OCITransFlags)
KW_ENTRY_SIGNATURE(oci8::OCIStmtExecute, ocifn::OCIStmtExecute)
KW_ENTRY_SIGNATURE(oci8::OCIStmtFetch, ocifn::OCIStmtFetch)
KW_ENTRY_SIGNATURE(oci8::OCIStmtFetch2, ocifn::OCIStmtFetch2)
KW_ENTRY_SIGNATURE(oci8::OCIStmtGetPieceInfo, ocifn::OCIStmtGetPieceInfo)
KW_ENTRY_SIGNATURE(oci8::OCIStmtPrepare, ocifn::OCIStmtPrepare)
KW_ENTRY_SIGNATURE(oci8::OCIStmtPrepare2, ocifn::OCIStmtPrepare2)
KW_ENTRY_SIGNATURE(oci8::DirectStmtPrepare, ocifn::DirectStmtPrepare)
KW_ENTRY_SIGNATURE(oci8::OCIStmtRelease, ocifn::OCIStmtRelease)
KW_ENTRY_SIGNATURE(oci8::OCIStmtGetNextResult, ocifn::OCIStmtGetNextResult)
KW_ENTRY_SIGNATURE(oci8::OCIStmtSetPieceInfo, ocifn::OCIStmtSetPieceInfo)
KW_ENTRY_SIGNATURE(oci8::OCISvcCtxToLda, ocifn::OCISvcCtxToLda)
KW_ENTRY_SIGNATURE(oci8::OCILobCharSetForm, ocilob::CharSetForm)
KW_ENTRY_SIGNATURE(oci8::OCILobCreateTemporary, ocilob::CreateTemporary)
KW_ENTRY_SIGNATURE(oci8::OCILobFreeTemporary, ocilob::FreeTemporary)
KW_ENTRY_SIGNATURE(oci8::OCILobIsTemporary, ocilob::IsTemporary)
KW_ENTRY_SIGNATURE(oci8::OCILobFileClose, ocilob::FileClose)
KW_ENTRY_SIGNATURE(oci8::OCILobFileExists, ocilob::FileExists)
KW_ENTRY_SIGNATURE(oci8::OCILobFileGetName, ocilob::FileGetName)
KW_ENTRY_SIGNATURE(oci8::OCILobFileIsOpen, ocilob::FileIsOpen)
KW_ENTRY_SIGNATURE(oci8::OCILobFileOpen, ocilob::FileOpen)
KW_ENTRY_SIGNATURE(oci8::OCILobFileSetName, ocilob::FileSetName)
KW_ENTRY_SIGNATURE(oci8::OCILobGetLength, ocilob::GetLength)
KW_ENTRY_SIGNATURE(oci8::OCILobLocatorIsInit, ocilob::LocatorIsInit)
KW_ENTRY_SIGNATURE(oci8::OCILobRead, ocilob::Read)
KW_ENTRY_SIGNATURE(oci8::OCILobRead2, ocilob::Read2)
KW_ENTRY_SIGNATURE(oci8::OCILobTrim, ocilob::Trim)
KW_ENTRY_SIGNATURE(oci8::OCILobWrite, ocilob::Write)
KW_ENTRY_SIGNATURE(oci8::OCINumberAssign, ocival::NumberAssign)
KW_ENTRY_SIGNATURE(oci8::OCINumberCmp, ocival::NumberCmp)
KW_ENTRY_SIGNATURE(oci8::OCINumberFromInt, ocival::NumberFromInt)
KW_ENTRY_SIGNATURE(oci8::OCINumberFromReal, ocival::NumberFromReal)
KW_ENTRY_SIGNATURE(oci8::OCINumberFromText, ocival::NumberFromText)
KW_ENTRY_SIGNATURE(oci8::OCINumberToInt, ocival::NumberToInt)
KW_ENTRY_SIGNATURE(oci8::OCINumberToReal, ocival::NumberToReal)
KW_ENTRY_SIGNATURE(oci8::OCINumberToText, ocival::NumberToText)
KW_ENTRY_SIGNATURE(oci8::OCIEnvCreate, ocifn::OCIEnvCreate)
KW_ENTRY_SIGNATURE(oci8::OCIEnvNlsCreate, ocifn::OCIEnvNlsCreate)
KW_ENTRY_SIGNATURE(oci8::OCIDirPathColArrayEntrySet, ocifn::OCIDirPathColArrayEntrySet)
KW_ENTRY_SIGNATURE(oci8::OCIDirPathColArrayReset, ocifn::OCIDirPathColArrayReset)
KW_ENTRY_SIGNATURE(oci8::OCIDirPathColArrayToStream, ocifn::OCIDirPathColArrayToStream)
KW_ENTRY_SIGNATURE(oci8::OCIDirPathFinish, ocifn::OCIDirPathFinish)
KW_ENTRY_SIGNATURE(oci8::OCIDirPathLoadStream, ocifn::OCIDirPathLoadStream)
KW_ENTRY_SIGNATURE(oci8::OCIDirPathPrepare, ocifn::OCIDirPathPrepare)
KW_ENTRY_SIGNATURE(oci8::OCIDirPathStreamReset, ocifn::OCIDirPathStreamReset)
KW_ENTRY_SIGNATURE(oci8::OCIDateTimeConstruct, ocival::DateTimeConstruct)
KW_ENTRY_SIGNATURE(oci8::OCIDateTimeCheck, ocival::DateTimeCheck)
KW_ENTRY_SIGNATURE(oci8::OCIDateTimeFromText, ocival::DateTimeFromText)
KW_ENTRY_SIGNATURE(oci8::OCIDateTimeToText, ocival::DateTimeToText)
KW_ENTRY_SIGNATURE(oci8::OCIDateTimeGetDate, ocival::DateTimeGetDate)
KW_ENTRY_SIGNATURE(oci8::OCIDateTimeGetTime, ocival::DateTimeGetTime)
KW_ENTRY_SIGNATURE(oci8::OCIDateTimeGetTimeZoneOffset, ocival::DateTimeGetTimeZoneOffset)
KW_ENTRY_SIGNATURE(oci8::OCIDateTimeGetTimeZoneName, ocival::DateTimeGetTimeZoneName)
KW_ENTRY_SIGNATURE(oci8::OCIDateTimeAssign, ocival::DateTimeAssign)
KW_ENTRY_SIGNATURE(oci8::OCIDateTimeCompare, ocival::DateTimeCompare)
KW_ENTRY_SIGNATURE(oci8::OCIIntervalFromText, ocival::IntervalFromText)
KW_ENTRY_SIGNATURE(oci8::OCIIntervalToText, ocival::IntervalToText)
KW_ENTRY_SIGNATURE(oci8::OCIIntervalCheck, ocival::IntervalCheck)
KW_ENTRY_SIGNATURE(oci8::OCIIntervalAssign, ocival::IntervalAssign)
KW_ENTRY_SIGNATURE(oci8::OCIIntervalCompare, ocival::IntervalCompare)
KW_ENTRY_SIGNATURE(oci8::OCIIntervalSetYearMonth, ocival::IntervalSetYearMonth)
KW_ENTRY_SIGNATURE(oci8::OCIIntervalGetYearMonth, ocival::IntervalGetYearMonth)
KW_ENTRY_SIGNATURE(oci8::OCIIntervalSetDaySecond, ocival::IntervalSetDaySecond)
KW_ENTRY_SIGNATURE(oci8::OCIIntervalGetDaySecond, ocival::IntervalGetDaySecond)
KW_ENTRY_SIGNATURE(oci8::OCIIntervalFromNumber, ocival::IntervalFromNumber)
KW_ENTRY_SIGNATURE(oci8::OCIPing, ocifn::OCIPing)
KW_ENTRY_SIGNATURE(oci8::OCIRowidToChar, ocifn::OCIRowidToChar)
KW_ENTRY_SIGNATURE(oci8::OCIObjectNew, ociobj::ObjectNew)
KW_ENTRY_SIGNATURE(oci8::OCIObjectCopy, ociobj::ObjectCopy)
KW_ENTRY_SIGNATURE(oci8::OCIObjectFree, ociobj::ObjectFree)
KW_ENTRY_SIGNATURE(oci8::DirectObjectImage, ociobj::ObjectImage)
KW_ENTRY_SIGNATURE(oci8::DirectObjectText, ociobj::ObjectText)
KW_ENTRY_SIGNATURE(oci8::DirectObjectPrefetch, ociobj::ObjectPrefetch)
KW_ENTRY_SIGNATURE(oci8::OCIObjectGetAttr, ociobj::ObjectGetAttr)
KW_ENTRY_SIGNATURE(oci8::OCIObjectSetAttr, ociobj::ObjectSetAttr)
KW_ENTRY_SIGNATURE(oci8::OCIObjectGetInd, ociobj::ObjectGetInd)
KW_ENTRY_SIGNATURE(oci8::OCIRefIsNull, ociobj::RefIsNull)
KW_ENTRY_SIGNATURE(oci8::OCIObjectPin, ociobj::ObjectPin)
KW_ENTRY_SIGNATURE(oci8::DirectObjectFromRef, ociobj::ObjectFromRef)
KW_ENTRY_SIGNATURE(oci8::OCIRefAssign, ociobj::RefAssign)
KW_ENTRY_SIGNATURE(oci8::OCIRefClear, ociobj::RefClear)
KW_ENTRY_SIGNATURE(oci8::OCIRefIsEqual, ociobj::RefIsEqual)
KW_ENTRY_SIGNATURE(oci8::OCIRefToHex, ociobj::RefToHex)
KW_ENTRY_SIGNATURE(oci8::OCITypeByName, ociobj::TypeByName)
KW_ENTRY_SIGNATURE(oci8::OCICollSize, ociobj::CollSize)
KW_ENTRY_SIGNATURE(oci8::OCITableSize, ociobj::CollSize)
KW_ENTRY_SIGNATURE(oci8::OCICollTrim, ociobj::CollTrim)
KW_ENTRY_SIGNATURE(oci8::OCICollMax, ociobj::CollMax)
KW_ENTRY_SIGNATURE(oci8::OCICollAppend, ociobj::CollAppend)
KW_ENTRY_SIGNATURE(oci8::OCICollAssign, ociobj::CollAssign)
KW_ENTRY_SIGNATURE(oci8::OCICollAssignElem, ociobj::CollAssignElem)
KW_ENTRY_SIGNATURE(oci8::OCICollGetElem, ociobj::CollGetElem)
KW_ENTRY_SIGNATURE(oci8::OCITableNext, ociobj::TableNext)
KW_ENTRY_SIGNATURE(oci8::OCITableDelete, ociobj::TableDelete)
KW_ENTRY_SIGNATURE(oci8::OCIStringAllocSize, ociobj::StringAllocSize)
KW_ENTRY_SIGNATURE(oci8::OCIStringSize, ociobj::StringSize)
KW_ENTRY_SIGNATURE(oci8::OCIStringPtr, ociobj::StringPtr)
KW_ENTRY_SIGNATURE(oci8::OCIStringResize, ociobj::StringResize)
KW_ENTRY_SIGNATURE(oci8::OCIStringAssign, ociobj::StringAssign)
KW_ENTRY_SIGNATURE(oci8::OCIStringAssignText, ociobj::StringAssignText)
KW_ENTRY_SIGNATURE(oci8::OCIRawAssignBytes, ociobj::RawAssignBytes)
KW_ENTRY_SIGNATURE(oci8::OCIRawPtr, ociobj::RawPtr)
KW_ENTRY_SIGNATURE(oci8::OCIRawSize, ociobj::RawSize)
KW_ENTRY_SIGNATURE(oci8::OCIXMLTypeNew, ocixml::XMLTypeNew)
KW_ENTRY_SIGNATURE(oci8::OCIXMLTypeCreateFromSrc, ocixml::XMLTypeCreateFromSrc)
KW_ENTRY_SIGNATURE(oci8::OCIPStreamFromXMLType, ocixml::PStreamFromXMLType)
KW_ENTRY_SIGNATURE(oci8::OCIPStreamRead, ocixml::PStreamRead)
KW_ENTRY_SIGNATURE(oci8::OCIPStreamClose, ocixml::PStreamClose)
KW_ENTRY_SIGNATURE(oci8::OCIAnyDataGetType, ocianydata::GetType)
KW_ENTRY_SIGNATURE(oci8::OCIAnyDataAccess, ocianydata::Access)
KW_ENTRY_SIGNATURE(oci8::OCIAnyDataConvert, ocianydata::Convert)
KW_ENTRY_SIGNATURE(oci8::OCIXMLTypeExtract, ocixml::XMLTypeExtract)
KW_ENTRY_SIGNATURE(oci8::OCIXMLTypeTransform, ocixml::XMLTypeTransform)
KW_ENTRY_SIGNATURE(oci8::OCIXMLTypeExists, ocixml::XMLTypeExists)
KW_ENTRY_SIGNATURE(oci8::OCIXMLTypeIsSchemaBased, ocixml::XMLTypeIsSchemaBased)
KW_ENTRY_SIGNATURE(oci8::OCIXMLTypeGetSchema, ocixml::XMLTypeGetSchema)
KW_ENTRY_SIGNATURE(oci8::OCIXMLTypeValidate, ocixml::XMLTypeValidate)
// OCI 7.
KW_ENTRY_SIGNATURE(oci7::olog, ocifn::olog)
KW_ENTRY_SIGNATURE(oci7::ologof, ocifn::ologof)
KW_ENTRY_SIGNATURE(oci7::ocom, ocifn::ocom)
KW_ENTRY_SIGNATURE(oci7::orol, ocifn::orol)
KW_ENTRY_SIGNATURE(oci7::oopen, ocifn::oopen)
KW_ENTRY_SIGNATURE(oci7::oparse, ocifn::oparse)
KW_ENTRY_SIGNATURE(oci7::oexn, ocifn::oexn)
KW_ENTRY_SIGNATURE(oci7::ofen, ocifn::ofen)
KW_ENTRY_SIGNATURE(oci7::oclose, ocifn::oclose)
KW_ENTRY_SIGNATURE(oci7::ocan, ocifn::ocan)
KW_ENTRY_SIGNATURE(oci7::obreak, ocifn::obreak)
KW_ENTRY_SIGNATURE(oci7::oerhms, ocifn::oerhms)
KW_ENTRY_SIGNATURE(oci7::onbset, ocifn::onbset)
KW_ENTRY_SIGNATURE(oci7::onbclr, ocifn::onbclr)
KW_ENTRY_SIGNATURE(oci7::obndrv, ocifn::obndrv)
KW_ENTRY_SIGNATURE(oci7::obndra, ocifn::obndra)
KW_ENTRY_SIGNATURE(oci7::obindps, ocifn::obindps)
KW_ENTRY_SIGNATURE(oci7::odefin, ocifn::odefin)
KW_ENTRY_SIGNATURE(oci7::odefinps, ocifn::odefinps)
KW_ENTRY_SIGNATURE(oci7::ogetpi, ocifn::ogetpi)
KW_ENTRY_SIGNATURE(oci7::osetpi, ocifn::osetpi)
KW_ENTRY_SIGNATURE(oci7::odessp, ocifn::odessp)
KW_ENTRY_SIGNATURE(oci7::odescr, ocifn::odescr)
KW_ENTRY_SIGNATURE(oci7::opinit, ocifn::opinit)
#undef KW_ENTRY_SIGNATURE

}  // namespace kw
