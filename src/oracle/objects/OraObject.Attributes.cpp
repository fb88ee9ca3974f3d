// Attribute access of object values: walking paths through instance
// images, the record-store interface, typed readers and writers, and the
// child value objects of attributes.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/CLRClasses.Encoding.h"
#include "base/KwErrors.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraValueFile.h"
#include "oracle/OraValueInterval.h"
#include "oracle/OraValueLob.h"
#include "oracle/OraValueTimeStamp.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraNumber.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/objects/OraObject.h"
#include "oracle/objects/OraObjectCalls.h"
#include "oracle/objects/OraRef.h"
#include "oracle/objects/OraXml.h"

namespace kw {

namespace {

constexpr const char* kUnit = "OraObjects";
constexpr const char* kUnknownDataType = "Unknown data type";
constexpr const char* kInvalidAttributeName = "Invalid attribute name";
constexpr const char* kToObject = "Cannot convert type to Object";
constexpr const char* kToArray = "Cannot convert type to Array";
constexpr const char* kToReference = "Cannot convert type to Reference";
constexpr const char* kToLob = "Cannot convert type to Lob";
constexpr const char* kToTimeStamp = "Cannot convert type to TimeStamp";
constexpr const char* kToInterval = "Cannot convert type to Interval";
constexpr const char* kToXml = "Cannot convert type to XML";
constexpr const char* kToOCIDate = "Cannot convert type to OCIDate";
constexpr const char* kToOCINumber = "Cannot convert type to OCINumber";
constexpr const char* kToOCIString = "Cannot convert type to OCIString";
constexpr const char* kTextTooLong = "Text of %d characters is longer than 65535 characters";
constexpr const char* kValueTooLong = "Value of attribute %s is longer than 65535 bytes";
constexpr const char* kNotSupportedKind = "Attribute %s: data type is not supported";
constexpr const char* kNoElement = "Element %d of the collection cannot be created";
constexpr uint32_t kMaxTextChars = 0xFFFF;

std::string ToUtf8(const std::u16string& w) {
  const TBytes b = Encoding::UTF8()->GetBytes(w);
  return std::string(b.begin(), b.end());
}
std::u16string ToUtf16(const std::string& s) { return Encoding::UTF8()->GetWideString(TBytes(s.begin(), s.end())); }

std::string BytesToHex(const OraText* bytes, ub4 size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(size_t(size) * 2);
  for (ub4 i = 0; i < size; ++i) {
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return hex;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string HexToBytes(const std::string& hex) {
  if (hex.size() % 2 != 0) throw EConvertError("Invalid hexadecimal text for a RAW attribute");
  std::string bytes(hex.size() / 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) throw EConvertError("Invalid hexadecimal text for a RAW attribute");
    bytes[i] = char(hi * 16 + lo);
  }
  return bytes;
}

bool IsLobKind(int dt) { return dt >= dtOraBlobObj && dt <= dtOraCFileObj; }
bool IsFileKind(int dt) { return dt == dtOraBFileObj || dt == dtOraCFileObj; }
bool IsTimeStampKind(int dt) { return dt >= dtOraTimeStampObj && dt <= dtOraTimeStampLTZObj; }
bool IsIntervalKind(int dt) { return dt == dtOraIntervalYMObj || dt == dtOraIntervalDSObj; }
bool IsNumberKind(int dt) { return dt == dtInt32 || dt == dtInt64 || dt == dtDouble; }
bool IsStringKind(int dt) { return dt == dtAnsiString || dt == dtWideString; }
bool HasChild(int dt) {
  return (dt >= dtObject && dt <= dtTable) || dt == dtXML || dt == dtOraAnyDataObj || IsLobKind(dt) ||
         IsTimeStampKind(dt) || IsIntervalKind(dt);
}

void* SlotPointer(const uint8_t* slot) {
  void* p = nullptr;
  if (slot != nullptr) std::memcpy(&p, slot, sizeof p);
  return p;
}

// The all-null indicator block and the zeroed templates of appended
// collection elements.
struct TAppendTemplates {
  int16_t NullIndicators[50];
  uint8_t Number[kOCINumberSize] = {};
  TOCIDate Date{};
  void* String = nullptr;
  TAppendTemplates() {
    for (int16_t& i : NullIndicators) i = kIndNull;
  }
};
const TAppendTemplates& Templates() {
  static const TAppendTemplates templates;
  return templates;
}

// Frees a record-store block unless it was handed out.
struct TBlockGuard {
  void* Block;
  ~TBlockGuard() { std::free(Block); }
};

}  // namespace

// ---------------------------------------------------------------------------
// Walking paths

TOraObject::TLocation TOraObject::Walk(TAttributeChain* first, bool autoCreate, bool setNotNull) {
  CheckAlloc(true);
  TLocation at;
  at.Value = static_cast<uint8_t*>(
      GetInstanceData(owner_ != nullptr ? owner_->oraType_ : nullptr, oraType_, instanceCell_));
  at.IndPtr = static_cast<int16_t*>(indicatorCell_);
  bool parentNotNull;
  if (setNotNull) {
    SetNullIndicator(kIndNotNull);
    // A write through a child value reaches its holders: they are not
    // null either.
    for (TOraObject* holder = owner_; holder != nullptr; holder = holder->owner_)
      holder->SetNullIndicator(kIndNotNull);
    parentNotNull = true;
  } else {
    parentNotNull = !GetIsNull();
  }
  // The child objects along the path, while they exist.
  TOraObject* childOwner = this;
  for (TAttributeChain* link = first; link != nullptr; link = link->Inner) {
    at.Attribute = link->Attribute;
    const int32_t position = link->Index < 0 ? link->Attribute->AttributeNo - 1 : link->Index;
    TSharedObject* child = childOwner != nullptr ? childOwner->GetChild(position) : nullptr;
    if (link->Index < 0) {
      StepAttribute(link->Attribute, parentNotNull, at, autoCreate, setNotNull,
                    link->Inner == nullptr ? child : nullptr);
    } else {
      StepElement(link->Attribute, link->Index, at, autoCreate, setNotNull);
      parentNotNull = at.IndValue == kIndNotNull;
    }
    childOwner = dynamic_cast<TOraObject*>(child);
    if (link->Inner != nullptr && at.Value == nullptr) {
      // Nothing behind a null nested object or a missing element.
      at.Attribute = link->GetLast()->Attribute;
      at.IndValue = kIndNull;
      at.IndPtr = nullptr;
      at.OwnerIndPtr = nullptr;
      break;
    }
  }
  return at;
}

TOraObject::TLocation TOraObject::LocateAttribute(const std::string& path, bool autoCreate, bool setNotNull) {
  std::unique_ptr<TAttributeChain> chain(oraType_->AttributeChainByName(path));
  return Walk(chain.get(), autoCreate, setNotNull);
}

TOraObject::TLocation TOraObject::LocateAttributeItem(TAttribute* attribute, int32_t index, bool autoCreate,
                                                      bool setNotNull) {
  TAttributeChain link(attribute, nullptr, index);
  return Walk(&link, autoCreate, setNotNull);
}

void TOraObject::StepAttribute(TAttribute* attribute, bool& parentNotNull, TLocation& at, bool autoCreate,
                               bool setNotNull, TSharedObject* existingChild) {
  at.OwnerIndPtr = nullptr;
  if (at.Value != nullptr) at.Value += attribute->Offset;
  if (at.IndPtr != nullptr)
    at.IndPtr = reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(at.IndPtr) + attribute->IndicatorOffset);
  bool wasNull = false;
  if (parentNotNull) {
    int16_t* ind = at.IndPtr;
    const int dt = attribute->DataType;
    if (IsTimeStampKind(dt)) {
      if (auto* ts = dynamic_cast<TOraTimeStamp*>(existingChild)) ind = ts->IndicatorPtr();
    } else if (IsIntervalKind(dt)) {
      if (auto* iv = dynamic_cast<TOraInterval*>(existingChild)) ind = iv->IndicatorPtr();
    }
    at.IndValue = ind != nullptr ? *ind : kIndNull;
    wasNull = at.IndValue != kIndNotNull;
    if (wasNull && setNotNull) {
      at.IndValue = kIndNotNull;
      if (ind != nullptr) *ind = kIndNotNull;
      parentNotNull = true;
    } else {
      parentNotNull = !wasNull;
    }
  } else {
    at.IndValue = kIndNull;
  }
  auto* nested = static_cast<TOraType*>(attribute->ObjectType());
  if (nested == nullptr || at.Value == nullptr) return;
  if (nested->DataType == dtArray || nested->DataType == dtTable) {
    if (attribute->DataType != dtReference) at.Value = static_cast<uint8_t*>(SlotPointer(at.Value));
    return;
  }
  if (attribute->DataType != dtObject || nested->DataType != dtObject || nested->IsFinal) return;
  // A separately allocated instance of a non-final type.
  at.OwnerIndPtr = at.IndPtr;
  void* p = SlotPointer(at.Value);
  TOraObject* child = nullptr;
  if (!IsDirect() && wasNull) {
    if (autoCreate) {
      child = dynamic_cast<TOraObject*>(GetChildObject(attribute, -1));
      if (child != nullptr && child->instanceCell_ == nullptr) {
        child->AllocInstance();
        p = child->instanceCell_;
        std::memcpy(at.Value, &p, sizeof p);
        child->instanceCell_ = nullptr;
        child->instanceOwned_ = false;
        Check(oci_->Call<oci8::OCIObjectGetInd>(
            svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), p, &child->indicatorCell_));
      }
    } else {
      p = nullptr;
    }
  }
  if (p != nullptr) {
    void* ind = nullptr;
    if (child != nullptr)
      ind = child->indicatorCell_;
    else
      Check(oci_->Call<oci8::OCIObjectGetInd>(svcCtx_->EnvHandle(),
                                                                               svcCtx_->ErrorHandle(), p, &ind));
    at.IndPtr = static_cast<int16_t*>(ind);
    if (setNotNull && at.IndPtr != nullptr) *at.IndPtr = kIndNotNull;
    if (IsDirect()) p = oci_->Call<oci8::DirectObjectImage>(p, nullptr, nullptr, 0);
  } else {
    at.IndPtr = nullptr;
  }
  at.Value = static_cast<uint8_t*>(p);
}

