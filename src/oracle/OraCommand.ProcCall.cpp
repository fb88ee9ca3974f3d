// Stored procedures: the describe of their arguments (through the client
// interface's describe or the DBMS_DESCRIBE package) into the parameter
// list, and the anonymous PL/SQL block that calls them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/KwFormat.h"
#include "base/KwNumber.h"
#include "base/KwTextUtils.h"
#include "dataaccess/KwSQLInfo.h"
#include "oracle/OraCommand.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraMessages.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/OraProcDescribe.h"
#include "oracle/OraSQLInfo.h"
#include "oracle/OraUnit.h"
#include "oracle/client/OraText.h"
#include "oracle/OraRecordSet.h"
#include "oracle/objects/OraAnyData.h"
#include "oracle/objects/OraCollection.h"
#include "oracle/objects/OraObject.h"
#include "oracle/objects/OraObjectType.h"
#include "oracle/objects/OraObjectTypes.h"
#include "oracle/objects/OraRef.h"
#include "oracle/objects/OraXml.h"

namespace kw {

namespace {

const char kCR = '\r';
const char* const kResultName = "RESULT";

constexpr int kDescribeEntries = TDescribeEntries::kCapacity;
constexpr int kArgumentNameSize = TDescribeEntries::kNameSize;
// The NUMBER type code of a FLOAT argument's scale.
constexpr int32_t kFloatScale = -127;
constexpr double kBinaryToDecimalDigits = 0.30103;
// Bytes of a dictionary name (128 characters of up to 4 bytes): the size
// of the argument query's parameters, the same on every run.
constexpr int32_t kNamePartSize = 512;

bool IsPlainBindName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#') &&
        static_cast<unsigned char>(c) < 128)
      return false;
  return true;
}

// A bind marker for the name that cannot change the text around it.
std::string BindMarker(const std::string& name) {
  if (IsPlainBindName(name)) return ":" + name;
  if (name.find('"') != std::string::npos || name.find('\0') != std::string::npos)
    throw Exception(Format(SInvalidParamName, {name}));
  return ":\"" + name + "\"";
}

std::string UniqueName(TParamDescs& params, std::string name) {
  std::replace(name.begin(), name.end(), ' ', '_');
  if (!params.FindParam(name)) return name;
  for (int i = 1;; ++i) {
    const std::string candidate = name + "_" + IntToStr(i);
    if (!params.FindParam(candidate)) return candidate;
  }
}

}  // namespace

// ---------------------------------------------------------------- names

void SplitOverload(const std::string& name, std::string& procedure, int32_t& overload) {
  ParseOverloadSuffix(name, procedure, overload);
}

TArgumentQuery BuildArgumentQuery(const std::string& owner, const std::string& package, const std::string& procedure,
                                  int32_t overload) {
  TArgumentQuery q;
  if (!owner.empty()) {
    q.Text = "select ARGUMENT_NAME, TYPE_OWNER, TYPE_NAME   from ALL_ARGUMENTS   where OWNER = :OWNER and "
             "        OBJECT_NAME = :OBJECT_NAME and ";
    q.Binds.push_back({"OWNER", owner});
  } else {
    q.Text = "select ARGUMENT_NAME, TYPE_OWNER, TYPE_NAME   from USER_ARGUMENTS   where OBJECT_NAME = :OBJECT_NAME and ";
  }
  q.Binds.push_back({"OBJECT_NAME", procedure});
  if (!package.empty()) {
    q.Text += "        PACKAGE_NAME = :PACKAGE_NAME and ";
    q.Binds.push_back({"PACKAGE_NAME", package});
  }
  q.Text += "        nvl(OVERLOAD, 1) = :OVERLOAD and         DATA_LEVEL=0   order by POSITION";
  q.Binds.push_back({"OVERLOAD", IntToStr(overload)});
  return q;
}

// ---------------------------------------------------------------- call text

