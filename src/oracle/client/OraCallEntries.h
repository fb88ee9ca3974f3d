// The entries of the OCI entry-point tables, in table order: an id and the
// function name each entry is looked up by.
#pragma once

// X(id, name) for the 217 entries of the OCI 8+ table.
#define KW_OCI8_ENTRIES(X)                                                                       \
  X(OCIAttrGet, "OCIAttrGet") X(OCIAttrGetInt, "OCIAttrGet") X(OCIAttrSet, "OCIAttrSet")         \
  X(OCIAttrSetInt, "OCIAttrSet") X(OCIBindArrayOfStruct, "OCIBindArrayOfStruct")                 \
  X(OCIBindByName, "OCIBindByName") X(OCIBindByPos, "OCIBindByPos")                              \
  X(OCIBindDynamic, "OCIBindDynamic") X(OCIBindObject, "OCIBindObject") X(OCIBreak, "OCIBreak")  \
  X(OCIDefineArrayOfStruct, "OCIDefineArrayOfStruct") X(OCIDefineByPos, "OCIDefineByPos")        \
  X(OCIDefineDynamic, "OCIDefineDynamic") X(OCIDefineObject, "OCIDefineObject")                  \
  X(OCIDescribeAny, "OCIDescribeAny") X(OCIDescriptorAlloc, "OCIDescriptorAlloc")                \
  X(OCIDescriptorFree, "OCIDescriptorFree") X(OCIEnvInit, "OCIEnvInit")                          \
  X(OCIErrorGet, "OCIErrorGet") X(OCIHandleAlloc, "OCIHandleAlloc")                              \
  X(OCIHandleFree, "OCIHandleFree") X(OCIInitialize, "OCIInitialize")                            \
  X(OCILdaToSvcCtx, "OCILdaToSvcCtx") X(OCIParamGet, "OCIParamGet")                              \
  X(OCIPasswordChange, "OCIPasswordChange") X(OCIReset, "OCIReset")                              \
  X(OCIServerAttach, "OCIServerAttach") X(OCIServerDetach, "OCIServerDetach")                    \
  X(OCIServerVersion, "OCIServerVersion") X(OCISessionBegin, "OCISessionBegin")                  \
  X(OCISessionEnd, "OCISessionEnd") X(OCISessionGet, "OCISessionGet")                            \
  X(OCISessionRelease, "OCISessionRelease") X(OCISessionPoolCreate, "OCISessionPoolCreate")      \
  X(OCISessionPoolDestroy, "OCISessionPoolDestroy") X(OCITransStart, "OCITransStart")            \
  X(OCITransRollback, "OCITransRollback") X(OCITransCommit, "OCITransCommit")                    \
  X(OCITransDetach, "OCITransDetach") X(OCITransPrepare, "OCITransPrepare")                      \
  X(OCITransForget, "OCITransForget") X(OCIStmtExecute, "OCIStmtExecute")                        \
  X(OCIStmtFetch, "OCIStmtFetch") X(OCIStmtFetch2, "OCIStmtFetch2")                              \
  X(OCIStmtGetPieceInfo, "OCIStmtGetPieceInfo") X(OCIStmtPrepare, "OCIStmtPrepare")              \
  X(OCIStmtPrepare2, "OCIStmtPrepare2") X(DirectStmtPrepare, "DirectStmtPrepare")                \
  X(OCIStmtRelease, "OCIStmtRelease") X(OCIStmtGetNextResult, "OCIStmtGetNextResult")            \
  X(OCIStmtSetPieceInfo, "OCIStmtSetPieceInfo") X(OCISvcCtxToLda, "OCISvcCtxToLda")              \
  X(OCILobAppend, "OCILobAppend") X(OCILobAssign, "OCILobAssign")                                \
  X(OCILobCharSetForm, "OCILobCharSetForm") X(OCILobCharSetId, "OCILobCharSetId")                \
  X(OCILobCopy, "OCILobCopy") X(OCILobOpen, "OCILobOpen") X(OCILobClose, "OCILobClose")          \
  X(OCILobIsOpen, "OCILobIsOpen") X(OCILobCreateTemporary, "OCILobCreateTemporary")              \
  X(OCILobFreeTemporary, "OCILobFreeTemporary") X(OCILobIsTemporary, "OCILobIsTemporary")        \
  X(OCILobDisableBuffering, "OCILobDisableBuffering")                                            \
  X(OCILobEnableBuffering, "OCILobEnableBuffering") X(OCILobErase, "OCILobErase")                \
  X(OCILobFileClose, "OCILobFileClose") X(OCILobFileExists, "OCILobFileExists")                  \
  X(OCILobFileGetName, "OCILobFileGetName") X(OCILobFileIsOpen, "OCILobFileIsOpen")              \
  X(OCILobFileOpen, "OCILobFileOpen") X(OCILobFileSetName, "OCILobFileSetName")                  \
  X(OCILobFlushBuffer, "OCILobFlushBuffer") X(OCILobGetLength, "OCILobGetLength")                \
  X(OCILobIsEqual, "OCILobIsEqual") X(OCILobLoadFromFile, "OCILobLoadFromFile")                  \
  X(OCILobLocatorIsInit, "OCILobLocatorIsInit") X(OCILobRead, "OCILobRead")                      \
  X(OCILobRead2, "OCILobRead2") X(OCILobTrim, "OCILobTrim") X(OCILobWrite, "OCILobWrite")        \
  X(OCICacheFlush, "OCICacheFlush") X(OCICacheFree, "OCICacheFree")                              \
  X(OCICacheRefresh, "OCICacheRefresh") X(OCICacheUnmark, "OCICacheUnmark")                      \
  X(OCICacheUnpin, "OCICacheUnpin") X(OCIObjectCopy, "OCIObjectCopy")                            \
  X(OCIObjectExists, "OCIObjectExists") X(OCIObjectFlush, "OCIObjectFlush")                      \
  X(OCIObjectFree, "OCIObjectFree") X(DirectObjectImage, "DirectObjectImage")                    \
  X(DirectObjectText, "DirectObjectText") X(DirectObjectPrefetch, "DirectObjectPrefetch")        \
  X(OCIObjectGetAttr, "OCIObjectGetAttr") X(OCIObjectGetInd, "OCIObjectGetInd")                  \
  X(OCIObjectGetObjectRef, "OCIObjectGetObjectRef")                                              \
  X(OCIObjectGetProperty, "OCIObjectGetProperty") X(OCIObjectGetTypeRef, "OCIObjectGetTypeRef")  \
  X(OCIObjectIsDirty, "OCIObjectIsDirty") X(OCIObjectIsLocked, "OCIObjectIsLocked")              \
  X(OCIObjectLock, "OCIObjectLock") X(OCIObjectMarkDelete, "OCIObjectMarkDelete")                \
  X(OCIObjectMarkDeleteByRef, "OCIObjectMarkDeleteByRef")                                        \
  X(OCIObjectMarkUpdate, "OCIObjectMarkUpdate") X(OCIObjectNew, "OCIObjectNew")                  \
  X(OCIObjectPin, "OCIObjectPin") X(DirectObjectFromRef, "DirectObjectFromRef")                  \
  X(OCIObjectPinCountReset, "OCIObjectPinCountReset") X(OCIObjectPinTable, "OCIObjectPinTable")  \
  X(OCIObjectRefresh, "OCIObjectRefresh") X(OCIObjectSetAttr, "OCIObjectSetAttr")                \
  X(OCIObjectUnmark, "OCIObjectUnmark") X(OCIObjectUnmarkByRef, "OCIObjectUnmarkByRef")          \
  X(OCIObjectUnpin, "OCIObjectUnpin") X(OCITypeByName, "OCITypeByName")                          \
  X(OCITypeByRef, "OCITypeByRef") X(OCICollAppend, "OCICollAppend")                              \
  X(OCICollAssign, "OCICollAssign") X(OCICollAssignElem, "OCICollAssignElem")                    \
  X(OCICollGetElem, "OCICollGetElem") X(OCICollMax, "OCICollMax") X(OCICollSize, "OCICollSize")  \
  X(OCICollTrim, "OCICollTrim") X(OCIDateAssign, "OCIDateAssign")                                \
  X(OCIDateFromText, "OCIDateFromText") X(OCIDateGetDate, "OCIDateGetDate")                      \
  X(OCIDateGetTime, "OCIDateGetTime") X(OCIDateSetDate, "OCIDateSetDate")                        \
  X(OCIDateSetTime, "OCIDateSetTime") X(OCIDateToText, "OCIDateToText")                          \
  X(OCINumberAssign, "OCINumberAssign") X(OCINumberCmp, "OCINumberCmp")                          \
  X(OCINumberFromInt, "OCINumberFromInt") X(OCINumberFromReal, "OCINumberFromReal")              \
  X(OCINumberFromText, "OCINumberFromText") X(OCINumberToInt, "OCINumberToInt")                  \
  X(OCINumberToReal, "OCINumberToReal") X(OCINumberToText, "OCINumberToText")                    \
  X(OCIRefAssign, "OCIRefAssign") X(OCIRefClear, "OCIRefClear")                                  \
  X(OCIRefIsEqual, "OCIRefIsEqual") X(OCIRefIsNull, "OCIRefIsNull")                              \
  X(OCIRefToHex, "OCIRefToHex") X(OCIStringAllocSize, "OCIStringAllocSize")                      \
  X(OCIStringAssign, "OCIStringAssign") X(OCIStringAssignText, "OCIStringAssignText")            \
  X(OCIStringPtr, "OCIStringPtr") X(OCIStringResize, "OCIStringResize")                          \
  X(OCIStringSize, "OCIStringSize") X(OCITableDelete, "OCITableDelete")                          \
  X(OCITableExists, "OCITableExists") X(OCITableFirst, "OCITableFirst")                          \
  X(OCITableLast, "OCITableLast") X(OCITableNext, "OCITableNext") X(OCITablePrev, "OCITablePrev") \
  X(OCITableSize, "OCITableSize") X(OCIEnvCreate, "OCIEnvCreate")                                \
  X(OCIEnvNlsCreate, "OCIEnvNlsCreate") X(OCIDirPathAbort, "OCIDirPathAbort")                    \
  X(OCIDirPathColArrayEntryGet, "OCIDirPathColArrayEntryGet")                                    \
  X(OCIDirPathColArrayEntrySet, "OCIDirPathColArrayEntrySet")                                    \
  X(OCIDirPathColArrayRowGet, "OCIDirPathColArrayRowGet")                                        \
  X(OCIDirPathColArrayReset, "OCIDirPathColArrayReset")                                          \
  X(OCIDirPathColArrayToStream, "OCIDirPathColArrayToStream")                                    \
  X(OCIDirPathFinish, "OCIDirPathFinish") X(OCIDirPathLoadStream, "OCIDirPathLoadStream")        \
  X(OCIDirPathPrepare, "OCIDirPathPrepare") X(OCIDirPathStreamReset, "OCIDirPathStreamReset")    \
  X(OCIDateTimeConstruct, "OCIDateTimeConstruct") X(OCIDateTimeCheck, "OCIDateTimeCheck")        \
  X(OCIDateTimeFromText, "OCIDateTimeFromText") X(OCIDateTimeToText, "OCIDateTimeToText")        \
  X(OCIDateTimeGetDate, "OCIDateTimeGetDate") X(OCIDateTimeGetTime, "OCIDateTimeGetTime")        \
  X(OCIDateTimeGetTimeZoneOffset, "OCIDateTimeGetTimeZoneOffset")                                \
  X(OCIDateTimeGetTimeZoneName, "OCIDateTimeGetTimeZoneName")                                    \
  X(OCIDateTimeAssign, "OCIDateTimeAssign") X(OCIDateTimeCompare, "OCIDateTimeCompare")          \
  X(OCIIntervalFromText, "OCIIntervalFromText") X(OCIIntervalToText, "OCIIntervalToText")        \
  X(OCIIntervalCheck, "OCIIntervalCheck") X(OCIIntervalAssign, "OCIIntervalAssign")              \
  X(OCIIntervalCompare, "OCIIntervalCompare") X(OCIIntervalSetYearMonth, "OCIIntervalSetYearMonth") \
  X(OCIIntervalGetYearMonth, "OCIIntervalGetYearMonth")                                          \
  X(OCIIntervalSetDaySecond, "OCIIntervalSetDaySecond")                                          \
  X(OCIIntervalGetDaySecond, "OCIIntervalGetDaySecond")                                          \
  X(OCIIntervalFromNumber, "OCIIntervalFromNumber") X(OCIPing, "OCIPing")                        \
  X(OCIXMLTypeNew, "OCIXMLTypeNew") X(OCIXMLTypeCreateFromSrc, "OCIXMLTypeCreateFromSrc")        \
  X(OCIXMLTypeExtract, "OCIXMLTypeExtract") X(OCIXMLTypeTransform, "OCIXMLTypeTransform")        \
  X(OCIXMLTypeExists, "OCIXMLTypeExists") X(OCIXMLTypeIsSchemaBased, "OCIXMLTypeIsSchemaBased")  \
  X(OCIXMLTypeGetSchema, "OCIXMLTypeGetSchema") X(OCIXMLTypeValidate, "OCIXMLTypeValidate")      \
  X(OCIXMLTypeGetDOM, "OCIXMLTypeGetDOM") X(OCIXMLTypeGetFromDOM, "OCIXMLTypeGetFromDOM")        \
  X(OCIDOMFree, "OCIDOMFree") X(OCIAnyDataAccess, "OCIAnyDataAccess")                            \
  X(OCIAnyDataConvert, "OCIAnyDataConvert") X(OCIAnyDataGetType, "OCIAnyDataGetType")            \
  X(OCIPStreamFromXMLType, "OCIPStreamFromXMLType") X(OCIPStreamRead, "OCIPStreamRead")          \
  X(OCIPStreamClose, "OCIPStreamClose") X(OCIRowidToChar, "OCIRowidToChar")                      \
  X(ociepgoe, "ociepgoe") X(ociepacm, "ociepacm") X(ociepmsg, "ociepmsg")                        \
  X(OCISubscriptionRegister, "OCISubscriptionRegister")                                          \
  X(OCISubscriptionUnRegister, "OCISubscriptionUnRegister")                                      \
  X(OCISubscriptionEnable, "OCISubscriptionEnable")                                              \
  X(OCISubscriptionDisable, "OCISubscriptionDisable") X(OCIRawAssignBytes, "OCIRawAssignBytes")  \
  X(OCIRawPtr, "OCIRawPtr") X(OCIRawSize, "OCIRawSize")

