// Names of the numbers that cross the client interface and the Oracle Net
// wire: the client interface's handle and descriptor types, attributes,
// modes, external data types and type codes (the published numbers, named
// as the Oracle Call Interface documentation names them), and the TTC
// message types, function codes and option bits of Direct mode.
//
// The client-interface names live in namespace kw like the interface's own
// types (OraOCITypes.h includes this header); the TTC names live in kw::ttc.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kw {

// ---------------------------------------------------------------------------
// Handle types (OCIHandleAlloc, OCIAttrGet/Set).
constexpr uint32_t OCI_HTYPE_ENV = 1;
constexpr uint32_t OCI_HTYPE_ERROR = 2;
constexpr uint32_t OCI_HTYPE_SVCCTX = 3;
constexpr uint32_t OCI_HTYPE_STMT = 4;
constexpr uint32_t OCI_HTYPE_BIND = 5;
constexpr uint32_t OCI_HTYPE_DEFINE = 6;
constexpr uint32_t OCI_HTYPE_DESCRIBE = 7;
constexpr uint32_t OCI_HTYPE_SERVER = 8;
constexpr uint32_t OCI_HTYPE_SESSION = 9;
constexpr uint32_t OCI_HTYPE_AUTHINFO = OCI_HTYPE_SESSION;
constexpr uint32_t OCI_HTYPE_TRANS = 10;
constexpr uint32_t OCI_HTYPE_COMPLEXOBJECT = 11;
constexpr uint32_t OCI_HTYPE_SECURITY = 12;
constexpr uint32_t OCI_HTYPE_SUBSCRIPTION = 13;
constexpr uint32_t OCI_HTYPE_DIRPATH_CTX = 14;
constexpr uint32_t OCI_HTYPE_DIRPATH_COLUMN_ARRAY = 15;
constexpr uint32_t OCI_HTYPE_DIRPATH_STREAM = 16;
constexpr uint32_t OCI_HTYPE_PROC = 17;
constexpr uint32_t OCI_HTYPE_CPOOL = 26;
constexpr uint32_t OCI_HTYPE_SPOOL = 27;
constexpr uint32_t OCI_HTYPE_ADMIN = 28;
constexpr uint32_t OCI_HTYPE_EVENT = 29;

// Descriptor types (OCIDescriptorAlloc/Free).
constexpr uint32_t OCI_DTYPE_LOB = 50;
constexpr uint32_t OCI_DTYPE_SNAP = 51;
constexpr uint32_t OCI_DTYPE_RSET = 52;
constexpr uint32_t OCI_DTYPE_PARAM = 53;
constexpr uint32_t OCI_DTYPE_ROWID = 54;
constexpr uint32_t OCI_DTYPE_COMPLEXOBJECTCOMP = 55;
constexpr uint32_t OCI_DTYPE_FILE = 56;
constexpr uint32_t OCI_DTYPE_AQENQ_OPTIONS = 57;
constexpr uint32_t OCI_DTYPE_AQDEQ_OPTIONS = 58;
constexpr uint32_t OCI_DTYPE_AQMSG_PROPERTIES = 59;
constexpr uint32_t OCI_DTYPE_AQAGENT = 60;
constexpr uint32_t OCI_DTYPE_LOCATOR = 61;
constexpr uint32_t OCI_DTYPE_INTERVAL_YM = 62;
constexpr uint32_t OCI_DTYPE_INTERVAL_DS = 63;
constexpr uint32_t OCI_DTYPE_AQNFY_DESCRIPTOR = 64;
constexpr uint32_t OCI_DTYPE_DATE = 65;
constexpr uint32_t OCI_DTYPE_TIME = 66;
constexpr uint32_t OCI_DTYPE_TIME_TZ = 67;
constexpr uint32_t OCI_DTYPE_TIMESTAMP = 68;
constexpr uint32_t OCI_DTYPE_TIMESTAMP_TZ = 69;
constexpr uint32_t OCI_DTYPE_TIMESTAMP_LTZ = 70;
constexpr uint32_t OCI_DTYPE_UCB = 71;
constexpr uint32_t OCI_DTYPE_SRVDN = 72;
constexpr uint32_t OCI_DTYPE_SIGNATURE = 73;
// The XML stream descriptor (the interface's first reserved descriptor type).
constexpr uint32_t OCI_DTYPE_RESERVED_1 = 74;
constexpr uint32_t OCI_DTYPE_XML_STREAM = OCI_DTYPE_RESERVED_1;

// ---------------------------------------------------------------------------
// Attributes of handles (OCIAttrGet/Set). Handle attributes and describe
// attributes share the number space, so some numbers carry two names.
constexpr uint32_t OCI_ATTR_FNCODE = 1;
constexpr uint32_t OCI_ATTR_OBJECT = 2;
constexpr uint32_t OCI_ATTR_NONBLOCKING_MODE = 3;
constexpr uint32_t OCI_ATTR_SQLCODE = 4;
constexpr uint32_t OCI_ATTR_ENV = 5;
constexpr uint32_t OCI_ATTR_SERVER = 6;
constexpr uint32_t OCI_ATTR_SESSION = 7;
constexpr uint32_t OCI_ATTR_TRANS = 8;
constexpr uint32_t OCI_ATTR_ROW_COUNT = 9;
constexpr uint32_t OCI_ATTR_SQLFNCODE = 10;
constexpr uint32_t OCI_ATTR_PREFETCH_ROWS = 11;
constexpr uint32_t OCI_ATTR_NESTED_PREFETCH_ROWS = 12;
constexpr uint32_t OCI_ATTR_PREFETCH_MEMORY = 13;
constexpr uint32_t OCI_ATTR_NESTED_PREFETCH_MEMORY = 14;
constexpr uint32_t OCI_ATTR_CHAR_COUNT = 15;
constexpr uint32_t OCI_ATTR_PDSCL = 16;
constexpr uint32_t OCI_ATTR_FSPRECISION = OCI_ATTR_PDSCL;
constexpr uint32_t OCI_ATTR_PDPRC = 17;
constexpr uint32_t OCI_ATTR_LFPRECISION = OCI_ATTR_PDPRC;
constexpr uint32_t OCI_ATTR_PARAM_COUNT = 18;
constexpr uint32_t OCI_ATTR_ROWID = 19;
constexpr uint32_t OCI_ATTR_CHARSET = 20;
constexpr uint32_t OCI_ATTR_NCHAR = 21;
constexpr uint32_t OCI_ATTR_USERNAME = 22;
constexpr uint32_t OCI_ATTR_PASSWORD = 23;
constexpr uint32_t OCI_ATTR_STMT_TYPE = 24;
constexpr uint32_t OCI_ATTR_INTERNAL_NAME = 25;
constexpr uint32_t OCI_ATTR_EXTERNAL_NAME = 26;
constexpr uint32_t OCI_ATTR_XID = 27;
constexpr uint32_t OCI_ATTR_TRANS_LOCK = 28;
constexpr uint32_t OCI_ATTR_TRANS_NAME = 29;
constexpr uint32_t OCI_ATTR_HEAPALLOC = 30;
constexpr uint32_t OCI_ATTR_CHARSET_ID = 31;
constexpr uint32_t OCI_ATTR_ENV_CHARSET_ID = OCI_ATTR_CHARSET_ID;
constexpr uint32_t OCI_ATTR_CHARSET_FORM = 32;
constexpr uint32_t OCI_ATTR_MAXDATA_SIZE = 33;
constexpr uint32_t OCI_ATTR_CACHE_OPT_SIZE = 34;
constexpr uint32_t OCI_ATTR_CACHE_MAX_SIZE = 35;
constexpr uint32_t OCI_ATTR_PINOPTION = 36;
constexpr uint32_t OCI_ATTR_ALLOC_DURATION = 37;
constexpr uint32_t OCI_ATTR_PIN_DURATION = 38;
constexpr uint32_t OCI_ATTR_FDO = 39;
constexpr uint32_t OCI_ATTR_POSTPROCESSING_CALLBACK = 40;
constexpr uint32_t OCI_ATTR_POSTPROCESSING_CONTEXT = 41;
constexpr uint32_t OCI_ATTR_ROWS_RETURNED = 42;
constexpr uint32_t OCI_ATTR_FOCBK = 43;
constexpr uint32_t OCI_ATTR_IN_V8_MODE = 44;
constexpr uint32_t OCI_ATTR_LOBEMPTY = 45;
constexpr uint32_t OCI_ATTR_SESSLANG = 46;
constexpr uint32_t OCI_ATTR_NUM_DML_ERRORS = 73;
constexpr uint32_t OCI_ATTR_DML_ROW_OFFSET = 74;
constexpr uint32_t OCI_ATTR_DATEFORMAT = 75;
constexpr uint32_t OCI_ATTR_BUF_ADDR = 76;
constexpr uint32_t OCI_ATTR_BUF_SIZE = 77;
constexpr uint32_t OCI_ATTR_DIRPATH_MODE = 78;
constexpr uint32_t OCI_ATTR_DIRPATH_NOLOG = 79;
constexpr uint32_t OCI_ATTR_DIRPATH_PARALLEL = 80;
constexpr uint32_t OCI_ATTR_NUM_ROWS = 81;
constexpr uint32_t OCI_ATTR_COL_COUNT = 82;
constexpr uint32_t OCI_ATTR_STREAM_OFFSET = 83;
constexpr uint32_t OCI_ATTR_SHARED_HEAPALLOC = 84;
constexpr uint32_t OCI_ATTR_SERVER_GROUP = 85;
constexpr uint32_t OCI_ATTR_MIGSESSION = 86;
constexpr uint32_t OCI_ATTR_NOCACHE = 87;
constexpr uint32_t OCI_ATTR_PROXY_CREDENTIALS = 99;
constexpr uint32_t OCI_ATTR_INITIAL_CLIENT_ROLES = 100;
constexpr uint32_t OCI_ATTR_TRANS_TIMEOUT = 142;
constexpr uint32_t OCI_ATTR_SERVER_STATUS = 143;
constexpr uint32_t OCI_ATTR_STATEMENT = 144;
constexpr uint32_t OCI_ATTR_MAXCHAR_SIZE = 163;
constexpr uint32_t OCI_ATTR_CURRENT_POSITION = 164;
constexpr uint32_t OCI_ATTR_STMTCACHESIZE = 176;
constexpr uint32_t OCI_ATTR_STMT_STATE = 182;
constexpr uint32_t OCI_ATTR_ROWS_FETCHED = 197;
constexpr uint32_t OCI_ATTR_ENV_UTF16 = 209;
constexpr uint32_t OCI_ATTR_CLIENT_IDENTIFIER = 278;
constexpr uint32_t OCI_ATTR_EDITION = 288;
constexpr uint32_t OCI_ATTR_MODULE = 366;
constexpr uint32_t OCI_ATTR_ACTION = 367;
constexpr uint32_t OCI_ATTR_CLIENT_INFO = 368;
constexpr uint32_t OCI_ATTR_SUBSCR_PORT = 390;
constexpr uint32_t OCI_ATTR_DEFAULT_LOBPREFETCH_SIZE = 438;
constexpr uint32_t OCI_ATTR_LOBPREFETCH_SIZE = 439;
constexpr uint32_t OCI_ATTR_LOBPREFETCH_LENGTH = 440;
constexpr uint32_t OCI_ATTR_IMPLICIT_RESULT_COUNT = 463;
// This module's own statement attribute (Direct mode and its stand-in; a
// client library refuses it): 1 when the last execute of a defined query
// brought other columns, to be described and defined again.
constexpr uint32_t kAttrDescribeChanged = 0x7F01;
// This module's own define attribute (Direct mode only, whose statements
// answer it 1): ub4 1 on a text or raw define makes it packed. Each value
// then goes into the define's store and the row's place (8 bytes) gets its
// address; indicators, lengths and truncation stay as for a plain define.
// The addresses hold until the statement's next call.
constexpr uint32_t kAttrPackedValues = 0x7F02;
// This module's own define attribute, set after kAttrPackedValues: a
// TPackedValueOwner* (oracle/client/OraPackedValueOwner.h; nullptr: none),
// which must outlive the define. Each value that is not NULL then goes
// into room the owner gives and belongs to the caller: a row that repeats
// the last row's value gets a copy, and the addresses hold for good.
constexpr uint32_t kAttrPackedOwner = 0x7F03;