std::string TOCICommand::CreateProcCall(const std::string& name, bool needDescribe, bool) {
  std::string procedure;
  int32_t overload = 0;
  SplitOverload(name, procedure, overload);
  if (needDescribe) DescribeProc(procedure, overload);
  TOraParamDesc* result = nullptr;
  for (int32_t i = 0; i < Params.Count() && !result; ++i)
    if (GetParam(i)->GetParamType() == pdResult) result = GetParam(i);
  bool named = NamedNotation;
  if (!named) {
    bool boundSeen = false;
    for (int32_t i = Params.Count() - 1; i >= 0; --i) {
      TOraParamDesc* p = GetParam(i);
      if (p == result) continue;
      if (ParamNeedsBind(p))
        boundSeen = true;
      else if (boundSeen)
        named = true;
    }
  }
  std::string declarations, after;
  auto argumentText = [&](TOraParamDesc* p) {
    const std::string& n = p->GetName();
    if (p->GetDataType() != dtBoolean) return BindMarker(n);
    const std::string variable = "v_" + n;
    if (!IsPlainBindName(variable)) throw Exception(Format(SInvalidParamName, {n}));
    const TParamDirection d = p->GetParamType();
    declarations += "  " + variable + " boolean";
    if (d == pdUnknown || d == pdInput || d == pdInputOutput)
      declarations += " := sys.DIUTIL.INT_TO_BOOL(" + BindMarker(n) + ");" + kCR;
    else
      declarations += std::string(";") + kCR;
    if (d == pdUnknown || d == pdOutput || d == pdInputOutput || d == pdResult)
      after += "  " + BindMarker(n) + " := sys.DIUTIL.BOOL_TO_INT(" + variable + ");" + kCR;
    return variable;
  };
  std::string text = std::string("begin") + kCR + "  ";
  if (result) text += argumentText(result) + " := ";
  // The name goes into the text as identifiers only (a database link too).
  const size_t at = TProcDescriber::QuotedAwareFind(procedure, '@');
  if (at == std::string::npos)
    text += OraSQLInfo().NormalizeNameSafe(procedure, false);
  else
    text += OraSQLInfo().NormalizeNameSafe(procedure.substr(0, at), false) + "@" +
            OraSQLInfo().NormalizeNameSafe(procedure.substr(at + 1), false);
  bool first = true;
  for (int32_t i = 0; i < Params.Count(); ++i) {
    TOraParamDesc* p = GetParam(i);
    if (p == result || !ParamNeedsBind(p)) continue;
    text += first ? "(" : ", ";
    first = false;
    if (named) {
      if (!IsPlainBindName(p->GetName())) throw Exception(Format(SInvalidParamName, {p->GetName()}));
      text += p->GetName() + " => ";
    }
    text += argumentText(p);
  }
  if (!first) text += ")";
  text += std::string(";") + kCR;
  if (!declarations.empty()) text = std::string("declare") + kCR + declarations + text;
  text += after;
  text += "end;";
  // The parameters are already described: the text is kept as it is.
  const bool check = ParamCheck;
  ParamCheck = false;
  try {
    SetSQL(text);
  } catch (...) {
    ParamCheck = check;
    throw;
  }
  ParamCheck = check;
  return text;
}

// ---------------------------------------------------------------- describe

void TOCICommand::DescribeProc(const std::string& name, int32_t overload) {
  CheckSession();
  const bool held = SvcCtx != nullptr;
  TakeSvcCtx();
  CallStyle = OCIConnection->StatementCallStyle;
  try {
    TProcDescriber describer(*this);
    if (CallStyle == kCallStyleOCI73)
      describer.DescribeWithPackage(name, overload);
    else if (CallStyle == kCallStyleOCI80)
      ServerVersionNumber() == 8050 ? describer.DescribeWithPackage(name, overload)
                                    : describer.DescribeWithOCI(name, overload);
    else
      RaiseError(SOCINotInitialized);
  } catch (...) {
    if (!held) ReleaseSvcCtx();
    throw;
  }
  if (!held) ReleaseSvcCtx();
}

// ---------------------------------------------------------------- describer

TProcDescriber::TProcDescriber(TOCICommand& command) : command_(command) {}

TOraParamDesc* TProcDescriber::NewParam(const std::string& argumentName, uint32_t position, ub1 mode,
                                        bool hasDefault) {
  const std::string name = position == 0 ? std::string(kResultName) : UniqueName(command_.Params, argumentName);
  auto* p = static_cast<TOraParamDesc*>(command_.AddParam());
  p->SetName(name);
  if (position == 0)
    p->SetParamType(pdResult);
  else
    p->SetParamType(mode == amIn ? pdInput : mode == amOut ? pdOutput : pdInputOutput);
  p->HasDefault = hasDefault;
  return p;
}

