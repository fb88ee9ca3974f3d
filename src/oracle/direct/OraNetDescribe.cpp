#include "oracle/direct/OraNetDescribe.h"

#include <cstring>

#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetCall.h"
#include "oracle/direct/OraNetEntryChecks.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSession.h"
#include "oracle/direct/OraNetText.h"
#include "oracle/direct/OraNetTtc.h"

namespace kw {
namespace {

template <typename T>
void Put(void* value, T v) {
  if (value != nullptr) std::memcpy(value, &v, sizeof v);
}

int32_t PutText(TNetHandle& h, void* value, uint32_t* size, const std::string& text) {
  uint32_t length = 0;
  const uint8_t* bytes = h.SetTextResult(Utf16Of(&h), text, length);
  Put<const void*>(value, bytes);
  if (size != nullptr) *size = length;
  return OCI_SUCCESS;
}

// Nesting deeper than this (arguments of record arguments of ...) is no
// reply a server sends; it would only exhaust the stack.
constexpr int kMaxDescribeDepth = 64;

// Describe call (119) for a named object and its reply.
class TNetDescribeAnyCall : public TNetCall {
 public:
  TNetDescribeAnyCall(TNetServiceContext& context, TNetDescribeHandle& handle, const TBytes& name, uint8_t type)
      : TNetCall(context), handle_(handle), name_(name), type_(type) {}