void TOraObject::StepElement(TAttribute* element, int32_t index, TLocation& at, bool autoAppend, bool setNotNull) {
  at.OwnerIndPtr = nullptr;
  void* collection = at.Value;
  if (collection == nullptr) {
    at.IndValue = kIndNull;
    at.IndPtr = nullptr;
    return;
  }
  void* env = svcCtx_->EnvHandle();
  void* err = svcCtx_->ErrorHandle();
  if (autoAppend) {
    sb4 size = 0;
    Check(oci_->Call<oci8::OCICollSize>(env, err, collection, &size));
    const TAppendTemplates& t = Templates();
    for (sb4 k = size; k <= index; ++k) {
      const void* elem = nullptr;
      std::unique_ptr<uint8_t[]> block;
      switch (int(element->DataType)) {
        case dtAnsiString:
        case dtWideString: elem = t.String; break;  // a string element is its handle: none
        case dtInt32:
        case dtInt64:
        case dtDouble: elem = t.Number; break;
        case dtDateTime: elem = &t.Date; break;
        case dtObject:
        case dtArray:
        case dtTable:
          if (!IsDirect()) {
            const auto* nested = static_cast<TOraType*>(element->ObjectType());
            block = std::make_unique<uint8_t[]>(nested != nullptr ? nested->DataSize : 0);
            elem = block.get();
          }
          break;
        case dtXML:
        case dtOraAnyDataObj: break;  // an opaque element starts without a value
        default:
          // LOB, timestamp and interval elements start without a
          // descriptor, REF elements without a REF.
          if (!IsLobKind(element->DataType) && !IsTimeStampKind(element->DataType) &&
              !IsIntervalKind(element->DataType) && element->DataType != dtReference)
            throw EAssertionFailed(kUnknownDataType, kUnit, __LINE__);
          break;
      }
      Check(oci_->Call<oci8::OCICollAppend>(env, err, elem, t.NullIndicators,
                                                                           collection));
    }
  }
  ociobj::boolean exists = 0;
  void* elem = nullptr;
  void* elemInd = nullptr;
  Check(oci_->Call<oci8::OCICollGetElem>(env, err, collection, sb4(index), &exists,
                                                                         &elem, &elemInd));
  if (exists == 1) {
    auto* owner = static_cast<TOraType*>(element->Owner);
    // A REF element's slot holds its REF, whatever type it refers to.
    at.Value = element->DataType == dtReference
                   ? static_cast<uint8_t*>(elem)
                   : static_cast<uint8_t*>(GetInstanceData(owner, static_cast<TOraType*>(element->ObjectType()), elem));
    at.IndPtr = static_cast<int16_t*>(elemInd);
    if (setNotNull) {
      at.IndValue = kIndNotNull;
      if (at.IndPtr != nullptr) *at.IndPtr = kIndNotNull;
    } else {
      at.IndValue = at.IndPtr != nullptr ? *at.IndPtr : kIndNull;
    }
  } else {
    // A write that cannot reach its element (a full VARRAY) is refused.
    if (autoAppend) RaiseError(Format(kNoElement, {int64_t(index)}));
    at.Value = nullptr;
    at.IndPtr = nullptr;
    at.IndValue = kIndNull;
  }
}

