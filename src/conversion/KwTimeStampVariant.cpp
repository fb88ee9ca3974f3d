/*
 * Wraps SQL time stamps as two custom variant kinds, one plain and one with a zone offset. A value
 * is checked on its way into a payload object, which then travels inside a Variant tagged with the
 * code of its kind's single type object. Through that type object variants are compared and cast,
 * while the free functions create, recognise and unpack them directly. Casts from other variants
 * reuse the unpacking functions, so both routes follow the same rules, except that plain stamps
 * accept text in the cast alone.
 */
#include "conversion/KwTimeStampVariant.h"

#include <memory>

namespace kw {

// Checks before storing, so an impossible date raises and no payload comes into being; blank
// values pass.
TSQLTimeStampData::TSQLTimeStampData(const TSQLTimeStamp& value) {
  ValidateSQLTimeStamp(value);
  Value = value;
}

// The copy constructor delegates to the validating one, so a clone checks Value again and raises
// if it has since become impossible.
std::unique_ptr<CustomVariantData> TSQLTimeStampData::Clone() const {
  return std::make_unique<TSQLTimeStampData>(*this);
}

TSQLTimeStampOffsetData::TSQLTimeStampOffsetData(const TSQLTimeStampOffset& value) {
  ValidateSQLTimeStampOffset(value);
  Value = value;
}

TSQLTimeStampOffsetData::TSQLTimeStampOffsetData(std::string_view text) {
  StrToSQLTimeStampOffset(Value, text, kSQLTimeStampFractionDigits);
}

std::unique_ptr<CustomVariantData> TSQLTimeStampOffsetData::Clone() const {
  return std::make_unique<TSQLTimeStampOffsetData>(*this);
}

namespace {

class TSQLTimeStampVariantType final : public CustomVariantType {
 public:
  TSQLTimeStampVariantType() : CustomVariantType("SQLTimeStamp") {}

  int Compare(const Variant& left, const Variant& right) const override {
    return SQLTimeStampCompare(Get(left), Get(right));
  }
  Variant CastTo(const Variant& source, TVarType target) const override {
    const TSQLTimeStamp& ts = Get(source);
    switch (target) {
      case varString: return Variant(SQLTimeStampToStr("", ts));
      case varOleStr:
      case varUString: {
        std::string s = SQLTimeStampToStr("", ts);
        return VarAsType(Variant(std::move(s)), target);
      }
      case varDate: return Variant::FromDate(SQLTimeStampToDateTime(ts));
      case varDouble: return Variant(SQLTimeStampToDateTime(ts));
      default: VarCastError(VarType(), target);
    }
  }
  // Text is parsed here because VarToSQLTimeStamp refuses string variants; other sources follow
  // its rules.
  Variant CastFrom(const Variant& source) const override {
    Variant v;
    if (VarIsStr(source)) {
      VarSQLTimeStampCreate(v, StrToSQLTimeStamp(VarToStr(source)));
      return v;
    }
    VarSQLTimeStampCreate(v, VarToSQLTimeStamp(source));
    return v;
  }

  // Unchecked downcast: the caller must have made sure that v is of this kind, as
  // VarToSQLTimeStamp does by its type code.
  static const TSQLTimeStamp& Get(const Variant& v) {
    return static_cast<const TSQLTimeStampData*>(v.VCustom())->Value;
  }
};

class TSQLTimeStampOffsetVariantType final : public CustomVariantType {
 public:
  TSQLTimeStampOffsetVariantType() : CustomVariantType("SQLTimeStampOffset") {}

  int Compare(const Variant& left, const Variant& right) const override {
    const int c = SQLTimeStampOffsetCompareUTC(Get(left), Get(right));
    // The UTC comparison returns a raw field difference, which is cut down to its sign here. 12:00
    // +02:00 and 10:00 +00:00 on the same day are one instant and give 0.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  Variant CastTo(const Variant& source, TVarType target) const override {
    const TSQLTimeStampOffset& ts = Get(source);
    switch (target) {
      case varString:
      case varOleStr:
      case varUString: {
        std::string s = SQLTimeStampToStr("", OffsetStamp(ts));
        // The sign is taken from the total minutes, since an hour of 0 could not carry it: -30
        // gives " -00:30" and -330 gives " -05:30".
        const int z = ZoneOffsetMinutes(ts);
        const int a = z < 0 ? -z : z;
        s += z < 0 ? " -" : " +";
        s += (a / 60 < 10 ? "0" : "") + std::to_string(a / 60) + ":" + (a % 60 < 10 ? "0" : "") +
             std::to_string(a % 60);
        if (target == varString) return Variant(std::move(s));
        return VarAsType(Variant(std::move(s)), target);
      }
      // Dates and doubles take the local fields and drop the zone without a shift to UTC, so two
      // variants that compare equal can cast to different numbers.
      case varDate: return Variant::FromDate(SQLTimeStampToDateTime(OffsetStamp(ts)));
      case varDouble: return Variant(SQLTimeStampToDateTime(OffsetStamp(ts)));
      default: VarCastError(VarType(), target);
    }
  }
  Variant CastFrom(const Variant& source) const override {
    Variant v;
    VarSQLTimeStampOffsetCreate(v, VarToSQLTimeStampOffset(source));
    return v;
  }