  void WriteRequest(TNetTtc& w) override {
    WriteFunctionHeader(w, ttc::fnDescribeAny);
    w.WriteUB1(name_.empty() ? 0 : 1);  // name present
    w.WriteUB4(uint32_t(name_.size()));
    w.WriteUB1(type_);  // object type asked for
    w.WriteUB4(0);
    w.WriteUB4(0);
    w.WriteUB4(2);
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
    case OCI_ATTR_DATA_SIZE: Put<uint32_t>(value, DataSize); return OCI_SUCCESS;
    case OCI_ATTR_DATA_TYPE: Put<uint16_t>(value, DataType); return OCI_SUCCESS;
    case OCI_ATTR_NAME: return PutText(*this, value, size, Kind == OCI_PTYPE_SYN ? TypeName : Name);
    case OCI_ATTR_PRECISION: Put<uint16_t>(value, Precision); return OCI_SUCCESS;
    case OCI_ATTR_SCALE: Put<uint8_t>(value, Scale); return OCI_SUCCESS;
    case OCI_ATTR_TYPE_NAME: return PutText(*this, value, size, TypeName);
    case OCI_ATTR_SCHEMA_NAME: return PutText(*this, value, size, SchemaName);
    case OCI_ATTR_CHARSET_ID: Put<uint16_t>(value, CharsetId); return OCI_SUCCESS;
    case OCI_ATTR_CHARSET_FORM: Put<uint8_t>(value, CharsetForm); return OCI_SUCCESS;
    case OCI_ATTR_NUM_COLS:
    case OCI_ATTR_NUM_PARAMS: Put<uint16_t>(value, List ? List->Count() : 0); return OCI_SUCCESS;
    case OCI_ATTR_LIST_COLUMNS:
    case OCI_ATTR_LIST_SUBPROGRAMS:
    case OCI_ATTR_LIST_TYPE_METHODS: Put<void*>(value, SubList().GetHandle()); return OCI_SUCCESS;
    case OCI_ATTR_LIST_ARGUMENTS: Put<void*>(value, List ? List->GetHandle() : nullptr); return OCI_SUCCESS;
    case OCI_ATTR_PTYPE: Put<uint8_t>(value, Kind); return OCI_SUCCESS;
    case OCI_ATTR_HAS_DEFAULT: Put<uint16_t>(value, HasDefault); return OCI_SUCCESS;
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

int32_t TNetDescribeHandle::AttrGet(void* value, uint32_t* size, uint32_t attribute, TNetErrorHandle* error) {
  if (attribute != OCI_ATTR_PARAM) return TNetHandle::AttrGet(value, size, attribute, error);
  Put<void*>(value, element_ ? element_->GetHandle() : nullptr);
  return OCI_SUCCESS;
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
    const TBytes bytes = StringToServerBytes(Utf16Of(this), context.UnicodeCharset(), name);
    return TNetDescribeAnyCall(context, *this, bytes, objectType).Run(error);
  } catch (const std::exception& e) {
    return context.ExceptionToError(e, error, nullptr);
  }
}

// ---- the reply's reader ----

TNetDescribeReader::TNetDescribeReader(TNetServiceContext& context, TNetTtc& r) : context_(context), r_(r) {}

bool TNetDescribeReader::Level(uint8_t level) const { return r_.TtcLevel() >= level; }
void TNetDescribeReader::Bytes(size_t count) { r_.Skip(count); }
void TNetDescribeReader::Run() { r_.ReadSizedRun(); }

std::string TNetDescribeReader::ReadText() {
  const TBytes b = r_.ReadCountedRun();
  return DecodeServerText(context_.UnicodeCharset(), false, b.data(), b.size());
}

std::unique_ptr<TNetDescribeParam> TNetDescribeReader::ReadOptionalElement(TNetHandle* owner) {
  const uint16_t marker = r_.ReadUB2();
  if (marker == 0) return nullptr;
  if (marker != 1) RaiseUnknownError(1);
  return ReadElement(owner);
}

std::unique_ptr<TNetDescribeList> TNetDescribeReader::ReadOptionalList(TNetHandle* owner) {
  const uint16_t marker = r_.ReadUB2();
  if (marker == 0) return nullptr;
  if (marker != 1) RaiseUnknownError(1);
  return ReadList(owner);
}

std::unique_ptr<TNetDescribeList> TNetDescribeReader::ReadListFlag(TNetHandle* owner) {
  if (r_.ReadUB1() == 0) return nullptr;
  return ReadOptionalList(owner);
}

std::unique_ptr<TNetDescribeParam> TNetDescribeReader::ReadElement(TNetHandle* owner) {
  if (++depth_ > kMaxDescribeDepth) RaiseUnknownError(301);
  r_.ReadUB1();
  const uint8_t kind = r_.ReadUB1();
  Run();
  const uint8_t levelFlag = uint8_t(r_.ReadUB2() & 0xFF);
  if (kind > OCI_PTYPE_ARG) RaiseUnknownError(301);
  auto p = std::make_unique<TNetDescribeParam>(owner, kind, levelFlag);
  ReadBody(*p);
  --depth_;
  return p;
}

std::unique_ptr<TNetDescribeList> TNetDescribeReader::ReadList(TNetHandle* owner) {
  if (++depth_ > kMaxDescribeDepth) RaiseUnknownError(301);
  r_.ReadUB1();
  if (r_.ReadUB1() != OCI_PTYPE_LIST) RaiseUnknownError(301);
  Run();
  r_.ReadUB2();
  auto list = std::make_unique<TNetDescribeList>(owner);
  Bytes(8);
  list->ListType = r_.ReadUB1();
  r_.ReadUB2();
  if (r_.ReadUB1() != 0)
    while (auto e = ReadOptionalElement(list.get())) list->Elements.push_back(std::move(e));
  --depth_;
  return list;
}

void TNetDescribeReader::ReadBody(TNetDescribeParam& p) {
  switch (p.Kind) {
    case OCI_PTYPE_UNK:
      Bytes(18);
      if (Level(9)) Bytes(6);
      return;
    case OCI_PTYPE_TABLE:
      p.Owner = ReadText();
      p.Name = ReadText();
      r_.ReadUB4();
      Bytes(3);
      r_.ReadUB1();
      r_.ReadUB2();
      r_.ReadUB4();
      p.ObjectId = r_.ReadSizedRun();
      r_.ReadUB2();
      p.List = ReadListFlag(&p);
      Bytes(11);
      if (Level(9)) Bytes(6);
      r_.ReadUB2();
      r_.ReadUB2();
      r_.ReadUB4();
      Bytes(4);
      r_.ReadUB2();
      p.SchemaName = ReadText();
      p.TypeName = ReadText();
      r_.ReadUB1();
      p.ExtraName = ReadText();
      Run();
      Run();
      Run();
      r_.ReadUB1();
      r_.ReadUB2();
      Bytes(5);
      if (Level(8)) Bytes(4);
      if (Level(9)) Bytes(9);
      if (Level(11)) r_.ReadUB1();
      return;
    case OCI_PTYPE_VIEW:
      p.Owner = ReadText();
      p.Name = ReadText();
      r_.ReadUB4();
      Bytes(4);
      r_.ReadUB1();
      r_.ReadUB2();
      r_.ReadUB4();
      r_.ReadUB1();
      r_.ReadUB2();
      p.List = ReadListFlag(&p);
      Bytes(11);
      if (Level(9)) Bytes(6);
      r_.ReadUB2();
      Bytes(13);
      if (Level(8)) Bytes(4);
      if (Level(9)) Bytes(6);
      if (Level(11)) r_.ReadUB1();
      return;
    case OCI_PTYPE_PROC:
    case OCI_PTYPE_FUNC: {
      const bool function = p.Kind == OCI_PTYPE_FUNC;
      if (p.LevelFlag != 0)
        Bytes(function ? 12 : 11);
      else
        p.Owner = ReadText();
      p.Name = ReadText();
      r_.ReadUB4();
      if (p.LevelFlag == 0) {
        Bytes(function ? 6 : 5);
        r_.ReadUB2();
        r_.ReadUB1();
        r_.ReadUB2();
        r_.ReadUB4();
      }
      r_.ReadUB2();
      p.List = ReadListFlag(&p);
      Bytes(function ? 19 : 20);
      if (Level(9)) Bytes(12);
      return;
    }
    case OCI_PTYPE_PKG: {
      p.Owner = ReadText();
      p.Name = ReadText();
      r_.ReadUB4();
      Bytes(7);
      r_.ReadUB2();
      r_.ReadUB1();
      if (r_.ReadUB2() != 0) {
        p.List = ReadListFlag(&p);
        Bytes(17);
      }
      if (r_.ReadUB2() != 0) {
        ReadListFlag(&p);  // a second list, not kept
        Bytes(18);
      }
      if (Level(9)) Bytes(12);
      return;
    }
    case OCI_PTYPE_TYPE:
      p.Owner = ReadText();
      p.Name = ReadText();
      r_.ReadUB4();
      Bytes(12);
      r_.ReadUB1();
      r_.ReadUB2();
      r_.ReadUB4();
      p.ObjectId = r_.ReadSizedRun();
      Bytes(8);
      if (Level(9)) Bytes(6);
      return;
    case OCI_PTYPE_SYN:
      p.Owner = ReadText();
      p.Name = ReadText();
      r_.ReadUB4();
      Bytes(8);
      r_.ReadUB1();
      r_.ReadUB2();
      r_.ReadUB4();
      p.SchemaName = ReadText();  // the target's schema
      p.TypeName = ReadText();    // the target's name
      Bytes(7);
      if (Level(9)) Bytes(6);
      return;
    case OCI_PTYPE_SEQ:
      p.Owner = ReadText();
      p.Name = ReadText();
      r_.ReadUB4();
      Bytes(11);
      r_.ReadUB1();
      r_.ReadUB2();
      r_.ReadUB4();
      Run();
      Run();
      Run();
      Run();
      r_.ReadUB1();
      r_.ReadUB2();
      r_.ReadUB4();
      Bytes(3);
      if (Level(9)) Bytes(6);
      return;
    case OCI_PTYPE_COL:
      Bytes(12);
      r_.ReadUB1();
      r_.ReadUB2();
      p.DataSize = r_.ReadUB4();
      r_.ReadUB1();
      p.DataType = r_.ReadUB1();
      p.Name = ReadText();
      p.Precision = r_.ReadUB1();
      p.Scale = uint8_t(r_.ReadUB2());
      r_.ReadUB1();
      p.SchemaName = ReadText();
      p.TypeName = ReadText();
      p.ObjectId = r_.ReadSizedRun();
      p.CharsetId = r_.ReadUB2();
      p.CharsetForm = r_.ReadUB1();
      p.TypeName = ReadText();
      Run();
      Run();
      Run();
      r_.ReadUB2();
      if (Level(8)) Bytes(4);
      if (Level(9)) Bytes(7);
      if (Level(11)) r_.ReadUB1();
      return;
    case OCI_PTYPE_ARG: {
      Bytes(13);
      r_.ReadUB1();
      r_.ReadUB2();
      r_.ReadUB2();
      p.DataSize = r_.ReadUB4();
      r_.ReadUB1();
      p.DataType = r_.ReadUB1();
      p.Name = ReadText();
      p.Precision = r_.ReadUB1();
      p.Scale = uint8_t(r_.ReadUB2());
      r_.ReadUB2();
      r_.ReadUB1();
      p.Mode = r_.ReadUB1();
      r_.ReadUB1();
      p.HasDefault = r_.ReadUB1();
      p.CharsetId = r_.ReadUB2();
      p.CharsetForm = r_.ReadUB1();
      p.SchemaName = ReadText();
      p.TypeName = ReadText();
      p.ExtraName = ReadText();
      r_.ReadUB1();
      Run();
      r_.ReadUB2();
      if (r_.ReadUB1() != 0) {  // sub-arguments (of a record or collection)
        p.List = ReadOptionalList(&p);
        Bytes(12);
        if (Level(9)) Bytes(6);
      }
      Bytes(3);
      if (Level(9)) Bytes(6);
      return;
    }
    default: RaiseUnknownError(301);
  }
}

}  // namespace kw
