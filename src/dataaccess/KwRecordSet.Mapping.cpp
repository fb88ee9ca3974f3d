// Data-type mapping of record-set fields: choosing the rule and converter
// of each field, and reading and writing values through it.
#include <cstdlib>
#include <cstring>

#include "base/KwFormatSettings.h"
#include "conversion/KwDataTypeMap.Rules.h"
#include "conversion/KwTimeStamp.h"
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwConnection.h"
#include "dataaccess/KwRecordSet.h"

namespace kw {

namespace {

// A by-reference string type counts as its plain type: a dtWideStringRef field already satisfies a
// dtWideString rule. The test is one-way, as a rule that names the reference type matches just
// that type.
bool SameMappedType(TDataTypeCode fieldType, TDataTypeCode ruleType) {
  if (ruleType == dtAnsiString) return fieldType == dtAnsiString || fieldType == dtAnsiStringRef;
  if (ruleType == dtWideString) return fieldType == dtWideString || fieldType == dtWideStringRef;
  return fieldType == ruleType;
}

// Whether a read may pass a status under a rule that ignores errors: only
// a cut (of text, bytes or decimals) that the mapped length or scale asks
// for. A value out of range or not a value of the type would come back
// changed, so it is refused even then.
bool IgnorableOnRead(TConvertStatus status) {
  switch (status) {
    case csBinaryTruncated:
    case csStringTruncated:
    case csDataTruncated:
    case csFractionTruncated:
    case csInvalidValueScale:
      return true;
    default:
      return false;
  }
}

// A field's length word may sit at an odd offset of the record.
uint16_t LoadLength(const void* p) {
  uint16_t n;
  std::memcpy(&n, p, sizeof n);
  return n;
}
void StoreLength(void* p, uint16_t n) { std::memcpy(p, &n, sizeof n); }

}  // namespace

// Rules are tried from the most specific: own by field name, the connection's by field name, own
// by database type, the connection's by database type. A null rule on return means that the field
// needs no mapping; a rule with a null result means that no converter was found for it.
TOnDemandConverter* TKwRecordSet::FindMapRule(const std::string& name, TDataTypeCode dataType, uint16_t dbType,
                                              int32_t dbLength, int32_t dbScale, TKwMapRule*& rule) {
  rule = nullptr;
  TKwMapRules* own = GetMapRules();
  TKwConnection* conn = GetCommand()->GetConnection();
  TKwMapRules* connRules = conn ? conn->GetMapRules() : nullptr;
  // Tracks which rule set supplied the match, because the converter must come from that set's own
  // converter manager.
  TKwMapRules* from = own;
  if (own) rule = own->FindRuleByFieldName(name, dbType, dbLength, dbScale);
  if (!rule && connRules) {
    rule = connRules->FindRuleByFieldName(name, dbType, dbLength, dbScale);
    from = connRules;
  }
  if (!rule && own) {
    rule = own->FindRuleByDBType(dbType, dbLength, dbScale);
    from = own;
  }
  if (!rule && connRules) {
    rule = connRules->FindRuleByDBType(dbType, dbLength, dbScale);
    from = connRules;
  }
  if (!rule) return nullptr;
  // A rule that asks for what the column already has is dropped, with -1 standing for no demand.
  // For a dtAnsiString column of length 50, a dtAnsiString rule of length -1 is dropped, while one
  // of length 20 stays so that the text gets cut.
  if (SameMappedType(dataType, rule->FieldType) && (rule->FieldLength == -1 || rule->FieldLength == dbLength) &&
      (rule->FieldScale == -1 || rule->FieldScale == dbScale)) {
    rule = nullptr;
    return nullptr;
  }
  // Variable-length byte types are looked up under their fixed or by-pointer counterparts, so
  // converters need registering for those alone.
  TDataTypeCode source = dataType;
  if (source == dtVarBytes) source = dtFixedBytes;
  if (source == dtVarBytesRef) source = dtBytesByPointer;
  return from->GetConverterManager()->FindOnDemandConverter(source, rule->FieldType);
}

TOnDemandConverter* TKwRecordSet::FindMapRuleForField(TKwFieldDesc* field, TKwMapRule*& rule) {
  return FindMapRule(field->Name, field->DataType(), field->DBType, field->DBLength, field->DBScale, rule);
}

// Keep this search order in step with FindMapRule, or a column could be fetched under one rule and
// then converted under another.
const TFetchConverter* TKwRecordSet::GetFieldConverter(const std::string& fieldName, uint16_t dbType,
                                                       int32_t dbLength, int32_t dbScale) {
  TKwMapRule* rule = nullptr;
  TKwMapRules* own = GetMapRules();
  TKwConnection* conn = GetCommand()->GetConnection();
  TKwMapRules* connRules = conn ? conn->GetMapRules() : nullptr;
  TKwMapRules* from = own;
  if (own) rule = own->FindRuleByFieldName(fieldName, dbType, dbLength, dbScale);
  if (!rule && connRules) {
    rule = connRules->FindRuleByFieldName(fieldName, dbType, dbLength, dbScale);
    from = connRules;
  }
  if (!rule && own) {
    rule = own->FindRuleByDBType(dbType, dbLength, dbScale);
    from = own;
  }
  if (!rule && connRules) {
    rule = connRules->FindRuleByDBType(dbType, dbLength, dbScale);
    from = connRules;
  }
  if (!rule) return nullptr;
  // Also when the fetch type is the rule's own type: the column is then
  // fetched in it, with no conversion after.
  return from->GetConverterManager()->FindFetchConverter(dbType, dbLength, dbScale, rule->FieldType);
}

void TKwRecordSet::CreateFieldDescs() {
  // The fields must exist first, as the mapping pass reads their types, lengths and scales.
  TMemData::CreateFieldDescs();
  MappingPass();
}

void TKwRecordSet::MappingPass() {
  TKwMapRules* own = GetMapRules();
  // Turning off the record set's own rules also turns off the connection's rules for it.
  if (!own || !own->Enabled) return;
  TKwConnection* conn = GetCommand()->GetConnection();
  TKwMapRules* connRules = conn ? conn->GetMapRules() : nullptr;
  if (own->Count() == 0 && (!connRules || connRules->Count() == 0)) return;
  for (int32_t i = 0; i < Fields->Count(); ++i) {
    auto* field = dynamic_cast<TKwFieldDesc*>(Fields->Items(i));
    if (!field) continue;
    // Cleared before the lookup, so a field that no longer matches a rule does not keep the
    // converter of an earlier pass.
    field->MapRule = nullptr;
    field->Converter = nullptr;
    field->MapDataType = 0;
    TKwMapRule* rule = nullptr;
    TOnDemandConverter* conv = FindMapRuleForField(field, rule);
    if (!rule) continue;
    const TDataTypeCode t = field->DataType();
    // With equal types a rule matters just for length or scale. For a field of type 19 with Length
    // 10 and Scale 4, a rule of 10 and 2 is kept because the scale differs; a rule of 10 and -1 is
    // skipped. The first group of types compares length alone, and the remaining types skip the
    // rule.
    if (t == rule->FieldType) {
      const bool lengthOk = rule->FieldLength == -1 || rule->FieldLength == field->Length;
      const bool scaleOk = rule->FieldScale == -1 || rule->FieldScale == field->Scale;
      if ((t >= 1 && t <= 4) || t == 27 || t == 28 || t == 30) {
        if (lengthOk) continue;
      } else if (t == 19 || t == 20) {
        if (lengthOk && scaleOk) continue;
      } else {
        continue;
      }
    }
    // The rule stays on the field even without a converter, but the read methods test Converter,
    // so such a field is read unmapped.
    field->MapRule = rule;
    if (!conv) continue;
    field->Converter = conv;
    field->MapDataType = conv->DestType;
    field->HasMappedValueLength = GetRecordSetClass()->DataTypeHasValueLen(conv->DestType);
    // The rule's length comes first, then the converter's own calculation. Failing both, a mapped
    // type that carries a length gets 32 and the others keep the field's length.
    // HasMappedValueLength must be set before this choice.
    if (rule->FieldLength != -1)
      field->MappedLength = rule->FieldLength;
    else if (conv->CalcLength)
      field->MappedLength = conv->CalcLength(field->Length);
    else if (field->HasMappedValueLength)
      field->MappedLength = 32;
    else
      field->MappedLength = field->Length;
    if (rule->FieldScale != -1)
      field->MappedScale = rule->FieldScale;
    else if (conv->CalcScale)
      field->MappedScale = conv->CalcScale(field->Scale);
    else
      field->MappedScale = field->Scale;
  }
}

// Date and time values are converted through a temporary buffer in external form; other types get
// their own pointer back. Callers compare the result with the pointer they passed to know whether
// they must free it. With read false the buffer stays zeroed for the converter to fill.
void* TKwRecordSet::PrepareDateTimeBuffer(void* value, TDataTypeCode dataType, bool read) {
  void* buf = nullptr;
  TDateFormat form = dfMSecs;
  switch (dataType) {
    case dtDate:
      buf = std::calloc(1, 4);
      form = dfDate;
      break;
    case dtTime:
      buf = std::calloc(1, 4);
      form = dfTime;
      break;
    case dtDateTime:
      buf = std::calloc(1, 8);
      form = dfMSecs;
      break;
    default:
      return value;
  }
  if (!buf) throw std::bad_alloc();
  if (read) DateTimeToExternal(value, buf, false, form);
  return buf;
}

// Counterpart of PrepareDateTimeBuffer for writes. Other types need nothing here, as the converter
// wrote straight into the record.
void TKwRecordSet::StoreDateTimeBuffer(void* buffer, void* dest, TDataTypeCode dataType) {
  switch (dataType) {
    case dtDate:
      ExternalToDateTime(dest, buffer, false, dfDate);
      break;
    case dtTime:
      ExternalToDateTime(dest, buffer, false, dfTime);
      break;
    case dtDateTime:
      ExternalToDateTime(dest, buffer, false, dfMSecs);
      break;
    default:
      break;
  }
}

std::string TKwRecordSet::ValueTextForError(TFieldDesc* field, TDataTypeCode dataType, const void* value,
                                            int32_t length) {
  // This runs while a mapping error is being raised, so a failure to format the value gives an
  // empty text instead of hiding that error.
  try {
    if (dataType == dtSQLTimeStamp) {
      auto* f = dynamic_cast<TKwFieldDesc*>(field);
      const std::string format = f && f->MapRule ? f->MapRule->Format : std::string();
      TSQLTimeStamp ts;
      // Copied out because the value may lie in a record at an address not aligned for the
      // structure.
      std::memcpy(&ts, value, sizeof ts);
      return SQLTimeStampToStr(format, ts);
    }
    Variant v;
    GetDataAsVariant(value, static_cast<uint16_t>(length), dataType, field->SubDataType(), false, field->Fixed, v,
                     false);
    return VarToStr(v);
  } catch (const std::exception&) {
    return std::string();
  }
}

void TKwRecordSet::GetMappedDataToExternal(TKwFieldDesc* field, void* recBuf, void* dest, int32_t& valueLen) {
  uint8_t* base = static_cast<uint8_t*>(recBuf);
  void* place = base + field->Offset;
  // The length word sits at DataOffset and the value at Offset. A field without a length word is
  // taken at its full declared length.
  int32_t storedLen = field->HasValueLen ? LoadLength(base + field->DataOffset) : field->Length;
  GetDataToExternalAt(field, place, storedLen, dest, valueLen);
}

void TKwRecordSet::GetDataToExternalAt(TKwFieldDesc* field, void* place, int32_t storedLen, void* dest,
                                       int32_t& valueLen) {
  void* source = PrepareDateTimeBuffer(place, field->DataType(), true);
  const bool allocated = source != place;
  try {
    TConvertInfo& info = ConvertInfo;
    // ConvertInfo is one member shared by reads and writes, so it is reset whole to keep settings
    // of the previous conversion out of this one.
    info = TConvertInfo();
    info.StringHeap = StringHeap;
    info.Source = source;
    info.SourceOffset = 0;
    info.SourceLen = storedLen;
    info.SourceScale = field->Scale;
    info.Dest = dest;
    info.DestOffset = 0;
    info.DestLen = field->GetMappedLength();
    info.DestScale = field->MappedScale;
    info.IgnoreConvertErrors = field->MapRule ? field->MapRule->IgnoreErrors : false;
    info.Format = field->MapRule ? field->MapRule->Format : std::string();
    info.FormatSettings = &DefaultFormatSettings();
    const TConvertStatus status = field->Converter->Converter(info);
    // IgnoreErrors excuses just the cuts listed in IgnorableOnRead. A csStringTruncated status
    // passes under such a rule, while an out-of-range value still raises. The error text is made
    // from place, the stored form, not from the external date buffer.
    if (status != csSuccess && !(info.IgnoreConvertErrors && IgnorableOnRead(status))) {
      valueLen = 0;
      RaiseDataMappingError(field->Name, status, ValueTextForError(field, field->DataType(), place, storedLen));
    }
    // DestLen goes in as the room available and is read back as the length produced.
    valueLen = field->HasMappedValueLength ? info.DestLen : 0;
  } catch (...) {
    if (allocated) std::free(source);
    throw;
  }
  if (allocated) std::free(source);
}

// Mirror of GetDataToExternalAt: the mapped length and scale describe the source, the field's own
// describe the target, and the reverse converter runs.
void TKwRecordSet::PutMappedDataFromExternal(TKwFieldDesc* field, void* recBuf, const void* source,
                                             int32_t sourceLen) {
  uint8_t* base = static_cast<uint8_t*>(recBuf);
  void* place = base + field->Offset;
  void* target = PrepareDateTimeBuffer(place, field->DataType(), false);
  const bool allocated = target != place;
  try {
    TConvertInfo& info = ConvertInfo;
    info = TConvertInfo();
    info.StringHeap = StringHeap;
    info.Source = source;
    info.SourceLen = field->HasMappedValueLength ? sourceLen : field->GetMappedLength();
    info.SourceScale = field->MappedScale;
    info.Dest = target;
    info.DestLen = field->Length;
    info.DestScale = field->Scale;
    info.IgnoreConvertErrors = field->MapRule ? field->MapRule->IgnoreErrors : false;
    info.Format = field->MapRule ? field->MapRule->Format : std::string();
    info.FormatSettings = &DefaultFormatSettings();
    const TConvertStatus status = field->Converter->ReverseConverter(info);
    // On a write, IgnoreErrors accepts whatever status comes back, unlike the stricter test on
    // reads.
    if (status != csSuccess && !info.IgnoreConvertErrors) {
      // The converter may have written part of the value already, so the length is zeroed to keep
      // the old length from describing the new bytes.
      if (field->HasValueLen) StoreLength(base + field->DataOffset, 0);
      RaiseDataMappingError(field->Name, status,
                            ValueTextForError(field, field->GetMappedDataType(), source, sourceLen));
    }
    if (field->HasValueLen) StoreLength(base + field->DataOffset, static_cast<uint16_t>(info.DestLen));
    // The date buffer is encoded back into the record after the status check, so a raised error
    // leaves the stored date as it was.
    StoreDateTimeBuffer(target, place, field->DataType());
  } catch (...) {
    if (allocated) std::free(target);
    throw;
  }
  if (allocated) std::free(target);
}

// Returns value itself for an unmapped field and a new buffer otherwise. The caller must compare
// the pointers and release a new buffer with std::free.
void* TKwRecordSet::GetValueBuffer(TFieldDesc* field, void* value) {
  auto* f = dynamic_cast<TKwFieldDesc*>(field);
  if (!f || !f->Converter) return value;
  const int32_t size = GetBufferSize(f->GetMappedDataType(), f->GetMappedLength());
  // Two zeroed bytes follow the value: a size of 20 allocates 22, and a size of 0 or less still
  // allocates 3.
  void* buf = std::calloc(1, static_cast<size_t>(size > 0 ? size : 1) + 2);
  if (!buf) throw std::bad_alloc();
  // The length word is read from the two bytes before the value, as InitRecordSize lays it out, so
  // value must point into a record and not at a detached copy.
  const int32_t storedLen =
      field->HasValueLen ? LoadLength(static_cast<uint8_t*>(value) - 2) : field->Length;
  int32_t len = 0;
  try {
    GetDataToExternalAt(f, value, storedLen, buf, len);
  } catch (...) {
    std::free(buf);
    throw;
  }
  return buf;
}

void TKwRecordSet::GetMappedFieldValue(TFieldDesc* field, void* recBuf, Variant& value) {
  auto* f = dynamic_cast<TKwFieldDesc*>(field);
  if (!f || !f->Converter) {
    GetFieldAsVariant(field, recBuf, value);
    return;
  }
  // Null is settled first, because the converter would otherwise work on the leftover bytes of a
  // null field.
  if (GetNull(field, recBuf)) {
    value = Variant::Null();
    return;
  }
  const int32_t size = GetBufferSize(f->GetMappedDataType(), f->GetMappedLength());
  void* buf = std::calloc(1, static_cast<size_t>(size > 0 ? size : 1) + 2);
  if (!buf) throw std::bad_alloc();
  try {
    int32_t len = 0;
    GetMappedDataToExternal(f, recBuf, buf, len);
    GetDataAsVariant(buf, static_cast<uint16_t>(len), f->GetMappedDataType(), field->SubDataType(), false, false,
                     value, false);
  } catch (...) {
    std::free(buf);
    throw;
  }
  std::free(buf);
}

}  // namespace kw
