#include "oracle/direct/OraNetTypeDescriptor.h"

#include <cstring>

#include "oracle/client/OraCharsets.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetAttrResults.h"
#include "oracle/direct/OraNetImage.h"
#include "oracle/direct/OraNetInstances.h"
#include "oracle/direct/OraNetPicklers.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetTypeCache.h"

namespace kw {

using namespace pickle;

namespace {

// Embedded objects nest no deeper than this in one type image.
constexpr int kMaxEmbedDepth = 32;
// Subtypes lie no deeper than this under a type.
constexpr int kMaxSupertypeDepth = 64;

}  // namespace

// ---------------------------------------------------------------------------
// TNetObjectParam

bool TNetObjectParam::HoldsInstance() const {
  switch (TypeCode) {
    case OCI_TYPECODE_OBJECT:
      return !IsEmbedded();
    case OCI_TYPECODE_OPAQUE:
    case OCI_TYPECODE_NAMEDCOLLECTION:
    case OCI_TYPECODE_REF:
      return true;
    default:
      return false;
  }
}

TNetServiceContext* TNetObjectParam::GetServiceContext() const {
  for (TNetHandle* h = Owner(); h != nullptr; h = h->Owner())
    if (auto* type = dynamic_cast<TNetTypeDescriptor*>(h)) return type->Context();
    else if (auto* context = dynamic_cast<TNetServiceContext*>(h)) return context;
  return nullptr;
}

int32_t TNetObjectParam::AttrGet(void* value, uint32_t* size, uint32_t attribute, TNetErrorHandle* error) {
  switch (attribute) {
    case OCI_ATTR_TYPE_NAME:
      if (Type == nullptr) return -1;
      return PutAttrText(*this, value, size, Type->Name);
    case OCI_ATTR_SCHEMA_NAME:
      if (Type == nullptr) return -1;
      return PutAttrText(*this, value, size, Type->Schema);
    case OCI_ATTR_TYPECODE:
      return PutAttrValue<uint16_t>(value, size, TypeCode);
    case OCI_ATTR_NUM_ELEMS:
      return PutAttrValue<uint32_t>(value, size, MaxElements);
    case OCI_ATTR_DATA_TYPE:
      // An object attribute with an instance of its own is held by
      // reference, whichever way its value travels.
      if (TypeCode == OCI_TYPECODE_OBJECT && DataType == SQLT_NTY && HoldsInstance())
        return PutAttrValue<uint16_t>(value, size, SQLT_REF);
      return TNetParam::AttrGet(value, size, attribute, error);
    default:
      return TNetParam::AttrGet(value, size, attribute, error);
  }
}

// ---------------------------------------------------------------------------
// TNetTypeDescriptor

TNetTypeDescriptor::TNetTypeDescriptor(TNetServiceContext* context, std::string schema, std::string name)
    : TNetHandle(context), Schema(std::move(schema)), Name(std::move(name)), context_(context) {}

TNetTypeDescriptor::TNetTypeDescriptor(TNetServiceContext* context, const TBytes& oid)
    : TNetHandle(context), Oid(oid), context_(context) {}

TNetTypeDescriptor::~TNetTypeDescriptor() {
  // Their values are laid out by Entries: freed first.
  for (TNetObjectInstance* instance : spare_) delete instance;
}

TNetHandle* TNetTypeDescriptor::ValueOwner() const {
  TNetHandle* env = context_ != nullptr ? static_cast<TNetHandle*>(context_->GetEnvHandle()) : nullptr;
  return env != nullptr ? env : Owner();
}

int32_t TNetTypeDescriptor::AttrGet(void* value, uint32_t* size, uint32_t attribute, TNetErrorHandle* error) {
  switch (attribute) {
    case OCI_ATTR_NAME:
      return PutAttrText(*this, value, size, Name);
    case OCI_ATTR_SCHEMA_NAME:
      return PutAttrText(*this, value, size, Schema);
    case OCI_ATTR_TYPECODE:
      return PutAttrValue<uint16_t>(value, size, TypeCode);
    case OCI_ATTR_COLLECTION_TYPECODE:
      return PutAttrValue<uint16_t>(value, size, Element ? Element->DataType : uint16_t(0));
    case OCI_ATTR_COLLECTION_ELEMENT:
      return PutAttrValue<void*>(value, size, Element ? Element->GetHandle() : nullptr);
    case OCI_ATTR_LIST_TYPE_ATTRS:
      return PutAttrValue<void*>(value, size, GetHandle());
    case OCI_ATTR_NUM_TYPE_ATTRS:
      return PutAttrValue<uint16_t>(value, size, uint16_t(Attributes.size()));
    case OCI_ATTR_SUPERTYPE_SCHEMA_NAME:
      return PutAttrText(*this, value, size, SuperSchema);
    case OCI_ATTR_SUPERTYPE_NAME:
      return PutAttrText(*this, value, size, SuperName);
    case OCI_ATTR_IS_FINAL_TYPE:
      return PutAttrValue<uint8_t>(value, size, (Flags & tfNotFinal) != 0 ? 0 : 1);
    default:
      return TNetHandle::AttrGet(value, size, attribute, error);
  }
}

int32_t TNetTypeDescriptor::ParamGet(TNetErrorHandle*, void** param, uint32_t position) {
  if (position >= 1 && position <= Attributes.size()) {
    if (param) *param = Attributes[position - 1]->GetHandle();
    return 0;
  }
  if (param) *param = nullptr;
  return OCI_NO_DATA;
}

bool TNetTypeDescriptor::IsSameOrSubtypeOf(const TNetTypeDescriptor& type) const {
  const TNetTypeDescriptor* t = this;
  for (int depth = 0; t != nullptr && depth <= kMaxSupertypeDepth; ++depth) {
    if (t == &type) return true;
    if (t->SuperName.empty() || t->context_ == nullptr) return false;
    t = t->context_->TypeCache().GetTypeByName(t->SuperSchema, t->SuperName);
  }
  return false;
}

int32_t TNetTypeDescriptor::FindAttribute(const std::string& name) const {
  for (size_t i = 0; i < Entries.size(); ++i)
    if (Entries[i]->Name == name) return int32_t(i);
  return -1;
}

void TNetTypeDescriptor::SetCharLength(TNetObjectParam& p) const {
  if (p.CharsetForm == SQLCS_NCHAR) {
    p.CharLengthSemantics = 1;
    p.CharLength = uint16_t(p.DataSize / kNationalCharBytes);
    return;
  }
  p.CharLengthSemantics = 0;
  int id = p.CharsetId != 0 ? p.CharsetId : (context_ != nullptr ? context_->ServerCharsetId : 0);
  int maxChar = GetMaxCharSize(id);
  if (maxChar <= 0) maxChar = 1;
  p.CharLength = uint16_t(p.DataSize / uint32_t(maxChar));
}

std::unique_ptr<TNetObjectParam> TNetTypeDescriptor::DecodeElement(uint8_t opcode, TNetImageReader& r) {
  auto p = std::make_unique<TNetObjectParam>(this);
  auto set = [&](uint16_t dataType, uint16_t typeCode, uint32_t size) {
    p->DataType = dataType;
    p->TypeCode = typeCode;
    p->DataSize = size;
  };
  switch (opcode) {
    case opChar:
    case opVarchar: {
      const uint16_t size = r.ReadUB2();
      p->CharsetForm = r.ReadUB1() & kCharsetFormMask;
      p->CharsetId = r.ReadUB2();
      const bool national = p->CharsetForm == SQLCS_NCHAR;
      if (opcode == opChar)
        set(SQLT_AFC, national ? OCI_TYPECODE_NCHAR : OCI_TYPECODE_CHAR, size);
      else
        set(SQLT_VCS, national ? OCI_TYPECODE_NVARCHAR2 : OCI_TYPECODE_VARCHAR2, size);
      SetCharLength(*p);
      break;
    }
    case opDate:
      set(SQLT_DAT, OCI_TYPECODE_DATE, kDateSlot);
      break;
    case opNumber3:
    case opNumber4:
    case opNumber:
      set(SQLT_NUM, OCI_TYPECODE_NUMBER, kNumberSlot);
      p->Precision = r.ReadUB1();
      p->Scale = int8_t(r.ReadUB1());
      break;
    case opFloat:
      // FLOAT values are NUMBER bytes: a NUMBER slot.
      set(SQLT_FLT, OCI_TYPECODE_FLOAT, kNumberSlot);
      p->Precision = r.ReadUB1();
      break;
    case opRef:
      set(SQLT_REF, OCI_TYPECODE_REF, kHandleSlot);
      break;
    case opRaw:
      set(SQLT_LVB, OCI_TYPECODE_RAW, r.ReadUB2());
      break;
    case opTimestamp:
    case opTimestampTZ:
    case opTimestampLTZ: {
      const uint16_t t = opcode == opTimestamp     ? SQLT_TIMESTAMP
                         : opcode == opTimestampTZ ? SQLT_TIMESTAMP_TZ
                                                   : SQLT_TIMESTAMP_LTZ;
      set(t, t, kHandleSlot);
      p->FsPrecision = r.ReadUB1();
      break;
    }
    case opInterval: {
      const uint16_t t = r.ReadUB1() == kIntervalYearToMonth ? SQLT_INTERVAL_YM : SQLT_INTERVAL_DS;
      set(t, t, kHandleSlot);
      p->Precision = r.ReadUB1();
      p->FsPrecision = r.ReadUB1();
      break;
    }
    case opClob:
      set(SQLT_CLOB, OCI_TYPECODE_CLOB, kHandleSlot);
      break;
    case opBlob:
      set(SQLT_BLOB, OCI_TYPECODE_BLOB, kHandleSlot);
      break;
    case opBfile:
      set(SQLT_BFILE, OCI_TYPECODE_BFILE, kHandleSlot);
      break;
    case opEmbeddedObject:
      set(SQLT_NTY, OCI_TYPECODE_OBJECT, kHandleSlot);
      break;
    case opObject: {
      r.ReadUB4();
      const uint8_t kind = r.ReadUB1();
      if (kind == kObjectKindOpaque)
        set(OCI_TYPECODE_OPAQUE, OCI_TYPECODE_OPAQUE, kHandleSlot);
      else if (kind == kObjectKindRef)
        set(SQLT_REF, OCI_TYPECODE_OBJECT, kHandleSlot);
      else if (kind == kObjectKindCollection)
        set(SQLT_NTY, OCI_TYPECODE_NAMEDCOLLECTION, kHandleSlot);
      else
        set(SQLT_NTY, OCI_TYPECODE_OBJECT, kHandleSlot);
      p->TypeKindOnly = true;
      break;
    }
    case opCollection: {
      r.ReadUB4();
      p->MaxElements = r.ReadUB4();
      const uint16_t kind = r.ReadUB1() == kCollectionKindVarray ? OCI_TYPECODE_VARRAY : OCI_TYPECODE_TABLE;
      set(kind, kind, kHandleSlot);
      break;
    }
    case opBinaryFloat:
      set(SQLT_IBFLOAT, OCI_TYPECODE_BFLOAT, kBinaryFloatSlot);
      break;
    case opBinaryDouble:
      set(SQLT_IBDOUBLE, OCI_TYPECODE_BDOUBLE, kBinaryDoubleSlot);
      break;
    default:
      // Opcode 8 (INTEGER or BOOLEAN by server) has no slot both sides
      // agree on, and any other opcode is unknown: never guess its bytes.
      RaiseOraError(oraUnsupportedType);
  }
  return p;
}

TNetObjectParam* TNetTypeDescriptor::ParseTypeElement(TNetImageReader& r, bool topLevel, int depth) {
  for (;;) {
    const uint8_t opcode = r.ReadUB1();
    switch (opcode) {
      case opSkip:
        continue;
      case opEndList:
      case opEnd:
        return nullptr;
      case opFlags:
        if (r.ReadUB1() & kElementFlagSubtype) Flags |= tfSubtypeData;
        continue;
      default:
        break;
    }
    std::unique_ptr<TNetObjectParam> p = DecodeElement(opcode, r);
    TNetObjectParam* raw = p.get();
    Entries.push_back(std::move(p));
    if (topLevel) Attributes.push_back(raw);
    if (opcode == opEmbeddedObject) {
      if (depth >= kMaxEmbedDepth) RaiseOraError(oraUnsupportedType);
      const size_t before = Entries.size();
      ParseAttributes(r, false, depth + 1);
      raw->NestedCount = int32_t(Entries.size() - before);
    }
    return raw;
  }
}

void TNetTypeDescriptor::ParseAttributes(TNetImageReader& r, bool topLevel, int depth) {
  while (ParseTypeElement(r, topLevel, depth) != nullptr) {
  }
}

void TNetTypeDescriptor::ParseTypeImage(const TBytes& image) {
  TNetImageReader r(image);
  r.ReadUB4();
  r.ReadUB1();
  const uint8_t version = r.ReadUB1();
  r.ReadUB2();
  const int16_t n = int16_t(r.ReadUB2());
  if (r.ReadUB1() == kHeaderOpaqueMark) Flags |= tfOpaqueMark;
  const size_t p = r.Position();
  r.ReadUB1();
  r.ReadUB2();
  const uint32_t l = r.ReadUB4();
  if (HasLists) return;
  HasLists = true;
  if (n > 0) {
    // The header counts the top-level elements; an index, not an end
    // mark, follows them.
    for (int16_t i = 0; i < n; ++i)
      if (ParseTypeElement(r, true, 0) == nullptr) break;
  } else {
    ParseAttributes(r, true, 0);
  }
  TypeCode = OCI_TYPECODE_OBJECT;
  if (Attributes.size() == 1 && Entries.size() == 1) {
    TNetObjectParam& only = *Attributes[0];
    if (only.DataType == OCI_TYPECODE_OPAQUE && (Flags & tfOpaqueMark) != 0) {
      TypeCode = OCI_TYPECODE_OPAQUE;
      Attributes.clear();
      Entries.clear();
    } else if (only.DataType == OCI_TYPECODE_VARRAY || only.DataType == OCI_TYPECODE_TABLE) {
      TypeCode = OCI_TYPECODE_NAMEDCOLLECTION;
      const uint16_t kind = only.DataType;
      const uint32_t maxElements = only.MaxElements;
      TNetObjectParam* element = ParseTypeElement(r, false, 0);
      if (element == nullptr) RaiseOraError(oraUnsupportedType);
      // The element leaves the entry list (with anything an embedded
      // element nested): an object element is an instance of its own.
      for (size_t i = 0; i < Entries.size(); ++i)
        if (Entries[i].get() == element) {
          Element = std::move(Entries[i]);
          break;
        }
      if (Element->IsEmbedded()) Element->TypeKindOnly = true;
      Element->NestedCount = 0;
      Element->DataType = kind;
      Element->MaxElements = maxElements;
      Attributes.clear();
      Entries.clear();
    }
  }
  if (version >= kTypeImageVersionTrailer) {
    r.Seek(p + size_t(l) + kIndexCountSize + kIndexEntrySize * size_t(n < 0 ? 0 : n));
    const uint8_t f = r.ReadUB1();
    if (f & kElementFlagSubtype) Flags |= tfSubtypeData;
    if (f & kTrailerFlagNotFinal) Flags |= tfNotFinal;
    if (r.ReadUB1() != kTrailerPlainVersion) Flags |= tfVersioned;
  }
}

void TNetTypeDescriptor::ParseLayoutImage(const TBytes& image) {
  TNetImageReader r(image);
  r.ReadUB4();
  r.ReadUB4();
  ComputeLayout();
}

void TNetTypeDescriptor::ComputeLayout() {
  uint32_t offset = 0;
  for (auto& e : Entries) {
    if (e->SlotSize < 0) e->SlotSize = int32_t(ValueSlotSize(*e));
    e->Offset = offset;
    offset += uint32_t(e->SlotSize);
  }
  ValueAreaSize = offset;
  if (Element && Element->SlotSize < 0) Element->SlotSize = int32_t(ValueSlotSize(*Element));
}

std::unique_ptr<TNetObjectInstance> TNetTypeDescriptor::CreateInstance(uint16_t duration) const {
  TNetHandle* owner = ValueOwner();
  switch (TypeCode) {
    case OCI_TYPECODE_OBJECT:
      return std::make_unique<TNetStructInstance>(owner, this, duration);
    case OCI_TYPECODE_NAMEDCOLLECTION:
      if (!Element) return nullptr;
      if (Element->DataType == OCI_TYPECODE_VARRAY)
        return std::make_unique<TNetVarrayInstance>(owner, this, duration);
      if (Element->DataType == OCI_TYPECODE_TABLE)
        return std::make_unique<TNetNestedTableInstance>(owner, this, duration);
      return nullptr;
    case OCI_TYPECODE_OPAQUE:
      if (IsAnyData()) return std::make_unique<TNetAnyDataInstance>(owner, this, duration);
      return std::make_unique<TNetXMLTypeInstance>(owner, this, duration);
    default:
      return nullptr;
  }
}

std::unique_ptr<TNetObjectInstance> TNetTypeDescriptor::TakeFetchInstance() const {
  if (spare_.empty()) {
    std::unique_ptr<TNetObjectInstance> made = CreateInstance(OCI_DURATION_SESSION);
    if (made && reusable_ != 0) made->FetchMade = true;
    return made;
  }
  std::unique_ptr<TNetObjectInstance> instance(spare_.back());
  spare_.pop_back();
  instance->Spare = false;
  return instance;
}

bool TNetTypeDescriptor::KeepFetchInstance(TNetObjectInstance* instance) const {
  if (instance == nullptr || !instance->FetchMade || instance->Spare || instance->Type() != this ||
      TypeCode != OCI_TYPECODE_OBJECT || spare_.size() >= kMaxSpareInstances)
    return false;
  if (reusable_ < 0) {
    reusable_ = 1;
    for (const auto& e : Entries)
      if (e->HoldsInstance() || (!e->IsEmbedded() && (e->TypeCode == OCI_TYPECODE_CLOB ||
                                                       e->TypeCode == OCI_TYPECODE_BLOB ||
                                                       e->TypeCode == OCI_TYPECODE_BFILE ||
                                                       e->TypeCode == OCI_TYPECODE_CFILE ||
                                                       e->TypeCode == OCI_TYPECODE_NCLOB)))
        reusable_ = 0;
  }
  if (reusable_ == 0) return false;
  // A value a caller redirected into another's slot is not the row's own.
  if (instance->GetNullPointer() != instance->GetIndicatorArray()) return false;
  spare_.push_back(instance);
  instance->Spare = true;
  return true;
}

bool TNetTypeDescriptor::ScalarEntriesOnly() const {
  if (scalarOnly_ < 0) {
    bool scalar = TypeCode == OCI_TYPECODE_OBJECT;
    for (const auto& e : Entries)
      if (e->TypeCode == OCI_TYPECODE_OBJECT || e->TypeCode == OCI_TYPECODE_REF || e->HoldsInstance())
        scalar = false;
    scalarOnly_ = scalar ? 1 : 0;
  }
  return scalarOnly_ == 1;
}

bool TNetTypeDescriptor::EntriesMakeHandles() const {
  if (makesHandles_ < 0) {
    bool makes = false;
    for (const auto& e : Entries)
      // Any object entry counts (embedded ones make none, but the codes
      // alone decide).
      if (e->TypeCode == OCI_TYPECODE_OBJECT || e->HoldsInstance() || e->TypeCode == OCI_TYPECODE_TIMESTAMP ||
          e->TypeCode == OCI_TYPECODE_TIMESTAMP_TZ || e->TypeCode == OCI_TYPECODE_TIMESTAMP_LTZ ||
          e->TypeCode == OCI_TYPECODE_INTERVAL_YM || e->TypeCode == OCI_TYPECODE_INTERVAL_DS)
        makes = true;
    makesHandles_ = makes ? 1 : 0;
  }
  return makesHandles_ == 1;
}

const TNetPickler* TNetTypeDescriptor::GetPicklerClass() const {
  switch (TypeCode) {
    case OCI_TYPECODE_OBJECT:
      return &TNetObjectPickler::Instance();
    case OCI_TYPECODE_NAMEDCOLLECTION:
      return &TNetCollectionPickler::Instance();
    case OCI_TYPECODE_OPAQUE:
      if (IsAnyData()) return &TNetAnyDataPickler::Instance();
      return &TNetRawOpaquePickler::Instance();
    default:
      return nullptr;
  }
}

TBytes TNetTypeDescriptor::Pickle(const TNetObjectInstance& instance) const {
  const TNetPickler* pickler = GetPicklerClass();
  if (pickler == nullptr) RaiseOraError(oraUnsupportedType);
  // The instance's layout is its own type's: this one or a subtype's.
  if (instance.Type() == nullptr || !instance.Type()->IsSameOrSubtypeOf(*this)) RaiseOraError(oraInconsistentTypes);
  TNetImageWriter w(kInitialImageCapacity);
  pickler->Pickle81(w, *this, const_cast<TNetObjectInstance&>(instance));
  return w.GetBytes();
}

void TNetTypeDescriptor::Unpickle(const TBytes& image, TNetObjectInstance& instance,
                                  TNetImageTextsCache* texts) const {
  const TNetPickler* pickler = GetPicklerClass();
  if (pickler == nullptr) RaiseOraError(oraUnsupportedType);
  // An instance holding a subtype's value takes whichever type the image
  // names.
  if (instance.Type() == nullptr || !instance.Type()->IsSameOrSubtypeOf(*this)) RaiseOraError(oraInconsistentTypes);
  TNetImageReader r(image);
  if (texts != nullptr && pickler == &TNetObjectPickler::Instance()) {
    TNetObjectPickler::UnpickleObject(r, texts->For(*this), *this, instance);
    return;
  }
  pickler->Unpickle81(r, *this, instance);
}

}  // namespace kw
