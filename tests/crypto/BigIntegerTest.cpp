// Big integers: representation rules and the documented edge cases (the
// arithmetic itself is compared with Python by crypto_bigint_python).
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "CryptoTestUtil.h"
#include "base/KwErrors.h"
#include "crypto/KwBigInteger.h"
#include "crypto/KwRNG.h"

using namespace kw;
using namespace kwtest;

namespace {

// Runs the callable and turns a kw::Exception into its text, so an error case can be checked in
// one expression. No exception gives an empty string. An exception of another type is not caught
// and fails the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const kw::Exception& e) {
    return e.what();
  }
  return "";
}

TBigInteger N(const std::string& s) { return TBigInteger::CreateFromString(s, 10); }

}  // namespace

TEST(BigIntegerTest, ConstructionFromBytesAndWords) {
  TBigInteger a = TBigInteger::CreateFromBytes({0x01, 0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ(a.ToString(), "4294967296");
  // Lengths count 32-bit words: 0x0100000000 needs 33 bits, hence two words. Zero still uses one
  // word.
  EXPECT_EQ(a.UsedLength(), 2);
  TBigInteger z = TBigInteger::CreateFromBytes({});
  EXPECT_EQ(z.ToString(), "0");
  EXPECT_EQ(z.UsedLength(), 1);
  // High zero bytes are dropped before the length is set: six bytes would span two words, but 7
  // fits in one.
  EXPECT_EQ(TBigInteger::CreateFromBytes({0, 0, 0, 0, 0, 7}).UsedLength(), 1);
  // The arguments are offset and count: 2 + 2 runs past the three bytes and is refused. Below,
  // offset 1 and count 2 pick 01 02, which is 258.
  EXPECT_EQ(ErrorOf([] { TBigInteger::CreateFromByteRange({1, 2, 3}, 2, 2); }), "Invalid input arguments");
  EXPECT_EQ(TBigInteger::CreateFromByteRange({9, 1, 2, 9}, 1, 2).ToString(), "258");
  // Words arrive with the most significant first, so {1, 0} is 2^32. ToWords returns the opposite
  // order.
  EXPECT_EQ(TBigInteger::CreateFromWords({0x1, 0x0}, 1).ToString(), "4294967296");
  EXPECT_EQ(TBigInteger::CreateFromWords({0x0, 0x5}, 1).UsedLength(), 1);
  // The flag selects how the same 64 bits are read: unsigned when true, two's complement when
  // false, where all ones mean -1.
  EXPECT_EQ(TBigInteger::CreateFromUInt64(0xFFFFFFFFFFFFFFFFull, true).ToString(), "18446744073709551615");
  EXPECT_EQ(TBigInteger::CreateFromUInt64(0xFFFFFFFFFFFFFFFFull, false).ToString(), "-1");
  // The empty value: zero that prints as an empty text.
  TBigInteger e;
  EXPECT_EQ(e.ToString(), "");
  EXPECT_EQ(e.BitCount(), 0);
  EXPECT_FALSE(e.IsNegative());
  EXPECT_TRUE(e.IsNotPositive());
}

TEST(BigIntegerTest, ConstructionFromBcd) {
  // 34-byte record: precision, sign and places, digit nibbles.
  uint8_t bcd[34] = {};
  bcd[0] = 21;
  bcd[1] = 0x80 | 2;  // sign and places are ignored
  const char* digits = "123456789012345678901";
  // Packs two digits per byte from byte 2 on, the even index in the high nibble: '1' and '2'
  // become 0x12. The OR relies on the array being zeroed. Digit 21 lands alone in bcd[12], and the
  // count in bcd[0] keeps its unused low nibble out of the number.
  for (int i = 0; i < 21; ++i) bcd[2 + i / 2] |= uint8_t((digits[i] - '0') << (i % 2 == 0 ? 4 : 0));
  EXPECT_EQ(TBigInteger::CreateFromBCD(bcd).ToString(), "123456789012345678901");
}

TEST(BigIntegerTest, ToBytesRules) {
  // Length -1 asks for as many bytes as the value needs, and zero still yields one byte. A
  // positive length pads with zeros on the left; 0 and other negative lengths are refused.
  EXPECT_EQ(Hex(N("0").ToBytes(-1)), "00");
  EXPECT_EQ(Hex(N("0").ToBytes(4)), "00000000");
  // 65536 is 0x010000 and needs three bytes. A length that is too small raises an error instead of
  // cutting off high bytes.
  EXPECT_EQ(ErrorOf([] { N("65536").ToBytes(2); }), "Invalid input arguments");
  EXPECT_EQ(Hex(N("258").ToBytes(4)), "00000102");
  EXPECT_EQ(ErrorOf([] { N("-1").ToBytes(-1); }), "Value negative underflow");
  EXPECT_EQ(ErrorOf([] { N("1").ToBytes(0); }), "Invalid input arguments");
  EXPECT_EQ(ErrorOf([] { N("1").ToBytes(-2); }), "Invalid input arguments");
  EXPECT_EQ(Hex(N("258").ToBytesLE()), "0201");
  EXPECT_EQ(Hex(N("0").ToBytesLE()), "00");
  // The 0xEE filler shows that bytes outside the written range stay untouched. The call returns
  // the number of bytes written.
  std::vector<uint8_t> buf(6, 0xEE);
  EXPECT_EQ(TBigInteger::WriteBytesLE(N("66051"), buf, 2), 3);  // 0x010203
  EXPECT_EQ(Hex(buf), "eeee030201ee");
  // Three bytes from offset 4 would end at index 6, one past the six-byte buffer.
  EXPECT_EQ(ErrorOf([&] { TBigInteger::WriteBytesLE(N("66051"), buf, 4); }), "Invalid input arguments");
  // In little-endian order the high zero bytes stand at the end. They are dropped before the
  // reversal, but an all-zero input keeps one byte.
  EXPECT_EQ(Hex(TBigInteger::BytesLEToBE({0x03, 0x02, 0x00, 0x00})), "0203");
  EXPECT_EQ(Hex(TBigInteger::BytesLEToBE({0x00, 0x00})), "00");
  EXPECT_EQ(ErrorOf([] { TBigInteger::BytesLEToBE({1, 2}, 1, 2); }), "Invalid input arguments");
}

TEST(BigIntegerTest, SignsAndNormalisation) {
  // A sum that reaches zero must lose both its sign and its extra words, otherwise it would print
  // or compare differently from a plain zero.
  TBigInteger z = TBigInteger::CreateFromInt64(-1).Add(1);
  EXPECT_EQ(z.ToString(), "0");
  EXPECT_EQ(z.UsedLength(), 1);
  // Division truncates toward zero: -3.5 becomes -3. ShiftRight rounds down instead, so it can't
  // replace a division by two for negative values.
  EXPECT_EQ(N("-7").Divide(N("2")).ToString(), "-3");
  EXPECT_EQ(N("7").Divide(N("-2")).ToString(), "-3");
  EXPECT_EQ(N("-6").Multiply(N("7")).ToString(), "-42");
  EXPECT_EQ(N("-6").Multiply(N("-7")).ToString(), "42");
  EXPECT_EQ(ErrorOf([] { N("5").Divide(N("0")); }), "Division by zero");
  EXPECT_EQ(N("-5").Negate().ToString(), "5");
  EXPECT_EQ(N("0").Negate().ToString(), "0");
  EXPECT_EQ(N("-5").Abs().ToString(), "5");
  EXPECT_TRUE(N("-5").IsNegative());
  EXPECT_TRUE(N("-5").IsNotPositive());
  EXPECT_TRUE(N("0").IsNotPositive());
  EXPECT_FALSE(N("3").IsNotPositive());
  EXPECT_TRUE(N("-3").IsOdd());
  EXPECT_EQ(N("-1").AsInt64(), 0xFFFFFFFFll);  // one word, zero-extended
  // The magnitude 2^32 + 1 takes two words, so the sign survives here, unlike in the one-word case
  // above.
  EXPECT_EQ(N("-4294967297").AsInt64(), -4294967297ll);
  EXPECT_EQ(N("4294967298").AsUInt32(), 2u);
  TBigInteger twelve = N("12");
  EXPECT_TRUE(N("12").Equals(&twelve));
  EXPECT_FALSE(N("12").Equals(nullptr));
  EXPECT_TRUE(N("-12").NotEquals(&twelve));
  EXPECT_EQ(N("3").Max(N("-9")).ToString(), "3");
  EXPECT_EQ(N("3").Min(N("-9")).ToString(), "-9");
}

TEST(BigIntegerTest, Bits) {
  EXPECT_EQ(N("1").BitCount(), 1);
  EXPECT_EQ(N("4294967296").BitCount(), 33);
  EXPECT_EQ(N("0").BitCount(), 0);
  EXPECT_EQ(ErrorOf([] { N("-3").BitCount(); }), "Value negative underflow");
  TBigInteger v = N("1");
  // Bit 70 lies in word 70 / 32 = 2, so the number grows from one word to three and becomes 2^70 +
  // 1.
  v.SetBit(70);
  EXPECT_EQ(v.ToString(), "1180591620717411303425");
  EXPECT_EQ(v.UsedLength(), 3);
  EXPECT_EQ(v.TestBit(70), 1);
  EXPECT_EQ(v.TestBit(69), 0);
  // Testing a bit beyond the stored words of a positive value reads 0 and raises no error.
  EXPECT_EQ(v.TestBit(500), 0);
  // Halving drops the low bit: (2^70 + 1) / 2 gives 2^69.
  v.HalveInPlace();
  EXPECT_EQ(v.ToString(), "590295810358705651712");
  TBigInteger x = N("12");
  // The second operand is longer, so x must be widened to two words first: 12 xor 2^32 is
  // 4294967308.
  x.XorInPlace(N("4294967296"));
  EXPECT_EQ(x.ToString(), "4294967308");
  EXPECT_EQ(N("-9").ShiftRight(1).ToString(), "-5");
  std::vector<uint32_t> words = N("4294967298").ToWords();
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0], 2u);
  EXPECT_EQ(words[1], 1u);
}