void TProcDescriber::SetArgumentType(TOraParamDesc* p, uint16_t code, int32_t length, int32_t precision,
                                     int32_t scale, bool national, bool numbersByRules) {
  TOCIConnection* c = command_.GetOCIConnection();
  const bool unicode = c->UseUnicode;
  switch (code) {
    case atVarchar2:
      p->SetDataType(unicode ? dtWideString : dtAnsiString);
      if (length >= 1) p->SetSize(length);
      break;
    case atChar:
      p->SetDataType(unicode ? dtFixedWideChar : dtFixedAnsiChar);
      if (length >= 1) p->SetSize(length);
      break;
    case atNumber: {
      if (scale == kFloatScale && precision > 0) {
        p->SetDataType(dtDouble);
        p->SetSubDataType(dtOraNumberObj);
        break;
      }
      uint16_t sub = dtOraNumberObj;
      if (precision == 0) {
        sub = dtOraFloatingNumber;
        precision = 39;
        if (scale < 1) scale = 39;
      }
      TDataTypeCode type;
      if (numbersByRules)
        type = command_.NumberDataType(precision, scale);
      else
        type = c->EnableIntegers && scale == 0 && precision <= command_.NumberLimit(nlInteger) ? dtInt32 : dtDouble;
      p->SetDataType(type);
      p->SetSubDataType(sub);
      break;
    }
    case atBinaryInteger:
      p->SetDataType(dtInt32);
      p->SetSubDataType(dtInt32);
      break;
    case atLong: p->SetDataType(unicode ? dtWideMemo : dtMemo); break;
    case atRowId:
      p->SetDataType(dtAnsiString);
      p->SetSize(19);
      break;
    case atDate:
    case atTime:
    case atTimeTZ:
      p->SetDataType(dtDateTime);
      break;
    case atRaw:
      p->SetDataType(dtVarBytes);
      if (length >= 1) p->SetSize(length);
      break;
    case atLongRaw: p->SetDataType(dtBlob); break;
    case atBinaryFloat:
      p->SetDataType(dtDouble);
      p->SetSubDataType(dtOraBinaryFloat);
      break;
    case atBinaryDouble:
      p->SetDataType(dtDouble);
      p->SetSubDataType(dtOraBinaryDouble);
      break;
    case atRefCursor:
    case atResultSet:
      p->SetDataType(dtCursor);
      break;
    case atClob: p->SetDataType(dtOraClobObj); break;
    case atBlob: p->SetDataType(dtOraBlobObj); break;
    case atBFile: p->SetDataType(dtOraBFileObj); break;
    case atCFile: p->SetDataType(dtOraCFileObj); break;
    case atTimeStamp:
    case atTimeStampOCI:
      p->SetDataType(c->TimeStampAsString ? TDataTypeCode{dtDateTime} : TDataTypeCode{dtOraTimeStampObj});
      break;
    case atTimeStampTZ:
    case atTimeStampTZOCI:
      p->SetDataType(c->TimeStampAsString ? TDataTypeCode{dtDateTime} : TDataTypeCode{dtOraTimeStampTZObj});
      break;
    case atTimeStampLTZ:
    case atTimeStampLTZOCI:
      p->SetDataType(c->TimeStampAsString ? TDataTypeCode{dtDateTime} : TDataTypeCode{dtOraTimeStampLTZObj});
      break;
    case atIntervalYM: p->SetDataType(dtOraIntervalYMObj); break;
    case atIntervalDS: p->SetDataType(dtOraIntervalDSObj); break;
    case atRecord: break;
    case atBoolean: p->SetDataType(dtBoolean); break;
    // Object-typed arguments: the value object comes with their type.
    case atOpaque: p->SetDataType(dtXML); break;
    case atObject:
    case atNamedType:
      p->SetDataType(dtObject);
      break;
    case atRef: p->SetDataType(dtReference); break;
    case atNestedTable: p->SetDataType(dtTable); break;
    case atVarray: p->SetDataType(dtArray); break;
    default:
      command_.RaiseError(Format(SUnsupportedArgumentType, {static_cast<int32_t>(code)}));
  }
  if (national) p->SetNational(true);
}

TDescribeEntries::TDescribeEntries()
    : Overloads(kCapacity),
      Positions(kCapacity),
      Levels(kCapacity),
      NameLengths(kCapacity),
      Types(kCapacity),
      // The names are bound 31 bytes wide at a stride of 30: the last one
      // may reach one byte further.
      Names(static_cast<size_t>(kCapacity) * kNameSize + 1),
      Defaults(kCapacity),
      Modes(kCapacity),
      Radixes(kCapacity),
      Lengths(kCapacity),
      Spares(kCapacity),
      Precisions(kCapacity),
      Scales(kCapacity) {}