// Attributes of parameter descriptors (describe, columns, binds, defines).
constexpr uint32_t OCI_ATTR_DATA_SIZE = 1;
constexpr uint32_t OCI_ATTR_DATA_TYPE = 2;
constexpr uint32_t OCI_ATTR_DISP_SIZE = 3;
constexpr uint32_t OCI_ATTR_NAME = 4;
constexpr uint32_t OCI_ATTR_PRECISION = 5;
constexpr uint32_t OCI_ATTR_SCALE = 6;
constexpr uint32_t OCI_ATTR_IS_NULL = 7;
constexpr uint32_t OCI_ATTR_TYPE_NAME = 8;
constexpr uint32_t OCI_ATTR_SCHEMA_NAME = 9;
constexpr uint32_t OCI_ATTR_SUB_NAME = 10;
constexpr uint32_t OCI_ATTR_POSITION = 11;
constexpr uint32_t OCI_ATTR_PACKAGE_NAME = 12;
// Tables, views and lists.
constexpr uint32_t OCI_ATTR_NUM_COLS = 102;
constexpr uint32_t OCI_ATTR_LIST_COLUMNS = 103;
constexpr uint32_t OCI_ATTR_RDBA = 104;
constexpr uint32_t OCI_ATTR_CLUSTERED = 105;
constexpr uint32_t OCI_ATTR_PARTITIONED = 106;
constexpr uint32_t OCI_ATTR_INDEX_ONLY = 107;
constexpr uint32_t OCI_ATTR_LIST_ARGUMENTS = 108;
constexpr uint32_t OCI_ATTR_LIST_SUBPROGRAMS = 109;
constexpr uint32_t OCI_ATTR_REF_TDO = 110;
constexpr uint32_t OCI_ATTR_LINK = 111;
constexpr uint32_t OCI_ATTR_MIN = 112;
constexpr uint32_t OCI_ATTR_MAX = 113;
constexpr uint32_t OCI_ATTR_INCR = 114;
constexpr uint32_t OCI_ATTR_CACHE = 115;
constexpr uint32_t OCI_ATTR_ORDER = 116;
constexpr uint32_t OCI_ATTR_HW_MARK = 117;
constexpr uint32_t OCI_ATTR_TYPE_SCHEMA = 118;
constexpr uint32_t OCI_ATTR_TIMESTAMP = 119;
constexpr uint32_t OCI_ATTR_NUM_ATTRS = 120;
constexpr uint32_t OCI_ATTR_NUM_PARAMS = 121;
constexpr uint32_t OCI_ATTR_OBJID = 122;
constexpr uint32_t OCI_ATTR_PTYPE = 123;
constexpr uint32_t OCI_ATTR_PARAM = 124;
constexpr uint32_t OCI_ATTR_OVERLOAD_ID = 125;
constexpr uint32_t OCI_ATTR_TABLESPACE = 126;
constexpr uint32_t OCI_ATTR_TDO = 127;
constexpr uint32_t OCI_ATTR_LTYPE = 128;
constexpr uint32_t OCI_ATTR_PARSE_ERROR_OFFSET = 129;
constexpr uint32_t OCI_ATTR_IS_TEMPORARY = 130;
constexpr uint32_t OCI_ATTR_IS_TYPED = 131;
constexpr uint32_t OCI_ATTR_DURATION = 132;
constexpr uint32_t OCI_ATTR_IS_INVOKER_RIGHTS = 133;
constexpr uint32_t OCI_ATTR_OBJ_NAME = 134;
constexpr uint32_t OCI_ATTR_OBJ_SCHEMA = 135;
constexpr uint32_t OCI_ATTR_OBJ_ID = 136;
// Stored procedures and their arguments.
constexpr uint32_t OCI_ATTR_OVERLOAD = 210;
constexpr uint32_t OCI_ATTR_LEVEL = 211;
constexpr uint32_t OCI_ATTR_HAS_DEFAULT = 212;
constexpr uint32_t OCI_ATTR_IOMODE = 213;
constexpr uint32_t OCI_ATTR_RADIX = 214;
constexpr uint32_t OCI_ATTR_NUM_ARGS = 215;
// Named types, collections and their attributes and methods.
constexpr uint32_t OCI_ATTR_TYPECODE = 216;
constexpr uint32_t OCI_ATTR_COLLECTION_TYPECODE = 217;
constexpr uint32_t OCI_ATTR_VERSION = 218;
constexpr uint32_t OCI_ATTR_IS_INCOMPLETE_TYPE = 219;
constexpr uint32_t OCI_ATTR_IS_SYSTEM_TYPE = 220;
constexpr uint32_t OCI_ATTR_IS_PREDEFINED_TYPE = 221;
constexpr uint32_t OCI_ATTR_IS_TRANSIENT_TYPE = 222;
constexpr uint32_t OCI_ATTR_IS_SYSTEM_GENERATED_TYPE = 223;
constexpr uint32_t OCI_ATTR_HAS_NESTED_TABLE = 224;
constexpr uint32_t OCI_ATTR_HAS_LOB = 225;
constexpr uint32_t OCI_ATTR_HAS_FILE = 226;
constexpr uint32_t OCI_ATTR_COLLECTION_ELEMENT = 227;
constexpr uint32_t OCI_ATTR_NUM_TYPE_ATTRS = 228;
constexpr uint32_t OCI_ATTR_LIST_TYPE_ATTRS = 229;
constexpr uint32_t OCI_ATTR_NUM_TYPE_METHODS = 230;
constexpr uint32_t OCI_ATTR_LIST_TYPE_METHODS = 231;
constexpr uint32_t OCI_ATTR_MAP_METHOD = 232;
constexpr uint32_t OCI_ATTR_ORDER_METHOD = 233;
constexpr uint32_t OCI_ATTR_NUM_ELEMS = 234;
constexpr uint32_t OCI_ATTR_ENCAPSULATION = 235;
constexpr uint32_t OCI_ATTR_IS_SELFISH = 236;
constexpr uint32_t OCI_ATTR_IS_VIRTUAL = 237;
constexpr uint32_t OCI_ATTR_IS_INLINE = 238;
constexpr uint32_t OCI_ATTR_IS_CONSTANT = 239;
constexpr uint32_t OCI_ATTR_HAS_RESULT = 240;
constexpr uint32_t OCI_ATTR_IS_CONSTRUCTOR = 241;
constexpr uint32_t OCI_ATTR_IS_DESTRUCTOR = 242;
constexpr uint32_t OCI_ATTR_IS_OPERATOR = 243;
constexpr uint32_t OCI_ATTR_IS_MAP = 244;
constexpr uint32_t OCI_ATTR_IS_ORDER = 245;
constexpr uint32_t OCI_ATTR_IS_RNDS = 246;
constexpr uint32_t OCI_ATTR_IS_RNPS = 247;
constexpr uint32_t OCI_ATTR_IS_WNDS = 248;
constexpr uint32_t OCI_ATTR_IS_WNPS = 249;
constexpr uint32_t OCI_ATTR_DESC_PUBLIC = 250;
constexpr uint32_t OCI_ATTR_IS_SUBTYPE = 258;
constexpr uint32_t OCI_ATTR_SUPERTYPE_SCHEMA_NAME = 259;
constexpr uint32_t OCI_ATTR_SUPERTYPE_NAME = 260;
constexpr uint32_t OCI_ATTR_LIST_OBJECTS = 261;
constexpr uint32_t OCI_ATTR_NCHARSET_ID = 262;
constexpr uint32_t OCI_ATTR_ENV_NCHARSET_ID = OCI_ATTR_NCHARSET_ID;
constexpr uint32_t OCI_ATTR_LIST_SCHEMAS = 263;
constexpr uint32_t OCI_ATTR_IS_FINAL_TYPE = 279;
constexpr uint32_t OCI_ATTR_IS_INSTANTIABLE_TYPE = 280;
constexpr uint32_t OCI_ATTR_IS_FINAL_METHOD = 281;
constexpr uint32_t OCI_ATTR_IS_INSTANTIABLE_METHOD = 282;
constexpr uint32_t OCI_ATTR_IS_OVERRIDING_METHOD = 283;
constexpr uint32_t OCI_ATTR_DESC_SYNBASE = 284;
constexpr uint32_t OCI_ATTR_CHAR_USED = 285;
constexpr uint32_t OCI_ATTR_CHAR_SIZE = 286;