// X(id, name) for the 37 entries of the OCI 7 table.
#define KW_OCI7_ENTRIES(X)                                                                      \
  X(obindps, "obindps") X(obndra, "obndra") X(obndrn, "obndrn") X(obndrv, "obndrv")             \
  X(obreak, "obreak") X(ocan, "ocan") X(oclose, "oclose") X(ocof, "ocof") X(ocom, "ocom")       \
  X(ocon, "ocon") X(odefin, "odefin") X(odefinps, "odefinps") X(odescr, "odescr")               \
  X(odessp, "odessp") X(oerhms, "oerhms") X(oermsg, "oermsg") X(oexec, "oexec")                 \
  X(oexfet, "oexfet") X(oexn, "oexn") X(ofen, "ofen") X(ofetch, "ofetch") X(oflng, "oflng")     \
  X(ognfd, "ognfd") X(olog, "olog") X(ologof, "ologof") X(onbclr, "onbclr")                     \
  X(onbset, "onbset") X(onbtst, "onbtst") X(oopt, "oopt") X(oopen, "oopen")                     \
  X(oparse, "oparse") X(opinit, "opinit") X(orol, "orol") X(ogetpi, "ogetpi")                   \
  X(osetpi, "osetpi") X(sqllda, "sqllda") X(sqlld2, "sqlld2")

namespace kw {

// Entry ids of the tables (kw::oci8::OCIHandleAlloc, kw::oci7::olog ...),
// each table's ids an enumeration of its own.
#define KW_OCI_ENTRY_ID(id, name) id,
namespace oci8 {
enum TEntry : int { KW_OCI8_ENTRIES(KW_OCI_ENTRY_ID) kEntryCount };
static_assert(kEntryCount == 217);
const char* EntryName(int entry);
}  // namespace oci8
namespace oci7 {
enum TEntry : int { KW_OCI7_ENTRIES(KW_OCI_ENTRY_ID) kEntryCount };
static_assert(kEntryCount == 37);
const char* EntryName(int entry);
}  // namespace oci7
#undef KW_OCI_ENTRY_ID

}  // namespace kw
