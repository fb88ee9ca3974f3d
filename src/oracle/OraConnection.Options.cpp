// The options of the Oracle connection by property code.
#include "base/KwTextUtils.h"
#include "oracle/OraConnection.h"
#include "oracle/OraHelpers.h"
#include "oracle/OraPropCodes.h"

namespace kw {

namespace {

bool NlsIndex(int32_t prop, TNlsParamType& type) {
  switch (prop) {
    case prDateLanguage: type = nlsDateLanguage; return true;
    case prDateFormat: type = nlsDateFormat; return true;
    case prNumericCharacters: type = nlsNumericCharacters; return true;
    case prTimeStampFormat: type = nlsTimeStampFormat; return true;
    case prTimeStampTZFormat: type = nlsTimeStampTZFormat; return true;
    default: return false;
  }
}

}  // namespace

bool TOCIConnection::SetProp(int32_t prop, const Variant& value) {
  TNlsParamType nls;
  if (NlsIndex(prop, nls)) {
    SetNlsParameter(nls, VarToStr(value));
    return true;
  }
  switch (prop) {
    case prConnectionTimeout:
      ConnectionTimeout = static_cast<uint32_t>(VarToInt32(value));
      return true;
    case prIPVersion:
      IPVersion = static_cast<uint8_t>(VarToInt32(value));
      return true;
    case prUseUnicode:
      UseUnicode = VarToBoolean(value);
      return true;
    case prThreadSafety:
      ThreadSafety = VarToBoolean(value);
      return true;
    case prConnectMode:
      ConnectMode = static_cast<TConnectMode>(VarToInt32(value));
      return true;
    case prCharLength: {
      const int32_t v = VarToInt32(value);
      if ((MaxCharSizeAuto && v != 0) || v != MaxCharSize) {
        MaxCharSizeAuto = v == 0;
        MaxCharSize = static_cast<int16_t>(v);
        MaxStringSize = 0;
        if (v == 0 && Connected) ReadSessionInformation();
      }
      return true;
    }
    case prEnableIntegers:
      EnableIntegers = VarToBoolean(value);
      return true;
    case prInternalName:
      InternalName = VarToStr(value);
      return true;
    case prCharset: {
      const std::string name = VarToStr(value);
      if (name == CharsetName) return true;
      const std::string oldName = CharsetName;
      const uint16_t oldId = CharsetId;
      CharsetName = name;
      if (Connected) {
        try {
          ReadSessionInformation();
        } catch (...) {
          CharsetName = oldName;
          CharsetId = oldId;
          throw;
        }
      }
      return true;
    }
    case prEnableNumbers:
      EnableNumbers = VarToBoolean(value);
      return true;
    case prIntegerPrecision:
      NumberLimits[nlInteger] = VarToInt32(value);
      return true;
    case prFloatPrecision:
      NumberLimits[nlFloat] = VarToInt32(value);
      return true;
    case prKeepOCIData:
      KeepOCIData = VarToBoolean(value);
      return true;
    case prStatementCache:
      StatementCache = VarToBoolean(value);
      return true;
    case prStatementCacheSize:
      StatementCacheSize = static_cast<uint32_t>(VarToInt32(value));
      if (Connected) SetStatementCache();
      return true;
    case prHomeName:
      if (VarToStr(value) != HomeName) {
        Disconnect();
        HomeName = VarToStr(value);
      }
      return true;
    case prDirect:
      Direct = VarToBoolean(value);
      if (Direct) SetCallStyle(kCallStyleOCI80);
      return true;
    case prClientIdentifier: {
      const std::string id = VarToStr(value);
      if (id != ClientIdentifier) {
        ClientIdentifier = id;
        if (Connected) SetClientIdentifier();
      }
      return true;
    }
    case prOptimizerMode: {
      const auto mode = static_cast<TOptimizerMode>(VarToInt32(value));
      if (mode != OptimizerMode) {
        OptimizerMode = mode;
        if (Connected) SetOptimizerMode();
      }
      return true;
    }
    case prUseOCI7:
      if (Direct)
        SetCallStyle(kCallStyleOCI80);
      else if (VarToBoolean(value))
        SetCallStyle(kCallStyleOCI73);
      else
        SetCallStyle(SvcCtx ? SvcCtx->Home()->OCICallStyle : kCallStyleNone);
      return true;
    case prSchema: {
      const std::string schema = VarToStr(value);
      if (schema != Schema) {
        if (Connected)
          SetCurrentSchema(schema);
        else
          Schema = schema;
      }
      return true;
    }
    case prTimeStampAsString:
      TimeStampAsString = VarToBoolean(value);
      return true;
    case prIntervalAsString:
      IntervalAsString = VarToBoolean(value);
      return true;
    case prSmallIntPrecision:
      NumberLimits[nlSmallInt] = VarToInt32(value);
      return true;
    case prLargeIntPrecision:
      NumberLimits[nlLargeInt] = VarToInt32(value);
      return true;
    case prBCDPrecision:
      ParsePrecisionScale(VarToStr(value), NumberLimits[nlBCDPrecision], NumberLimits[nlBCDScale]);
      return true;
    case prFmtBCDPrecision:
      ParsePrecisionScale(VarToStr(value), NumberLimits[nlFmtBCDPrecision], NumberLimits[nlFmtBCDScale]);
      return true;
    case prEnableLargeInt:
      EnableLargeInt = VarToBoolean(value);
      return true;
    case prUnicodeEnvironment:
      if (VarToBoolean(value) != UnicodeEnvironment) {
        Disconnect();
        UnicodeEnvironment = VarToBoolean(value);
      }
      return true;
    case prUnicodeClobs:
      UnicodeClobs = VarToBoolean(value);
      return true;
    case prUnicodeAsNational:
      UnicodeAsNational = VarToBoolean(value);
      return true;
    case prSubscriptionPort:
      if (static_cast<uint32_t>(VarToInt32(value)) != SubscriptionPort) {
        Disconnect();
        SubscriptionPort = static_cast<uint32_t>(VarToInt32(value));
      }
      return true;
    case prSSLServerCertDN:
      SSLOptions->ServerCertDN = VarToStr(value);
      return true;
    default:
      return TKwConnection::SetProp(prop, value);
  }
}

bool TOCIConnection::GetProp(int32_t prop, Variant& value) {
  TNlsParamType nls;
  if (NlsIndex(prop, nls)) {
    value = Variant(GetNlsParameter(nls));
    return true;
  }
  switch (prop) {
    case prConnectionTimeout:
      value = Variant(static_cast<int32_t>(ConnectionTimeout));
      return true;
    case prMaxStringSize:
      value = Variant(static_cast<int32_t>(GetMaxStringSize()));
      return true;
    case prIPVersion:
      value = Variant(static_cast<int32_t>(IPVersion));
      return true;
    case prUseUnicode:
      value = Variant(UseUnicode);
      return true;
    case prConnectMode:
      value = Variant(static_cast<int32_t>(ConnectMode));
      return true;
    case prCharLength:
      value = Variant(static_cast<int32_t>(MaxCharSizeAuto ? 0 : MaxCharSize));
      return true;
    case prCharset:
      value = Variant(CharsetName);
      return true;
    case prHomeName:
      value = Variant(HomeName);
      return true;
    case prDirect:
      value = Variant(Direct);
      return true;
    case prSchema:
      value = Variant(Schema);
      return true;
    case prUnicodeEnvironment:
      value = Variant(UnicodeEnvironment);
      return true;
    case prSSLServerCertDN:
      value = Variant(SSLOptions->ServerCertDN);
      return true;
    default:
      return TKwConnection::GetProp(prop, value);
  }
}

}  // namespace kw
