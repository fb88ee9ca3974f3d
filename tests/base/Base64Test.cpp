#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/KwBase64.h"
#include "base/KwErrors.h"
#include "base/KwStream.h"

namespace kw {
namespace {

TBytes T(const std::string& s) { return TBytes(s.begin(), s.end()); }
std::string S(const TBytes& b) { return std::string(b.begin(), b.end()); }

TEST(Base64, EncodeAndDecodeTable) {
  struct C {
    const char* plain;
    const char* encoded;
  };
  for (const C& c : {C{"abc", "YWJj"}, C{"ab", "YWI="}, C{"a", "YQ=="}, C{"", ""}, C{"foobar", "Zm9vYmFy"}}) {
    EXPECT_EQ(S(TBase64::Encode(T(c.plain))), c.encoded);
    EXPECT_EQ(S(TBase64::Decode(T(c.encoded))), c.plain);
  }
  EXPECT_EQ(S(TBase64::Decode(T("YQ"))), "a");
  EXPECT_EQ(S(TBase64::Decode(T("YW\r\nJj\r\n"))), "abc");
  EXPECT_EQ(S(TBase64::Decode(T("YQ==YWJj"))), "a");  // stops at the first '='
  EXPECT_EQ(S(TBase64::Decode(T("Y\x80W J\xFFj"))), "abc");
  EXPECT_EQ(S(TBase64::EncodeRange(T("xabcx"), 1, 3)), "YWJj");
  EXPECT_THROW(TBase64::EncodeRange(T("ab"), 1, 5), ArgumentException);
}

TEST(Base64, AllByteValuesRoundTrip) {
  TBytes all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  for (size_t n = 0; n <= all.size(); n += 37) {
    TBytes part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(TBase64::Decode(TBase64::Encode(part)), part);
  }
}

TEST(Base64, DecodeBlockReportsCompleteGroups) {
  const TBytes text = T("YWJjZA");
  TBytes out(8);
  int32_t len = -1, remaining = -1;
  bool finished = false;
  TBase64::DecodeBlock(text, 0, 6, out, 0, len, remaining, finished);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(remaining, 2);
  EXPECT_FALSE(finished);
  finished = true;
  TBase64::DecodeBlock(text, 0, 6, out, 2, len, remaining, finished);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(S(TBytes(out.begin() + 2, out.begin() + 6)), "abcd");
  // no complete group: everything remains
  finished = false;
  TBase64::DecodeBlock(T("\r\nYW\r\n"), 0, 6, out, 0, len, remaining, finished);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(remaining, 6);
}

std::string RandomBase64(size_t chars, uint32_t seed) {
  static const char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(seed);
  std::string s;
  for (size_t i = 0; i < chars; ++i) s += a[rng() % 64];
  return s;
}

TEST(Base64Stream, GroupSplitAtChunkBoundaryIsReadAgain) {
  // 70,000 characters: the first chunk of 65,535 ends three characters into a group
  const std::string text = RandomBase64(70000, 1);
  TBytesStream src(T(text)), dst;
  TBase64::DecodeStream(&src, &dst);
  EXPECT_EQ(dst.Bytes(), TBase64::Decode(T(text)));
  EXPECT_EQ(dst.Bytes().size(), 52500u);
}

TEST(Base64Stream, ChunkWithoutCompleteGroupTerminates) {
  // a whole chunk of line breaks, and a group spread across two chunks
  std::string text = std::string(70000, '\n') + "YWJj";
  TBytesStream src1(T(text)), dst1;
  TBase64::DecodeStream(&src1, &dst1);
  EXPECT_EQ(S(dst1.Bytes()), "abc");

  std::string spread = "YW" + std::string(65533, '\n') + std::string(65535, ' ') + "Jj" + "ZA==";
  TBytesStream src2(T(spread)), dst2;
  TBase64::DecodeStream(&src2, &dst2);
  EXPECT_EQ(S(dst2.Bytes()), "abcd");
}

TEST(Base64Stream, UnpaddedTailOfAFullChunkIsKept) {
  // exactly one chunk of 65,535 characters: 16,383 groups and three characters
  const std::string text = RandomBase64(65535, 2);
  TBytesStream src(T(text)), dst;
  TBase64::DecodeStream(&src, &dst);
  EXPECT_EQ(dst.Bytes(), TBase64::Decode(T(text)));
  EXPECT_EQ(dst.Bytes().size(), 49151u);
}

TEST(Base64Stream, EncodeDecodeRoundTripAndTruncation) {
  TBytes data(200000);
  std::mt19937 rng(3);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  TBytesStream src(data), encoded;
  TBase64::EncodeStream(&src, &encoded);
  EXPECT_EQ(encoded.Bytes(), TBase64::Encode(data));
  encoded.SetPosition(0);
  TBytesStream decoded(TBytes(300000, 0xEE));  // longer: cut to the decoded size
  TBase64::DecodeStream(&encoded, &decoded);
  EXPECT_EQ(decoded.Bytes(), data);
}

TEST(Base64Stream, ArgumentsAreChecked) {
  TBytesStream a;
  for (auto call : {&TBase64::EncodeStream, &TBase64::DecodeStream}) {
    try {
      call(&a, &a);
      FAIL();
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Invalid input arguments");
    }
    EXPECT_THROW(call(nullptr, &a), Exception);
    EXPECT_THROW(call(&a, nullptr), Exception);
  }
}

}  // namespace
}  // namespace kw
