#include "oracle/direct/OraNetDescribe.h"

#include <algorithm>
#include <cctype>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetAttrResults.h"
#include "oracle/direct/OraNetCall.h"
#include "oracle/direct/OraNetEntryChecks.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSession.h"
#include "oracle/direct/OraNetText.h"
#include "oracle/direct/OraNetTtc.h"
#include "oracle/direct/OraNetTypeDescriptor.h"

namespace kw {
namespace {

template <typename T>
void Put(void* value, T v) {
  if (value != nullptr) std::memcpy(value, &v, sizeof v);
}

// Nesting deeper than this (arguments of record arguments of ...) is no
// reply a server sends; it would only exhaust the stack.
constexpr int kMaxDescribeDepth = 64;
// The describe request's last ub4 before the name.
constexpr uint32_t kDescribeRequestLast = 2;

// Describe call (119) for a named object and its reply.
class TNetDescribeAnyCall : public TNetCall {
 public:
  TNetDescribeAnyCall(TNetServiceContext& context, TNetDescribeHandle& handle, const TBytes& name, uint8_t type)
      : TNetCall(context), handle_(handle), name_(name), type_(type) {}

  void WriteRequest(TNetTtc& w) override {
    WriteFunctionHeader(w, ttc::fnDescribeAny);
    w.WriteUB1(name_.empty() ? 0 : 1);  // name present
    w.WriteUB4(uint32_t(name_.size()));  // name length
    w.WriteUB1(type_);                   // object type asked for
    w.WriteUB4(0);                       // ub4 0
    w.WriteUB4(0);                       // ub4 0
    w.WriteUB4(kDescribeRequestLast);    // ub4 2
    w.WriteRunIfAny(name_);
  }
  bool ReadMessage(uint8_t code, TNetTtc& r) override {
    if (code != ttc::msgParameter) return false;
    if (r.ReadUB2() != 0) {
      TNetDescribeReader reader(context_, r);
      handle_.SetElement(reader.ReadOptionalElement(&handle_));
    }
    return true;
  }
  bool AcceptsEndOfCall() const override { return false; }

