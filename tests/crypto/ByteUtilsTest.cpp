// Byte and bit helpers.
#include <gtest/gtest.h>

#include "CryptoTestUtil.h"
#include "crypto/KwRNG.Utils.h"

using namespace kw;
using namespace kwtest;

TEST(ByteUtilsTest, RotationsAndSwaps) {
  EXPECT_EQ(RotateLeft32(0x80000001u, 1), 0x00000003u);
  // The count works modulo 32: 32 leaves the value as it is, and 36 acts like 4.
  EXPECT_EQ(RotateLeft32(0x12345678u, 32), 0x12345678u);
  EXPECT_EQ(RotateLeft32(0x12345678u, 36), RotateLeft32(0x12345678u, 4));
  EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
  EXPECT_EQ(SwapBytes64(0x1122334455667788ull), 0x8877665544332211ull);
  EXPECT_EQ(ReverseNibble(0x1), 0x8u);
  EXPECT_EQ(ReverseNibble(0x3), 0xCu);
  EXPECT_EQ(ReverseNibble(0xF6), 0x6u);  // only the low 4 bits count
  uint8_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Source and destination are the same array, so the swap must work in place. The count is in
  // words, not bytes.
  SwapBytesArray32(words, words, 2);
  EXPECT_EQ(Hex(Bytes(words, words + 8)), "0403020108070605");
  uint8_t w64[8] = {1, 2, 3, 4, 5, 6, 7, 8}, out[8];
  SwapBytesArray64(w64, out, 1);
  EXPECT_EQ(Hex(Bytes(out, out + 8)), "0807060504030201");
}

TEST(ByteUtilsTest, XorBufferWordOffset) {
  Bytes dst(16, 0), src(6, 0xFF);
  // The offset counts 32-bit words while the length counts bytes: offset 2 starts at byte 8, and
  // six bytes end at 13, in the middle of a word.
  XorBuffer(dst.data(), 2, src.data(), 6);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(dst[i], (i >= 8 && i <= 13) ? 0xFF : 0) << i;
  XorBuffer(nullptr, 0, src.data(), 6);  // nil destination: nothing
}

TEST(ByteUtilsTest, MixWithLcg) {
  uint8_t none[1] = {7};
  EXPECT_EQ(MixWithLcg(12345, none, 0), 12345u);
  EXPECT_EQ(MixWithLcg(12345, nullptr, 10), 12345u);
  uint8_t b[2] = {0x10, 0x20};
  // Repeats the step by hand: xor the byte into the state, multiply, add 1 modulo 2^32. The top
  // byte of the new state replaces the input byte, and the state carries into the next step and is
  // finally returned.
  uint32_t x = (0u ^ 0x10) * 134775813u + 1u;
  uint8_t first = uint8_t(x >> 24);
  uint32_t y = (x ^ 0x20) * 134775813u + 1u;
  EXPECT_EQ(MixWithLcg(0, b, 2), y);
  EXPECT_EQ(b[0], first);
  EXPECT_EQ(b[1], uint8_t(y >> 24));
}

TEST(ByteUtilsTest, CompareBuffers) {
  uint8_t a[5] = {1, 2, 3, 0x10, 9}, b[5] = {1, 2, 3, 0x05, 0};
  // The result is b minus a at the first difference, 0x05 - 0x10 = -11, which is the reverse of
  // the memcmp sign. Later bytes do not count.
  EXPECT_EQ(CompareBuffers(a, b, 5), -11);
  EXPECT_EQ(CompareBuffers(b, a, 5), 11);
  EXPECT_EQ(CompareBuffers(a, b, 3), 0);
  uint8_t c[1] = {0xFF}, d[1] = {0x01};
  EXPECT_EQ(CompareBuffers(d, c, 1), 254);  // bytes compare unsigned
}

TEST(ByteUtilsTest, BigEndianAccessAndReverse) {
  uint8_t buf[12] = {};
  WriteUInt32BE(0x01020304, buf, 1);
  EXPECT_EQ(Hex(Bytes(buf, buf + 6)), "000102030400");
  EXPECT_EQ(ReadUInt32BE(buf, 1), 0x01020304u);
  WriteUInt64BE(0x1122334455667788ull, buf, 4);
  EXPECT_EQ(ReadUInt64BE(buf, 4), 0x1122334455667788ull);
  uint8_t r[6] = {1, 2, 3, 4, 5, 6};
  // Reverses indexes 1 to 4; the bytes on either side stay in place.
  ReverseBytes(r, 1, 4);
  EXPECT_EQ(Hex(Bytes(r, r + 6)), "010504030206");
}

TEST(ByteUtilsTest, WipeAndOsRandom) {
  Bytes secret(32, 0xAA);
  SecureWipe(secret.data(), secret.size());
  EXPECT_EQ(secret, Bytes(32, 0));
  Bytes a(32), b(32);
  OsRandomBytes(a.data(), a.size());
  OsRandomBytes(b.data(), b.size());
  EXPECT_NE(a, b);
  EXPECT_TRUE(ConstantTimeEquals(a.data(), a.data(), 32));
  EXPECT_FALSE(ConstantTimeEquals(a.data(), b.data(), 32));
}
