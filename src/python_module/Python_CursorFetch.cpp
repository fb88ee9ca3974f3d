// Fetching rows: the walk over the record set's stored rows and the
// conversion of every field value into a Python object.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <typeinfo>
#include <string>

#include "base/KwBcd.h"
#include "base/KwDateUtils.h"
#include "base/KwFormat.h"
#include "base/KwNumber.h"
#include "base/KwPointerUtils.h"
#include "conversion/KwDataTypeMap.Rules.h"
#include "conversion/KwDataTypeMap.Types.h"
#include "conversion/KwTimeStamp.h"
#include "dataaccess/KwFieldDesc.h"
#include "dataaccess/KwRecordSet.h"
#include "memdata/MemData.Blob.h"
#include "memdata/MemData.ObjectTypes.h"
#include "oracle/objects/OraObject.h"
#include "python_module/Python_Binary.h"
#include "python_module/Python_Cursor.h"
#include "python_module/Python_DataTypeMap.h"
#include "python_module/Python_DateTime.h"
#include "python_module/Python_Error.h"
#include "python_module/Python_Module.h"

namespace kw {

namespace {

// FieldToPython fills the two places in order: the field's name, then the type name from
// DbTypeName.
constexpr const char* kSNotSupportedColumn = "cannot fetch column %s: values of type %s are not supported (a type cast can fetch it as another type)";
constexpr const char* kSUnsupportedValueType = "unsupported value type";

// Gives the text for a kind that ValueToPython could not build from the data type it was handed.
// The kinds without a text of their own, such as the date and time ones, share the general
// message.
const char* CannotCreateMessage(TPythonType kind) {
  switch (kind) {
    case ptLong:
      return "cannot create int object from the value";
    case ptFloat:
      return "cannot create float object from the value";
    case ptUnicode:
      return "cannot create Unicode object from the value";
    case ptBytes:
      return "cannot create bytes object from the value";
    case ptBinary:
      return "cannot create Binary object from the value";
    case ptBool:
      return "cannot create bool object from the value";
    default:
      return kSUnsupportedValueType;
  }
}


// Reads the pointer kept in a value slot, for the data types whose slot refers to the text or
// bytes instead of holding them. The slot may lie at any address in a record, so it is not
// dereferenced directly.
const void* LoadPointer(const void* p) { return LoadUnaligned<const void*>(p); }

// Year, month and day of a day number (0001-01-01 is day 1), exactly.
void CivilFromDayNumber(int64_t dayNumber, int& year, int& month, int& day) {
  // CivilFromDays counts from 1970-01-01 as day 0, so the day number is shifted first: 719163
  // becomes 0 and 719164 becomes 1, which is 1970-01-02.
  int64_t y = 0;
  CivilFromDays(dayNumber - 719163, y, month, day);  // 719163: day number of 1970-01-01
  year = static_cast<int>(y);
}

// Gives nullptr for an empty slot and also for an object that is not a blob. The blob readers
// below turn both into None.
TBlob* BlobAt(const void* slot) { return dynamic_cast<TBlob*>(TData::GetObjectRef(slot)); }

// Names a type for the error message. A type unknown to the registry is shown by its number, so
// the message can be built for every field.
std::string DbTypeName(const TFieldDesc* field) {
  if (const TDBTypeInfo* info = DBTypeInfos().FindTypeInfo(field->DBType)) return info->Name;
  return "data type " + std::to_string(field->DataType());
}

}  // namespace

// ---------------------------------------------------------------- text and blobs

PyObject* TPythonCursor::TextToPython(const char* text, Py_ssize_t length) { return Utf8TextToPython(text, length); }

// Decodes at most count UTF-16 units and stops at the first zero unit, so callers may pass the
// capacity of a field as well as an exact length. Text after an embedded zero is not returned.
PyObject* TPythonCursor::UTF16ToPython(const char16_t* chars, Py_ssize_t count) {
  // Record values need not be aligned.
  Py_ssize_t n = 0;
  while (n < count && LoadUnaligned<char16_t>(chars + n) != u'\0') ++n;
  // With the order given as -1 the decoder does not look for a byte order mark, and a leading one
  // stays in the text as a character. The "replace" handler turns a broken surrogate into U+FFFD,
  // so such a value does not fail the fetch.
  int byteOrder = -1;  // host order: little-endian
  return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(chars), n * 2, "replace", &byteOrder);
}

