// The TTC codes the server reads and writes: message types, function codes,
// option and flag bits, and the Oracle data-type codes of values.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tsrv {

// Message types: the first byte of every TTC message.
constexpr uint8_t kMsgProtocol = 1;
constexpr uint8_t kMsgDataTypes = 2;
constexpr uint8_t kMsgFunction = 3;
constexpr uint8_t kMsgError = 4;       // the end-of-call status, with an error or without
constexpr uint8_t kMsgRowHeader = 6;
constexpr uint8_t kMsgRowData = 7;
constexpr uint8_t kMsgParameter = 8;
constexpr uint8_t kMsgEndOfCall = 9;   // a call's end for clients that read no status
constexpr uint8_t kMsgIoVector = 11;
constexpr uint8_t kMsgLobData = 14;
constexpr uint8_t kMsgDescribe = 16;
constexpr uint8_t kMsgPiggyback = 17;
constexpr uint8_t kMsgServerPiggyback = 23;  // session state the server reports
constexpr uint8_t kMsgImplicitResults = 27;

// The server piggy-back that reports a changed session value as keyword and
// text, to clients whose compile-time capabilities announce it.
constexpr uint8_t kServerPiggybackSync = 5;
constexpr uint16_t kSyncKeywordCurrentSchema = 168;
constexpr uint16_t kSyncKeywordEdition = 172;
constexpr size_t kCcapOci3 = 35;
constexpr uint8_t kCcapOci3SessionSync = 0x20;

// Function codes: the call a function message (or a piggy-back) names.
constexpr uint8_t kFnOpenCursor = 2;
constexpr uint8_t kFnReexecute = 4;
constexpr uint8_t kFnFetch = 5;
constexpr uint8_t kFnCloseCursor = 8;
constexpr uint8_t kFnLogoff = 9;
constexpr uint8_t kFnCommit = 14;
constexpr uint8_t kFnRollback = 15;
constexpr uint8_t kFnDescribeBatch = 43;
constexpr uint8_t kFnVersion = 59;
constexpr uint8_t kFnExecuteLegacy = 71;
constexpr uint8_t kFnReexecuteFetch = 78;
constexpr uint8_t kFnLegacyLogonPassword = 81;  // the legacy logon's second phase
constexpr uint8_t kFnLegacyLogonUser = 82;      // and its first
constexpr uint8_t kFnExecute = 94;
constexpr uint8_t kFnLob = 96;
constexpr uint8_t kFnDescribe = 98;
constexpr uint8_t kFnTpcSwitch = 103;       // a global transaction branch begun, resumed or left
constexpr uint8_t kFnTpcChangeState = 104;  // one prepared, committed or rolled back
constexpr uint8_t kFnCloseCursors = 105;        // piggy-back
constexpr uint8_t kFnAuthPhaseTwo = 115;
constexpr uint8_t kFnAuthPhaseOne = 118;
constexpr uint8_t kFnDescribeAny = 119;
constexpr uint8_t kFnCancelFetches = 120;       // piggy-back, after a fetch error
constexpr uint8_t kFnAqEnqueue = 121;
constexpr uint8_t kFnAqDequeue = 122;
constexpr uint8_t kFnEndToEnd = 135;            // piggy-back: end-to-end attributes
constexpr uint8_t kFnAqArray = 145;             // enqueue or dequeue of many messages
constexpr uint8_t kFnDirectPathPrepare = 128;   // direct path load: the table and its columns
constexpr uint8_t kFnDirectPathStream = 129;    // direct path load: a stream of rows
constexpr uint8_t kFnDirectPathOp = 130;        // direct path load: finish or abort
constexpr uint8_t kFnPing = 147;
constexpr uint8_t kFnSetSchema = 152;           // piggy-back
constexpr uint8_t kFnSessionState = 176;        // piggy-back

