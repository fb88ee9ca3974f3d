#include "oracle/OraConnectionString.h"

namespace kw {

namespace {

// Property codes of the keys; the negative ones are known to this builder
// only (parts of the Direct-mode server text).
enum : int32_t {
  kCodeUsername = 1,
  kCodePassword = 2,
  kCodeServer = 3,
  kCodeConnectionTimeout = 4,
  kCodeHttpUrl = 51,
  kCodeHttpUsername = 52,
  kCodeHttpPassword = 53,
  kCodeHttpTrustServerCertificate = 54,
  kCodeProxyHostname = 55,
  kCodeProxyPort = 56,
  kCodeProxyUsername = 57,
  kCodeProxyPassword = 58,
  kCodeSSLCA = 62,
  kCodeSSLCert = 63,
  kCodeSSLKey = 64,
  kCodeSSLCipherList = 65,
  kCodeIPVersion = 80,
  kCodeUseUnicode = 90,
  kCodeConnectMode = 1008,
  kCodeCharset = 1015,
  kCodeHomeName = 1042,
  kCodeDirect = 1043,
  kCodeSchema = 1047,
  kCodeUnicodeEnvironment = 1058,
  kCodeSSLServerCertDN = 1073,
  kCodeHost = -101,
  kCodePort = -102,
  kCodeSID = -103,
  kCodeServiceName = -104,
};

bool IsServerPart(int32_t code) { return code <= kCodeHost && code >= kCodeServiceName; }

// The text without the blanks (space, tab, CR, LF) at both ends.
std::string TrimBlanks(const std::string& s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t b = 0;
  size_t e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

const TConnectionStringEnum& IPVersionEnum() {
  static const TConnectionStringEnum e{{"ivIPv4", "ivIPv6", "ivIPBoth"}};
  return e;
}

const TConnectionStringEnum& ConnectModeEnum() {
  static const TConnectionStringEnum e{
      {"cmNormal", "cmSysOper", "cmSysDBA", "cmSysASM", "cmSysBackup", "cmSysDG", "cmSysKM"}};
  return e;
}

void TOraConnectionStringBuilder::InitParams() {
  TKwConnectionStringBuilder::InitParams();
  const Variant none(std::string{});
  AddParam(ppHighest, "Direct", {}, kCodeDirect, cptBoolean, Variant(false));
  AddParam(ppHigh, "Data Source", {"Server"}, kCodeServer, cptString, none);
  AddParam(ppNormal, "Home Name", {"HomeName", "Home"}, kCodeHomeName, cptString, none);
  AddParam(ppNormal, "Host", {}, kCodeHost, cptString, none);
  AddParam(ppNormal, "Port", {}, kCodePort, cptString, Variant(std::string("1521")));
  AddParam(ppNormal, "IP Version", {"IPVersion"}, kCodeIPVersion, cptEnum, Variant(int32_t{0}), &IPVersionEnum());
  AddParam(ppNormal, "Service Name", {"ServiceName"}, kCodeServiceName, cptString, none);
  AddParam(ppNormal, "SID", {}, kCodeSID, cptString, none);
  AddParam(ppNormal, "User ID", {"UserID", "UID", "User", "User Name", "UserName"}, kCodeUsername, cptString,
           none);
  AddParam(ppNormal, "Password", {"PWD"}, kCodePassword, cptString, none);
  // "SysDBA" and "cmSysDBA" alike name a mode.
  AddParam(ppNormal, "Connect Mode", {"ConnectMode"}, kCodeConnectMode, cptEnum, Variant(int32_t{0}),
           &ConnectModeEnum(), "cm");
  AddParam(ppNormal, "Schema", {}, kCodeSchema, cptString, none);
  AddParam(ppNormal, "Character Set", {"CharacterSet", "Charset"}, kCodeCharset, cptString, none);
  AddParam(ppNormal, "Connection Timeout", {"ConnectionTimeout", "Connect Timeout", "ConnectTimeout"},
           kCodeConnectionTimeout, cptInteger, Variant(int32_t{0}));
  AddParam(ppNormal, "Use Unicode", {"UseUnicode"}, kCodeUseUnicode, cptBoolean, Variant(false));
  AddParam(ppNormal, "Unicode Environment", {"UnicodeEnvironment"}, kCodeUnicodeEnvironment, cptBoolean,
           Variant(false));
  AddParam(ppNormal, "SSL CA Cert", {"SSL CACert"}, kCodeSSLCA, cptString, none);
  AddParam(ppNormal, "SSL Cert", {}, kCodeSSLCert, cptString, none);
  AddParam(ppNormal, "SSL Key", {}, kCodeSSLKey, cptString, none);
  AddParam(ppNormal, "SSL Cipher List",
           {"SSL Cipher", "SSL Chipher List", "SSL CipherList", "SSL ChipherList"}, kCodeSSLCipherList,
           cptString, none);
  AddParam(ppNormal, "SSL ServerCertDN", {"SSL Server CertDN", "SSL Server Cert DN", "SSLServerCertDN"},
           kCodeSSLServerCertDN, cptString, none);
  AddParam(ppNormal, "Http Url", {}, kCodeHttpUrl, cptString, none);
  AddParam(ppNormal, "Http User Name", {"Http Username"}, kCodeHttpUsername, cptString, none);
  AddParam(ppNormal, "Http Password", {}, kCodeHttpPassword, cptString, none);
  AddParam(ppNormal, "Http Trust Server Certificate", {"HttpTrustServerCertificate"},
           kCodeHttpTrustServerCertificate, cptBoolean, Variant(false));
  AddParam(ppNormal, "Proxy Host Name", {"Proxy Hostname"}, kCodeProxyHostname, cptString, none);
  AddParam(ppNormal, "Proxy Port", {}, kCodeProxyPort, cptInteger, Variant(int32_t{0}));
  AddParam(ppNormal, "Proxy User Name", {"Proxy Username"}, kCodeProxyUsername, cptString, none);
  AddParam(ppNormal, "Proxy Password", {}, kCodeProxyPassword, cptString, none);
}

bool TOraConnectionStringBuilder::DirectMode() {
  const TConnectionStringParam* direct = FindParamByCode(kCodeDirect);
  if (direct == nullptr) return false;
  const Variant v = TKwConnectionStringBuilder::GetParamValue(*direct);
  return VarType(v) == varBoolean ? v.VBoolean() : (VarIsOrdinal(v) && VarToInt32(v) != 0);
}

std::string TOraConnectionStringBuilder::ServerText() {
  const Variant v = TKwConnectionStringBuilder::GetParamValue(*FindParamByCode(kCodeServer));
  return VarIsNull(v) || VarIsEmpty(v) ? std::string() : VarToStr(v);
}

void TOraConnectionStringBuilder::SetServerText(const std::string& text) {
  TKwConnectionStringBuilder::SetParamValue(*FindParamByCode(kCodeServer), Variant(text));
}

bool TOraConnectionStringBuilder::ServerTextIsParts(const std::string& text) {
  try {
    serverInfo_.SetServerName(text);
    // Each part must read back as itself when it is set on its own.
    for (const std::string* part :
         {&serverInfo_.Host, &serverInfo_.Port, &serverInfo_.SID, &serverInfo_.ServiceName})
      if (part->find_first_of(":/=") != std::string::npos ||
          (!part->empty() && (static_cast<unsigned char>(part->front()) <= ' ' ||
                              static_cast<unsigned char>(part->back()) <= ' ')))
        return false;
    return serverInfo_.Protocol.empty() && serverInfo_.GetServerName() == text;
  } catch (const std::exception&) {
    return false;
  }
}

Variant TOraConnectionStringBuilder::GetParamValue(const TConnectionStringParam& param) {
  const bool direct = DirectMode();
  if (param.Code == kCodeServer) {
    // In Direct mode the parts carry the server text, unless they cannot
    // say it all (a protocol such as tcps://, a connect descriptor): then
    // the text itself is written, so that no connection made from the
    // written string (a pooled one) goes elsewhere or without TLS.
    if (direct && ServerTextIsParts(ServerText())) return Variant(std::string{});
  } else if (param.Code == kCodeIPVersion) {
    if (!direct) return Variant(std::string{});
  } else if (IsServerPart(param.Code)) {
    // A part that is not there is Null, so that it is not written: "Port="
    // read back would take the port out of the server text.
    if (!direct || !ServerTextIsParts(ServerText())) return Variant::Null();
    const std::string& part = param.Code == kCodeHost  ? serverInfo_.Host
                              : param.Code == kCodePort ? serverInfo_.Port
                              : param.Code == kCodeSID  ? serverInfo_.SID
                                                        : serverInfo_.ServiceName;
    return part.empty() ? Variant::Null() : Variant(part);
  }
  return TKwConnectionStringBuilder::GetParamValue(param);
}

void TOraConnectionStringBuilder::SetParamValue(const TConnectionStringParam& param, const Variant& value) {
  const bool direct = DirectMode();
  if (param.Code == kCodeIPVersion) {
    if (!direct) return;
  } else if (IsServerPart(param.Code)) {
    if (!direct) return;
    serverInfo_.SetServerName(ServerText());
    const std::string text = VarIsNull(value) || VarIsEmpty(value) ? std::string() : VarToStr(value);
    switch (param.Code) {
      case kCodeHost:
        serverInfo_.Host = text;
        break;
      case kCodePort:
        serverInfo_.Port = text;
        break;
      case kCodeSID:
        serverInfo_.SID = text;
        break;
      default:
        serverInfo_.ServiceName = text;
        break;
    }
    // As any value read from a connect string, the composed text has no
    // blanks at its ends, so that it reads back as itself.
    SetServerText(TrimBlanks(serverInfo_.GetServerName()));
    return;
  }
  TKwConnectionStringBuilder::SetParamValue(param, value);
}

}  // namespace kw
