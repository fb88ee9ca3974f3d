#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <streambuf>
#include <string>

#include "base/KwErrors.h"
#include "base/KwUtf.h"
#include "memdata/MemData.Blob.h"

namespace kw {
namespace {

std::string Contents(TKwBlobData& d) { return d.Bytes(); }

// A blob data whose chain is the given pieces (each fully used).
Ref<TKwBlobData> Chain(std::initializer_list<std::string> pieces) {
  auto d = MakeRef<TKwBlobData>();
  for (const auto& s : pieces) {
    PPieceHeader p = TKwBlobData::AllocPiece(static_cast<int32_t>(s.empty() ? 1 : s.size()));
    std::memcpy(TKwBlobData::GetPieceData(p), s.data(), s.size());
    p->Used = static_cast<int32_t>(s.size());
    d->AppendPiece(p);
  }
  d->SetIsNull(false);
  return d;
}

TEST(MemDataBlobData, WritePastEndAppendsAtEnd) {
  auto d = MakeRef<TKwBlobData>();
  d->Write(10, 5, "abcde");
  EXPECT_EQ(d->GetSize(), 5);
  EXPECT_EQ(Contents(*d), "abcde");
  d->Write(2, 5, "XYZUV");  // overwrite 3, append 2
  EXPECT_EQ(Contents(*d), "abXYZUV");
}

// A piece with spare capacity in the middle of the chain (as a reader that
// fills pieces only partly leaves it): writes overwrite the bytes of the
// later pieces in place; only the piece holding the end takes new bytes.
TEST(MemDataBlobData, WriteOverPartlyFilledPieceOverwritesInPlace) {
  auto d = MakeRef<TKwBlobData>();
  PPieceHeader first = TKwBlobData::AllocPiece(10);
  std::memcpy(TKwBlobData::GetPieceData(first), "abc", 3);
  first->Used = 3;
  d->AppendPiece(first);
  PPieceHeader second = TKwBlobData::AllocPiece(5);
  std::memcpy(TKwBlobData::GetPieceData(second), "defgh", 5);
  second->Used = 5;
  d->AppendPiece(second);
  d->Write(3, 1, "X");  // the first byte of the second piece
  EXPECT_EQ(Contents(*d), "abcXefgh");
  d->Write(2, 2, "YZ");  // across the piece boundary
  EXPECT_EQ(Contents(*d), "abYZefgh");
  d->Write(5, 2, "12");  // inside the second piece
  EXPECT_EQ(Contents(*d), "abYZe12h");
  d->Write(7, 3, "PQR");  // over the end: appended after the last byte
  EXPECT_EQ(Contents(*d), "abYZe12PQR");
  EXPECT_EQ(d->GetSize(), 10);
  EXPECT_EQ(first->Used, 3);
  // After a truncation the cut piece holds the end again and is filled.
  d->Truncate(2);
  d->Write(2, 4, "wxyz");
  EXPECT_EQ(Contents(*d), "abwxyz");
  EXPECT_EQ(first->Used, 6);
}

TEST(MemDataBlobData, LargeWriteMakesOnePiece) {
  auto d = MakeRef<TKwBlobData>();
  std::string big(200000, 'q');
  d->Write(0, static_cast<int64_t>(big.size()), big.data());
  ASSERT_NE(d->FirstPiece(), nullptr);
  EXPECT_EQ(d->FirstPiece()->Size, 200000);
  EXPECT_EQ(d->FirstPiece()->Next, nullptr);
  EXPECT_EQ(Contents(*d), big);
}

TEST(MemDataBlobData, ReadAcrossPiecesAndCountZero) {
  auto d = Chain({"012", "3456", "789"});
  char buf[16] = {};
  EXPECT_EQ(d->Read(3, 0, buf), 7);
  EXPECT_EQ(std::string(buf, 7), "3456789");
  EXPECT_EQ(d->Read(2, 3, buf), 3);
  EXPECT_EQ(std::string(buf, 3), "234");
  EXPECT_EQ(d->Read(11, 1, buf), 0);
  EXPECT_EQ(d->Read(8, 100, buf), 2);
}

TEST(MemDataBlobData, TruncateAcrossPieces) {
  auto d = Chain({"abc", "defgh"});
  d->Truncate(4);
  EXPECT_EQ(d->FirstPiece()->Used, 3);
  EXPECT_EQ(d->FirstPiece()->Next->Used, 1);
  EXPECT_EQ(Contents(*d), "abcd");
  d->Truncate(1);
  EXPECT_EQ(d->FirstPiece()->Used, 1);
  EXPECT_EQ(d->FirstPiece()->Next->Used, 0);
  EXPECT_EQ(d->FirstPiece()->Next->Size, 5);  // capacity kept
  d->Truncate(0);
  EXPECT_EQ(d->FirstPiece(), nullptr);
}

TEST(MemDataBlobData, SetSizeGrowsWithZeros) {
  auto d = Chain({"ab"});
  d->SetSize(5);
  EXPECT_EQ(Contents(*d), std::string("ab\0\0\0", 5));
  d->SetSize(1);
  EXPECT_EQ(Contents(*d), "a");
}

TEST(MemDataBlobData, NullFlag) {
  auto d = MakeRef<TKwBlobData>();
  EXPECT_TRUE(d->IsNull());
  d->Write(0, 0, nullptr);
  EXPECT_FALSE(d->IsNull());
  d->Clear();
  EXPECT_TRUE(d->IsNull());
}

TEST(MemDataBlobData, LineBreaksAcrossPieces) {
  struct Case {
    std::initializer_list<std::string> pieces;
    bool add;
    std::string expected;
  };
  const Case cases[] = {
      {{"A\nB"}, true, "A\r\nB"},
      {{"A\r\n"}, true, "A\r\n"},
      {{"A\n", "B"}, true, "A\r\nB"},
      {{"A\r", "\nB"}, true, "A\r\nB"},  // a pair split between pieces
      {{"A\r"}, true, "A\r\n"},          // a final CR gets its LF
      {{"x\r", "\ny"}, false, "x\ny"},
      {{"\r\n\r\n"}, false, "\n\n"},
      {{"a\rb"}, false, "a\rb"},
  };
  for (const auto& c : cases) {
    auto d = Chain(c.pieces);
    if (c.add)
      d->AddCR();
    else
      d->RemoveCR();
    EXPECT_EQ(Contents(*d), c.expected);
  }
}

std::string W(std::u16string_view s) { return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2); }

TEST(MemDataBlobData, WideLineBreaks) {
  auto d = Chain({W(u"A\n"), W(u"B\r")});
  d->AddCRWide();
  EXPECT_EQ(Contents(*d), W(u"A\r\nB\r"));  // a final CR stays CR in UTF-16
  auto e = Chain({W(u"x\r"), W(u"\ny")});
  e->RemoveCRWide();
  EXPECT_EQ(Contents(*e), W(u"x\ny"));
}

TEST(MemDataBlobData, DefragmentPacksSmallPieces) {
  auto d = Chain({"aaaa", "", "b", "cc", "d"});
  d->Defragment(3);
  EXPECT_EQ(Contents(*d), "aaaabccd");
  int pieces = 0;
  for (PPieceHeader p = d->FirstPiece(); p; p = p->Next) {
    ++pieces;
    EXPECT_GT(p->Used, 0);
  }
  EXPECT_EQ(pieces, 3);  // "aaaa", "bcc", "d"
}

TEST(MemDataBlobData, SizesAndPositionsInOtherForm) {
  // "aé€" in UTF-8 is 1 + 2 + 3 bytes; in UTF-16 three units.
  auto u8 = Chain({"a\xC3\xA9\xE2\x82\xAC"});
  EXPECT_EQ(u8->GetSizeAsUnicode(), 6);
  EXPECT_EQ(u8->UnicodeOffsetToAnsiPos(4), 3);
  auto u16 = Chain({W(u"a\u00e9\u20ac")});
  EXPECT_EQ(u16->GetSizeAsAnsi(), 6);
  EXPECT_EQ(u16->AnsiPosToUnicodeOffset(3), 4);
  EXPECT_EQ(u16->AnsiPosToUnicodeOffset(6), 6);
  EXPECT_THROW(u16->AnsiPosToUnicodeOffset(2), Exception);  // inside "é"
  EXPECT_THROW(u16->AnsiPosToUnicodeOffset(9), Exception);  // beyond
}

TEST(MemDataBlobData, PieceMisuseIsAssertion) {
  EXPECT_THROW(TKwBlobData::AllocPiece(0), EAssertionFailed);
  auto a = MakeRef<TKwBlobData>();
  auto b = MakeRef<TKwBlobData>();
  PPieceHeader p = TKwBlobData::AllocPiece(4);
  a->AppendPiece(p);
  EXPECT_THROW(b->DeletePiece(p), EAssertionFailed);
}

TEST(MemDataBlob, CachedWriteCancelCommit) {
  auto blob = MakeRef<TBlob>(false);
  blob->Write(0, 3, "abc");
  blob->SetCached();
  blob->Write(1, 1, "X");
  EXPECT_EQ(blob->GetAsString(), "aXc");
  EXPECT_TRUE(blob->HasRollback());
  blob->Cancel();
  EXPECT_EQ(blob->GetAsString(), "abc");
  blob->Write(0, 1, "Z");
  blob->Commit();
  blob->Cancel();
  EXPECT_EQ(blob->GetAsString(), "Zbc");
}

TEST(MemDataBlob, TruncateInCachedModeAcrossPiecesAndCancel) {
  auto blob = MakeRef<TBlob>(false);
  blob->SetPieceSize(4);
  blob->SetLargePieceSize(4);
  blob->Write(0, 10, "0123456789");  // pieces of 4, 4, 2
  blob->SetCached();
  blob->Truncate(5);
  EXPECT_EQ(blob->GetAsString(), "01234");
  blob->Cancel();
  EXPECT_EQ(blob->GetAsString(), "0123456789");
}

TEST(MemDataBlob, ClearOfNullCachedBlobTakesNoRollback) {
  auto blob = MakeRef<TBlob>(false);
  blob->SetCached();
  blob->Clear();
  EXPECT_FALSE(blob->HasRollback());
  blob->SetAsString("x");
  EXPECT_TRUE(blob->HasRollback());
}

TEST(MemDataBlob, NotCachedEnableRollbackFails) {
  auto blob = MakeRef<TBlob>(false);
  try {
    blob->EnableRollback();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Blob must be in cached mode");
  }
}

TEST(MemDataBlob, UnicodeConversionAndText) {
  auto blob = MakeRef<TBlob>(false);
  blob->SetAsString("abc");
  blob->SetIsUnicode(true);
  EXPECT_EQ(blob->GetSize(), 6);
  EXPECT_EQ(blob->GetAsWideString(), u"abc");
  blob->SetAsString("\xC3\xA9t\xC3\xA9");  // "été"
  EXPECT_EQ(blob->GetSize(), 6);
  EXPECT_EQ(blob->GetAsString(), "\xC3\xA9t\xC3\xA9");
  auto b8 = MakeRef<TBlob>(false);
  b8->SetAsWideString(u"\u00e9");
  EXPECT_EQ(b8->GetAsString(), "\xC3\xA9");  // stored as UTF-8
  EXPECT_EQ(b8->GetAsWideString(), u"\u00e9");
}

// Blob text follows the base library's encoding rules: an invalid UTF-8
// sequence reads as one "?", a lone surrogate is left out, and the sizes in
// the other form agree with what the text reads as.
TEST(MemDataBlob, TextFollowsTheBaseEncodingRules) {
  struct Case {
    std::u16string wide;
    std::string ansi;
  };
  const Case toAnsi[] = {
      {u"a\u00e9", "a\xC3\xA9"},
      {std::u16string(u"a") + char16_t(0xD800) + u"b", "ab"},
      {std::u16string(u"x") + char16_t(0xDC00), "x"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : toAnsi) {
    auto blob = MakeRef<TBlob>(true);
    blob->SetAsWideString(c.wide);
    EXPECT_EQ(blob->GetAsString(), c.ansi);
    EXPECT_EQ(blob->GetAsString(), ConvertWideToAnsi(c.wide));
    EXPECT_EQ(blob->GetData()->GetSizeAsAnsi(), static_cast<int64_t>(c.ansi.size()));
  }
  const Case toWide[] = {
      {u"a?b", "a\xFF" "b"},
      {u"?", "\xC3"},
      {u"?x", "\xE2\x82" "x"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : toWide) {
    auto blob = MakeRef<TBlob>(false);
    blob->SetAsString(c.ansi);
    EXPECT_EQ(blob->GetAsWideString(), c.wide);
    EXPECT_EQ(blob->GetAsWideString(), ConvertAnsiToWide(c.ansi));
    EXPECT_EQ(blob->GetData()->GetSizeAsUnicode(), static_cast<int64_t>(c.wide.size() * 2));
  }
}

TEST(MemDataBlob, CachedLineBreakConversionRollsBack) {
  auto blob = MakeRef<TBlob>(true);
  blob->SetAsWideString(u"a\nb");
  blob->SetCached();
  blob->AddCR();
  EXPECT_EQ(blob->GetAsWideString(), u"a\r\nb");
  blob->Cancel();
  EXPECT_EQ(blob->GetAsWideString(), u"a\nb");
}

TEST(MemDataBlob, CloneSharesRollbackOrCurrent) {
  auto blob = MakeRef<TBlob>(false);
  blob->SetAsString("old");
  auto plain = Ref<TBlob>::Adopt(blob->Clone(true, false));
  EXPECT_EQ(plain->GetAsString(), "old");
  blob->SetCached();
  blob->SetAsString("new");
  auto fromRb = Ref<TBlob>::Adopt(blob->Clone(true, false));
  EXPECT_EQ(fromRb->GetAsString(), "old");
  EXPECT_FALSE(blob->UseRollback());
  EXPECT_EQ(blob->GetAsString(), "new");
  auto shared = Ref<TBlob>::Adopt(blob->Clone(false, true));
  EXPECT_EQ(shared->GetAsString(), "new");
  auto empty = Ref<TBlob>::Adopt(blob->Clone(false, false));
  EXPECT_EQ(empty->GetSize(), 0);
}

TEST(MemDataBlob, StreamsRoundTrip) {
  auto blob = MakeRef<TBlob>(false);
  std::ostringstream empty;
  blob->SaveToStream(empty);
  EXPECT_TRUE(empty.str().empty());
  blob->SetPieceSize(3);
  std::istringstream in("hello world");
  blob->LoadFromStream(in);
  std::ostringstream out;
  blob->SaveToStream(out);
  EXPECT_EQ(out.str(), "hello world");
}

// A stream that can only be read forward (as a pipe): no seek, no size.
class ForwardOnlyBuf : public std::streambuf {
 public:
  explicit ForwardOnlyBuf(std::string data) : data_(std::move(data)) {}

 protected:
  int_type underflow() override {
    if (pos_ >= data_.size()) return traits_type::eof();
    const size_t n = std::min<size_t>(7, data_.size() - pos_);  // small reads
    setg(data_.data() + pos_, data_.data() + pos_, data_.data() + pos_ + n);
    pos_ += n;
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string data_;
  size_t pos_ = 0;
};

TEST(MemDataBlob, LoadFromStreamWithoutPositionsReadsToTheEnd) {
  std::string data(100, 'a');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  ForwardOnlyBuf buf(data);
  std::istream in(&buf);
  auto blob = MakeRef<TBlob>(false);
  blob->SetPieceSize(16);
  blob->LoadFromStream(in);
  EXPECT_EQ(blob->GetAsString(), data);
  ForwardOnlyBuf none("");
  std::istream empty(&none);
  blob->LoadFromStream(empty);
  EXPECT_EQ(blob->GetSize(), 0);
}

TEST(MemDataBlob, FilesRoundTrip) {
  const std::string path = ::testing::TempDir() + "memdata_blob_file.bin";
  auto blob = MakeRef<TBlob>(false);
  std::string data(70000, 'z');
  data[12345] = '\0';
  blob->SetAsString(data);
  blob->SaveToFile(path);
  auto back = MakeRef<TBlob>(false);
  back->LoadFromFile(path);
  EXPECT_EQ(back->GetAsString(), data);
  std::remove(path.c_str());
  EXPECT_THROW(back->LoadFromFile(path), Exception);
}

TEST(MemDataBlob, UseRollbackShowsOldContents) {
  auto blob = MakeRef<TBlob>(false);
  blob->SetAsString("v1");
  blob->SetCached();
  blob->SetAsString("v2");
  blob->SetUseRollback(true);
  EXPECT_EQ(blob->GetAsString(), "v1");
  blob->SetUseRollback(false);
  EXPECT_EQ(blob->GetAsString(), "v2");
}

}  // namespace
}  // namespace kw