// Private attributes of the Direct-mode service context (numbers of this
// program, not of the client interface): connection settings that travel
// to the transport before the session begins.
constexpr uint32_t OCI_ATTR_DIRECT_CONNECT_TIMEOUT = 10001;  // 32-bit seconds
constexpr uint32_t OCI_ATTR_DIRECT_IP_VERSION = 10002;       // TIPVersion, first byte
constexpr uint32_t OCI_ATTR_DIRECT_IOHANDLER = 10004;        // TKwIOHandler*
constexpr uint32_t OCI_ATTR_DIRECT_SSL_OPTIONS = 10005;      // TSSLOptions*
constexpr uint32_t OCI_ATTR_DIRECT_HTTP_OPTIONS = 10007;     // THttpOptions*
constexpr uint32_t OCI_ATTR_DIRECT_PROXY_OPTIONS = 10008;    // TProxyOptions*

// ---------------------------------------------------------------------------
// Modes.
constexpr uint32_t OCI_DEFAULT = 0;

// Environment creation (OCIEnvCreate, OCIInitialize).
constexpr uint32_t OCI_THREADED = 0x00000001;
constexpr uint32_t OCI_OBJECT = 0x00000002;
constexpr uint32_t OCI_EVENTS = 0x00000004;
constexpr uint32_t OCI_SHARED = 0x00000010;
constexpr uint32_t OCI_NO_UCB = 0x00000040;
constexpr uint32_t OCI_NO_MUTEX = 0x00000080;
constexpr uint32_t OCI_SHARED_EXT = 0x00000100;
constexpr uint32_t OCI_ALWAYS_BLOCKING = 0x00000400;
constexpr uint32_t OCI_USE_LDAP = 0x00001000;
constexpr uint32_t OCI_REG_LDAPONLY = 0x00002000;
constexpr uint32_t OCI_UTF16 = 0x00004000;
constexpr uint32_t OCI_AFC_PAD_ON = 0x00008000;
constexpr uint32_t OCI_NEW_LENGTH_SEMANTICS = 0x00020000;
constexpr uint32_t OCI_NO_MUTEX_STMT = 0x00040000;
constexpr uint32_t OCI_MUTEX_ENV_ONLY = 0x00080000;
constexpr uint32_t OCI_SUPPRESS_NLS_VALIDATION = 0x00100000;
constexpr uint32_t OCI_MUTEX_TRY = 0x00200000;
constexpr uint32_t OCI_NCHAR_LITERAL_REPLACE_ON = 0x00400000;
constexpr uint32_t OCI_NCHAR_LITERAL_REPLACE_OFF = 0x00800000;
constexpr uint32_t OCI_ENABLE_NLS_VALIDATION = 0x01000000;

// The mode of OCIEnvInit.
constexpr uint32_t OCI_ENV_NO_MUTEX = 0x00000008;

// Credentials (OCISessionBegin).
constexpr uint32_t OCI_CRED_RDBMS = 1;
constexpr uint32_t OCI_CRED_EXT = 2;
constexpr uint32_t OCI_CRED_PROXY = 3;

// Session modes (OCISessionBegin) and the password-change mode.
constexpr uint32_t OCI_MIGRATE = 0x00000001;
constexpr uint32_t OCI_SYSDBA = 0x00000002;
constexpr uint32_t OCI_SYSOPER = 0x00000004;
constexpr uint32_t OCI_PRELIM_AUTH = 0x00000008;
constexpr uint32_t OCI_AUTH = 0x00000008;
constexpr uint32_t OCI_STMT_CACHE = 0x00000040;
constexpr uint32_t OCI_SYSASM = 0x00008000;
constexpr uint32_t OCI_SYSBKP = 0x00020000;
constexpr uint32_t OCI_SYSDGD = 0x00040000;
constexpr uint32_t OCI_SYSKMT = 0x00080000;

// Session pools (OCISessionGet).
constexpr uint32_t OCI_SESSGET_SPOOL = 0x0001;

// Statement prepare: syntax (the language argument).
constexpr uint32_t OCI_NTV_SYNTAX = 1;
constexpr uint32_t OCI_V7_SYNTAX = 2;
constexpr uint32_t OCI_V8_SYNTAX = 3;

// Statement execute.
constexpr uint32_t OCI_BATCH_MODE = 0x00000001;
constexpr uint32_t OCI_EXACT_FETCH = 0x00000002;
constexpr uint32_t OCI_STMT_SCROLLABLE_READONLY = 0x00000008;
constexpr uint32_t OCI_DESCRIBE_ONLY = 0x00000010;
constexpr uint32_t OCI_COMMIT_ON_SUCCESS = 0x00000020;
constexpr uint32_t OCI_NON_BLOCKING = 0x00000040;
constexpr uint32_t OCI_BATCH_ERRORS = 0x00000080;
constexpr uint32_t OCI_PARSE_ONLY = 0x00000100;
constexpr uint32_t OCI_SHOW_DML_WARNINGS = 0x00000400;
constexpr uint32_t OCI_RESULT_CACHE = 0x00020000;
constexpr uint32_t OCI_NO_RESULT_CACHE = 0x00040000;
constexpr uint32_t OCI_RETURN_ROW_COUNT_ARRAY = 0x00100000;

// Statement release (OCIStmtRelease).
constexpr uint32_t OCI_STRLS_CACHE_DELETE = 0x00000010;

// Bind and define.
constexpr uint32_t OCI_SB2_IND_PTR = 0x00000001;
constexpr uint32_t OCI_DATA_AT_EXEC = 0x00000002;
constexpr uint32_t OCI_DYNAMIC_FETCH = 0x00000002;
constexpr uint32_t OCI_PIECEWISE = 0x00000004;
constexpr uint32_t OCI_BIND_SOFT = 0x00000040;
constexpr uint32_t OCI_DEFINE_SOFT = 0x00000080;
constexpr uint32_t OCI_IOV = 0x00000200;

// Pieces of piecewise and callback binds and defines.
constexpr uint8_t OCI_ONE_PIECE = 0;
constexpr uint8_t OCI_FIRST_PIECE = 1;
constexpr uint8_t OCI_NEXT_PIECE = 2;
constexpr uint8_t OCI_LAST_PIECE = 3;

// Callback results.
constexpr int32_t OCI_CONTINUE = -24200;
constexpr int32_t OCI_ROWCBK_DONE = -24201;

// Fetch orientations (OCIStmtFetch, OCIStmtFetch2).
constexpr uint16_t OCI_FETCH_CURRENT = 0x0001;
constexpr uint16_t OCI_FETCH_NEXT = 0x0002;
constexpr uint16_t OCI_FETCH_FIRST = 0x0004;
constexpr uint16_t OCI_FETCH_LAST = 0x0008;
constexpr uint16_t OCI_FETCH_PRIOR = 0x0010;
constexpr uint16_t OCI_FETCH_ABSOLUTE = 0x0020;
constexpr uint16_t OCI_FETCH_RELATIVE = 0x0040;

// Statement types (OCI_ATTR_STMT_TYPE).
constexpr uint16_t OCI_STMT_UNKNOWN = 0;
constexpr uint16_t OCI_STMT_SELECT = 1;
constexpr uint16_t OCI_STMT_UPDATE = 2;
constexpr uint16_t OCI_STMT_DELETE = 3;
constexpr uint16_t OCI_STMT_INSERT = 4;
constexpr uint16_t OCI_STMT_CREATE = 5;
constexpr uint16_t OCI_STMT_DROP = 6;
constexpr uint16_t OCI_STMT_ALTER = 7;
constexpr uint16_t OCI_STMT_BEGIN = 8;
constexpr uint16_t OCI_STMT_DECLARE = 9;
constexpr uint16_t OCI_STMT_CALL = 10;
constexpr uint16_t OCI_STMT_MERGE = 16;

// Statement states (OCI_ATTR_STMT_STATE).
constexpr uint32_t OCI_STMT_STATE_INITIALIZED = 1;
constexpr uint32_t OCI_STMT_STATE_EXECUTED = 2;
constexpr uint32_t OCI_STMT_STATE_END_OF_FETCH = 3;