// ---------------------------------------------------------------------------
// Child value objects

TSharedObject* TOraObject::GetChildObject(TAttribute* attribute, int32_t index) {
  const int32_t position = index < 0 ? attribute->AttributeNo - 1 : index;
  if (TSharedObject* existing = GetChild(position)) return existing;
  if (!HasChild(attribute->DataType)) return nullptr;
  TLocation at = LocateAttributeItem(attribute, index, false, false);
  TSharedObject* child = CreateChildObject(this, attribute, index, at);
  if (child != nullptr) PutChild(position, child);
  return child;
}

TSharedObject* TOraObject::CreateChildObject(TOraObject* owner, TAttribute* attribute, int32_t index,
                                             const TLocation& at) {
  const int dt = attribute->DataType;
  auto* nested = static_cast<TOraType*>(attribute->ObjectType());
  TOraObject* object = nullptr;
  switch (dt) {
    case dtObject: object = new TOraObject(nested); break;
    case dtArray:
    case dtTable: {
      auto make = dt == dtArray ? OraObjectMakers().NewArray : OraObjectMakers().NewNestTable;
      if (make == nullptr) RaiseError(Format(kNotSupportedKind, {attribute->Name}));
      object = make(nested);
      break;
    }
    case dtXML: {
      auto make = OraObjectMakers().NewXML;
      if (make == nullptr) RaiseError(Format(kNotSupportedKind, {attribute->Name}));
      object = make(svcCtx_, nested);
      break;
    }
    case dtOraAnyDataObj: {
      auto make = OraObjectMakers().NewAnyData;
      if (make == nullptr) RaiseError(Format(kNotSupportedKind, {attribute->Name}));
      object = make(svcCtx_, nested);
      break;
    }
    case dtReference: {
      // The REF stays in this object's slot; its object is brought in now
      // unless the REF is null.
      auto* ref = new TOraRef(nested);
      try {
        ref->SetSvcCtx(svcCtx_);
        ref->BorrowSlot(reinterpret_cast<void**>(at.Value), at.IndPtr);
        if (!ref->GetIsNull()) ref->Pin();
      } catch (...) {
        ref->Release();
        throw;
      }
      return ref;
    }
    default: break;
  }
  if (object != nullptr) {
    object->SetSvcCtx(svcCtx_);
    if (owner != nullptr) {
      // Making the child leaves the attribute's null state as it is: a
      // read never turns a null object into one of null attributes.
      object->owner_ = owner;
      if (dt == dtObject) {
        // An embedded image lives in the owner's; a separate instance is
        // pointed to from its slot. Either way the owner keeps it.
        object->instanceCell_ = at.Value;
        object->indicatorCell_ = at.IndPtr;
      } else if (dt == dtArray || dt == dtTable) {
        // The walk has read an attribute's collection from its slot; an
        // element's slot holds the collection in Direct mode.
        object->instanceCell_ = index >= 0 && IsDirect() ? SlotPointer(at.Value) : at.Value;
        object->indicatorCell_ = at.IndPtr;
      } else {
        object->instanceCell_ = SlotPointer(at.Value);
        object->indicatorCell_ = at.IndPtr;
      }
    } else {
      object->instanceCell_ = SlotPointer(at.Value);
      object->indicatorCell_ = at.IndPtr;
    }
    if (dt == dtXML) {
      // The document is read as the value is made.
      try {
        static_cast<TOraXML*>(object)->ReadXML();
      } catch (...) {
        object->Release();
        throw;
      }
    }
    return object;
  }
  if (IsLobKind(dt) && !IsFileKind(dt)) {
    auto* lob = new TOraLob(svcCtx_);
    try {
      if (dt == dtOraBlobObj) {
        lob->CharsetForm = 0;
      } else {
        lob->CharsetForm = attribute->SubDataType == dtOraNClobObj ? SQLCS_NCHAR : SQLCS_IMPLICIT;
        lob->SetIsUnicode(true);
      }
      if (at.IndValue == kIndNotNull && at.Value != nullptr) {
        lob->SetOCILobLocator(SlotPointer(at.Value));
        lob->ReadLob();
      }
    } catch (...) {
      lob->Release();
      throw;
    }
    return lob;
  }
  if (IsFileKind(dt)) {
    auto* file = new TOraFile(svcCtx_);
    try {
      void* locator = SlotPointer(at.Value);
      if (locator != nullptr) file->SetOCILobLocator(locator);
      if (at.IndValue == kIndNotNull && locator != nullptr) {
        // The file's contents are read at once, as a LOB's are.
        file->Open();
        try {
          file->ReadLob();
        } catch (...) {
          try {
            file->Close();
          } catch (...) {
          }
          throw;
        }
        file->Close();
      }
    } catch (...) {
      file->Release();
      throw;
    }
    return file;
  }
  if (IsTimeStampKind(dt)) {
    auto* ts = new TOraTimeStamp(svcCtx_, uint16_t(dt));
    try {
      if (dt == dtOraTimeStampLTZObj) ts->SetDescriptorType(OCI_DTYPE_TIMESTAMP_LTZ);
      if (void* d = SlotPointer(at.Value)) {
        ts->SetOCIDateTime(d);
      } else if (at.Value != nullptr && svcCtx_->Home() != nullptr && svcCtx_->Home()->OCIVersion >= 11000) {
        // An empty slot gets a descriptor of its own, so that a value
        // written through the child is the instance's; the instance frees
        // it.
        void* made = ts->GetOCIDateTime();
        std::memcpy(at.Value, &made, sizeof made);
        ts->Disown();
      }
    } catch (...) {
      ts->Release();
      throw;
    }
    ts->SetIsNull(at.IndValue != kIndNotNull);
    return ts;
  }
  if (IsIntervalKind(dt)) {
    auto* iv = new TOraInterval(svcCtx_, uint16_t(dt));
    if (void* d = SlotPointer(at.Value)) iv->SetOCIInterval(d);
    iv->SetIsNull(at.IndValue != kIndNotNull);
    return iv;
  }
  return nullptr;
}

