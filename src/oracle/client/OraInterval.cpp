/*
 * Converts intervals between text, numeric parts and a byte image whose unsigned byte order is the
 * order of the values. FromText reads the sign once, parses and limits each field, then stores the
 * parts through SetYearMonth or SetDaySecond with that sign on every part. ToText and Check go the
 * other way, through the matching getters. The setters do no range checks, so parts set directly
 * are judged only when Check is called.
 */
#include "oracle/client/OraInterval.h"

#include <charconv>
#include <cstdlib>
#include <typeinfo>

#include "base/KwErrors.h"

namespace kw {

namespace {

const char kNotComparable[] = "ORA-01870 the intervals or datetimes are not mutually comparable";
const char kInvalid[] = "ORA-01867: the interval is invalid";
const char kLeading[] = "ORA-01873: the leading pricision of interval is too small";
const char kMonth[] = "ORA-01843: not a valid month";
const char kHour[] = "ORA-01850 hour must be between 0 and 23";
const char kMinute[] = "ORA-01851 minutes must be between 0 and 59";
const char kSecond[] = "ORA-01852 seconds must be between 0 and 59";
const char kInvalidCast[] = "Invalid class typecast";

// Stores the value big-endian with its sign bit flipped, so that negative numbers sort below
// positive ones byte by byte: -1 becomes 7F FF FF FF, 0 becomes 80 00 00 00 and 1 becomes 80 00 00
// 01. Compare depends on this.
void PutInt32(TBytes& image, size_t at, int32_t value) {
  const uint32_t u = static_cast<uint32_t>(value) ^ 0x80000000u;
  image[at] = static_cast<uint8_t>(u >> 24);
  image[at + 1] = static_cast<uint8_t>(u >> 16);
  image[at + 2] = static_cast<uint8_t>(u >> 8);
  image[at + 3] = static_cast<uint8_t>(u);
}

int32_t GetInt32(const TBytes& image, size_t at) {
  const uint32_t u = (uint32_t(image[at]) << 24) | (uint32_t(image[at + 1]) << 16) |
                     (uint32_t(image[at + 2]) << 8) | image[at + 3];
  return static_cast<int32_t>(u ^ 0x80000000u);
}

// Clamps to 1..9 digits; nine at most keeps the largest field, 999999999, within an int32_t.
int EffectivePrecision(int precision) {
  if (precision > 9) precision = 9;
  if (precision <= 0) precision = 1;
  return precision;
}

// The largest number of that many digits: precision 2 gives 99, and 0 counts as 1 and gives 9.
int64_t PrecisionLimit(int precision) {
  int64_t limit = 1;
  for (int i = 0; i < EffectivePrecision(precision); ++i) limit *= 10;
  return limit - 1;
}

// Moves pos past blanks and one optional sign, and returns true only for a minus. It must run
// before the first field is read, since in a year-month text a leading minus would otherwise be
// taken for the delimiter.
bool ReadIntervalSign(const std::string& text, size_t& pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) return text[pos++] == '-';
  return false;
}

// Reads one unsigned field from pos and moves pos past its delimiter. A delimiter that is given
// must be present, so a day-second text without a point and fraction is invalid; null delimiters
// take the rest of the text. A null message skips the limit check.
int64_t ReadIntervalField(const std::string& text, size_t& pos, const char* delimiters,
                          int64_t limit, const char* message, bool isFraction) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  std::string field;
  if (!delimiters) {
    field = text.substr(pos);
    pos = text.size();
  } else {
    const size_t end = text.find_first_of(delimiters, pos);
    if (end == std::string::npos) throw Exception(kInvalid);
    field = text.substr(pos, end - pos);
    pos = end + 1;
  }
  size_t b = 0, e = field.size();
  while (b < e && static_cast<unsigned char>(field[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(field[e - 1]) <= 32) --e;
  field = field.substr(b, e - b);
  // The first character must be a digit because from_chars would accept a minus, and the sign has
  // already been read for the whole interval.
  if (field.empty() || field[0] < '0' || field[0] > '9') throw Exception(kInvalid);
  // Digits beyond nanoseconds are cut, not rounded.
  if (isFraction && field.size() > 9) field.resize(9);
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || ptr != field.data() + field.size()) throw Exception(kInvalid);
  // Scales the fraction to nanoseconds: "5" has one digit and is multiplied by ten eight times,
  // giving 500000000.
  if (isFraction)
    for (size_t k = field.size(); k < 9; ++k) value *= 10;
  if (message && value > limit) throw Exception(message);
  return value;
}

// Appends the field's magnitude and suffix. The caller starts sign at 0 and passes the same
// variable for every field: the first non-zero field sets it, and later ones are asserted to
// agree. The caller then writes the sign once in front.
void AppendIntervalField(std::string& text, int64_t value, int& sign, int64_t widthLimit,
                         const char* suffix, bool isFraction) {
  if (sign == 0 && value != 0) sign = value < 0 ? -1 : 1;
  KW_ASSERT(value == 0 || (value < 0) == (sign < 0), "OraInterval");
  const int64_t a = value < 0 ? -value : value;
  std::string digits = std::to_string(a);
  if (isFraction) {
    // Nanoseconds get their leading zeros back before the cut: 5000000 becomes 005000000, and a
    // limit of 999999 keeps six digits, 005000.
    digits.insert(0, 9 > digits.size() ? 9 - digits.size() : 0, '0');
    const size_t width = std::to_string(widthLimit).size();
    digits.resize(width);
  } else {
    // The width is that of the largest allowed value and only pads: with limit 99, 7 becomes 07
    // while 123 stays whole.
    const size_t width = std::to_string(widthLimit).size();
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  }
  text += digits;
  text += suffix;
}

}  // namespace