TEST(BigIntegerTest, ModularEdgeCases) {
  EXPECT_EQ(N("4").ModPow(N("13"), N("497")).ToString(), "445");
  EXPECT_EQ(N("2").ModPow(N("0"), N("7")).ToString(), "1");
  // The sign of the modulus is ignored, both here and in Mod.
  EXPECT_EQ(N("4").ModPow(N("13"), N("-497")).ToString(), "445");
  // Modulo 1 leaves 0 as the sole residue, so the shortcut "power zero gives 1" must not apply.
  EXPECT_EQ(N("5").ModPow(N("0"), N("1")).ToString(), "0");
  EXPECT_EQ(ErrorOf([] { N("-4").ModPow(N("13"), N("497")); }), "Only positive exponent is allowed");
  EXPECT_EQ(ErrorOf([] { N("4").ModPow(N("-13"), N("497")); }), "Only positive exponent is allowed");
  // Mod returns a residue that is not negative. Truncated division leaves -7 = -2 * 3 - 1, and
  // adding the modulus to -1 gives 2. An exact multiple such as -6 must skip that correction, or
  // it would give 3.
  EXPECT_EQ(N("-7").Mod(N("3")).ToString(), "2");
  EXPECT_EQ(N("7").Mod(N("-3")).ToString(), "1");
  EXPECT_EQ(N("-6").Mod(N("3")).ToString(), "0");
  EXPECT_EQ(N("-7").ModInt64(3).ToString(), "2");
  EXPECT_EQ(N("3").ModInverse(N("11")).ToString(), "4");
  // 2 and 4 share the factor 2, so no product of 2 can be 1 modulo 4. By contrast 3 * 4 = 12 is 1
  // modulo 11.
  EXPECT_EQ(ErrorOf([] { N("2").ModInverse(N("4")); }), "The BigInteger value has no inverse");
  EXPECT_EQ(N("1").ModInverse(N("9")).ToString(), "1");
  EXPECT_EQ(N("0").GCD(N("-12")).ToString(), "12");
}