// Implicit results (OCIStmtGetNextResult).
constexpr uint32_t OCI_RESULT_TYPE_SELECT = 1;

// Transactions (OCITransStart, OCITransCommit).
constexpr uint32_t OCI_TRANS_NEW = 0x00000001;
constexpr uint32_t OCI_TRANS_JOIN = 0x00000002;
constexpr uint32_t OCI_TRANS_RESUME = 0x00000004;
constexpr uint32_t OCI_TRANS_READONLY = 0x00000100;
constexpr uint32_t OCI_TRANS_READWRITE = 0x00000200;
constexpr uint32_t OCI_TRANS_SERIALIZABLE = 0x00000400;
constexpr uint32_t OCI_TRANS_LOOSE = 0x00010000;
constexpr uint32_t OCI_TRANS_TIGHT = 0x00020000;
constexpr uint32_t OCI_TRANS_TWOPHASE = 0x01000000;

// Failover callback results and events.
constexpr int32_t OCI_FO_RETRY = 25410;
constexpr uint32_t OCI_FO_END = 0x00000001;
constexpr uint32_t OCI_FO_ABORT = 0x00000002;
constexpr uint32_t OCI_FO_REAUTH = 0x00000004;
constexpr uint32_t OCI_FO_BEGIN = 0x00000008;
constexpr uint32_t OCI_FO_ERROR = 0x00000010;

// Describe (OCIDescribeAny): how the object is given.
constexpr uint8_t OCI_OTYPE_NAME = 1;
constexpr uint8_t OCI_OTYPE_REF = 2;
constexpr uint8_t OCI_OTYPE_PTR = 3;

// Describe: parameter types (the object type asked for, OCI_ATTR_PTYPE).
constexpr uint8_t OCI_PTYPE_UNK = 0;
constexpr uint8_t OCI_PTYPE_TABLE = 1;
constexpr uint8_t OCI_PTYPE_VIEW = 2;
constexpr uint8_t OCI_PTYPE_PROC = 3;
constexpr uint8_t OCI_PTYPE_FUNC = 4;
constexpr uint8_t OCI_PTYPE_PKG = 5;
constexpr uint8_t OCI_PTYPE_TYPE = 6;
constexpr uint8_t OCI_PTYPE_SYN = 7;
constexpr uint8_t OCI_PTYPE_SEQ = 8;
constexpr uint8_t OCI_PTYPE_COL = 9;
constexpr uint8_t OCI_PTYPE_ARG = 10;
constexpr uint8_t OCI_PTYPE_LIST = 11;
constexpr uint8_t OCI_PTYPE_TYPE_ATTR = 12;
constexpr uint8_t OCI_PTYPE_TYPE_COLL = 13;
constexpr uint8_t OCI_PTYPE_TYPE_METHOD = 14;
constexpr uint8_t OCI_PTYPE_TYPE_ARG = 15;
constexpr uint8_t OCI_PTYPE_TYPE_RESULT = 16;
constexpr uint8_t OCI_PTYPE_SCHEMA = 17;
constexpr uint8_t OCI_PTYPE_DATABASE = 18;

// Describe: list types (OCI_ATTR_LTYPE).
constexpr uint8_t OCI_LTYPE_UNK = 0;
constexpr uint8_t OCI_LTYPE_COLUMN = 1;
constexpr uint8_t OCI_LTYPE_ARG_PROC = 2;
constexpr uint8_t OCI_LTYPE_ARG_FUNC = 3;
constexpr uint8_t OCI_LTYPE_SUBPRG = 4;
constexpr uint8_t OCI_LTYPE_TYPE_ATTR = 5;
constexpr uint8_t OCI_LTYPE_TYPE_METHOD = 6;
constexpr uint8_t OCI_LTYPE_TYPE_ARG_PROC = 7;
constexpr uint8_t OCI_LTYPE_TYPE_ARG_FUNC = 8;
constexpr uint8_t OCI_LTYPE_SCH_OBJ = 9;
constexpr uint8_t OCI_LTYPE_DB_SCH = 10;
constexpr uint8_t OCI_LTYPE_TYPE_SUBTYPE = 11;

// Describe: argument directions (OCI_ATTR_IOMODE).
constexpr uint8_t OCI_TYPEPARAM_IN = 0;
constexpr uint8_t OCI_TYPEPARAM_OUT = 1;
constexpr uint8_t OCI_TYPEPARAM_INOUT = 2;

// Character-set forms (OCI_ATTR_CHARSET_FORM).
constexpr uint8_t SQLCS_IMPLICIT = 1;
constexpr uint8_t SQLCS_NCHAR = 2;
constexpr uint8_t SQLCS_EXPLICIT = 3;
constexpr uint8_t SQLCS_FLEXIBLE = 4;
constexpr uint8_t SQLCS_LIT_NULL = 5;

// Character-set ids the interface gives a meaning of its own.
constexpr uint16_t OCI_UTF16ID = 1000;  // UTF-16 in host byte order
constexpr uint16_t OCI_UTF16BEID = 2000;

// Indicators.
constexpr int16_t OCI_IND_NOTNULL = 0;
constexpr int16_t OCI_IND_NULL = -1;
constexpr int16_t OCI_IND_BADNULL = -2;
constexpr int16_t OCI_IND_NOTNULLABLE = -3;

// LOBs and BFILEs.
constexpr uint8_t OCI_TEMP_BLOB = 1;
constexpr uint8_t OCI_TEMP_CLOB = 2;
constexpr uint8_t OCI_FILE_READONLY = 1;
constexpr uint8_t OCI_LOB_READONLY = 1;
constexpr uint8_t OCI_LOB_READWRITE = 2;
constexpr uint32_t OCI_LOB_BUFFER_FREE = 1;
constexpr uint32_t OCI_LOB_BUFFER_NOFREE = 2;

// Object durations.
constexpr uint16_t OCI_DURATION_INVALID = 0xFFFF;
constexpr uint16_t OCI_DURATION_BEGIN = 10;
constexpr uint16_t OCI_DURATION_NULL = OCI_DURATION_BEGIN - 1;
constexpr uint16_t OCI_DURATION_DEFAULT = OCI_DURATION_BEGIN - 2;
constexpr uint16_t OCI_DURATION_USER_CALLBACK = OCI_DURATION_BEGIN - 3;
constexpr uint16_t OCI_DURATION_NEXT = OCI_DURATION_BEGIN - 4;
constexpr uint16_t OCI_DURATION_SESSION = OCI_DURATION_BEGIN;
constexpr uint16_t OCI_DURATION_TRANS = OCI_DURATION_BEGIN + 1;
constexpr uint16_t OCI_DURATION_CALL = OCI_DURATION_BEGIN + 2;
constexpr uint16_t OCI_DURATION_STATEMENT = OCI_DURATION_BEGIN + 3;
constexpr uint16_t OCI_DURATION_CALLOUT = OCI_DURATION_BEGIN + 4;

// Objects: pin, lock, free and type-get options.
constexpr uint32_t OCI_PIN_DEFAULT = 1;
constexpr uint32_t OCI_PIN_ANY = 3;
constexpr uint32_t OCI_PIN_RECENT = 4;
constexpr uint32_t OCI_PIN_LATEST = 5;
constexpr uint32_t OCI_LOCK_NONE = 1;
constexpr uint32_t OCI_LOCK_X = 2;
constexpr uint32_t OCI_LOCK_X_NOWAIT = 3;
constexpr uint16_t OCI_OBJECTFREE_FORCE = 0x0001;
constexpr uint16_t OCI_OBJECTFREE_NONULL = 0x0002;
constexpr uint32_t OCI_TYPEGET_HEADER = 0;
constexpr uint32_t OCI_TYPEGET_ALL = 1;

// XMLTYPE sources (OCIXMLTypeCreateFromSrc).
constexpr uint8_t OCI_XMLTYPE_CREATE_OCISTRING = 1;
constexpr uint8_t OCI_XMLTYPE_CREATE_CLOB = 2;
constexpr uint8_t OCI_XMLTYPE_CREATE_BLOB = 3;

// Numbers (OCINumberFromInt, OCINumberToInt).
constexpr uint32_t OCI_NUMBER_UNSIGNED = 0;
constexpr uint32_t OCI_NUMBER_SIGNED = 2;

// Direct-path loading.
constexpr uint8_t OCI_DIRPATH_COL_COMPLETE = 0;
constexpr uint8_t OCI_DIRPATH_COL_NULL = 1;
constexpr uint8_t OCI_DIRPATH_COL_PARTIAL = 2;
constexpr uint8_t OCI_DIRPATH_COL_ERROR = 3;