TSharedObject* TOraObject::ChildByPath(const std::string& path) {
  CheckType();
  std::unique_ptr<TAttributeChain> chain(oraType_->AttributeChainByName(path));
  TOraObject* current = this;
  TSharedObject* child = nullptr;
  for (TAttributeChain* link = chain.get(); link != nullptr; link = link->Inner) {
    child = current->GetChildObject(link->Attribute, link->Index);
    if (link->Inner != nullptr) {
      current = dynamic_cast<TOraObject*>(child);
      if (current == nullptr) RaiseError(kInvalidAttributeName);
    }
  }
  return child;
}

TOraObject* TOraObject::GetAttrAsObject(const std::string& path) {
  auto* o = dynamic_cast<TOraObject*>(ChildByPath(path));
  if (o == nullptr) throw EConvertError(kToObject);
  return o;
}

TOraRef* TOraObject::GetAttrAsRef(const std::string& path) {
  auto* o = dynamic_cast<TOraRef*>(ChildByPath(path));
  if (o == nullptr) throw EConvertError(kToReference);
  return o;
}

TOraObject* TOraObject::GetAttrAsArray(const std::string& path) {
  TSharedObject* c = ChildByPath(path);
  auto* o = dynamic_cast<TOraObject*>(c);
  if (o == nullptr || o->oraType_ == nullptr ||
      (o->oraType_->DataType != dtArray && o->oraType_->DataType != dtTable))
    throw EConvertError(kToArray);
  return o;
}

TOraLob* TOraObject::GetAttrAsLob(const std::string& path) {
  auto* o = dynamic_cast<TOraLob*>(ChildByPath(path));
  if (o == nullptr) throw EConvertError(kToLob);
  return o;
}

TOraXML* TOraObject::GetAttrAsXML(const std::string& path) {
  auto* o = dynamic_cast<TOraXML*>(ChildByPath(path));
  if (o == nullptr) throw EConvertError(kToXml);
  return o;
}

TOraTimeStamp* TOraObject::GetAttrAsTimeStamp(const std::string& path) {
  auto* o = dynamic_cast<TOraTimeStamp*>(ChildByPath(path));
  if (o == nullptr) throw EConvertError(kToTimeStamp);
  return o;
}

TOraInterval* TOraObject::GetAttrAsInterval(const std::string& path) {
  auto* o = dynamic_cast<TOraInterval*>(ChildByPath(path));
  if (o == nullptr) throw EConvertError(kToInterval);
  return o;
}

// ---------------------------------------------------------------------------
// Record-store interface

void TOraObject::GetAttributeValue(const std::string& path, void*& valuePtr, uint16_t& length, bool& isBlank,
                                   bool& noCopy) {
  CheckType();
  ReadAttributeValue(LocateAttribute(path, false, false), path, valuePtr, length, isBlank, noCopy);
}

void TOraObject::GetAttributeValueAt(TAttributeChain* chain, const std::string& path, void*& valuePtr,
                                     uint16_t& length, bool& isBlank, bool& noCopy) {
  CheckType();
  // A chain resolved on another descriptor (the type was described again)
  // is not walked through this one.
  if (chain == nullptr || chain->Attribute == nullptr || chain->Attribute->Owner != oraType_) {
    ReadAttributeValue(LocateAttribute(path, false, false), path, valuePtr, length, isBlank, noCopy);
    return;
  }
  ReadAttributeValue(Walk(chain, false, false), path, valuePtr, length, isBlank, noCopy);
}

bool TOraObject::PlanScalar(const TAttributeChain* chain, TScalarPlan& plan) {
  plan = TScalarPlan();
  if (chain == nullptr || chain->Attribute == nullptr) return false;
  TScalarPlan made;
  made.Owner = chain->Attribute->Owner;
  int32_t indicatorOffset = 0;
  for (const TAttributeChain* link = chain; link != nullptr; link = link->Inner) {
    TAttribute* a = link->Attribute;
    if (a == nullptr || link->Index >= 0 || made.Depth == kMaxPlannedDepth) return false;
    made.ValueOffset += a->Offset;
    indicatorOffset += a->IndicatorOffset;
    made.IndicatorOffsets[made.Depth++] = indicatorOffset;
    if (link->Inner != nullptr) {
      // Only a final object embedded in its owner's image is passed through.
      const auto* nested = static_cast<const TOraType*>(a->ObjectType());
      if (a->DataType != dtObject || nested == nullptr || nested->DataType != dtObject || !nested->IsFinal)
        return false;
      continue;
    }
    const int dt = a->DataType;
    if (!IsNumberKind(dt) && !IsStringKind(dt)) return false;
    made.Leaf = a;
    made.Entry = indicatorOffset / int32_t(sizeof(int16_t)) - 1;
  }
  plan = made;
  return true;
}