TEST(BigIntegerTest, BarrettCacheIsPreparedOncePerModulus) {
  TBigInteger m = N("170141183460469231731687303715884105727");  // 2^127 - 1
  EXPECT_FALSE(m.BarrettPrepared());
  TBigInteger a = N("3").ModPow(N("1000003"), m);
  TBigInteger b = N("5").ModPow(N("99991"), m);
  EXPECT_TRUE(m.BarrettPrepared());
  // ModPow fills the cache inside the modulus object on first use. The count of 1 after two calls
  // shows that the second call reused it.
  EXPECT_EQ(m.BarrettPreparations(), 1u);
  EXPECT_EQ(a.ToString(), N("3").ModPow(N("1000003"), TBigInteger(m)).ToString());
  // MulMod needs the prepared modulus.
  TBigInteger fresh = N("1000003");
  // Unlike ModPow, MulMod does not prepare the modulus itself; the caller has to call
  // PrepareBarrett first.
  EXPECT_EQ(ErrorOf([&] { N("5").MulMod(N("7"), fresh); }), "Invalid input arguments");
  fresh.PrepareBarrett();
  EXPECT_EQ(N("5000").MulMod(N("7000"), fresh).ToString(), std::to_string(5000ll * 7000 % 1000003));
  fresh.ClearBarrett();
  EXPECT_FALSE(fresh.BarrettPrepared());
  // Exponentiations by one modulus from several threads.
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread writes its own element without a lock and the
  // vector does not reallocate. The threads share m, whose cache was prepared above.
  std::vector<std::string> results(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] { results[size_t(t)] = N("7").ModPow(N("123456789"), m).ToString(); });
  // All threads must be joined before the results are read and before m goes out of scope.
  for (auto& th : threads) th.join();
  for (const auto& r : results) EXPECT_EQ(r, results[0]);
}

