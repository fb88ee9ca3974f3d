// Python values to parameter values: reading the parameters of execute,
// executemany and callproc, the input sizes, each parameter's data type and
// size, and each value's raw form and variant.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "base/CLRClasses.Encoding.h"
#include "base/KwBytes.h"
#include "base/KwDateUtils.h"
#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "base/KwNumber.h"
#include "base/KwTextUtils.h"
#include "conversion/KwDataTypeMap.Rules.h"
#include "conversion/KwTimeStamp.h"
#include "conversion/KwTimeStampVariant.h"
#include "dataaccess/KwCommand.h"
#include "dataaccess/KwConnection.h"
#include "dataaccess/KwParamDesc.h"
#include "dataaccess/KwRecordSet.h"
#include "memdata/MemData.Blob.h"
#include "python_module/Python_Binary.h"
#include "python_module/Python_Connection.h"
#include "python_module/Python_Consts.h"
#include "python_module/Python_Cursor.h"
#include "python_module/Python_DataTypeMap.h"
#include "python_module/Python_DateTime.h"
#include "python_module/Python_Error.h"
#include "python_module/Python_Module.h"

namespace kw {

namespace {

constexpr const char* kSInputSizeCount = "incorrect number of inputsizes, expected %d";
constexpr const char* kSInvalidInputSize = "invalid inputsize, must be an `int` or Type Object";
constexpr const char* kSParamValueCount = "incorrect number of parameter values";
constexpr const char* kSParamNotFound = "parameter `%s` not found";
constexpr const char* kSParamTwice = "parameter `%s` is given more than once";
constexpr const char* kSInvalidParamType = "invalid param type";
constexpr const char* kSInvalidParamValue = "invalid parameter value";
// Filled with the int's text and the bit width: 300 for a dtUInt8 parameter reads "300 does not
// fit the parameter's 8-bit type".
constexpr const char* kSIntOutOfRange = "cannot create value from the int object: %s does not fit the parameter's %d-bit type";
constexpr const char* kSUnsupportedValueType = "unsupported value type: %s";
constexpr const char* kSBinaryWithoutValue = "the binary object has no value";
constexpr const char* kSLoneSurrogate =
    "cannot create value from the Unicode object: it holds a lone surrogate (U+%s) at index %d, which no "
    "character set can carry";

// Returns nullptr for a kind without a text of its own. PythonToValue relies on that to choose
// between this message and a NotSupportedError that names the Python type.
const char* CannotCreateMessage(TPythonType kind) {
  switch (kind) {
    case ptLong:
      return "cannot create value from the int object";
    case ptFloat:
      return "cannot create value from the float object";
    case ptUnicode:
      return "cannot create value from the Unicode object";
    case ptDate:
      return "cannot create value from the datetime.date object";
    case ptTime:
      return "cannot create value from the datetime.time object";
    case ptDateTime:
      return "cannot create value from the datetime.datetime object";
    case ptBool:
      return "cannot create value from the bool object";
    default:
      return nullptr;
  }
}

// The UTF-8 text of a str parameter. Every code point travels; a lone
// surrogate, which has no encoding, is a DataError that says where it is.
const char* ParamText(PyObject* value, Py_ssize_t& size) {
  // The UTF-8 text is cached inside the str object and belongs to it, so the pointer is good only
  // while the str lives; nothing here frees it.
  const char* text = PyUnicode_AsUTF8AndSize(value, &size);
  if (text) return text;
  // Only an encoding failure becomes a DataError. Any other failure, such as running out of
  // memory, goes on as the Python error that is already set.
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw EPythonError();
  PyErr_Clear();
  const Py_ssize_t n = PyUnicode_GET_LENGTH(value);
  for (Py_ssize_t i = 0; i < n; ++i) {
    const Py_UCS4 c = PyUnicode_READ_CHAR(value, i);
    if (c >= 0xD800 && c <= 0xDFFF)
      throw EPythonClassError("DataError", Format(kSLoneSurrogate, {IntToHex(c, 4), int64_t(i)}));
  }
  // Reached when the encoder refused the text but the scan met no surrogate.
  throw EPythonClassError("DataError", CannotCreateMessage(ptUnicode));
}

// The half that is not wanted stays 0, so a time alone lies on day zero and a date alone at
// midnight. Microseconds are cut to milliseconds, not rounded: 123999 gives 123.
TDateTime DateTimeOf(const TPythonTimeStamp& ts, bool withDate, bool withTime) {
  const TDateTime date = withDate ? EncodeDate(ts.Year, ts.Month, ts.Day) : 0;
  const TDateTime time = withTime ? EncodeTime(ts.Hour, ts.Minute, ts.Second, ts.Microsecond / 1000) : 0;
  return ComposeDateTime(date, time);
}

// The size of T decides both the bytes written and the length reported, so callers cast to the
// exact width of the target type first. The bytes are copied because the buffer is untyped; it
// must have room for T.
template <class T>
const void* Store(void* buffer, T value, int32_t& length) {
  std::memcpy(buffer, &value, sizeof value);
  length = static_cast<int32_t>(sizeof value);
  return buffer;
}

// The types whose values vary in length. SetParamValue gives a conversion from or to one of them a
// buffer sized by the value instead of its fixed 64 bytes.
bool IsTextOrBytes(uint16_t t) { return t == dtAnsiString || t == dtWideString || t == dtFixedBytes || t == dtBlob; }

}  // namespace

// ---------------------------------------------------------------- reading the parameters

void TPythonCursor::SetInputSizes(PyObject* sizes) { inputSizes_.reset(sizes); }

// Leaves the kind at ptUnknown when there are no input sizes or the entry is None, and
// AssignParams then takes the kind from the values. The tuple is read without a bounds check, so
// SetParameters compares the counts before it calls this.
void TPythonCursor::GetInputSize(Py_ssize_t index, TPythonParamInfo& info) {
  info.Kind = ptUnknown;
  info.Size = 0;
  if (!inputSizes_) return;
  PyObject* size = PyTuple_GET_ITEM(inputSizes_.get(), index);
  switch (GetObjectKind(size)) {
    case ptNone:
      return;
    case ptLong: {
      const long long n = PyLong_AsLongLong(size);
      // -1 is also a legitimate result, so only a pending Python error tells a failure from the
      // number itself.
      if (n == -1 && PyErr_Occurred()) throw EPythonError();
      // A plain int means text of that length: 50 gives ptUnicode with size 50. AssignParams
      // ignores a size of zero or less.
      info.Kind = ptUnicode;
      info.Size = n;
      return;
    }
    case ptType:
      // A type object fixes the kind only; the size stays 0 and comes from the values.
      info.Kind = GetTypeKind(reinterpret_cast<PyTypeObject*>(size));
      return;
    default:
      throw Exception(kSInvalidInputSize);
  }
}

// Notes what AssignParams needs to choose a type: the kind and the size of the value.
// FillParamValue comes here only for values that ReadPlainValue declines.
void TPythonCursor::GetValueInfo(TPythonValueInfo& info, PyObject* value) {
  info.Value = value;
  info.Kind = GetObjectKind(value);
  info.Size = 0;
  switch (info.Kind) {
    case ptUnicode: {
      Py_ssize_t size = 0;
      // Called for the size, but it also makes a lone surrogate fail here, while the parameters
      // are still being read and before one is assigned.
      ParamText(value, size);
      info.Size = size;
      break;
    }
    case ptBytes:
      info.Size = PyBytes_GET_SIZE(value);
      break;
    case ptLong: {
      // The bytes the value needs: 4 within 32 bits, else 8.
      int overflow = 0;
      // On overflow the result is -1 with no Python error set, so an int beyond 64 bits passes
      // here with size 8 and is judged against the parameter's type in PythonToValue. 2147483647
      // needs 4 bytes, 2147483648 needs 8.
      const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
      if (v == -1 && PyErr_Occurred()) throw EPythonError();
      info.Size = !overflow && v >= INT32_MIN && v <= INT32_MAX ? 4 : 8;
      break;
    }
    case ptBinary: {
      const char* data = nullptr;
      Py_ssize_t length = 0;
      // A binary object without a value keeps size 0 here; PythonToValue is where it raises.
      if (BinaryData(value, data, length)) info.Size = length;
      break;
    }
    default:
      break;
  }
}

namespace {

// The parameter a dict key names, remembered by the key's position in the
// dict: the rows of an executemany are mostly dicts built alike, whose keys
// are the same str objects, so only a new key object costs a name lookup.
class TParamKeyCache {
 public:
  // remember: rows follow that may use the same keys (executemany); one
  // row alone is not worth remembering.
  explicit TParamKeyCache(bool remember) : remember_(remember) {}
  // The slots own references to their keys, so a copy would release each of them twice.
  TParamKeyCache(const TParamKeyCache&) = delete;
  TParamKeyCache& operator=(const TParamKeyCache&) = delete;
  ~TParamKeyCache() {
    // A slot can be empty when the cache grew past a position whose key was not remembered, hence
    // the form that accepts null.
    for (const Slot& s : slots_) Py_XDECREF(s.Key);
  }

