#include "python_module/Python_OracleCursor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/CLRClasses.Encoding.h"
#include "base/KwBcd.h"
#include "base/KwDateUtils.h"
#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "dataaccess/KwCommand.h"
#include "dataaccess/KwPropCodes.h"
#include "dataaccess/KwRecordSet.h"
#include "memdata/MemData.Blob.h"
#include "memdata/MemData.TimeStampServices.h"
#include "oracle/OraCommand.h"
#include "oracle/OraCursor.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraParamDesc.h"
#include "oracle/OraPropCodes.h"
#include "oracle/OraRecordSet.h"
#include "oracle/OraValueLob.h"
#include "oracle/OraValueNumber.h"
#include "oracle/OraValueTimeStamp.h"
#include "oracle/client/OraNumber.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/objects/OraObject.h"
#include "python_module/Python_Consts.h"
#include "dataaccess/KwFieldDesc.h"
#include "python_module/Python_DateTime.h"
#include "python_module/Python_Description.h"
#include "python_module/Python_Error.h"
#include "python_module/Python_Module.h"

namespace kw {

namespace {

constexpr const char* kSNoProcedure = "no procedure specified";
constexpr const char* kSInvalidProcedure = "invalid procedure specified";
constexpr const char* kSForeignCursor =
    "a REF CURSOR parameter's rows come back on the cursor that runs the statement: pass that cursor as its value";

// PL/SQL's largest VARCHAR2 and RAW: the room an output parameter gets.
constexpr int32_t kPlsqlMaxBytes = 32767;
// The size an input parameter's descriptor is given at most (values grow
// their buffers as they are set).
constexpr int64_t kMaxParamSize = 2000;
// The magnitude from which a double is no Oracle NUMBER.
constexpr double kNumberLimit = 1e126;
// Whether NUMBER holds the double: finite, below kNumberLimit and, unless
// zero, no smaller than NUMBER's smallest magnitude (it would become 0).
inline bool NumberHolds(double d) {
  const double m = std::fabs(d);
  return m < kNumberLimit && (m >= 1e-130 || m == 0);
}
constexpr const char* kSFloatOutOfRange = "cannot create value from the float object: %s is outside the range of NUMBER";
constexpr const char* kSNotExactFloat =
    "cannot create value from the %s object: %s is no float exactly, and a float before it made its parameter a "
    "float; bind such values as str";
// Database-type ids of the character columns: Char, Varchar2, NChar,
// NVarchar2.
constexpr uint16_t kDbChar = 101, kDbNVarchar2 = 104;

bool IsLobType(uint16_t t) {
  return t == dtBlob || t == dtMemo || t == dtWideMemo || t == dtOraBlobObj || t == dtOraClobObj ||
         t == dtOraWideClobObj || t == dtOraNClobObj;
}

bool IsTimeStampObject(uint16_t t) {
  return t == dtOraTimeStampObj || t == dtOraTimeStampTZObj || t == dtOraTimeStampLTZObj;
}

bool IsNationalType(uint16_t t) { return t == dtOraNVarChar || t == dtOraWideNVarChar || t == dtOraNClobObj; }

bool IsTextOrBytes(uint16_t t) {
  return t == dtAnsiString || t == dtWideString || t == dtFixedAnsiChar || t == dtFixedWideChar ||
         t == dtFixedBytes || t == dtVarBytes;
}

TSharedObject* ObjectAt(const void* slot) { return TData::GetObjectRef(slot); }

// The zone offset of a time stamp as minutes east of UTC.
int OffsetMinutes(int hour, int minute) {
  if (hour < 0 || minute < 0) return -(std::abs(hour) * 60 + std::abs(minute));
  return hour * 60 + minute;
}

PyObject* CursorCallProc(PyObject* self, PyObject* args) {
  auto* record = reinterpret_cast<TPythonCursorRecord*>(self);
  TPythonCursor* impl = record->impl;
  if (!impl) {
    ModuleErrorHandler().RaiseError("InterfaceError", "the cursor already closed");
    return nullptr;
  }
  if (!impl->CheckState(psExecuted)) return nullptr;
  const Py_ssize_t n = PyTuple_GET_SIZE(args);
  if (n == 0) {
    impl->ErrorHandler().RaiseError("ProgrammingError", kSNoProcedure);
    return nullptr;
  }
  PyObject* nameObject = PyTuple_GET_ITEM(args, 0);
  std::string name;
  if (PyUnicode_Check(nameObject)) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(nameObject, &size);
    if (!utf8) return nullptr;
    size_t b = 0, e = static_cast<size_t>(size);
    while (b < e && static_cast<unsigned char>(utf8[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(utf8[e - 1]) <= ' ') --e;
    name.assign(utf8 + b, e - b);
  }
  if (name.empty()) {
    impl->ErrorHandler().RaiseError("ProgrammingError", kSInvalidProcedure);
    return nullptr;
  }
  PyObject* old = record->description;
  record->description = PyNewRef(Py_None);
  Py_XDECREF(old);
  PyRef holder;
  PyObject* params = nullptr;
  if (n == 2) {
    params = PyTuple_GET_ITEM(args, 1);
  } else if (n > 2) {
    holder.reset(PyTuple_GetSlice(args, 1, n));
    if (!holder) return nullptr;
    params = holder.get();
  }
  return impl->RunStatement(name, true, params, false);
}

// A DATE in the record's 7-byte form (century and year plus 100, month,
// day, hour, minute and second plus 1) as a datetime; years outside
// 1..9999 and images that are no date take the general path, which
// reports them.
PyObject* OraDateToPython(const uint8_t* d, int32_t) {
  const int year = 100 * d[0] + d[1] - 10100;
  const int month = d[2], day = d[3];
  static constexpr uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0) || d[4] < 1 || d[4] > 24 || d[5] < 1 ||
      d[5] > 60 || d[6] < 1 || d[6] > 60)
    return nullptr;
  return MakeCheckedPyDateTime(year, month, day, d[4] - 1, d[5] - 1, d[6] - 1);
}

// An int or a text going into a parameter a float made a double (an
// executemany whose first value was a float): the double, when it is that
// very number and NUMBER can hold it; else a DataError, never a nearby
// number.
double ExactDouble(PyObject* value, TPythonType kind) {
  auto refuse = [&] {
    PyErr_Clear();
    PyRef text(PyObject_Repr(value));
    throw EPythonClassError("DataError", Format(kSNotExactFloat, {kind == ptLong ? "int" : "str",
                                                                  text ? PyObjectText(text.get()) : "?"}));
  };
  PyRef number(kind == ptLong ? PyFloat_FromDouble(PyLong_AsDouble(value)) : PyFloat_FromString(value));
  if (!number || PyErr_Occurred()) refuse();
  const double d = PyFloat_AS_DOUBLE(number.get());
  if (!NumberHolds(d)) refuse();
  if (kind == ptLong) {
    if (PyObject_RichCompareBool(number.get(), value, Py_EQ) != 1) refuse();
    return d;
  }
  // The double goes to the server as its shortest text: that text and the
  // caller's must be one number.
  PyRef decimalModule(PyImport_ImportModule("decimal"));
  PyRef decimalType(decimalModule ? PyObject_GetAttrString(decimalModule.get(), "Decimal") : nullptr);
  PyRef shortest(PyObject_Repr(number.get()));
  PyRef given(decimalType ? PyObject_CallOneArg(decimalType.get(), value) : nullptr);
  PyRef held(decimalType && shortest ? PyObject_CallOneArg(decimalType.get(), shortest.get()) : nullptr);
  if (!given || !held || PyObject_RichCompareBool(given.get(), held.get(), Py_EQ) != 1) refuse();
  return d;
}

}  // namespace