 private:
  TNetDescribeHandle& handle_;
  const TBytes& name_;
  uint8_t type_;
};

}  // namespace

// ---- describe parameters and lists ----

TNetDescribeParam::TNetDescribeParam(TNetHandle* owner, uint8_t kind, uint8_t levelFlag)
    : TNetHandle(owner), Kind(kind), LevelFlag(levelFlag) {}

TNetDescribeParam::~TNetDescribeParam() = default;

TNetDescribeList& TNetDescribeParam::SubList() {
  if (!List) List = std::make_unique<TNetDescribeList>(this);
  return *List;
}

int32_t TNetDescribeParam::AttrGet(void* value, uint32_t* size, uint32_t attribute, TNetErrorHandle* error) {
  switch (attribute) {
    case OCI_ATTR_DATA_SIZE:  // a ub2 cell in the client interface
      Put<uint16_t>(value, uint16_t(std::min<uint32_t>(DataSize, UINT16_MAX)));
      return OCI_SUCCESS;
    case OCI_ATTR_DATA_TYPE: Put<uint16_t>(value, DataType); return OCI_SUCCESS;
    case OCI_ATTR_NAME: return PutAttrText(*this, value, size, Kind == OCI_PTYPE_SYN ? TypeName : Name);
    case OCI_ATTR_PRECISION: Put<uint8_t>(value, uint8_t(Precision)); return OCI_SUCCESS;  // ub1 in a describe
    case OCI_ATTR_SCALE: Put<uint8_t>(value, Scale); return OCI_SUCCESS;
    case OCI_ATTR_TYPE_NAME: return PutAttrText(*this, value, size, TypeName);
    case OCI_ATTR_SCHEMA_NAME: return PutAttrText(*this, value, size, SchemaName);
    case OCI_ATTR_CHARSET_ID: Put<uint16_t>(value, CharsetId); return OCI_SUCCESS;
    case OCI_ATTR_CHARSET_FORM: Put<uint8_t>(value, CharsetForm); return OCI_SUCCESS;
    case OCI_ATTR_NUM_COLS:
    case OCI_ATTR_NUM_PARAMS: Put<uint16_t>(value, List ? List->Count() : 0); return OCI_SUCCESS;
    case OCI_ATTR_LIST_COLUMNS:
    case OCI_ATTR_LIST_SUBPROGRAMS:
    case OCI_ATTR_LIST_TYPE_METHODS: Put<void*>(value, SubList().GetHandle()); return OCI_SUCCESS;
    case OCI_ATTR_LIST_ARGUMENTS: Put<void*>(value, List ? List->GetHandle() : nullptr); return OCI_SUCCESS;
    case OCI_ATTR_PTYPE: Put<uint8_t>(value, Kind); return OCI_SUCCESS;
    case OCI_ATTR_HAS_DEFAULT: Put<uint8_t>(value, uint8_t(HasDefault)); return OCI_SUCCESS;  // ub1
    case OCI_ATTR_IOMODE: Put<uint8_t>(value, Mode); return OCI_SUCCESS;
    default: return TNetHandle::AttrGet(value, size, attribute, error);
  }
}

uint16_t TNetDescribeList::Count() const {
  size_t n = Elements.size();
  if (n > 0 && Elements[0]->Kind == OCI_PTYPE_UNK) --n;
  return uint16_t(n);
}

int32_t TNetDescribeList::AttrGet(void* value, uint32_t* size, uint32_t attribute, TNetErrorHandle* error) {
  switch (attribute) {
    case OCI_ATTR_NUM_COLS:
    case OCI_ATTR_NUM_PARAMS: Put<uint16_t>(value, Count()); return OCI_SUCCESS;
    case OCI_ATTR_LTYPE: Put<uint8_t>(value, ListType); return OCI_SUCCESS;
    default: return TNetHandle::AttrGet(value, size, attribute, error);
  }
}

int32_t TNetDescribeList::ParamGet(TNetErrorHandle*, void** param, uint32_t position) {
  if (position >= Elements.size()) return OCI_ERROR;
  if (param != nullptr) *param = Elements[position]->GetHandle();
  return OCI_SUCCESS;
}

// ---- the describe handle ----

TNetDescribeHandle::~TNetDescribeHandle() = default;

void TNetDescribeHandle::SetElement(std::unique_ptr<TNetDescribeParam> element) { element_ = std::move(element); }

void TNetDescribeHandle::SetType(TNetTypeDescriptor* type) {
  element_.reset();
  type_ = type;
}

TNetTypeDescriptor* TNetDescribeHandle::Type() const { return TNetHandle::Checked<TNetTypeDescriptor>(type_); }

int32_t TNetDescribeHandle::AttrGet(void* value, uint32_t* size, uint32_t attribute, TNetErrorHandle* error) {
  if (attribute != OCI_ATTR_PARAM) return TNetHandle::AttrGet(value, size, attribute, error);
  if (TNetTypeDescriptor* type = Type())
    Put<void*>(value, type->GetHandle());
  else
    Put<void*>(value, element_ ? element_->GetHandle() : nullptr);
  return OCI_SUCCESS;
}

void SplitTypeName(const std::string& text, std::string& schema, std::string& name) {
  std::vector<std::string> parts(1);
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == '@') {
      break;
    } else if (!quoted && c == '.') {
      parts.emplace_back();
    } else {
      parts.back() += quoted ? c : char(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  name = parts.back();
  schema = parts.size() >= 2 ? parts[parts.size() - 2] : std::string();
}

int32_t TNetDescribeHandle::DescribeType(TNetServiceContext& context, const std::string& name,
                                         TNetErrorHandle* error) {
  SetType(nullptr);
  try {
    std::string schema, type;
    SplitTypeName(name, schema, type);
    SetType(context.GetTypeByName(schema, type));
    return OCI_SUCCESS;
  } catch (const std::exception& e) {
    return context.ExceptionToError(e, error, nullptr);
  }
}

int32_t TNetDescribeHandle::AttrSet(void* value, uint32_t size, uint32_t attribute, TNetErrorHandle* error) {
  if (attribute == OCI_ATTR_DESC_PUBLIC) return OCI_SUCCESS;
  return TNetHandle::AttrSet(value, size, attribute, error);
}

int32_t TNetDescribeHandle::DescribeObject(TNetServiceContext& context, const std::string& name, uint8_t objectType,
                                           TNetErrorHandle* error) {
  try {
    if (!context.LoggedOn) RaiseOraError(oraNotConnected);
    element_.reset();
    type_ = nullptr;
    const TBytes bytes = StringToServerBytes(Utf16Of(this), context.UnicodeCharset(), name);
    return TNetDescribeAnyCall(context, *this, bytes, objectType).Run(error);
  } catch (const std::exception& e) {
    return context.ExceptionToError(e, error, nullptr);
  }
}

// ---- the reply's reader ----

namespace {

// One field of a describe record: what it is and where its value goes.
enum class TDescField : uint8_t {
  Bytes,         // count bytes, not kept
  Ub1,           // an integer, not kept
  Ub2,
  Ub4,
  Run,           // a sized run, not kept
  Owner,         // counted texts
  Name,
  SchemaName,
  TypeName,
  ExtraName,
  ObjectId,      // a sized run
  DataSize,      // ub4
  DataType,      // ub1
  Precision,     // ub1
  Scale,         // ub2, its low byte
  CharsetId,     // ub2
  CharsetForm,   // ub1
  Mode,          // ub1: in, out, in out
  HasDefault,    // ub1
  List,          // a flag (ub1) and, when set, an optional list: the sub-list
  DroppedList,   // the same, not kept
  OptionalList,  // an optional list (ub2 marker): the sub-list
  IfUb1,         // ub1: when 0, the fields up to EndIf are absent
  IfUb2,         // ub2: the same
  IfTopLevel,    // the fields up to EndIf are there for an object of its own
  IfMember,      // and these for a package's subprogram (level flag set)
  EndIf,
};

struct TDescStep {
  TDescField Field;
  uint8_t Count = 0;     // Bytes: how many
  uint8_t MinLevel = 0;  // present from this TTC level on
};

using enum TDescField;

constexpr TDescStep Gap(uint8_t bytes, uint8_t minLevel = 0) { return {TDescField::Bytes, bytes, minLevel}; }
constexpr TDescStep From(uint8_t minLevel, TDescField field) { return {field, 0, minLevel}; }

// The record layouts, by object kind. Fields named only by their type are
// read and dropped.
constexpr TDescStep kUnknownLayout[] = {Gap(18), Gap(6, ttc::level101)};

constexpr TDescStep kTableLayout[] = {
    {Owner}, {Name}, {Ub4}, Gap(3), {Ub1}, {Ub2}, {Ub4}, {ObjectId}, {Ub2},
    {List},  // the columns
    Gap(11), Gap(6, ttc::level101), {Ub2}, {Ub2}, {Ub4}, Gap(4), {Ub2},
    {SchemaName}, {TypeName},  // an object table's type
    {Ub1}, {ExtraName}, {Run}, {Run}, {Run}, {Ub1}, {Ub2}, Gap(5), Gap(4, ttc::level92), Gap(9, ttc::level101),
    From(ttc::level111, Ub1)};

constexpr TDescStep kViewLayout[] = {
    {Owner}, {Name}, {Ub4}, Gap(4), {Ub1}, {Ub2}, {Ub4}, {Ub1}, {Ub2},
    {List},  // the columns
    Gap(11), Gap(6, ttc::level101), {Ub2}, Gap(13), Gap(4, ttc::level92), Gap(6, ttc::level101),
    From(ttc::level111, Ub1)};

// Procedures and functions: on their own with an owner, as a package's
// subprogram without one. The gaps differ by a byte between the two kinds.
constexpr std::array<TDescStep, 19> SubprogramLayout(uint8_t memberGap, uint8_t ownGap, uint8_t tailGap) {
  return {{{IfMember}, Gap(memberGap), {EndIf},
           {IfTopLevel}, {Owner}, {EndIf},
           {Name}, {Ub4},
           {IfTopLevel}, Gap(ownGap), {Ub2}, {Ub1}, {Ub2}, {Ub4}, {EndIf},
           {Ub2},
           {List},  // the arguments: a procedure's after a placeholder, a function's after its result
           Gap(tailGap), Gap(12, ttc::level101)}};
}
constexpr auto kProcedureLayout = SubprogramLayout(11, 5, 20);
constexpr auto kFunctionLayout = SubprogramLayout(12, 6, 19);

constexpr TDescStep kPackageLayout[] = {
    {Owner}, {Name}, {Ub4}, Gap(7), {Ub2}, {Ub1},
    {IfUb2}, {List}, Gap(17), {EndIf},         // the subprograms
    {IfUb2}, {DroppedList}, Gap(18), {EndIf},  // a second list
    Gap(12, ttc::level101)};

constexpr TDescStep kTypeLayout[] = {
    {Owner}, {Name}, {Ub4}, Gap(12), {Ub1}, {Ub2}, {Ub4}, {ObjectId}, Gap(8), Gap(6, ttc::level101)};

constexpr TDescStep kSynonymLayout[] = {
    {Owner}, {Name}, {Ub4}, Gap(8), {Ub1}, {Ub2}, {Ub4},
    {SchemaName}, {TypeName},  // the target's schema and name
    Gap(7), Gap(6, ttc::level101)};

constexpr TDescStep kSequenceLayout[] = {
    {Owner}, {Name}, {Ub4}, Gap(11), {Ub1}, {Ub2}, {Ub4}, {Run}, {Run}, {Run}, {Run}, {Ub1}, {Ub2}, {Ub4},
    Gap(3), Gap(6, ttc::level101)};

constexpr TDescStep kColumnLayout[] = {
    Gap(12), {Ub1}, {Ub2}, {DataSize}, {Ub1}, {DataType}, {Name}, {Precision}, {Scale}, {Ub1},
    {SchemaName}, {TypeName}, {ObjectId},  // a column of an object type
    {CharsetId}, {CharsetForm},
    {TypeName}, {Run}, {Run}, {Run}, {Ub2}, Gap(4, ttc::level92), Gap(7, ttc::level101), From(ttc::level111, Ub1)};

constexpr TDescStep kArgumentLayout[] = {
    Gap(13), {Ub1}, {Ub2}, {Ub2}, {DataSize}, {Ub1}, {DataType}, {Name}, {Precision}, {Scale}, {Ub2}, {Ub1},
    {Mode}, {Ub1}, {HasDefault}, {CharsetId}, {CharsetForm}, {SchemaName}, {TypeName}, {ExtraName}, {Ub1},
    {Run}, {Ub2},
    {IfUb1}, {OptionalList}, Gap(12), Gap(6, ttc::level101), {EndIf},  // a record's or collection's fields
    Gap(3), Gap(6, ttc::level101)};

std::span<const TDescStep> LayoutOf(uint8_t kind) {
  switch (kind) {
    case OCI_PTYPE_UNK: return kUnknownLayout;
    case OCI_PTYPE_TABLE: return kTableLayout;
    case OCI_PTYPE_VIEW: return kViewLayout;
    case OCI_PTYPE_PROC: return kProcedureLayout;
    case OCI_PTYPE_FUNC: return kFunctionLayout;
    case OCI_PTYPE_PKG: return kPackageLayout;
    case OCI_PTYPE_TYPE: return kTypeLayout;
    case OCI_PTYPE_SYN: return kSynonymLayout;
    case OCI_PTYPE_SEQ: return kSequenceLayout;
    case OCI_PTYPE_COL: return kColumnLayout;
    case OCI_PTYPE_ARG: return kArgumentLayout;
    default: RaiseUnknownError(ttc::perrBadDescribe);
  }
}

// A list's header holds 8 bytes no client reads.
constexpr size_t kListHeaderGap = 8;
// The level flag is a ub2 of which the low byte counts.
constexpr uint16_t kLevelFlagMask = 0xFF;
// Markers of optional elements and lists.
enum : uint16_t { kAbsent = 0, kPresent = 1 };

}  // namespace

TNetDescribeReader::TNetDescribeReader(TNetServiceContext& context, TNetTtc& r) : context_(context), r_(r) {}

std::string TNetDescribeReader::ReadText() {
  const TBytes b = r_.ReadCountedRun();
  return DecodeServerText(context_.UnicodeCharset(), false, b.data(), b.size());
}

std::unique_ptr<TNetDescribeParam> TNetDescribeReader::ReadOptionalElement(TNetHandle* owner) {
  const uint16_t marker = r_.ReadUB2();
  if (marker == kAbsent) return nullptr;
  if (marker != kPresent) RaiseUnknownError(ttc::perrBadValue);
  return ReadElement(owner);
}

std::unique_ptr<TNetDescribeList> TNetDescribeReader::ReadOptionalList(TNetHandle* owner) {
  const uint16_t marker = r_.ReadUB2();
  if (marker == kAbsent) return nullptr;
  if (marker != kPresent) RaiseUnknownError(ttc::perrBadValue);
  return ReadList(owner);
}

std::unique_ptr<TNetDescribeList> TNetDescribeReader::ReadListFlag(TNetHandle* owner) {
  if (r_.ReadUB1() == 0) return nullptr;
  return ReadOptionalList(owner);
}

std::unique_ptr<TNetDescribeParam> TNetDescribeReader::ReadElement(TNetHandle* owner) {
  if (++depth_ > kMaxDescribeDepth) RaiseUnknownError(ttc::perrBadDescribe);
  r_.ReadUB1();  // ub1 0
  const uint8_t kind = r_.ReadUB1();
  r_.ReadSizedRun();  // an empty run
  const uint8_t levelFlag = uint8_t(r_.ReadUB2() & kLevelFlagMask);
  if (kind > OCI_PTYPE_ARG) RaiseUnknownError(ttc::perrBadDescribe);
  auto p = std::make_unique<TNetDescribeParam>(owner, kind, levelFlag);
  ReadBody(*p);
  --depth_;
  return p;
}

std::unique_ptr<TNetDescribeList> TNetDescribeReader::ReadList(TNetHandle* owner) {
  if (++depth_ > kMaxDescribeDepth) RaiseUnknownError(ttc::perrBadDescribe);
  r_.ReadUB1();  // ub1 0
  if (r_.ReadUB1() != OCI_PTYPE_LIST) RaiseUnknownError(ttc::perrBadDescribe);
  r_.ReadSizedRun();  // an empty run
  r_.ReadUB2();       // ub2 level flag, 0
  auto list = std::make_unique<TNetDescribeList>(owner);
  r_.Skip(kListHeaderGap);
  list->ListType = r_.ReadUB1();
  r_.ReadUB2();  // ub2 0
  if (r_.ReadUB1() != 0)  // elements follow, each after a marker, up to an absent one
    while (auto e = ReadOptionalElement(list.get())) list->Elements.push_back(std::move(e));
  --depth_;
  return list;
}

void TNetDescribeReader::ReadBody(TNetDescribeParam& p) {
  bool absent = false;  // inside an If...EndIf whose guard was 0
  const bool member = p.LevelFlag != 0;
  for (const TDescStep& step : LayoutOf(p.Kind)) {
    if (step.Field == EndIf) {
      absent = false;
      continue;
    }
    if (absent || r_.TtcLevel() < step.MinLevel) continue;
    switch (step.Field) {
      case Bytes: r_.Skip(step.Count); break;
      case Ub1: r_.ReadUB1(); break;
      case Ub2: r_.ReadUB2(); break;
      case Ub4: r_.ReadUB4(); break;
      case Run: r_.ReadSizedRun(); break;
      case Owner: p.Owner = ReadText(); break;
      case Name: p.Name = ReadText(); break;
      case SchemaName: p.SchemaName = ReadText(); break;
      case TypeName: p.TypeName = ReadText(); break;
      case ExtraName: p.ExtraName = ReadText(); break;
      case ObjectId: p.ObjectId = r_.ReadSizedRun(); break;
      case DataSize: p.DataSize = r_.ReadUB4(); break;
      case DataType: p.DataType = r_.ReadUB1(); break;
      case Precision: p.Precision = r_.ReadUB1(); break;
      case Scale: p.Scale = uint8_t(r_.ReadUB2()); break;
      case CharsetId: p.CharsetId = r_.ReadUB2(); break;
      case CharsetForm: p.CharsetForm = r_.ReadUB1(); break;
      case Mode: p.Mode = r_.ReadUB1(); break;
      case HasDefault: p.HasDefault = r_.ReadUB1(); break;
      case List: p.List = ReadListFlag(&p); break;
      case DroppedList: ReadListFlag(&p); break;
      case OptionalList: p.List = ReadOptionalList(&p); break;
      case IfUb1: absent = r_.ReadUB1() == 0; break;
      case IfUb2: absent = r_.ReadUB2() == 0; break;
      case IfTopLevel: absent = member; break;
      case IfMember: absent = !member; break;
      case EndIf: break;
    }
  }
}

}  // namespace kw