  static const TSQLTimeStampOffset& Get(const Variant& v) {
    return static_cast<const TSQLTimeStampOffsetData*>(v.VCustom())->Value;
  }
};

// Built on the first call and kept from then on, so the type code is the same whichever function
// asks first.
const TSQLTimeStampVariantType& StampType() {
  static const TSQLTimeStampVariantType type;
  return type;
}

const TSQLTimeStampOffsetVariantType& OffsetType() {
  static const TSQLTimeStampOffsetVariantType type;
  return type;
}

}  // namespace

void RegisterSQLTimeStampVariantTypes() {
  (void)StampType();
  (void)OffsetType();
}

TVarType VarSQLTimeStamp() { return StampType().VarType(); }
TVarType VarSQLTimeStampOffset() { return OffsetType().VarType(); }

// The payload constructor validates, so an impossible value raises here after v has been cleared.
void VarSQLTimeStampCreate(Variant& v, const TSQLTimeStamp& value) {
  v.Clear();
  v = Variant::FromCustom(StampType(), std::make_unique<TSQLTimeStampData>(value));
}

Variant VarSQLTimeStampCreate(const TSQLTimeStamp& value) {
  Variant v;
  VarSQLTimeStampCreate(v, value);
  return v;
}

Variant VarSQLTimeStampCreate() { return VarSQLTimeStampCreate(TSQLTimeStamp{}); }

bool VarIsSQLTimeStamp(const Variant& v) { return v.VType() == VarSQLTimeStamp(); }

TSQLTimeStamp VarToSQLTimeStamp(const Variant& v) {
  const TVarType t = v.VType();
  if (t == varEmpty || t == varNull) return TSQLTimeStamp{};
  if (t == varDouble) return DateTimeToSQLTimeStamp(v.VDouble());
  if (t == varDate) return DateTimeToSQLTimeStamp(v.VDate());
  if (t == VarSQLTimeStamp()) return TSQLTimeStampVariantType::Get(v);
  throw EVariantError(SInvalidVarCast);
}

void VarSQLTimeStampOffsetCreate(Variant& v, const TSQLTimeStampOffset& value) {
  v.Clear();
  v = Variant::FromCustom(OffsetType(), std::make_unique<TSQLTimeStampOffsetData>(value));
}

Variant VarSQLTimeStampOffsetCreate(const TSQLTimeStampOffset& value) {
  Variant v;
  VarSQLTimeStampOffsetCreate(v, value);
  return v;
}

Variant VarSQLTimeStampOffsetCreate() { return VarSQLTimeStampOffsetCreate(TSQLTimeStampOffset{}); }

bool VarIsSQLTimeStampOffset(const Variant& v) { return v.VType() == VarSQLTimeStampOffset(); }

// Parses into a temporary payload first, so value keeps its old contents when the text raises.
void VarStrToSQLTimeStampOffset(TSQLTimeStampOffset& value, const Variant& v) {
  const TSQLTimeStampOffsetData data(VarToStr(v));
  value = data.Value;
}

TSQLTimeStampOffset VarToSQLTimeStampOffset(const Variant& v) {
  const TVarType t = v.VType();
  if (t == varEmpty || t == varNull) return TSQLTimeStampOffset{};
  if (t == varString || t == varOleStr || t == varUString) {
    TSQLTimeStampOffset r;
    VarStrToSQLTimeStampOffset(r, v);
    return r;
  }
  if (t == varDouble) return DateTimeToSQLTimeStampOffset(v.VDouble());
  if (t == varDate) return DateTimeToSQLTimeStampOffset(v.VDate());
  if (t == VarSQLTimeStampOffset()) return TSQLTimeStampOffsetVariantType::Get(v);
  throw EVariantError(SInvalidVarCast);
}

}  // namespace kw