// ---------------------------------------------------------------- record sets

std::unique_ptr<TKwRecordSet> TPythonOracleCursor::NewRecordSet() { return std::make_unique<TOCIRecordSet>(); }

std::unique_ptr<TNvSQLGenerator> TPythonOracleCursor::NewSQLGenerator() {
  return std::make_unique<TCustomOraSQLGenerator>(GeneratorServiceClass());
}

void TPythonOracleCursor::InitRecordSet(TKwRecordSet& recordSet) {
  TPythonCursor::InitRecordSet(recordSet);
  recordSet.GetCommand()->SetProp(prRawAsString, Variant(false));
  recordSet.GetCommand()->SetProp(prTemporaryLobUpdate, Variant(true));
}

void TPythonOracleCursor::InitCountRecordSet(TKwRecordSet& recordSet) {
  TPythonCursor::InitCountRecordSet(recordSet);
  recordSet.GetCommand()->SetProp(prRawAsString, Variant(false));
  recordSet.GetCommand()->SetProp(prTemporaryLobUpdate, Variant(true));
}

void TPythonOracleCursor::SetSQL(const std::string& text) {
  detector_.Reset();
  TKwCommand* command = RecordSet()->GetCommand();
  command->SetProp(prDisableParamParsing, Variant(false));
  // The previous statement's parameters go before the new text is set.
  command->Params.Clear();
  TPythonCursor::SetSQL(text);
}