void TDescribeEntries::Set(ub4 i, ub2 overload, ub2 position, ub2 level, const std::string& name, ub2 type, ub1 mode,
                           ub4 length, sb2 precision, sb2 scale, bool hasDefault) {
  Overloads.at(i) = overload;
  Positions.at(i) = position;
  Levels.at(i) = level;
  const size_t n = std::min<size_t>(name.size(), kNameSize);
  std::copy_n(name.begin(), n, Names.begin() + static_cast<std::ptrdiff_t>(i) * kNameSize);
  NameLengths.at(i) = static_cast<ub2>(n);
  Types.at(i) = type;
  Modes.at(i) = mode;
  Lengths.at(i) = length;
  Precisions.at(i) = precision;
  Scales.at(i) = scale;
  Defaults.at(i) = hasDefault ? 1 : 0;
}

void TProcDescriber::DescribeWithPackage(const std::string& name, int32_t overload) {
  TDescribeEntries e;
  TOCIConnection* c = command_.GetOCIConnection();
  TOCISvcCtx* svc = command_.SvcCtx;
  if (svc->Home()->Capabilities & kCapOCI7) {
    TOCI7API* api = svc->OCI7();
    const sword status = api->Call<oci7::odessp>(c->GetLda(), reinterpret_cast<const OraText*>(name.c_str()), static_cast<size_t>(-1),
        static_cast<ub1*>(nullptr), size_t{0}, static_cast<ub1*>(nullptr), size_t{0}, e.Overloads.data(),
        e.Positions.data(), e.Levels.data(), e.Names.data(), e.NameLengths.data(), e.Types.data(),
        e.Defaults.data(), e.Modes.data(), e.Lengths.data(), e.Precisions.data(), e.Scales.data(),
        e.Radixes.data(), e.Spares.data(), &e.Count);
    if (status != OCI_SUCCESS) c->OCIErrorHandler(kCallStyleOCI73, status, true, command_.Owner);
  } else {
    DescribeThroughBlock(name, e);
  }
  TakeEntries(e, overload);
  if (!objectArguments_.empty()) ResolveObjectTypes(name, overload, objectArguments_);
}

namespace {

// A part of a procedure name as the dictionary holds it: a quoted part
// without its quotes and in its case, any other in capitals.
std::string DictionaryNamePart(const std::string& part) {
  if (OraSQLInfo().IsQuoted(part)) return OraSQLInfo().UnQuote(part);
  return UpperCase(Trim(part));
}

// The name of a type for the registry: each part quoted when it must be.
std::string RegistryTypeName(const std::string& owner, const std::string& name) {
  const std::string type = OCISQLInfo().QuoteIfNeeded(name);
  return owner.empty() ? type : OCISQLInfo().QuoteIfNeeded(owner) + "." + type;
}

}  // namespace

std::vector<TProcDescriber::TArgumentTypeRow> TProcDescriber::QueryArgumentTypes(const TArgumentQuery& query) {
  // A record set of its own each time: the parts of the name differ from
  // one query to the next.
  std::unique_ptr<TKwRecordSet> rs = command_.GetOCIConnection()->CreateRecordSet();
  std::vector<TArgumentTypeRow> rows;
  rs->SetSQL(query.Text);
  for (const TArgumentQuery::TBind& b : query.Binds) {
    TParamDesc* p = rs->GetCommand()->Params.ParamByName(b.Name);
    p->SetDataType(dtAnsiString);
    p->SetSize(kNamePartSize);
    p->SetValue(Variant(b.Value));
  }
  rs->Open();
  struct Buffer {
    TKwRecordSet& rs;
    void* p;
    ~Buffer() { rs.FreeRecBuf(p); }
  } buf{*rs, rs->AllocRecBuf()};
  auto text = [&](int32_t field) {
    Variant v;
    rs->GetFieldAsVariant(rs->Fields->Items(field), buf.p, v);
    return v.VType() == varNull || v.VType() == varEmpty ? std::string() : VarToStr(v);
  };
  rs->SetToBegin();
  for (rs->GetNextRecord(buf.p); !rs->GetEOF(); rs->GetNextRecord(buf.p)) rows.push_back({text(0), text(1), text(2)});
  rs->Close();
  return rows;
}

