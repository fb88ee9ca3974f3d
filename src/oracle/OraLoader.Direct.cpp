// The direct path of the Oracle loader: column arrays converted into
// streams and loaded without SQL.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/KwDateUtils.h"
#include "base/KwErrors.h"
#include "base/KwUtf.h"
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwPropCodes.h"
#include "dataaccess/KwSQLInfo.h"
#include "memdata/MemData.Blob.h"
#include "memdata/MemData.VariantObject.h"
#include "oracle/OraCommand.h"
#include "oracle/OraConnection.h"
#include "oracle/OraDirPathCalls.h"
#include "oracle/OraLoader.h"
#include "oracle/OraMessages.h"
#include "oracle/OraPropCodes.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/client/OraText.h"

namespace kw {

namespace {

constexpr const char* SDirectPathInDirectMode = "Direct path loading is not supported in Direct mode";
constexpr const char* SDirPathNoProgress = "Direct path conversion made no progress";
constexpr const char* SDirPathRowsLost = "Direct path load did not load every row";
constexpr uint32_t kUtf16CharsetId = 1000;
constexpr uint16_t kNumberTextSize = 64;    // sign, 40 digits, separator, exponent
constexpr uint16_t kTimeStampTextSize = 32; // dd.mm.yyyy hh24:mi:ss.ffffff
constexpr int64_t kMicrosecondsPerDay = 86400000000;
// Time stamps travel as text in this format unless the column names one.
constexpr const char* kTimeStampFormat = "dd.mm.yyyy hh24:mi:ss.ff6";

bool IsLobKind(int32_t t) { return (t >= 31 && t <= 33) || (t >= 103 && t <= 105) || t == 122; }

bool IsInt32Kind(TVarType t) {
  return t == varSmallint || t == varInteger || t == varShortInt || t == varByte || t == varWord ||
         t == varLongWord;
}

bool IsFloatKind(TVarType t) { return t == varSingle || t == varDouble || t == varCurrency; }

bool IsStringKind(TVarType t) { return t == varString || t == varOleStr || t == varUString; }

[[noreturn]] void ConvertError(const TOCILoaderColumn* column) {
  throw EConvertError("Cannot convert data for " + column->Name + " column");
}

// The date-time with its time of day to the microsecond: a TDateTime holds
// a microsecond as the nearest double, so rounding gives it back (a time
// that rounds to midnight is the next day's).
void DecodeMicroseconds(TDateTime value, int& year, int& month, int& day, int64_t& usec) {
  const double date = std::trunc(value);
  usec = std::llround(std::fabs(value - date) * 86400e6);
  if (usec >= kMicrosecondsPerDay) {
    DecodeDate(date + 1, year, month, day);
    usec -= kMicrosecondsPerDay;
    return;
  }
  DecodeDate(date, year, month, day);
}

// The date-time as text in an Oracle date format made of dd, mm, yyyy, hh24,
// mi, ss and ff1-ff9 (ff: six digits); other characters are copied.
std::string OracleDateText(const std::string& format, TDateTime value) {
  int year, month, day;
  int64_t usec;
  DecodeMicroseconds(value, year, month, day, usec);
  const int64_t seconds = usec / 1000000;
  const int hour = int(seconds / 3600), minute = int(seconds / 60 % 60), second = int(seconds % 60);
  const int64_t fraction = usec % 1000000;
  std::string out;
  auto put = [&out](int64_t v, int width) {
    std::string d = std::to_string(v);
    if (static_cast<int>(d.size()) < width) out.append(static_cast<size_t>(width) - d.size(), '0');
    out += d;
  };
  for (size_t i = 0; i < format.size();) {
    auto at = [&](const char* token) { return format.compare(i, std::strlen(token), token) == 0; };
    if (at("yyyy")) put(year, 4), i += 4;
    else if (at("hh24")) put(hour, 2), i += 4;
    else if (at("ff")) {
      i += 2;
      int digits = 6;
      if (i < format.size() && format[i] >= '1' && format[i] <= '9') digits = format[i++] - '0';
      // the six digits of the microseconds, cut or padded to the width
      std::string f = std::to_string(fraction);
      f.insert(0, 6 - f.size(), '0');
      f.resize(static_cast<size_t>(digits), '0');
      out += f;
    } else if (at("dd")) put(day, 2), i += 2;
    else if (at("mm")) put(month, 2), i += 2;
    else if (at("mi")) put(minute, 2), i += 2;
    else if (at("ss")) put(second, 2), i += 2;
    else out += format[i++];
  }
  return out;
}

// The shortest text that reads back as the same double (or single): no
// digit of the value is lost, none is made up.
std::string DoubleText(double v) {
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string SingleText(float v) {
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string CurrencyText(Currency c) {
  const bool negative = c.value < 0;
  // the magnitude in unsigned arithmetic so that the lowest value stays exact
  const uint64_t m = negative ? 0 - static_cast<uint64_t>(c.value) : static_cast<uint64_t>(c.value);
  std::string text = (negative ? "-" : "") + std::to_string(m / 10000);
  uint64_t frac = m % 10000;
  if (frac != 0) {
    std::string f = std::to_string(frac);
    f.insert(0, 4 - f.size(), '0');
    while (f.back() == '0') f.pop_back();
    text += "." + f;
  }
  return text;
}

}  // namespace

std::string TOCILoader::NumberText(const Variant& value) const {
  const TVarType t = value.VType();
  std::string text;
  if (IsInt32Kind(t) || t == varInt64) text = std::to_string(VarToInt64(value));
  else if (t == varUInt64) text = std::to_string(VarToUInt64(value));
  else if (t == varSingle) text = SingleText(static_cast<float>(VarToDouble(value)));
  else if (t == varDouble) text = DoubleText(VarToDouble(value));
  else if (t == varCurrency) text = CurrencyText(VarToCurrency(value));
  else return {};
  if (decimalSeparator_ != '.')
    for (char& ch : text)
      if (ch == '.') ch = decimalSeparator_;
  return text;
}

void TOCILoader::PrepareDirect() {
  // Nothing reaches the server before a refusal.
  if (oraConnection_->IsDirect()) throw Exception(SDirectPathInDirectMode);
  if (oraConnection_->ClientVersionNumber() < 8100) throw Exception(SNeedOCI81);
  if (oraConnection_->CallStyle != kCallStyleOCI80) throw Exception(SNeedOCI80);
  if (!calls_) calls_ = NewClientDirPathCalls(oraConnection_);
  newRowCount_ = oraConnection_->ClientVersionNumber() > 8169;
  decimalSeparator_ = '.';
  Variant numeric;
  if (oraConnection_->GetProp(prNumericCharacters, numeric)) {
    const std::string chars = VarToStr(numeric);
    if (!chars.empty()) decimalSeparator_ = chars[0];
  }
  const bool unicodeStrings = [&] {
    Variant v;
    return oraConnection_->GetProp(prUseUnicode, v) && VarToBoolean(v);
  }();
  const bool unicodeEnv = [&] {
    Variant v;
    return oraConnection_->GetProp(prUnicodeEnvironment, v) && VarToBoolean(v);
  }();
  const bool client11 = oraConnection_->ClientVersionNumber() > 10999;

  if (dirPathContext_ == nullptr) {
    void* context = nullptr;
    calls_->Check(calls_->HandleAlloc(nullptr, &context, OCI_HTYPE_DIRPATH_CTX));
    dirPathContext_ = context;
  }
  // The names are given as attributes, never as SQL text.
  TSQLInfo* info = command_->GetSQLInfo();
  TableName = info->NormalizeNameSafe(TableName, QuoteNames);
  TSQLObjectInfo object;
  info->SplitObjectName(TableName, object);
  std::string schema = info->UnQuote(object.Schema);
  const std::string name = info->UnQuote(object.Name);
  if (schema.empty()) schema = oraConnection_->GetCurrentSchema();
  // Texts go in the environment's form (UTF-16 in a Unicode environment).
  auto setText = [&](void* handle, ub4 type, const std::string& text, ub4 attr) {
    const TOCITextBuffer buffer(text, calls_->UnicodeEnv());
    calls_->Check(calls_->AttrSet(handle, type, buffer.Data(), buffer.Size(), attr));
  };
  auto setUb4 = [&](void* handle, ub4 type, ub4 value, ub4 attr) {
    calls_->Check(calls_->AttrSet(handle, type, &value, 0, attr));
  };
  setText(dirPathContext_, OCI_HTYPE_DIRPATH_CTX, schema, OCI_ATTR_SCHEMA_NAME);
  setText(dirPathContext_, OCI_HTYPE_DIRPATH_CTX, name, OCI_ATTR_NAME);
  setUb4(dirPathContext_, OCI_HTYPE_DIRPATH_CTX, static_cast<ub4>(Columns.Count()), OCI_ATTR_NUM_COLS);
  void* list = nullptr;
  calls_->Check(calls_->AttrGet(dirPathContext_, OCI_HTYPE_DIRPATH_CTX, &list, OCI_ATTR_LIST_COLUMNS));
  ub1 paramType = 0;
  calls_->Check(calls_->AttrGet(list, OCI_DTYPE_PARAM, &paramType, OCI_ATTR_PTYPE));
  if (paramType != OCI_PTYPE_LIST) throw Exception("Direct path column list has an unexpected kind");

  int32_t rowSize = 0;
  for (int32_t i = 0; i < Columns.Count(); ++i) {
    auto* c = static_cast<TOCILoaderColumn*>(Columns.Items(i));
    const int32_t t = c->DataType;
    c->IsLob = false;
    c->IsUnicode = unicodeStrings && client11 && (t == 1 || t == 3 || t == 5 || t == 6 || t == 104 || t == 105 || t == 122);
    if (t >= 7 && t <= 9) c->OCIType = SQLT_INT, c->DataSize = 4;
    else if (t >= 11 && t <= 13) c->OCIType = SQLT_UIN, c->DataSize = 4;
    else if (t == 16) c->OCIType = SQLT_FLT, c->DataSize = 8;
    // 64-bit integers and decimal kinds go as exact decimal text, not as doubles
    else if (t == 10 || (t >= 18 && t <= 20) || t == 114) c->OCIType = SQLT_CHR, c->DataSize = kNumberTextSize;
    else if (t >= 21 && t <= 23) c->OCIType = SQLT_DAT, c->DataSize = 8;
    else if (t == 24) c->OCIType = c->SubDataType == 110 || c->SubDataType == 111 ? SQLT_TIMESTAMP_TZ : SQLT_TIMESTAMP, c->DataSize = kTimeStampTextSize;
    else if (t == 109) c->OCIType = SQLT_TIMESTAMP, c->DataSize = kTimeStampTextSize;
    else if (t == 110 || t == 111) c->OCIType = SQLT_TIMESTAMP_TZ, c->DataSize = kTimeStampTextSize;
    else if (IsLobKind(t)) c->OCIType = SQLT_CHR, c->DataSize = 4, c->IsLob = true;
    else {
      c->OCIType = SQLT_CHR;
      // The slot holds the column's whole text: a text field kept by
      // reference gives the reference's size as DataSize, and the bytes of
      // a RAW column go as two hexadecimal digits each.
      if (t >= dtAnsiString && t <= dtFixedWideChar && c->DataSize < c->Size) c->DataSize = c->Size;
      if (t >= dtFixedBytes && t <= dtVarBytesRef && c->DataSize < c->Size * 2) c->DataSize = c->Size * 2;
      if (c->DataSize == 0) c->DataSize = 20;
      // a UTF-16 slot holds Size characters
      if (c->IsUnicode && c->DataSize < c->Size * 2) c->DataSize = c->Size * 2;
    }
    void* param = nullptr;
    calls_->Check(calls_->ParamGet(list, OCI_DTYPE_PARAM, &param, static_cast<ub4>(i + 1)));
    try {
      const std::string columnName = info->UnQuote(info->NormalizeNameSafe(c->Name, QuoteNames));
      setText(param, OCI_DTYPE_PARAM, columnName, OCI_ATTR_NAME);
      setUb4(param, OCI_DTYPE_PARAM, c->OCIType, OCI_ATTR_DATA_TYPE);
      if (c->IsUnicode) setUb4(param, OCI_DTYPE_PARAM, kUtf16CharsetId, OCI_ATTR_CHARSET_ID);
      else if (unicodeEnv && oraConnection_->CharsetId != 0)
        setUb4(param, OCI_DTYPE_PARAM, oraConnection_->CharsetId, OCI_ATTR_CHARSET_ID);
      setUb4(param, OCI_DTYPE_PARAM, static_cast<ub4>(c->DataSize), OCI_ATTR_DATA_SIZE);
      if (c->Precision > 0) setUb4(param, OCI_DTYPE_PARAM, static_cast<ub4>(c->Precision), OCI_ATTR_PRECISION);
      if (c->Scale > 0) setUb4(param, OCI_DTYPE_PARAM, static_cast<ub4>(c->Scale), OCI_ATTR_SCALE);
      // the client reads time stamp texts by the format they are written in
      const bool stamp =
          c->OCIType == SQLT_TIMESTAMP || c->OCIType == SQLT_TIMESTAMP_TZ || c->OCIType == SQLT_TIMESTAMP_LTZ;
      if (!c->DateFormat.empty()) setText(param, OCI_DTYPE_PARAM, c->DateFormat, OCI_ATTR_DATEFORMAT);
      else if (stamp) setText(param, OCI_DTYPE_PARAM, kTimeStampFormat, OCI_ATTR_DATEFORMAT);
      if (c->Scale > 0) setUb4(param, OCI_DTYPE_PARAM, 1, OCI_ATTR_CHARSET_ID);
    } catch (...) {
      calls_->DescriptorFree(param, OCI_DTYPE_PARAM);
      throw;
    }
    calls_->Check(calls_->DescriptorFree(param, OCI_DTYPE_PARAM));
    c->Offset = rowSize;
    rowSize += c->DataSize;
  }
  RowSize = rowSize;
  setUb4(dirPathContext_, OCI_HTYPE_DIRPATH_CTX, kStreamBufferSize, OCI_ATTR_BUF_SIZE);
  const sword status = calls_->Prepare(dirPathContext_);
  if (status != OCI_SUCCESS) {
    try {
      calls_->Check(status);
    } catch (...) {
      FreeDirPath();
      throw;
    }
  }
  if (columnArray_ == nullptr) {
    void* h = nullptr;
    calls_->Check(calls_->HandleAlloc(dirPathContext_, &h, OCI_HTYPE_DIRPATH_COLUMN_ARRAY));
    columnArray_ = h;
  }
  if (stream_ == nullptr) {
    void* h = nullptr;
    calls_->Check(calls_->HandleAlloc(dirPathContext_, &h, OCI_HTYPE_DIRPATH_STREAM));
    stream_ = h;
  }
  ub4 rows = 0;
  calls_->Check(calls_->AttrGet(columnArray_, OCI_HTYPE_DIRPATH_COLUMN_ARRAY, &rows, OCI_ATTR_NUM_ROWS));
  if (rows == 0) throw Exception("Direct path column array holds no rows");
  RowsPerArray = static_cast<int32_t>(rows);
  rowBuffer_.assign(static_cast<size_t>(RowsPerArray) * static_cast<size_t>(RowSize), 0);
  lobBuffers_.clear();
  Reset();
}

void TOCILoader::PutText(TOCILoaderColumn* column, const std::string& text, uint8_t* target, uint32_t& length) const {
  const uint32_t limit = static_cast<uint32_t>(column->DataSize);
  if (column->IsUnicode) {
    const std::u16string wide = ConvertAnsiToWide(text);
    const size_t bytes = wide.size() * 2;
    if (bytes > limit) throw EConvertError("Value for " + column->Name + " column is too long");
    std::memcpy(target, wide.data(), bytes);
    length = static_cast<uint32_t>(bytes);
  } else {
    if (text.size() > limit) throw EConvertError("Value for " + column->Name + " column is too long");
    std::memcpy(target, text.data(), text.size());
    length = static_cast<uint32_t>(text.size());
  }
}

void TOCILoader::PutDirect(TOCILoaderColumn* column, int32_t col, int32_t row, const Variant& value) {
  const int32_t blockRow = row - LoadedRows - 1;
  uint8_t* target = rowBuffer_.data() + static_cast<size_t>(blockRow) * static_cast<size_t>(RowSize) +
                    static_cast<size_t>(column->Offset);
  uint8_t* data = target;
  uint32_t length = static_cast<uint32_t>(column->DataSize);
  ub1 flag = OCI_DIRPATH_COL_COMPLETE;
  const TVarType vt = value.VType();
  if (VarIsNull(value) || VarIsEmpty(value)) {
    flag = OCI_DIRPATH_COL_NULL;
    length = 0;
  } else if (column->IsLob) {
    std::string bytes;
    if (IsStringKind(vt)) {
      bytes = VarToStr(value);
      if (column->IsUnicode) {
        const std::u16string wide = ConvertAnsiToWide(bytes);
        bytes.assign(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
      }
    } else if (VarIsArray(value) && value.VArray().ElementType() == varByte) {
      const VarArrayData& a = value.VArray();
      if (a.ElementCount() > 0) bytes.assign(reinterpret_cast<const char*>(a.Data()), a.ElementCount());
    } else if (auto* blob = vt == varByRef ? dynamic_cast<TBlob*>(VariantToSharedObject(value)) : nullptr) {
      if (blob->IsUnicode()) {
        bytes = blob->GetAsString();
        if (column->IsUnicode) {
          const std::u16string wide = ConvertAnsiToWide(bytes);
          bytes.assign(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
        }
      } else if (blob->GetSize() > 0) {
        bytes.resize(static_cast<size_t>(blob->GetSize()));
        bytes.resize(static_cast<size_t>(blob->Read(0, blob->GetSize(), bytes.data())));
      }
    } else {
      ConvertError(column);
    }
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) ConvertError(column);
    data = nullptr;
    length = static_cast<uint32_t>(bytes.size());
    if (!bytes.empty()) {
      auto buffer = std::make_unique<uint8_t[]>(bytes.size());
      std::memcpy(buffer.get(), bytes.data(), bytes.size());
      data = buffer.get();
      lobBuffers_.push_back(std::move(buffer));
    }
  } else {
    switch (column->OCIType) {
      case SQLT_CHR: {
        const int32_t t = column->DataType;
        const bool numberColumn = t == 10 || (t >= 18 && t <= 20) || t == 114;
        std::string text;
        if (IsInt32Kind(vt) || vt == varInt64 || vt == varUInt64 || IsFloatKind(vt))
          text = NumberText(value);
        else if (vt == varDate && !numberColumn)
          text = column->DateFormat.empty() ? FormatDateTime("", VarToDateTime(value))
                                            : OracleDateText(column->DateFormat, VarToDateTime(value));
        else if (IsStringKind(vt))
          text = VarToStr(value);
        else if (numberColumn && vt >= varFirstCustom && !VarIsArray(value)) {
          text = VarToStr(value);
          if (decimalSeparator_ != '.')
            for (char& ch : text)
              if (ch == '.') ch = decimalSeparator_;
        } else
          ConvertError(column);
        PutText(column, text, target, length);
        break;
      }
      case SQLT_INT:
      case SQLT_UIN: {
        if (!(IsInt32Kind(vt) || IsFloatKind(vt) || IsStringKind(vt))) ConvertError(column);
        int64_t v = 0;
        try {
          v = VarToInt64(value);
        } catch (const Exception&) {
          ConvertError(column);
        }
        if (column->OCIType == SQLT_INT ? (v < INT32_MIN || v > INT32_MAX) : (v < 0 || v > UINT32_MAX))
          ConvertError(column);
        if (column->OCIType == SQLT_INT) {
          const int32_t i32 = static_cast<int32_t>(v);
          std::memcpy(target, &i32, 4);
        } else {
          const uint32_t u32 = static_cast<uint32_t>(v);
          std::memcpy(target, &u32, 4);
        }
        length = 4;
        break;
      }
      case SQLT_FLT: {
        if (!(IsInt32Kind(vt) || vt == varInt64 || vt == varUInt64 || IsFloatKind(vt) || IsStringKind(vt)))
          ConvertError(column);
        double d = 0;
        try {
          d = VarToDouble(value);
        } catch (const Exception&) {
          ConvertError(column);
        }
        std::memcpy(target, &d, 8);
        length = 8;
        break;
      }
      case SQLT_DAT: {
        if (vt != varDate) ConvertError(column);
        int year, month, day, hour, minute, second, msec;
        DecodeDateTime(VarToDateTime(value), year, month, day, hour, minute, second, msec);
        const uint8_t date[7] = {static_cast<uint8_t>(year / 100 + 100), static_cast<uint8_t>(year % 100 + 100),
                                 static_cast<uint8_t>(month), static_cast<uint8_t>(day),
                                 static_cast<uint8_t>(hour + 1), static_cast<uint8_t>(minute + 1),
                                 static_cast<uint8_t>(second + 1)};
        std::memcpy(target, date, 7);
        length = 7;
        break;
      }
      case SQLT_TIMESTAMP:
      case SQLT_TIMESTAMP_TZ:
      case SQLT_TIMESTAMP_LTZ: {
        if (vt != varDate) ConvertError(column);
        PutText(column, OracleDateText(column->DateFormat.empty() ? kTimeStampFormat : column->DateFormat,
                                       VarToDateTime(value)),
                target, length);
        break;
      }
      default: ConvertError(column);
    }
  }
  calls_->Check(calls_->ColArrayEntrySet(columnArray_, static_cast<ub4>(blockRow), static_cast<ub2>(col), data,
                                         length, flag));
}

void TOCILoader::ClearDirectRow(int32_t row) {
  const ub4 blockRow = static_cast<ub4>(row - LoadedRows - 1);
  for (int32_t i = 0; i < Columns.Count(); ++i)
    calls_->Check(calls_->ColArrayEntrySet(columnArray_, blockRow, static_cast<ub2>(i), nullptr, 0,
                                           OCI_DIRPATH_COL_NULL));
}

bool TOCILoader::HandleDirPathError(sword status, int32_t column, int32_t row) {
  try {
    calls_->Check(status);
  } catch (const Exception& e) {
    TDPErrorAction action = TDPErrorAction::dpFail;
    if (OnError) OnError(e, column, row, action);
    if (action == TDPErrorAction::dpAbort) return false;
    if (action == TDPErrorAction::dpFail) throw;
  }
  return true;
}

void TOCILoader::DropBlock() {
  // The block's rows are given up: nothing of it is loaded again later.
  LastRow = LoadedRows - 1;
  lobBuffers_.clear();
  if (calls_ && columnArray_) calls_->ColArrayReset(columnArray_);
  if (calls_ && stream_) calls_->StreamReset(stream_);
}

void TOCILoader::LoadDirect(int32_t rows) {
  if (columnArray_ == nullptr) throw Exception(SPutDataOnlyInEvent);
  ub4 offset = 0;
  bool aborted = false;
  try {
    while (LoadedRows < LastRow + 1) {
      const ub4 before = offset;
      sword status = calls_->ColArrayToStream(columnArray_, dirPathContext_, stream_, static_cast<ub4>(rows), offset);
      if (status == OCI_INVALID_HANDLE) calls_->Check(status);
      ub4 count = 0;
      calls_->Check(calls_->AttrGet(columnArray_, OCI_HTYPE_DIRPATH_COLUMN_ARRAY, &count, OCI_ATTR_ROW_COUNT));
      int64_t converted = newRowCount_ ? count : static_cast<int64_t>(count) - offset;
      if (status != OCI_SUCCESS) {
        offset = newRowCount_ ? count + offset : count;
        if (status == OCI_ERROR) {
          ub2 errorColumn = 0;
          calls_->Check(calls_->AttrGet(columnArray_, OCI_HTYPE_DIRPATH_COLUMN_ARRAY, &errorColumn, OCI_ATTR_COL_COUNT));
          if (!HandleDirPathError(status, errorColumn, LoadedRows + static_cast<int32_t>(count))) {
            aborted = true;
            break;
          }
          ++converted;
          ++offset;
        }
      }
      if (converted <= 0 && offset == before) throw Exception(SDirPathNoProgress);
      status = calls_->LoadStream(dirPathContext_, stream_);
      if (status == OCI_ERROR) {
        ub2 errorColumn = 0;
        ub4 loaded = 0;
        calls_->Check(calls_->AttrGet(columnArray_, OCI_HTYPE_DIRPATH_COLUMN_ARRAY, &loaded, OCI_ATTR_ROW_COUNT));
        calls_->Check(calls_->AttrGet(columnArray_, OCI_HTYPE_DIRPATH_COLUMN_ARRAY, &errorColumn, OCI_ATTR_COL_COUNT));
        if (!HandleDirPathError(status, errorColumn, LoadedRows + static_cast<int32_t>(loaded))) {
          aborted = true;
          break;
        }
      } else if (status != OCI_SUCCESS) {
        calls_->Check(status);
      }
      calls_->Check(calls_->StreamReset(stream_));
      LoadedRows += static_cast<int32_t>(converted);
    }
  } catch (...) {
    DropBlock();
    throw;
  }
  if (aborted) {
    DropBlock();
    throw EAbort("");
  }
  if (LoadedRows != LastRow + 1) {
    DropBlock();
    throw Exception(SDirPathRowsLost);
  }
  lobBuffers_.clear();
  calls_->Check(calls_->ColArrayReset(columnArray_));
}

void TOCILoader::FinishDirect() {
  if (dirPathContext_ == nullptr) return;
  // Rows put and not loaded yet are loaded, or the load is given up with the error.
  try {
    if (LastRow + 1 > LoadedRows) DoLoad();
  } catch (...) {
    FreeDirPath();
    throw;
  }
  const sword status = calls_->Finish(dirPathContext_);
  try {
    calls_->Check(status);
  } catch (...) {
    FreeDirPath();
    throw;
  }
  FreeDirPath();
}

void TOCILoader::FreeDirPath() {
  if (calls_) {
    if (columnArray_) calls_->HandleFree(columnArray_, OCI_HTYPE_DIRPATH_COLUMN_ARRAY);
    if (stream_) calls_->HandleFree(stream_, OCI_HTYPE_DIRPATH_STREAM);
    if (dirPathContext_) calls_->HandleFree(dirPathContext_, OCI_HTYPE_DIRPATH_CTX);
  }
  columnArray_ = stream_ = dirPathContext_ = nullptr;
  rowBuffer_.clear();
  rowBuffer_.shrink_to_fit();
  lobBuffers_.clear();
}

}  // namespace kw