// ---------------------------------------------------------------------------
// External data types (the type argument of binds and defines).
constexpr uint16_t SQLT_CHR = 1;         // VARCHAR2
constexpr uint16_t SQLT_NUM = 2;         // NUMBER image
constexpr uint16_t SQLT_INT = 3;         // signed integer
constexpr uint16_t SQLT_FLT = 4;         // floating point
constexpr uint16_t SQLT_STR = 5;         // zero-terminated text
constexpr uint16_t SQLT_VNU = 6;         // NUMBER with a length byte
constexpr uint16_t SQLT_PDN = 7;         // packed decimal
constexpr uint16_t SQLT_LNG = 8;         // LONG
constexpr uint16_t SQLT_VCS = 9;         // text with a 2-byte length
constexpr uint16_t SQLT_NON = 10;        // no data type
constexpr uint16_t SQLT_RID = 11;        // ROWID
constexpr uint16_t SQLT_DAT = 12;        // DATE image
constexpr uint16_t SQLT_VBI = 15;        // binary with a 2-byte length
constexpr uint16_t SQLT_BFLOAT = 21;     // native float
constexpr uint16_t SQLT_BDOUBLE = 22;    // native double
constexpr uint16_t SQLT_BIN = 23;        // RAW
constexpr uint16_t SQLT_LBI = 24;        // LONG RAW
constexpr uint16_t SQLT_UIN = 68;        // unsigned integer
constexpr uint16_t SQLT_SLS = 91;        // display sign leading separate
constexpr uint16_t SQLT_LVC = 94;        // LONG VARCHAR
constexpr uint16_t SQLT_LVB = 95;        // LONG VARRAW
constexpr uint16_t SQLT_AFC = 96;        // CHAR
constexpr uint16_t SQLT_AVC = 97;        // zero-terminated CHAR
constexpr uint16_t SQLT_IBFLOAT = 100;   // BINARY_FLOAT
constexpr uint16_t SQLT_IBDOUBLE = 101;  // BINARY_DOUBLE
constexpr uint16_t SQLT_CUR = 102;       // cursor
constexpr uint16_t SQLT_RDD = 104;       // ROWID descriptor
constexpr uint16_t SQLT_LAB = 105;       // label
constexpr uint16_t SQLT_OSL = 106;       // OS label
constexpr uint16_t SQLT_NTY = 108;       // named type (object)
constexpr uint16_t SQLT_REF = 110;       // REF
constexpr uint16_t SQLT_CLOB = 112;      // character LOB
constexpr uint16_t SQLT_BLOB = 113;      // binary LOB
constexpr uint16_t SQLT_BFILEE = 114;    // binary file
constexpr uint16_t SQLT_CFILEE = 115;    // character file
constexpr uint16_t SQLT_BFILE = SQLT_BFILEE;
constexpr uint16_t SQLT_CFILE = SQLT_CFILEE;
constexpr uint16_t SQLT_RSET = 116;      // result set (REF CURSOR)
constexpr uint16_t SQLT_NCO = 122;       // named collection
constexpr uint16_t SQLT_VST = 155;       // OCIString
constexpr uint16_t SQLT_ODT = 156;       // OCIDate
constexpr uint16_t SQLT_DATE = 184;      // ANSI date descriptor
constexpr uint16_t SQLT_TIME = 185;
constexpr uint16_t SQLT_TIME_TZ = 186;
constexpr uint16_t SQLT_TIMESTAMP = 187;
constexpr uint16_t SQLT_TIMESTAMP_TZ = 188;
constexpr uint16_t SQLT_INTERVAL_YM = 189;
constexpr uint16_t SQLT_INTERVAL_DS = 190;
constexpr uint16_t SQLT_TIMESTAMP_LTZ = 232;
constexpr uint16_t SQLT_PNTY = 241;      // PL/SQL named type
constexpr uint16_t SQLT_REC = 250;       // PL/SQL record
constexpr uint16_t SQLT_TAB = 251;       // PL/SQL index-by table
constexpr uint16_t SQLT_BOL = 252;       // PL/SQL BOOLEAN
// Direct mode only: a TIMESTAMP bound as the 7- or 11-byte image that
// travels (the length array gives each value's), without a descriptor.
constexpr uint16_t SQLT_DIRECT_TIMESTAMP_IMAGE = 180;

// Type codes of object attributes and collection elements (OCI_ATTR_TYPECODE).
constexpr uint16_t OCI_TYPECODE_NONE = 0;
constexpr uint16_t OCI_TYPECODE_VARCHAR = SQLT_CHR;
constexpr uint16_t OCI_TYPECODE_NUMBER = SQLT_NUM;
constexpr uint16_t OCI_TYPECODE_INTEGER = SQLT_INT;
constexpr uint16_t OCI_TYPECODE_FLOAT = SQLT_FLT;
constexpr uint16_t OCI_TYPECODE_DECIMAL = SQLT_PDN;
constexpr uint16_t OCI_TYPECODE_VARCHAR2 = SQLT_VCS;
constexpr uint16_t OCI_TYPECODE_DATE = SQLT_DAT;
constexpr uint16_t OCI_TYPECODE_REAL = 21;
constexpr uint16_t OCI_TYPECODE_DOUBLE = 22;
constexpr uint16_t OCI_TYPECODE_UNSIGNED8 = 23;
constexpr uint16_t OCI_TYPECODE_UNSIGNED16 = 25;
constexpr uint16_t OCI_TYPECODE_UNSIGNED32 = 26;
constexpr uint16_t OCI_TYPECODE_SIGNED8 = 27;
constexpr uint16_t OCI_TYPECODE_SIGNED16 = 28;
constexpr uint16_t OCI_TYPECODE_SIGNED32 = 29;
constexpr uint16_t OCI_TYPECODE_PTR = 32;
constexpr uint16_t OCI_TYPECODE_OPAQUE = 58;
constexpr uint16_t OCI_TYPECODE_RAW = SQLT_LVB;
constexpr uint16_t OCI_TYPECODE_CHAR = SQLT_AFC;
constexpr uint16_t OCI_TYPECODE_BFLOAT = SQLT_IBFLOAT;
constexpr uint16_t OCI_TYPECODE_BDOUBLE = SQLT_IBDOUBLE;
constexpr uint16_t OCI_TYPECODE_UROWID = SQLT_RDD;
constexpr uint16_t OCI_TYPECODE_MLSLABEL = SQLT_LAB;
constexpr uint16_t OCI_TYPECODE_OBJECT = SQLT_NTY;
constexpr uint16_t OCI_TYPECODE_REF = SQLT_REF;
constexpr uint16_t OCI_TYPECODE_CLOB = SQLT_CLOB;
constexpr uint16_t OCI_TYPECODE_BLOB = SQLT_BLOB;
constexpr uint16_t OCI_TYPECODE_BFILE = SQLT_BFILE;
constexpr uint16_t OCI_TYPECODE_CFILE = SQLT_CFILE;
constexpr uint16_t OCI_TYPECODE_NAMEDCOLLECTION = SQLT_NCO;
constexpr uint16_t OCI_TYPECODE_TIME = SQLT_TIME;
constexpr uint16_t OCI_TYPECODE_TIME_TZ = SQLT_TIME_TZ;
constexpr uint16_t OCI_TYPECODE_TIMESTAMP = SQLT_TIMESTAMP;
constexpr uint16_t OCI_TYPECODE_TIMESTAMP_TZ = SQLT_TIMESTAMP_TZ;
constexpr uint16_t OCI_TYPECODE_INTERVAL_YM = SQLT_INTERVAL_YM;
constexpr uint16_t OCI_TYPECODE_INTERVAL_DS = SQLT_INTERVAL_DS;
constexpr uint16_t OCI_TYPECODE_TIMESTAMP_LTZ = SQLT_TIMESTAMP_LTZ;
constexpr uint16_t OCI_TYPECODE_OCTET = 245;
constexpr uint16_t OCI_TYPECODE_SMALLINT = 246;
constexpr uint16_t OCI_TYPECODE_VARRAY = 247;
constexpr uint16_t OCI_TYPECODE_TABLE = 248;
constexpr uint16_t OCI_TYPECODE_RECORD = SQLT_REC;
constexpr uint16_t OCI_TYPECODE_ITABLE = SQLT_TAB;
constexpr uint16_t OCI_TYPECODE_BOOLEAN = SQLT_BOL;
constexpr uint16_t OCI_TYPECODE_NCHAR = 286;
constexpr uint16_t OCI_TYPECODE_NVARCHAR2 = 287;
constexpr uint16_t OCI_TYPECODE_NCLOB = 288;