std::string TPythonOracleCursor::GetProcCallText(const std::string& name) {
  // The call of the previous statement goes before the new one is
  // described.
  RecordSet()->Close();
  RecordSet()->Unprepare();
  detector_.Reset();
  RecordSet()->GetCommand()->SetProp(prDisableParamParsing, Variant(false));
  return TPythonCursor::GetProcCallText(name);
}

void TPythonOracleCursor::FillDescription(TFieldDesc* field, PyObject* description) {
  TPythonCursor::FillDescription(field, description);
  auto* kwField = dynamic_cast<TKwFieldDesc*>(field);
  const bool character = field->DBType >= kDbChar && field->DBType <= kDbNVarchar2;
  if (!kwField || !character || kwField->DBLength <= 0) return;
  auto* d = reinterpret_cast<TPythonDescriptionRecord*>(description);
  PyObject* size = PyLong_FromLong(kwField->DBLength);
  if (!size) throw EPythonError();
  TPythonDescriptionType::SetField(d->displaySize, size);
}

// ---------------------------------------------------------------- parameters

void TPythonOracleCursor::GetValueInfo(TPythonValueInfo& info, PyObject* value) {
  const PyTypeObject* type = Py_TYPE(value);
  // An int, str or float is never a cursor: only other types are checked.
  const bool plain = type == &PyLong_Type || type == &PyUnicode_Type || type == &PyFloat_Type;
  TPythonModuleType* module = plain ? nullptr : TPythonModuleType::Instance();
  if (module && PyObject_TypeCheck(value, module->CursorType()->TypeObject())) {
    if (value != PythonObject()) throw EPythonClassError("NotSupportedError", kSForeignCursor);
    info.Value = value;
    info.Kind = ptSpecific;
    info.Size = 0;
    return;
  }
  TPythonCursor::GetValueInfo(info, value);
}

uint16_t TPythonOracleCursor::BindDataType(TParamDesc* param, uint16_t dataType, const TPythonParamInfo* info) {
  if (dataType != dtOraTimeStampObj || !info || ProcedureCall() || IsOutputParam(param)) return dataType;
  auto* command = dynamic_cast<TOCICommand*>(RecordSet()->GetCommand());
  if (!command || !command->IsDirect()) return dataType;
  const TParsedSQLType statement = command->ParsedSQLType;
  if (statement != qtSelect && statement != qtInsert && statement != qtUpdate && statement != qtDelete)
    return dataType;
  for (const TPythonValueInfo& v : info->Values)
    if (v.Value && v.Kind != ptDateTime && v.Kind != ptDate && v.Kind != ptNone) return dataType;
  return dtOraTimeStampImage;
}

void TPythonOracleCursor::SetParamDataType(TParamDesc* param, uint16_t dataType, uint16_t subDataType) {
  if (IsLobType(dataType)) {
    TDataTypeCode detected = dataType;
    detector_.DetectParamDataType(*RecordSet()->GetCommand(), param->GetName(), detected, subDataType);
    dataType = detected;
  }
  param->SetNational(dataType == dtAnsiString || dataType == dtWideString || dataType == dtFixedAnsiChar ||
                     dataType == dtFixedWideChar || IsNationalType(dataType) || IsNationalType(subDataType));
  if (IsLobType(dataType)) param->SetParamType(pdInput);
  if (dataType == dtCursor) param->SetParamType(pdOutput);
  TPythonCursor::SetParamDataType(param, dataType, subDataType);
}

void TPythonOracleCursor::SetParamSize(TParamDesc* param, uint16_t dataType, int64_t size) {
  // An output has the room PL/SQL may fill; an input's buffer grows with
  // its value.
  if (IsOutputParam(param) && IsTextOrBytes(dataType)) {
    param->SetSize(kPlsqlMaxBytes);
    return;
  }
  // b"" alone still needs a buffer to bind (it goes as NULL, like '').
  if (dataType == dtFixedBytes || dataType == dtVarBytes) size = std::max<int64_t>(size, 1);
  param->SetSize(static_cast<int32_t>(std::min(size, kMaxParamSize)));
}

uint16_t TPythonOracleCursor::ValueDataType(TPythonType kind) {
  // A date-time bound to a parameter of another type goes through the
  // framework's time stamp.
  if (kind == ptDateTime) return dtSQLTimeStamp;
  return TPythonCursor::ValueDataType(kind);
}