void TProcDescriber::ResolveObjectTypes(const std::string& fullName, int32_t overload,
                                        const std::vector<TObjectArgument>& arguments) {
  // OWNER.PACKAGE.PROCEDURE; a database link is not looked into.
  std::string name = fullName;
  if (const size_t at = QuotedAwareFind(name, '@'); at != std::string::npos) name.resize(at);
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t dot = QuotedAwareFind(name, '.', start);
    parts.push_back(DictionaryNamePart(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start)));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts.size() > 3) parts.erase(parts.begin(), parts.end() - 3);
  std::string owner, package;
  const std::string procedure = parts.back();
  if (parts.size() == 3) owner = parts[0], package = parts[1];
  if (parts.size() == 2) package = parts[0];
  const int32_t wanted = overload == 0 ? 1 : overload;
  std::vector<TArgumentTypeRow> rows = QueryArgumentTypes(BuildArgumentQuery(owner, package, procedure, wanted));
  // Not a package's member: the first part names the owner.
  if (rows.empty() && parts.size() == 2)
    rows = QueryArgumentTypes(BuildArgumentQuery(parts[0], "", procedure, wanted));
  std::vector<bool> done(arguments.size(), false);
  for (const TArgumentTypeRow& row : rows) {
    if (row.TypeName.empty()) continue;
    for (size_t i = 0; i < arguments.size(); ++i) {
      if (done[i] || arguments[i].ArgumentName != row.ArgumentName) continue;
      AttachObjectType(arguments[i].Param, RegistryTypeName(row.TypeOwner, row.TypeName));
      done[i] = true;
      break;
    }
  }
}

void TProcDescriber::AttachObjectType(TOraParamDesc* p, const std::string& typeName) {
  TOCISvcCtx* svc = command_.SvcCtx;
  TOraType* type = ObjectTypes().FindType(svc, typeName);
  bool made = false;
  if (type == nullptr) {
    type = TOraType::Create(svc, typeName);
    made = true;
  }
  struct Hold {
    TOraType* type;
    bool made;
    ~Hold() {
      if (made) type->Release();
    }
  } hold{type, made};
  TOraObject* value = nullptr;
  TDataTypeCode dataType = type->DataType;
  if (p->GetDataType() == dtReference) {
    value = new TOraRef(type);
    dataType = dtReference;
  } else {
    switch (type->DataType) {
      case dtXML: value = new TOraXML(svc, type); break;
      case dtOraAnyDataObj: value = new TOraAnyData(svc, type); break;
      case dtArray: value = NewOraArray(type); break;
      case dtTable: value = NewOraNestTable(type); break;
      default: value = new TOraObject(type); break;
    }
  }
  try {
    value->SetSvcCtx(svc);
    p->SetDataType(dataType);
    p->SetObject(value);
  } catch (...) {
    value->Release();
    throw;
  }
  value->Release();
}

void TProcDescriber::TakeEntries(const TDescribeEntries& e, int32_t overload) {
  KW_ASSERT(e.Count <= kDescribeEntries - 1, kOraClassesUnit);
  command_.Params.Clear();
  objectArguments_.clear();
  const int32_t wanted = overload == 0 ? 1 : overload;
  TOraParamDesc* current = nullptr;
  std::string currentName;
  bool afterTable = false;
  for (ub4 i = 0; i < e.Count; ++i) {
    if (e.Types[i] == atNone) continue;
    if ((e.Overloads[i] == 0 ? 1 : e.Overloads[i]) != wanted) continue;
    if (e.Levels[i] == 0) {
      const std::string argName(reinterpret_cast<const char*>(&e.Names[static_cast<size_t>(i) * kArgumentNameSize]),
                                std::min<size_t>(e.NameLengths[i], kArgumentNameSize));
      current = NewParam(argName, e.Positions[i], e.Modes[i], e.Defaults[i] != 0);
      currentName = e.Positions[i] == 0 ? std::string() : argName;
    }
    if (!current) continue;
    if (e.Levels[i] == 0 || afterTable) {
      if (e.Levels[i] > 0 && afterTable) {
        current->IsTable = true;
        current->SetValueCount(1);
      }
      const bool table = e.Types[i] == atPlsqlTable;
      if (!table) {
        SetArgumentType(current, e.Types[i], static_cast<int32_t>(e.Lengths[i]), e.Precisions[i], e.Scales[i], false,
                        false);
        if (IsObjectArgumentType(e.Types[i])) objectArguments_.push_back({currentName, current});
      }
      afterTable = table;
    }
    if (!afterTable && !current->BufferAllocated()) current->AllocValueArray();
  }
}

bool IsObjectArgumentType(uint16_t code) {
  switch (code) {
    case atOpaque:
    case atObject:
    case atNamedType:
    case atRef:
    case atNestedTable:
    case atVarray:
      return true;
    default:
      return false;
  }
}