// ---------------------------------------------------------------------------
// Object values of Direct mode: pickled images and the server's type images.
namespace pickle {

// Bytes of a pickled image.
constexpr uint8_t kNullValue = 0xFF;        // a null value
constexpr uint8_t kLongLength = 0xFE;       // a four-byte length follows
constexpr uint8_t kAtomicNull = 0xFD;       // a null embedded object
constexpr uint8_t kEmbeddedMarker = 0xFC;   // an embedded object; one more byte follows
constexpr size_t kEmbeddedMarkerSize = 2;
constexpr uint32_t kMaxShortLength = 245;   // the largest one-byte length
constexpr uint8_t kImageVersion = 1;
constexpr size_t kOidSize = 16;
constexpr size_t kInitialImageCapacity = 1024;

// Header flags of an image.
constexpr uint8_t hfImage = 0x80;
constexpr uint8_t hfNoPrefix = 0x04;
constexpr uint8_t hfCollection = 0x08;       // elements follow
constexpr uint8_t hfEmptyCollection = 0x10;  // no elements follow
constexpr uint8_t hfOpaque = 0x01;
constexpr uint8_t kObjectImageWithPrefix = hfImage;
constexpr uint8_t kObjectImageNoPrefix = hfImage | hfNoPrefix;
constexpr uint8_t kCollectionImage = hfImage | hfCollection;
constexpr uint8_t kOpaqueImage = hfImage | hfNoPrefix | hfOpaque;

// The type prefix of an object image.
constexpr uint8_t kPrefixOid = 5;             // the OID follows
constexpr uint8_t kPrefixOidVersion = 21;     // the OID and the version follow
constexpr uint8_t kPrefixKindMask = 0x0C;
constexpr uint8_t kPrefixKindOid = 0x04;
constexpr uint8_t kPrefixOidLength = 1 + kOidSize;       // 17
constexpr uint8_t kPrefixOidVersionLength = 2 + kOidSize;  // 18
constexpr uint8_t kPrefixOidLongVersionLength = kPrefixOidVersionLength + 4;  // a version in the long form
constexpr uint8_t kCollectionPrefixLength = 1;
constexpr uint8_t kCollectionPrefix = 1;
// Header bytes of an opaque image counted in its length (flag, version,
// length), and those of a long length.
constexpr uint32_t kOpaqueHeaderShort = 3;
constexpr uint32_t kOpaqueHeaderLong = 7;
// The XML fix-up of newer servers: the flag byte of the raw image, its bit,
// and the block that is removed.
constexpr size_t kXmlFlagOffset = 3;
constexpr uint8_t kXmlFlagExtraBlock = 0x10;
constexpr size_t kXmlBlockOffset = 5;
constexpr size_t kXmlBlockSize = 34;

// Opcodes of the type image (sys.dbms_pickler.get_type_shape).
enum TTypeOpcode : uint8_t {
  opChar = 1,
  opDate = 2,
  opNumber3 = 3,
  opNumber4 = 4,
  opFloat = 5,
  opNumber = 6,
  opVarchar = 7,
  opInteger = 8,
  opRef = 9,
  opRaw = 19,
  opTimestamp = 21,
  opTimestampTZ = 23,
  opInterval = 24,
  opObject = 27,
  opCollection = 28,
  opClob = 29,
  opBlob = 30,
  opBfile = 31,
  opTimestampLTZ = 33,
  opBinaryFloat = 37,
  opEmbeddedObject = 39,
  opBinaryDouble = 45,
  opEndList = '(',
  opEnd = '*',
  opSkip = '+',
  opFlags = ',',
};
// Kinds named inside opcodes 24, 27 and 28.
constexpr uint8_t kIntervalYearToMonth = 7;
constexpr uint8_t kObjectKindOpaque = 58;
constexpr uint8_t kObjectKindRef = 250;
constexpr uint8_t kObjectKindCollection = 251;
constexpr uint8_t kCollectionKindVarray = 3;
// Bits of the type image's flag bytes.
constexpr uint8_t kCharsetFormMask = 0x7F;
constexpr uint8_t kElementFlagSubtype = 0x02;  // ',' element and trailer
constexpr uint8_t kTrailerFlagNotFinal = 0x01;
constexpr uint8_t kHeaderOpaqueMark = 255;
constexpr uint8_t kTrailerPlainVersion = 1;
constexpr uint8_t kTypeImageVersionTrailer = 3;  // images from this version carry a trailer
// The index behind a type image's elements: a count, then one entry an element.
constexpr size_t kIndexCountSize = 2;
constexpr size_t kIndexEntrySize = 2;
// Bytes of a national character in a type image's sizes.
constexpr uint32_t kNationalCharBytes = 2;
// A VARRAY's first capacity.
constexpr uint32_t kVarrayFirstCapacity = 8;

// Flags of a type descriptor, set from its type image.
constexpr uint32_t tfSubtypeData = 0x10;
constexpr uint32_t tfNotFinal = 0x20;
constexpr uint32_t tfVersioned = 0x40;
constexpr uint32_t tfOpaqueMark = 0x80;

// Value slots of an instance (bytes).
constexpr uint32_t kHandleSlot = 8;
constexpr uint32_t kNumberSlot = 22;       // length byte and up to 21 NUMBER bytes
constexpr uint32_t kMaxNumberBytes = 21;
constexpr uint32_t kDateSlot = 8;          // 16-bit year, month, day, hour, minute, second
constexpr uint32_t kDateImageSize = 7;
constexpr uint32_t kBinaryFloatSlot = 4;
constexpr uint32_t kBinaryDoubleSlot = 8;
constexpr uint32_t kEmbeddedObjectSlot = 0;  // its attributes follow in place
// Bytes of the DATE image: century and year are stored plus this bias,
// and hour, minute and second plus one.
constexpr int kDateBias = 100;
constexpr int kYearsPerCentury = 100;
constexpr int kMinDateYear = -4712;
constexpr int kMaxDateYear = 9999;

// The body of an ANYDATA image (behind the opaque header): a version, the
// type part (flag word, type code, OID and its version for a named type)
// and the value's own image with a four-byte length.
constexpr uint8_t kAnyDataVersion = 1;
constexpr uint8_t kAnyDataLongVersion = 2;  // four more bytes follow
constexpr uint8_t kAnyDataTypePart = 1;
constexpr uint16_t afBase = 0x0200;
constexpr uint16_t afNumbered = 0x0001;     // a four-byte number follows (not read)
constexpr uint16_t afBuiltIn = 0x0002;      // no OID follows
constexpr uint16_t afDescribed = 0x0004;    // the type has a descriptor
constexpr uint16_t afUnsupported = 0x0020;
constexpr uint16_t kAnyDataTypeVersion = 1;
constexpr uint8_t kAnyDataValueFollows = 0;
constexpr uint8_t kAnyDataNoValue = 0xFF;

// Null indicators.
constexpr int16_t kIndNull = -1;
constexpr int16_t kIndNotNull = 0;
// Duration of instances the system creates itself.
constexpr uint16_t kDefaultDuration = OCI_DURATION_BEGIN;

// Net errors of images and instances.
constexpr int32_t errNumberPastEnd = 99;
constexpr int32_t errBytesPastEnd = 17000;
constexpr int32_t errBadCollectionFlags = 17001;
constexpr int32_t errVarrayFull = 17002;
constexpr int32_t errNoIndicator = 17003;

}  // namespace pickle

// ---------------------------------------------------------------------------
// TNS: the packet layer of Oracle Net under TTC.
namespace tns {

// The header of every packet.
constexpr size_t kHeaderSize = 8;
constexpr size_t kLengthAt = 0;          // ub2 big-endian: the packet's length
constexpr size_t kPacketChecksumAt = 2;  // ub2 0
constexpr size_t kTypeAt = 4;            // ub1 packet type
constexpr size_t kFlagsAt = 5;           // ub1
constexpr size_t kHeaderChecksumAt = 6;  // ub2 0
// The highest packet type there is.
constexpr uint8_t kMaxPacketType = 19;

// Data packets: the data flags, then the TTC bytes.
constexpr size_t kDataFlagsAt = 8;  // ub2
constexpr size_t kDataAt = 10;
constexpr uint16_t dataEof = 0x0040;  // the client closes the connection

// Marker packets: [header][kind ub1][0][value ub1].
constexpr size_t kMarkerKindAt = 8;
constexpr size_t kMarkerValueAt = 10;
constexpr size_t kMarkerSize = 11;
constexpr uint8_t markerKindPlain = 0;
constexpr uint8_t markerKindData = 1;  // the value byte is set
constexpr uint8_t markerBreak = 1;
constexpr uint8_t markerReset = 2;

// Connect packet.
constexpr size_t kConnectVersionAt = 8;           // ub2 highest protocol version
constexpr size_t kConnectLowestVersionAt = 10;    // ub2
constexpr size_t kConnectServiceOptionsAt = 12;   // ub2
constexpr size_t kConnectSduAt = 14;              // ub2 session data unit
constexpr size_t kConnectTduAt = 16;              // ub2 transport data unit
constexpr size_t kConnectCharacteristicsAt = 18;  // ub2 protocol characteristics
constexpr size_t kConnectValueOfOneAt = 22;       // ub2 1: shows the byte order
constexpr size_t kConnectDataLengthAt = 24;       // ub2
constexpr size_t kConnectDataOffsetAt = 26;       // ub2
constexpr size_t kConnectNaFlags0At = 32;         // ub1 native-service flags
constexpr size_t kConnectNaFlags1At = 33;         // ub1, the same again
constexpr uint16_t kProtocolCharacteristics = 0x4F98;
constexpr uint8_t connectNaWanted = 0x01;  // native services (encryption, checksums) follow
constexpr uint8_t connectNaOff = 0x04;

// Accept packet.
constexpr size_t kAcceptVersionAt = 8;     // ub2
constexpr size_t kAcceptOptionsAt = 10;    // ub2
constexpr size_t kAcceptSduAt = 12;        // ub2
constexpr size_t kAcceptTduAt = 14;        // ub2
constexpr size_t kAcceptByteOrderAt = 16;  // ub2
constexpr size_t kAcceptFlags0At = 22;     // ub1 native-service flags
constexpr size_t kAcceptFlags1At = 23;     // ub1
constexpr size_t kAcceptMinSize = 24;
// Native-service bits of the accept: the negotiation follows when the server
// wants it, has not turned it off, and its second flags do not decline it.
constexpr uint8_t acceptNaWanted = 0x01;
constexpr uint8_t acceptNaOff = 0x04;
constexpr uint8_t acceptNaDeclined = 0x08;

// Refuse packet: reasons (2 bytes) and a length (ub2) before the text.
constexpr size_t kRefuseTextAt = 11;
// Redirect packet: the length of the redirect data, then the data.
constexpr size_t kRedirectLengthAt = 8;
constexpr size_t kRedirectDataAt = 10;

// A session data unit below this cannot hold a sealed packet.
constexpr int32_t kMinSdu = 256;
// The listener's port when the connect text names none.
constexpr uint16_t kDefaultPort = 1521;

// Numbers of the Net errors (ENetError) for packets the client cannot read.
enum TNetError : int32_t {
  nerrBadVerifierData = 106,  // a logon key of the wrong length
  nerrPacketTooLong = 203,
  nerrBadPacketType = 204,
  nerrUnexpectedPacket = 205,
  nerrPacketTooShort = 207,
};

}  // namespace tns