void TPythonOracleCursor::FreeParamObjects(TParamDesc* param, const TPythonParamInfo* info, bool fresh) {
  // Each date is constructed whole into the object its slot holds (a new
  // one is NULL), so an input's objects and their descriptors stay from
  // one row and execution to the next. None only marks an object NULL.
  // Values of any other kind take the conversion path, which starts from
  // no object.
  auto constructedWhole = [&] {
    for (const TPythonValueInfo& v : info->Values)
      if (v.Value && v.Kind != ptDateTime && v.Kind != ptDate && v.Kind != ptNone) return false;
    return true;
  };
  if (info && IsTimeStampObject(param->GetDataType()) && !IsOutputParam(param) && constructedWhole()) return;
  TPythonCursor::FreeParamObjects(param, info, fresh);
}

void TPythonOracleCursor::ResetParam(TParamDesc* param) {
  if (param->GetDataType() != dtCursor) return;
  auto* oraParam = static_cast<TOraParamDesc*>(param);
  auto* cursor = new TOraCursor();
  oraParam->SetAsCursor(cursor);
  cursor->Release();
}

void TPythonOracleCursor::SetParamValue(TParamDesc* param, int32_t index, PyObject* value, TPythonType kind) {
  const uint16_t paramType = param->GetDataType();
  if (kind == ptSpecific) return;  // a REF CURSOR output: the cursor is set already
  if (kind == ptNone) {
    param->SetItemNull(index, true);
    return;
  }
  auto* oraParam = static_cast<TOraParamDesc*>(param);
  // The common kinds in their own types go straight into the buffer; a
  // value out of range takes the general path, which reports it.
  switch (kind) {
    case ptLong:
      if (paramType == dtInt32) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
        if (v == -1 && PyErr_Occurred()) throw EPythonError();
        if (!overflow && v >= INT32_MIN && v <= INT32_MAX) {
          oraParam->SetAsInteger(index, v, dtInt32);
          return;
        }
      }
      if (paramType == dtDouble) {
        oraParam->SetAsFloat(index, ExactDouble(value, kind));
        return;
      }
      break;
    case ptFloat:
      if (paramType == dtDouble) {
        const double d = PyFloat_AsDouble(value);
        if (d == -1.0 && PyErr_Occurred()) throw EPythonError();
        if (NumberHolds(d)) {
          oraParam->SetAsFloat(index, d);
          return;
        }
      }
      break;
    case ptUnicode:
      if (paramType == dtAnsiString) {
        Py_ssize_t size = 0;
        if (const char* text = PyUnicode_AsUTF8AndSize(value, &size)) {
          oraParam->SetAsText(index, text, static_cast<size_t>(size));
          return;
        }
        PyErr_Clear();  // a lone surrogate: the general path says where
      }
      if (paramType == dtDouble) {
        oraParam->SetAsFloat(index, ExactDouble(value, kind));
        return;
      }
      break;
    default:
      break;
  }
  if (paramType == dtOraTimeStampImage) {
    if (kind != ptDateTime && kind != ptDate) throw Exception("invalid param type");
    // An aware value moves to the session's zone, as for a value object.
    const TPythonTimeStamp ts = TimeStampOf(value, kind, false);
    oraParam->SetAsTimeStampFields(index, ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second,
                                   static_cast<uint32_t>(ts.Microsecond) * 1000u);
    return;
  }
  if (IsTimeStampObject(paramType) && (kind == ptDateTime || kind == ptDate)) {
    // The value object keeps microseconds; an aware value moves to the
    // session's zone, or keeps its offset for a column with a zone.
    const bool keepOffset = paramType == dtOraTimeStampTZObj;
    const TPythonTimeStamp ts = TimeStampOf(value, kind, keepOffset);
    auto* t = dynamic_cast<TOraTimeStamp*>(oraParam->ItemValueObject(index));
    if (!t) throw Exception("invalid param type");
    std::string zone;
    if (ts.HasOffset) {
      const int m = std::abs(ts.OffsetMinutes);
      zone = Format("%s%.2d:%.2d", {ts.OffsetMinutes < 0 ? "-" : "+", m / 60, m % 60});
    }
    t->Construct(ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second,
                 static_cast<uint32_t>(ts.Microsecond) * 1000u, zone);
    param->SetNull(false);
    return;
  }
  if (IsLobType(paramType) && (kind == ptUnicode || kind == ptBytes || kind == ptBinary)) {
    auto* blob = dynamic_cast<TBlob*>(oraParam->ItemValueObject(index));
    if (!blob) throw Exception("invalid param type");
    int32_t length = 0;
    uint8_t small[16];
    const uint16_t valueType = kind == ptUnicode ? uint16_t{dtAnsiString} : uint16_t{dtFixedBytes};
    const void* source = PythonToValue(value, kind, valueType, small, length);
    blob->Clear();
    const bool wide = paramType == dtWideMemo || paramType == dtOraWideClobObj ||
                      (paramType != dtOraBlobObj && paramType != dtBlob && blob->IsUnicode());
    if (wide && kind == ptUnicode) {
      const auto* bytes = static_cast<const uint8_t*>(source);
      blob->SetAsWideString(Encoding::UTF8()->GetWideString(TBytes(bytes, bytes + length)));
    } else if (length > 0) {
      blob->Write(0, length, source);
    }
    param->SetNull(false);
    return;
  }
  TPythonCursor::SetParamValue(param, index, value, kind);
}