void TProcDescriber::DescribeThroughBlock(const std::string& name, TDescribeEntries& e) {
  static const char kBlock[] =
      "begin sys.dbms_describe.describe_procedure(:object_name, null, null, :overload, :position, :level, "
      ":argument, :datatype, :default, :in_out, :length, :precision, :scale, :radix, :spare);end;";
  TOCIConnection* c = command_.GetOCIConnection();
  TOCISvcCtx* svc = command_.SvcCtx;
  TOCI8API* api = svc->OCI8();
  void* err = svc->ErrorHandle();
  auto check = [&](sword status) {
    if (status != OCI_SUCCESS) c->OCIErrorHandler(kCallStyleOCI80, status, true, command_.Owner);
  };
  void* stmt = nullptr;
  check(api->Call<oci8::OCIHandleAlloc>(svc->EnvHandle(), &stmt, OCI_HTYPE_STMT, size_t{0},
                                        nullptr));
  struct Free {
    TOCI8API* api;
    void* stmt;
    ~Free() { api->Call<oci8::OCIHandleFree>(stmt, OCI_HTYPE_STMT); }
  } free{api, stmt};
  const TOCITextBuffer text(kBlock, svc->UnicodeEnv());
  check(api->Call<oci8::OCIStmtPrepare>(stmt, err, text.Data(), text.Size(), OCI_NTV_SYNTAX,
                                        OCI_DEFAULT));
  std::vector<sb2> scratch(kDescribeEntries);
  ub4 tableLength = e.Count;
  std::string objectName = name;
  ub4 position = 1;
  auto bindTable = [&](void* values, sb4 elementSize, ub2 type, ub2* lens, ub4 stride) {
    void* bind = nullptr;
    check(api->Call<oci8::OCIBindByPos>(stmt, &bind, err, position++, values, elementSize, type,
                                        scratch.data(), lens, static_cast<ub2*>(nullptr), ub4{kDescribeEntries},
                                        &tableLength, OCI_DEFAULT));
    check(api->Call<oci8::OCIBindArrayOfStruct>(bind, err, stride, ub4{sizeof(sb2)},
                                                ub4{sizeof(ub2)}, ub4{0}));
  };
  void* nameBind = nullptr;
  sb2 nameIndicator = 0;
  check(api->Call<oci8::OCIBindByPos>(stmt, &nameBind, err, position++,
                                      static_cast<void*>(objectName.data()), static_cast<sb4>(objectName.size() + 1),
                                      SQLT_STR, &nameIndicator, static_cast<ub2*>(nullptr),
                                      static_cast<ub2*>(nullptr), ub4{0}, static_cast<ub4*>(nullptr), OCI_DEFAULT));
  bindTable(e.Overloads.data(), sizeof(ub2), SQLT_INT, nullptr, sizeof(ub2));
  bindTable(e.Positions.data(), sizeof(ub2), SQLT_INT, nullptr, sizeof(ub2));
  bindTable(e.Levels.data(), sizeof(ub2), SQLT_INT, nullptr, sizeof(ub2));
  bindTable(e.Names.data(), kArgumentNameSize + 1, SQLT_CHR, e.NameLengths.data(), kArgumentNameSize);
  bindTable(e.Types.data(), sizeof(ub2), SQLT_INT, nullptr, sizeof(ub2));
  bindTable(e.Defaults.data(), sizeof(ub1), SQLT_INT, nullptr, sizeof(ub1));
  bindTable(e.Modes.data(), sizeof(ub1), SQLT_INT, nullptr, sizeof(ub1));
  bindTable(e.Lengths.data(), sizeof(ub4), SQLT_INT, nullptr, sizeof(ub4));
  bindTable(e.Precisions.data(), sizeof(sb2), SQLT_INT, nullptr, sizeof(sb2));
  bindTable(e.Scales.data(), sizeof(sb2), SQLT_INT, nullptr, sizeof(sb2));
  bindTable(e.Radixes.data(), sizeof(ub1), SQLT_INT, nullptr, sizeof(ub1));
  bindTable(e.Spares.data(), sizeof(ub4), SQLT_INT, nullptr, sizeof(ub4));
  check(api->Call<oci8::OCIStmtExecute>(svc->SvcCtxHandle(), stmt, err, ub4{1}, ub4{0},
                                        static_cast<const void*>(nullptr), static_cast<void*>(nullptr),
                                        OCI_DEFAULT));
  e.Count = tableLength;
}

// ---------------------------------------------------------------- describe through OCI

namespace {

// Reads an attribute of up to 4 bytes into a zeroed 32-bit cell.
ub4 AttrInt(TOCI8API* api, const void* handle, ub4 handleType, ub4 attribute, void* err, sword& status) {
  ub4 value = 0;
  status = api->Call<oci8::OCIAttrGetInt>(handle, handleType, &value, static_cast<ub4*>(nullptr),
                                          attribute, err);
  return value;
}

}  // namespace