// Copies the precisions along with the image. The classes must match exactly, and a mismatch
// throws before anything changes.
void TOCIInterval::Assign(const TOCIInterval& source) {
  if (typeid(source) != typeid(*this)) throw Exception(kNotComparable);
  image_ = source.image_;
  leadingPrecision_ = source.leadingPrecision_;
  fractionalPrecision_ = source.fractionalPrecision_;
}

int TOCIInterval::Compare(const TOCIInterval& other) const {
  if (typeid(other) != typeid(*this) || IsEmpty() || other.IsEmpty())
    throw Exception(kNotComparable);
  // The first differing byte decides, because the larger units come first and every part is stored
  // with an offset that makes unsigned byte order follow its value.
  for (size_t i = 0; i < image_.size() && i < other.image_.size(); ++i)
    if (image_[i] != other.image_[i]) return image_[i] > other.image_[i] ? 1 : -1;
  return 0;
}

void TOCIInterval::SetYearMonth(int32_t years, int32_t months) {
  if (!dynamic_cast<const TOCIIntervalYM*>(this)) throw EInvalidOperation(kInvalidCast);
  if (image_.size() < 5) image_.assign(5, 0);
  PutInt32(image_, 0, years);
  // The offset keeps negative months above zero in the byte: -11 is stored as 49 and 11 as 71.
  image_[4] = static_cast<uint8_t>(months + 60);
}

void TOCIInterval::GetYearMonth(int32_t& years, int32_t& months) const {
  if (!dynamic_cast<const TOCIIntervalYM*>(this)) throw EInvalidOperation(kInvalidCast);
  // An empty or short image reads as zero instead of failing, so Check returns no flags for it.
  if (image_.size() < 5) {
    years = months = 0;
    return;
  }
  years = GetInt32(image_, 0);
  months = static_cast<int8_t>(image_[4]) - 60;
}

// Layout: days in bytes 0 to 3, hours, minutes and seconds in one byte each, nanoseconds in bytes
// 7 to 10. GetDaySecond must use the same offsets.
void TOCIInterval::SetDaySecond(int32_t days, int32_t hours, int32_t minutes, int32_t seconds,
                                int32_t nanoseconds) {
  if (!dynamic_cast<const TOCIIntervalDS*>(this)) throw EInvalidOperation(kInvalidCast);
  if (image_.size() < 11) image_.assign(11, 0);
  PutInt32(image_, 0, days);
  image_[4] = static_cast<uint8_t>(hours + 60);
  image_[5] = static_cast<uint8_t>(minutes + 60);
  image_[6] = static_cast<uint8_t>(seconds + 60);
  PutInt32(image_, 7, nanoseconds);
}

void TOCIInterval::GetDaySecond(int32_t& days, int32_t& hours, int32_t& minutes,
                                int32_t& seconds, int32_t& nanoseconds) const {
  if (!dynamic_cast<const TOCIIntervalDS*>(this)) throw EInvalidOperation(kInvalidCast);
  if (image_.size() < 11) {
    days = hours = minutes = seconds = nanoseconds = 0;
    return;
  }
  days = GetInt32(image_, 0);
  hours = static_cast<int8_t>(image_[4]) - 60;
  minutes = static_cast<int8_t>(image_[5]) - 60;
  seconds = static_cast<int8_t>(image_[6]) - 60;
  nanoseconds = GetInt32(image_, 7);
}

void TOCIIntervalYM::AllocData() { image_.assign(5, 0); }

void TOCIIntervalYM::FromText(const std::string& text) {
  size_t pos = 0;
  const bool negative = ReadIntervalSign(text, pos);
  const int64_t years = ReadIntervalField(text, pos, "-", PrecisionLimit(leadingPrecision_),
                                          kLeading, false);
  const int64_t months = ReadIntervalField(text, pos, nullptr, 11, kMonth, false);
  // Reached only once both fields have parsed, so a bad text leaves the old value in place.
  if (IsEmpty()) AllocData();
  SetYearMonth(static_cast<int32_t>(negative ? -years : years),
               static_cast<int32_t>(negative ? -months : months));
}