namespace {

// A value of a batch into its slot of an array of the parameter's own type
// as the typed setter would write it; false (nothing written) for a value
// the setter would refuse, change or grow the buffers for.
[[gnu::always_inline]] inline bool StoreInSlot(const TOraParamDesc::TArraySlots& slots, uint16_t dataType,
                                               int32_t index, const TPythonValueInfo& v) {
  uint8_t* at = slots.Values + static_cast<size_t>(index) * static_cast<size_t>(slots.ValueSize);
  switch (dataType) {
    case dtInt32: {
      if (v.Kind != ptLong) return false;
      long long n;
      if (!SmallIntValue(v.Value, n)) {
        int overflow = 0;
        n = PyLong_AsLongLongAndOverflow(v.Value, &overflow);
        if (n == -1 && PyErr_Occurred()) throw EPythonError();
        if (overflow || n < INT32_MIN || n > INT32_MAX) return false;
      }
      const int32_t n32 = static_cast<int32_t>(n);
      std::memcpy(at, &n32, sizeof n32);
      slots.Indicators[index] = 0;
      return true;
    }
    case dtDouble: {
      if (v.Kind != ptFloat) return false;
      const double d = PyFloat_Check(v.Value) ? PyFloat_AS_DOUBLE(v.Value) : PyFloat_AsDouble(v.Value);
      if (d == -1.0 && PyErr_Occurred()) throw EPythonError();
      if (!NumberHolds(d)) return false;
      std::memcpy(at, &d, sizeof d);
      slots.Indicators[index] = 0;
      return true;
    }
    case dtAnsiString: {
      if (v.Kind != ptUnicode) return false;
      const char* text;
      Py_ssize_t size;
      if (PyUnicode_IS_COMPACT_ASCII(v.Value)) {
        text = static_cast<const char*>(PyUnicode_DATA(v.Value));
        size = PyUnicode_GET_LENGTH(v.Value);
      } else if (!(text = PyUnicode_AsUTF8AndSize(v.Value, &size))) {
        PyErr_Clear();  // a lone surrogate: the general path says where
        return false;
      }
      if (size > slots.TextRoom) return false;
      if (size > 0) std::memcpy(at, text, static_cast<size_t>(size));
      at[size] = 0;
      slots.Lengths[index] = static_cast<ub2>(size);
      slots.Indicators[index] = size == 0 ? -1 : 0;  // '' is NULL
      return true;
    }
    case dtOraTimeStampImage: {
      int f[7] = {1, 1, 1, 0, 0, 0, 0};
      if (v.Kind == ptDate)
        PyDateFields(v.Value, f[0], f[1], f[2]);
      else if (v.Kind != ptDateTime || !PyNaiveDateTimeFields(v.Value, f))
        return false;  // an aware value moves to the session's zone first
      at[0] = static_cast<uint8_t>(f[0] / 100 + 100);
      at[1] = static_cast<uint8_t>(f[0] % 100 + 100);
      at[2] = static_cast<uint8_t>(f[1]);
      at[3] = static_cast<uint8_t>(f[2]);
      at[4] = static_cast<uint8_t>(f[3] + 1);
      at[5] = static_cast<uint8_t>(f[4] + 1);
      at[6] = static_cast<uint8_t>(f[5] + 1);
      ub2 size = ttc::kDateImageSize;
      if (f[6] != 0) {
        const uint32_t nanoseconds = static_cast<uint32_t>(f[6]) * 1000u;
        at[7] = static_cast<uint8_t>(nanoseconds >> 24);
        at[8] = static_cast<uint8_t>(nanoseconds >> 16);
        at[9] = static_cast<uint8_t>(nanoseconds >> 8);
        at[10] = static_cast<uint8_t>(nanoseconds);
        size = ttc::kTimestampImageSize;
      }
      slots.Lengths[index] = size;
      slots.Indicators[index] = 0;
      return true;
    }
    default:
      return false;
  }
}

// The values of rows first..last into the slots of a parameter of one
// data type (a constant, so each value costs no dispatch on it); a value
// the slots do not take goes through general(r, v), which gives the
// slots anew.
template <uint16_t DataType, class General>
void StoreRows(TOraParamDesc::TArraySlots slots, TParamDesc* param, const TPythonParamInfo& info, int32_t first,
               int32_t last, General&& general) {
  for (int32_t r = first; r <= last; ++r) {
    const TPythonValueInfo& v = info.Values[static_cast<size_t>(r)];
    if (!v.Value) {
      param->SetItemNull(r, true);  // nothing of an earlier execution stays
      continue;
    }
    if (slots.Values && StoreInSlot(slots, DataType, r, v)) continue;
    slots = general(r, v);
  }
}

}  // namespace