void TOraObject::PrefetchInstance() const {
  if (instanceCell_ == nullptr) return;
  // Direct mode: the instance's lines and the place of the handle check
  // the image read makes.
  if (direct_) {
    oci_->Call<oci8::DirectObjectPrefetch>(instanceCell_);
    return;
  }
  for (size_t at = 0; at < kPrefetchedInstanceBytes; at += kCacheLine)
    __builtin_prefetch(static_cast<const uint8_t*>(instanceCell_) + at);
}

bool TOraObject::GetImageBase(TImageBase& base) {
  // A value the general read would first allocate or resolve again is not
  // read in place.
  if (oraType_ == nullptr || owner_ != nullptr || instanceCell_ == nullptr || svcCtx_ == nullptr ||
      oraType_->DataType != dtObject || oraType_->TypeCode != OCI_TYPECODE_OBJECT || oraType_->SvcCtx() == nullptr)
    return false;
  for (uint32_t i = 0; i < base.TextCount; ++i) base.Texts[i].Size = ociobj::kNoImageText;
  if (direct_) {
    // One check of the instance gives its value area, its indicators and
    // the texts asked for.
    void* indicators = nullptr;
    base.Value = static_cast<uint8_t*>(
        oci_->Call<oci8::DirectObjectImage>(instanceCell_, &indicators, base.Texts, base.TextCount));
    if (indicatorCell_ == nullptr) indicatorCell_ = indicators;
  } else {
    // A fetched instance's indicators are looked up on first use.
    if (indicatorCell_ == nullptr)
      Check(oci_->Call<oci8::OCIObjectGetInd>(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), instanceCell_,
                                              &indicatorCell_));
    base.Value = static_cast<uint8_t*>(instanceCell_);
  }
  if (indicatorCell_ == nullptr) return false;
  base.Type = oraType_;
  base.Indicators = static_cast<int16_t*>(indicatorCell_);
  base.NotNull = *base.Indicators == kIndNotNull;
  return base.Value != nullptr;
}

bool TOraObject::SlotText(const TScalarPlan& plan, const uint8_t* slot, const uint8_t*& text, uint32_t& size) {
  text = nullptr;
  size = 0;
  if (plan.Leaf->SubDataType == dtVarBytes) return false;
  // Direct mode: the instance checked once for the text's start and size.
  if (IsDirect() && plan.Entry >= 0) {
    const OraText* start = nullptr;
    ub4 bytes = 0;
    if (oci_->Call<oci8::DirectObjectText>(instanceCell_, ub4(plan.Entry), ub4(plan.ValueOffset), &start, &bytes) ==
        OCI_SUCCESS) {
      text = start;
      size = bytes;
      return true;
    }
  }
  void* str = SlotPointer(slot);
  if (str == nullptr) return true;
  void* env = svcCtx_->EnvHandle();
  text = oci_->Call<oci8::OCIStringPtr>(env, str);
  if (text != nullptr) size = oci_->Call<oci8::OCIStringSize>(env, str);
  return true;
}

void TOraObject::ReadAttributeValue(const TLocation& at, const std::string& path, void*& valuePtr,
                                    uint16_t& length, bool& isBlank, bool& noCopy) {
  TAttribute* a = at.Attribute;
  const int dt = a->DataType;
  isBlank = at.IndValue != kIndNotNull;
  if (isBlank && !(dt >= dtObject && dt <= dtTable) && !IsLobKind(dt) && dt != dtXML && dt != dtOraAnyDataObj &&
      !IsTimeStampKind(dt) && !IsIntervalKind(dt)) {
    valuePtr = nullptr;
    noCopy = true;
    return;
  }
  auto storeHandle = [&](TSharedObject* child) {
    TBlockGuard block{std::calloc(1, size_t(std::max<int32_t>(a->Size, int32_t(sizeof(void*)))))};
    if (block.Block == nullptr) throw std::bad_alloc();
    void* handle = child != nullptr ? child->GetHandle() : nullptr;
    std::memcpy(block.Block, &handle, sizeof handle);
    valuePtr = std::exchange(block.Block, nullptr);
    noCopy = false;
  };
  switch (dt) {
    case dtAnsiString: {
      const std::string text = GetAsAnsiString(at);
      if (text.size() > 0xFFFF) RaiseError(Format(kValueTooLong, {a->Name}));
      TBlockGuard block{std::calloc(1, std::max<size_t>(size_t(a->Size), text.size() + 1))};
      if (block.Block == nullptr) throw std::bad_alloc();
      std::memcpy(block.Block, text.data(), text.size());
      length = uint16_t(text.size());
      valuePtr = std::exchange(block.Block, nullptr);
      noCopy = false;
      return;
    }
    case dtWideString: {
      const std::u16string text = GetAsWideString(at);
      if (text.size() > 0xFFFF) RaiseError(Format(kValueTooLong, {a->Name}));
      TBlockGuard block{std::calloc(1, std::max<size_t>(size_t(a->Size), (text.size() + 1) * 2))};
      if (block.Block == nullptr) throw std::bad_alloc();
      std::memcpy(block.Block, text.data(), text.size() * 2);
      length = uint16_t(text.size());
      valuePtr = std::exchange(block.Block, nullptr);
      noCopy = false;
      return;
    }
    case dtInt32:
    case dtInt64:
    case dtDouble:
    case dtDateTime: {
      TBlockGuard block{std::calloc(1, 8)};
      if (block.Block == nullptr) throw std::bad_alloc();
      if (dt == dtInt32) {
        const int32_t v = int32_t(GetAsInteger(at, 4));
        std::memcpy(block.Block, &v, 4);
      } else if (dt == dtInt64) {
        const int64_t v = GetAsInteger(at, 8);
        std::memcpy(block.Block, &v, 8);
      } else if (dt == dtDouble) {
        const double v = GetAsFloat(at);
        std::memcpy(block.Block, &v, 8);
      } else {
        const TDateTime v = GetAsDateTime(at);
        std::memcpy(block.Block, &v, 8);
      }
      length = uint16_t(a->Size);
      valuePtr = std::exchange(block.Block, nullptr);
      noCopy = false;
      return;
    }
    default: break;
  }
  if (HasChild(dt)) {
    storeHandle(ChildByPath(path));
    return;
  }
  throw EAssertionFailed(kUnknownDataType, kUnit, __LINE__);
}

