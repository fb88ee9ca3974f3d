// The tables between Oracle database-type ids, internal data-type codes and
// the client interface's external types.
#include "oracle/OraCommand.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraMessages.h"
#include "oracle/client/OraOCITypes.h"

namespace kw {

// A fixed translation that looks at no option or client version, unlike GetFieldDataType:
// oraNumber is dtOraNumberObj here whatever its precision. An id outside the table gives dtNone
// instead of an error.
TDataTypeCode TOCICommand::OraTypeToDataType(uint16_t dbType) const {
  switch (dbType) {
    case oraChar: return dtFixedAnsiChar;
    case oraVarchar2: return dtAnsiString;
    case oraNChar: return dtOraFixedNChar;
    case oraNVarchar2: return dtOraNVarChar;
    case oraNumber: return dtOraNumberObj;
    case oraInteger: return dtInt32;
    case oraFloat: return dtDouble;
    case oraBinaryFloat: return dtOraBinaryFloat;
    case oraBinaryDouble: return dtOraBinaryDouble;
    case oraDate: return dtDateTime;
    case oraTimeStamp: return dtOraTimeStampObj;
    case oraTimeStampTZ: return dtOraTimeStampTZObj;
    case oraTimeStampLTZ: return dtOraTimeStampLTZObj;
    case oraIntervalYM: return dtOraIntervalYMObj;
    case oraIntervalDS: return dtOraIntervalDSObj;
    case oraBlob: return dtOraBlobObj;
    case oraClob: return dtOraClobObj;
    case oraNClob: return dtOraNClobObj;
    case oraBFile: return dtOraBFileObj;
    case oraCFile: return dtOraCFileObj;
    case oraLong: return dtMemo;
    case oraRaw: return dtVarBytes;
    case oraLongRaw: return dtBlob;
    case oraRowID: return dtOraRowId;
    case oraURowID: return dtOraURowId;
    case oraCursor: return dtCursor;
    case oraObject: return dtObject;
    case oraReference: return dtReference;
    case oraXML: return dtXML;
    case oraAnyData: return dtOraAnyDataObj;
    case oraLabel: return dtOraLabel;
    case oraUndefined: return dtOraUnknown;
    default: return dtNone;
  }
}

// The tests run in order and the first match wins, so moving one changes the type of existing
// fields. The string options come first and override everything else. The connection may be null,
// in which case only the command's own options count.
TDataTypeCode TOCICommand::NumberDataType(int32_t precision, int32_t scale) const {
  const TOCIConnection* c = OCIConnection;
  const TDataTypeCode asString = c && c->UseUnicode ? dtWideString : dtAnsiString;
  if (FieldsAsString || NumberAsString) return asString;
  // Integer types need a scale of exactly 0; a number with decimals skips this block even when its
  // precision is small.
  if ((PlainNumberTypes || (c && c->EnableIntegers)) && scale == 0) {
    if (precision <= NumberLimit(nlSmallInt)) return dtInt16;
    if (precision <= NumberLimit(nlInteger)) return dtInt32;
    int32_t large = NumberLimit(nlLargeInt);
    // EnableLargeInt only fills in when no limit is set. Any integer of 18 digits fits in 64 bits,
    // while one of 19 digits may not.
    if (large == 0 && c && c->EnableLargeInt) large = 18;
    if (precision <= large) return dtInt64;
  }
  // Oracle allows negative scales, such as NUMBER(5,-2), and the scale test keeps those out of the
  // BCD types. Precision and scale must both be within their limits.
  if (!PlainNumberTypes && (NumberAsScaledBCD || (c && c->NumberAsScaledBCD)) && scale >= 0 &&
      precision <= NumberLimit(nlBCDPrecision) && scale <= NumberLimit(nlBCDScale))
    return dtScaledBCD;
  // This stands before the decimal BCD test, so a precision within nlFloat gives dtDouble even
  // with NumberAsDecimalBCD set; only wider numbers get as far as dtDecimalBCD.
  if (precision <= NumberLimit(nlFloat)) return dtDouble;
  if (!PlainNumberTypes && (NumberAsDecimalBCD || (c && c->NumberAsDecimalBCD)) && scale >= 0 &&
      precision <= NumberLimit(nlFmtBCDPrecision) && scale <= NumberLimit(nlFmtBCDScale))
    return dtDecimalBCD;
  if (!PlainNumberTypes && c && c->EnableNumbers) return dtOraNumberObj;
  return dtDouble;
}

// Chooses the type a result field is given, from the server type, the options of the command and
// connection, and the client version. Types the client is too old for raise an error here, as do
// unknown ids.
TDataTypeCode TOCICommand::GetFieldDataType(uint16_t dbType, int32_t length, int32_t scale, TDataTypeCode objectType,
                                            bool longStrings) {
  const TOCIConnection* c = OCIConnection;
  const bool unicode = c && c->UseUnicode;
  const TDataTypeCode asString = unicode ? dtWideString : dtAnsiString;
  const uint16_t client = ClientVersionNumber();
  switch (dbType) {
    case oraChar:
    case oraVarchar2:
    case oraNChar:
    case oraNVarchar2: {
      // Text longer than 255 becomes a memo unless longStrings is set: with a Unicode connection,
      // length 255 gives dtWideString and 256 gives dtWideMemo.
      const bool inlineText = longStrings || length <= 255;
      if (unicode) return inlineText ? dtWideString : dtWideMemo;
      return inlineText ? dtAnsiString : dtMemo;
    }
    case oraNumber:
      // For numbers the length argument carries the precision.
      return NumberDataType(length, scale);
    case oraFloat:
    case oraBinaryFloat:
    case oraBinaryDouble:
      return dtDouble;
    case oraDate:
      return FieldsAsString ? asString : TDataTypeCode{dtDateTime};
    case oraTimeStamp:
    case oraTimeStampTZ:
    case oraTimeStampLTZ:
    case oraIntervalYM:
    case oraIntervalDS: {
      // The version test precedes the string options, so a client below 9000 is refused even when
      // the value would only be wanted as text.
      if (client < 9000) RaiseError(SDataTypeNotSupported);
      const bool interval = dbType == oraIntervalYM || dbType == oraIntervalDS;
      // IntervalAsString acts on the two interval types and TimeStampAsString on the three
      // timestamps; FieldsAsString covers both groups.
      if (FieldsAsString || (c && interval && c->IntervalAsString) || (c && !interval && c->TimeStampAsString))
        return asString;
      switch (dbType) {
        case oraTimeStamp: return dtOraTimeStampObj;
        case oraTimeStampTZ: return dtOraTimeStampTZObj;
        case oraTimeStampLTZ: return dtOraTimeStampLTZObj;
        case oraIntervalYM: return dtOraIntervalYMObj;
        // The outer case lets in five ids and four are handled above, so this can only be
        // oraIntervalDS.
        default: return dtOraIntervalDSObj;
      }
    }
    case oraBlob: return dtOraBlobObj;
    case oraClob:
    case oraNClob:
      // unicode is true only with a connection present, which is what allows c to be used here
      // without its own null test.
      return unicode && c->UnicodeClobs ? dtOraWideClobObj : dtOraClobObj;
    case oraBFile: return dtOraBFileObj;
    case oraCFile: return dtOraCFileObj;
    case oraLong: return unicode ? dtWideMemo : dtMemo;
    case oraRaw: return FieldsAsString || RawAsString ? asString : TDataTypeCode{dtVarBytes};
    case oraLongRaw: return dtBlob;
    case oraRowID:
    case oraURowID:
      return asString;
    case oraCursor: return dtCursor;
    case oraObject:
    case oraReference:
      // Only XML and AnyData need a 9200 client; other object types and references to them pass
      // with older ones.
      if (client < 9200 && (objectType == dtXML || objectType == dtOraAnyDataObj))
        RaiseError(SDataTypeNotSupported);
      return dbType == oraReference ? TDataTypeCode{dtReference} : objectType;
    case oraXML:
    case oraAnyData:
      if (client < 9200) RaiseError(SDataTypeNotSupported);
      return dbType == oraXML ? TDataTypeCode{dtXML} : TDataTypeCode{dtOraAnyDataObj};
    case oraLabel: return dtOraLabel;
    case oraUndefined: return dtOraUnknown;
    default:
      RaiseError(SDataTypeNotSupported);
      return dtNone;
  }
}

// Gives the client interface's external type for a bind or define. sub refines the main type, for
// example telling fixed-length text from varying, and forDefine is true for output columns. The
// answer fixes how the value buffer must be laid out, so a change here has to be matched where
// buffers are filled and read.
ub2 TOCICommand::GetOCIType(TDataTypeCode dataType, uint16_t sub, bool forDefine) {
  if (CallStyle == kCallStyleOCI73) {
    switch (dataType) {
      case dtAnsiString: case dtAnsiStringRef: case dtWideString: case dtWideStringRef:
        // This call style uses SQLT_STR, text ended by a NUL, where the newer style below uses
        // SQLT_CHR, whose length is passed separately.
        return sub == dtFixedAnsiChar || sub == dtFixedWideChar ? SQLT_AFC : SQLT_STR;
      case dtFixedAnsiChar: case dtFixedWideChar: return SQLT_AFC;
      case dtInt32: case dtBoolean: return SQLT_INT;
      case dtDouble: return SQLT_FLT;
      case dtDateTime: return SQLT_DAT;
      case dtVarBytes: case dtVarBytesRef: return SQLT_BIN;
      case dtBlob: return SQLT_LBI;
      // A memo is sent as ordinary text when sub says the other side is a string, and as LONG
      // otherwise.
      case dtMemo: case dtWideMemo:
        if (sub == dtAnsiString || sub == dtWideString) return SQLT_STR;
        if (sub == dtFixedAnsiChar || sub == dtFixedWideChar) return SQLT_AFC;
        return SQLT_LNG;
      case dtCursor: return SQLT_CUR;
      case dtOraRowId: return SQLT_RID;
      case dtOraLabel: return SQLT_OSL;
      default: RaiseError(SDataTypeNotSupported);
    }
  }
  // The older style has returned or raised by now, so any remaining style but OCI80 means the
  // interface has not been set up.
  if (CallStyle != kCallStyleOCI80) RaiseError(SOCINotInitialized);
  const uint16_t client = ClientVersionNumber();
  // The native float formats need a server from 10000 on. The client must match as well, except in
  // direct mode, where its version does not matter.
  const bool binaryFloats = ServerVersionNumber() >= 10000 && (client >= 10000 || IsDirect());
  switch (dataType) {
    case dtAnsiString: case dtAnsiStringRef:
      return sub == dtFixedAnsiChar || sub == dtOraFixedNChar ? SQLT_AFC : SQLT_CHR;
    case dtWideString: case dtWideStringRef:
      return sub == dtFixedWideChar || sub == dtOraFixedWideNChar ? SQLT_AFC : SQLT_CHR;
    case dtFixedAnsiChar: case dtFixedWideChar: case dtOraFixedNChar: case dtOraFixedWideNChar:
      return SQLT_AFC;
    case dtInt8: case dtInt16: case dtInt32: return SQLT_INT;
    case dtUInt8: case dtUInt16: case dtUInt32: return SQLT_UIN;
    // These travel as SQLT_VNU, Oracle's own NUMBER format with a leading length byte, so the
    // buffer holds that and not the native integer or BCD value.
    case dtInt64: case dtUInt64: case dtScaledBCD: case dtDecimalBCD: case dtOraNumberObj: case dtExtended:
      return SQLT_VNU;
    case dtSingle: return binaryFloats ? SQLT_BFLOAT : SQLT_FLT;
    case dtDouble: case dtCurrency:
      // Binary float and double columns use SQLT_BDOUBLE both ways, but NUMBER values only when
      // defining through the client. With server and client at 11000 and sub dtOraNumberObj, a
      // define gives SQLT_BDOUBLE and a bind SQLT_FLT.
      if (binaryFloats && (sub == dtOraBinaryFloat || sub == dtOraBinaryDouble ||
                           ((sub == dtOraNumberObj || sub == dtOraFloatingNumber) && !IsDirect() && forDefine)))
        return SQLT_BDOUBLE;
      return SQLT_FLT;
    case dtDate: case dtTime: case dtDateTime: return SQLT_DAT;
    case dtSQLTimeStamp: case dtOraTimeStampObj: case dtOraTimeStampLTZObj:
      if (client < 9000) RaiseError(SDataTypeNotSupported);
      return SQLT_TIMESTAMP;
    case dtOraTimeStampTZObj:
      if (client < 9000) RaiseError(SDataTypeNotSupported);
      return SQLT_TIMESTAMP_TZ;
    case dtOraTimeStampImage:
      // The image form exists only for binds in direct mode; a define, or any use through the
      // client, is refused.
      if (!IsDirect() || forDefine) RaiseError(SDataTypeNotSupported);
      return SQLT_DIRECT_TIMESTAMP_IMAGE;
    case dtOraIntervalYMObj:
      if (client < 9000) RaiseError(SDataTypeNotSupported);
      return SQLT_INTERVAL_YM;
    case dtOraIntervalDSObj:
      if (client < 9000) RaiseError(SDataTypeNotSupported);
      return SQLT_INTERVAL_DS;
    case dtBoolean: return SQLT_INT;
    case dtFixedBytes: case dtVarBytes: case dtVarBytesRef: return SQLT_BIN;
    case dtBlob: return SQLT_LBI;
    case dtMemo: case dtWideMemo:
      // As in the older style, sub decides between text, fixed text and LONG; the national
      // character types are recognised here too.
      if (sub == dtAnsiString || sub == dtWideString || sub == dtOraNVarChar || sub == dtOraWideNVarChar)
        return SQLT_CHR;
      if (sub == dtFixedAnsiChar || sub == dtFixedWideChar || sub == dtOraFixedNChar || sub == dtOraFixedWideNChar)
        return SQLT_AFC;
      return SQLT_LNG;
    case dtObject: case dtArray: case dtTable: return SQLT_NTY;
    case dtReference: return SQLT_REF;
    case dtCursor: return SQLT_RSET;
    case dtXML: case dtOraAnyDataObj:
      if (client < 9200) RaiseError(SDataTypeNotSupported);
      return SQLT_NTY;
    case dtOraUnknown: return SQLT_CHR;
    case dtOraRowId: return SQLT_RDD;
    case dtOraBlobObj: return SQLT_BLOB;
    case dtOraClobObj: case dtOraWideClobObj: return SQLT_CLOB;
    case dtOraBFileObj: return SQLT_BFILEE;
    case dtOraCFileObj: return SQLT_CFILEE;
    case dtOraLabel: return SQLT_OSL;
    default:
      RaiseError(SDataTypeNotSupported);
      return 0;
  }
}

}  // namespace kw
