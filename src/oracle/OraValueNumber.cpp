/*
 * Keeps one Oracle NUMBER in a fixed buffer, a length byte followed by the number's bytes, and
 * converts it to and from integers, doubles, BCD and text. With an environment, integers, doubles
 * and text go through the client library on the whole buffer; without one they go to TOCINumber,
 * for which Image and StoreImage take the length byte off and put it back. Nullness sits in a
 * separate indicator: getters give 0 or an empty text for null, and setters clear it last. Text
 * input is first reduced to plain digits, so both routes parse the same simple form.
 */
#include "oracle/OraValueNumber.h"

#include <cmath>
#include <cstring>

#include "base/KwFormat.h"
#include "base/KwFormatSettings.h"
#include "base/KwNumber.h"
#include "oracle/client/OraNumber.h"
#include "oracle/client/OraText.h"

namespace kw {

namespace {

constexpr ocival::uword kSigned = OCI_NUMBER_SIGNED;
constexpr const char* kNumericCharacters = "NLS_NUMERIC_CHARACTERS='%s%s'";
constexpr const char* kIntegerOverflow = "ORA-01455: converting column overflows integer datatype";
constexpr const char* kInvalidNumber = "'%s' is not a valid Oracle Number value";
constexpr const char* kSignedExponentModel = "S9D99999999999999999999999999999999999999999EEEE";
constexpr const char* kExponentModel = "9D99999999999999999999999999999999999999999EEEE";
constexpr int kMaxModelLength = 63;
constexpr int kLargestExponent = 126;   // 10^126 is beyond every NUMBER
constexpr int kSmallestExponent = -130;  // below 10^-130 a NUMBER is 0

// b[0] is the length byte: positive infinity is the two bytes 255 and 101, negative infinity the
// single byte 0. SetAsString writes the same patterns.
bool IsPosInfinity(const uint8_t* b) { return b[0] == 2 && b[1] == 255 && b[2] == 101; }
bool IsNegInfinity(const uint8_t* b) { return b[0] == 1 && b[1] == 0; }

// With a comma for decimals and a point for groups this gives NLS_NUMERIC_CHARACTERS=',.', so the
// client library uses the program's separators and not the session's.
std::string NlsNumericCharacters() {
  const TFormatSettings& fs = DefaultFormatSettings();
  return Format(kNumericCharacters, {std::string(1, fs.DecimalSeparator), std::string(1, fs.ThousandSeparator)});
}

}  // namespace

// Maps each character to a model element without checking it: with a point for decimals and a
// comma for groups, -1,234.5 becomes S9G999D9. A group separator counts only after a digit and
// before the decimal one.
std::string NumberFormatModel(const std::string& text, char decimalSeparator, char thousandSeparator) {
  std::string model;
  model.reserve(text.size());
  bool isSigned = false;
  bool digitBefore = false;
  bool decimalSeen = false;
  bool exponent = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == 'e' || c == 'E') exponent = true;
    if (i == 0 && (c == '+' || c == '-')) {
      model += 'S';
      isSigned = true;
    } else if (c == decimalSeparator && !decimalSeen) {
      model += 'D';
      decimalSeen = true;
    } else if (c == thousandSeparator && digitBefore && !decimalSeen) {
      model += 'G';
    } else {
      model += '9';
      digitBefore = true;
    }
  }
  // With an exponent the model built so far is dropped for a fixed one, with or without S.
  if (exponent) return isSigned ? kSignedExponentModel : kExponentModel;
  const size_t limit = static_cast<size_t>(kMaxModelLength + (isSigned ? 1 : 0));
  if (model.size() > limit) model.resize(limit);
  return model;
}

// Collects the digits and the place of the point, then writes them out without groups or exponent;
// an empty result means no valid number. For -1,234.5e2 the digits are 12345 with the point after
// 4, the exponent moves it to 6, and the result is -123450.
std::string PlainNumberText(const std::string& text, char decimalSeparator, char thousandSeparator) {
  size_t i = 0;
  size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  while (n > i && text[n - 1] == ' ') --n;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;
  int pointPos = -1;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c == decimalSeparator && pointPos < 0) {
      pointPos = static_cast<int>(digits.size());
    } else if (c == thousandSeparator && pointPos < 0 && !digits.empty()) {
      // a group separator
    } else {
      // Any other character ends the digits; unless it starts a valid exponent, the test for i !=
      // n below rejects the text.
      break;
    }
  }
  if (digits.empty()) return std::string();
  if (pointPos < 0) pointPos = static_cast<int>(digits.size());
  long long exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
    if (i == n) return std::string();
    // The value stops growing at six digits, so a long exponent cannot overflow it.
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    if (expNegative) exponent = -exponent;
  }
  if (i != n) return std::string();
  const size_t first = digits.find_first_not_of('0');
  // Only zeros: the sign is dropped, so -0.00 gives 0.
  if (first == std::string::npos) return "0";
  digits.erase(0, first);
  // The power of ten of the first significant digit, plus one.
  const long long magnitude = pointPos - static_cast<long long>(first) + exponent;
  // A number with magnitude m lies below 10^m: 1e125 has 126 and passes, 1e126 has 127 and is
  // refused, while 1e-131 has -130 and becomes 0.
  if (magnitude > kLargestExponent) return std::string();
  if (magnitude <= kSmallestExponent) return "0";
  std::string out = negative ? "-" : "";
  const long long len = static_cast<long long>(digits.size());
  // The three cases by example: 0.0012 has magnitude -2, so two zeros go between the point and 12;
  // 15e3 has 5 and gets three zeros, 15000; 1.25e1 has 2 and is split to 12.5.
  if (magnitude <= 0) {
    out += '0';
    out += decimalSeparator;
    out.append(static_cast<size_t>(-magnitude), '0');
    out += digits;
  } else if (magnitude >= len) {
    out += digits;
    out.append(static_cast<size_t>(magnitude - len), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(magnitude));
    out += decimalSeparator;
    out += digits.substr(static_cast<size_t>(magnitude));
  }
  return out;
}