void TPythonOracleCursor::SetParamValues(TParamDesc* param, const TPythonParamInfo& info, int32_t first,
                                         int32_t last, int32_t valueCount) {
  const uint16_t dataType = param->GetDataType();
  TOraParamDesc::TArraySlots slots;
  if (valueCount > 1 && first <= last) slots = static_cast<TOraParamDesc*>(param)->ArraySlots(dataType);
  if (!slots.Values) {
    TPythonCursor::SetParamValues(param, info, first, last, valueCount);
    return;
  }
  // The general path may grow or lay out the buffers anew.
  auto general = [&](int32_t r, const TPythonValueInfo& v) {
    SetParamValue(param, r, v.Value, v.Kind);
    return param->GetDataType() == dataType ? static_cast<TOraParamDesc*>(param)->ArraySlots(dataType)
                                            : TOraParamDesc::TArraySlots{};
  };
  // The data types ArraySlots gives slots for.
  if (dataType == dtInt32) return StoreRows<dtInt32>(slots, param, info, first, last, general);
  if (dataType == dtDouble) return StoreRows<dtDouble>(slots, param, info, first, last, general);
  if (dataType == dtAnsiString) return StoreRows<dtAnsiString>(slots, param, info, first, last, general);
  StoreRows<dtOraTimeStampImage>(slots, param, info, first, last, general);
}

void TPythonOracleCursor::StoreParamValue(TParamDesc* param, int32_t index, const void* value, int32_t length,
                                          uint16_t dataType) {
  auto* oraParam = static_cast<TOraParamDesc*>(param);
  switch (dataType) {
    case dtAnsiString:
      oraParam->SetAsText(index, static_cast<const char*>(value), static_cast<size_t>(length));
      return;
    case dtInt32: {
      int32_t v;
      std::memcpy(&v, value, sizeof v);
      oraParam->SetAsInteger(index, v, dtInt32);
      return;
    }
    case dtDouble: {
      double d;
      std::memcpy(&d, value, sizeof d);
      oraParam->SetAsFloat(index, d);
      return;
    }
    default:
      TPythonCursor::StoreParamValue(param, index, value, length, dataType);
  }
}

const void* TPythonOracleCursor::PythonToValue(PyObject* value, TPythonType kind, uint16_t dataType, void* buffer,
                                               int32_t& length) {
  if (kind == ptFloat) {
    const double d = PyFloat_AsDouble(value);
    if (d == -1.0 && PyErr_Occurred()) throw EPythonError();
    if (!NumberHolds(d)) {
      PyRef text(PyObject_Repr(value));
      throw EPythonClassError("DataError", Format(kSFloatOutOfRange, {text ? PyObjectText(text.get()) : "?"}));
    }
  }
  return TPythonCursor::PythonToValue(value, kind, dataType, buffer, length);
}

// ---------------------------------------------------------------- values

void TPythonOracleCursor::PlanStoredValue(TPythonFieldPlan& plan) {
  auto* rs = dynamic_cast<TOCIRecordSet*>(RecordSet());
  if (!rs) return;
  const int32_t nullAt = rs->PlainIndicatorOffset(plan.Field);
  if (nullAt < 0) return;
  TPythonStoredConvert convert = nullptr;
  if (plan.External)
    convert = plan.DataType == dtDateTime && plan.Kind == ptDateTime ? OraDateToPython : nullptr;
  else if (plan.Field->HasValueLen || (plan.DataType != dtAnsiString && plan.DataType != dtAnsiStringRef))
    convert = StoredConvertFor(plan.DataType, plan.Kind);
  if (!convert) return;
  plan.Stored = convert;
  plan.NullOffset = nullAt;
  plan.ValueOffset = plan.Field->Offset;
  plan.LengthOffset = plan.Field->HasValueLen ? plan.Field->DataOffset : -1;
}