  // The parameter of the key at a position (-1: none of that name; name is
  // then the key's text). A key without text names the parameter at its
  // position. Only a str key is remembered.
  int32_t Find(TParamDescs& params, Py_ssize_t position, PyObject* key, std::string& name) {
    const size_t at = static_cast<size_t>(position);
    // Keys are compared by identity, not by text. On a hit the name is left unset, which is enough
    // because a remembered target is never negative and the caller reads the name only for a
    // negative one.
    if (at < slots_.size() && slots_[at].Key == key) return slots_[at].Target;
    name = PyObjectText(key);
    const int32_t target = name.empty() ? static_cast<int32_t>(position) : params.FindIndex(name);
    // Misses are not remembered, since the caller raises on them. An exact str cannot change its
    // text, while the text of another object could differ the next time.
    if (remember_ && target >= 0 && PyUnicode_CheckExact(key)) {
      if (at >= slots_.size()) slots_.resize(at + 1);
      Slot& s = slots_[at];
      // The slot needs its own reference: if an earlier row's key were freed, a new str could get
      // the same address and be taken for it.
      Py_INCREF(key);
      Py_XDECREF(s.Key);
      s.Key = key;
      s.Target = target;
    }
    return target;
  }

 private:
  struct Slot {
    PyObject* Key = nullptr;  // owned
    // Meaningful only where Key is set.
    int32_t Target = -1;
  };
  bool remember_;
  // Indexed by the position of the key in its dict. A different key at the same position replaces
  // the slot, so dicts built in varying order still resolve correctly, only with more lookups.
  std::vector<Slot> slots_;
};

// The common plain values, which every cursor reads alike: an int of at
// most one 30-bit digit, ASCII text, a float, None, a datetime. False for
// anything else, which the cursor's own reading takes.
inline bool ReadPlainValue(TPythonValueInfo& info, PyObject* value) {
  // Types are compared exactly, so subclasses go to the cursor's own reading. That includes bool,
  // a subclass of int, which would otherwise be sent as a number.
  const PyTypeObject* type = Py_TYPE(value);
  if (type == &PyLong_Type) {
    // The digit count carries the sign of the number and is 0 for zero. 1073741823 (2^30 - 1) has
    // one digit and is taken; 1073741824 has two and is left to GetValueInfo.
    const Py_ssize_t digits = Py_SIZE(value);
    if (digits < -1 || digits > 1) return false;
    info.Size = 4;  // below 2^30: 32 bits
    info.Kind = ptLong;
  } else if (type == &PyUnicode_Type) {
    // Plain ASCII cannot hold a surrogate, so the check that ParamText makes is not needed here.
    if (!PyUnicode_IS_COMPACT_ASCII(value)) return false;
    info.Size = PyUnicode_GET_LENGTH(value);  // its UTF-8 is itself
    info.Kind = ptUnicode;
  } else if (type == &PyFloat_Type) {
    info.Size = 0;
    info.Kind = ptFloat;
  } else if (value == Py_None) {
    info.Size = 0;
    info.Kind = ptNone;
  } else if (const TPythonDateTime_CAPI* dt = PythonDateTime();
             dt && reinterpret_cast<const PyObject*>(type) == dt->datetime) {
    info.Size = 0;
    info.Kind = ptDateTime;
  } else {
    return false;
  }
  // Set only once the value has been accepted, so after a false result GetValueInfo still fills
  // the whole record.
  info.Value = value;
  return true;
}

// Neither index is checked here. SetParameters has sized infos by the parameters and Values by the
// rows, and FillParamRow lets only valid targets through.
[[gnu::always_inline]] inline void FillParamValue(TPythonCursor& cursor, std::vector<TPythonParamInfo>& infos, TParamDescs& params,
                    int32_t target, int32_t rowIndex, PyObject* value) {
  TPythonValueInfo& info = infos[static_cast<size_t>(target)].Values[static_cast<size_t>(rowIndex)];
  // Two keys naming one parameter (they differ in case only) would leave
  // another parameter without a value.
  if (info.Value) throw Exception(Format(kSParamTwice, {params.GetItem(target)->GetName()}));
  // The quick reading must come first, as GetValueInfo is only the fallback for what it declines.
  if (!ReadPlainValue(info, value)) cursor.GetValueInfo(info, value);
}

// The values of one row into the parameters they belong to: a dict's by
// the names of its keys, any other sequence's by position.
void FillParamRow(TPythonCursor& cursor, std::vector<TPythonParamInfo>& infos, TParamDescs& params,
                  PyObject* row, int32_t rowIndex, TParamKeyCache& keys) {
  if (row && (Py_TYPE(row) == &PyDict_Type || GetObjectKind(row) == ptDict)) {
    // With equal counts, no unknown name and no parameter named twice, each parameter gets exactly
    // one value. That is why no separate check for a missing parameter follows.
    if (PyDict_GET_SIZE(row) != params.Count()) throw Exception(kSParamValueCount);
    std::string name;
    // The first is the private cursor of PyDict_Next, whose steps need not be one; the second
    // counts the entries 0, 1, 2 and is what the key cache goes by.
    Py_ssize_t at = 0, position = 0;
    PyObject *key, *value;
    while (PyDict_Next(row, &at, &key, &value)) {
      const int32_t target = keys.Find(params, position, key, name);
      // The name is filled in whenever the lookup fails, so it is valid in this message.
      if (target < 0) throw Exception(Format(kSParamNotFound, {name}));
      FillParamValue(cursor, infos, params, target, rowIndex, value);
      ++position;
    }
    return;
  }
  TPythonSequence values(row);
  // Checked before the loop because the position is used directly as the parameter's index.
  if (values.Count() != params.Count()) throw Exception(kSParamValueCount);
  for (Py_ssize_t i = 0; i < values.Count(); ++i)
    FillParamValue(cursor, infos, params, static_cast<int32_t>(i), rowIndex, values.GetItem(i));
}

}  // namespace

// Reads the Python values into rec, as Params[p].Values[r] for parameter p and row r, and leaves
// the command's parameters untouched; AssignParams later turns rec into their types and values. A
// single execute counts as one row with index 0.
void TPythonCursor::SetParameters(TPythonParamInfoRec& rec, PyObject* params, bool many) {
  TParamDescs& descs = recordSet_->GetCommand()->Params;
  if (inputSizes_ && PyTuple_GET_SIZE(inputSizes_.get()) != descs.Count())
    throw Exception(Format(kSInputSizeCount, {descs.Count()}));
  // executemany reads a sequence of rows; execute one row.
  std::optional<TPythonSequence> rows;
  if (many) rows.emplace(params);
  rec.HasParams = true;
  rec.Count = rows ? static_cast<int32_t>(rows->Count()) : 1;
  // Starts from fresh records, so nothing of an earlier call is left. The check for a parameter
  // given twice depends on Value being unset until its first use.
  rec.Params.assign(static_cast<size_t>(descs.Count()), TPythonParamInfo());
  for (int32_t p = 0; p < descs.Count(); ++p) {
    GetInputSize(p, rec.Params[static_cast<size_t>(p)]);
    // Must come before the rows are read, as FillParamValue indexes into Values without growing
    // it. An executemany without rows leaves it empty.
    rec.Params[static_cast<size_t>(p)].Values.resize(static_cast<size_t>(rec.Count));
  }
  // One cache serves the whole run of rows, so the key objects met in the first dict are
  // recognised in the next ones.
  TParamKeyCache keys(rows.has_value());
  if (!rows) {
    FillParamRow(*this, rec.Params, descs, params, 0, keys);
    return;
  }
  for (Py_ssize_t i = 0; i < rows->Count(); ++i)
    FillParamRow(*this, rec.Params, descs, rows->GetItem(i), static_cast<int32_t>(i), keys);
}

// ---------------------------------------------------------------- assigning

void TPythonCursor::AssignParams(TParamDescs& params, int32_t count, std::vector<TPythonParamInfo>& infos,
                                 int32_t rowIndex) {
  // A negative rowIndex binds the rows together as an array, any other binds that row alone. With
  // count 3, -1 gives rows 0 to 2 and three values; rowIndex 1 gives row 1 and one value.
  int32_t first = rowIndex, last = rowIndex, valueCount = 1;
  if (rowIndex < 0) {
    // With no rows the parameter still gets one value. last is then -1, so the loops below do not
    // run and the value stays null.
    valueCount = count > 0 ? count : 1;
    first = 0;
    last = count - 1;
  } else if (rowIndex >= count) {
    last = rowIndex - 1;  // no row
  }
  TPythonModule* module = TPythonModule::Instance();
  for (int32_t p = 0; p < params.Count(); ++p) {
    TParamDesc* param = params.GetItem(p);
    // There may be fewer infos than parameters. A parameter without one gets a type from ptUnknown
    // and keeps a null value.
    TPythonParamInfo* info = static_cast<size_t>(p) < infos.size() ? &infos[static_cast<size_t>(p)] : nullptr;
    TPythonType kind = info ? info->Kind : ptUnknown;
    // The input size is a lower bound, not a limit: with 50 given and a value of 80, the size
    // becomes 80.
    int64_t maxSize = info && kind != ptUnknown && info->Size > 0 ? info->Size : 0;
    if (info) {
      // Dates among date-times take the date-time's type, which holds both
      // (a date's type would lose the time of the others).
      const bool byValues = kind == ptUnknown;
      // The first kind that is not None wins, apart from the widening of dates. The rows None,
      // date, datetime take the kind from ptNone to ptDate to ptDateTime. A kind given by the
      // input sizes is not widened.
      for (int32_t r = first; r <= last; ++r) {
        const TPythonValueInfo& v = info->Values[static_cast<size_t>(r)];
        if (!v.Value) continue;
        if (kind == ptUnknown || (kind == ptNone && v.Kind != ptUnknown)) kind = v.Kind;
        else if (byValues && kind == ptDate && v.Kind == ptDateTime) kind = ptDateTime;
        if (v.Size > maxSize) maxSize = v.Size;
      }
    }
    // A described parameter of a procedure keeps its type where no value
    // gives one, and where the procedure writes it (the value is converted
    // into it, so the output is not cut to the input's type).
    uint16_t dataType = param->GetDataType();
    const bool described = procedureCall_ && dataType != dtNone &&
                           (kind == ptUnknown || kind == ptNone || IsOutputParam(param));
    if (!described) {
      uint16_t subType = 0;
      // BindDataType receives the module's choice and has the last word on the type; the subtype
      // stays the one the module gave.
      dataType = BindDataType(param, module->GetDataType(kind, maxSize, subType), info);
      SetParamDataType(param, dataType, subType);
    }
    // The type, the number of values and the clearing come before SetParamValues, which reads the
    // type back from the parameter and writes into items that must already exist.
    SetParamSize(param, dataType, maxSize);
    const bool fresh = param->GetValueCount() != valueCount;
    if (fresh) param->SetValueCount(valueCount);
    // Null is the starting state, so a parameter for which no row is bound is sent as null. Values
    // written below lift it.
    param->SetNull(true);
    FreeParamObjects(param, info, fresh);
    ResetParam(param);
    if (info) SetParamValues(param, *info, first, last, valueCount);
  }
}

void TPythonCursor::SetParamValues(TParamDesc* param, const TPythonParamInfo& info, int32_t first, int32_t last,
                                   int32_t valueCount) {
  // Items are numbered by row only in an array. A single row goes to item 0 whatever its own
  // number: row 5 bound alone is written to item 0.
  for (int32_t r = first; r <= last; ++r) {
    const TPythonValueInfo& v = info.Values[static_cast<size_t>(r)];
    if (v.Value)
      SetParamValue(param, valueCount > 1 ? r : 0, v.Value, v.Kind);
    else
      param->SetItemNull(valueCount > 1 ? r : 0, true);  // nothing of an earlier execution stays
  }
}

// Neither the info nor the fresh flag matters here: the item objects are released whether or not
// the number of values has changed.
void TPythonCursor::FreeParamObjects(TParamDesc* param, const TPythonParamInfo*, bool) { param->FreeItemObjects(); }

void TPythonCursor::SetParamDataType(TParamDesc* param, uint16_t dataType, uint16_t subDataType) {
  param->SetDataType(dataType);
  param->SetSubDataType(subDataType);
}

// This implementation keeps no size; the one AssignParams works out has no effect here beyond the
// choice of the data type.
void TPythonCursor::SetParamSize(TParamDesc*, uint16_t, int64_t) {}

// The type a value is written in when it is not written directly in the parameter's own. It is
// asked for with size 0, so the length of the value plays no part, and the subtype is dropped. A
// binary object counts as raw bytes.
uint16_t TPythonCursor::ValueDataType(TPythonType kind) {
  if (kind == ptBinary) return dtFixedBytes;
  uint16_t sub = 0;
  return TPythonModule::Instance()->GetDataType(kind, 0, sub);
}

// A function result counts as output too, so AssignParams keeps its described type.
bool TPythonCursor::IsOutputParam(const TParamDesc* param) const {
  const TParamDirection d = param->GetParamType();
  return d == pdOutput || d == pdInputOutput || d == pdResult;
}

namespace {

// Writes text or bytes into a blob parameter value (a memo gets text, a
// wide memo UTF-16 text).
void WriteBlob(TBlob* blob, uint16_t paramType, const void* source, int32_t length) {
  // Cleared first because the write starts at offset 0, and a shorter value must not keep the tail
  // of a longer one.
  blob->Clear();
  if (paramType == dtWideMemo) {
    const auto* bytes = static_cast<const uint8_t*>(source);
    // The source bytes are read as UTF-8 here even when they came from a bytes value.
    blob->SetAsWideString(Encoding::UTF8()->GetWideString(TBytes(bytes, bytes + length)));
    return;
  }
  // An empty value leaves the blob cleared; the caller marks the parameter as not null, so empty
  // and null stay distinct.
  if (length > 0) blob->Write(0, length, source);
}

}  // namespace

// Gets the raw form from PythonToValue, then takes one of three ways: text or bytes go straight
// into a blob, a form that matches the parameter's type is stored as it is, and anything else
// passes through a converter first.
void TPythonCursor::SetParamValue(TParamDesc* param, int32_t index, PyObject* value, TPythonType kind) {
  if (kind == ptNone) {
    param->SetItemNull(index, true);
    return;
  }
  const uint16_t paramType = param->GetDataType();
  // Numbers are written straight in the parameter's own numeric type (an
  // int is range-checked there), dates and times in a date or time
  // parameter's own type; other values in their kind's type, then
  // converted.
  uint16_t valueType = ValueDataType(kind);
  const bool dateKind = kind == ptDate || kind == ptTime || kind == ptDateTime;
  // The integer test is a range over the type constants, so it depends on their order. An int for
  // a dtInt16 parameter is written as two bytes at once; for a text parameter it is written in its
  // own type and then converted.
  if ((kind == ptLong && paramType >= dtInt8 && paramType <= dtUInt64) ||
      (kind == ptFloat && (paramType == dtSingle || paramType == dtDouble || paramType == dtCurrency ||
                           paramType == dtExtended)) ||
      (dateKind && (paramType == dtDate || paramType == dtTime || paramType == dtDateTime)))
    valueType = paramType;
  int32_t length = 0;
  // Holds numbers, dates and times only. For text and bytes, source points into the Python object
  // instead.
  uint8_t small[64];
  uint8_t out[64];  // a converted number or date: read after the conversion block
  const void* source = PythonToValue(value, kind, valueType, small, length);

  if (param->IsObjectDataType()) {
    // The item objects are made on first need; AssignParams has released those of the previous
    // execution.
    if (!param->GetItemObject(index)) param->AllocObjectValues();
    TSharedObject* object = param->GetItemObject(index);
    // Other kinds of value, and objects that are not blobs, go on to the converter below.
    if (auto* blob = dynamic_cast<TBlob*>(object); blob && (valueType == dtAnsiString || valueType == dtFixedBytes)) {
      WriteBlob(blob, paramType, source, length);
      param->SetNull(false);
      return;
    }
  }

  const void* target = source;
  int32_t targetLength = length;
  if (valueType != paramType) {
    TOnDemandConverter* converter =
        recordSet_->GetMapRules()->GetConverterManager()->FindOnDemandConverter(valueType, paramType);
    // There is no conversion between these two types, which is a matter of the parameter's type
    // and not of this particular value.
    if (!converter) throw Exception(kSInvalidParamType);
    void* dateSource = recordSet_->PrepareDateTimeBuffer(const_cast<void*>(source), valueType, true);
    // The prepared date may be a separate allocation or the source itself. This frees only the
    // former, and does so on each way out, including the throws below. The source is the stack
    // buffer or memory of the Python object and must not be freed.
    struct Free {
      void* p;
      const void* own;
      ~Free() {
        if (p != own) std::free(p);
      }
    } freeDate{dateSource, source};
    TSharedObject* objectCell = nullptr;
    void* dest;
    int32_t destLength;
    std::vector<uint8_t> dateTarget;
    if (param->IsObjectDataType()) {
      objectCell = param->GetItemObject(index);
      // For an object type the converter gets the address of the object pointer instead of a byte
      // buffer, hence the length of 0 below.
      dest = &objectCell;
      destLength = 0;
    } else if (IsTextOrBytes(valueType) || IsTextOrBytes(paramType)) {
      // Leaves room for text that grows in conversion: four times the largest of the value's
      // length, the parameter's size and 64, plus 16. A value of 10 bytes for a parameter of size
      // 0 gets 64 * 4 + 16 = 272 bytes.
      const size_t need = static_cast<size_t>(std::max<int64_t>({length, param->GetSize(), 64})) * 4 + 16;
      dest = Buffer(need);
      destLength = static_cast<int32_t>(std::min<size_t>(buffer_.size(), 0x7FFFFFFF));
    } else {
      // Neither side varies in length, so the fixed buffer is enough. It is declared outside this
      // block because target may still point to it when the value is stored.
      dest = out;
      destLength = sizeof out;
    }
    TConvertInfo convert;
    convert.StringHeap = recordSet_->StringHeap;
    convert.Source = dateSource;
    convert.SourceLen = length;
    convert.Dest = dest;
    convert.DestLen = destLength;
    convert.IgnoreConvertErrors = false;
    convert.FormatSettings = &BindingFormatSettings();
    if (converter->Converter(convert) != csSuccess) throw Exception(kSInvalidParamValue);
    // The converter has worked on the object itself, so there is no raw value left to store.
    if (param->IsObjectDataType()) {
      param->SetNull(false);
      return;
    }
    // The converter replaces the capacity it was given with the length it wrote.
    targetLength = convert.DestLen;
    if (paramType == dtDate || paramType == dtTime || paramType == dtDateTime) {
      // Back from the external form into the record form (a TDateTime).
      dateTarget.resize(8);
      recordSet_->StoreDateTimeBuffer(dest, dateTarget.data(), paramType);
      // dest can be this same buffer, so the TDateTime is built in a separate vector and copied
      // over only when dest has been read.
      std::memcpy(out, dateTarget.data(), 8);
      target = out;
      targetLength = 8;
    } else {
      target = dest;
    }
  }
  // Both local buffers, and the Python object that source may point into, are still alive here;
  // the pointer must not be kept past this call.
  StoreParamValue(param, index, target, targetLength, paramType);
}

void TPythonCursor::StoreParamValue(TParamDesc* param, int32_t index, const void* value, int32_t length,
                                    uint16_t dataType) {
  // The raw value becomes a variant of the parameter's type, which must be the type the bytes were
  // written in.
  param->SetItemValue(index, ValueToVariant(value, length, dataType));
}

// ---------------------------------------------------------------- raw values

TPythonTimeStamp TPythonCursor::TimeStampOf(PyObject* value, TPythonType kind, bool keepOffset) {
  TPythonTimeStamp ts;
  // Each kind fills only the fields it has. The rest keep their initial values, and PythonToValue
  // does not read the date of a time or the time of a date.
  switch (kind) {
    case ptDate:
      PyDateFields(value, ts.Year, ts.Month, ts.Day);
      return ts;
    case ptTime:
      // A zone means nothing for a time of day without a date: dropped.
      PyTimeFields(value, ts.Hour, ts.Minute, ts.Second, ts.Microsecond);
      return ts;
    case ptDateTime:
      break;
    default:
      return ts;
  }
  // Owns the shifted datetime until its fields have been read at the end.
  PyRef moved;
  int offset = 0;
  // A datetime without a zone, or whose zone gives no offset, is taken as written.
  if (PyDateTimeZone(value) && PyUtcOffsetMinutes(value, offset)) {
    // The fields stay as written, with the offset beside them: 12:00 at +02:00 remains 12:00 with
    // 120 minutes. Without keepOffset a UTC session gets 10:00.
    if (keepOffset) {
      ts.HasOffset = true;
      ts.OffsetMinutes = offset;
    } else {
      // The instant in the session's zone: UTC, or the local zone at that
      // instant (datetime.astimezone() follows the zone rules).
      TKwConnection* internal = InternalConnection();
      const bool utc = internal && internal->TimeKind == tkUTC;
      moved.reset(utc ? PyObject_CallMethod(value, "astimezone", "O", UTCZone())
                      : PyObject_CallMethod(value, "astimezone", nullptr));
      if (!moved) throw EPythonError();
      value = moved.get();
    }
  }
  // Reads from the shifted object if there was a shift. Date and time must come from the same
  // object, as a shift can move the day.
  PyDateFields(value, ts.Year, ts.Month, ts.Day);
  PyDateTimeTimeFields(value, ts.Hour, ts.Minute, ts.Second, ts.Microsecond);
  return ts;
}

// Returns either the buffer, filled, or for text, bytes and binary objects a pointer into the
// Python object itself, so the value must outlive the result. A kind that does not fit the data
// type breaks out of the switch to the errors at the end. The buffer must hold the largest fixed
// form.
const void* TPythonCursor::PythonToValue(PyObject* value, TPythonType kind, uint16_t dataType, void* buffer,
                                         int32_t& length) {
  length = 0;
  switch (kind) {
    case ptLong: {
      int overflow = 0;
      // On overflow v is -1 and overflow gives the sign. The branches below therefore test
      // overflow first, or a huge int would pass as -1.
      const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
      if (v == -1 && PyErr_Occurred()) throw EPythonError();
      // Always throws, so the branches below go on only with a value that fits. The question mark
      // stands in when the int cannot be turned into text.
      auto outOfRange = [&](int bits) {
        PyRef text(PyObject_Str(value));
        throw EPythonClassError("DataError", Format(kSIntOutOfRange, {text ? PyObjectText(text.get()) : "?", bits}));
      };
      switch (dataType) {
        case dtInt8:
        case dtUInt8:
          // The bounds follow the signedness, while both types share one store because the bits
          // are the same: -1 as dtInt8 is stored as 0xFF. 200 is refused for dtInt8 and accepted
          // for dtUInt8.
          if (overflow || v < (dataType == dtInt8 ? -128 : 0) || v > (dataType == dtInt8 ? 127 : 255)) outOfRange(8);
          return Store(buffer, static_cast<uint8_t>(v), length);
        case dtInt16:
        case dtUInt16:
          if (overflow || v < (dataType == dtInt16 ? -32768 : 0) || v > (dataType == dtInt16 ? 32767 : 65535))
            outOfRange(16);
          return Store(buffer, static_cast<uint16_t>(v), length);
        case dtInt32:
          if (overflow || v < INT32_MIN || v > INT32_MAX) outOfRange(32);
          return Store(buffer, static_cast<int32_t>(v), length);
        case dtUInt32:
          if (overflow || v < 0 || v > UINT32_MAX) outOfRange(32);
          return Store(buffer, static_cast<uint32_t>(v), length);
        case dtInt64:
          if (overflow) outOfRange(64);
          return Store(buffer, static_cast<int64_t>(v), length);
        case dtUInt64: {
          if (overflow < 0 || (!overflow && v < 0)) outOfRange(64);
          // A positive overflow may still fit without a sign: 9223372036854775808 (2^63) is too
          // big for a long long but valid here. 2^64 makes this second reading fail.
          const unsigned long long u = overflow ? PyLong_AsUnsignedLongLong(value) : static_cast<unsigned long long>(v);
          // The largest valid value, 2^64 - 1, has the same bits as the error result, so the
          // pending error decides.
          if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
            // Cleared before the message is built, because that calls back into Python, which must
            // not happen with an error set.
            PyErr_Clear();
            outOfRange(64);
          }
          return Store(buffer, static_cast<uint64_t>(u), length);
        }
        default:
          break;
      }
      break;
    }
    case ptFloat: {
      const double d = PyFloat_AsDouble(value);
      if (d == -1.0 && PyErr_Occurred()) throw EPythonError();
      switch (dataType) {
        case dtSingle:
          return Store(buffer, static_cast<float>(d), length);
        case dtDouble:
        // The raw form of a currency is a plain double here, the same as for dtDouble.
        case dtCurrency:
          return Store(buffer, d, length);
        case dtExtended: {
          const Extended80 e = Extended80::FromLongDouble(static_cast<long double>(d));
          std::memcpy(buffer, &e, sizeof e);
          length = static_cast<int32_t>(sizeof e);
          return buffer;
        }
        default:
          break;
      }
      break;
    }
    case ptUnicode:
      // UTF-8 is the only raw form of text; parameters of other types get theirs through the
      // converter in SetParamValue.
      if (dataType == dtAnsiString) {
        Py_ssize_t size = 0;
        const char* text = ParamText(value, size);
        length = static_cast<int32_t>(size);
        return text;
      }
      break;
    case ptBytes:
      // The data type is not looked at: bytes have a single raw form.
      length = static_cast<int32_t>(PyBytes_GET_SIZE(value));
      return PyBytes_AS_STRING(value);
    case ptBinary: {
      const char* data = nullptr;
      Py_ssize_t size = 0;
      if (!BinaryData(value, data, size)) throw Exception(kSBinaryWithoutValue);
      length = static_cast<int32_t>(size);
      return data;
    }
    case ptDate:
    case ptTime:
    case ptDateTime: {
      // Only the type with an offset keeps the zone; for the others a datetime with a zone is
      // moved to the session's zone first.
      const TPythonTimeStamp ts = TimeStampOf(value, kind, dataType == dtSQLTimeStampOffset);
      const bool date = kind != ptTime, time = kind != ptDate;
      switch (dataType) {
        case dtDate:
          // A date-time keeps its time of day: the server's DATE holds it.
          if (kind == ptTime) break;
          return Store(buffer, DateTimeOf(ts, true, kind == ptDateTime), length);
        case dtTime:
          // A date has no time of day to give, so it ends in the error below instead of becoming
          // midnight.
          if (kind == ptDate) break;
          return Store(buffer, DateTimeOf(ts, false, true), length);
        case dtDateTime:
          return Store(buffer, DateTimeOf(ts, date, time), length);
        case dtSQLTimeStamp:
        case dtPySQLTime: {
          // The framework's time stamps count milliseconds; the module's
          // time of day (252) counts microseconds.
          TSQLTimeStamp s{};
          // A time alone gets the date 1/1/1, since zero is no valid year, month or day.
          s.Year = static_cast<uint16_t>(date ? ts.Year : 1);
          s.Month = static_cast<uint16_t>(date ? ts.Month : 1);
          s.Day = static_cast<uint16_t>(date ? ts.Day : 1);
          s.Hour = static_cast<uint16_t>(ts.Hour);
          s.Minute = static_cast<uint16_t>(ts.Minute);
          s.Second = static_cast<uint16_t>(ts.Second);
          // 123456 microseconds stay 123456 for dtPySQLTime and become 123 for dtSQLTimeStamp.
          // ValueToVariant must treat the two types differently for this reason.
          s.Fractions = static_cast<uint32_t>(dataType == dtPySQLTime ? ts.Microsecond : ts.Microsecond / 1000);
          if (kind == ptDate && dataType == dtPySQLTime) break;
          return Store(buffer, s, length);
        }
        case dtSQLTimeStampOffset: {
          if (kind != ptDateTime) break;
          TSQLTimeStampOffset s{};
          s.Year = static_cast<uint16_t>(ts.Year);
          s.Month = static_cast<uint16_t>(ts.Month);
          s.Day = static_cast<uint16_t>(ts.Day);
          s.Hour = static_cast<uint16_t>(ts.Hour);
          s.Minute = static_cast<uint16_t>(ts.Minute);
          s.Second = static_cast<uint16_t>(ts.Second);
          s.Fractions = static_cast<uint32_t>(ts.Microsecond / 1000);
          // A datetime without an offset is sent with offset zero and its fields unchanged.
          const int offset = ts.HasOffset ? ts.OffsetMinutes : 0;
          s.TimeZoneHour = static_cast<int16_t>(offset / 60);
          s.TimeZoneMinute = static_cast<int16_t>(offset < 0 ? -offset % 60 : offset % 60);
          return Store(buffer, s, length);
        }
        case dtPyTime: {
          if (kind != ptTime) break;
          TPyTimeRec t{};
          t.Hour = static_cast<uint16_t>(ts.Hour);
          t.Minute = static_cast<uint16_t>(ts.Minute);
          t.Second = static_cast<uint16_t>(ts.Second);
          // Kept in microseconds; ValueToVariant reduces them to milliseconds.
          t.Fractions = static_cast<uint32_t>(ts.Microsecond);
          return Store(buffer, t, length);
        }
        default:
          break;
      }
      break;
    }
    case ptBool:
      // A boolean is a 16-bit 0 or 1. True is a single object in Python, so comparing pointers is
      // enough.
      if (dataType == dtBoolean) return Store(buffer, static_cast<int16_t>(value == Py_True ? 1 : 0), length);
      break;
    default:
      break;
  }
  // Reached when the kind has no raw form in the requested type. Kinds with a message of their own
  // raise it; the rest are reported as not supported, by the name of their Python type.
  if (const char* message = CannotCreateMessage(kind)) throw Exception(message);
  throw EPythonClassError("NotSupportedError", Format(kSUnsupportedValueType, {Py_TYPE(value)->tp_name}));
}