// ---------------------------------------------------------------------------
// ANO: the native-service negotiation (encryption and checksums) in the
// first data packet after the accept.
namespace ano {

// The negotiation header: magic ub4, length ub2, version ub4, services ub2,
// flags ub1.
constexpr uint32_t kMagic = 0xDEADBEEF;
constexpr size_t kHeaderSize = 13;
constexpr uint32_t kHeaderVersion = 0x0A200000;
// A service's header: id ub2, sub-packets ub2, error ub4.
constexpr size_t kServiceHeaderSize = 8;
// A sub-packet's header: length ub2, type ub2.
constexpr size_t kSubHeaderSize = 4;

// Services, by id.
enum TService : uint16_t {
  svcAuth = 1,
  svcEncryption = 2,
  svcIntegrity = 3,
  svcSupervisor = 4,
};
constexpr uint16_t kServiceCount = 4;

// Sub-packet types and the largest length of each.
enum TSubPacket : int32_t {
  spText = 0,
  spBytes = 1,
  spUb1 = 2,
  spUb2 = 3,
  spUb4 = 4,
  spVersion = 5,
  spStatus = 6,
  spArray = 7,
};
constexpr int32_t kMaxSubPacketType = spArray;
constexpr int32_t kSubPacketMaxLength[spArray] = {65535, 65535, 1, 2, 4, 4, 2};
// An array (magic ub4, element type ub2, count ub4, elements) is at least
// this long.
constexpr int32_t kArrayHeaderSize = 10;

// Authentication: what the client sends and the server's answers.
constexpr uint16_t kAuthClientType = 0xE0E1;
constexpr uint16_t kAuthStatusRequest = 0xFCFF;
constexpr uint16_t kAuthStatusAccepted = 0xFAFF;
constexpr uint16_t kAuthStatusRejected = 0xFBFF;
// The size of the authentication request without adapters, and per adapter
// more than its name (two sub-packet headers and the id).
constexpr int32_t kAuthRequestSize = 20;
constexpr int32_t kAuthAdapterSize = 9;
constexpr uint16_t kAuthSubPackets = 3;
// Sub-packets of the reply: more than this many carry the adapter, more
// than kAuthFullReply also the version and two ub4 values.
constexpr int32_t kAuthAdapterReply = 2;
constexpr int32_t kAuthFullReply = 4;

// Encryption algorithms.
enum TEncryption : uint8_t {
  encNone = 0,
  encRc4_40 = 1,
  encRc4_256 = 6,
  encRc4_56 = 8,
  encRc4_128 = 10,
  enc3Des112 = 11,
  enc3Des168 = 12,
  encAes128 = 15,
  encAes192 = 16,
  encAes256 = 17,
};
constexpr uint16_t kEncryptionSubPackets = 3;
// The encryption request's last sub-packet: a ub1 1.
constexpr uint8_t kEncryptionClosing = 1;

// Checksum (integrity) algorithms.
enum TIntegrity : uint8_t {
  intNone = 0,
  intMd5 = 1,
  intSha1 = 3,
  intSha512 = 4,
  intSha256 = 5,
  intSha384 = 6,
};
constexpr uint16_t kIntegritySubPackets = 2;
// An integrity reply with this many sub-packets carries Diffie-Hellman
// parameters.
constexpr int32_t kIntegrityDhReply = 8;

// Supervisor.
constexpr uint16_t kSupervisorSubPackets = 3;
constexpr uint16_t kSupervisorStatusOk = 31;
// The supervisor's array must list this many of the client's services.
constexpr int32_t kSupervisorMatches = 2;

// Numbers of the Net errors (ENetError) of the negotiation.
enum TAnoError : int32_t {
  aerrBadMagic = 2514,
  aerrUnknownAlgorithm = 12649,
  aerrBadSupervisorStatus = -6306,
  aerrBadAuthStatus = -6307,
  aerrBadArray = -6310,
  aerrBadServiceId = -6311,
  aerrBadLength = -6312,
  aerrBadType = -6313,
  aerrUnexpectedType = -6314,
  aerrServicesMismatch = -6321,
};

}  // namespace ano

// ---------------------------------------------------------------------------
// Oracle character-set ids that the wire carries and the code names.
namespace charset {
constexpr uint16_t kUnicode1 = 870;   // below protocol version 8000
constexpr uint16_t kUtf8 = 871;
constexpr uint16_t kUtfe = 872;
constexpr uint16_t kAl32Utf8 = 873;   // from protocol version 10000
constexpr uint16_t kAl16Utf16 = 2000;  // big-endian UTF-16 (OCI_UTF16BEID)
}  // namespace charset

