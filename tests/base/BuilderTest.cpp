#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/CLRClasses.Marshal.h"
#include "base/CLRClasses.MemoryStream.h"
#include "base/CLRClasses.StringBuilder.h"
#include "base/KwErrors.h"

namespace kw {
namespace {

TEST(StringBuilder, GrowthRules) {
  AnsiStringBuilder b(0);
  b.AppendChar('a');
  EXPECT_EQ(b.Capacity(), 1);
  b.AppendChar('b');
  EXPECT_EQ(b.Capacity(), 2);
  b.AppendChar('c');
  EXPECT_EQ(b.Capacity(), 4);  // 2 div 2 + 2 + 1
  EXPECT_EQ(b.ToString(), "abc");

  AnsiStringBuilder c(4);
  c.Append("0123456789");
  EXPECT_EQ(c.Capacity(), 12);  // 10 + 0 + 4 div 2
  c.Append("");
  EXPECT_EQ(c.Length(), 10);
  c.SetLength(4);
  EXPECT_EQ(c.ToString(), "0123");
  c.SetLength(6);  // the old characters are still there
  EXPECT_EQ(c.ToString(), "012345");
  EXPECT_EQ(c.GetChar(-1), '\0');
  EXPECT_EQ(c.GetChar(12), '\0');
  EXPECT_EQ(c.GetChar(9), '9');
}

TEST(StringBuilder, Replace) {
  struct R {
    const char* text;
    const char* oldValue;
    const char* newValue;
    const char* expected;
  };
  const R cases[] = {
      {"abab", "ab", "x", "xx"},       {"aa", "a", "aa", "aaaa"},        {"abc", "", "x", "abc"},
      {"abc", "b", "", "ac"},          {"aabb", "ab", "", "ab"},         {"xyzxyz", "xyz", "123", "123123"},
      {"a.b.c", ".", "::", "a::b::c"}, {"no match", "zz", "y", "no match"}, {"ab", "abc", "x", "ab"},
  };
  for (const R& r : cases) {
    AnsiStringBuilder b(1);
    b.Append(r.text);
    b.Replace(r.oldValue, r.newValue);
    EXPECT_EQ(b.ToString(), r.expected) << r.text << " / " << r.oldValue;
  }
  WideStringBuilder w(2);
  w.Append(u"\u20ac-\u20ac");
  w.Replace(u"\u20ac", u"EUR");
  EXPECT_EQ(w.ToString(), u"EUR-EUR");
}

TEST(StringBuilder, InsertAppendVariants) {
  AnsiStringBuilder b(2);
  b.Append("ab");
  b.Insert(0, "x");
  EXPECT_EQ(b.ToString(), "xab");
  b.Insert(b.Length(), "yz");
  EXPECT_EQ(b.ToString(), "xabyz");
  EXPECT_THROW(b.Insert(9, "q"), EListError);
  b.AppendRepeat('-', 3);
  std::vector<uint8_t> bytes{'1', '2', '3'};
  b.AppendRange(bytes, 1, 2);
  b.AppendRange(bytes, 0, 0);
  AnsiStringBuilder other("!", 1);
  b.AppendBuilder(&other);
  b.AppendBuilder(nullptr);
  EXPECT_EQ(b.ToString(), "xabyz---23!");
  // inserting the builder's own text
  AnsiStringBuilder self(1);
  self.Append("ab");
  std::string copy = self.ToString();
  self.Insert(1, copy);
  EXPECT_EQ(self.ToString(), "aabb");
}

TEST(Marshal, ReadsWritesAndStrings) {
  void* p = Marshal::AllocHGlobal(16);
  Marshal::WriteInt32(p, 3, -2);
  EXPECT_EQ(Marshal::ReadInt32(p, 3), -2);
  EXPECT_EQ(Marshal::ReadUInt32(p, 3), 0xFFFFFFFEu);
  Marshal::WriteByte(p, 0xFF);
  EXPECT_EQ(Marshal::ReadSByte(p), -1);  // sign-extends
  EXPECT_EQ(Marshal::ReadByte(p), 0xFF);
  Marshal::WriteUInt16(p, 8, 0x8001);
  EXPECT_EQ(Marshal::ReadInt16(p, 8), -32767);
  Marshal::WriteDouble(p, 7, 2.5);
  EXPECT_EQ(Marshal::ReadDouble(p, 7), 2.5);
  Marshal::WritePointer(p, 8, p);
  EXPECT_EQ(Marshal::ReadPointer(p, 8), p);
  p = Marshal::ReAllocHGlobal(p, 4096);
  Marshal::FreeHGlobal(p);
  Marshal::FreeHGlobal(nullptr);

  EXPECT_EQ(Marshal::PtrToStringAnsi(nullptr), "");
  EXPECT_EQ(Marshal::PtrToStringAnsi("ab\0cd", 5), std::string("ab\0cd", 5));
  EXPECT_EQ(Marshal::PtrToStringAnsi("ab\0cd"), "ab");
  EXPECT_EQ(Marshal::PtrToStringUni(u"xy\0z"), u"xy");
  EXPECT_EQ(Marshal::PtrToStringUni(u"xy\0z", 4), std::u16string(u"xy\0z", 4));
  std::string empty;
  EXPECT_STREQ(Marshal::StringToHGlobalAnsi(empty), "");
}

TEST(Marshal, CopiesAllowOverlapAndIgnoreNonPositiveCounts) {
  uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Marshal::CopyFromPointer(buf, 0, buf + 2, 4);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), (std::vector<uint8_t>{1, 2, 1, 2, 3, 4, 7, 8}));
  Marshal::CopyToPointer(buf + 4, buf, 1, 3);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), (std::vector<uint8_t>{1, 3, 4, 7, 3, 4, 7, 8}));
  Marshal::CopyToPointer(nullptr, buf, 0, -1);
  Marshal::CopyFromPointer(nullptr, 0, buf, 0);
  TBytes a{1, 2, 3, 4}, b(4);
  Buffer::BlockCopy(a, 1, b, 0, 3);
  EXPECT_EQ(b, (TBytes{2, 3, 4, 0}));
  std::vector<uint32_t> words(2);
  Buffer::BlockCopyBytesToArray(a, 0, words, 4, 4);
  EXPECT_EQ(words[1], 0x04030201u);
}

