/*
 * Describes a field by its database type and, when a converter is set, by the type it is mapped
 * to. It also derives the read-only and required flags from the field's table and caches the
 * field's quoted name.
 */
#include "dataaccess/KwFieldDesc.h"

#include "conversion/KwDataTypeMap.Manager.h"
#include "dataaccess/KwAccessConsts.h"
#include "base/KwTextUtils.h"
#include "dataaccess/KwSQLInfo.h"

namespace kw {

TKwFieldDesc::TKwFieldDesc(TRecordSetClass recordSetClass) : TFieldDesc(recordSetClass) {}

int32_t TKwFieldDesc::GetMappedLength() const { return Converter ? MappedLength : Length; }

TDataTypeCode TKwFieldDesc::GetMappedDataType() const { return Converter ? Converter->DestType : DataType(); }

void TKwFieldDesc::Assign(const TFieldDesc& source) {
  const auto* src = dynamic_cast<const TKwFieldDesc*>(&source);
  // The source must be of this class too, as the members below are read from it.
  KW_ASSERT(src != nullptr, kAccessUnit);
  TFieldDesc::Assign(source);
  DBType = src->DBType;
  DBLength = src->DBLength;
  DBScale = src->DBScale;
  MapRule = src->MapRule;
  // Without a converter this takes the source's plain Length.
  MappedLength = src->GetMappedLength();
  MappedScale = src->MappedScale;
  HasMappedValueLength = src->HasMappedValueLength;
  Converter = src->Converter;
}

void TKwFieldDesc::SetReadOnlyByTable(bool readOnly, TKwTableInfo* table) {
  if (Hidden) return;
  if (readOnly) {
    // Fields of the given table keep their flag; those of another table, or of none, become
    // read-only.
    if (!TableInfo || TableInfo != table) ReadOnly = true;
  } else {
    ReadOnly = false;
    if (!TableInfo || TableInfo != table) Required = false;
  }
}

std::string TKwFieldDesc::GetQuotedActualName(TSQLInfo* sqlInfo, bool quoteAlways) {
  const int i = quoteAlways ? 1 : 0;
  // Slot 0 holds the quoted-if-needed form, slot 1 the always-quoted one. The first result is
  // kept, whatever sqlInfo comes later.
  if (QuotedNameSet[i]) return QuotedNames[i];
  std::string name = ActualName;
  // Only a well-formed quoted name passes as already quoted.
  const bool quoted = sqlInfo->IsQuoted(name) && sqlInfo->IsSafeQualifiedName(name);
  if ((quoteAlways || sqlInfo->QuotesNeeded(name)) && !quoted) {
    // Quote characters inside the name are doubled: it stays one identifier.
    const std::string q(1, sqlInfo->RightQuote());
    // With brackets as quotes, a]b becomes [a]]b].
    name = std::string(1, sqlInfo->LeftQuote()) + StringReplaceAll(name, q, q + q) + q;
  }
  QuotedNames[i] = name;
  QuotedNameSet[i] = true;
  return name;
}

}  // namespace kw
