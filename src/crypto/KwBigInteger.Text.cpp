// TBigInteger: text in radix 2 to 36.
#include <algorithm>
#include <cctype>
#include <string>

#include "base/KwErrors.h"
#include "crypto/KwBigInteger.Mag.h"
#include "crypto/KwBigInteger.h"
#include "crypto/KwCryptoConsts.h"

namespace kw {

using bigint::Mag;

namespace {

[[noreturn]] void Raise(const char* message) { throw Exception(std::string(message)); }

// The largest power of the radix that fits in 32 bits, and its exponent.
void ChunkOf(uint32_t radix, uint32_t& power, int& digits) {
  power = radix;
  digits = 1;
  // The product is tested in 64 bits so that it cannot wrap. Radix 10 ends at 10^9 with 9 digits,
  // radix 16 at 16^7 with 7, since 16^8 is already 2^32.
  while (uint64_t(power) * radix <= 0xFFFFFFFFull) {
    power *= radix;
    ++digits;
  }
}

}  // namespace

TBigInteger TBigInteger::CreateFromString(const std::string& text, int radix) {
  if (radix < 2 || radix > 36) Raise(crypto_msg::seInvalidBigIntegerRadix);
  // Upper-case, trimmed of control characters and spaces at both ends.
  size_t begin = 0, end = text.size();
  while (begin < end && uint8_t(text[begin]) <= ' ') ++begin;
  while (end > begin && uint8_t(text[end - 1]) <= ' ') --end;
  std::string s = text.substr(begin, end - begin);
  for (auto& c : s) c = char(std::toupper(uint8_t(c)));
  // Blank text gives a real zero, not the empty value.
  if (s.empty()) return FromMagnitude({}, false);
  bool negative = s[0] == '-';
  size_t pos = negative ? 1 : 0;
  while (pos + 1 < s.size() && s[pos] == '0') ++pos;
  uint32_t power;
  int chunk;
  ChunkOf(uint32_t(radix), power, chunk);
  Mag value;
  uint32_t acc = 0, scale = 1;
  for (size_t i = pos; i < s.size(); ++i) {
    char c = s[i];
    int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'Z') ? c - 'A' + 10 : 99;
    if (digit >= radix) Raise(crypto_msg::seInvalidInputArgs);
    // acc stays below the scale that follows, so it fits in 32 bits.
    acc = acc * uint32_t(radix) + uint32_t(digit);
    scale *= uint32_t(radix);
    if (scale == power) {
      value = bigint::Add(bigint::Mul(value, Mag{scale}), bigint::FromU64(acc));
      acc = 0;
      scale = 1;
    }
  }
  // Adds the digits left after the last full chunk. "1234567890123" in radix 10 first gives
  // 123456789, then 123456789 * 10^4 + 123.
  if (scale > 1) value = bigint::Add(bigint::Mul(value, Mag{scale}), bigint::FromU64(acc));
  bigint::Trim(value);
  if (negative) {
    // "-0" and a lone "-" are no negative numbers.
    if (value.empty()) Raise(crypto_msg::seNegativeUnderflow);
    return FromMagnitude(std::move(value), true);
  }
  return FromMagnitude(std::move(value), false);
}

std::string TBigInteger::ToStringRadix(int radix) const {
  if (radix < 2 || radix > 36) Raise(crypto_msg::seInvalidBigIntegerRadix);
  if (used_ == 0) return "";
  static const char* kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  Mag m = GetMagnitude();
  if (m.empty()) return "0";
  uint32_t power;
  int chunk;
  ChunkOf(uint32_t(radix), power, chunk);
  std::string out;
  while (!m.empty()) {
    Mag q;
    uint32_t rem = bigint::DivSmall(m, power, q);
    m = std::move(q);
    for (int d = 0; d < chunk; ++d) {
      // Only the top chunk may stop early; lower chunks must keep their zeros. 5000000007 in radix
      // 10 leaves the remainder 7, written as nine digits, and then a single 5.
      if (m.empty() && rem == 0) break;
      out.push_back(kDigits[rem % uint32_t(radix)]);
      rem /= uint32_t(radix);
    }
  }
  // The digits come out lowest first, so the sign goes last and the reversal brings it to the
  // front.
  if (IsNegative()) out.push_back('-');
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace kw