void TOraObject::SetAttributeValue(const std::string& path, const void* valuePtr, uint16_t length) {
  CheckType();
  {
    // Resolves first: an unknown name changes nothing.
    std::unique_ptr<TAttributeChain> chain(oraType_->AttributeChainByName(path));
  }
  TLocation at = LocateAttribute(path, true, true);
  TAttribute* a = at.Attribute;
  const int dt = a->DataType;
  if (valuePtr == nullptr) {
    int16_t ind = kIndNull;
    if (IsLobKind(dt)) {
      TSharedObject* child = ChildByPath(path);
      if (auto* file = dynamic_cast<TOraFile*>(child))
        ind = file->IsNull() || (file->GetFileDir().empty() && file->GetFileName().empty()) ? kIndNull
                                                                                              : kIndNotNull;
      else if (auto* lob = dynamic_cast<TOraLob*>(child))
        ind = lob->IsNull() ? kIndNull : kIndNotNull;
    }
    if (at.IndPtr != nullptr) *at.IndPtr = ind;
    return;
  }
  switch (dt) {
    case dtAnsiString:
      SetAsAnsiString(at, std::string(static_cast<const char*>(valuePtr), length));
      return;
    case dtWideString:
      SetAsWideString(at, std::u16string(static_cast<const char16_t*>(valuePtr), length));
      return;
    case dtInt32: {
      int32_t v;
      std::memcpy(&v, valuePtr, 4);
      SetAsInteger(at, v, 4);
      return;
    }
    case dtInt64: {
      int64_t v;
      std::memcpy(&v, valuePtr, 8);
      SetAsInteger(at, v, 8);
      return;
    }
    case dtDouble: {
      double v;
      std::memcpy(&v, valuePtr, 8);
      SetAsFloat(at, v);
      return;
    }
    case dtDateTime: {
      double msecs;
      std::memcpy(&msecs, valuePtr, 8);
      const double whole = std::trunc(msecs);
      // Milliseconds since 0001-01-01 (day 1) to days since 1899-12-30.
      SetAsDateTime(at, whole / 86400000.0 - 693594.0);
      return;
    }
    default: break;
  }
  if (IsLobKind(dt) && !IsFileKind(dt)) return;
  if (IsFileKind(dt)) {
    auto* file = dynamic_cast<TOraFile*>(ChildByPath(path));
    if (at.IndPtr != nullptr) *at.IndPtr = file == nullptr || file->GetSize() == 0 ? kIndNull : kIndNotNull;
    return;
  }
  if (IsTimeStampKind(dt)) {
    auto* ts = dynamic_cast<TOraTimeStamp*>(ChildByPath(path));
    TOraTimeStamp* source;
    std::memcpy(&source, valuePtr, sizeof source);
    if (ts != nullptr && source != nullptr) ts->Assign(*source);
    return;
  }
  if (IsIntervalKind(dt)) {
    auto* iv = dynamic_cast<TOraInterval*>(ChildByPath(path));
    TOraInterval* source;
    std::memcpy(&source, valuePtr, sizeof source);
    if (iv != nullptr && source != nullptr) iv->Assign(*source);
    return;
  }
  RaiseError(kUnknownDataType);
}

bool TOraObject::GetAttrIsNull(const std::string& path) {
  CheckType();
  return LocateAttribute(path, false, false).IndValue != kIndNotNull;
}

void TOraObject::SetAttrIsNull(const std::string& path, bool isNull) {
  CheckType();
  TLocation at = LocateAttribute(path, !isNull, !isNull);
  if (at.IndPtr != nullptr) *at.IndPtr = isNull ? kIndNull : kIndNotNull;
  // An object held by pointer is null in its owner's indicator too, which
  // reads of the attribute and of its child value ask.
  if (at.OwnerIndPtr != nullptr) *at.OwnerIndPtr = isNull ? kIndNull : kIndNotNull;
}

// ---------------------------------------------------------------------------
// Typed readers and writers

namespace {

void RequireDate(const TAttribute& a) {
  if (a.DataType != dtDateTime) throw EConvertError(kToOCIDate);
}
void RequireNumber(const TAttribute& a) {
  if (!IsNumberKind(a.DataType)) throw EConvertError(kToOCINumber);
}
void RequireString(const TAttribute& a) {
  if (!IsStringKind(a.DataType)) throw EConvertError(kToOCIString);
}

}  // namespace

TOCIDate TOraObject::GetAsOCIDate(const TLocation& at) {
  RequireDate(*at.Attribute);
  TOCIDate d{};
  if (at.Value != nullptr) std::memcpy(&d, at.Value, sizeof d);
  return d;
}

void TOraObject::SetAsOCIDate(const TLocation& at, const TOCIDate& value) {
  RequireDate(*at.Attribute);
  KW_ASSERT(at.Value != nullptr, kUnit);
  std::memcpy(at.Value, &value, sizeof value);
}

TDateTime TOraObject::GetAsDateTime(const TLocation& at) {
  RequireDate(*at.Attribute);
  if (at.IndValue != kIndNotNull || at.Value == nullptr) return 0;
  const TOCIDate d = GetAsOCIDate(at);
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(d.Year, d.Month, d.Day, date) || !TryEncodeTime(d.Hour, d.Minute, d.Second, 0, time))
    throw EConvertError("Invalid date in object attribute");
  return date < 0 ? date - time : date + time;
}

void TOraObject::SetAsDateTime(const TLocation& at, TDateTime value) {
  RequireDate(*at.Attribute);
  int year, month, day, hour, minute, second, msec;
  DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  TOCIDate d{int16_t(year), uint8_t(month), uint8_t(day), uint8_t(hour), uint8_t(minute), uint8_t(second)};
  SetAsOCIDate(at, d);
}