PyObject* TPythonOracleCursor::TimeStampToPython(TOraTimeStamp* t, TPythonType kind) {
  TPythonTimeStamp ts;
  uint32_t nanoseconds = 0;
  t->GetDate(ts.Year, ts.Month, ts.Day);
  t->GetTime(ts.Hour, ts.Minute, ts.Second, nanoseconds);
  ts.Microsecond = static_cast<int>(nanoseconds / 1000u);
  if (kind == ptDateTime && t->DescriptorType() == OCI_DTYPE_TIMESTAMP_TZ) {
    int hour = 0, minute = 0;
    t->GetTimeZoneOffset(hour, minute);
    ts.HasOffset = true;
    ts.OffsetMinutes = OffsetMinutes(hour, minute);
  }
  return DateTimeToPython(kind, ts);
}

PyObject* TPythonOracleCursor::WideIntegerToPython(TFieldDesc* field, void* record) {
  TKwRecordSet* rs = RecordSet();
  const TFieldDesc* top = field;
  while (top->ParentField()) top = top->ParentField();
  auto* object = dynamic_cast<TOraObject*>(TData::GetObjectRef(static_cast<uint8_t*>(record) + top->Offset));
  if (!object) return nullptr;
  const std::string path = rs->ChildFieldPath(field);
  if (object->GetAttrIsNull(path)) Py_RETURN_NONE;
  uint8_t number[kOCINumberSize];
  object->GetAttrAsOCINumber(path, number);
  const uint8_t length = std::min<uint8_t>(number[0], kOCINumberSize - 1);
  std::string text;
  TOCINumber::ToText(text, TBytes(number + 1, number + 1 + length));
  // A value the text form cannot give as an integer is an error, never a
  // rounded double.
  PyObject* result = PyLong_FromString(text.c_str(), nullptr, 10);
  if (!result) throw EPythonError();
  return result;
}

PyObject* TPythonOracleCursor::ValueToPython(const void* value, TPythonType kind, uint16_t dataType,
                                             uint16_t subDataType, int32_t length) {
  switch (dataType) {
    case dtOraClobObj:
    case dtOraWideClobObj:
    case dtOraNClobObj:
    case dtOraCFileObj:
    case dtOraBlobObj:
    case dtOraBFileObj: {
      auto* blob = dynamic_cast<TBlob*>(ObjectAt(value));
      switch (kind) {
        case ptUnicode:
          if (dataType == dtOraWideClobObj || (blob && blob->IsUnicode())) return WideMemoToPython(blob);
          return MemoToPython(blob);
        case ptBytes:
          return BlobToBytes(blob);
        case ptBinary:
          return BlobToBinary(blob);
        default:
          break;
      }
      break;
    }
    case dtOraTimeStampObj:
    case dtOraTimeStampTZObj:
    case dtOraTimeStampLTZObj:
      if (kind == ptDate || kind == ptTime || kind == ptDateTime) {
        auto* t = dynamic_cast<TOraTimeStamp*>(ObjectAt(value));
        if (!t || t->GetIsNull()) Py_RETURN_NONE;
        return TimeStampToPython(t, kind);
      }
      break;
    case dtOraNumberObj:
      if (kind == ptFloat || kind == ptLong) {
        auto* n = dynamic_cast<TOraNumber*>(ObjectAt(value));
        if (!n || n->GetIsNull()) Py_RETURN_NONE;
        return kind == ptLong ? PyLong_FromLongLong(n->GetAsLargeInt()) : PyFloat_FromDouble(n->GetAsFloat());
      }
      break;
    default:
      break;
  }
  return TPythonCursor::ValueToPython(value, kind, dataType, subDataType, length);
}

// ---------------------------------------------------------------- procedure calls

