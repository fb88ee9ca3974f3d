/*
 * Words the errors of failed conversions, keeps the process-wide list of database types that
 * mapping rules are checked against, and starts and stops the state behind both the list and the
 * parsers' format settings. That state sits in one function-local object, and the two accessors at
 * the end start it on demand. Start-up also fills the table of time-stamp callbacks through which
 * the record store reaches this unit's conversions, and shutdown empties it. The lock covers
 * start-up and shutdown, not the later use of the references the accessors return.
 */
#include "conversion/KwDataTypeMap.Types.h"

#include <mutex>

#include "base/KwFormat.h"
#include "base/KwNumber.h"
#include "base/KwTextUtils.h"
#include "conversion/KwTimeStamp.h"
#include "conversion/KwTimeStampVariant.h"
#include "memdata/MemData.TimeStampServices.h"

namespace kw {

// Indexed by the numeric value of TConvertStatus, so a new status and its text must take the same
// position in both lists.
const std::array<const char*, 18> ConvertStatusMessages = {
    "",
    "Binary value is too long: %s",
    "String value is too long: %s",
    "Date or time value was truncated: %s",
    "Fractional part was truncated: %s",
    "Invalid binary value: %s",
    "Invalid blob value: %s",
    "Value can't be converted: %s",
    "%s has invalid scale",
    "Value is too long: %s",
    "Value is out of range: %s",
    "%s is an invalid boolean value",
    "%s is an invalid GUID value",
    "%s is an invalid Interval value",
    "%s is an invalid date or time value",
    "%s is an invalid SQLTimeStamp value",
    "%s is an invalid integer value",
    "%s is an invalid numeric value",
};

// A status past the end of the table falls back to the bare value text. Field Qty with status 10
// and value 300 gives "Field: Qty", a line break, then "Value is out of range: 300".
std::string ConvertErrorMessage(std::string_view fieldName, TConvertStatus status,
                                std::string_view valueText) {
  const char* message = status < ConvertStatusMessages.size() ? ConvertStatusMessages[status] : "%s";
  // The field name is data: it goes in front as text, never into the format.
  std::string result = "Field: ";
  result.append(fieldName);
  result += "\r\n";
  result += kw::Format(message, {valueText});
  return result;
}

void RaiseDataMappingError(std::string_view fieldName, TConvertStatus status,
                           std::string_view valueText) {
  throw EDataMappingError(ConvertErrorMessage(fieldName, status, valueText));
}

// ---------------------------------------------------------------- registry

TDBTypeInfo* TDBTypeInfos::Items(int index) const {
  // The registry keeps ownership; the returned pointer is good until the entry is deleted, the
  // list cleared or the unit finalized.
  if (index < 0 || index >= Count())
    throw EListError(kw::Format("List index out of bounds (%d)", {index}));
  return items_[static_cast<size_t>(index)].get();
}

void TDBTypeInfos::Add(uint16_t dbType, std::string name, bool hasLength, bool hasScale) {
  if (FindTypeInfo(dbType)) return;
  items_.push_back(std::make_unique<TDBTypeInfo>(dbType, std::move(name), hasLength, hasScale));
}

// The call to Items is there for its range check: it throws before erase could be given an invalid
// position. The entry itself is freed, so pointers found earlier must not be used afterwards.
void TDBTypeInfos::Delete(int index) {
  (void)Items(index);
  items_.erase(items_.begin() + index);
}

TDBTypeInfo* TDBTypeInfos::FindTypeInfo(uint16_t dbType) const {
  for (const auto& item : items_)
    if (item->DBType == dbType) return item.get();
  return nullptr;
}

TDBTypeInfo* TDBTypeInfos::FindTypeInfoByName(std::string_view name, uint16_t provider) const {
  const std::string wanted = UpperCase(Trim(name));
  for (const auto& item : items_) {
    // The provider is an id rounded down to a full hundred: type 305 belongs to provider 300, and
    // that is the value to pass, not 3.
    if (provider != 0 && item->GetDBProvider() != provider) continue;
    if (UpperCase(item->Name) == wanted) return item.get();
  }
  return nullptr;
}

// Hands the exception back unthrown, so the caller decides whether to raise it or drop the rule.
// The checks run in order and the first problem ends them; nullptr means that none was found.
std::unique_ptr<EInvalidDBTypeMapping> TDBTypeInfos::CheckDBTypeMapping(
    uint16_t dbType, int32_t lengthMin, int32_t lengthMax, int32_t scaleMin, int32_t scaleMax,
    bool noFieldName) const {
  // Type 0 means the rule names no database type, which is acceptable only if it names a field.
  // The length and scale bounds are not looked at in that case.
  if (dbType == 0) {
    if (noFieldName) return std::make_unique<EInvalidDBTypeMapping>("Database type is not defined");
    return nullptr;
  }
  const TDBTypeInfo* info = FindTypeInfo(dbType);
  if (!info)
    return std::make_unique<EInvalidDBTypeMapping>(
        kw::Format("Unsupported database type: %s", {IntToStr(dbType)}));
  // A bound of -1 means not given, so one bound with another value is enough to reject a type
  // without a length; the scale check below works alike.
  if (!info->HasLength && (lengthMin != -1 || lengthMax != -1))
    return std::make_unique<EInvalidDBTypeMapping>(
        kw::Format("Length can't be specified for the \"%s\" database type", {info->Name}));
  if (!info->HasScale && (scaleMin != -1 || scaleMax != -1))
    return std::make_unique<EInvalidDBTypeMapping>(
        kw::Format("Scale can't be specified for the \"%s\" database type", {info->Name}));
  return nullptr;
}

// ---------------------------------------------------------------- unit state

namespace {

struct UnitState {
  std::unique_ptr<TDBTypeInfos> registry;
  TFormatSettings settings;
  bool initialized = false;
};

// A function-local static is built on first use, so the state exists even when another file's
// static initializer, or autoStart below, gets here first.
UnitState& State() {
  static UnitState state;
  return state;
}

std::recursive_mutex& InitLock() {
  static std::recursive_mutex lock;
  return lock;
}

// The lambdas capture nothing and only adapt types: the offset kind crosses this boundary as an
// image, hence the FromImage and ToImage calls.
void InstallTimeStampServices() {
  TSQLTimeStampServices& s = SQLTimeStampServices();
  s.VarSQLTimeStampCreate = [](Variant& v, const TSQLTimeStampImage& ts) {
    VarSQLTimeStampCreate(v, ts);
  };
  s.VarToSQLTimeStamp = [](const Variant& v) -> TSQLTimeStampImage { return VarToSQLTimeStamp(v); };
  s.VarSQLTimeStampOffsetCreate = [](Variant& v, const TSQLTimeStampOffsetImage& ts) {
    VarSQLTimeStampOffsetCreate(v, FromImage(ts));
  };
  s.VarIsSQLTimeStampOffset = [](const Variant& v) { return VarIsSQLTimeStampOffset(v); };
  s.VarToSQLTimeStampOffset = [](const Variant& v) { return ToImage(VarToSQLTimeStampOffset(v)); };
  s.SQLTimeStampToStr = [](const std::string& format, const TSQLTimeStampImage& ts,
                           const TFormatSettings& settings) {
    return SQLTimeStampToStr(format, ts, settings);
  };
}

// Starts the unit when the library is loaded with its users.
struct AutoStart {
  AutoStart() { InitializeDataTypeMap(); }
} autoStart;

}  // namespace

void InitializeDataTypeMap() {
  std::lock_guard<std::recursive_mutex> guard(InitLock());
  UnitState& st = State();
  if (st.initialized) return;
  // Only the separators, the two formats and the markers come from the
  // defaults; names and currency settings stay empty.
  TFormatSettings fs;
  const TFormatSettings& d = DefaultFormatSettings();
  fs.CurrencyString.clear();
  fs.ThousandSeparator = '\0';
  fs.ListSeparator = '\0';
  fs.LongDateFormat.clear();
  fs.ShortTimeFormat.clear();
  for (auto& n : fs.ShortMonthNames) n.clear();
  for (auto& n : fs.LongMonthNames) n.clear();
  for (auto& n : fs.ShortDayNames) n.clear();
  for (auto& n : fs.LongDayNames) n.clear();
  fs.ShortDateFormat = d.ShortDateFormat;
  fs.LongTimeFormat = d.LongTimeFormat;
  fs.DateSeparator = d.DateSeparator;
  fs.TimeSeparator = d.TimeSeparator;
  fs.DecimalSeparator = d.DecimalSeparator;
  fs.TimeAMString = d.TimeAMString;
  fs.TimePMString = d.TimePMString;
  st.settings = fs;
  st.registry = std::make_unique<TDBTypeInfos>();
  RegisterSQLTimeStampVariantTypes();
  InstallTimeStampServices();
  // Set last, so an exception in any step above leaves the unit unstarted and the next call runs
  // the whole start-up again.
  st.initialized = true;
}

// Frees the registry, so references from DBTypeInfos end here. A later accessor call starts the
// unit again with an empty list, and types added before must be added anew.
void FinalizeDataTypeMap() {
  std::lock_guard<std::recursive_mutex> guard(InitLock());
  UnitState& st = State();
  if (!st.initialized) return;
  st.registry.reset();
  SQLTimeStampServices() = TSQLTimeStampServices{};
  st.settings = TFormatSettings{};
  st.initialized = false;
}

TDBTypeInfos& DBTypeInfos() {
  InitializeDataTypeMap();
  return *State().registry;
}

TFormatSettings& DataTypeMapFormatSettings() {
  InitializeDataTypeMap();
  return State().settings;
}

}  // namespace kw