std::string TProcDescriber::AttrText(const void* handle, ub4 attribute) {
  TOCISvcCtx* svc = command_.SvcCtx;
  OraText* text = nullptr;
  ub4 size = 0;
  Check(svc->OCI8()->Call<oci8::OCIAttrGet>(handle, OCI_DTYPE_PARAM, &text, &size, attribute,
                                            svc->ErrorHandle()));
  return CountedOCITextToString(text, size, svc->UnicodeEnv());
}

ub4 TProcDescriber::AttrNumber(const void* handle, ub4 attribute) {
  sword status;
  const ub4 v = AttrInt(command_.SvcCtx->OCI8(), handle, OCI_DTYPE_PARAM, attribute, command_.SvcCtx->ErrorHandle(),
                        status);
  Check(status);
  return v;
}

void TProcDescriber::Check(sword status) {
  if (status != OCI_SUCCESS)
    command_.GetOCIConnection()->OCIErrorHandler(kCallStyleOCI80, status, true, command_.Owner);
}

void* TProcDescriber::ListParam(void* list, ub4 position) {
  void* param = nullptr;
  Check(command_.SvcCtx->OCI8()->Call<oci8::OCIParamGet>(list, OCI_DTYPE_PARAM,
                                                         command_.SvcCtx->ErrorHandle(), &param, position));
  return param;
}

void* TProcDescriber::ParamHandle(void* param, ub4 attribute) {
  void* value = nullptr;
  Check(command_.SvcCtx->OCI8()->Call<oci8::OCIAttrGet>(param, OCI_DTYPE_PARAM, &value,
                                                        static_cast<ub4*>(nullptr), attribute,
                                                        command_.SvcCtx->ErrorHandle()));
  return value;
}

void TProcDescriber::DescribeWithOCI(const std::string& fullName, int32_t overload) {
  if (overload == 1) overload = 0;
  TOCISvcCtx* svc = command_.SvcCtx;
  TOCI8API* api = svc->OCI8();
  void* err = svc->ErrorHandle();
  void* describe = nullptr;
  Check(api->Call<oci8::OCIHandleAlloc>(svc->EnvHandle(), &describe, OCI_HTYPE_DESCRIBE,
                                        size_t{0}, nullptr));
  struct Free {
    TOCI8API* api;
    void* handle;
    ~Free() { api->Call<oci8::OCIHandleFree>(handle, OCI_HTYPE_DESCRIBE); }
  } free{api, describe};
  ub1 publicOnly = 1;
  Check(api->Call<oci8::OCIAttrSet>(describe, OCI_HTYPE_DESCRIBE, &publicOnly, ub4{0},
                                    OCI_ATTR_DESC_PUBLIC, err));
  std::string name = fullName;
  std::string procedure;  // the subprogram asked for inside a package or type
  void* object = nullptr;
  for (int synonyms = 0;; ++synonyms) {
    if (synonyms > 16) throw EOraError(kErrObjectNotExists, Format(SObjectNotExists, {fullName}));
    auto describeName = [&](const std::string& text) {
      const TOCITextBuffer buffer(text, svc->UnicodeEnv());
      return api->Call<oci8::OCIDescribeAny>(svc->SvcCtxHandle(), err,
                                             static_cast<void*>(buffer.Data()), buffer.Size(), OCI_OTYPE_NAME,
                                             ub1{0}, OCI_PTYPE_UNK, describe);
    };
    sword status = describeName(name);
    const size_t dot = QuotedAwareFind(name, '.');
    if (status != OCI_SUCCESS && dot != std::string::npos && QuotedAwareFind(name, '.', dot + 1) == std::string::npos) {
      procedure = name.substr(dot + 1);
      status = describeName(name.substr(0, dot));
    } else if (procedure.empty() && dot != std::string::npos) {
      procedure.clear();
    }
    Check(status);
    object = nullptr;
    Check(api->Call<oci8::OCIAttrGet>(describe, OCI_HTYPE_DESCRIBE, &object,
                                      static_cast<ub4*>(nullptr), OCI_ATTR_PARAM, err));
    const ub4 type = AttrNumber(object, OCI_ATTR_PTYPE);
    if (type == OCI_PTYPE_PROC || type == OCI_PTYPE_FUNC) break;
    if (type == OCI_PTYPE_PKG || type == OCI_PTYPE_TYPE) {
      if (procedure.empty()) {
        // A package named by its own name and a member: "PKG.PROC".
        const size_t d = QuotedAwareFind(name, '.');
        if (d != std::string::npos) procedure = name.substr(d + 1);
      }
      void* list = ParamHandle(object, type == OCI_PTYPE_PKG ? OCI_ATTR_LIST_SUBPROGRAMS : OCI_ATTR_LIST_TYPE_METHODS);
      const ub4 n = AttrNumber(list, OCI_ATTR_NUM_PARAMS);
      const std::string wanted = OraSQLInfo().IsQuoted(procedure) ? OraSQLInfo().UnQuote(procedure)
                                                                  : UpperCase(procedure);
      void* found = nullptr;
      int32_t matches = 0;
      for (ub4 i = 0; i < n && !found; ++i) {
        void* sub = ListParam(list, type == OCI_PTYPE_PKG ? i : i + 1);
        if (AttrText(sub, OCI_ATTR_NAME) != wanted) continue;
        if (matches++ == std::max(overload - 1, 0)) found = sub;
      }
      if (!found) throw EOraError(kErrObjectNotExists, Format(SObjectNotExists, {fullName}));
      object = found;
      break;
    }
    if (type == OCI_PTYPE_SYN) {
      name = AttrText(object, OCI_ATTR_SCHEMA_NAME) + "." + AttrText(object, OCI_ATTR_NAME);
      if (!procedure.empty()) name += "." + procedure;
      procedure.clear();
      continue;
    }
    throw EOraError(kErrObjectNotExists, Format(SObjectNotExists, {fullName}));
  }
  void* arguments = ParamHandle(object, OCI_ATTR_LIST_ARGUMENTS);
  const ub4 count = AttrNumber(arguments, OCI_ATTR_NUM_PARAMS);
  // A function's list starts with its result at position 0; a client before
  // 8.1 has no list type, the object's own type tells.
  const bool function = command_.ClientVersionNumber() > 8099
                            ? AttrNumber(arguments, OCI_ATTR_LTYPE) == kListTypeFunction
                            : AttrNumber(object, OCI_ATTR_PTYPE) == OCI_PTYPE_FUNC;
  command_.Params.Clear();
  for (ub4 i = 0; i < count; ++i) {
    void* arg = ListParam(arguments, function ? i : i + 1);
    const bool isResult = function && i == 0;
    const ub4 mode = AttrNumber(arg, OCI_ATTR_IOMODE);
    const bool hasDefault = AttrNumber(arg, OCI_ATTR_HAS_DEFAULT) != 0;
    TOraParamDesc* p = NewParam(AttrText(arg, OCI_ATTR_NAME), isResult ? 0 : i + 1, static_cast<ub1>(mode), hasDefault);
    SetOCIArgumentType(p, arg);
  }
}

