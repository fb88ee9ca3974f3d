// Converters whose source is a date, a time, a date-time or an SQL time
// stamp (with or without zone).
#include <cstring>

#include "base/KwMemUtils.h"
#include "conversion/KwDataConverters.Families.h"
#include "conversion/KwDataConverters.Writers.h"

namespace kw::conv {

namespace {

// Turns a date, a time, a millisecond date-time or an SQL stamp read from info.Source into the
// form named by d. FromDateKind and FromSQLTimeStamp copy the source into a local, split it into a
// day number and milliseconds of the day where the target needs that, and pass the result to the
// shared writers. Invalid values and dropped parts are reported through the returned status, and
// IgnoreConvertErrors decides whether a value is stored as well. Byte targets skip the date checks
// and take the source bytes as they stand.
constexpr double kZeroDateMSecs = double(DateDelta) * MSecsPerDay;

// memcpy keeps these stores valid for a destination that is not aligned for the value; the caller
// must provide 4 or 8 writable bytes.
void StoreInt32(void* dest, int32_t v) { std::memcpy(dest, &v, 4); }
void StoreDouble(void* dest, double v) { std::memcpy(dest, &v, 8); }

bool IsTextOrMemo(TDataTypeCode d) { return IsTextKind(d) || d == dtMemo || d == dtWideMemo; }

// A memo without a positive DestLen has no length to fit, so its format is kept whole. Any other
// target, including a memo with a length, has the format adjusted to DestLen before the text is
// built.
std::string FittedFormat(const TConvertInfo& info, TDataTypeCode d) {
  if ((d == dtMemo || d == dtWideMemo) && info.DestLen <= 0) return info.Format;
  return FitDateTimeFormat(info.Format, info.DestLen);
}

TConvertStatus WriteDateText(TConvertInfo& info, TDataTypeCode d, const std::string& text, TConvertStatus st) {
  const bool memo = d == dtMemo || d == dtWideMemo;
  return WriteText(info, d, text, st, !memo);
}

// Day and time of a record normalised so that the time stays within a day.
TTimeStamp Normalised(int32_t date, int64_t time) {
  // Whole days in time move into the date: 90,000,000 ms on day D becomes day D + 1 with 3,600,000
  // ms. A negative time would keep a negative remainder, so FromDateKind uses the result only
  // after its v >= 0 test.
  TTimeStamp r;
  r.Date = static_cast<int32_t>(date + time / MSecsPerDay);
  r.Time = static_cast<int32_t>(time % MSecsPerDay);
  return r;
}

const TFormatSettings& CallSettings(const TConvertInfo& info) {
  return info.FormatSettings ? *info.FormatSettings : DefaultFormatSettings();
}

// The steps shared by both stamp kinds towards dtDate, dtTime, dtDateTime.
TConvertStatus StampToDateKind(TConvertInfo& info, const TSQLTimeStamp& stamp, TDataTypeCode d) {
  // A failed split is never overwritten by csDataTruncated, because the truncation tests run only
  // while st is csSuccess. With IgnoreConvertErrors the value is stored and the caller still
  // receives the status.
  TTimeStamp rec;
  TConvertStatus st = SQLTimeStampToTimeStampRec(stamp, rec);
  switch (d) {
    case dtDate:
      if (st == csSuccess && rec.Time != 0) st = csDataTruncated;
      if (st != csSuccess && !info.IgnoreConvertErrors) return st;
      StoreInt32(info.Dest, rec.Date);
      return st;
    case dtTime:
      // Day 0 and day DateDelta both count as "no date", so a stamp on either loses nothing when
      // reduced to its time. Any other day yields csDataTruncated.
      if (st == csSuccess && rec.Date != 0 && rec.Date != DateDelta) st = csDataTruncated;
      if (st != csSuccess && !info.IgnoreConvertErrors) return st;
      StoreInt32(info.Dest, rec.Time);
      return st;
    default:
      // A date-time is one count of milliseconds: day 2 with 500 ms is stored as 172,800,500. The
      // multiplication is done in double, since the product soon exceeds 32 bits.
      if (st == csSuccess || info.IgnoreConvertErrors) StoreDouble(info.Dest, double(rec.Date) * MSecsPerDay + rec.Time);
      return st;
  }
}

// The instant serves only to pick a zone offset. A stamp that cannot be converted may get this far
// when errors are ignored, and the current time then stands in so that an offset can still be
// chosen.
TDateTime StampInstant(const TSQLTimeStamp& ts) {
  try {
    return SQLTimeStampToDateTime(ts);
  } catch (const EConvertError&) {
    return Now();
  }
}

}  // namespace

TConvertStatus FromDateKind(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d) {
  const bool ign = info.IgnoreConvertErrors;
  if (s == dtDate || s == dtTime) {
    int32_t v;
    std::memcpy(&v, info.Source, 4);
    // A date must be at least 1, while 0 is a valid time, namely midnight.
    const bool valid = s == dtDate ? v > 0 : v >= 0;
    // The aggregate takes the time first and the day second, the reverse of the argument order of
    // ConvertTimeStampToDateTime(v, 0) below. A lone time is placed on day DateDelta.
    const TTimeStamp rec = s == dtDate ? TTimeStamp{0, v} : Normalised(DateDelta, v);
    switch (d) {
      case dtDateTime:
        if (!valid) {
          // The substitute for an invalid source is midnight of day DateDelta. The error is
          // returned even though a value was stored, and the SQL stamp case below does the same.
          if (ign) StoreDouble(info.Dest, kZeroDateMSecs);
          return csInvalidDateTimeValue;
        }
        // A time of a day or more needs no normalising here, since adding it to the millisecond
        // total carries into the next day by itself.
        StoreDouble(info.Dest, s == dtDate ? double(v) * MSecsPerDay : kZeroDateMSecs + v);
        return csSuccess;
      case dtSQLTimeStamp:
      case dtSQLTimeStampOffset:
        if (!valid) {
          if (ign) StoreSQLTimeStampFromRec(info, d, TTimeStamp{0, DateDelta});
          return csInvalidDateTimeValue;
        }
        StoreSQLTimeStampFromRec(info, d, rec);
        return csSuccess;
      case dtFixedBytes:
      case dtVarBytes:
      case dtBytesByPointer:
      case dtVarBytesRef:
      case dtBlob:
        return WriteRawBytes(info, d, info.Source, 4);
      case dtVariant:
        StoreVariant(info, Variant::FromDate(s == dtDate ? ConvertTimeStampToDateTime(v, 0)
                                                         : ConvertTimeStampToDateTime(DateDelta, v)));
        return csSuccess;
      default:
        if (!IsTextOrMemo(d)) return csInvalidDataMapping;
        {
          const std::string fmt = FittedFormat(info, d);
          // An invalid source becomes empty text with the error status attached, whatever
          // IgnoreConvertErrors says; WriteText receives both.
          if (!valid) return WriteDateText(info, d, std::string(), csInvalidDateTimeValue);
          // With no format given, a date falls back to the short date pattern "ddddd" and a time
          // to the long time pattern "tt".
          const std::string text =
              FormatDateTime(fmt.empty() ? (s == dtDate ? "ddddd" : "tt") : fmt, ConvertTimeStampToDateTime(rec),
                             DefaultFormatSettings());
          return WriteDateText(info, d, text, csSuccess);
        }
    }
  }
  // dtDateTime: milliseconds as a double.
  double x;
  // From here the source is 8 bytes wide. The split status st is kept and tested per target,
  // because the byte targets do not depend on it.
  std::memcpy(&x, info.Source, 8);
  TTimeStamp rec;
  TConvertStatus st = MSecsToTimeStampRec(x, rec);
  switch (d) {
    case dtDate:
      // A non-zero time of day would be lost, so 172,800,500 (day 2, 500 ms) reports
      // csDataTruncated and stores 2 only when errors are ignored.
      if (st == csSuccess && rec.Time != 0) st = csDataTruncated;
      if (st == csSuccess || ign) StoreInt32(info.Dest, rec.Date);
      return st;
    case dtTime:
      if (st == csSuccess && rec.Date != 0 && rec.Date != DateDelta) st = csDataTruncated;
      if (st == csSuccess || ign) StoreInt32(info.Dest, rec.Time);
      return st;
    case dtSQLTimeStamp:
    case dtSQLTimeStampOffset:
      if (st == csSuccess || ign) StoreSQLTimeStampFromRec(info, d, rec);
      return st;
    case dtFixedBytes:
    case dtVarBytes:
    case dtBytesByPointer:
    case dtVarBytesRef:
    case dtBlob:
      return WriteRawBytes(info, d, info.Source, 8);
    case dtVariant:
      if (st == csSuccess || ign) StoreVariant(info, Variant::FromDate(ConvertTimeStampToDateTime(rec)));
      return st;
    default: {
      if (!IsTextOrMemo(d)) return csInvalidDataMapping;
      const std::string fmt = FittedFormat(info, d);
      if (st != csSuccess) return WriteDateText(info, d, std::string(), st);
      const std::string text =
          FormatDateTime(fmt.empty() ? "c" : fmt, ConvertTimeStampToDateTime(rec), DefaultFormatSettings());
      return WriteDateText(info, d, text, csSuccess);
    }
  }
}

TConvertStatus FromSQLTimeStamp(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d) {
  const bool ign = info.IgnoreConvertErrors;
  if (s == dtSQLTimeStamp) {
    TSQLTimeStamp t;
    std::memcpy(&t, info.Source, sizeof t);
    switch (d) {
      case dtDate:
      case dtTime:
      case dtDateTime:
        return StampToDateKind(info, t, d);
      case dtSQLTimeStampOffset: {
        // Validation works on a copy, and the steps after it use that same copy, so any change it
        // makes carries through to the result.
        TSQLTimeStamp copy = t;
        const TConvertStatus st = ValidateSQLTimeStampStatus(copy);
        if (st != csSuccess && !ign) return st;
        int16_t h, m;
        // The offset is looked up for the stamp's own instant rather than for today, as a zone's
        // offset can differ between seasons.
        LocalZone(StampInstant(copy), h, m);
        const TSQLTimeStampOffset o = WithZone(copy, h, m);
        std::memcpy(info.Dest, &o, sizeof o);
        return st;
      }
      case dtFixedBytes:
      case dtVarBytes:
      case dtBytesByPointer:
      case dtVarBytesRef:
      case dtBlob:
        return WriteRawBytes(info, d, info.Source, 16);
      default: {
        if (!IsTextOrMemo(d)) return csInvalidDataMapping;
        // The text is built from the stamp without a validation step, and SourceScale is passed
        // along for the fractional seconds. CallSettings lets the caller's format settings take
        // precedence over the defaults.
        const std::string text = SQLTimeStampToText(t, info.SourceScale, FittedFormat(info, d), CallSettings(info));
        return WriteDateText(info, d, text, csSuccess);
      }
    }
  }
  TSQLTimeStampOffset o;
  std::memcpy(&o, info.Source, sizeof o);
  switch (d) {
    case dtDate:
    case dtTime:
    case dtDateTime:
      // The stamp is brought to local form before it is split, so the stored day can differ from
      // the day held in the source.
      return StampToDateKind(info, SQLTimeStampOffsetToLocal(o), d);
    case dtSQLTimeStamp: {
      TSQLTimeStampOffset copy = o;
      const TConvertStatus st = ValidateSQLTimeStampOffsetStatus(copy);
      // Validation comes before the change to local form, so an invalid stamp leaves the
      // destination untouched unless errors are ignored.
      if (st != csSuccess && !ign) return st;
      const TSQLTimeStamp local = SQLTimeStampOffsetToLocal(copy);
      std::memcpy(info.Dest, &local, sizeof local);
      return st;
    }
    case dtFixedBytes:
    case dtVarBytes:
    case dtBytesByPointer:
    case dtVarBytesRef:
    case dtBlob:
      return WriteRawBytes(info, d, info.Source, 20);
    default: {
      if (!IsTextOrMemo(d)) return csInvalidDataMapping;
      // The text comes from the stamp with its own offset, unlike the date and plain stamp
      // targets, which use the local form.
      const std::string text = SQLTimeStampOffsetToText(o, info.SourceScale, FittedFormat(info, d));
      return WriteDateText(info, d, text, csSuccess);
    }
  }
}

}  // namespace kw::conv
