// TBigInteger: representation, construction, arithmetic, bits and byte
// conversions.
#include "crypto/KwBigInteger.h"

#include <algorithm>
#include <string>

#include "base/KwErrors.h"
#include "crypto/KwBigInteger.Mag.h"
#include "crypto/KwCryptoConsts.h"
#include "crypto/KwRNG.Utils.h"

namespace kw {

using bigint::Mag;

// Holds whole TBigInteger members, so it can be defined only once that class is complete. It
// stands before the destructor and the move members because unique_ptr needs the full type there.
struct TBigInteger::Cache {
  TBigInteger work1, work2, mu;
};

namespace {
[[noreturn]] void Raise(const char* message) { throw Exception(std::string(message)); }
}  // namespace

TBigInteger::TBigInteger() : lock_(std::make_unique<std::recursive_mutex>()) {}

// The words are overwritten before their storage is released. A moved-from value has none left to
// wipe.
TBigInteger::~TBigInteger() {
  if (!words_.empty()) SecureWipe(words_.data(), words_.size() * sizeof(uint32_t));
}

// Copies the value only. The copy gets its own mutex and starts with no Barrett or polynomial
// cache.
TBigInteger::TBigInteger(const TBigInteger& other)
    : words_(other.words_), used_(other.used_), lock_(std::make_unique<std::recursive_mutex>()) {}

TBigInteger::TBigInteger(TBigInteger&& other) noexcept
    : words_(std::move(other.words_)),
      used_(other.used_),
      lock_(std::move(other.lock_)),
      cache_(std::move(other.cache_)),
      prepared_(other.prepared_.load()),
      barrettPreparations_(other.barrettPreparations_),
      polyPrepared_(other.polyPrepared_),
      polyExponents_(std::move(other.polyExponents_)) {
  other.used_ = 0;
  other.prepared_ = false;
  other.polyPrepared_ = false;
  // The source gave away its mutex and needs a new one, because later calls on it dereference
  // lock_.
  other.lock_ = std::make_unique<std::recursive_mutex>();
}

TBigInteger& TBigInteger::operator=(const TBigInteger& other) {
  if (this != &other) Assign(other);
  return *this;
}

// Unlike the move constructor, this keeps the target's own mutex and drops its caches, which
// belonged to the old value. The old words are wiped before they are replaced.
TBigInteger& TBigInteger::operator=(TBigInteger&& other) noexcept {
  if (this != &other) {
    if (!words_.empty()) SecureWipe(words_.data(), words_.size() * sizeof(uint32_t));
    words_ = std::move(other.words_);
    used_ = other.used_;
    other.used_ = 0;
    cache_.reset();
    prepared_ = false;
    polyPrepared_ = false;
    polyExponents_.clear();
  }
  return *this;
}

void TBigInteger::Assign(const TBigInteger& source) {
  ClearBarrett();
  // Locks only this object; the source is read without its lock.
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  words_ = source.words_;
  used_ = source.used_;
  polyPrepared_ = false;
  polyExponents_.clear();
}

// Zero has one value word and a sign word, which sets it apart from the empty value with used_ at
// 0.
void TBigInteger::SetZero() {
  words_.assign(2, 0);
  used_ = 1;
}

uint32_t TBigInteger::WordAt(size_t i) const {
  if (i < size_t(used_)) return words_[i];
  return SignWord();
}

// Drops leading zero words of a non-negative value and rewrites the sign word behind them. Equals
// compares used_, so a non-negative value must have its shortest length. Negative values keep
// their length.
void TBigInteger::Normalize() {
  if (used_ == 0) return;
  if (!IsNegative()) {
    while (used_ > 1 && words_[size_t(used_) - 1] == 0) --used_;
    words_.resize(size_t(used_) + 1);
    words_[size_t(used_)] = 0;
  }
}

// The sign is the whole word just past the used ones, not the top bit of the value: 0x80000000
// followed by a zero word is 2^31. The empty value has no such word and is not negative.
bool TBigInteger::IsNegative() const {
  return words_.size() > size_t(used_) && words_[size_t(used_)] == 0xFFFFFFFFu;
}

bool TBigInteger::IsNotPositive() const {
  if (used_ == 0 || IsNegative()) return true;
  for (int32_t i = 0; i < used_; ++i)
    if (words_[size_t(i)] != 0) return false;
  return true;
}

bool TBigInteger::IsOdd() const { return used_ > 0 && (words_[0] & 1u); }

TBigInteger::Magnitude TBigInteger::GetMagnitude() const {
  if (used_ == 0) return {};
  Mag m(words_.begin(), words_.begin() + used_);
  if (IsNegative()) {
    // Inverts the words and adds one to undo two's complement.
    uint64_t carry = 1;
    for (auto& w : m) {
      uint64_t t = uint64_t(~w) + carry;
      w = uint32_t(t);
      carry = t >> 32;
    }
    // The carry gets out when all used words are zero: a 0 with a negative sign word is -2^32,
    // whose magnitude needs a second word.
    if (carry) m.push_back(1);
  }
  bigint::Trim(m);
  return m;
}

TBigInteger TBigInteger::FromMagnitude(Magnitude magnitude, bool negative) {
  bigint::Trim(magnitude);
  TBigInteger r;
  // The sign is ignored for zero, so there is no negative zero.
  if (magnitude.empty()) {
    r.SetZero();
    return r;
  }
  size_t n = magnitude.size();
  r.words_ = std::move(magnitude);
  r.used_ = int32_t(n);
  if (negative) {
    // Two's complement over the used words, then a sign word: -5 is stored as 0xFFFFFFFB,
    // 0xFFFFFFFF. The magnitude is not zero here, so no carry is left over.
    uint64_t carry = 1;
    for (auto& w : r.words_) {
      uint64_t t = uint64_t(~w) + carry;
      w = uint32_t(t);
      carry = t >> 32;
    }
    r.words_.push_back(0xFFFFFFFFu);
  } else {
    r.words_.push_back(0);
  }
  return r;
}

// ---- construction ----

TBigInteger TBigInteger::CreateFromInt64(int64_t value) {
  // Negating in unsigned arithmetic avoids overflow for the lowest int64_t, which gives 2^63.
  uint64_t mag = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  return FromMagnitude(bigint::FromU64(mag), value < 0);
}

TBigInteger TBigInteger::CreateFromUInt64(uint64_t value, bool isUnsigned) {
  if (isUnsigned) return FromMagnitude(bigint::FromU64(value), false);
  return CreateFromInt64(int64_t(value));
}

TBigInteger TBigInteger::CreateFromBytes(const std::vector<uint8_t>& bytes) {
  return CreateFromByteRange(bytes, 0, int32_t(bytes.size()));
}

TBigInteger TBigInteger::CreateFromByteRange(const std::vector<uint8_t>& bytes, int32_t offset, int32_t count) {
  if (offset < 0 || count < 0 || size_t(offset) + size_t(count) > bytes.size()) Raise(crypto_msg::seInvalidInputArgs);
  size_t words = size_t(count) / 4 + (count % 4 ? 1 : 0);
  // At least one word is kept, so a count of 0 gives zero.
  Mag m(std::max<size_t>(words, 1), 0);
  const uint8_t* p = bytes.data() + offset;
  for (int32_t i = 0; i < count; ++i) {
    // The last byte lands at bit 0. With five bytes the first one has bitPos 32 and opens the
    // second word.
    size_t bitPos = size_t(count - 1 - i) * 8;
    m[bitPos / 32] |= uint32_t(p[i]) << (bitPos % 32);
  }
  return FromMagnitude(std::move(m), false);
}

TBigInteger TBigInteger::CreateFromWords(const std::vector<uint32_t>& words, int32_t highestIndex) {
  if (highestIndex < 0 || size_t(highestIndex) >= words.size()) Raise(crypto_msg::seInvalidInputArgs);
  Mag m(size_t(highestIndex) + 1);
  // Reverses the order, since magnitudes keep the lowest word first: {1, 2} with highestIndex 1 is
  // 2^32 + 2.
  for (int32_t i = 0; i <= highestIndex; ++i) m[size_t(highestIndex - i)] = words[size_t(i)];
  return FromMagnitude(std::move(m), false);
}

TBigInteger TBigInteger::CreateFromBCD(const uint8_t* bcd) {
  if (bcd == nullptr) Raise(crypto_msg::seInvalidInputArgs);
  // The first byte is the digit count, capped at 64, so at most 34 bytes are read. The second byte
  // is skipped, and the result is never negative.
  int precision = std::min<int>(bcd[0], 64);
  Mag value;
  int i = 0;
  while (i < precision) {
    uint64_t acc = 0, scale = 1;
    // Takes up to 18 digits a round, because 10^18 still fits in 64 bits.
    for (int k = 0; k < 18 && i < precision; ++k, ++i) {
      uint8_t byte = bcd[2 + i / 2];
      uint8_t digit = (i % 2 == 0) ? uint8_t(byte >> 4) : uint8_t(byte & 0x0F);
      // A nibble above 9 counts as 9.
      acc = acc * 10 + (digit > 9 ? 9 : digit);
      scale *= 10;
    }
    value = bigint::Add(bigint::Mul(value, bigint::FromU64(scale)), bigint::FromU64(acc));
  }
  return FromMagnitude(std::move(value), false);
}

// ---- arithmetic ----

TBigInteger TBigInteger::Add(const TBigInteger& other) const {
  Mag a = GetMagnitude(), b = other.GetMagnitude();
  bool na = IsNegative(), nb = other.IsNegative();
  if (na == nb) return FromMagnitude(bigint::Add(a, b), na);
  // With different signs the smaller magnitude is taken from the larger, whose sign wins: 5 + (-8)
  // gives 8 - 5 = 3 with the sign of -8.
  int c = bigint::Cmp(a, b);
  if (c == 0) return FromMagnitude({}, false);
  return c > 0 ? FromMagnitude(bigint::Sub(a, b), na) : FromMagnitude(bigint::Sub(b, a), nb);
}

TBigInteger TBigInteger::Add(int64_t other) const { return Add(CreateFromInt64(other)); }

TBigInteger TBigInteger::Subtract(const TBigInteger& other) const { return Add(other.Negate()); }

TBigInteger TBigInteger::Subtract(int64_t other) const { return Subtract(CreateFromInt64(other)); }

TBigInteger TBigInteger::Negate() const { return FromMagnitude(GetMagnitude(), !IsNegative()); }

TBigInteger TBigInteger::Abs() const { return FromMagnitude(GetMagnitude(), false); }

TBigInteger TBigInteger::Multiply(const TBigInteger& other) const {
  return FromMagnitude(bigint::Mul(GetMagnitude(), other.GetMagnitude()), IsNegative() != other.IsNegative());
}

TBigInteger TBigInteger::Multiply(int64_t other) const { return Multiply(CreateFromInt64(other)); }

TBigInteger TBigInteger::Divide(const TBigInteger& divisor) const {
  Mag a = GetMagnitude(), b = divisor.GetMagnitude();
  if (b.empty()) Raise(crypto_msg::sDivisionByZero);
  if (bigint::Cmp(a, b) < 0) return FromMagnitude({}, false);
  Mag q, r;
  bigint::DivMod(a, b, q, r);
  // Dividing magnitudes truncates toward zero: -7 / 2 is -3, while ShiftRight(1) gives -4.
  return FromMagnitude(std::move(q), IsNegative() != divisor.IsNegative());
}

void TBigInteger::DivMod(const TBigInteger& dividend, const TBigInteger& divisor, TBigInteger& quotient,
                         TBigInteger& remainder) {
  // Signs are ignored and both results are non-negative. They are built in locals first, so
  // quotient or remainder may be the same object as an operand.
  Mag b = divisor.GetMagnitude();
  if (b.empty()) Raise(crypto_msg::sDivisionByZero);
  Mag q, r;
  bigint::DivMod(dividend.GetMagnitude(), b, q, r);
  quotient = FromMagnitude(std::move(q), false);
  remainder = FromMagnitude(std::move(r), false);
}

void TBigInteger::DivModShort(const TBigInteger& dividend, uint32_t divisor, TBigInteger& quotient,
                              TBigInteger& remainder) {
  if (divisor == 0) Raise(crypto_msg::sDivisionByZero);
  Mag q;
  uint32_t r = bigint::DivSmall(dividend.GetMagnitude(), divisor, q);
  quotient = FromMagnitude(std::move(q), false);
  remainder = FromMagnitude(Mag{r}, false);
}

TBigInteger TBigInteger::ShiftLeft(uint32_t bits) const {
  return FromMagnitude(bigint::Shl(GetMagnitude(), bits), IsNegative());
}

TBigInteger TBigInteger::ShiftRight(uint32_t bits) const {
  Mag m = GetMagnitude();
  if (!IsNegative()) return FromMagnitude(bigint::Shr(m, bits), false);
  // Floor for negative values: -(((|v| - 1) >> n) + 1).
  Mag t = bigint::Shr(bigint::Sub(m, Mag{1}), bits);
  // For -5 and one bit, (5 - 1) >> 1 is 2, and adding 1 gives -3. -1 stays -1 for every shift.
  return FromMagnitude(bigint::Add(t, Mag{1}), true);
}

void TBigInteger::HalveInPlace() {
  // Keeps the empty value empty; ShiftRight would turn it into a one-word zero.
  if (used_ == 0) return;
  *this = ShiftRight(1);
}

// ---- comparison ----

bool TBigInteger::Equals(const TBigInteger* other) const {
  if (other == nullptr) return false;
  // The empty value and zero differ in used_, so they are not equal here, although Compare gives 0
  // for them.
  if (IsNegative() != other->IsNegative() || used_ != other->used_) return false;
  return std::equal(words_.begin(), words_.begin() + used_, other->words_.begin());
}

int TBigInteger::Compare(const TBigInteger& other) const {
  bool na = IsNegative(), nb = other.IsNegative();
  if (na != nb) return na ? -1 : 1;
  int c = bigint::Cmp(GetMagnitude(), other.GetMagnitude());
  // Of two negative values the one with the larger magnitude is smaller, so the result is turned
  // round.
  return na ? -c : c;
}

// ---- bits ----

int32_t TBigInteger::BitCount() const {
  if (used_ == 0) return 0;
  if (IsNegative()) Raise(crypto_msg::seNegativeUnderflow);
  return bigint::BitLength(GetMagnitude());
}

void TBigInteger::SetBit(uint32_t n) {
  ClearBarrett();
  size_t w = n / 32;
  // The sign must be read before used_ changes, since its position depends on it.
  uint32_t sign = used_ == 0 ? 0 : SignWord();
  if (w >= size_t(used_)) {
    words_.resize(w + 2, sign);
    // Covers the slot of the old sign word too. Setting bit 40 of the value 1 gives the words 1,
    // 256 and sign 0. Above the used words of a negative value, the bit is already one by sign
    // extension.
    for (size_t i = size_t(used_); i <= w; ++i) words_[i] = sign;
    words_[w + 1] = sign;
    used_ = int32_t(w + 1);
  }
  words_[w] |= uint32_t(1) << (n % 32);
  Normalize();
}

int TBigInteger::TestBit(uint32_t n) const {
  size_t w = n / 32;
  // Looks only at the used words; a higher bit reads as 0 whatever the sign.
  if (w >= size_t(used_)) return 0;
  return int((words_[w] >> (n % 32)) & 1u);
}

TBigInteger TBigInteger::Bitwise(const TBigInteger& a, const TBigInteger& b, int op) {
  size_t n = size_t(std::max(a.used_, b.used_));
  TBigInteger r;
  if (n == 0) {
    r.SetZero();
    return r;
  }
  r.words_.resize(n + 1);
  auto apply = [op](uint32_t x, uint32_t y) { return op == 0 ? (x | y) : op == 1 ? (x & y) : (x ^ y); };
  for (size_t i = 0; i < n; ++i) r.words_[i] = apply(a.WordAt(i), b.WordAt(i));
  uint32_t sa = a.used_ ? a.SignWord() : 0, sb = b.used_ ? b.SignWord() : 0;
  // The sign words go through the same operation, which gives the result its sign: -1 and 5
  // combine to 5 with And, but to -6 with Xor.
  r.words_[n] = apply(sa, sb);
  r.used_ = int32_t(n);
  r.Normalize();
  return r;
}

TBigInteger TBigInteger::Or(const TBigInteger& other) const { return Bitwise(*this, other, 0); }
TBigInteger TBigInteger::And(const TBigInteger& other) const { return Bitwise(*this, other, 1); }
TBigInteger TBigInteger::Xor(const TBigInteger& other) const { return Bitwise(*this, other, 2); }

void TBigInteger::XorInPlace(const TBigInteger& other) {
  // The result is complete before this object changes, so other may be the same object, which
  // gives zero.
  TBigInteger r = Bitwise(*this, other, 2);
  ClearBarrett();
  words_ = std::move(r.words_);
  used_ = r.used_;
}

// ---- conversions ----

std::vector<uint8_t> TBigInteger::ToBytes(int32_t length) const {
  // A length of -1 asks for the shortest form. BitCount then rejects negative values.
  if (length == 0 || length < -1) Raise(crypto_msg::seInvalidInputArgs);
  int32_t b = BitCount();
  if (b == 0) return length == -1 ? std::vector<uint8_t>{0} : std::vector<uint8_t>(size_t(length), 0);
  int32_t n = (b + 7) / 8;
  if (length == -1) length = n;
  if (length < n) Raise(crypto_msg::seInvalidInputArgs);
  Mag m = GetMagnitude();
  std::vector<uint8_t> out(size_t(length), 0);
  // Fills from the end, so spare bytes in front stay zero: 0x0102 in four bytes is 00 00 01 02.
  for (int32_t i = 0; i < n; ++i) out[size_t(length - 1 - i)] = uint8_t(m[size_t(i) / 4] >> (8 * (i % 4)));
  return out;
}

std::vector<uint8_t> TBigInteger::ToBytesLE() const {
  int32_t b = BitCount();
  if (b == 0) return {0};
  Mag m = GetMagnitude();
  std::vector<uint8_t> out(size_t((b + 7) / 8));
  for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(m[i / 4] >> (8 * (i % 4)));
  return out;
}

// Lowest word first, the reverse of what CreateFromWords takes, and without the sign word.
std::vector<uint32_t> TBigInteger::ToWords() const {
  return std::vector<uint32_t>(words_.begin(), words_.begin() + used_);
}

int64_t TBigInteger::AsInt64() const {
  if (used_ == 0) return 0;
  if (used_ == 1) return int64_t(uint64_t(words_[0]));
  // Words above the second are dropped, so 2^64 + 3 gives 3.
  return int64_t(uint64_t(words_[0]) | (uint64_t(words_[1]) << 32));
}

uint32_t TBigInteger::AsUInt32() const { return used_ == 0 ? 0 : words_[0]; }

int32_t TBigInteger::WriteBytesLE(const TBigInteger& value, std::vector<uint8_t>& buffer, int32_t offset) {
  std::vector<uint8_t> bytes = value.ToMinimalBytes();
  // Checked before the first write, so a failed call leaves the buffer unchanged. Zero still takes
  // one byte.
  if (offset < 0 || size_t(offset) + bytes.size() > buffer.size()) Raise(crypto_msg::seInvalidInputArgs);
  for (size_t i = 0; i < bytes.size(); ++i) buffer[size_t(offset) + i] = bytes[bytes.size() - 1 - i];
  return int32_t(bytes.size());
}

std::vector<uint8_t> TBigInteger::BytesLEToBE(const std::vector<uint8_t>& bytes, int32_t offset, int32_t count) {
  if (offset < 0 || count < 0 || size_t(offset) + size_t(count) > bytes.size()) Raise(crypto_msg::seInvalidInputArgs);
  // Reads the chosen range backwards. With 5 bytes, offset 1 and count 3, the reverse iterators
  // run from 1 to 4 and yield bytes 3, 2, 1.
  std::vector<uint8_t> out(bytes.rbegin() + long(bytes.size() - size_t(offset) - size_t(count)),
                           bytes.rbegin() + long(bytes.size() - size_t(offset)));
  size_t lead = 0;
  while (lead + 1 < out.size() && out[lead] == 0) ++lead;
  // Strips leading zeros but keeps the last byte, so an all-zero range gives one zero byte.
  out.erase(out.begin(), out.begin() + long(lead));
  if (out.empty()) out.push_back(0);
  return out;
}

std::vector<uint8_t> TBigInteger::BytesLEToBE(const std::vector<uint8_t>& bytes) {
  return BytesLEToBE(bytes, 0, int32_t(bytes.size()));
}

}  // namespace kw