// ---------------------------------------------------------------- TOraNumber

TOraNumber::TOraNumber(TOCISvcCtx* svcCtx) : TOraNumber(svcCtx ? svcCtx->Environment() : nullptr) {}

TOraNumber::TOraNumber(TOCIEnvironment* env) : env_(env), buffer_(new uint8_t[kOCINumberSize]()) {
  indicator_ = &ownIndicator_;
}

TOraNumber::~TOraNumber() {
  if (ownsBuffer_) delete[] buffer_;
}

void TOraNumber::SetOCINumberPtr(uint8_t* buffer) {
  // Without this test, passing the object's own buffer would free it and keep the dead pointer.
  // Any other buffer stays the caller's: it must hold kOCINumberSize bytes and last as long as it
  // is in use here.
  if (buffer == buffer_) return;
  if (ownsBuffer_) delete[] buffer_;
  buffer_ = buffer;
  ownsBuffer_ = false;
}

void TOraNumber::GetOCINumber(uint8_t* dest) const { std::memcpy(dest, buffer_, kOCINumberSize); }

void TOraNumber::SetOCINumber(const uint8_t* source) {
  std::memmove(buffer_, source, kOCINumberSize);
  SetIsNull(false);
}

TBytes TOraNumber::Image() const {
  // Caps the length byte, so a wrong one cannot lead the copy past the buffer.
  const size_t n = std::min<size_t>(buffer_[0], kOCINumberSize - 1);
  return TBytes(buffer_ + 1, buffer_ + 1 + n);
}

void TOraNumber::StoreImage(const TBytes& image) {
  const size_t n = std::min<size_t>(image.size(), kOCINumberSize - 1);
  // Clears what a longer earlier number left behind the new bytes.
  std::memset(buffer_, 0, kOCINumberSize);
  buffer_[0] = static_cast<uint8_t>(n);
  if (n > 0) std::memcpy(buffer_ + 1, image.data(), n);
}

void TOraNumber::AssignTo(TOraNumber& dest) const {
  dest.SetIsNull(GetIsNull());
  if (GetIsNull()) return;
  if (env_ && env_.get() == dest.env_.get()) {
    CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCINumberAssign>(ErrorHandle(), buffer_,
                                                                                 dest.buffer_));
  } else {
    // The bytes mean the same in every environment and without one, so a plain copy does.
    std::memmove(dest.buffer_, buffer_, kOCINumberSize);
  }
}

int TOraNumber::Compare(const TOraNumber& other) const {
  if (env_ && env_.get() == other.env_.get()) {
    sword result = 0;
    CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCINumberCmp>(ErrorHandle(),
                                                                               buffer_, other.buffer_, &result));
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
  }
  return TOCINumber::Compare(Image(), other.Image());
}

int64_t TOraNumber::GetAsLargeInt() const {
  if (GetIsNull()) return 0;
  if (env_) {
    int64_t value = 0;
    CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCINumberToInt>(ErrorHandle(), buffer_, ocival::uword{8}, kSigned, &value));
    return value;
  }
  return TOCINumber::ToInt(Image());
}

void TOraNumber::SetAsLargeInt(int64_t value) {
  if (env_) {
    CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCINumberFromInt>(ErrorHandle(), &value, ocival::uword{8}, kSigned, buffer_));
  } else {
    TBytes image;
    TOCINumber::FromInt(image, value);
    StoreImage(image);
  }
  SetIsNull(false);
}

int32_t TOraNumber::GetAsInteger() const {
  const int64_t value = GetAsLargeInt();
  // Raises instead of wrapping: 2147483648 is one too many.
  if (value < INT32_MIN || value > INT32_MAX) throw EOraError(1455, kIntegerOverflow);
  return static_cast<int32_t>(value);
}

