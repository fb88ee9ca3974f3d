#include "oracle/direct/OraNetPicklers.h"

#include <cstring>
#include <typeinfo>

#include "base/CLRClasses.Encoding.h"
#include "base/KwErrors.h"
#include "oracle/client/OraDateTime.h"
#include "oracle/client/OraInterval.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/client/OraTimeZone.h"
#include "oracle/direct/OraNetImage.h"
#include "oracle/direct/OraNetInstances.h"
#include "oracle/direct/OraNetLob.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSlots.h"
#include "oracle/direct/OraNetString.h"
#include "oracle/direct/OraNetText.h"
#include "oracle/direct/OraNetTypeDescriptor.h"

namespace kw {

using namespace pickle;

namespace {

bool IsText(uint16_t code) {
  return code == OCI_TYPECODE_VARCHAR || code == OCI_TYPECODE_VARCHAR2 || code == OCI_TYPECODE_CHAR ||
         code == OCI_TYPECODE_NCHAR || code == OCI_TYPECODE_NVARCHAR2;
}

bool IsNational(const TNetObjectParam& e) {
  return e.CharsetForm == SQLCS_NCHAR || e.TypeCode == OCI_TYPECODE_NCHAR || e.TypeCode == OCI_TYPECODE_NVARCHAR2;
}

// An object attribute whose instance is written in place (no length): the
// way object attributes travel inside object images.
bool IsInlineObject(const TNetObjectParam& e) {
  return e.TypeCode == OCI_TYPECODE_OBJECT && e.TypeKindOnly && e.DataType == SQLT_NTY;
}

TBytes Recode(const TBytes& bytes, const Encoding* from, const Encoding* to) {
  if (from == to) return bytes;
  return to->GetBytes(from->GetWideString(bytes));
}

// The DATE image of a slot: century and year of century with the bias,
// signed (a BC year keeps its sign).
void DateSlotToImage(const uint8_t* slot, uint8_t* image) {
  int16_t year = 0;
  std::memcpy(&year, slot, sizeof year);
  if (year < kMinDateYear || year > kMaxDateYear || year == 0) RaiseOraError(oraUnsupportedType);
  image[0] = uint8_t(year / kYearsPerCentury + kDateBias);
  image[1] = uint8_t(year % kYearsPerCentury + kDateBias);
  image[2] = slot[2];
  image[3] = slot[3];
  image[4] = uint8_t(slot[4] + 1);
  image[5] = uint8_t(slot[5] + 1);
  image[6] = uint8_t(slot[6] + 1);
}

void DateImageToSlot(const uint8_t* image, uint8_t* slot) {
  const int year = (int(image[0]) - kDateBias) * kYearsPerCentury + (int(image[1]) - kDateBias);
  const int16_t y = int16_t(year);
  std::memset(slot, 0, kDateSlot);
  std::memcpy(slot, &y, sizeof y);
  slot[2] = image[2];
  slot[3] = image[3];
  slot[4] = uint8_t(image[4] - 1);
  slot[5] = uint8_t(image[5] - 1);
  slot[6] = uint8_t(image[6] - 1);
}

}  // namespace

TNetImageTexts::TNetImageTexts(const TNetTypeDescriptor& type)
    : NationalWire(Encoding::BigEndianUnicode()), Context(type.Context()), Owner(type.ValueOwner()) {
  // A context looks its encodings up once; its environment needs no walk
  // of the handle tree.
  if (Context != nullptr && Context->GetEnvHandle() != nullptr) {
    const TNetServiceContext::TImageEncodings& e = Context->GetImageEncodings();
    Wire = e.Wire;
    Caller = e.Caller;
    Utf16 = e.Utf16;
    return;
  }
  TNetEnvHandle* env = EnvOf(Owner);
  const bool utf16 = env != nullptr && env->Utf16Mode;
  Utf16 = utf16;
  Wire = Context != nullptr ? Context->GetServerEncoding() : Encoding::UTF8();
  if (utf16)
    Caller = Encoding::Unicode();
  else
    Caller = Context != nullptr ? Context->GetCallerEncoding() : Encoding::UTF8();
  if (Wire == nullptr) Wire = Encoding::UTF8();
  if (Caller == nullptr) Caller = Encoding::UTF8();
}

// ---------------------------------------------------------------------------
// TNetPickler

void TNetPickler::Pickle81(TNetImageWriter&, const TNetTypeDescriptor&, TNetObjectInstance&) const {
  KW_ASSERT(false, "OraNetObjects");
}

void TNetPickler::Unpickle81(TNetImageReader&, const TNetTypeDescriptor&, TNetObjectInstance&) const {
  KW_ASSERT(false, "OraNetObjects");
}

// ---------------------------------------------------------------------------
// Lengths and scalars

void TNetObjectPickler::WriteLength(TNetImageWriter& w, uint32_t n) {
  if (n <= kMaxShortLength) {
    w.WriteUB1(uint8_t(n));
  } else {
    w.WriteUB1(kLongLength);
    w.WriteUB4(n);
  }
}

int64_t TNetObjectPickler::ReadLength(TNetImageReader& r) {
  const uint8_t b = r.ReadUB1();
  if (b <= kMaxShortLength) return b;
  if (b == kNullValue) return -1;
  return r.ReadUB4();
}

void TNetObjectPickler::PatchLength(TNetImageWriter& w, size_t position, uint32_t n) {
  const size_t current = w.Position();
  w.SetPosition(position);
  w.WriteUB1(kLongLength);
  w.WriteUB4(n);
  w.SetPosition(current);
}

bool TNetObjectPickler::NeedsPrefix(const TNetTypeDescriptor& type) {
  return (type.Flags & tfVersioned) != 0 || (type.Flags & tfNotFinal) == 0 || type.Version > 1;
}

TBytes TNetObjectPickler::WriteScalar(const TNetImageTexts& texts, const TNetObjectParam& e, const uint8_t* slot) {
  const uint16_t code = e.TypeCode;
  if (IsText(code)) {
    auto* s = SlotHandle<TNetString>(slot);
    if (s == nullptr) return {};
    return Recode(s->GetBytes(), texts.Caller, IsNational(e) ? texts.NationalWire : texts.Wire);
  }
  switch (code) {
    case OCI_TYPECODE_NUMBER:
    case OCI_TYPECODE_FLOAT:
    case OCI_TYPECODE_DECIMAL:
    case OCI_TYPECODE_DOUBLE: {
      const uint8_t n = slot[0];
      if (n > kMaxNumberBytes) RaiseOraError(oraInvalidNumber);
      return TBytes(slot + 1, slot + 1 + n);
    }
    case OCI_TYPECODE_DATE: {
      TBytes image(kDateImageSize);
      DateSlotToImage(slot, image.data());
      return image;
    }
    case OCI_TYPECODE_RAW: {
      auto* s = SlotHandle<TNetString>(slot);
      return s != nullptr ? s->GetRaw() : TBytes();
    }
    case OCI_TYPECODE_BFLOAT: {
      float f;
      std::memcpy(&f, slot, sizeof f);
      TBytes b(sizeof f);
      TNetBinaryFloat::Encode(f, b.data());
      return b;
    }
    case OCI_TYPECODE_BDOUBLE: {
      double d;
      std::memcpy(&d, slot, sizeof d);
      TBytes b(sizeof d);
      TNetBinaryDouble::Encode(d, b.data());
      return b;
    }
    case OCI_TYPECODE_CLOB:
    case OCI_TYPECODE_BLOB:
    case OCI_TYPECODE_BFILE:
    case OCI_TYPECODE_CFILE:
    case OCI_TYPECODE_NCLOB: {
      auto* lob = SlotHandle<TNetLobLocator>(slot);
      return lob != nullptr ? lob->Bytes : TBytes();
    }
    case OCI_TYPECODE_TIMESTAMP:
    case OCI_TYPECODE_TIMESTAMP_LTZ: {
      // TIMESTAMP WITH LOCAL TIME ZONE values travel in images as held,
      // as other clients read and write them.
      auto* d = SlotHandle<TNetDateTimeDescriptor>(slot);
      return d != nullptr ? d->Value().Image() : TBytes();
    }
    case OCI_TYPECODE_TIMESTAMP_TZ: {
      auto* d = SlotHandle<TNetDateTimeDescriptor>(slot);
      if (d == nullptr || d->Value().Image().empty()) return {};
      TBytes out;
      TimeStampTZToWireImage(out, d->Value().Image(), texts.Context != nullptr && texts.Context->TimeZoneMismatch);
      return out;
    }
    case OCI_TYPECODE_INTERVAL_YM:
    case OCI_TYPECODE_INTERVAL_DS: {
      auto* d = SlotHandle<TNetIntervalDescriptor>(slot);
      return d != nullptr ? d->Value().Image() : TBytes();
    }
    default:
      return {};
  }
}

void TNetObjectPickler::ReadScalar(const TNetImageTexts& texts, const TNetObjectParam& e, const uint8_t* bytes,
                                   size_t count, uint8_t* slot, TNetTextCells* cells) {
  const uint16_t code = e.TypeCode;
  if (IsText(code)) {
    auto* s = SlotHandle<TNetString>(slot);
    if (s == nullptr) {
      s = cells != nullptr ? cells->NewText(texts.Owner, texts.Utf16) : new TNetString(texts.Owner, texts.Utf16);
      SetSlotHandle(slot, s);
    }
    const Encoding* wire = IsNational(e) ? texts.NationalWire : texts.Wire;
    if (wire == texts.Caller)
      s->SetText(bytes, uint32_t(count));
    else
      s->SetBytes(Recode(TBytes(bytes, bytes + count), wire, texts.Caller));
    return;
  }
  switch (code) {
    case OCI_TYPECODE_NUMBER:
    case OCI_TYPECODE_FLOAT:
    case OCI_TYPECODE_DECIMAL:
    case OCI_TYPECODE_DOUBLE:
      // A NUMBER has at most 21 bytes: more would overrun the slot.
      if (count > kMaxNumberBytes) RaiseNetError(errBytesPastEnd);
      std::memset(slot, 0, kNumberSlot);
      slot[0] = uint8_t(count);
      std::memcpy(slot + 1, bytes, count);
      return;
    case OCI_TYPECODE_DATE:
      if (count != kDateImageSize) RaiseNetError(errBytesPastEnd);
      DateImageToSlot(bytes, slot);
      return;
    case OCI_TYPECODE_RAW: {
      auto* s = SlotHandle<TNetString>(slot);
      if (s == nullptr) {
        s = cells != nullptr ? cells->NewText(texts.Owner, texts.Utf16) : new TNetString(texts.Owner, texts.Utf16);
        SetSlotHandle(slot, s);
      }
      s->SetRaw(bytes, count);
      return;
    }
    case OCI_TYPECODE_BFLOAT: {
      if (count != kBinaryFloatSlot) RaiseNetError(errBytesPastEnd);
      const float f = TNetBinaryFloat::Decode(bytes);
      std::memcpy(slot, &f, sizeof f);
      return;
    }
    case OCI_TYPECODE_BDOUBLE: {
      if (count != kBinaryDoubleSlot) RaiseNetError(errBytesPastEnd);
      const double d = TNetBinaryDouble::Decode(bytes);
      std::memcpy(slot, &d, sizeof d);
      return;
    }
    case OCI_TYPECODE_CLOB:
    case OCI_TYPECODE_BLOB:
    case OCI_TYPECODE_BFILE:
    case OCI_TYPECODE_CFILE:
    case OCI_TYPECODE_NCLOB: {
      auto* lob = SlotHandle<TNetLobLocator>(slot);
      if (lob == nullptr) {
        lob = new TNetLobLocator(texts.Owner, code == OCI_TYPECODE_NCLOB ? OCI_TYPECODE_CLOB : code, true);
        lob->CharsetForm = code == OCI_TYPECODE_NCLOB ? SQLCS_NCHAR : e.CharsetForm;
        SetSlotHandle(slot, lob);
      }
      lob->Bytes.assign(bytes, bytes + count);
      return;
    }
    case OCI_TYPECODE_TIMESTAMP:
    case OCI_TYPECODE_TIMESTAMP_TZ:
    case OCI_TYPECODE_TIMESTAMP_LTZ: {
      auto* d = SlotHandle<TNetDateTimeDescriptor>(slot);
      if (d == nullptr) {
        const uint32_t kind = code == OCI_TYPECODE_TIMESTAMP      ? OCI_DTYPE_TIMESTAMP
                              : code == OCI_TYPECODE_TIMESTAMP_TZ ? OCI_DTYPE_TIMESTAMP_TZ
                                                                  : OCI_DTYPE_TIMESTAMP_LTZ;
        d = new TNetDateTimeDescriptor(texts.Owner, kind);
        SetSlotHandle(slot, d);
      }
      TBytes image(bytes, bytes + count);
      if (code == OCI_TYPECODE_TIMESTAMP_TZ)
        TimeStampTZFromWireImage(d->Value().Image(), image);
      else
        d->Value().Image() = std::move(image);
      return;
    }
    case OCI_TYPECODE_INTERVAL_YM:
    case OCI_TYPECODE_INTERVAL_DS: {
      auto* d = SlotHandle<TNetIntervalDescriptor>(slot);
      if (d == nullptr) {
        d = new TNetIntervalDescriptor(texts.Owner, code == OCI_TYPECODE_INTERVAL_YM ? OCI_DTYPE_INTERVAL_YM
                                                                                     : OCI_DTYPE_INTERVAL_DS);
        SetSlotHandle(slot, d);
      }
      d->Value().Image().assign(bytes, bytes + count);
      return;
    }
    default:
      // No slot can take the value: never drop it silently.
      RaiseOraError(oraUnsupportedType);
  }
}

// ---------------------------------------------------------------------------
// Values

void TNetObjectPickler::WriteValue(TNetImageWriter& w, const TNetImageTexts& texts, const TNetObjectParam& e,
                                   const uint8_t* slot, int16_t indicator) {
  if (indicator == kIndNull) {
    // A null object (a collection's element, an object by reference) is
    // atomically null, as peers write it.
    w.WriteUB1(e.HoldsInstance() && e.TypeCode == OCI_TYPECODE_OBJECT ? kAtomicNull : kNullValue);
    return;
  }
  if (e.TypeCode == OCI_TYPECODE_REF) {
    // A REF attribute or element: its bytes as a scalar's run.
    const auto* ref = SlotHandle<TNetRefInstance>(slot);
    if (ref == nullptr || ref->Bytes().empty()) {
      w.WriteUB1(kNullValue);
      return;
    }
    WriteLength(w, uint32_t(ref->Bytes().size()));
    w.WriteByteArray(ref->Bytes());
    return;
  }
  if (e.HoldsInstance()) {
    auto* instance = SlotHandle<TNetObjectInstance>(slot);
    const TNetTypeDescriptor* type = instance != nullptr ? instance->Type() : nullptr;
    const TNetPickler* pickler = type != nullptr ? type->GetPicklerClass() : nullptr;
    if (pickler == nullptr) {
      if (instance != nullptr) RaiseOraError(oraUnsupportedType);
      w.WriteUB1(kNullValue);
      return;
    }
    const size_t lengthAt = w.Position();
    w.WriteUB1(kLongLength);
    w.WriteUB4(0);  // the length, patched once known
    const size_t start = w.Position();
    // An object's image names its type when the value is of a subtype.
    const TNetTypeDescriptor& declared = e.TypeCode == OCI_TYPECODE_OBJECT && e.Type != nullptr ? *e.Type : *type;
    pickler->Pickle81(w, declared, *instance);
    PatchLength(w, lengthAt, uint32_t(w.Position() - start));
    return;
  }
  // The fixed forms go straight into the image.
  switch (e.TypeCode) {
    case OCI_TYPECODE_NUMBER:
    case OCI_TYPECODE_FLOAT:
    case OCI_TYPECODE_DECIMAL:
    case OCI_TYPECODE_DOUBLE: {
      const uint8_t n = slot[0];
      if (n > kMaxNumberBytes) RaiseOraError(oraInvalidNumber);
      WriteLength(w, n);
      w.WriteBytes(slot + 1, n);
      return;
    }
    case OCI_TYPECODE_DATE: {
      uint8_t image[kDateImageSize];
      DateSlotToImage(slot, image);
      WriteLength(w, kDateImageSize);
      w.WriteBytes(image, kDateImageSize);
      return;
    }
    default:
      break;
  }
  const TBytes bytes = WriteScalar(texts, e, slot);
  WriteLength(w, uint32_t(bytes.size()));
  w.WriteByteArray(bytes);
}

void TNetObjectPickler::ReadRef(TNetImageReader& r, const TNetObjectParam& e, uint8_t* slot, int16_t* indicator) {
  auto* ref = SlotHandle<TNetRefInstance>(slot);
  const uint8_t b = r.PeekUB1();
  int64_t n = 0;
  const uint8_t* bytes = nullptr;
  if (b == kNullValue || b == kAtomicNull) {
    r.ReadUB1();
  } else {
    n = ReadLength(r);
    if (n > 0) bytes = r.Take(size_t(n));
  }
  if (n <= 0) {
    if (ref != nullptr) ref->Clear();
    *indicator = kIndNull;
    return;
  }
  if (ref == nullptr) {
    if (e.Type == nullptr) RaiseOraError(oraUnsupportedType);
    auto made = std::make_unique<TNetRefInstance>(e.Type->ValueOwner(), e.Type, kDefaultDuration);
    made->SetNullPointer(indicator);
    ref = made.release();
    SetSlotHandle(slot, ref);
  }
  ref->SetBytes(bytes, size_t(n));
  *indicator = kIndNotNull;
}

void TNetObjectPickler::ReadValue(TNetImageReader& r, const TNetImageTexts& texts, const TNetObjectParam& e,
                                  uint8_t* slot, int16_t* indicator) {
  if (e.TypeCode == OCI_TYPECODE_REF) {
    ReadRef(r, e, slot, indicator);
    return;
  }
  if (e.HoldsInstance()) {
    const uint8_t b = r.PeekUB1();
    if (b == kNullValue || b == kAtomicNull) {
      r.ReadUB1();
      *indicator = kIndNull;
      return;
    }
    const int64_t n = ReadLength(r);
    const uint8_t* body = r.Take(size_t(n));
    if (e.Type == nullptr) RaiseOraError(oraUnsupportedType);
    auto* instance = SlotHandle<TNetObjectInstance>(slot);
    if (instance == nullptr) {
      instance = e.Type->CreateInstance(kDefaultDuration).release();
      if (instance == nullptr) RaiseOraError(oraUnsupportedType);
      SetSlotHandle(slot, instance);
    }
    const TNetPickler* pickler = instance->Type()->GetPicklerClass();
    if (pickler == nullptr) RaiseOraError(oraUnsupportedType);
    TNetImageReader nested(body, size_t(n));
    // An object's image may name a subtype of the declared type.
    const TNetTypeDescriptor& declared = e.TypeCode == OCI_TYPECODE_OBJECT ? *e.Type : *instance->Type();
    pickler->Unpickle81(nested, declared, *instance);
    *indicator = kIndNotNull;
    return;
  }
  const int64_t n = ReadLength(r);
  if (n <= 0) {
    *indicator = kIndNull;
    return;
  }
  const uint8_t* bytes = r.Take(size_t(n));
  ReadScalar(texts, e, bytes, size_t(n), slot);
  *indicator = kIndNotNull;
}

// ---------------------------------------------------------------------------
// Object images

const TNetObjectPickler& TNetObjectPickler::Instance() {
  static const TNetObjectPickler pickler;
  return pickler;
}

void TNetObjectPickler::WriteAttributes(TNetImageWriter& w, const TNetImageTexts& texts,
                                        const TNetTypeDescriptor& type, TNetObjectInstance& instance, size_t first,
                                        size_t count) {
  const size_t end = first + count;
  for (size_t i = first; i < end;) {
    const TNetObjectParam& e = *type.Entries[i];
    const int16_t indicator = *instance.GetIndicatorPtr(int32_t(i));
    if (e.IsEmbedded()) {
      if (indicator == kIndNull) {
        w.WriteUB1(kAtomicNull);
        i += 1 + size_t(e.NestedCount);
      } else {
        ++i;
      }
      continue;
    }
    const uint8_t* slot = instance.GetValuePtr(int32_t(i));
    if (IsInlineObject(e)) {
      auto* nested = SlotHandle<TNetObjectInstance>(slot);
      if (indicator == kIndNull || nested == nullptr || nested->Type() == nullptr) {
        w.WriteUB1(kAtomicNull);
      } else {
        // Inline attributes name no type: a subtype's value cannot lie
        // there without being read as the declared type's.
        if (e.Type != nullptr && nested->Type() != e.Type) RaiseOraError(oraInconsistentTypes);
        const TNetTypeDescriptor& nestedType = *nested->Type();
        WriteAttributes(w, texts, nestedType, *nested, 0, nestedType.Entries.size());
      }
    } else {
      WriteValue(w, texts, e, slot, indicator);
    }
    ++i;
  }
}

void TNetObjectPickler::ReadAttributes(TNetImageReader& r, const TNetImageTexts& texts,
                                       const TNetTypeDescriptor& type, TNetObjectInstance& instance, size_t first,
                                       size_t count) {
  const size_t end = first + count;
  for (size_t i = first; i < end;) {
    const TNetObjectParam& e = *type.Entries[i];
    int16_t* indicator = instance.GetIndicatorPtr(int32_t(i));
    if (e.IsEmbedded() || IsInlineObject(e)) {
      const uint8_t b = r.PeekUB1();
      if (b == kAtomicNull) {
        r.ReadUB1();
        *indicator = kIndNull;
        // Its own attributes are absent from the image and null.
        if (e.IsEmbedded())
          for (int32_t k = 1; k <= e.NestedCount; ++k) *instance.GetIndicatorPtr(int32_t(i) + k) = kIndNull;
        i += e.IsEmbedded() ? 1 + size_t(e.NestedCount) : 1;
        continue;
      }
      if (b == kEmbeddedMarker) r.Skip(kEmbeddedMarkerSize);
      *indicator = kIndNotNull;
      if (IsInlineObject(e)) {
        uint8_t* slot = instance.GetValuePtr(int32_t(i));
        auto* nested = SlotHandle<TNetObjectInstance>(slot);
        if (nested == nullptr || nested->Type() == nullptr) RaiseOraError(oraUnsupportedType);
        // An inline value is the declared type's.
        if (e.Type != nullptr && nested->Type() != e.Type) {
          auto* s = dynamic_cast<TNetStructInstance*>(nested);
          if (s == nullptr) RaiseOraError(oraInconsistentTypes);
          s->TakeLayout(*e.Type);
        }
        const TNetTypeDescriptor& nestedType = *nested->Type();
        ReadAttributes(r, texts, nestedType, *nested, 0, nestedType.Entries.size());
        *indicator = kIndNotNull;
      }
      ++i;
      continue;
    }
    ReadValue(r, texts, e, instance.GetValuePtr(int32_t(i)), indicator);
    ++i;
  }
}

const TNetTypeDescriptor* TNetObjectPickler::ReadPrefix(TNetImageReader& r, const TNetTypeDescriptor& type) {
  const int64_t n = ReadLength(r);
  if (n <= 0) return &type;
  const size_t start = r.Position();
  const uint8_t kind = r.ReadUB1();
  if ((kind & kPrefixKindMask) == kPrefixKindOid) {
    const uint8_t* oid = r.Take(kOidSize);
    if (type.Oid.size() == kOidSize && std::memcmp(oid, type.Oid.data(), kOidSize) != 0) {
      // A subtype's value: read with the subtype's layout. Any other
      // type's image cannot stand for a value of this one.
      TNetServiceContext* context = type.Context();
      const TNetTypeDescriptor* named = context != nullptr ? context->GetTypeByOID(TBytes(oid, oid + kOidSize)) : nullptr;
      if (named == nullptr || named->TypeCode != OCI_TYPECODE_OBJECT || !named->IsSameOrSubtypeOf(type))
        RaiseOraError(oraInconsistentTypes);
      r.Seek(start + size_t(n));
      return named;
    }
  }
  r.Seek(start + size_t(n));
  return &type;
}

void TNetObjectPickler::Pickle81(TNetImageWriter& w, const TNetTypeDescriptor& declared,
                                 TNetObjectInstance& instance) const {
  // A subtype's value is written with its own type's layout, and its type
  // named in the prefix whatever the type's flags say.
  const TNetTypeDescriptor& type = instance.Type() != nullptr ? *instance.Type() : declared;
  const TNetImageTexts texts(type);
  const bool prefix = NeedsPrefix(type) || &type != &declared;
  const size_t start = w.Position();
  w.WriteUB1(prefix ? kObjectImageWithPrefix : kObjectImageNoPrefix);
  w.WriteUB1(kImageVersion);
  const size_t lengthAt = w.Position();
  w.WriteUB1(kLongLength);
  w.WriteUB4(0);  // the length, patched once known
  if (prefix) {
    if (type.Oid.size() != kOidSize) RaiseOraError(oraUnsupportedType);
    if (type.Version <= 1) {
      WriteLength(w, kPrefixOidLength);
      w.WriteUB1(kPrefixOid);
      w.WriteByteArray(type.Oid);
    } else {
      WriteLength(w, type.Version > kMaxShortLength ? kPrefixOidLongVersionLength : kPrefixOidVersionLength);
      w.WriteUB1(kPrefixOidVersion);
      w.WriteByteArray(type.Oid);
      WriteLength(w, type.Version);
    }
  }
  WriteAttributes(w, texts, type, instance, 0, type.Entries.size());
  PatchLength(w, lengthAt, uint32_t(w.Position() - start));
}

void TNetObjectPickler::Unpickle81(TNetImageReader& r, const TNetTypeDescriptor& type,
                                   TNetObjectInstance& instance) const {
  UnpickleObject(r, TNetImageTexts(type), type, instance);
}

void TNetObjectPickler::UnpickleObject(TNetImageReader& r, const TNetImageTexts& texts,
                                       const TNetTypeDescriptor& type, TNetObjectInstance& instance) {
  const uint8_t flags = r.ReadUB1();
  r.ReadUB1();
  ReadLength(r);
  const TNetTypeDescriptor* t = &type;
  if ((flags & hfNoPrefix) == 0) t = ReadPrefix(r, type);
  if (instance.Type() != t) {
    // The value is of another type than the instance holds now (a
    // subtype's, or the declared type's again).
    auto* s = dynamic_cast<TNetStructInstance*>(&instance);
    if (s == nullptr) RaiseOraError(oraInconsistentTypes);
    s->TakeLayout(*t);
  }
  if (t->ScalarEntriesOnly() && typeid(instance) == typeid(TNetStructInstance)) {
    auto& s = static_cast<TNetStructInstance&>(instance);
    if (s.Type() == t && s.HoldsLayout()) {
      ReadScalarAttributes(r, texts, *t, s);
      return;
    }
  }
  ReadAttributes(r, texts, *t, instance, 0, t->Entries.size());
}

void TNetObjectPickler::ReadScalarAttributes(TNetImageReader& r, const TNetImageTexts& texts,
                                             const TNetTypeDescriptor& type, TNetStructInstance& instance) {
  // Entry i's indicator follows the instance's own.
  int16_t* indicators = instance.GetIndicatorArray() + 1;
  uint8_t* values = instance.ValueArea();
  TNetTextCells* cells = &instance.TextCells();
  const size_t count = type.Entries.size();
  for (size_t i = 0; i < count; ++i) {
    const TNetObjectParam& e = *type.Entries[i];
    const int64_t n = ReadLength(r);
    if (n <= 0) {
      indicators[i] = kIndNull;
      continue;
    }
    ReadScalar(texts, e, r.Take(size_t(n)), size_t(n), values + e.Offset, cells);
    indicators[i] = kIndNotNull;
  }
}

// ---------------------------------------------------------------------------
// Opaque images

uint32_t TNetOpaquePickler::ReadHeader(TNetImageReader& r) {
  r.ReadUB1();
  r.ReadUB1();
  const uint8_t b = r.ReadUB1();
  uint32_t total = b;
  uint32_t header = kOpaqueHeaderShort;
  if (b > kMaxShortLength) {
    if (b == kNullValue) RaiseNetError(errBytesPastEnd);
    total = r.ReadUB4();
    header = kOpaqueHeaderLong;
  }
  if (total < header) RaiseNetError(errBytesPastEnd);
  return total - header;
}

void TNetOpaquePickler::WriteHeader(TNetImageWriter& w, uint32_t bodyLength) {
  w.WriteUB1(kOpaqueImage);
  w.WriteUB1(kImageVersion);
  if (bodyLength + kOpaqueHeaderShort <= kMaxShortLength) {
    w.WriteUB1(uint8_t(bodyLength + kOpaqueHeaderShort));
  } else {
    w.WriteUB1(kLongLength);
    w.WriteUB4(bodyLength + kOpaqueHeaderLong);
  }
}

const TNetRawOpaquePickler& TNetRawOpaquePickler::Instance() {
  static const TNetRawOpaquePickler pickler;
  return pickler;
}

void TNetRawOpaquePickler::Pickle81(TNetImageWriter& w, const TNetTypeDescriptor&,
                                    TNetObjectInstance& instance) const {
  auto& opaque = dynamic_cast<TNetOpaqueInstance&>(instance);
  WriteHeader(w, uint32_t(opaque.Image.size()));
  w.WriteByteArray(opaque.Image);
}

void TNetRawOpaquePickler::Unpickle81(TNetImageReader& r, const TNetTypeDescriptor& type,
                                      TNetObjectInstance& instance) const {
  auto& opaque = dynamic_cast<TNetOpaqueInstance&>(instance);
  const uint32_t length = ReadHeader(r);
  TBytes raw = r.ReadBytes(length);
  TNetServiceContext* context = type.Context();
  if (context != nullptr && context->TtcLevel >= ttc::level122Ext1 && raw.size() > kXmlFlagOffset &&
      (raw[kXmlFlagOffset] & kXmlFlagExtraBlock) != 0) {
    // The block must be there whole before it is taken out.
    if (raw.size() < kXmlBlockOffset + kXmlBlockSize) RaiseNetError(errBytesPastEnd);
    raw[kXmlFlagOffset] = 0;
    raw.erase(raw.begin() + ptrdiff_t(kXmlBlockOffset), raw.begin() + ptrdiff_t(kXmlBlockOffset + kXmlBlockSize));
  }
  opaque.Image = std::move(raw);
}

// ---------------------------------------------------------------------------
// ANYDATA images

namespace {

[[noreturn]] void UnsupportedAnyDataType() { RaiseOraError(oraUnsupportedType); }

}  // namespace

const TNetAnyDataPickler& TNetAnyDataPickler::Instance() {
  static const TNetAnyDataPickler pickler;
  return pickler;
}

void TNetAnyDataPickler::Pickle81(TNetImageWriter& w, const TNetTypeDescriptor&,
                                  TNetObjectInstance& instance) const {
  auto& any = dynamic_cast<TNetAnyDataInstance&>(instance);
  const uint16_t code = any.ValueTypeCode();
  // Nothing to say what the value is: no image a server could read.
  if (code == 0) RaiseOraError(oraUnsupportedType);
  // A REF content names the referenced type by its OID.
  if (code == OCI_TYPECODE_REF && any.ValueTypeOid().size() != kOidSize) RaiseOraError(oraInconsistentTypes);
  TNetImageWriter body(any.ValueImage.size() + 32);
  body.WriteUB1(kAnyDataVersion);
  body.WriteUB1(kAnyDataTypePart);
  const TBytes& oid = any.ValueTypeOid();
  const bool described = oid.size() == kOidSize;
  uint16_t flags = code == OCI_TYPECODE_OBJECT || code == OCI_TYPECODE_NAMEDCOLLECTION ? afBase : afBase | afBuiltIn;
  if (described && code != OCI_TYPECODE_REF) flags |= afDescribed;
  body.WriteUB2(flags);
  body.WriteUB2(code);
  if (described) {
    body.WriteByteArray(oid);
    body.WriteUB2(kAnyDataTypeVersion);
  }
  if (any.ValueImage.empty()) {
    body.WriteUB1(kAnyDataNoValue);
  } else {
    body.WriteUB1(kAnyDataValueFollows);
    body.WriteUB4(uint32_t(any.ValueImage.size()));
    body.WriteByteArray(any.ValueImage);
  }
  WriteHeader(w, uint32_t(body.Size()));
  w.WriteByteArray(body.GetBytes());
}

void TNetAnyDataPickler::Unpickle81(TNetImageReader& r, const TNetTypeDescriptor&,
                                    TNetObjectInstance& instance) const {
  auto& any = dynamic_cast<TNetAnyDataInstance&>(instance);
  // Nothing of an earlier value survives into this one.
  any.FreeValues();
  const uint32_t length = ReadHeader(r);
  TNetImageReader body(r.Take(length), length);
  if (body.ReadUB1() == kAnyDataLongVersion) body.ReadUB4();
  body.ReadUB1();
  const uint16_t flags = body.ReadUB2();
  const uint16_t code = body.ReadUB2();
  if ((flags & afUnsupported) != 0) UnsupportedAnyDataType();
  if ((flags & afNumbered) != 0) {
    const uint32_t number = body.ReadUB4();
    if (code != OCI_TYPECODE_OBJECT && number == 1) body.ReadUB1();
    UnsupportedAnyDataType();
  }
  TBytes oid;
  if ((flags & afBuiltIn) == 0 || code == OCI_TYPECODE_REF) {
    oid = body.ReadBytes(kOidSize);
    body.ReadUB2();
  }
  // A type no value of this module can take, or a named type without
  // its OID.
  if (!TNetAnyDataInstance::HoldsTypeCode(code)) UnsupportedAnyDataType();
  const bool named = code == OCI_TYPECODE_OBJECT || code == OCI_TYPECODE_NAMEDCOLLECTION || code == OCI_TYPECODE_OPAQUE;
  if (named && oid.size() != kOidSize) UnsupportedAnyDataType();
  if (body.ReadUB1() != kAnyDataValueFollows) {
    any.SetValueTypeByOID(code, oid, 0);
    return;
  }
  const uint32_t size = body.ReadUB4();
  TBytes value = body.ReadBytes(size);
  any.SetValueTypeByOID(code, oid, size);
  any.ValueImage = std::move(value);
}

// ---------------------------------------------------------------------------
// Collection images

const TNetCollectionPickler& TNetCollectionPickler::Instance() {
  static const TNetCollectionPickler pickler;
  return pickler;
}

void TNetCollectionPickler::Pickle81(TNetImageWriter& w, const TNetTypeDescriptor& type,
                                     TNetObjectInstance& instance) const {
  auto& coll = dynamic_cast<TNetCollectionInstance&>(instance);
  const TNetImageTexts texts(type);
  const TNetObjectParam& element = coll.ElementDescriptor();
  const size_t start = w.Position();
  w.WriteUB1(kCollectionImage);
  w.WriteUB1(kImageVersion);
  const size_t lengthAt = w.Position();
  w.WriteUB1(kLongLength);
  w.WriteUB4(0);  // the length, patched once known
  WriteLength(w, kCollectionPrefixLength);
  w.WriteUB1(kCollectionPrefix);
  w.WriteUB1(0);  // the element-form byte the reader skips
  WriteLength(w, uint32_t(coll.ExistingCount()));
  for (int32_t i = 0; i < coll.Count(); ++i) {
    if (!coll.Exists(i)) continue;
    WriteValue(w, texts, element, coll.GetValuePtr(i), *coll.GetIndicatorPtr(i));
  }
  PatchLength(w, lengthAt, uint32_t(w.Position() - start));
}

void TNetCollectionPickler::Unpickle81(TNetImageReader& r, const TNetTypeDescriptor& type,
                                       TNetObjectInstance& instance) const {
  auto& coll = dynamic_cast<TNetCollectionInstance&>(instance);
  const TNetImageTexts texts(type);
  const uint8_t flags = r.ReadUB1();
  if ((flags & (hfCollection | hfEmptyCollection)) == 0) RaiseNetError(errBadCollectionFlags);
  r.ReadUB1();
  ReadLength(r);
  if ((flags & hfNoPrefix) == 0) {
    const int64_t n = ReadLength(r);
    if (n > 0) r.Skip(size_t(n));
  }
  // Elements of an earlier value never survive into this one.
  coll.FreeValues();
  if ((flags & hfCollection) == 0) return;
  r.ReadUB1();
  const int64_t count = ReadLength(r);
  const TNetObjectParam& element = coll.ElementDescriptor();
  if (auto* varray = dynamic_cast<TNetVarrayInstance*>(&coll)) {
    if (count > int64_t(element.MaxElements)) RaiseNetError(errVarrayFull);
    varray->Reserve(uint32_t(count < 0 ? 0 : count));
  }
  for (int64_t i = 0; i < count; ++i) {
    if (i >= coll.Count() && !coll.Append()) RaiseNetError(errVarrayFull);
    ReadValue(r, texts, element, coll.GetValuePtr(int32_t(i)), coll.GetIndicatorPtr(int32_t(i)));
  }
}

}  // namespace kw
