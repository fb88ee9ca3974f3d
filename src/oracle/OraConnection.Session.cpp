// The SQL and PL/SQL the Oracle connection sends on its own, and the
// server queries behind its version, schema and session-user answers.
#include <algorithm>
#include <functional>
#include <vector>

#include "base/KwFormat.h"
#include "base/KwTextUtils.h"
#include "dataaccess/KwSQLInfo.h"
#include "dataaccess/KwTransaction.h"
#include "oracle/OraCommand.h"
#include "oracle/OraConnection.h"
#include "oracle/OraMessages.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/OraProcDescribe.h"
#include "oracle/OraUnit.h"
#include "oracle/client/OraCallSignatures.h"
#include "oracle/client/OraCharsets.h"
#include "oracle/client/OraText.h"

namespace kw {

namespace {

const char kPingText[] = "Begin Null; End;";
const char kVersionQuery[] =
    "begin SELECT Product, Version INTO :Product, :Version FROM SYS.PRODUCT_COMPONENT_VERSION WHERE Upper(Product) "
    "LIKE '%ORACLE%'; end;";
const char kClientIdentifierCall[] = "BEGIN DBMS_SESSION.SET_IDENTIFIER(:a); END;";
const char kCurrentSchemaQuery[] = "begin  :Result := SYS_CONTEXT ('USERENV', 'CURRENT_SCHEMA');end;";
const char kSessionUserQuery[] = "begin  :Result := SYS_CONTEXT ('USERENV', 'SESSION_USER');end;";
// The NLS cursor loop of the session information block.
const char kSessionInfoHead[] =
    "declare  cursor NlsParamsCursor is    SELECT * FROM nls_session_parameters;begin  SELECT "
    "Nvl(Lengthb(Chr(16777216)), Nvl(Lengthb(Chr(65536)), Nvl(Lengthb(Chr(256)), 1))), Nvl(Lengthb(Chr(1)), 1)    "
    "INTO :MaxCharLength, :MinCharLength FROM sys.dual;  for NlsRecord in NlsParamsCursor loop    if "
    "NlsRecord.parameter = 'NLS_DATE_LANGUAGE' then      :NlsDateLanguage := NlsRecord.value;    elsif "
    "NlsRecord.parameter = 'NLS_DATE_FORMAT' then      :NlsDateFormat := NlsRecord.value;    elsif "
    "NlsRecord.parameter = 'NLS_NUMERIC_CHARACTERS' then      :NlsNumericCharacters := NlsRecord.value;";
const char kSessionInfoTimeStamps[] =
    "    elsif NlsRecord.parameter = 'NLS_TIMESTAMP_FORMAT' then      :NlsTimeStampFormat := NlsRecord.value;    "
    "elsif NlsRecord.parameter = 'NLS_TIMESTAMP_TZ_FORMAT' then      :NlsTimeStampTZFormat := NlsRecord.value;";
const char kSessionInfoLoopEnd[] = "    end if;  end loop;";
// The character-set name travels as a bind value.
const char kCharsetByName[] = "  SELECT NLS_CHARSET_ID(:CharsetName) INTO :CharsetId FROM SYS.DUAL;";
const char kCharsetZero[] = "  SELECT 0 INTO :CharsetId FROM SYS.DUAL;";
const char kCharsetOfClient[] =
    "  SELECT NLS_CHARSET_ID(CLIENT_CHARSET) INTO :CharsetId FROM V$SESSION_CONNECT_INFO WHERE SID = "
    "SYS_CONTEXT('USERENV', 'SID') AND ROWNUM <= 1;";
const char kKeyListBlock[] =
    "declare"
    "  KeyList varchar2(1025);"
    "  IndexOwner varchar2(128);"
    "  IndexName varchar2(128);"
    "begin"
    "  if :TABLE_OWNER is null then :TABLE_OWNER := SYS_CONTEXT ('USERENV', 'CURRENT_SCHEMA'); end if;"
    "  for Col in (select /*+ RULE */ cc.COLUMN_NAME from ALL_CONSTRAINTS c, ALL_CONS_COLUMNS cc"
    "              where c.OWNER = :TABLE_OWNER and c.TABLE_NAME = :TABLE_NAME and c.CONSTRAINT_TYPE = 'P'"
    "                and cc.OWNER = c.OWNER and cc.CONSTRAINT_NAME = c.CONSTRAINT_NAME"
    "              order by cc.POSITION) loop"
    "    if KeyList is null then KeyList := Col.COLUMN_NAME; else KeyList := KeyList || ';' || Col.COLUMN_NAME; end if;"
    "  end loop;"
    "  if KeyList is null then"
    "    for Col in (select /*+ RULE */ i.OWNER, i.INDEX_NAME, ic.COLUMN_NAME from ALL_INDEXES i, ALL_IND_COLUMNS ic"
    "                where i.TABLE_OWNER = :TABLE_OWNER and i.TABLE_NAME = :TABLE_NAME and i.UNIQUENESS = 'UNIQUE'"
    "                  and ic.INDEX_OWNER = i.OWNER and ic.INDEX_NAME = i.INDEX_NAME"
    "                order by decode(i.OWNER, :TABLE_OWNER, 0, 'PUBLIC', 1, 2), i.OWNER, i.TABLE_OWNER,"
    "                         i.TABLE_NAME, i.INDEX_NAME, ic.COLUMN_POSITION) loop"
    "      exit when IndexName is not null and (IndexOwner <> Col.OWNER or IndexName <> Col.INDEX_NAME);"
    "      IndexOwner := Col.OWNER;"
    "      IndexName := Col.INDEX_NAME;"
    "      if KeyList is null then KeyList := Col.COLUMN_NAME; else KeyList := KeyList || ';' || Col.COLUMN_NAME; end if;"
    "    end loop;"
    "  end if;"
    "  :KEY_LIST := KeyList;"
    "end;";

const char* OptimizerWord(TOptimizerMode mode, uint16_t serverVersion) {
  const bool old = serverVersion < 9000;
  switch (mode) {
    case omFirstRows1000: return old ? "FIRST_ROWS" : "FIRST_ROWS_1000";
    case omFirstRows100: return old ? "FIRST_ROWS" : "FIRST_ROWS_100";
    case omFirstRows10: return old ? "FIRST_ROWS" : "FIRST_ROWS_10";
    case omFirstRows1: return old ? "FIRST_ROWS" : "FIRST_ROWS_1";
    case omFirstRows: return "FIRST_ROWS";
    case omAllRows: return "ALL_ROWS";
    case omChoose: return "CHOOSE";
    case omRule: return "RULE";
    default: return nullptr;
  }
}

}  // namespace

std::string SessionParameterSQL(const std::string& name, const std::string& value) {
  // The name is one of the connection's own; the value is a literal.
  return "ALTER SESSION SET " + name + "=" + QuoteSQLString(value);
}

std::string CurrentSchemaSQL(const std::string& schema) {
  // One identifier: a plain name as it stands, a quoted one kept, anything
  // else quoted, so that no value can extend the statement.
  const std::string trimmed = Trim(schema);
  std::string identifier;
  if (OraSQLInfo().IsSafeQualifiedName(trimmed) && TProcDescriber::QuotedAwareFind(trimmed, '.') == std::string::npos)
    identifier = trimmed;
  else
    identifier = "\"" + StringReplaceAll(trimmed, "\"", "\"\"") + "\"";
  return "ALTER SESSION SET CURRENT_SCHEMA = " + identifier;
}

// Runs text on the internal command: set up parameters, execute, read them.
void RunInternal(TOCIConnection& connection, const std::string& text,
                 const std::function<void(TOCICommand&)>& setup, const std::function<void(TOCICommand&)>& read) {
  std::unique_ptr<TKwCommand> command = connection.GetInternalCommand();
  auto* c = static_cast<TOCICommand*>(command.get());
  try {
    c->ClearParams();
    c->SetSQL(text);
    if (setup) setup(*c);
    c->Execute();
    if (read) read(*c);
    c->ClearParams();
  } catch (...) {
    try {
      c->ClearParams();
    } catch (...) {
    }
    connection.ReleaseInternalCommand(command);
    throw;
  }
  connection.ReleaseInternalCommand(command);
}

namespace {

void OutputParams(TOCICommand& c, int32_t size) {
  for (int32_t i = 0; i < c.Params.Count(); ++i) {
    TOraParamDesc* p = c.GetParam(i);
    p->SetParamType(pdOutput);
    p->SetDataType(dtAnsiString);
    p->SetSize(size);
  }
}

std::string ParamText(TOCICommand& c, const char* name) {
  TParamDesc* p = c.Params.FindParam(name);
  if (!p) return {};
  return static_cast<TOraParamDesc*>(p)->GetAsString(0);
}

}  // namespace

// ---------------------------------------------------------------- round trips

void TOCIConnection::Ping() {
  if (IsDirect() || ClientVersionNumber() < 10200 || GetServerVersionNumber() < 10200) {
    RunInternal(*this, kPingText, nullptr, nullptr);
    return;
  }
  Check(OCI8()->Call<oci8::OCIPing>(SvcCtx->SvcCtxHandle(), ErrorHandle(), OCI_DEFAULT));
}

bool TOCIConnection::CheckIsValid() {
  if (!IsValid) return false;
  try {
    if (IsDirect() || ClientVersionNumber() < 10200 || ServerVersionNumber < 10200)
      GetInternalTransaction()->Commit();
    else
      Check(OCI8()->Call<oci8::OCIPing>(SvcCtx->SvcCtxHandle(), ErrorHandle(), OCI_DEFAULT));
  } catch (...) {
    IsValid = false;
  }
  return IsValid;
}

// ---------------------------------------------------------------- versions

std::string TOCIConnection::GetServerVersionFull() {
  if (!ServerVersionFull.empty() || !SvcCtx || (!SvcCtx->SvcCtxHandle() && !Lda)) return ServerVersionFull;
  if (CallStyle == kCallStyleOCI73) {
    try {
      RunInternal(
          *this, kVersionQuery, [](TOCICommand& c) { OutputParams(c, 65); },
          [this](TOCICommand& c) {
            ServerVersion = ParamText(c, "Version");
            ServerVersionFull = ParamText(c, "Product") + ServerVersion;
          });
    } catch (const EOraError& e) {
      if (e.ErrorCode() != kErrPlsqlCompilation) throw;
      ServerVersion.clear();
      ServerVersionFull.clear();
    }
    return ServerVersionFull;
  }
  const int charSize = OCICharSize(SvcCtx->UnicodeEnv());
  std::vector<OraText> buffer(static_cast<size_t>(255 * charSize + 2), 0);
  Check(OCI8()->Call<oci8::OCIServerVersion>(SvcCtx->SvcCtxHandle(), ErrorHandle(),
                                             buffer.data(), static_cast<ub4>(255 * charSize), ub1{OCI_HTYPE_SVCCTX}));
  ServerVersionFull = OCITextToString(buffer.data(), SvcCtx->UnicodeEnv());
  return ServerVersionFull;
}

std::string TOCIConnection::GetServerVersion() {
  if (!ServerVersion.empty()) return ServerVersion;
  const std::string full = GetServerVersionFull();
  if (!ServerVersion.empty()) return ServerVersion;
  const size_t dot = full.find('.');
  if (dot == std::string::npos || dot < 1) return ServerVersion;
  size_t start = dot - 1;
  if (start > 0 && full[start - 1] >= '0' && full[start - 1] <= '9') --start;
  const size_t blank = full.find(' ', start);
  if (blank == std::string::npos) return ServerVersion;
  ServerVersion = full.substr(start, blank - start);
  return ServerVersion;
}

uint16_t TOCIConnection::GetServerVersionNumber() {
  if (ServerVersionNumber == 0) ServerVersionNumber = OCIVersionToNumber(GetServerVersion());
  return ServerVersionNumber;
}

std::string TOCIConnection::GetClientVersion() {
  TOracleHome* home = Home();
  if (!home) home = Direct ? OracleHomes().GetDirectHome() : OracleHomes().GetHome(HomeName);
  if (!home->IsLoaded()) home->Load();
  return home->OCIVersionSt.empty() ? std::string("9.2.0.0.0") : home->OCIVersionSt;
}

uint16_t TOCIConnection::GetMaxStringSize() {
  if (MaxStringSize == 0 && Connected) {
    const std::string version = GetServerVersion();
    const bool seven = !version.empty() && version[0] == '7' && (version.size() == 1 || version[1] == '.');
    MaxStringSize = CallStyle == kCallStyleOCI73 || seven ? 2000 : 4000;
  }
  return MaxStringSize;
}

// ---------------------------------------------------------------- session settings

void TOCIConnection::SetSessionParameter(const std::string& name, const std::string& value) {
  if (!Connected) return;
  // The name is one of the connection's own; the value is a literal.
  RunInternal(*this, SessionParameterSQL(name, value), nullptr, nullptr);
}

void TOCIConnection::SetOptimizerMode() {
  const char* word = OptimizerWord(OptimizerMode, GetServerVersionNumber());
  if (!word) return;
  RunInternal(*this, std::string("ALTER SESSION SET OPTIMIZER_MODE = ") + word, nullptr, nullptr);
}

void TOCIConnection::SetClientIdentifier() {
  size_t start = 0;
  while (start < ClientIdentifier.size() && static_cast<unsigned char>(ClientIdentifier[start]) <= 32) ++start;
  const std::string id = ClientIdentifier.substr(start);
  if (!id.empty() && id[0] == ':') RaiseError(SClientIdentifierColon);
  if (GetServerVersionNumber() <= 8999) return;
  try {
    RunInternal(*this, kClientIdentifierCall, [this](TOCICommand& c) {
      TOraParamDesc* p = c.GetParam(0);
      p->SetParamType(pdInput);
      p->SetDataType(dtAnsiString);
      p->SetSize(static_cast<int32_t>(ClientIdentifier.size()));
      p->SetValue(Variant(ClientIdentifier));
    }, nullptr);
  } catch (const EOraError& e) {
    if (e.ErrorCode() != kErrPlsqlCompilation) throw;
    throw EOraError(kErrPlsqlCompilation, Format(SGrantDbmsSession, {Username, e.Message()}));
  }
}

std::string TOCIConnection::DefaultSchema() const {
  switch (ConnectMode) {
    case cmSysOper:
    case cmSysDBA:
    case cmSysBackup:
    case cmSysDG:
    case cmSysKM:
      return "SYS";
    default:
      return OraSQLInfo().NormalizeName(Username, false, true);
  }
}

void TOCIConnection::SetCurrentSchema(const std::string& schema) {
  if (!Connected) throw Exception(SConnectionClosed);
  const std::string target = schema.empty() ? DefaultSchema() : schema;
  try {
    RunInternal(*this, CurrentSchemaSQL(target), nullptr, nullptr);
  } catch (const EOraError& e) {
    if (e.ErrorCode() == kErrSchemaNotExists) throw EOraError(kErrSchemaNotExists, SSchemaNotExists);
    throw;
  }
  Schema = schema;
  CachedCurrentSchema.clear();
}

std::string TOCIConnection::ReadCurrentSchema() {
  if (!Connected) throw Exception(SConnectionClosed);
  if (GetServerVersionNumber() < 8100) return Schema.empty() ? DefaultSchema() : Schema;
  std::string result;
  RunInternal(*this, kCurrentSchemaQuery, [](TOCICommand& c) { OutputParams(c, 50); },
              [&result](TOCICommand& c) { result = ParamText(c, "Result"); });
  return OraSQLInfo().QuoteIfNeeded(result);
}

std::string TOCIConnection::GetCurrentSchema() {
  if (!CachedCurrentSchema.empty()) return CachedCurrentSchema;
  if (!Schema.empty())
    CachedCurrentSchema = OraSQLInfo().NormalizeName(Schema, false, false);
  else
    CachedCurrentSchema = ReadCurrentSchema();
  return CachedCurrentSchema;
}

std::string TOCIConnection::ReadSessionUser() {
  if (!Connected) throw Exception(SConnectionClosed);
  if (GetServerVersionNumber() <= 8099) return Username;
  std::string result;
  RunInternal(*this, kSessionUserQuery, [](TOCICommand& c) { OutputParams(c, 50); },
              [&result](TOCICommand& c) { result = ParamText(c, "Result"); });
  return OraSQLInfo().QuoteIfNeeded(result);
}

std::string TOCIConnection::GetSessionUser() {
  if (CachedSessionUser.empty()) CachedSessionUser = ReadSessionUser();
  return CachedSessionUser;
}

// ---------------------------------------------------------------- session information

uint16_t TOCIConnection::NegotiatedCharsetId() {
  if (!SvcCtx || !OCI8()) return 0;
  ub4 id = 0;
  try {
    // Direct mode answers on the service context, a client library on the
    // environment.
    void* handle = IsDirect() ? SvcCtx->SvcCtxHandle() : SvcCtx->EnvHandle();
    const ub4 type = IsDirect() ? OCI_HTYPE_SVCCTX : OCI_HTYPE_ENV;
    if (OCI8()->Call<oci8::OCIAttrGetInt>(handle, type, &id, static_cast<ub4*>(nullptr),
                                          OCI_ATTR_CHARSET_ID, ErrorHandle()) != OCI_SUCCESS)
      return 0;
  } catch (...) {
    return 0;
  }
  return static_cast<uint16_t>(id & 0xFFFF);
}

void TOCIConnection::ReadSessionInformation() {
  if (!Connected) return;
  const uint16_t server = GetServerVersionNumber();
  const uint16_t client = ClientVersionNumber();
  ComputedCharsetId = 0;
  std::string charsetName = CharsetName;
  if (charsetName.empty()) {
    if (IsDirect()) {
      ComputedCharsetId = static_cast<uint16_t>(CodePageToCharsetId(65001, server));
    } else if (server < 11000 || client < 11000) {
      TOracleHome* home = Home();
      const std::string& nlsLang = home ? home->NLSLang : std::string();
      const size_t dot = nlsLang.find('.');
      charsetName = dot == std::string::npos ? nlsLang : nlsLang.substr(dot + 1);
    }
  }
  const uint16_t ruleId = ComputedCharsetId;
  const bool askCharset = !(ComputedCharsetId != 0 || server < 8000 ||
                            (charsetName.empty() && (server < 11000 || client < 11000)));
  std::string text = kSessionInfoHead;
  if (server >= 8000) text += kSessionInfoTimeStamps;
  text += kSessionInfoLoopEnd;
  if (askCharset) {
    if (!charsetName.empty())
      text += kCharsetByName;
    else if (server < 11000 || client < 11000)
      text += kCharsetZero;
    else
      text += kCharsetOfClient;
  }
  text += "end;";
  try {
    RunInternal(
        *this, text,
        [&](TOCICommand& c) {
          OutputParams(c, 40);
          for (const char* name : {"MaxCharLength", "MinCharLength", "CharsetId"})
            if (TParamDesc* p = c.Params.FindParam(name)) p->SetDataType(dtInt32);
          if (TParamDesc* p = c.Params.FindParam("CharsetName")) {
            p->SetParamType(pdInput);
            p->SetValue(Variant(charsetName));
          }
        },
        [&](TOCICommand& c) {
          auto number = [&](const char* name, int32_t nullValue) {
            auto* p = static_cast<TOraParamDesc*>(c.Params.FindParam(name));
            return !p || p->GetNull() ? nullValue : static_cast<int32_t>(p->GetAsInteger(0));
          };
          MaxCharLength = static_cast<int16_t>(number("MaxCharLength", 1));
          MinCharLength = static_cast<int16_t>(number("MinCharLength", 1));
          Nls[nlsDateLanguage].Value = ParamText(c, "NlsDateLanguage");
          Nls[nlsDateFormat].Value = ParamText(c, "NlsDateFormat");
          Nls[nlsNumericCharacters].Value = ParamText(c, "NlsNumericCharacters");
          if (server >= 8000) {
            Nls[nlsTimeStampFormat].Value = ParamText(c, "NlsTimeStampFormat");
            Nls[nlsTimeStampTZFormat].Value = ParamText(c, "NlsTimeStampTZFormat");
          }
          if (askCharset) ComputedCharsetId = static_cast<uint16_t>(number("CharsetId", ruleId));
        });
    if (!CharsetName.empty()) {
      CharsetId = ComputedCharsetId;
    } else {
      ComputedCharsetId = static_cast<uint16_t>(GetUTF8CharsetId(server));
      CharsetId = ComputedCharsetId;
    }
    if (CharsetId == 0) {
      // A name the server does not know: what the logon negotiated.
      const uint16_t negotiated = NegotiatedCharsetId();
      ComputedCharsetId = CharsetId = negotiated ? negotiated : static_cast<uint16_t>(GetUTF8CharsetId(server));
    }
  } catch (const EAbort&) {
    throw;
  } catch (...) {
    // The session's own character set stands in for the answer; a set
    // name that no query confirmed keeps what the logon negotiated.
    const uint16_t negotiated = NegotiatedCharsetId();
    const uint16_t fallback = negotiated ? negotiated : static_cast<uint16_t>(GetUTF8CharsetId(server));
    ComputedCharsetId = fallback;
    CharsetId = fallback;
    if (MaxCharLength <= 0) MaxCharLength = static_cast<int16_t>(GetMaxCharSize(fallback));
    if (MinCharLength <= 0) MinCharLength = 1;
  }
  if (MaxCharSizeAuto)
    MaxCharSize = static_cast<int16_t>(ComputedCharsetId > 0 ? GetMaxCharSize(ComputedCharsetId) : MaxCharLength);
}

std::string TOCIConnection::GetNlsParameter(TNlsParamType type) {
  if (Nls[type].Value.empty()) ReadSessionInformation();
  return Nls[type].Value;
}

void TOCIConnection::SetNlsParameter(TNlsParamType type, const std::string& value) {
  TNlsParam& p = Nls[type];
  if (value == p.Value) return;
  p.Value = value;
  p.Changed = !value.empty();
  if (p.Changed && Connected) SetSessionParameter(p.Name, p.Value);
}

// ---------------------------------------------------------------- keys and names

std::string TOCIConnection::GetKeyList(const std::string& tableName) {
  TSQLObjectInfo info;
  OraSQLInfo().SplitObjectName(tableName, info);
  const std::string table = OraSQLInfo().NormalizeName(info.Name, false, true);
  std::string owner = info.Schema.empty() ? CachedCurrentSchema : OraSQLInfo().NormalizeName(info.Schema, false, true);
  const bool ownerGiven = !info.Schema.empty();
  std::string keys;
  RunInternal(
      *this, kKeyListBlock,
      [&](TOCICommand& c) {
        auto* key = static_cast<TOraParamDesc*>(c.Params.FindParam("KEY_LIST"));
        key->SetParamType(pdOutput);
        key->SetDataType(dtAnsiString);
        key->SetSize(1025);
        key->SetNull(true);
        auto* o = static_cast<TOraParamDesc*>(c.Params.FindParam("TABLE_OWNER"));
        o->SetParamType(pdInputOutput);
        o->SetDataType(dtAnsiString);
        o->SetSize(129);
        if (owner.empty())
          o->SetNull(true);
        else
          o->SetValue(Variant(owner));
        auto* t = static_cast<TOraParamDesc*>(c.Params.FindParam("TABLE_NAME"));
        t->SetParamType(pdInput);
        t->SetDataType(dtAnsiString);
        t->SetSize(129);
        t->SetValue(Variant(table));
      },
      [&](TOCICommand& c) {
        keys = ParamText(c, "KEY_LIST");
        if (!ownerGiven) CachedCurrentSchema = ParamText(c, "TABLE_OWNER");
      });
  return keys;
}

std::string TOCIConnection::ResolveObjectName(const std::string& name) {
  if (!Connected) throw Exception(SConnectionClosed);
  TOCI8API* api = OCI8();
  void* err = ErrorHandle();
  void* describe = nullptr;
  Check(api->Call<oci8::OCIHandleAlloc>(SvcCtx->EnvHandle(), &describe, OCI_HTYPE_DESCRIBE,
                                        size_t{0}, nullptr));
  struct Free {
    TOCI8API* api;
    void* handle;
    ~Free() { api->Call<oci8::OCIHandleFree>(handle, OCI_HTYPE_DESCRIBE); }
  } free{api, describe};
  const TOCITextBuffer text(name, SvcCtx->UnicodeEnv());
  const sword status = api->Call<oci8::OCIDescribeAny>(SvcCtx->SvcCtxHandle(), err,
                                                       static_cast<void*>(text.Data()), text.Size(), OCI_OTYPE_NAME,
                                                       ub1{0}, OCI_PTYPE_UNK, describe);
  if (status != OCI_SUCCESS) throw EOraError(kErrObjectNotExists, Format(SObjectNotExists, {name}));
  void* param = nullptr;
  Check(api->Call<oci8::OCIAttrGet>(describe, OCI_HTYPE_DESCRIBE, &param,
                                    static_cast<ub4*>(nullptr), OCI_ATTR_PARAM, err));
  auto attrText = [&](ub4 attribute) {
    OraText* value = nullptr;
    ub4 size = 0;
    Check(api->Call<oci8::OCIAttrGet>(param, OCI_DTYPE_PARAM, &value, &size, attribute, err));
    return CountedOCITextToString(value, size, SvcCtx->UnicodeEnv());
  };
  std::string result = attrText(OCI_ATTR_SCHEMA_NAME) + "." + attrText(OCI_ATTR_NAME);
  const size_t at = TProcDescriber::QuotedAwareFind(name, '@');
  if (at != std::string::npos) result += name.substr(at);
  return result;
}

}  // namespace kw
