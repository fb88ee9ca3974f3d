// Custom variant kinds that carry SQL time stamps, with and without zone.
#pragma once

#include "base/KwVariant.h"
#include "conversion/KwTimeStamp.h"

namespace kw {

// Payload of a time-stamp variant: a validated copy of the value.
class TSQLTimeStampData : public CustomVariantData {
 public:
  explicit TSQLTimeStampData(const TSQLTimeStamp& value);  // EConvertError when invalid
  TSQLTimeStampData(const TSQLTimeStampData& source) : TSQLTimeStampData(source.Value) {}
  std::unique_ptr<CustomVariantData> Clone() const override;
  TSQLTimeStamp Value;
};

class TSQLTimeStampOffsetData : public CustomVariantData {
 public:
  explicit TSQLTimeStampOffsetData(const TSQLTimeStampOffset& value);  // EConvertError when invalid
  explicit TSQLTimeStampOffsetData(std::string_view text);  // parsed with 3 fraction digits
  TSQLTimeStampOffsetData(const TSQLTimeStampOffsetData& source)
      : TSQLTimeStampOffsetData(source.Value) {}
  std::unique_ptr<CustomVariantData> Clone() const override;
  TSQLTimeStampOffset Value;
};

// Type codes of the two kinds (registered on first use or at start-up).
TVarType VarSQLTimeStamp();
TVarType VarSQLTimeStampOffset();

Variant VarSQLTimeStampCreate();
Variant VarSQLTimeStampCreate(const TSQLTimeStamp& value);
void VarSQLTimeStampCreate(Variant& v, const TSQLTimeStamp& value);
bool VarIsSQLTimeStamp(const Variant& v);
// Empty/Null: blank; Double/Date: the date-time; the kind itself: its
// value; anything else: EVariantError "Invalid variant type cast".
TSQLTimeStamp VarToSQLTimeStamp(const Variant& v);

Variant VarSQLTimeStampOffsetCreate();
Variant VarSQLTimeStampOffsetCreate(const TSQLTimeStampOffset& value);
void VarSQLTimeStampOffsetCreate(Variant& v, const TSQLTimeStampOffset& value);
bool VarIsSQLTimeStampOffset(const Variant& v);
// As VarToSQLTimeStamp; texts are parsed, dates get the local zone.
TSQLTimeStampOffset VarToSQLTimeStampOffset(const Variant& v);
void VarStrToSQLTimeStampOffset(TSQLTimeStampOffset& value, const Variant& v);

// Registers the two kinds (idempotent); called by the unit's start-up.
void RegisterSQLTimeStampVariantTypes();

}  // namespace kw