// Options of the execute calls (94 and 71).
constexpr uint32_t kOptParse = 0x01;
constexpr uint32_t kOptBind = 0x08;
constexpr uint32_t kOptDefine = 0x10;
constexpr uint32_t kOptExecute = 0x20;
constexpr uint32_t kOptFetch = 0x40;
constexpr uint32_t kOptCommit = 0x100;
constexpr uint32_t kOptBatchErrors = 0x80000;
// The end-to-end attributes a piggy-back sets (its flag bits).
constexpr uint32_t kEndToEndClientId = 0x0001;
constexpr uint32_t kEndToEndModule = 0x0008;
constexpr uint32_t kEndToEndAction = 0x0010;
constexpr uint32_t kEndToEndClientInfo = 0x0100;
constexpr uint32_t kEndToEndDbop = 0x0200;

// Execute flags of call 94.
constexpr uint32_t kExecScrollable = 0x02;
constexpr uint32_t kExecDmlRowCounts = 0x4000;

// Scroll orientations of an execute call on a scrollable cursor.
constexpr uint32_t kOrientCurrent = 0x01;
constexpr uint32_t kOrientFirst = 0x04;
constexpr uint32_t kOrientLast = 0x08;
constexpr uint32_t kOrientAbsolute = 0x20;
constexpr uint32_t kOrientRelative = 0x40;

// Bind metadata: flags, directions and continuation flags.
constexpr uint8_t kBindArray = 0x40;
constexpr uint8_t kBindDirOutput = 0x10;
constexpr uint8_t kBindDirInput = 0x20;
constexpr uint8_t kBindDirInOut = 0x30;
constexpr uint64_t kContLobLength = 0x2000000;  // a LOB's length (and a prefetched part) come with it
// The most binds a statement takes, as Oracle (and PostgreSQL's parameters);
// more are refused with ORA-01745.
constexpr uint32_t kMaxBinds = 65535;

// Status warning flag: a unit was made with compilation errors.
constexpr uint8_t kWarnCompileErrors = 0x20;

// Compile-time capability 23 (LOBs): the client reads a LOB's length and
// chunk size with its locator.
constexpr uint8_t kLobCapsLengthWithLocator = 0x40;

// Operations of the LOB call.
enum LobOp : uint32_t {
    kLobGetLength = 0x0001,
    kLobRead = 0x0002,
    kLobTrim = 0x0020,
    kLobWrite = 0x0040,
    kLobFileOpen = 0x0100,
    kLobFileClose = 0x0200,
    kLobFileIsOpen = 0x0400,
    kLobFileExists = 0x0800,
    kLobCreateTemp = 0x0110,
    kLobFreeTemp = 0x0111,
    kLobGetChunkSize = 0x4000,
    kLobOpen = 0x8000,
    kLobClose = 0x10000,
    kLobIsOpen = 0x11000,
    kLobArray = 0x80000,  // with another operation: it applies to a list of locators
};

// Advanced Queuing: a message id's length, the operations of the array
// call, the delivery-mode flags of messages and calls, the dequeue modes and
// navigation, the visibility of enqueues and dequeues, the keywords of a
// message's extensions.
constexpr uint32_t kAqMsgIdLength = 16;
constexpr uint32_t kAqArrayEnqueue = 0x01;
constexpr uint32_t kAqArrayDequeue = 0x02;
constexpr uint32_t kAqBuffered = 0x02;        // a buffered message (else persistent)
constexpr uint32_t kAqEither = 0x10;          // a dequeue of persistent or buffered messages
enum AqDeqMode : int32_t { kAqBrowse = 1, kAqLocked = 2, kAqRemove = 3, kAqRemoveNoData = 4 };
enum AqNavigation : int32_t { kAqFirstMsg = 1, kAqNextTransaction = 2, kAqNextMsg = 3 };
enum AqVisibility : int32_t { kAqImmediate = 1, kAqOnCommit = 2 };
constexpr int32_t kAqNoWait = 0;
constexpr uint16_t kAqExtAgentName = 64;
constexpr uint16_t kAqExtAgentAddress = 65;
constexpr uint16_t kAqExtAgentProtocol = 66;
constexpr uint16_t kAqExtOriginalMsgId = 69;

