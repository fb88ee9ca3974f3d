// How the Oracle record set keeps values in records: 16-bit indicators as
// the client library writes them, DATEs in their 7 bytes, value objects of
// the complex kinds, the fetch side buffer, and the Oracle answers to the
// store's value, comparison and sort questions.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "base/KwErrors.h"
#include "memdata/MemData.Blob.h"
#include "oracle/OraConnection.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraHelpers.h"
#include "oracle/OraMessages.h"
#include "oracle/OraRecordSet.h"
#include "oracle/OraRecordSetMessages.h"
#include "oracle/OraValueFile.h"
#include "oracle/OraValueInterval.h"
#include "oracle/OraValueLob.h"
#include "oracle/OraValueNumber.h"
#include "oracle/OraValueTimeStamp.h"
#include "oracle/objects/OraCollection.h"
#include "oracle/objects/OraObject.h"
#include "oracle/objects/OraAnyData.h"
#include "oracle/objects/OraRef.h"
#include "oracle/objects/OraXml.h"

namespace kw {

namespace {

// Copies through memcpy, like the helpers below, because record and side buffer places are plain
// byte offsets without any promise of alignment.
int16_t LoadInt16(const void* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

void StoreInt16(void* p, int16_t v) { std::memcpy(p, &v, 2); }

void* LoadPtr(const void* p) {
  void* v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void StorePtr(void* p, const void* v) { std::memcpy(p, &v, sizeof v); }

bool IsObjectKind(TDataTypeCode t) {
  return t == dtObject || t == dtReference || t == dtArray || t == dtTable || t == dtXML || t == dtOraAnyDataObj;
}

// The kinds whose record slot holds a value object of this layer.
bool IsOraValueObject(TDataTypeCode t) {
  // Depends on the order of the type codes: the LOB and file kinds form one run, and time stamps,
  // intervals and numbers another. Many methods below split the second run with two upper limits,
  // so a new kind has to be placed with those tests in mind.
  return IsObjectKind(t) || t == dtCursor || (t >= dtOraBlobObj && t <= dtOraCFileObj) ||
         (t >= dtOraTimeStampObj && t <= dtOraNumberObj);
}

// An odd value goes up by one and an even one stays: 7 gives 8, 8 gives 8.
int64_t RoundUpEven(int64_t v) { return (v + 1) & ~int64_t{1}; }

}  // namespace

// ---------------------------------------------------------------- layout

void TOCIRecordSet::InitRecordSize() {
  // A new layout: the kept block and the defines are for the old one.
  DropSpareBlock();
  definedBlock_ = nullptr;
  TKwRecordSet::InitRecordSize();
  // The indicator words start on an even offset.
  if (DataSize & 1) {
    // Moving the indicators shifts everything behind them, so the sizes the base class worked out
    // are computed again. A DataSize of 13 becomes 14, the indicator words follow, then one bit
    // per field for change tracking: 9 fields take (9 - 1) / 8 + 1 = 2 bytes. The total is made
    // even as well.
    ++DataSize;
    RecordSize = DataSize + GetIndicatorsSize();
    ChangedFieldsOffset = RecordSize;
    if (TrackChangedFields && Fields->Count() > 0) RecordSize += (Fields->Count() - 1) / 8 + 1;
    if (RecordSize & 1) ++RecordSize;
  }
  // Fields that need conversion count too, as they pass through the side buffer even when the
  // record itself holds no value object for them.
  hasComplexOrSideFields_ = HasComplexFields;
  for (const auto& f : *Fields)
    if (static_cast<TOCIFieldDesc*>(f.get())->NeedsConversion) hasComplexOrSideFields_ = true;
  InitComplexFieldList();
  // Makes the next AllocFetchBuffer lay the side row out again, since the places were computed
  // from the old fields.
  sideLayout_.Valid = false;
}

int16_t* TOCIRecordSet::IndicatorPtr(const TFieldDesc* field, void* recBuf) const {
  auto* rec = static_cast<uint8_t*>(recBuf);
  // Calculated fields keep their indicators behind the record and the calculated data. The field
  // number starts at 1, so number 3 has its word 4 bytes into that area.
  if (field->Kind == fdkCalculated) return reinterpret_cast<int16_t*>(rec + RecordSize + CalcDataSize +
                                                                      (field->ActualFieldNo - 1) * 2);
  return reinterpret_cast<int16_t*>(rec + DataIndicatorOffset(field));
}

// Gives the offset of an indicator word that settles the NULL question on its own, or -1 when a
// value object, a blob or a parent has a say and GetNull has to be asked.
int32_t TOCIRecordSet::PlainIndicatorOffset(const TFieldDesc* field) const {
  const TDataTypeCode t = field->DataType();
  // Time stamps, intervals and numbers kept as objects carry their own
  // NULL state, blobs theirs too (see GetNull).
  if (field->Kind != fdkData || field->HasParent() || field->IsBlob || (t >= dtOraTimeStampObj && t <= dtOraNumberObj))
    return -1;
  return DataIndicatorOffset(field);
}

// ---------------------------------------------------------------- null

bool TOCIRecordSet::GetNull(TFieldDesc* field, void* recBuf) {
  CompleteRecord(recBuf);
  bool isNull;
  if (field->HasParent()) {
    isNull = GetChildFieldIsNull(field, recBuf);
  } else {
    const TDataTypeCode t = field->DataType();
    if (IsObjectKind(t)) {
      // The value object knows, not the indicator word: the fetch writes
      // none for most of these, and a dangling REF reads as NULL.
      auto* value = static_cast<TOraObject*>(GetObjectRef(static_cast<uint8_t*>(recBuf) + field->Offset));
      return !value || value->GetIsNull();
    }
    TSharedObject* obj = (t >= dtOraTimeStampObj && t <= dtOraNumberObj)
                             ? GetObjectRef(static_cast<uint8_t*>(recBuf) + field->Offset)
                             : nullptr;
    if (obj && t <= dtOraTimeStampLTZObj)
      isNull = static_cast<TOraTimeStamp*>(obj)->GetIsNull();
    else if (obj && t <= dtOraIntervalDSObj)
      isNull = static_cast<TOraInterval*>(obj)->GetIsNull();
    else if (obj)
      isNull = static_cast<TOraNumber*>(obj)->GetIsNull();
    else
      isNull = LoadInt16(IndicatorPtr(field, recBuf)) == -1;
  }
  // For a blob a NULL indicator is not the last word: the blob is asked as well and may turn the
  // answer into not NULL. An indicator that says not NULL is accepted as it is.
  if (isNull && field->IsBlob) isNull = GetNullByBlob(field, recBuf);
  return isNull;
}

// Keeps the places that record NULL in step: the indicator word, the flag inside a value object
// and the field's state bit. GetNull reads the object's flag for object kinds, so setting the word
// alone would not change its answer.
void TOCIRecordSet::SetNull(TFieldDesc* field, void* recBuf, bool value) {
  if (field->HasParent()) {
    if (value) {
      PutChildFieldValue(field, recBuf, nullptr, 0);
      return;
    }
    // Not NULL: the attribute's flag is cleared, its value kept.
    const TFieldDesc* top = field;
    while (top->ParentField()) top = top->ParentField();
    // An attribute has no slot of its own; the object in the slot of its outermost parent holds
    // it, and the path leads from there. Without such an object there is nothing to clear.
    if (auto* object = dynamic_cast<TOraObject*>(GetObjectRef(static_cast<uint8_t*>(recBuf) + top->Offset)))
      object->SetAttrIsNull(ChildFieldPath(field), false);
    return;
  }
  StoreInt16(IndicatorPtr(field, recBuf), value ? -1 : 0);
  void* slot = static_cast<uint8_t*>(recBuf) + field->Offset;
  // GetNull also asks the blob before it reports NULL, so old contents must not stay behind.
  if (value && field->IsBlob)
    if (auto* blob = dynamic_cast<TBlob*>(GetObjectRef(slot))) blob->Clear();
  const TDataTypeCode t = field->DataType();
  // A REF, XML or ANYDATA value only becomes NULL: it has no empty
  // non-NULL state to go back to.
  const bool nullOnly = t == dtReference || t == dtXML || t == dtOraAnyDataObj;
  // Clearing NULL on an XML field, for example, changes the indicator and the state bit but leaves
  // the object's own flag, so GetNull still reports NULL until a value is put into it.
  if (IsObjectKind(t) && field->Kind != fdkCalculated && (value || !nullOnly))
    if (auto* object = static_cast<TOraObject*>(GetObjectRef(slot))) object->SetIsNull(value);
  if (t >= dtOraTimeStampObj && t <= dtOraNumberObj && field->Kind != fdkCalculated) {
    if (TSharedObject* obj = GetObjectRef(slot)) {
      if (t <= dtOraTimeStampLTZObj)
        static_cast<TOraTimeStamp*>(obj)->SetIsNull(value);
      else if (t <= dtOraIntervalDSObj)
        static_cast<TOraInterval*>(obj)->SetIsNull(value);
      else
        static_cast<TOraNumber*>(obj)->SetIsNull(value);
    }
  }
  SetFieldStateBit(field, recBuf, !value);
}

// ---------------------------------------------------------------- DATE

// Bytes that are no valid DATE raise the codec's EConvertError: they are
// never read as some other date.
void TOCIRecordSet::DateTimeToExternal(const void* source, void* dest, bool hasParent, TDateFormat format) const {
  // An attribute of an object is not kept as the 7 bytes of a column, so the base class converts
  // it. Everything below works on the day number and the milliseconds within the day, decoded once
  // for all formats.
  if (hasParent) {
    TKwRecordSet::DateTimeToExternal(source, dest, hasParent, format);
    return;
  }
  int32_t day = 0, msecs = 0;
  OraDateToTimeStamp(static_cast<const uint8_t*>(source), day, msecs);
  switch (format) {
    case dfMSecs: {
      // The product is formed in double because it does not fit 32 bits: day 2 at one second past
      // midnight is 2 * 86400000 + 1000 = 172801000, and present-day dates are far beyond the
      // int32 range.
      const double v = static_cast<double>(day) * static_cast<double>(kMSecsPerDay) + msecs;
      std::memcpy(dest, &v, 8);
      break;
    }
    case dfDateTime: {
      const TDateTime v = TimeStampValueToDateTime({msecs, day});
      std::memcpy(dest, &v, 8);
      break;
    }
    // Only one half of the value is given out, as a 4-byte integer: milliseconds since midnight
    // here and the day number for dfDate. The destination must hold 8 bytes for the two formats
    // above.
    case dfTime: std::memcpy(dest, &msecs, 4); break;
    case dfDate: std::memcpy(dest, &day, 4); break;
  }
}

void TOCIRecordSet::ExternalToDateTime(void* dest, const void* source, bool hasParent, TDateFormat format) const {
  if (hasParent) {
    TKwRecordSet::ExternalToDateTime(dest, source, hasParent, format);
    return;
  }
  auto* date = static_cast<uint8_t*>(dest);
  switch (format) {
    case dfMSecs: {
      double v;
      std::memcpy(&v, source, 8);
      MillisecondsToOraDate(v, date);
      break;
    }
    case dfDateTime: {
      TDateTime v;
      std::memcpy(&v, source, 8);
      DateTimeToOraDate(v, date);
      break;
    }
    case dfTime: {
      int32_t ms;
      std::memcpy(&ms, source, 4);
      // A time by itself has no day, but the stored form needs one, so kDateDelta is filled in as
      // the day number.
      MillisecondsToOraDate(static_cast<double>(kDateDelta) * static_cast<double>(kMSecsPerDay) + ms, date);
      break;
    }
    case dfDate: {
      int32_t day;
      std::memcpy(&day, source, 4);
      // A date by itself becomes midnight of that day.
      MillisecondsToOraDate(static_cast<double>(day) * static_cast<double>(kMSecsPerDay), date);
      break;
    }
  }
}

// ---------------------------------------------------------------- value objects

void TOCIRecordSet::CreateComplexField(void* recBuf, TFieldDesc* field) {
  // Puts a fresh value object into an empty slot, which then holds its reference. Anything that
  // can throw between construction and SetObjectRef releases the object itself, as the slot does
  // not know about it yet and FreeComplexField would not find it.
  const TDataTypeCode t = field->DataType();
  void* slot = static_cast<uint8_t*>(recBuf) + field->Offset;
  if (IsObjectKind(t)) {
    // Object values need the live connection, unlike the kinds below, which can be made without a
    // service context and then merely go without a locator or an initialised cursor.
    if (!connection_ || !connection_->Connected) throw Exception(SUnsupportedDisconnectedType);
    SetObjectRef(slot, NewObjectValue(field));
    return;
  }
  TSharedObject* obj = nullptr;
  switch (t) {
    case dtCursor: {
      auto* cursor = new TOraCursor();
      if (svcCtx_) cursor->Init(svcCtx_, command_ ? command_->CallStyle : kCallStyleOCI80);
      obj = cursor;
      break;
    }
    case dtOraBlobObj:
    case dtOraClobObj:
    case dtOraWideClobObj: {
      auto* lob = new TOraLob(svcCtx_);
      try {
        if (t == dtOraBlobObj) {
          lob->CharsetForm = 0;
          lob->LobType = ltBlob;
        } else {
          // The national character set is chosen by the column's subtype, not by the field type:
          // an NCLOB gets form 2, any other character LOB form 1. Whether the text is read as
          // Unicode is a separate choice that follows the field type.
          const bool nclob = field->SubDataType() == dtOraNClobObj;
          lob->CharsetForm = nclob ? 2 : 1;
          lob->LobType = nclob ? ltNClob : ltClob;
          lob->CharsetId = connection_ ? connection_->CharsetId : 0;
          // Keeps the bytes per character between 1 and 4, so a cached length of 0 counts as 1.
          lob->CharLength = static_cast<uint8_t>(std::clamp<int16_t>(cachedCharLength_, 1, 4));
          lob->SetIsUnicode(t == dtOraWideClobObj);
        }
        if (svcCtx_) lob->AllocLob();
        lob->SetCacheContents(command_ ? command_->CacheLobs : true);
        lob->SetCached();
      } catch (...) {
        lob->Release();
        throw;
      }
      obj = lob;
      break;
    }
    case dtOraBFileObj:
    case dtOraCFileObj: {
      auto* file = new TOraFile(svcCtx_);
      try {
        if (svcCtx_) file->AllocLob();
        file->SetCacheContents(command_ ? command_->CacheLobs : true);
        file->EnableNameRollback();
      } catch (...) {
        file->Release();
        throw;
      }
      obj = file;
      break;
    }
    case dtOraTimeStampObj:
    case dtOraTimeStampTZObj:
    case dtOraTimeStampLTZObj: {
      auto* ts = new TOraTimeStamp(svcCtx_, t);
      // Fractional seconds have at most nine digits. The clamp also turns a negative scale into 0
      // before the cast to an unsigned byte would make it large.
      ts->SetPrecision(static_cast<uint8_t>(std::clamp<int16_t>(field->Scale, 0, 9)));
      obj = ts;
      break;
    }
    case dtOraIntervalYMObj:
    case dtOraIntervalDSObj: {
      auto* interval = new TOraInterval(svcCtx_, t);
      // For intervals the leading precision travels in the field's Length and the fractional one
      // in its Scale.
      interval->LeadPrecision = static_cast<uint8_t>(std::min<uint16_t>(field->Length, 9));
      interval->FractionPrecision = static_cast<uint8_t>(std::clamp<int16_t>(field->Scale, 0, 9));
      obj = interval;
      break;
    }
    case dtOraNumberObj:
      obj = new TOraNumber(svcCtx_);
      break;
    default:
      // The base class fills the slot itself, hence the return: the SetObjectRef below would
      // overwrite its object with null.
      TKwRecordSet::CreateComplexField(recBuf, field);
      return;
  }
  SetObjectRef(slot, obj);
}

// Makes the value object for one object-kind field and returns it with a reference that the caller
// puts into the slot. A plain object may come from the spare list that FreeComplexField fills,
// which saves a construction per row.
TOraObject* TOCIRecordSet::NewObjectValue(TFieldDesc* field) {
  // A field's type is an Oracle type descriptor (known without a search
  // of the class tree) or none.
  TObjectType* described = field->ObjectType();
  // The exact type comparison answers the usual case cheaply. A derived descriptor, or none at
  // all, falls to the dynamic_cast, which gives null for a null pointer.
  auto* type = described != nullptr && typeid(*described) == typeid(TOraType) ? static_cast<TOraType*>(described)
                                                                              : dynamic_cast<TOraType*>(described);
  TOraObject* obj = nullptr;
  switch (field->DataType()) {
    case dtObject:
      obj = spareObjects_.Take(type);
      if (obj == nullptr) obj = new TOraObject(type);
      break;
    case dtArray: obj = NewOraArray(type); break;
    case dtTable: obj = NewOraNestTable(type); break;
    case dtReference: obj = new TOraRef(type); break;
    case dtXML: obj = new TOraXML(svcCtx_, type); break;
    case dtOraAnyDataObj: obj = new TOraAnyData(svcCtx_, type); break;
    default: throw Exception(SDataTypeNotSupported);
  }
  try {
    obj->SetSvcCtx(svcCtx_);
    // A collection is fetched into an instance of its own; an object, a
    // REF, an XML document or an ANYDATA gets the one the fetch makes.
    if (field->DataType() == dtArray || field->DataType() == dtTable) obj->AllocObjectFor(svcCtx_);
  } catch (...) {
    obj->Release();
    throw;
  }
  return obj;
}

void TOCIRecordSet::FreeComplexField(void* recBuf, TFieldDesc* field) {
  const TDataTypeCode t = field->DataType();
  if (!IsOraValueObject(t)) {
    TKwRecordSet::FreeComplexField(recBuf, field);
    return;
  }
  void* slot = static_cast<uint8_t*>(recBuf) + field->Offset;
  TSharedObject* obj = GetObjectRef(slot);
  if (!obj) return;
  // The count is read before Release, since the object may be gone afterwards. A plain object with
  // no other holder can be parked for NewObjectValue; the spare list then takes over the slot's
  // reference, so the slot is cleared without a release.
  const bool last = obj->RefCount() == 1;
  if (last && t == dtObject && spareObjects_.Park(obj)) {
    StorePtr(slot, nullptr);
    return;
  }
  obj->Release();
  if (last) StorePtr(slot, nullptr);
}

void TOCIRecordSet::CopyComplexField(void* source, void* dest, TFieldDesc* field) {
  const TDataTypeCode t = field->DataType();
  if (IsObjectKind(t)) {
    auto* from = static_cast<TOraObject*>(GetObjectRef(static_cast<uint8_t*>(source) + field->Offset));
    auto* to = static_cast<TOraObject*>(GetObjectRef(static_cast<uint8_t*>(dest) + field->Offset));
    // The contents are copied from one object into the other, so each record keeps an object of
    // its own. Two slots that already share one object need no copy, and a missing object on
    // either side leaves the destination unchanged.
    if (!from || !to || from == to) return;
    to->Assign(from);
    if (cachedOption19_) to->DisableInstanceFree();
    return;
  }
  if (!(t >= dtOraTimeStampObj && t <= dtOraNumberObj)) {
    if (!IsObjectKind(t)) TKwRecordSet::CopyComplexField(source, dest, field);
    return;
  }
  TSharedObject* from = GetObjectRef(static_cast<uint8_t*>(source) + field->Offset);
  TSharedObject* to = GetObjectRef(static_cast<uint8_t*>(dest) + field->Offset);
  if (!from || !to || from == to) return;
  if (t <= dtOraTimeStampLTZObj)
    static_cast<TOraTimeStamp*>(from)->AssignTo(*static_cast<TOraTimeStamp*>(to));
  else if (t <= dtOraIntervalDSObj)
    static_cast<TOraInterval*>(from)->AssignTo(*static_cast<TOraInterval*>(to));
  else
    static_cast<TOraNumber*>(from)->AssignTo(*static_cast<TOraNumber*>(to));
}

// ---------------------------------------------------------------- comparison

int TOCIRecordSet::CompareFieldValue(const void* value1, int32_t length1, TDataTypeCode dataType,
                                     const void* value2, int32_t length2, TDataTypeCode dataType2, bool hasParent,
                                     bool fixed, TCompareOptions options) {
  // The second value is the field's slot and its type decides the method. The first may be of
  // another type; it is then converted into a temporary of the field's kind, and the sign of the
  // result describes the first value against the second.
  if (dataType2 < dtOraTimeStampObj || dataType2 > dtOraNumberObj)
    return TKwRecordSet::CompareFieldValue(value1, length1, dataType, value2, length2, dataType2, hasParent, fixed,
                                           options);
  TSharedObject* fieldObject = GetObjectRef(value2);
  TSharedObject* temporary = nullptr;
  // Releases only the temporary. When the given value already is an object of the right kind it is
  // borrowed from its slot, and this pointer stays null.
  struct TReleaser {
    TSharedObject*& object;
    ~TReleaser() {
      if (object) object->Release();
    }
  } releaser{temporary};
  // Built from the length and not up to a terminator. A negative length counts as empty.
  auto text = [&]() { return std::string(static_cast<const char*>(value1), static_cast<size_t>(std::max(0, length1))); };
  if (dataType2 <= dtOraTimeStampLTZObj) {
    TOraTimeStamp* given = nullptr;
    if (dataType >= dtOraTimeStampObj && dataType <= dtOraTimeStampLTZObj) {
      given = static_cast<TOraTimeStamp*>(GetObjectRef(value1));
    } else {
      auto* ts = new TOraTimeStamp(svcCtx_, dataType2);
      // Handed over before the conversion, so that text the time stamp refuses does not leak the
      // object.
      temporary = ts;
      if (dataType == dtAnsiString) {
        ts->SetAsString(text());
      } else if (dataType == dtDateTime) {
        TDateTime v;
        std::memcpy(&v, value1, 8);
        ts->SetAsDateTime(v);
      } else {
        KW_ASSERT(false, kOraRecordSetUnit);
      }
      given = ts;
    }
    return given->Compare(*static_cast<TOraTimeStamp*>(fieldObject));
  }
  if (dataType2 <= dtOraIntervalDSObj) {
    TOraInterval* given = nullptr;
    if (dataType == dtOraIntervalYMObj || dataType == dtOraIntervalDSObj) {
      given = static_cast<TOraInterval*>(GetObjectRef(value1));
    } else {
      KW_ASSERT(dataType == dtAnsiString, kOraRecordSetUnit);
      auto* interval = new TOraInterval(svcCtx_, dataType2);
      temporary = interval;
      interval->SetAsString(text());
      given = interval;
    }
    return given->Compare(*static_cast<TOraInterval*>(fieldObject));
  }
  TOraNumber* given = nullptr;
  if (dataType == dtOraNumberObj) {
    given = static_cast<TOraNumber*>(GetObjectRef(value1));
  } else {
    // Each supported type uses the setter that fits it: 64-bit integers keep all their digits
    // through SetAsLargeInt, while a float is widened and shares the setter of double. Any other
    // type is an assertion failure.
    auto* number = new TOraNumber(svcCtx_);
    temporary = number;
    switch (dataType) {
      case dtAnsiString: number->SetAsString(text()); break;
      case dtInt32: {
        int32_t v;
        std::memcpy(&v, value1, 4);
        number->SetAsInteger(v);
        break;
      }
      case dtInt64: {
        int64_t v;
        std::memcpy(&v, value1, 8);
        number->SetAsLargeInt(v);
        break;
      }
      case dtSingle: {
        float v;
        std::memcpy(&v, value1, 4);
        number->SetAsFloat(v);
        break;
      }
      case dtDouble: {
        double v;
        std::memcpy(&v, value1, 8);
        number->SetAsFloat(v);
        break;
      }
      default: KW_ASSERT(false, kOraRecordSetUnit);
    }
    given = number;
  }
  return given->Compare(*static_cast<TOraNumber*>(fieldObject));
}

bool TOCIRecordSet::IsSortableDataType(TDataTypeCode dataType) {
  return (dataType >= dtAnsiString && dataType <= dtWideMemo) || dataType == dtXML ||
         (dataType >= dtOraBlobObj && dataType <= dtOraWideClobObj) ||
         (dataType >= dtOraTimeStampObj && dataType <= dtOraNumberObj);
}

// Names a base kind in which values of an Oracle type are to be sorted. Both size arguments stay
// -1 except for intervals, which are sorted as text of up to 255 characters. XML is treated like a
// character LOB.
bool TOCIRecordSet::GetSortExpression(TFieldDesc* field, int32_t& kind, std::string& text, int32_t& a, int32_t& b) {
  a = -1;
  b = -1;
  switch (field->DataType()) {
    case dtXML:
    case dtOraClobObj: kind = dtMemo; text = "MEMO"; return true;
    case dtOraBlobObj: kind = dtBlob; text = "BLOB"; return true;
    case dtOraWideClobObj: kind = dtWideMemo; text = "WIDEMEMO"; return true;
    case dtOraTimeStampObj:
    case dtOraTimeStampTZObj:
    case dtOraTimeStampLTZObj: kind = dtDateTime; text = "DATETIME"; return true;
    case dtOraNumberObj: kind = dtDouble; text = "DOUBLE"; return true;
    case dtOraIntervalYMObj:
    case dtOraIntervalDSObj: kind = dtAnsiString; text = "VARCHAR"; a = 255; return true;
    default: return TKwRecordSet::GetSortExpression(field, kind, text, a, b);
  }
}

// ---------------------------------------------------------------- external forms

void TOCIRecordSet::GetDataToExternal(TFieldDesc* field, const void* source, uint16_t& length, void* dest,
                                      bool* truncated) {
  const TDataTypeCode t = field->DataType();
  if (t != dtFixedAnsiChar && t != dtFixedWideChar) {
    TKwRecordSet::GetDataToExternal(field, source, length, dest, truncated);
    return;
  }
  if (truncated) *truncated = false;
  // Adding carriage returns can make the text longer, so the result is limited to the field's
  // Length, the truncated flag reports a cut, and length is replaced by the new count.
  if (connection_ && connection_->ConvertEOL) {
    if (t == dtFixedAnsiChar)
      length = static_cast<uint16_t>(AddCRAnsi(static_cast<const char*>(source), length, static_cast<char*>(dest),
                                               field->Length, truncated));
    else
      length = static_cast<uint16_t>(AddCRWide(static_cast<const char16_t*>(source), length,
                                               static_cast<char16_t*>(dest), field->Length, truncated));
    return;
  }
  // The length counts characters. A wide value of 5 copies 10 bytes and then writes a 2-byte
  // terminator, so the destination needs room for one character more than the length.
  const size_t unit = t == dtFixedWideChar ? 2 : 1;
  std::memcpy(dest, source, length * unit);
  std::memset(static_cast<uint8_t*>(dest) + length * unit, 0, unit);
}

void TOCIRecordSet::GetDataAsVariant(const void* valuePtr, uint16_t length, TDataTypeCode dataType,
                                     uint16_t subDataType, bool hasParent, bool fixed, Variant& value,
                                     bool oldValue) {
  switch (dataType) {
    case dtOraBlobObj:
    case dtOraClobObj:
    case dtOraWideClobObj:
      // Shifts the LOB code to the plain blob code at the same distance from dtBlob, which works
      // only while both runs of codes keep the same order.
      TKwRecordSet::GetDataAsVariant(valuePtr, length,
                                     static_cast<TDataTypeCode>(dataType - dtOraBlobObj + dtBlob), subDataType,
                                     hasParent, fixed, value, oldValue);
      return;
    case dtOraTimeStampObj:
    case dtOraTimeStampTZObj:
    case dtOraTimeStampLTZObj:
      if (auto* ts = static_cast<TOraTimeStamp*>(GetObjectRef(valuePtr)))
        value = Variant::FromDate(ts->GetAsDateTime());
      else
        value = Variant::Null();
      return;
    case dtOraIntervalYMObj:
    case dtOraIntervalDSObj:
      if (auto* interval = static_cast<TOraInterval*>(GetObjectRef(valuePtr)))
        value = Variant(interval->GetAsString());
      else
        value = Variant::Null();
      return;
    case dtOraNumberObj:
      // The value leaves as a floating-point number, so digits beyond what a double can hold are
      // rounded.
      if (auto* number = static_cast<TOraNumber*>(GetObjectRef(valuePtr)))
        value = Variant(number->GetAsFloat());
      else
        value = Variant::Null();
      return;
    case dtXML:
      // Here the object may exist and still be NULL, so its own flag is checked along with the
      // pointer.
      if (auto* xml = static_cast<TOraXML*>(GetObjectRef(valuePtr)); xml && !xml->GetIsNull())
        value = Variant(xml->GetAsString());
      else
        value = Variant::Null();
      return;
    case dtOraAnyDataObj:
      if (auto* any = static_cast<TOraAnyData*>(GetObjectRef(valuePtr)); any && !any->GetIsNull())
        value = any->GetAsVariant();
      else
        value = Variant::Null();
      return;
    default:
      TKwRecordSet::GetDataAsVariant(valuePtr, length, dataType, subDataType, hasParent, fixed, value, oldValue);
  }
}

void TOCIRecordSet::PutDataAsVariant(void* dest, void* destLengthPrefix, TDataTypeCode dataType, uint16_t length,
                                     int16_t scale, bool hasParent, const Variant& value, bool raw) {
  if (dataType != dtOraNumberObj) {
    TKwRecordSet::PutDataAsVariant(dest, destLengthPrefix, dataType, length, scale, hasParent, value, raw);
    return;
  }
  // The value is written into the number object already in the slot; none is created here, and an
  // empty slot is reported as a failed conversion.
  auto* number = static_cast<TOraNumber*>(GetObjectRef(dest));
  if (!number) throw EConvertError(SCannotConvertType);
  switch (VarType(value)) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
      number->SetAsInteger(VarToInt32(value));
      break;
    // An unsigned 32-bit value such as 4294967295 does not fit the signed 32-bit setter, so it
    // goes with the 64-bit ones.
    case varLongWord:
    case varInt64:
      number->SetAsLargeInt(VarToInt64(value));
      break;
    case varSingle:
    case varDouble:
    case varCurrency:
    case varString:
    case varUString:
    case varOleStr:
      // Fractions go in as decimal text, the same way as strings do. Variant kinds not listed,
      // NULL among them, raise the conversion error.
      number->SetAsString(VarToStr(value));
      break;
    default:
      throw EConvertError(SCannotConvertType);
  }
}

// ---------------------------------------------------------------- side buffer

uint8_t* TOCIRecordSet::SidePlace(int32_t row, const TOCIFieldDesc* field) const {
  // With a RowSize of 24, the place at offset 8 in row 2 begins at byte 56. The row is widened to
  // 64 bits before multiplying, so large buffers do not overflow. The field must have a place,
  // meaning a FetchOffset that is not -1.
  return static_cast<uint8_t*>(FetchBuffer) + static_cast<int64_t>(row) * RowSize + field->FetchOffset;
}

bool TOCIRecordSet::PackedPlace(const TOCIFieldDesc* field) const {
  const TDataTypeCode t = field->DataType();
  // In a packed layout these three kinds take only the size of an address in the side row instead
  // of room for the full value.
  return packedPlaces_ && field->FetchOffset >= 0 &&
         (t == dtAnsiStringRef || t == dtWideStringRef || t == dtVarBytesRef);
}

bool TOCIRecordSet::PackedInRecord(const TOCIFieldDesc* field) const {
  const TDataTypeCode t = field->DataType();
  // Narrows PackedPlace to fields whose length word is in the record and not in the side row. Wide
  // strings and fixed ANSI strings are left out.
  return PackedPlace(field) && field->HasValueLen && field->FetchLengthOffset < 0 &&
         ((t == dtAnsiStringRef && !field->Fixed) || t == dtVarBytesRef);
}

void TOCIRecordSet::LayOutSideRow() {
  // Gives each complex or converted column its offset in one side row and sums up the row size.
  // Unpacked, an ANSI string of Length 10 takes bytes 0 to 11; a memo of Length 20 then starts at
  // 12, its 21 bytes end at 34 after rounding, the length word sits there, and the row is 36 bytes
  // long.
  sideLayout_ = TSideLayout();
  sideLayout_.Packed = packedPlaces_;
  constexpr int64_t kAddressSize = sizeof(void*);
  int64_t rowSize = 0;
  int32_t refFields = 0;
  for (const auto& owned : *Fields) {
    auto* f = static_cast<TOCIFieldDesc*>(owned.get());
    // An offset of -1 marks a field without a place, and later methods test for it. It is reset
    // for every field so that no place from an earlier layout survives.
    f->FetchOffset = -1;
    f->FetchLengthOffset = -1;
    if (f->HasParent() || f->Kind != fdkData || f->ActualFieldNo < 0 || !(f->IsComplex || f->NeedsConversion))
      continue;
    f->FetchOffset = static_cast<int32_t>(rowSize);
    switch (f->DataType()) {
      case dtAnsiStringRef: rowSize = packedPlaces_ ? rowSize + kAddressSize : RoundUpEven(rowSize + f->Length + 1); break;
      case dtWideStringRef: rowSize += packedPlaces_ ? kAddressSize : f->Length * 2 + 2; break;
      case dtInt64:
      case dtUInt64:
      case dtScaledBCD:
      case dtDecimalBCD:
      case dtOraNumberObj: rowSize += kOCINumberSize; break;
      case dtSQLTimeStamp:
        // A time stamp without a subtype is not fetched through the side row: its place is
        // withdrawn and the row does not grow. Otherwise it takes two 8-byte cells, filled by
        // AllocFetchBuffer.
        if (f->SubDataType() == 0)
          f->FetchOffset = -1;
        else
          rowSize += 16;
        break;
      case dtXML: rowSize += 16; break;
      case dtVarBytesRef: rowSize = packedPlaces_ ? rowSize + kAddressSize : RoundUpEven(rowSize + f->Length); break;
      case dtMemo: {
        const int64_t end = RoundUpEven(rowSize + (f->SubTypeIsBlob ? 8 : f->Length + 1));
        f->FetchLengthOffset = static_cast<int32_t>(end);
        rowSize = end + 2;
        break;
      }
      case dtWideMemo: {
        const int64_t end = rowSize + (f->SubTypeIsBlob ? 8 : f->Length * 2 + 2);
        f->FetchLengthOffset = static_cast<int32_t>(end);
        rowSize = end + 2;
        break;
      }
      default:
        // REF columns are counted because the buffer carries an extra 2-byte cell for each of them
        // in each row, behind all the side rows.
        if (f->DataType() == dtReference) ++refFields;
        rowSize += 8;
        break;
    }
  }
  sideLayout_.RowSize = rowSize;
  sideLayout_.RefFields = refFields;
  // Has to come after the loop, since the check looks at the offsets just assigned.
  sideLayout_.Reusable = SideValuesWrittenByFetch();
  for (const auto& owned : *Fields) {
    const auto* f = static_cast<const TOCIFieldDesc*>(owned.get());
    if (f->DataType() == dtSQLTimeStamp && f->FetchOffset >= 0) sideLayout_.TimeStamps = true;
  }
  sideLayout_.Valid = true;
}

void TOCIRecordSet::AllocFetchBuffer() {
  // Comes first because it may park the current buffer as the spare, which can then be taken
  // straight back below if the size has not changed.
  FreeFetchBuffer();
  RowSize = 0;
  packedPlaces_ = PackedDefinesOffered();
  // The layout is kept between allocations and redone only after a new record layout or a change
  // between packed and unpacked places.
  if (!sideLayout_.Valid || sideLayout_.Packed != packedPlaces_) LayOutSideRow();
  const int64_t rowSize = sideLayout_.RowSize;
  const int32_t refFields = sideLayout_.RefFields;
  refIndicatorCount_ = refFields;
  if (rowSize <= 0) return;
  RowSize = static_cast<int32_t>(rowSize);
  // The side rows come first and the REF indicators after them: a RowSize of 36 with 25 rows and
  // one REF column gives 900 + 50 = 950 bytes.
  const int64_t size = rowSize * FetchRows + int64_t{2} * FetchRows * refFields;
  bufferReusable_ = sideLayout_.Reusable;
  // The spare comes back with its old contents, which is acceptable only because a reusable layout
  // holds nothing but values the fetch writes. It must match in size exactly; otherwise a zeroed
  // block is allocated.
  if (bufferReusable_ && spareBuffer_.Memory && spareBuffer_.Size == size) {
    FetchBuffer = spareBuffer_.Memory;
    spareBuffer_.Memory = nullptr;
    spareBuffer_.Size = 0;
  } else {
    DropSpareBuffer();
    FetchBuffer = std::calloc(1, static_cast<size_t>(size));
  }
  if (!FetchBuffer) throw std::bad_alloc();
  FetchBufferSize = static_cast<int32_t>(size);
  // Remembered because FetchRows may have changed by the time FreeFetchBuffer has to visit the
  // rows that were really set up.
  bufferRows_ = FetchRows;
  if (!sideLayout_.TimeStamps) return;
  for (const auto& owned : *Fields) {
    auto* f = static_cast<TOCIFieldDesc*>(owned.get());
    if (f->DataType() != dtSQLTimeStamp || f->FetchOffset < 0) continue;
    for (int32_t row = 0; row < FetchRows; ++row) {
      uint8_t* place = SidePlace(row, f);
      auto* ts = new TOraTimeStamp(svcCtx_, dtSQLTimeStamp);
      // The owning object goes into the second cell at once, so FreeFetchBuffer can find and
      // release it even if a later step throws. The first cell gets the descriptor that belongs to
      // it.
      StorePtr(place + 8, ts);
      ts->SetPrecision(static_cast<uint8_t>(std::clamp<int16_t>(f->Scale, 0, 9)));
      StorePtr(place, ts->GetOCIDateTime());
    }
  }
}

// True when each place in the side row is a number or string kind. One field of another kind is
// enough to rule out reuse, since its cells may hold objects or descriptors that must not be
// carried over to the next fetch.
bool TOCIRecordSet::SideValuesWrittenByFetch() const {
  for (const auto& owned : *Fields) {
    const auto* f = static_cast<const TOCIFieldDesc*>(owned.get());
    if (f->FetchOffset < 0) continue;
    switch (f->DataType()) {
      case dtAnsiStringRef:
      case dtWideStringRef:
      case dtVarBytesRef:
      case dtInt64:
      case dtUInt64:
      case dtScaledBCD:
      case dtDecimalBCD:
      case dtOraNumberObj:
        break;
      default:
        return false;
    }
  }
  return true;
}

void TOCIRecordSet::FreeFetchBuffer() {
  // A reusable buffer is parked instead of freed. FetchBuffer is then null, so neither the loop
  // below nor the base class touches the memory, and a spare parked earlier is dropped first.
  if (FetchBuffer && RowSize > 0 && bufferReusable_) {
    DropSpareBuffer();
    spareBuffer_.Memory = FetchBuffer;
    spareBuffer_.Size = FetchBufferSize;
    FetchBuffer = nullptr;
  }
  bufferReusable_ = false;
  if (FetchBuffer && RowSize > 0 && Fields) {
    for (const auto& owned : *Fields) {
      auto* f = static_cast<TOCIFieldDesc*>(owned.get());
      if (f->DataType() != dtSQLTimeStamp || f->FetchOffset < 0) continue;
      // The place is worked out from RowSize and the field's offset, so both must still be those
      // of the allocation. That is why RowSize is reset only after the base class has freed the
      // memory.
      for (int32_t row = 0; row < bufferRows_; ++row) {
        auto* ts = static_cast<TOraTimeStamp*>(LoadPtr(SidePlace(row, f) + 8));
        if (ts) ts->Release();
        StorePtr(SidePlace(row, f) + 8, nullptr);
      }
    }
  }
  TKwRecordSet::FreeFetchBuffer();
  RowSize = 0;
  bufferRows_ = 0;
  // Defines into the buffer stay good while it waits as the spare.
  if (definedBuffer_ != spareBuffer_.Memory) definedBuffer_ = nullptr;
}

void TOCIRecordSet::DropSpareBuffer() {
  // Forgets the defines before the memory goes. Otherwise a later buffer at the same address would
  // look as if it had already been defined.
  if (definedBuffer_ == spareBuffer_.Memory) definedBuffer_ = nullptr;
  spareBuffer_.Reset();
}

}  // namespace kw