PyObject* TPythonOracleCursor::ParamToPython(TOraParamDesc* p) {
  const uint16_t t = p->GetDataType();
  if (t == dtNone) Py_RETURN_NONE;
  if (t == dtCursor) {
    // The rows of the first REF CURSOR are this cursor's result.
    auto* rs = static_cast<TOCIRecordSet*>(RecordSet());
    if (rs->ResultCursor() && rs->ResultCursor() == p->GetAsCursor() && ReturnsRows())
      return PyNewRef(PythonObject());
    Py_RETURN_NONE;
  }
  if (p->GetItemNull(0)) Py_RETURN_NONE;
  switch (t) {
    case dtAnsiString:
    case dtFixedAnsiChar: {
      const std::string s = p->GetAsString(0);
      return TextToPython(s.data(), static_cast<Py_ssize_t>(s.size()));
    }
    case dtWideString:
    case dtFixedWideChar: {
      const std::u16string s = p->GetAsWideString(0);
      return UTF16ToPython(s.data(), static_cast<Py_ssize_t>(s.size()));
    }
    case dtInt8:
    case dtInt16:
    case dtInt32:
    case dtUInt8:
    case dtUInt16:
    case dtUInt32:
      return PyLong_FromLongLong(p->GetAsInteger(0));
    case dtInt64:
      return PyLong_FromLongLong(p->GetAsLargeInt(0));
    case dtSingle:
    case dtDouble:
    case dtCurrency:
    case dtExtended:
      return PyFloat_FromDouble(p->GetAsFloat(0));
    case dtScaledBCD:
      return PyFloat_FromDouble(static_cast<double>(p->GetAsBCD(0).value) / 10000.0);
    case dtDecimalBCD:
      return PyFloat_FromDouble(BcdToDouble(p->GetAsFMTBCD(0)));
    case dtBoolean:
      return PyBool_FromLong(p->GetAsBoolean(0));
    case dtFixedBytes:
    case dtVarBytes: {
      const std::vector<uint8_t> b = p->GetAsBytes(0);
      return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(b.data()), static_cast<Py_ssize_t>(b.size()));
    }
    case dtDate:
    case dtTime:
    case dtDateTime: {
      TPythonTimeStamp ts;
      int ms = 0;
      DecodeDateTime(p->GetAsDateTime(0), ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, ms);
      ts.Microsecond = ms * 1000;
      return DateTimeToPython(t == dtDate ? ptDate : t == dtTime ? ptTime : ptDateTime, ts);
    }
    case dtSQLTimeStamp: {
      const TSQLTimeStampImage s = p->GetAsSQLTimeStamp(0);
      TPythonTimeStamp ts;
      ts.Year = s.Year;
      ts.Month = s.Month;
      ts.Day = s.Day;
      ts.Hour = s.Hour;
      ts.Minute = s.Minute;
      ts.Second = s.Second;
      ts.Microsecond = static_cast<int>(s.Fractions) * 1000;
      return DateTimeToPython(ptDateTime, ts);
    }
    case dtOraTimeStampObj:
    case dtOraTimeStampTZObj:
    case dtOraTimeStampLTZObj: {
      TOraTimeStamp* ts = p->GetItemTimeStamp(0);
      if (!ts || ts->GetIsNull()) Py_RETURN_NONE;
      return TimeStampToPython(ts, ptDateTime);
    }
    case dtOraNumberObj: {
      TOraNumber* n = p->GetItemNumber(0);
      if (!n || n->GetIsNull()) Py_RETURN_NONE;
      return PyFloat_FromDouble(n->GetAsFloat());
    }
    case dtBlob:
    case dtOraBlobObj:
      return BlobToBytes(p->GetItemBlob(0));
    case dtMemo:
    case dtWideMemo:
    case dtOraClobObj:
    case dtOraWideClobObj:
    case dtOraNClobObj: {
      TBlob* blob = p->GetItemBlob(0);
      if (t == dtWideMemo || t == dtOraWideClobObj || (blob && blob->IsUnicode())) return WideMemoToPython(blob);
      return MemoToPython(blob);
    }
    default:
      break;
  }
  throw EPythonClassError("NotSupportedError",
                          Format("cannot return parameter %s: values of data type %d are not supported",
                                 {p->GetName(), static_cast<int32_t>(t)}));
}

PyObject* TPythonOracleCursor::GetOutParams() {
  TParamDescs& params = RecordSet()->GetCommand()->Params;
  const int32_t n = params.Count();
  if (n == 0) Py_RETURN_NONE;
  PyRef tuple(PyTuple_New(n));
  if (!tuple) throw EPythonError();
  for (int32_t i = 0; i < n; ++i) {
    PyObject* item = ParamToPython(static_cast<TOraParamDesc*>(params.GetItem(i)));
    if (!item) throw EPythonError();
    PyTuple_SET_ITEM(tuple.get(), i, item);
  }
  return tuple.release();
}

// ---------------------------------------------------------------- type

std::unique_ptr<TPythonCursor> TPythonOracleCursorType::NewCursor() const {
  return std::make_unique<TPythonOracleCursor>();
}

void TPythonOracleCursorType::RegisterOwnMethods() {
  AddMethod("callproc", CursorCallProc, METH_VARARGS, DocString(dsCursorCallProc));
}

}  // namespace kw