// The counterpart of PythonToValue: the data type must be the one the bytes were written in, as
// nothing in them tells. Structures are copied into locals because the pointer promises no
// alignment.
Variant TPythonCursor::ValueToVariant(const void* value, int32_t length, uint16_t dataType) {
  switch (dataType) {
    case dtSQLTimeStampOffset: {
      TSQLTimeStampOffset s;
      std::memcpy(&s, value, sizeof s);
      return VarSQLTimeStampOffsetCreate(s);
    }
    case dtPySQLTime: {
      TSQLTimeStamp s;
      std::memcpy(&s, value, sizeof s);
      // PythonToValue stored 250000 for a quarter of a second; the variant gets 250.
      s.Fractions /= 1000;  // microseconds to the framework's milliseconds
      return VarSQLTimeStampCreate(s);
    }
    case dtPyTime: {
      TPyTimeRec t;
      std::memcpy(&t, value, sizeof t);
      // Uses the same 1/1/1 date that PythonToValue gives to a time alone.
      TSQLTimeStamp s{1, 1, 1, t.Hour, t.Minute, t.Second, t.Fractions / 1000};
      return VarSQLTimeStampCreate(s);
    }
    case dtAnsiString:
      // Built from the length, so a zero character inside the text does not end it.
      return Variant(std::string(static_cast<const char*>(value), static_cast<size_t>(length)));
    case dtDate:
    case dtTime:
    case dtDateTime: {
      // PythonToValue writes these as a TDateTime, whatever the record
      // set's own storage of dates.
      TDateTime d;
      std::memcpy(&d, value, sizeof d);
      return Variant::FromDate(d);
    }
    case dtFixedBytes:
    case dtVarBytes:
      // An empty value gives an empty array and not a null; the pointer is withheld because there
      // is nothing to read.
      return VarArrayOfBytes(length > 0 ? value : nullptr, static_cast<size_t>(std::max(length, 0)));
    default: {
      Variant v;
      // The record set takes the length as a 16-bit number, so it is capped at 65535 rather than
      // wrapped: 70000 would otherwise turn into 4464.
      recordSet_->GetDataAsVariant(value, static_cast<uint16_t>(std::min<int32_t>(length, 0xFFFF)), dataType, 0,
                                   false, false, v, false);
      return v;
    }
  }
}

}  // namespace kw