TEST(BitConverter, RoundTrips) {
  EXPECT_EQ(BitConverter::GetBytes(int32_t{0x01020304}), (TBytes{4, 3, 2, 1}));
  TBytes b{0xFF, 0xFF, 0x34, 0x12};
  EXPECT_EQ(BitConverter::ToInt16(b, 0), -1);
  EXPECT_EQ(BitConverter::ToUInt16(b, 2), 0x1234);
  EXPECT_EQ(BitConverter::ToDouble(BitConverter::GetBytes(1.25), 0), 1.25);
  EXPECT_EQ(BitConverter::ToSingle(BitConverter::GetBytes(1.5f), 0), 1.5f);
  EXPECT_EQ(BitConverter::ToInt64(BitConverter::GetBytes(int64_t{-5}), 0), -5);
  EXPECT_EQ(BitConverter::Int64BitsToDouble(BitConverter::DoubleToInt64Bits(-0.5)), -0.5);
  EXPECT_TRUE(BitConverter::IsLittleEndian);
}

TEST(MemoryStream, WriteReadSeek) {
  MemoryStream m(0);
  m.Write(TBytes{1, 2, 3}, 0, 3);
  EXPECT_EQ(m.Length(), 3);
  EXPECT_EQ(m.Capacity(), 3);
  EXPECT_EQ(m.Position(), 3);
  EXPECT_EQ(m.ToArray(), (TBytes{1, 2, 3}));
  EXPECT_EQ(m.Seek(0, 0), 0);
  EXPECT_TRUE(m.ToArray().empty());
  m.WriteByte(9);
  m.Seek(0, 0);
  TBytes out(10, 0xEE);
  EXPECT_EQ(m.Read(out, 0, 10), 3);  // never past the written length
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(m.ReadByte(), -1);
  m.Seek(1, 0);
  EXPECT_EQ(m.ReadByte(), 2);
  m.SetLength(4);  // grows to max(4, 3 + 1)
  EXPECT_EQ(m.Capacity(), 4);
  m.SetLength(5);
  EXPECT_EQ(m.Capacity(), 6);
  EXPECT_EQ(m.Seek(-100, 1), 0);
  EXPECT_EQ(m.Seek(1, 2), 5);
  m.SetPosition(20);
  EXPECT_EQ(m.Length(), 20);
  m.Close();
  EXPECT_EQ(m.Capacity(), 0);
}

}  // namespace
}  // namespace kw
