#include "oracle/OraConnectionString.h"

#include "oracle/OraPropCodes.h"

namespace kw {

namespace {

// Host, port, SID and service name: parts of the Direct-mode server text,
// keys of this builder only.
bool IsServerPart(int32_t code) { return code <= prHost && code >= prServiceName; }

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
  AddParam(ppHighest, "Direct", {}, prDirect, cptBoolean, Variant(false));
  AddParam(ppHigh, "Data Source", {"Server"}, prServer, cptString, none);
  AddParam(ppNormal, "Home Name", {"HomeName", "Home"}, prHomeName, cptString, none);
  AddParam(ppNormal, "Host", {}, prHost, cptString, none);
  AddParam(ppNormal, "Port", {}, prPort, cptString, Variant(std::string("1521")));
  AddParam(ppNormal, "IP Version", {"IPVersion"}, prIPVersion, cptEnum, Variant(int32_t{0}), &IPVersionEnum());
  AddParam(ppNormal, "Service Name", {"ServiceName"}, prServiceName, cptString, none);
  AddParam(ppNormal, "SID", {}, prSID, cptString, none);
  AddParam(ppNormal, "User ID", {"UserID", "UID", "User", "User Name", "UserName"}, prUsername, cptString,
           none);
  AddParam(ppNormal, "Password", {"PWD"}, prPassword, cptString, none);
  // "SysDBA" and "cmSysDBA" alike name a mode.
  AddParam(ppNormal, "Connect Mode", {"ConnectMode"}, prConnectMode, cptEnum, Variant(int32_t{0}),
           &ConnectModeEnum(), "cm");
  AddParam(ppNormal, "Schema", {}, prSchema, cptString, none);
  AddParam(ppNormal, "Character Set", {"CharacterSet", "Charset"}, prCharset, cptString, none);
  AddParam(ppNormal, "Connection Timeout", {"ConnectionTimeout", "Connect Timeout", "ConnectTimeout"},
           prConnectionTimeout, cptInteger, Variant(int32_t{0}));
  AddParam(ppNormal, "Use Unicode", {"UseUnicode"}, prUseUnicode, cptBoolean, Variant(false));
  AddParam(ppNormal, "Unicode Environment", {"UnicodeEnvironment"}, prUnicodeEnvironment, cptBoolean,
           Variant(false));
  AddParam(ppNormal, "SSL CA Cert", {"SSL CACert"}, prSSLCA, cptString, none);
  AddParam(ppNormal, "SSL Cert", {}, prSSLCert, cptString, none);
  AddParam(ppNormal, "SSL Key", {}, prSSLKey, cptString, none);
  AddParam(ppNormal, "SSL Cipher List",
           {"SSL Cipher", "SSL Chipher List", "SSL CipherList", "SSL ChipherList"}, prSSLCipherList,
           cptString, none);
  AddParam(ppNormal, "SSL ServerCertDN", {"SSL Server CertDN", "SSL Server Cert DN", "SSLServerCertDN"},
           prSSLServerCertDN, cptString, none);
  AddParam(ppNormal, "Http Url", {}, prHttpUrl, cptString, none);
  AddParam(ppNormal, "Http User Name", {"Http Username"}, prHttpUsername, cptString, none);
  AddParam(ppNormal, "Http Password", {}, prHttpPassword, cptString, none);
  AddParam(ppNormal, "Http Trust Server Certificate", {"HttpTrustServerCertificate"},
           prHttpTrustServerCertificate, cptBoolean, Variant(false));
  AddParam(ppNormal, "Proxy Host Name", {"Proxy Hostname"}, prProxyHostname, cptString, none);
  AddParam(ppNormal, "Proxy Port", {}, prProxyPort, cptInteger, Variant(int32_t{0}));
  AddParam(ppNormal, "Proxy User Name", {"Proxy Username"}, prProxyUsername, cptString, none);
  AddParam(ppNormal, "Proxy Password", {}, prProxyPassword, cptString, none);
}

bool TOraConnectionStringBuilder::DirectMode() {
  const TConnectionStringParam* direct = FindParamByCode(prDirect);
  if (direct == nullptr) return false;
  const Variant v = TKwConnectionStringBuilder::GetParamValue(*direct);
  return VarType(v) == varBoolean ? v.VBoolean() : (VarIsOrdinal(v) && VarToInt32(v) != 0);
}

std::string TOraConnectionStringBuilder::ServerText() {
  const Variant v = TKwConnectionStringBuilder::GetParamValue(*FindParamByCode(prServer));
  return VarIsNull(v) || VarIsEmpty(v) ? std::string() : VarToStr(v);
}

void TOraConnectionStringBuilder::SetServerText(const std::string& text) {
  TKwConnectionStringBuilder::SetParamValue(*FindParamByCode(prServer), Variant(text));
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
  if (param.Code == prServer) {
    // In Direct mode the parts carry the server text, unless they cannot
    // say it all (a protocol such as tcps://, a connect descriptor): then
    // the text itself is written, so that no connection made from the
    // written string (a pooled one) goes elsewhere or without TLS.
    if (direct && ServerTextIsParts(ServerText())) return Variant(std::string{});
  } else if (param.Code == prIPVersion) {
    if (!direct) return Variant(std::string{});
  } else if (IsServerPart(param.Code)) {
    // A part that is not there is Null, so that it is not written: "Port="
    // read back would take the port out of the server text.
    if (!direct || !ServerTextIsParts(ServerText())) return Variant::Null();
    const std::string& part = param.Code == prHost  ? serverInfo_.Host
                              : param.Code == prPort ? serverInfo_.Port
                              : param.Code == prSID  ? serverInfo_.SID
                                                        : serverInfo_.ServiceName;
    return part.empty() ? Variant::Null() : Variant(part);
  }
  return TKwConnectionStringBuilder::GetParamValue(param);
}

void TOraConnectionStringBuilder::SetParamValue(const TConnectionStringParam& param, const Variant& value) {
  const bool direct = DirectMode();
  if (param.Code == prIPVersion) {
    if (!direct) return;
  } else if (IsServerPart(param.Code)) {
    if (!direct) return;
    serverInfo_.SetServerName(ServerText());
    const std::string text = VarIsNull(value) || VarIsEmpty(value) ? std::string() : VarToStr(value);
    switch (param.Code) {
      case prHost:
        serverInfo_.Host = text;
        break;
      case prPort:
        serverInfo_.Port = text;
        break;
      case prSID:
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