// A missing blob and a NULL blob both give None, while a blob that holds no text gives an empty
// str. The text goes through the virtual TextToPython, so a subclass that decodes text differently
// is followed here too.
PyObject* TPythonCursor::MemoToPython(TBlob* blob) {
  if (!blob || blob->IsNull()) Py_RETURN_NONE;
  const std::string text = blob->GetAsString();
  return TextToPython(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// Goes through UTF16ToPython, so the text ends at its first zero character, unlike the narrow
// form, which passes its full size on.
PyObject* TPythonCursor::WideMemoToPython(TBlob* blob) {
  if (!blob || blob->IsNull()) Py_RETURN_NONE;
  const std::u16string text = blob->GetAsWideString();
  return UTF16ToPython(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// The bytes object is made at its final size and the blob is read straight into it, which saves a
// second copy. Writing into it is allowed only because no other code holds it yet.
PyObject* TPythonCursor::BlobToBytes(TBlob* blob) {
  if (!blob || blob->IsNull()) Py_RETURN_NONE;
  const int64_t size = blob->GetSize();
  PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
  if (!bytes) return nullptr;
  if (size > 0) blob->Read(0, size, PyBytes_AS_STRING(bytes));
  return bytes;
}

// A length of zero or less gives an empty Binary, and the pointer is then not used. The bytes
// object made here is only a step on the way and is dropped on return.
PyObject* TPythonCursor::BytesToBinary(const void* bytes, Py_ssize_t length) {
  PyRef value(PyBytes_FromStringAndSize(length > 0 ? static_cast<const char*>(bytes) : "", length > 0 ? length : 0));
  if (!value) return nullptr;
  return TPythonModuleType::Instance()->BinaryType()->FromBytes(value.get());
}

PyObject* TPythonCursor::BlobToBinary(TBlob* blob) {
  PyRef bytes(BlobToBytes(blob));
  // None and a failed read (nullptr with the error set) pass through unchanged; only real bytes
  // are wrapped.
  if (!bytes || bytes.get() == Py_None) return bytes.release();
  return TPythonModuleType::Instance()->BinaryType()->FromBytes(bytes.get());
}

// ---------------------------------------------------------------- dates

PyObject* TPythonCursor::DateTimeToPython(TPythonType kind, const TPythonTimeStamp& ts) {
  // Each kind uses only its part of the time stamp: a date drops the time of day, and a time drops
  // the date and any offset. Only a datetime carries the offset, and without one it is made with
  // no zone.
  switch (kind) {
    case ptDate:
      return MakePyDate(ts.Year, ts.Month, ts.Day);
    case ptTime:
      return MakePyTime(ts.Hour, ts.Minute, ts.Second, ts.Microsecond);
    default: {
      PyObject* zone = nullptr;
      if (ts.HasOffset && !(zone = FixedOffsetZone(ts.OffsetMinutes))) return nullptr;
      return MakePyDateTime(ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, ts.Microsecond, zone);
    }
  }
}

// ---------------------------------------------------------------- values

PyObject* TPythonCursor::ValueToPython(const void* value, TPythonType kind, uint16_t dataType, uint16_t,
                                       int32_t length) {
  // Two choices are made: kind picks the Python object to build, and dataType tells how the bytes
  // at value are laid out. A pair with no case leaves its inner switch and reaches the throw at
  // the end. The length counts bytes for narrow text and binary data, but 16-bit units for wide
  // text. A nullptr result means that Python has already set the error.
  switch (kind) {
    case ptUnknown:
    case ptNone:
      Py_RETURN_NONE;
    case ptLong:
      switch (dataType) {
        case dtInt8:
          return PyLong_FromLong(LoadUnaligned<int8_t>(value));
        case dtInt16:
          return PyLong_FromLong(LoadUnaligned<int16_t>(value));
        case dtInt32:
          return PyLong_FromLong(LoadUnaligned<int32_t>(value));
        case dtInt64:
          return PyLong_FromLongLong(LoadUnaligned<int64_t>(value));
        case dtUInt8:
          return PyLong_FromUnsignedLong(LoadUnaligned<uint8_t>(value));
        case dtUInt16:
          return PyLong_FromUnsignedLong(LoadUnaligned<uint16_t>(value));
        case dtUInt32:
          return PyLong_FromUnsignedLong(LoadUnaligned<uint32_t>(value));
        case dtUInt64:
          return PyLong_FromUnsignedLongLong(LoadUnaligned<uint64_t>(value));
        default:
          break;
      }
      break;
    case ptFloat:
      switch (dataType) {
        case dtSingle:
          return PyFloat_FromDouble(LoadUnaligned<float>(value));
        case dtDouble:
        case dtCurrency:
          return PyFloat_FromDouble(LoadUnaligned<double>(value));
        case dtExtended:
          return PyFloat_FromDouble(static_cast<double>(Extended80::FromBytes(value).ToLongDouble()));
        case dtScaledBCD:
          // The value is a 64-bit integer counting ten-thousandths: 12345 gives 1.2345.
          return PyFloat_FromDouble(static_cast<double>(LoadUnaligned<int64_t>(value)) / 10000.0);
        case dtDecimalBCD:
          return PyFloat_FromDouble(BcdToDouble(LoadUnaligned<TBcd>(value)));
        default:
          break;
      }
      break;
    case ptUnicode:
      switch (dataType) {
        case dtAnsiString:
        case dtFixedAnsiChar:
        case dtGuid:
          return TextToPython(static_cast<const char*>(value), length);
        // The slot holds a pointer to the text. A null pointer gives an empty str and the length
        // is then ignored; None was settled by the callers before this point.
        case dtAnsiStringRef: {
          const char* text = static_cast<const char*>(LoadPointer(value));
          return TextToPython(text ? text : "", text ? length : 0);
        }
        case dtWideString:
        case dtFixedWideChar:
          return UTF16ToPython(static_cast<const char16_t*>(value), length);
        case dtWideStringRef: {
          const auto* text = static_cast<const char16_t*>(LoadPointer(value));
          return text ? UTF16ToPython(text, length) : PyUnicode_FromStringAndSize("", 0);
        }
        case dtMemo:
          return MemoToPython(BlobAt(value));
        case dtWideMemo:
          return WideMemoToPython(BlobAt(value));
        default:
          break;
      }
      break;
    case ptBytes:
    case ptBinary: {
      const void* bytes = nullptr;
      switch (dataType) {
        case dtFixedBytes:
        case dtVarBytes:
        case dtBytesByPointer:
          bytes = value;
          break;
        case dtVarBytesRef:
          bytes = LoadPointer(value);
          break;
        case dtBlob:
          // A blob has its own NULL test and its own size, so it returns here and does not use
          // length.
          return kind == ptBytes ? BlobToBytes(BlobAt(value)) : BlobToBinary(BlobAt(value));
        default:
          throw Exception(CannotCreateMessage(kind));
      }
      if (kind == ptBinary) return BytesToBinary(bytes, length);
      return PyBytes_FromStringAndSize(bytes && length > 0 ? static_cast<const char*>(bytes) : "",
                                       length > 0 ? length : 0);
    }
    case ptDate:
    case ptTime:
    case ptDateTime: {
      // Fields that a case below does not set keep their defaults, 0001-01-01 at midnight. A
      // dtDate read as a datetime therefore gets the time 00:00:00.
      TPythonTimeStamp ts;
      switch (dataType) {
        case dtDate:
          CivilFromDayNumber(LoadUnaligned<int32_t>(value), ts.Year, ts.Month, ts.Day);
          break;
        case dtTime: {
          // The value counts milliseconds since midnight: 45296789 gives 12:34:56 and 789000
          // microseconds.
          const int32_t ms = LoadUnaligned<int32_t>(value);
          ts.Hour = ms / 3600000;
          ts.Minute = ms / 60000 % 60;
          ts.Second = ms / 1000 % 60;
          ts.Microsecond = ms % 1000 * 1000;
          break;
        }
        case dtDateTime: {
          // The double holds whole milliseconds in the same day count as dtDate. 62135683201500
          // divided by 86400000 gives day 719163, with 1500 left over: 1970-01-01 00:00:01.500000.
          const auto ms = static_cast<int64_t>(LoadUnaligned<double>(value));
          CivilFromDayNumber(ms / 86400000, ts.Year, ts.Month, ts.Day);
          const int64_t t = ms % 86400000;
          ts.Hour = static_cast<int>(t / 3600000);
          ts.Minute = static_cast<int>(t / 60000 % 60);
          ts.Second = static_cast<int>(t / 1000 % 60);
          ts.Microsecond = static_cast<int>(t % 1000 * 1000);
          break;
        }
        case dtSQLTimeStamp:
        case dtSQLTimeStampOffset:
        case dtPySQLTime: {
          // The framework's time stamps count milliseconds, the module's
          // time of day (252) microseconds.
          const auto s = LoadUnaligned<TSQLTimeStamp>(value);
          ts.Year = s.Year;
          ts.Month = s.Month;
          ts.Day = s.Day;
          ts.Hour = s.Hour;
          ts.Minute = s.Minute;
          ts.Second = s.Second;
          // A fraction of 250 becomes 250000 microseconds for the two time stamp types and stays
          // 250 for dtPySQLTime.
          ts.Microsecond = static_cast<int>(dataType == dtPySQLTime ? s.Fractions : s.Fractions * 1000);
          // A time of day has no date, so whatever the record's date fields hold is replaced by
          // valid ones.
          if (dataType == dtPySQLTime) ts.Year = ts.Month = ts.Day = 1;
          if (dataType == dtSQLTimeStampOffset) {
            // The same address is read a second time as the larger record, whose leading part is
            // the plain time stamp loaded above.
            ts.HasOffset = true;
            ts.OffsetMinutes = ZoneOffsetMinutes(LoadUnaligned<TSQLTimeStampOffset>(value));
          }
          break;
        }
        case dtPyTime: {
          const auto t = LoadUnaligned<TPyTimeRec>(value);
          ts.Hour = t.Hour;
          ts.Minute = t.Minute;
          ts.Second = t.Second;
          ts.Microsecond = static_cast<int>(t.Fractions);
          break;
        }
        default:
          throw Exception(kSUnsupportedValueType);
      }
      // These tests refuse pairs that the decoding above accepts. A date may come only from dtDate
      // or dtSQLTimeStamp; a time may come from dtTime, dtSQLTimeStamp, dtPySQLTime or dtPyTime. A
      // datetime takes every type decoded above.
      if (kind == ptDate && dataType != dtDate && dataType != dtSQLTimeStamp) throw Exception(kSUnsupportedValueType);
      if (kind == ptTime && (dataType == dtDate || dataType == dtDateTime || dataType == dtSQLTimeStampOffset))
        throw Exception(kSUnsupportedValueType);
      return DateTimeToPython(kind, ts);
    }
    case ptBool:
      // The value is a 16-bit word and anything but zero is True, so a truth value stored as -1
      // works as well as 1.
      if (dataType == dtBoolean) return PyBool_FromLong(LoadUnaligned<uint16_t>(value) != 0);
      break;
    default:
      break;
  }
  // Reached by every pair of kind and data type without a case. During a fetch, FetchRows catches
  // this C++ exception and sets it as a Python error.
  throw Exception(CannotCreateMessage(kind));
}

// Decimal digits every double holds exactly.
constexpr uint16_t kDoubleDigits = 15;

// Decides once per result how each field is read, so the row walk does no type lookups. The plans
// are kept while the casts, the trimming and the number of fields are unchanged. They hold plain
// pointers to the field objects, and a new set of fields with the same count would pass that test,
// so plansValid_ must be cleared whenever the fields are remade.
void TPythonCursor::MakeFieldPlans() {
  TKwRecordSet& rs = *recordSet_;
  const uint64_t casts = CastState();
  if (plansValid_ && plansCasts_ == casts && plansTrim_ == rs.TrimFixedChar &&
      plans_.size() == static_cast<size_t>(rs.Fields->Count()))
    return;
  TPythonModule* module = TPythonModule::Instance();
  // Cleared before the work and set only at the end: if an exception leaves the list half built,
  // the next fetch builds it again.
  plansValid_ = false;
  plans_.clear();
  for (int32_t i = 0; i < rs.Fields->Count(); ++i) {
    TPythonFieldPlan plan;
    plan.Field = rs.Fields->Items(i);
    auto* kwField = dynamic_cast<TKwFieldDesc*>(plan.Field);
    plan.DataType = plan.Field->DataType();
    // A cast without a length to the kind the column has anyway (a CLOB to
    // str, a TIMESTAMP to datetime) reads the value as it is: the
    // conversion could only cut it (to its mapped length) or round it.
    const bool sameKind = kwField && kwField->Converter && kwField->MapRule &&
                          kwField->MapRule->FieldLength == -1 &&
                          module->GetPythonType(plan.DataType, plan.Field->SubDataType()) ==
                              module->GetPythonType(kwField->GetMappedDataType(), plan.Field->SubDataType());
    // From here on the plan carries the cast's type, so the kind, the buffer and the final
    // conversion all follow the cast and not the column.
    if (kwField && kwField->Converter && !sameKind) {
      plan.KwField = kwField;
      plan.DataType = kwField->GetMappedDataType();
    } else if (plan.Field->HasParent()) {
      // An attribute's date is a date-time number: read in the external
      // form like a column's.
      plan.External = plan.DataType == dtDate || plan.DataType == dtTime || plan.DataType == dtDateTime;
      // A NUMBER(18) attribute qualifies, a NUMBER(15) does not. As a double, 9007199254740993
      // would come back as 9007199254740992, so such a value is first asked for in exact form.
      plan.WideInteger = plan.DataType == dtDouble && plan.Field->SubDataType() == 0 && plan.Field->Scale == 0 &&
                         plan.Field->Length > kDoubleDigits;
      // Attributes can be nested, but only the outermost field has a place for the object in the
      // record. The loop climbs to that column, and the path leads from it back down to the
      // attribute.
      const TFieldDesc* top = plan.Field;
      while (top->ParentField()) top = top->ParentField();
      plan.ObjectOffset = top->Offset;
      plan.Path = rs.ChildFieldPath(plan.Field);
      if (TObjectType* type = top->ObjectType()) {
        try {
          // The plan takes ownership of the chain. It is held by a shared pointer because the plan
          // is copied when it is put into plans_.
          plan.Chain.reset(type->AttributeChainByName(plan.Path));
        } catch (const Exception&) {
          plan.Chain.reset();  // read by its path, which reports the failure
        }
      }
      // Only the kinds whose value the attribute read gives as it is.
      if (plan.Chain && !plan.WideInteger && TOraObject::PlanScalar(plan.Chain.get(), plan.Scalar) &&
          plan.Scalar.Leaf->DataType != plan.DataType)
        plan.Scalar = TOraObject::TScalarPlan();
    } else {
      plan.External = plan.DataType == dtDate || plan.DataType == dtTime || plan.DataType == dtDateTime;
      // Set only for plain columns. Cast columns and object attributes are never trimmed through
      // the plan.
      plan.Trim = plan.Field->Fixed && rs.TrimFixedChar &&
                  (plan.DataType == dtAnsiString || plan.DataType == dtFixedAnsiChar ||
                   plan.DataType == dtWideString || plan.DataType == dtFixedWideChar);
    }
    // Must follow the choice of DataType above, since a cast can change the kind, and must come
    // before the tests below, which depend on it.
    plan.Kind = module->GetPythonType(plan.DataType, plan.Field->SubDataType());
    // The base class version does nothing, so Stored stays nullptr there and the value goes
    // through FieldToPython. Fields that need a cast, a parent object or trimming are kept out
    // because the direct read does none of that work.
    if (!plan.KwField && !plan.Field->HasParent() && !plan.Trim && plan.Kind != ptUnknown) PlanStoredValue(plan);
    // LOB attributes are left out because they need the record set's own NULL test, which
    // FieldToPython makes.
    plan.InPlace = !plan.KwField && plan.Field->HasParent() && !plan.Field->IsBlob && plan.Kind != ptUnknown &&
                   !plan.WideInteger && plan.Scalar.Leaf != nullptr;
    plan.ObjectColumn = plan.Kind == ptUnknown && plan.DataType == dtObject && !plan.Field->HasParent();
    plans_.push_back(plan);
  }
  // The image texts belong to the previous plans, whose indexes and entries no longer apply, so
  // they are collected anew.
  imageObject_ = nullptr;
  imageTexts_.clear();
  imageTextsOffset_ = -1;
  for (TPythonFieldPlan& p : plans_) {
    if (!p.InPlace) continue;
    // The first attribute read in place decides which object column has its texts read with the
    // image. With in-place text attributes at offsets 40, 40 and 96, the first two can get the
    // indexes 0 and 1, while the third keeps -1 and reads its text through SlotText.
    if (imageTextsOffset_ < 0) imageTextsOffset_ = p.ObjectOffset;
    if (p.ObjectOffset == imageTextsOffset_ && p.Kind == ptUnicode &&
        (p.DataType == dtAnsiString || p.DataType == dtWideString) && p.Scalar.Entry >= 0 &&
        p.Scalar.Leaf->SubDataType != dtVarBytes) {
      // Must be taken before the push below: the current size is the index the new entry will get.
      p.TextIndex = int32_t(imageTexts_.size());
      imageTexts_.push_back({ub4(p.Scalar.Entry), ub4(p.Scalar.ValueOffset), nullptr, 0});
    }
  }
  // The list stays empty if even one column lacks a converter, and also if there are no columns.
  // FetchRows takes an empty list as the sign to go plan by plan.
  storedColumns_.clear();
  if (std::all_of(plans_.begin(), plans_.end(), [](const TPythonFieldPlan& p) { return p.Stored != nullptr; }))
    for (const TPythonFieldPlan& p : plans_)
      storedColumns_.push_back({p.Stored, p.NullOffset, p.ValueOffset, p.LengthOffset >= 0 ? p.LengthOffset : p.NullOffset});
  plansValid_ = true;
  plansCasts_ = casts;
  plansTrim_ = rs.TrimFixedChar;
}

// Reads one attribute from the object's image without the general lookup. False means that this
// way does not fit and result was not touched. True means that the attribute was handled, and a
// nullptr result then stands for a Python error already set.
bool TPythonCursor::PlannedAttributeToPython(const TPythonFieldPlan& plan, void* record, PyObject*& result) {
  TSharedObject* held = TData::GetObjectRef(static_cast<uint8_t*>(record) + plan.ObjectOffset);
  // A slot without an object is left to the general read, which gives None for it.
  if (held == nullptr) return false;
  // The row's image object passed the class test when its image was read.
  if (held != imageObject_) {
    // The class must be exactly TOraObject: the cast below relies on it, and any other object goes
    // to the general read.
    if (typeid(*held) != typeid(TOraObject)) return false;
    // The image is read for the first attribute of an object and reused by the ones that follow. A
    // failed read is remembered in imageOk_ too, so it is not tried again for each attribute. A
    // row that alternates between two object columns reads the image anew at each change.
    imageObject_ = held;
    const bool texts = plan.ObjectOffset == imageTextsOffset_ && !imageTexts_.empty();
    image_.Texts = texts ? imageTexts_.data() : nullptr;
    image_.TextCount = texts ? uint32_t(imageTexts_.size()) : 0;
    imageOk_ = static_cast<TOraObject*>(held)->GetImageBase(image_);
  }
  auto* object = static_cast<TOraObject*>(held);
  // The plan's offsets were worked out for one owner type. An object of another type would be read
  // at the wrong places, so it takes the general read.
  if (!imageOk_ || image_.Type != plan.Scalar.Owner) return false;
  uint8_t* slot = TOraObject::PlannedSlot(image_, plan.Scalar);
  // No slot means that the attribute is NULL, which is a finished answer and not a reason to fall
  // back.
  if (slot == nullptr) {
    result = Py_NewRef(Py_None);
    return true;
  }
  TAttribute* a = plan.Scalar.Leaf;
  switch (plan.DataType) {
    case dtInt32:
      // The kind is tested before the object is made: if the module maps this type to something
      // else, the general conversion decides.
      if (plan.Kind != ptLong) return false;
      result = PyLong_FromLong(static_cast<int32_t>(object->SlotAsInteger(a, slot, 4)));
      return true;
    case dtInt64:
      if (plan.Kind != ptLong) return false;
      result = PyLong_FromLongLong(object->SlotAsInteger(a, slot, 8));
      return true;
    case dtDouble:
      if (plan.Kind != ptFloat) return false;
      result = PyFloat_FromDouble(object->SlotAsFloat(a, slot));
      return true;
    case dtAnsiString:
    case dtWideString: {
      if (plan.Kind != ptUnicode) return false;
      const uint8_t* text = nullptr;
      uint32_t size = 0;
      // The text found along with the image is preferred. The marker kNoImageText, or an attribute
      // without an index, means that the text has to be looked up through its slot.
      if (plan.TextIndex >= 0 && image_.Texts != nullptr &&
          image_.Texts[plan.TextIndex].Size != ociobj::kNoImageText) {
        text = image_.Texts[plan.TextIndex].Text;
        size = image_.Texts[plan.TextIndex].Size;
      } else if (!object->SlotText(plan.Scalar, slot, text, size)) {
        return false;
      }
      // The size is in bytes, so wide text is halved to get characters. The limit 0xFFFF is the
      // largest length that fits the 16-bit length of the general read.
      const bool wide = plan.DataType == dtWideString;
      // Longer values take the general read, which refuses them.
      if ((wide ? size / 2 : size) > 0xFFFF) return false;
      if (text == nullptr || size == 0) {
        result = PyUnicode_FromStringAndSize("", 0);
        return true;
      }
      result = wide ? UTF16ToPython(reinterpret_cast<const char16_t*>(text), size / 2)
                    : TextToPython(reinterpret_cast<const char*>(text), size);
      return true;
    }
    default:
      return false;
  }
}

// Converts one field by whichever way its plan names: cast, object attribute, external date form
// or plain value. Each way leaves value pointing into the record, the conversion buffer or memory
// returned by the object, and ValueToPython then builds the Python object from it. The buffer is
// shared by all fields, so a value must be converted before the next one is read.
PyObject* TPythonCursor::FieldToPython(const TPythonFieldPlan& plan, void* record) {
  TKwRecordSet& rs = *recordSet_;
  TFieldDesc* field = plan.Field;
  const TDataTypeCode dataType = plan.DataType;
  // An object column gives None in its own place, NULL or not.
  if (plan.Kind == ptUnknown && dataType == dtObject && !field->HasParent()) Py_RETURN_NONE;
  // An attribute's read says itself whether it is NULL; only a LOB
  // attribute needs the full test (a LOB holding data is not NULL).
  if ((!field->HasParent() || field->IsBlob) && rs.GetNull(field, record)) Py_RETURN_NONE;
  if (plan.Kind == ptUnknown) {
    // An object or array column gives None in its own place, its
    // attributes follow as fields of their own; any other value the module
    // cannot carry (a nested table, a REF, an XML document) is refused
    // rather than mistaken for NULL.
    if (dataType == dtObject || dataType == dtArray) Py_RETURN_NONE;
    // The NULL test above skips attributes that are not LOBs, so it is made here before the type
    // is refused: a NULL of an unsupported type gives None, and only a real value raises.
    if (field->HasParent() && rs.GetNull(field, record)) Py_RETURN_NONE;
    throw EPythonClassError("NotSupportedError", Format(kSNotSupportedColumn, {field->Name, DbTypeName(field)}));
  }
  const void* value = nullptr;
  int32_t length = 0;
  void* childValue = nullptr;
  bool freeChild = false;
  if (plan.KwField) {
    // A cast column: its value converted into the cast's type, in the
    // conversion buffer; a blob kind is written into a blob of its own.
    const int32_t size = rs.GetBufferSize(dataType, plan.KwField->GetMappedLength());
    // The extra 16 bytes keep the buffer usable where the record set reports no positive size for
    // the type.
    void* buffer = Buffer(static_cast<size_t>(size > 0 ? size : 0) + 16);
    if (dataType == dtBlob || dataType == dtMemo || dataType == dtWideMemo) {
      // The blob is owned by this scope and the buffer gets only a plain pointer to it. That is
      // why this branch returns here: the conversion must finish before the reference is dropped.
      const Ref<TBlob> blob = Ref<TBlob>::Adopt(new TCompressedBlob(dataType == dtWideMemo));
      TBlob* cell = blob.get();
      // Makes the buffer look like a blob slot of a record, which is the form BlobAt reads.
      std::memcpy(buffer, &cell, sizeof cell);
      rs.GetMappedDataToExternal(plan.KwField, record, buffer, length);
      return ValueToPython(buffer, plan.Kind, dataType, field->SubDataType(), length);
    }
    rs.GetMappedDataToExternal(plan.KwField, record, buffer, length);
    value = buffer;
  } else if (field->HasParent()) {
    // A nullptr from the exact read goes on to the ordinary ways below, which give the value as a
    // double.
    if (plan.WideInteger)
      if (PyObject* exact = WideIntegerToPython(field, record)) return exact;
    if (plan.Scalar.Leaf != nullptr) {
      PyObject* planned = nullptr;
      if (PlannedAttributeToPython(plan, record, planned)) return planned;
    }
    uint16_t childLength = 0;
    // These defaults cover a column without a usable object: no read takes place, the value counts
    // as blank, and there is nothing to free.
    bool blank = true, noCopy = true;
    // An object column holds an Oracle object (the usual case, known
    // without a search of the class tree) or some other object value.
    TSharedObject* held = TData::GetObjectRef(static_cast<uint8_t*>(record) + plan.ObjectOffset);
    TDBObject* object = held != nullptr && typeid(*held) == typeid(TOraObject) ? static_cast<TOraObject*>(held)
                                                                              : dynamic_cast<TDBObject*>(held);
    if (object) object->GetAttributeValueAt(plan.Chain.get(), plan.Path, childValue, childLength, blank, noCopy);
    // When the object made a copy of the value, freeing it is up to this method, on every way out.
    freeChild = !noCopy;
    if (blank || !childValue) {
      if (freeChild) std::free(childValue);
      Py_RETURN_NONE;
    }
    value = childValue;
    length = childLength;
    if (plan.External) {
      void* buffer = Buffer(16);
      // The guard at the end of the method does not exist yet, so a failed conversion frees the
      // copy by hand. On success the copy is freed at once, because the buffer now holds the
      // value, and the flag is cleared so that the guard does not free it again.
      try {
        rs.DateTimeToExternal(childValue, buffer, true,
                              dataType == dtDate ? dfDate : dataType == dtTime ? dfTime : dfMSecs);
      } catch (...) {
        if (freeChild) std::free(childValue);
        throw;
      }
      if (freeChild) std::free(childValue);
      freeChild = false;
      childValue = nullptr;
      value = buffer;
    }
  } else if (plan.External) {
    void* buffer = Buffer(16);
    rs.DateTimeToExternal(rs.FieldValuePtr(field, record), buffer, false,
                          dataType == dtDate ? dfDate : dataType == dtTime ? dfTime : dfMSecs);
    value = buffer;
  } else {
    value = rs.FieldValuePtr(field, record);
    // A field with a length word is taken at that length. Text without one ends at its first zero
    // or at the field's full length, whichever comes first, and fixed bytes use the whole field.
    if (field->HasValueLen) {
      length = LoadUnaligned<uint16_t>(rs.FieldLengthPtr(field, record));
    } else if (dataType == dtAnsiString || dataType == dtFixedAnsiChar) {
      length = static_cast<int32_t>(strnlen(static_cast<const char*>(value), field->Length));
    } else if (dataType == dtWideString || dataType == dtFixedWideChar) {
      while (length < field->Length && LoadUnaligned<char16_t>(static_cast<const char16_t*>(value) + length) != u'\0') ++length;
    } else if (dataType == dtFixedBytes) {
      length = field->Length;
    }
    // Fixed-length text loses its padding when the record set trims it.
    if (plan.Trim) {
      // A CHAR(5) value "AB" is stored with three blanks and its length goes from 5 to 2. A value
      // of blanks only becomes an empty str, not None. Only trailing spaces are cut, no other
      // white space.
      if (dataType == dtAnsiString || dataType == dtFixedAnsiChar)
        while (length > 0 && static_cast<const char*>(value)[length - 1] == ' ') --length;
      else
        while (length > 0 && LoadUnaligned<char16_t>(static_cast<const char16_t*>(value) + length - 1) == u' ') --length;
    }
  }
  // Frees a copied attribute value after the conversion, also when ValueToPython throws. The value
  // is needed until then, since the Python object is built from it in the return statement.
  struct FreeChild {
    void* p;
    bool on;
    ~FreeChild() {
      if (on) std::free(p);
    }
  } freeGuard{childValue, freeChild};
  return ValueToPython(value, plan.Kind, dataType, field->SubDataType(), length);
}

// ---------------------------------------------------------------- the walk

namespace {

// A planned value: the NULL test and the read in place.
inline PyObject* StoredToPython(const TPythonFieldPlan& plan, const uint8_t* record) {
  // The indicator is tested first, so the converter is never called for a NULL. A column without a
  // length word passes 0.
  if (LoadUnaligned<int16_t>(record + plan.NullOffset) == -1) return Py_NewRef(Py_None);
  const int32_t length = plan.LengthOffset >= 0 ? LoadUnaligned<uint16_t>(record + plan.LengthOffset) : 0;
  return plan.Stored(record + plan.ValueOffset, length);
}

}  // namespace

// The columns must match plans_ in number and order, because a value that its converter declines
// is looked up there by the same index. If a value fails, the exception leaves the tuple partly
// filled and the caller's reference disposes of it.
void TPythonCursor::StoredRowToPython(const TPythonStoredColumn* columns, Py_ssize_t n, const uint8_t* record,
                                      PyObject* row) {
  for (Py_ssize_t j = 0; j < n; ++j) {
    const TPythonStoredColumn& c = columns[j];
    PyObject* item;
    if (LoadUnaligned<int16_t>(record + c.NullOffset) == -1) {
      item = Py_NewRef(Py_None);
    } else {
      // The length word is read without a test for every column. This works because a column
      // without one was given the offset of its indicator instead.
      item = c.Convert(record + c.ValueOffset, LoadUnaligned<uint16_t>(record + c.LengthOffset));
      if (!item) {
        // A value the converter leaves to the general path.
        if (PyErr_Occurred()) throw EPythonError();
        item = FieldToPython(plans_[static_cast<size_t>(j)], const_cast<uint8_t*>(record));
        if (!item) throw EPythonError();
      }
    }
    // The tuple takes over the reference, so item must not be released here. This way of filling
    // is allowed only while the tuple is new and unseen by other code.
    PyTuple_SET_ITEM(row, j, item);
  }
}

// Places a fetchmany list is made with at most.
constexpr Py_ssize_t kListRoom = 4096;

namespace {

// Rows ahead of the walk whose object values, and then their instances,
// are read into the cache (each is an allocation of its own).
constexpr int kValuesAhead = 8;
// Must stay below kValuesAhead. At row 10 the object value of row 18 and the instance of row 14
// are requested. The value of row 14 was requested four rows earlier, so following it to its
// instance should not stall.
constexpr int kInstancesAhead = 4;

// The item count rows after item, or nullptr past the last.
inline PItemHeader ItemAhead(PItemHeader item, int count) {
  for (; count > 0 && item != nullptr; --count) item = item->Next;
  return item;
}

// The items the read-ahead of the walk's last row took, kept for the next
// row: while the walk steps to the item that followed (no fetch between,
// which would have relinked the list), each moves one item on.
struct TObjectsAhead {
  PItemHeader Row = nullptr;
  PItemHeader Next = nullptr;  // Row->Next as it was then
  PItemHeader Instance = nullptr;
  PItemHeader Value = nullptr;
};

// Affects only speed, never the result. The first row walks four links to the instance item and
// four more to the value item; after that each row moves both on by one link.
void PrefetchObjectsAhead(TKwRecordSet& rs, PItemHeader item, int64_t objectOffset, TObjectsAhead& ahead) {
  // The kept items are followed only if this test holds. Comparing the links in both directions
  // shows that the list was not rebuilt since the last row; otherwise they are found again from
  // the current item.
  const bool stepped = ahead.Next != nullptr && item == ahead.Next && item->Prev == ahead.Row;
  ahead.Instance = stepped && ahead.Instance != nullptr ? ahead.Instance->Next : ItemAhead(item, kInstancesAhead);
  ahead.Value = stepped && ahead.Value != nullptr ? ahead.Value->Next
                                                 : ItemAhead(ahead.Instance, kValuesAhead - kInstancesAhead);
  ahead.Row = item;
  ahead.Next = item->Next;
  // Near the end of the list there is nothing left to request, and the value item, being further
  // on, is missing as well.
  if (ahead.Instance == nullptr) return;
  const TSharedObject* held =
      TData::GetObjectRef(static_cast<uint8_t*>(rs.ItemRecord(ahead.Instance)) + objectOffset);
  if (held != nullptr && typeid(*held) == typeid(TOraObject))
    static_cast<const TOraObject*>(held)->PrefetchInstance();
  if (ahead.Value == nullptr) return;
  held = TData::GetObjectRef(static_cast<uint8_t*>(rs.ItemRecord(ahead.Value)) + objectOffset);
  if (held != nullptr) TOraObject::PrefetchValue(held);
}

}  // namespace

// Walks on from the record set's current position, turns each row into a tuple and moves
// rowNumber_ along. With fmAll count is ignored. With fmOne it has to be 1, since only the last
// row read is kept. On failure the result is nullptr with the Python error set, and state_ is left
// as it was.
PyObject* TPythonCursor::FetchRows(TPythonCursorFetchMode mode, int32_t count) {
  TKwRecordSet& rs = *recordSet_;
  // Must run before anything below reads plans_ or storedColumns_, as it may rebuild both.
  MakeFieldPlans();
  const Py_ssize_t n = static_cast<Py_ssize_t>(plans_.size());
  const TPythonStoredColumn* stored = storedColumns_.empty() ? nullptr : storedColumns_.data();
  // The object column the attribute reads in place use, if any.
  int64_t objectOffset = -1;
  for (const TPythonFieldPlan& plan : plans_)
    if (plan.InPlace) {
      // Only the first such object column is read ahead. Attributes of other object columns are
      // still converted, just without the early requests.
      objectOffset = plan.ObjectOffset;
      break;
    }
  // Where the call began: a failed conversion goes back there.
  const PItemHeader startItem = rs.GetCurrentItem();
  const bool startAtBegin = rs.GetBOF() || !startItem;
  const int32_t startRow = rowNumber_;
  PyRef rows;
  PyRef row;
  int32_t fetched = 0;
  Py_ssize_t room = 0;
  bool moved = false;
  TObjectsAhead ahead;
  try {
    if (mode != fmOne) {
      // fetchmany's rows go into places made up front (a bounded number;
      // any beyond are appended); places left over are cut off at the end.
      room = mode == fmMany ? std::min<Py_ssize_t>(count, kListRoom) : 0;
      rows.reset(PyList_New(room));
      if (!rows) throw EPythonError();
    }
    while (mode == fmAll || fetched < count) {
      // Rows already in the list are stepped to directly. GetNextRecord is called only when the
      // list has no next item and the end has not been reached, and the end is tested again after
      // it.
      PItemHeader item = rs.StepToListedNext();
      if (!item) {
        if (rs.GetEOF()) break;
        rs.GetNextRecord(nullptr);
        if (rs.GetEOF() || !(item = rs.GetCurrentItem())) break;
      }
      // Set before the conversion, so that the error handling can tell a row that failed to
      // convert from a failure to reach a row at all.
      moved = true;
      void* record = rs.ItemRecord(item);
      if (objectOffset >= 0) PrefetchObjectsAhead(rs, item, objectOffset, ahead);
      // The object read for the last row may have been changed or replaced at the same address, so
      // its image must not be taken for this row's.
      imageObject_ = nullptr;
      row.reset(PyTuple_New(n));
      if (!row) throw EPythonError();
      if (stored != nullptr) {
        StoredRowToPython(stored, n, static_cast<const uint8_t*>(record), row.get());
      } else {
        for (Py_ssize_t j = 0; j < n; ++j) {
          const TPythonFieldPlan& plan = plans_[static_cast<size_t>(j)];
          PyObject* item = nullptr;
          if (plan.Stored)
            item = StoredToPython(plan, static_cast<const uint8_t*>(record));
          else if (plan.ObjectColumn)
            item = Py_NewRef(Py_None);
          else if (!plan.InPlace || !PlannedAttributeToPython(plan, record, item))
            item = FieldToPython(plan, record);
          // A direct read may give nullptr without an error to say that it leaves the value to the
          // general path. With an error set there is no second try.
          if (!item && !PyErr_Occurred()) item = FieldToPython(plan, record);
          if (!item) throw EPythonError();
          PyTuple_SET_ITEM(row.get(), j, item);
        }
      }
      // Both counters move only after the whole row was converted, so a row that fails halfway is
      // not counted.
      ++fetched;
      ++rowNumber_;
      if (mode != fmOne) {
        // A place made up front takes over the tuple's reference, while an append adds its own, so
        // the tuple is released here in the second case. Appending starts only once all the places
        // are filled, which keeps the rows in order.
        if (fetched <= room) {
          PyList_SET_ITEM(rows.get(), fetched - 1, row.release());
        } else {
          if (PyList_Append(rows.get(), row.get()) < 0) throw EPythonError();
          row.reset();
        }
      }
    }
  } catch (const std::exception& e) {
    // If a call that began at row 20 fails on its third row, rowNumber_ goes back to 20 and the
    // two good rows can be fetched again. If it fails on its first row, rowNumber_ becomes 21 and
    // the next call starts after the bad row.
    if (fetched > 0) {
      // Rows converted in this call are not lost: the position goes back
      // to where the call began, and they come again with the next fetch.
      if (startAtBegin || !rs.SetToItem(startItem)) rs.SetToBegin();
      rowNumber_ = startRow;
    } else if (moved) {
      // The first row met could not be converted: it is reported once and
      // passed, so that fetching can go on after it.
      ++rowNumber_;
    }
    // The exception ends here as a Python error, because C++ exceptions must not pass into the
    // interpreter. The rows collected so far are dropped with their references.
    ErrorHandler().RaiseFromException("OperationalError", e);
    return nullptr;
  }
  // The state follows the record set's end mark and not the number of rows given, so a call that
  // returns fewer rows than asked, or none, is still a success.
  state_ = rs.GetEOF() ? psFetched : psFetching;
  // The tuple is empty only if no row was reached, and fetchone then gives None.
  if (mode == fmOne) return row ? row.release() : PyNewRef(Py_None);
  // The places not filled hold nothing: the list ends before them.
  if (fetched < room) Py_SET_SIZE(rows.get(), fetched);
  return rows.release();
}

}  // namespace kw