double TOraObject::GetAsFloat(const TLocation& at) {
  RequireNumber(*at.Attribute);
  if (at.IndValue != kIndNotNull || at.Value == nullptr) return 0;
  switch (at.Attribute->SubDataType) {
    case dtOraBinaryFloat: {
      float f;
      std::memcpy(&f, at.Value, 4);
      return f;
    }
    case dtOraBinaryDouble: {
      double d;
      std::memcpy(&d, at.Value, 8);
      return d;
    }
    default: {
      // Direct mode's number calls read the image where it lies: so does this.
      if (IsDirect()) return TOCINumber::ToReal(at.Value + 1, std::min<size_t>(at.Value[0], kOCINumberSize - 1), 8);
      double d = 0;
      Check(oci_->Call<oci8::OCINumberToReal>(svcCtx_->ErrorHandle(), at.Value, ocival::uword(8), &d));
      return d;
    }
  }
}

void TOraObject::SetAsFloat(const TLocation& at, double value) {
  RequireNumber(*at.Attribute);
  KW_ASSERT(at.Value != nullptr, kUnit);
  switch (at.Attribute->SubDataType) {
    case dtOraBinaryFloat: {
      const float f = float(value);
      std::memcpy(at.Value, &f, 4);
      return;
    }
    case dtOraBinaryDouble: std::memcpy(at.Value, &value, 8); return;
    default:
      Check(oci_->Call<oci8::OCINumberFromReal>(svcCtx_->ErrorHandle(), &value, ocival::uword(8), at.Value));
  }
}

int64_t TOraObject::GetAsInteger(const TLocation& at, uint32_t bytes) {
  RequireNumber(*at.Attribute);
  if (at.IndValue != kIndNotNull || at.Value == nullptr) return 0;
  const uint16_t sub = at.Attribute->SubDataType;
  if (sub == dtOraBinaryFloat || sub == dtOraBinaryDouble) {
    const double v = std::trunc(GetAsFloat(at));
    const double limit = bytes == 4 ? 2147483648.0 : 9223372036854775808.0;
    if (!(v >= -limit && v < limit)) throw EConvertError("Value is out of the integer range");
    return int64_t(v);
  }
  if (IsDirect()) {
    const uint64_t bits =
        TOCINumber::ToInt(at.Value + 1, std::min<size_t>(at.Value[0], kOCINumberSize - 1), int(bytes), true);
    return bytes == 4 ? int64_t(int32_t(uint32_t(bits))) : int64_t(bits);
  }
  if (bytes == 4) {
    int32_t v = 0;
    Check(oci_->Call<oci8::OCINumberToInt>(svcCtx_->ErrorHandle(), at.Value, ocival::uword(4), ocival::uword(OCI_NUMBER_SIGNED),
                                           &v));
    return v;
  }
  int64_t v = 0;
  Check(
      oci_->Call<oci8::OCINumberToInt>(svcCtx_->ErrorHandle(), at.Value, ocival::uword(8), ocival::uword(OCI_NUMBER_SIGNED), &v));
  return v;
}

void TOraObject::SetAsInteger(const TLocation& at, int64_t value, uint32_t bytes) {
  RequireNumber(*at.Attribute);
  KW_ASSERT(at.Value != nullptr, kUnit);
  const uint16_t sub = at.Attribute->SubDataType;
  if (sub == dtOraBinaryFloat || sub == dtOraBinaryDouble) {
    SetAsFloat(at, double(value));
    return;
  }
  if (bytes == 4) {
    const int32_t v = int32_t(value);
    Check(oci_->Call<oci8::OCINumberFromInt>(svcCtx_->ErrorHandle(), &v, ocival::uword(4), ocival::uword(OCI_NUMBER_SIGNED),
                                             at.Value));
  } else {
    Check(oci_->Call<oci8::OCINumberFromInt>(svcCtx_->ErrorHandle(), &value, ocival::uword(8), ocival::uword(OCI_NUMBER_SIGNED),
                                             at.Value));
  }
}

std::string TOraObject::GetAsAnsiString(const TLocation& at) {
  RequireString(*at.Attribute);
  if (at.IndValue != kIndNotNull || at.Value == nullptr) return {};
  if (at.Attribute->DataType == dtWideString) {
    const std::u16string w = GetAsWideString(at);
    return ToUtf8(w);
  }
  void* str = SlotPointer(at.Value);
  if (str == nullptr) return {};
  void* env = svcCtx_->EnvHandle();
  if (at.Attribute->SubDataType == dtVarBytes && !IsDirect()) {
    // The client library keeps RAW values apart from texts.
    const ub1* bytes = oci_->Call<oci8::OCIRawPtr>(env, static_cast<const void*>(str));
    const ub4 size = oci_->Call<oci8::OCIRawSize>(env, static_cast<const void*>(str));
    return bytes != nullptr ? BytesToHex(bytes, size) : std::string();
  }
  const OraText* text = oci_->Call<oci8::OCIStringPtr>(env, str);
  if (text == nullptr) return {};
  if (at.Attribute->SubDataType == dtVarBytes) {
    // RAW bytes may hold zeros: their count is the allocated size (Direct
    // mode keeps RAW values in text handles).
    ub4 rawSize = 0;
    Check(oci_->Call<oci8::OCIStringAllocSize>(env, svcCtx_->ErrorHandle(), str, &rawSize));
    return BytesToHex(text, rawSize);
  }
  // The whole stored text: never cut at the declared length.
  const ub4 size = oci_->Call<oci8::OCIStringSize>(env, str);
  return std::string(reinterpret_cast<const char*>(text), size);
}

std::u16string TOraObject::GetAsWideString(const TLocation& at) {
  RequireString(*at.Attribute);
  if (at.IndValue != kIndNotNull || at.Value == nullptr) return {};
  if (at.Attribute->DataType == dtAnsiString) {
    const std::string s = GetAsAnsiString(at);
    return ToUtf16(s);
  }
  void* str = SlotPointer(at.Value);
  if (str == nullptr) return {};
  void* env = svcCtx_->EnvHandle();
  const OraText* text = oci_->Call<oci8::OCIStringPtr>(env, str);
  if (text == nullptr) return {};
  const ub4 size = oci_->Call<oci8::OCIStringSize>(env, str);
  std::u16string result(size / 2, u'\0');
  std::memcpy(result.data(), text, (size / 2) * 2);
  return result;
}

