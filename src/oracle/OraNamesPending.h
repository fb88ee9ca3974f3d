// Client-interface names used here until the shared names header of
// oracle/client holds them; removed then.
#pragma once

#include "oracle/client/OraOCITypes.h"

namespace kw {

constexpr ub4 OCI_DEFAULT = 0;
constexpr ub4 OCI_HTYPE_BIND = 5;
constexpr ub4 OCI_HTYPE_DEFINE = 6;
constexpr ub4 OCI_DTYPE_LOB = 50;
constexpr ub4 OCI_DTYPE_PARAM = 53;
constexpr ub4 OCI_DTYPE_ROWID = 54;
constexpr ub4 OCI_DTYPE_FILE = 56;

constexpr ub4 OCI_ATTR_DATA_SIZE = 1;
constexpr ub4 OCI_ATTR_DATA_TYPE = 2;
constexpr ub4 OCI_ATTR_NAME = 4;
constexpr ub4 OCI_ATTR_PRECISION = 5;
constexpr ub4 OCI_ATTR_SCALE = 6;
constexpr ub4 OCI_ATTR_TYPE_NAME = 8;
constexpr ub4 OCI_ATTR_SCHEMA_NAME = 9;
constexpr ub4 OCI_ATTR_ROW_COUNT = 9;
constexpr ub4 OCI_ATTR_SQLFNCODE = 10;
constexpr ub4 OCI_ATTR_PREFETCH_ROWS = 11;
constexpr ub4 OCI_ATTR_PREFETCH_MEMORY = 13;
constexpr ub4 OCI_ATTR_SERVER = 6;
constexpr ub4 OCI_ATTR_SESSION = 7;
constexpr ub4 OCI_ATTR_ROWID = 19;
constexpr ub4 OCI_ATTR_CHARSET = 20;
constexpr ub4 OCI_ATTR_USERNAME = 22;
constexpr ub4 OCI_ATTR_PASSWORD = 23;
constexpr ub4 OCI_ATTR_STMT_TYPE = 24;
constexpr ub4 OCI_ATTR_INTERNAL_NAME = 25;
constexpr ub4 OCI_ATTR_CHARSET_ID = 31;
constexpr ub4 OCI_ATTR_CHARSET_FORM = 32;
constexpr ub4 OCI_ATTR_MAXDATA_SIZE = 33;
constexpr ub4 OCI_ATTR_FOCBK = 43;
constexpr ub4 OCI_ATTR_PROXY_CREDENTIALS = 99;
constexpr ub4 OCI_ATTR_LIST_ARGUMENTS = 108;
constexpr ub4 OCI_ATTR_LIST_SUBPROGRAMS = 109;
constexpr ub4 OCI_ATTR_NUM_PARAMS = 121;
constexpr ub4 OCI_ATTR_PTYPE = 123;
constexpr ub4 OCI_ATTR_PARAM = 124;
constexpr ub4 OCI_ATTR_LTYPE = 128;
constexpr ub4 OCI_ATTR_PARSE_ERROR_OFFSET = 129;
constexpr ub4 OCI_ATTR_MAXCHAR_SIZE = 163;
constexpr ub4 OCI_ATTR_STMTCACHESIZE = 176;
constexpr ub4 OCI_ATTR_HAS_DEFAULT = 212;
constexpr ub4 OCI_ATTR_IOMODE = 213;
constexpr ub4 OCI_ATTR_LIST_TYPE_METHODS = 231;
constexpr ub4 OCI_ATTR_DESC_PUBLIC = 250;
constexpr ub4 OCI_ATTR_CLIENT_IDENTIFIER = 278;
constexpr ub4 OCI_ATTR_LOBPREFETCH_SIZE = 439;
constexpr ub4 OCI_ATTR_LOBPREFETCH_LENGTH = 440;
constexpr ub4 OCI_ATTR_IMPLICIT_RESULT_COUNT = 463;
// Attributes of a Direct-mode service context, set before session begin.
constexpr ub4 OCI_ATTR_DIRECT_CONNECT_TIMEOUT = 10001;
constexpr ub4 OCI_ATTR_DIRECT_IP_VERSION = 10002;
constexpr ub4 OCI_ATTR_DIRECT_IO_HANDLER = 10004;
constexpr ub4 OCI_ATTR_DIRECT_SSL_OPTIONS = 10005;
constexpr ub4 OCI_ATTR_DIRECT_HTTP_OPTIONS = 10007;
constexpr ub4 OCI_ATTR_DIRECT_PROXY_OPTIONS = 10008;

constexpr ub4 OCI_SYSDBA = 0x2;
constexpr ub4 OCI_SYSOPER = 0x4;
constexpr ub4 OCI_STMT_CACHE = 0x40;
constexpr ub4 OCI_SYSASM = 0x8000;
constexpr ub4 OCI_SYSBKP = 0x20000;
constexpr ub4 OCI_SYSDGD = 0x40000;
constexpr ub4 OCI_SYSKMT = 0x80000;
constexpr ub4 OCI_CRED_RDBMS = 1;
constexpr ub4 OCI_CRED_EXT = 2;
constexpr ub4 OCI_CRED_PROXY = 3;
constexpr ub4 OCI_AUTH = 8;
constexpr ub4 OCI_NTV_SYNTAX = 1;
constexpr ub4 OCI_STMT_SCROLLABLE_READONLY = 0x08;
constexpr ub4 OCI_DESCRIBE_ONLY = 0x10;
constexpr ub4 OCI_COMMIT_ON_SUCCESS = 0x20;
constexpr ub4 OCI_DATA_AT_EXEC = 2;
constexpr ub4 OCI_DYNAMIC_FETCH = 2;
constexpr ub2 OCI_FETCH_NEXT = 2;
constexpr ub4 OCI_STRLS_CACHE_DELETE = 0x10;
constexpr ub4 OCI_FO_END = 1;
constexpr sb4 OCI_FO_RETRY = 25410;
constexpr ub1 SQLCS_NCHAR = 2;
constexpr ub1 OCI_ONE_PIECE = 0;
constexpr ub1 OCI_FIRST_PIECE = 1;
constexpr ub1 OCI_NEXT_PIECE = 2;
constexpr ub1 OCI_LAST_PIECE = 3;
constexpr sb4 OCI_CONTINUE = -24200;
constexpr ub4 OCI_RESULT_TYPE_SELECT = 1;
constexpr ub1 OCI_OTYPE_NAME = 1;
constexpr ub1 OCI_PTYPE_UNK = 0;
constexpr ub1 OCI_PTYPE_PROC = 3;
constexpr ub1 OCI_PTYPE_FUNC = 4;
constexpr ub1 OCI_PTYPE_PKG = 5;
constexpr ub1 OCI_PTYPE_TYPE = 6;
constexpr ub1 OCI_PTYPE_SYN = 7;

constexpr ub2 OCI_STMT_SELECT = 1;
constexpr ub2 OCI_STMT_UPDATE = 2;
constexpr ub2 OCI_STMT_DELETE = 3;
constexpr ub2 OCI_STMT_INSERT = 4;
constexpr ub2 OCI_STMT_BEGIN = 8;
constexpr ub2 OCI_STMT_DECLARE = 9;

// External data types.
constexpr ub2 SQLT_CHR = 1;
constexpr ub2 SQLT_NUM = 2;
constexpr ub2 SQLT_INT = 3;
constexpr ub2 SQLT_FLT = 4;
constexpr ub2 SQLT_STR = 5;
constexpr ub2 SQLT_VNU = 6;
constexpr ub2 SQLT_LNG = 8;
constexpr ub2 SQLT_RID = 11;
constexpr ub2 SQLT_DAT = 12;
constexpr ub2 SQLT_BFLOAT = 21;
constexpr ub2 SQLT_BDOUBLE = 22;
constexpr ub2 SQLT_BIN = 23;
constexpr ub2 SQLT_LBI = 24;
constexpr ub2 SQLT_UIN = 68;
constexpr ub2 SQLT_AFC = 96;
constexpr ub2 SQLT_CUR = 102;
constexpr ub2 SQLT_RDD = 104;
constexpr ub2 SQLT_LAB = 106;
constexpr ub2 SQLT_NTY = 108;
constexpr ub2 SQLT_REF = 110;
constexpr ub2 SQLT_CLOB = 112;
constexpr ub2 SQLT_BLOB = 113;
constexpr ub2 SQLT_BFILEE = 114;
constexpr ub2 SQLT_CFILEE = 115;
constexpr ub2 SQLT_RSET = 116;
constexpr ub2 SQLT_TIMESTAMP = 187;
constexpr ub2 SQLT_TIMESTAMP_TZ = 188;
constexpr ub2 SQLT_INTERVAL_YM = 189;
constexpr ub2 SQLT_INTERVAL_DS = 190;

}  // namespace kw