// An empty interval gives an empty text, any other a leading sign: -1 year and -2 months at
// precision 2 give -01-02, and zero gives +00-00.
void TOCIIntervalYM::ToText(std::string& text, int leadingPrecision) const {
  text.clear();
  if (IsEmpty()) return;
  int32_t years, months;
  GetYearMonth(years, months);
  int sign = 0;
  std::string body;
  AppendIntervalField(body, years, sign, PrecisionLimit(leadingPrecision), "-", false);
  AppendIntervalField(body, months, sign, 11, "", false);
  text = (sign < 0 ? "-" : "+") + body;
}

// Returns 0 or a set of flags. At precision 2, -100 years sets both 0x10 and 0x20, while 1 year
// with -1 month sets 0x4 because the signs differ.
uint16_t TOCIIntervalYM::Check() const {
  int32_t years, months;
  GetYearMonth(years, months);
  const int64_t limit = PrecisionLimit(leadingPrecision_);
  uint16_t flags = 0;
  if (years > limit || years < -limit) flags |= 0x10;
  if (years < -limit) flags |= 0x20;
  if ((years > 0 && months < 0) || (years < 0 && months > 0) || std::abs(months) >= 12)
    flags |= 0x4;
  return flags;
}

void TOCIIntervalDS::AllocData() { image_.assign(11, 0); }

void TOCIIntervalDS::FromText(const std::string& text) {
  size_t pos = 0;
  const bool negative = ReadIntervalSign(text, pos);
  const int64_t days = ReadIntervalField(text, pos, " ", PrecisionLimit(leadingPrecision_),
                                         kLeading, false);
  const int64_t hours = ReadIntervalField(text, pos, ":", 23, kHour, false);
  const int64_t minutes = ReadIntervalField(text, pos, ":", 59, kMinute, false);
  const int64_t seconds = ReadIntervalField(text, pos, ".", 59, kSecond, false);
  const int64_t fraction = ReadIntervalField(text, pos, nullptr, 0, nullptr, true);
  if (IsEmpty()) AllocData();
  // The sign goes on every part, since ToText asserts that non-zero parts share one sign.
  const int s = negative ? -1 : 1;
  SetDaySecond(static_cast<int32_t>(s * days), static_cast<int32_t>(s * hours),
               static_cast<int32_t>(s * minutes), static_cast<int32_t>(s * seconds),
               static_cast<int32_t>(s * fraction));
}

// One day, 2:03:04 and 5000000 ns at precisions 2 and 6 give +01 02:03:04.005000; digits past the
// fractional precision are dropped.
void TOCIIntervalDS::ToText(std::string& text, int leadingPrecision,
                            int fractionalPrecision) const {
  text.clear();
  if (IsEmpty()) return;
  int32_t days, hours, minutes, seconds, ns;
  GetDaySecond(days, hours, minutes, seconds, ns);
  int sign = 0;
  std::string body;
  AppendIntervalField(body, days, sign, PrecisionLimit(leadingPrecision), " ", false);
  AppendIntervalField(body, hours, sign, 23, ":", false);
  AppendIntervalField(body, minutes, sign, 59, ":", false);
  AppendIntervalField(body, seconds, sign, 59, ".", false);
  AppendIntervalField(body, ns, sign, PrecisionLimit(fractionalPrecision), "", true);
  text = (sign < 0 ? "-" : "+") + body;
}

uint16_t TOCIIntervalDS::Check() const {
  int32_t days, hours, minutes, seconds, ns;
  GetDaySecond(days, hours, minutes, seconds, ns);
  const int64_t limit = PrecisionLimit(leadingPrecision_);
  uint16_t flags = 0;
  if (days > limit || days < -limit) flags |= 0x1;
  if (days < -limit) flags |= 0x2;
  int sign = days < 0 ? -1 : (days > 0 ? 1 : 0);
  // The first non-zero part fixes the sign for those after it, so the order of the calls matters:
  // 0 days, -5 hours and 3 minutes flags the minutes with 0x100.
  auto field = [&](int value, int max, uint16_t flag) {
    if (sign == 0 && value != 0) sign = value < 0 ? -1 : 1;
    const int s = sign == 0 ? 1 : sign;
    if (value * s < 0 || value * s > max) flags |= flag;
  };
  field(hours, 23, 0x40);
  field(minutes, 59, 0x100);
  field(seconds, 59, 0x400);
  const int s = sign == 0 ? 1 : sign;
  if (static_cast<int64_t>(ns) * s < 0) flags |= 0x1000;
  return flags;
}

}  // namespace kw