// Global transactions. Operations of the switch call, and the flags of
// its start (one of new, join, resume, promote) and of its end.
enum TpcSwitchOp : uint32_t { kTpcStart = 0x01, kTpcDetach = 0x02, kTpcPostDetach = 0x04 };
constexpr uint32_t kTpcBeginNew = 0x01;
constexpr uint32_t kTpcBeginJoin = 0x02;
constexpr uint32_t kTpcBeginResume = 0x04;
constexpr uint32_t kTpcBeginPromote = 0x08;
constexpr uint32_t kTpcSessionless = 0x10;     // a transaction not bound to sessions (not served)
constexpr uint32_t kTpcEndSuspend = 0x100000;
constexpr uint32_t kTpcTwoPhase = 0x1000000;   // change-state flag: a commit in two phases
// Operations of the change-state call, and the states it is given and answers.
enum TpcChangeOp : uint32_t { kTpcCommit = 0x01, kTpcAbort = 0x02, kTpcPrepare = 0x03, kTpcForget = 0x04 };
enum TpcState : uint32_t {
    kTpcStatePrepare = 0,
    kTpcStateRequiresCommit = 1,  // prepared with changes
    kTpcStateCommitted = 2,
    kTpcStateAborted = 3,
    kTpcStateReadOnly = 4,        // nothing to commit; asked of a commit: one phase
    kTpcStateForgotten = 5,       // committed in two phases
};
// The largest parts of a transaction id, and of the context the client echoes.
constexpr uint32_t kXidPartMax = 64;
constexpr uint32_t kXidBytesMax = 128;
constexpr uint32_t kTpcContextMax = 256;
constexpr uint32_t kTpcNameMax = 4096;

// Flags of a described column (its "UDS flags").
constexpr uint32_t kColumnIsJson = 0x100;  // an IS JSON check constraint holds for it

// Oracle data-type codes, as values, columns and binds carry them.
enum OraType : uint8_t {
    kVarchar = 1, kNumber = 2, kBinaryInteger = 3, kLong = 8, kVcs = 9, kRowid = 11, kDate = 12, kRaw = 23,
    kLongRaw = 24, kSb1 = 27, kLongVarchar = 94, kLongVarraw = 95, kChar = 96, kBinaryFloat = 100, kBinaryDouble = 101, kCursor = 102,
    kClob = 112, kBlob = 113, kBfile = 114,
    kTimestamp = 180, kTimestampTz = 181, kIntervalYM = 182, kIntervalDS = 183,
    kIntervalDSExternal = 190,  // INTERVAL DAY TO SECOND as a PL/SQL argument's describe gives it
    kTimestampLtz = 231, kBoolean = 252,
    kNamedType = 109,  // an object, collection or opaque value (a pickled image)
    kRef = 111,        // a REF to a row of an object table (its bytes)
};

// Pickled images of object values. Header flags:
enum ImageFlag : uint8_t {
    kImageOpaque = 0x01,
    kImageNoPrefix = 0x04,      // no type prefix follows the length
    kImageCollection = 0x08,    // a collection's elements follow
    kImageDegenerate = 0x10,    // an object kept in a LOB (not served)
    kImageVersion81 = 0x80,
};
constexpr uint8_t kImageVersion = 1;
constexpr uint8_t kImageMaxShortLength = 245;  // the largest one-byte length
constexpr uint8_t kImageLongLength = 0xFE;     // four bytes of length follow
constexpr uint8_t kImageNull = 0xFF;           // a null value or element
constexpr uint8_t kImageAtomicNull = 0xFD;     // an atomically null object
constexpr uint8_t kImagePrefixOid = 5;         // a type prefix of a version-1 type: the OID follows
constexpr uint8_t kImagePrefixCollection = 1;  // the one-byte prefix of a collection image
// The kind bits of a prefix's first byte; this kind: the type OID follows.
constexpr uint8_t kImagePrefixKindMask = 0x0C;
constexpr uint8_t kImagePrefixKindOid = 0x04;
constexpr uint8_t kCollectionHasIndexes = 0x10;  // collection flags: each element follows its key (index-by table)
constexpr uint16_t kObjTopLevel = 0x01;        // an object value's flags in row data and binds: not inside another
// The raw image of an XMLTYPE: a version byte, a flag word, the document.
constexpr uint8_t kXmlImageVersion = 1;
enum XmlImageFlag : uint32_t { kXmlLob = 0x0001, kXmlString = 0x0004, kXmlSkipNext4 = 0x100000 };

}  // namespace tsrv