// ---------------------------------------------------------------------------
// TTC: the message layer of Oracle Net that Direct mode speaks.
namespace ttc {

// Message types: the first byte of every TTC message.
enum TMessage : uint8_t {
  msgProtocol = 1,          // protocol negotiation (both ways)
  msgDataTypes = 2,         // data-type negotiation (both ways)
  msgFunction = 3,          // function call: [3][function][sequence]
  msgError = 4,             // error/status: ends a call's reply
  msgRowHeader = 6,         // row header of fetched rows
  msgRowData = 7,           // one row of column values or bind values
  msgParameter = 8,         // return values of a call
  msgStatus = 9,            // end of call
  msgIoVector = 11,         // which binds are inputs and outputs
  msgLobData = 14,          // LOB bytes (both ways)
  msgWarning = 15,          // warning
  msgDescribeInfo = 16,     // select-list description
  msgPiggyback = 17,        // piggy-backed call: [17][function][0][1]
  msgFlushOutBinds = 19,    // the server waits for a one-byte answer
  msgBitVector = 21,        // columns unchanged since the previous row
  msgServerPiggyback = 23,  // a notice the server adds to any reply
  msgImplicitResults = 27,  // statements of DBMS_SQL.RETURN_RESULT
};

// Kinds of the server's piggy-backed notices (message 23).
enum TServerPiggyback : uint8_t {
  spQueryCacheInvalidation = 1,
  spOsPidMts = 2,
  spTraceEvent = 3,
  spSessionReturn = 4,
  spSync = 5,
  spLtxid = 7,
  spReplayContext = 8,
  spExtSync = 9,
};

// Function codes: the second byte of message 3 (and of message 17).
enum TFunction : uint8_t {
  fnOpenCursor = 2,
  fnReexecute = 4,
  fnFetch = 5,
  fnCloseCursor = 8,
  fnLogoff = 9,
  fnCommit = 14,
  fnRollback = 15,
  fnDescribeSelect = 43,   // select list in batches (old servers)
  fnVersion = 59,
  fnExecute = 71,          // parse and execute, the older call
  fnLogonPhase2Old = 81,
  fnLogonPhase1Old = 82,
  fnExecuteCombined = 94,  // parse, bind, execute and fetch in one call
  fnLobOperation = 96,
  fnDescribeQuery = 98,    // select list by text or cursor
  fnCloseCursors = 105,    // piggy-backed only
  fnAuthPhase2 = 115,
  fnAuthPhase1 = 118,
  fnDescribeAny = 119,
};

// Option bits of the execute calls (functions 71 and 94).
enum TExecOption : uint32_t {
  execParse = 0x00000001,
  execBind = 0x00000008,
  execDefine = 0x00000010,
  execExecute = 0x00000020,
  execFetch = 0x00000040,
  execCommit = 0x00000100,
  execPlsqlBind = 0x00000400,  // binds of PL/SQL and of RETURNING travel
  execNotPlsql = 0x00008000,
  execBatchErrors = 0x00080000,
};

// A statement's call mode: how its executes and fetches travel.
enum TCallMode : uint8_t {
  callSeparate = 0,          // the older calls (open, 71, fetch) each of its own
  callCombined = 1,          // the combined call (94); rows in the columns' own types
  callDefinesEachFetch = 2,  // after the combined call: every fetch carries the defines
};

// Number of entries of the option arrays of functions 94 and 71.
constexpr uint32_t kCombinedOptionCount = 13;
constexpr uint32_t kExecuteOptionCount = 7;

// Operation codes of the LOB call (function 96).
enum TLobOperation : uint32_t {
  lobGetLength = 0x0001,
  lobRead = 0x0002,
  lobTrim = 0x0020,
  lobWrite = 0x0040,
  lobFileOpen = 0x0100,
  lobCreateTemp = 0x0110,
  lobFreeTemp = 0x0111,
  lobFileClose = 0x0200,
  lobFileIsOpen = 0x0400,
  lobFileExists = 0x0800,
  lobGetChunkSize = 0x4000,
};

// Bits of the I/O vector (message 11): one byte per bind.
enum TIoFlag : uint8_t {
  ioOutput = 0x10,
  ioInput = 0x20,
};

// Flags of a bind or define's metadata record.
enum TParamFlag : uint8_t {
  paramUseIndicators = 0x01,
  paramRaw = 0x02,      // RAW values (with paramUseIndicators: 3)
  paramArray = 0x40,    // a PL/SQL index-by table
  paramNoData = 0x80,   // no value travels (external type 0)
};

// Continuation flag of a LOB define that asks for prefetched data.
constexpr uint32_t kLobPrefetchContinuation = 0x02000000;

// Key of a return value (message 8 of the combined call) carrying the
// session time zone.
constexpr uint16_t kKeySessionTimeZone = 163;

// Warning flags of the error/status message.
enum TWarningFlag : uint8_t {
  warnAny = 0x01,
  warnCompilation = 0x20,
};

// TTC levels: the protocol version the server chose (4 to 6) plus, from 6
// on, the field version of its compile-time capabilities. Each level adds
// fields to the messages; the names give the server release that brought it.
enum TTtcLevel : uint8_t {
  level80 = 5,        // protocol version 5
  level81 = 6,        // protocol version 6: capabilities are exchanged
  level90 = 7,        // field version 1
  level92 = 8,        // field version 2
  level101 = 9,       // field version 3
  level102 = 10,      // field version 4
  level111 = 11,      // field version 5
  level112 = 12,      // field version 6
  level121 = 13,      // field version 7
  level122 = 14,      // field version 8
  level122Ext1 = 15,  // field version 9
  level181 = 16,      // field version 10
  level181Ext1 = 17,  // field version 11
  level191 = 18,      // field version 12
};

// The field version read from the server's capabilities is capped at this.
constexpr uint8_t kMaxFieldVersion = 15;

// Message 1 (protocol negotiation): the version the server chose.
enum TProtocolVersion : uint8_t {
  protocol72 = 4,
  protocol80 = 5,
  protocol81 = 6,
};
// The server's banner in the protocol reply is read up to this many bytes.
constexpr size_t kMaxProtocolBanner = 50;
// Bytes per entry of the server's character-set list in the protocol reply.
constexpr size_t kCharsetEntrySize = 5;

// Slots of the compile-time capabilities (message 2, both ways).
enum TCompileCap : uint8_t {
  ccapLogonTypes = 4,     // the logon verifiers the side can answer
  ccapFieldVersion = 7,   // see TTtcLevel
  ccapTtc1 = 15,          // message features
  ccapTdsVersion = 17,
  ccapLob = 23,           // LOB features
  ccapTtc2 = 26,
  ccapUb2DataTypes = 27,  // 1: data types travel as ub2
  ccapSlot36 = 36,        // sent as kSlot36Value
  ccapTtc3 = 37,          // more message features
  ccapLob2 = 42,          // a server sending fewer slots than this names older time-zone files
};

// Lengths of the compile-time and run-time capabilities this client sends:
// before level121 the shorter forms.
constexpr size_t kCompileCapsShort = 24;
constexpr size_t kCompileCapsFull = 38;
constexpr size_t kRuntimeCapsShort = 1;
constexpr size_t kRuntimeCapsFull = 7;

// Values of ccapLogonTypes this client offers (the offer is cut to the
// server's own): all it answers, without the O7 bit when the option limits
// the offer, and the pair a password change needs.
constexpr uint8_t logonTypesAll = 0x2F;
constexpr uint8_t logonTypesLimited = 0x0F;
constexpr uint8_t logonTypesPasswordChange = 0x05;
// ccapLogonTypes bit: the server pads no password before sealing it.
constexpr uint8_t logonNoPadding = 0x02;

// Values of the other compile-time slots this client sends.
constexpr uint8_t ttc1IndicatorRecords = 0x08;
constexpr uint8_t ttc1FastBitVector = 0x20;  // message 21 (msgBitVector)
constexpr uint8_t kTdsVersion = 3;
constexpr uint8_t lobUb8Size = 0x01;         // LOB lengths are ub8
constexpr uint8_t lobEncodings = 0x02;       // from level101
constexpr uint8_t lobPrefetchLength = 0x40;  // from level111
constexpr uint8_t ttc2Offered = 0x05;
constexpr uint8_t kSlot36Value = 2;
constexpr uint8_t ttc3Offered = 0x1A;
constexpr uint8_t ttc3BigChunks = 0x20;  // runs of more than 255 bytes take ub4 chunk lengths

// Slots of the run-time capabilities and the values this client sends.
enum TRuntimeCap : uint8_t {
  rcapCompat = 0,
  rcapVersion = 1,
  rcapTtc = 6,
};
constexpr uint8_t rcapCompat81 = 2;
constexpr uint8_t rcapVersionOffered = 1;
constexpr uint8_t rcapTtcOffered = 0x06;

// Run mode of the data-type request: runs carry a length byte first.
constexpr uint8_t kRunModeCounted = 2;

// The time-zone block of the data-type request (from level121): 15 bytes
// holding the client's UTC offset and the time-zone file version.
constexpr size_t kTzBlockSize = 15;
constexpr size_t kTzFlagsAt = 0;     // 0x80
constexpr size_t kTzHoursAt = 4;     // -offset hours + 60
constexpr size_t kTzMinutesAt = 5;   // -offset minutes + 60
constexpr size_t kTzFlags2At = 7;    // 0x80
constexpr size_t kTzVersionAt = 14;  // the time-zone file version
constexpr uint8_t kTzFlag = 0x80;
constexpr int32_t kTzOffsetBias = 60;

// Time-zone file versions this client names, by what the server shows: a
// server without the ccapLob2 slot, then by TTC level.
constexpr uint8_t tzVersionOld = 18;
constexpr uint8_t tzVersion121 = 26;
constexpr uint8_t tzVersion181 = 31;
constexpr uint8_t tzVersion191 = 32;

// The data-type request's closing ub2 after the time-zone block: 2000
// (AL16UTF16), little-endian.
constexpr uint8_t kDataTypesTrailer[2] = {0xD0, 0x07};

// The longest identifier and string the server takes, by TTC level.
constexpr int32_t kMaxIdentifierShort = 30;
constexpr int32_t kMaxIdentifierLong = 128;     // from level122Ext1
constexpr int32_t kMaxStringOld = 2000;         // before level80
constexpr int32_t kMaxString = 4000;
constexpr int32_t kMaxStringExtended = 32767;  // MAX_STRING_SIZE = EXTENDED

// Logon modes of the key/value logon (functions 115 and 118).
enum TLogonMode : uint32_t {
  logonAuth = 0x00000001,          // phase 1, or a logon with no user
  logonPassword = 0x00000100,      // phase 2 with a password
  logonPasswordChange = 0x00000002,  // phase 2 with a new password, in place of logonAuth
  logonSysDba = 0x00000020,
  logonSysOper = 0x00000040,
  logonSysAsm = 0x00400000,
  logonSysBkp = 0x01000000,
  logonSysDgd = 0x02000000,
  logonSysKmt = 0x04000000,
};
// The privilege flags of the older logon (functions 81 and 82).
constexpr uint32_t oldLogonSysDba = 8;
constexpr uint32_t oldLogonSysOper = 16;

// Batch lists of the error message: a packed list starts with this byte.
constexpr uint8_t kChunkedList = 0xFE;

// Numbers of the protocol errors (ENetProtocolError) of Direct mode.
enum TProtocolError : int32_t {
  perrBadValue = 1,           // a value out of range
  perrNoServerKey = 210,      // a logon reply without the server's key
  perrBadDescribe = 301,      // a describe reply of an unknown layout
  perrBadProtocol = 444,      // a protocol version this client does not speak
};

// Oracle's internal type codes as they travel, where they differ from the
// external ones (the wire form of binds and defines).
enum TWireType : uint8_t {
  wireNamedType = 109,     // SQLT_NTY
  wireRef = 111,           // SQLT_REF
  wireTimestamp = 180,     // SQLT_TIMESTAMP
  wireTimestampTz = 181,   // SQLT_TIMESTAMP_TZ
  wireIntervalYm = 182,    // SQLT_INTERVAL_YM
  wireIntervalDs = 183,    // SQLT_INTERVAL_DS
  wireUrowid = 208,        // SQLT_RDD
  wireTimestampLtz = 231,  // SQLT_TIMESTAMP_LTZ
};

// ---- Statements: binds, defines, rows and the cursor calls ----

// The service context's ProtocolVersion from which a statement field
// travels (TTC levels: TTtcLevel).
constexpr uint16_t kProtocolNumber80 = 8000;  // type OIDs and charset forms in metadata
constexpr uint16_t kProtocolNumber81 = 8100;  // row ids and bit vectors in row headers

// Flag of a described column: its length counts characters.
constexpr uint32_t kColumnCharSemantics = 0x1000;

// Kinds of the ROWID run of an error/status message (TNetTtc::ReadRowidRun).
constexpr int kRowidRunBinary = 1;
constexpr int kRowidRunLogical = 2;

// Indicator of an output bind value the server did not send (skipped).
constexpr uint16_t kOutValueAbsent = 3105;

// Server versions (major*1000 + minor*100).
constexpr int32_t kServerLobPrefetch = 11000;  // LOB defines may carry prefetched data

// Buffer sizes of binds and defines as they travel.
constexpr uint32_t kNumberBufferSize = 22;      // a NUMBER image and its length byte
constexpr uint32_t kRefBufferSize = 36;         // a REF
constexpr uint32_t kLobBufferSize = 4;          // a LOB locator's length field
constexpr uint32_t kDateImageSize = 7;         // DATE, and a TIMESTAMP without fractional seconds
constexpr uint32_t kTimestampImageSize = 11;    // TIMESTAMP, TIMESTAMP WITH LOCAL TIME ZONE, INTERVAL DAY TO SECOND
constexpr uint32_t kTimestampTzImageSize = 13;  // TIMESTAMP WITH TIME ZONE
constexpr uint32_t kIntervalYmImageSize = 5;    // INTERVAL YEAR TO MONTH
constexpr uint32_t kMaxDefineTextSize = 4000;   // a UTF-16 text define
constexpr uint32_t kMaxPlainStringSize = 4000;  // a longer string bind may go as a LONG
constexpr uint32_t kMaxPlsqlStringSize = 65534;
constexpr uint32_t kMaxOldPlsqlStringSize = 32512;
constexpr uint32_t kMaxLongSize = 0x7FFFFFFF;       // a LONG or object value: no limit
constexpr uint32_t kLongUnboundedFrom = 0x20000000; // LONG sizes from which kMaxLongSize is sent
constexpr uint32_t kMaxUtf8CharBytes = 3;           // bytes per character counted for UTF-8 LONGs

}  // namespace ttc

}  // namespace kw