void TProcDescriber::SetOCIArgumentType(TOraParamDesc* p, void* arg) {
  uint16_t code = static_cast<uint16_t>(AttrNumber(arg, OCI_ATTR_DATA_TYPE));
  if (code == atRecord || code == atPlsqlTable) {
    p->IsTable = true;
    p->SetValueCount(1);
    void* elements = ParamHandle(arg, OCI_ATTR_LIST_ARGUMENTS);
    arg = ListParam(elements, 1);
    code = static_cast<uint16_t>(AttrNumber(arg, OCI_ATTR_DATA_TYPE));
  }
  const int32_t size = static_cast<int32_t>(AttrNumber(arg, OCI_ATTR_DATA_SIZE));
  int32_t precision = static_cast<int32_t>(static_cast<int16_t>(AttrNumber(arg, OCI_ATTR_PRECISION)));
  const int32_t scale = static_cast<int32_t>(static_cast<int8_t>(AttrNumber(arg, OCI_ATTR_SCALE)));
  const bool national = AttrNumber(arg, OCI_ATTR_CHARSET_FORM) == SQLCS_NCHAR;
  if (code == atNumber && scale == kFloatScale && precision > 0) {
    p->SetDataType(dtDouble);
    p->SetSubDataType(dtOraNumberObj);
    precision = static_cast<int32_t>(std::floor(precision * kBinaryToDecimalDigits));
    (void)precision;
    return;
  }
  SetArgumentType(p, code, size, precision, scale, national, true);
  if (IsObjectArgumentType(code)) {
    // The argument's type by its name; a public type by its name alone.
    std::string schema = AttrText(arg, OCI_ATTR_SCHEMA_NAME);
    const std::string typeName = AttrText(arg, OCI_ATTR_TYPE_NAME);
    if (typeName.empty()) throw EOraError(kErrObjectNotExists, Format(SObjectNotExists, {p->GetName()}));
    if (schema == "PUBLIC") schema.clear();
    AttachObjectType(p, RegistryTypeName(schema, typeName));
  }
}

size_t TProcDescriber::QuotedAwareFind(const std::string& text, char c, size_t from) {
  bool quoted = false;
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    else if (!quoted && text[i] == c) return i;
  }
  return std::string::npos;
}

}  // namespace kw