double TOraNumber::GetAsFloat() const {
  if (GetIsNull()) return 0;
  if (env_) {
    double value = 0;
    CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCINumberToReal>(ErrorHandle(), buffer_, ocival::uword{8}, &value));
    return value;
  }
  return TOCINumber::ToReal(Image());
}

void TOraNumber::SetAsFloat(double value) {
  if (env_) {
    CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCINumberFromReal>(ErrorHandle(), &value, ocival::uword{8}, buffer_));
  } else {
    TBytes image;
    TOCINumber::FromReal(image, 8, value);
    StoreImage(image);
  }
  SetIsNull(false);
}

TBcd TOraNumber::GetAsBCD() const {
  if (GetIsNull()) return IntegerToBcd(0);
  TBcd bcd;
  // Uses the codec with or without an environment; the cap on the length is the one Image applies.
  TOCINumber::ToBCD(bcd, buffer_ + 1, static_cast<uint8_t>(std::min<int>(buffer_[0], kOCINumberSize - 1)));
  return bcd;
}

void TOraNumber::SetAsBCD(const TBcd& value) {
  TBytes image;
  TOCINumber::FromBCD(image, value);
  StoreImage(image);
  SetIsNull(false);
}

std::string TOraNumber::GetAsString() const {
  if (GetIsNull()) return std::string();
  const TFormatSettings& fs = DefaultFormatSettings();
  std::string text;
  if (env_ && env_->Home()->OCIVersion < 8100) {
    // Old clients: the double with at most one fractional digit.
    const double v = std::round(GetAsFloat() * 10.0) / 10.0;
    // -0.04 rounds to negative zero, which is replaced so that the text has no minus sign.
    return FloatToStr(v == 0 ? 0.0 : v, fs);
  }
  // Infinity is answered before the conversion, in the two forms SetAsString accepts.
  if (IsNegInfinity(buffer_)) return "-~";
  if (IsPosInfinity(buffer_)) return "~";
  if (env_) {
    const bool unicode = env_->UnicodeEnv();
    const std::string formatText = "TM9";
    const TOCITextBuffer format(formatText, unicode);
    const std::string nlsText = NlsNumericCharacters();
    const TOCITextBuffer nls(nlsText, unicode);
    OraText out[64 * 2];
    ub4 size = static_cast<ub4>(64 * OCICharSize(unicode));
    CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCINumberToText>(ErrorHandle(), buffer_, format.Data(), format.Size(),
                                     nls.Data(), nls.Size(), &size, out));
    text = CountedOCITextToString(out, size, unicode);
  } else {
    TOCINumber::ToText(text, Image(), "TM9");
  }
  const char sep = fs.DecimalSeparator;
  // TM9 leaves out a zero before the decimal separator; .5 becomes 0.5 and -.5 becomes -0.5.
  if (!text.empty() && text[0] == sep) {
    text.insert(0, "0");
  } else if (text.size() > 1 && text[0] == '-' && text[1] == sep) {
    text.insert(1, "0");
  }
  return text;
}

void TOraNumber::SetAsString(const std::string& text) {
  if (text.empty()) {
    SetIsNull(true);
    return;
  }
  // Written straight as bytes, since PlainNumberText would refuse both texts.
  if (text == "-~" || text == "~") {
    std::memset(buffer_, 0, kOCINumberSize);
    if (text == "~") {
      buffer_[0] = 2;
      buffer_[1] = 255;
      buffer_[2] = 101;
    } else {
      buffer_[0] = 1;
      buffer_[1] = 0;
    }
    SetIsNull(false);
    return;
  }
  const TFormatSettings& fs = DefaultFormatSettings();
  // The text in plain digits: read the same way by the client library,
  // by Direct mode and by the codec, none of which need to know about
  // group separators or exponents then.
  const std::string plain = PlainNumberText(text, fs.DecimalSeparator, fs.ThousandSeparator);
  // Raised before the buffer changes, so a bad text leaves the number and its null flag as they
  // were.
  if (plain.empty()) throw Exception(Format(kInvalidNumber, {text}));
  buffer_[0] = 0;
  if (env_) {
    const bool unicode = env_->UnicodeEnv();
    const TOCITextBuffer value(plain, unicode);
    // Built from the plain text, so the model holds only S, 9 and D: -123450 gives S999999.
    const std::string modelText = NumberFormatModel(plain, fs.DecimalSeparator, fs.ThousandSeparator);
    const TOCITextBuffer model(modelText, unicode);
    const std::string nlsText = NlsNumericCharacters();
    const TOCITextBuffer nls(nlsText, unicode);
    CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCINumberFromText>(ErrorHandle(), value.Data(), value.Size(),
                                     model.Data(), model.Size(), nls.Data(), nls.Size(), buffer_));
  } else {
    TBytes image;
    TOCINumber::FromText(plain, image);
    StoreImage(image);
  }
  SetIsNull(false);
}

}  // namespace kw