TEST(BigIntegerTest, TextEdgeCases) {
  EXPECT_EQ(TBigInteger::CreateFromString("ff", 16).ToString(), "255");
  EXPECT_EQ(TBigInteger::CreateFromString("  -12 ", 10).ToString(), "-12");
  EXPECT_EQ(ErrorOf([] { TBigInteger::CreateFromString("1G", 16); }), "Invalid input arguments");
  // A minus sign needs a nonzero value after it. "-0" and a bare "-" both amount to zero and are
  // refused, while empty or blank text without a sign is plain 0.
  EXPECT_EQ(ErrorOf([] { TBigInteger::CreateFromString("-0", 10); }), "Value negative underflow");
  EXPECT_EQ(ErrorOf([] { TBigInteger::CreateFromString("-", 10); }), "Value negative underflow");
  EXPECT_EQ(TBigInteger::CreateFromString("", 10).ToString(), "0");
  EXPECT_EQ(TBigInteger::CreateFromString("   ", 10).ToString(), "0");
  EXPECT_EQ(TBigInteger::CreateFromString("0007", 10).ToString(), "7");
  EXPECT_EQ(N("255").ToStringRadix(2), "11111111");
  // Output digits above 9 are upper case, while parsing takes lower case as well. The radix stops
  // at 36 because ten digits and 26 letters are available.
  EXPECT_EQ(N("-255").ToStringRadix(16), "-FF");
  EXPECT_EQ(ErrorOf([] { N("5").ToStringRadix(1); }), "Radix must be in following range: [2..36]");
  EXPECT_EQ(ErrorOf([] { N("5").ToStringRadix(37); }), "Radix must be in following range: [2..36]");
  EXPECT_EQ(N("0").ToStringRadix(36), "0");
}

TEST(BigIntegerTest, Primes) {
  EXPECT_TRUE(N("1999").CheckPrime(5));
  EXPECT_TRUE(N("2305843009213693951").CheckPrime(5));  // 2^61 - 1
  // 561 = 3 * 11 * 17 is a Carmichael number: it passes a plain Fermat test for every base coprime
  // to it, so a stronger check is needed to reject it.
  EXPECT_FALSE(N("561").CheckPrime(5));
  EXPECT_TRUE(N("9").IsProbablePrime(0));  // no trials: reported prime
  for (const char* small : {"5", "7", "11", "13"}) EXPECT_TRUE(N(small).IsProbablePrime(10)) << small;
  EXPECT_FALSE(N("1").CheckPrime(5));
  EXPECT_TRUE(N("2").CheckPrime(5));
  TBigInteger p = TBigInteger::GeneratePrime(96, 10, BigIntegerRandom());
  EXPECT_EQ(p.BitCount(), 96);
  EXPECT_TRUE(p.IsOdd());
  EXPECT_TRUE(p.CheckPrime(20));
  TBigInteger r;
  EXPECT_EQ(ErrorOf([&] { r.SetRandomBits(10, nullptr); }), "Internal Error");
  // 33 bits put a single bit into the second word, and the top bit must be set for BitCount to
  // reach exactly 33.
  r.SetRandomBits(33, BigIntegerRandom());
  EXPECT_EQ(r.BitCount(), 33);
  r.SetRandomBits(64, BigIntegerRandom());
  // With the two top bits set, a value is at least 3/4 of 2^64. The product of two such values is
  // at least 9/16 of 2^128 and so has the full 128 bits.
  EXPECT_EQ(r.TestBit(63), 1);
  EXPECT_EQ(r.TestBit(62), 1);
}

TEST(BigIntegerTest, PolynomialRules) {
  TBigInteger four = N("11");  // x^3 + x + 1: 3 terms
  // 11 is binary 1011. The set bits are reported as exponents from the highest down, and a
  // polynomial of two terms such as x + 1 is refused.
  EXPECT_EQ(four.GetPolyExponents(), (std::vector<int32_t>{3, 1, 0}));
  TBigInteger bad = N("3");  // 2 terms
  EXPECT_EQ(ErrorOf([&] { bad.GetPolyExponents(); }), "Invalid input arguments");
  EXPECT_EQ(ErrorOf([&] { TBigInteger::PolyInverse(N("0"), four); }), "Invalid input arguments");
  // In GF(8) with x^3 + x + 1: x * x^2 = x + 1.
  EXPECT_EQ(TBigInteger::PolyMulMod(N("2"), N("4"), four).ToString(), "3");
  // HighBit counts positions from 1, which leaves 0 free to mean that no bit is set.
  EXPECT_EQ(TBigInteger::HighBit(0), 0);
  EXPECT_EQ(TBigInteger::HighBit(1), 1);
  EXPECT_EQ(TBigInteger::HighBit(0x80000000u), 32);
}