void TOraObject::SetAsAnsiString(const TLocation& at, const std::string& value) {
  RequireString(*at.Attribute);
  KW_ASSERT(at.Value != nullptr, kUnit);
  if (at.Attribute->DataType == dtWideString) {
    SetAsWideString(at, ToUtf16(value));
    return;
  }
  if (value.size() > kMaxTextChars) RaiseError(Format(kTextTooLong, {int64_t(value.size())}));
  // RAW attributes take hexadecimal text and store its bytes.
  const std::string stored = at.Attribute->SubDataType == dtVarBytes ? HexToBytes(value) : value;
  void* env = svcCtx_->EnvHandle();
  void* err = svcCtx_->ErrorHandle();
  void** slot = reinterpret_cast<void**>(at.Value);
  if (at.Attribute->SubDataType == dtVarBytes && !IsDirect()) {
    Check(oci_->Call<oci8::OCIRawAssignBytes>(env, err, reinterpret_cast<const ub1*>(stored.data()),
                                              ub4(stored.size()), slot));
    return;
  }
  sword status = OCI_SUCCESS;
  if (!IsDirect()) status = oci_->Call<oci8::OCIStringResize>(env, err, ub4(stored.size() + 1), slot);
  if (status == OCI_SUCCESS)
    status = oci_->Call<oci8::OCIStringAssignText>(env, err, reinterpret_cast<const OraText*>(stored.data()),
                                                   ub4(stored.size()), slot);
  Check(status);
}

void TOraObject::SetAsWideString(const TLocation& at, const std::u16string& value) {
  RequireString(*at.Attribute);
  KW_ASSERT(at.Value != nullptr, kUnit);
  if (at.Attribute->DataType == dtAnsiString) {
    SetAsAnsiString(at, ToUtf8(value));
    return;
  }
  if (value.size() > kMaxTextChars) RaiseError(Format(kTextTooLong, {int64_t(value.size())}));
  Check(oci_->Call<oci8::OCIStringAssignText>(
      svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), reinterpret_cast<const OraText*>(value.data()),
      ub4(value.size() * 2), reinterpret_cast<void**>(at.Value)));
}

// By path.

TOCIDate TOraObject::GetAttrAsOCIDate(const std::string& path) {
  CheckType();
  return GetAsOCIDate(LocateAttribute(path, false, false));
}
void TOraObject::SetAttrAsOCIDate(const std::string& path, const TOCIDate& value) {
  CheckType();
  SetAsOCIDate(LocateAttribute(path, true, true), value);
}
void TOraObject::GetAttrAsOCINumber(const std::string& path, uint8_t (&number)[kOCINumberSize]) {
  CheckType();
  TLocation at = LocateAttribute(path, false, false);
  RequireNumber(*at.Attribute);
  std::memset(number, 0, kOCINumberSize);
  if (at.Value != nullptr) std::memcpy(number, at.Value, kOCINumberSize);
}
void TOraObject::SetAttrAsOCINumber(const std::string& path, const uint8_t (&number)[kOCINumberSize]) {
  CheckType();
  TLocation at = LocateAttribute(path, true, true);
  RequireNumber(*at.Attribute);
  KW_ASSERT(at.Value != nullptr, kUnit);
  std::memcpy(at.Value, number, kOCINumberSize);
}
void* TOraObject::GetAttrAsOCIString(const std::string& path) {
  CheckType();
  TLocation at = LocateAttribute(path, false, false);
  RequireString(*at.Attribute);
  return SlotPointer(at.Value);
}
void TOraObject::SetAttrAsOCIString(const std::string& path, const void* source) {
  CheckType();
  TLocation at = LocateAttribute(path, true, true);
  RequireString(*at.Attribute);
  KW_ASSERT(at.Value != nullptr, kUnit);
  Check(oci_->Call<oci8::OCIStringAssign>(
      svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), source, reinterpret_cast<void**>(at.Value)));
}
TDateTime TOraObject::GetAttrAsDateTime(const std::string& path) {
  CheckType();
  return GetAsDateTime(LocateAttribute(path, false, false));
}
void TOraObject::SetAttrAsDateTime(const std::string& path, TDateTime value) {
  CheckType();
  SetAsDateTime(LocateAttribute(path, true, true), value);
}
double TOraObject::GetAttrAsFloat(const std::string& path) {
  CheckType();
  return GetAsFloat(LocateAttribute(path, false, false));
}
void TOraObject::SetAttrAsFloat(const std::string& path, double value) {
  CheckType();
  SetAsFloat(LocateAttribute(path, true, true), value);
}
int32_t TOraObject::GetAttrAsInteger(const std::string& path) {
  CheckType();
  return int32_t(GetAsInteger(LocateAttribute(path, false, false), 4));
}
void TOraObject::SetAttrAsInteger(const std::string& path, int32_t value) {
  CheckType();
  SetAsInteger(LocateAttribute(path, true, true), value, 4);
}
int64_t TOraObject::GetAttrAsLargeInt(const std::string& path) {
  CheckType();
  return GetAsInteger(LocateAttribute(path, false, false), 8);
}
void TOraObject::SetAttrAsLargeInt(const std::string& path, int64_t value) {
  CheckType();
  SetAsInteger(LocateAttribute(path, true, true), value, 8);
}
std::string TOraObject::GetAttrAsAnsiString(const std::string& path) {
  CheckType();
  return GetAsAnsiString(LocateAttribute(path, false, false));
}
void TOraObject::SetAttrAsAnsiString(const std::string& path, const std::string& value) {
  CheckType();
  SetAsAnsiString(LocateAttribute(path, true, true), value);
}
std::u16string TOraObject::GetAttrAsWideString(const std::string& path) {
  CheckType();
  return GetAsWideString(LocateAttribute(path, false, false));
}
void TOraObject::SetAttrAsWideString(const std::string& path, const std::u16string& value) {
  CheckType();
  SetAsWideString(LocateAttribute(path, true, true), value);
}

}  // namespace kw
