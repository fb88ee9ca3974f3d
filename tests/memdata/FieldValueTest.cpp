/*
 * Checks how field values pass between their external form and the record buffer: round trips by
 * type, cuts at the field length, NULL handling, trimming and line break expansion. A test builds
 * a store from field specs, writes into a record buffer with PutField or directly, and reads back
 * with GetField. Values and NULL indicators are kept apart in the record, so a test that copies
 * bytes in directly has to clear the indicator itself. Expected values are compared as raw bytes,
 * which also covers terminators and padding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "StoreFixture.h"
#include "base/KwErrors.h"
#include "base/KwVariant.h"
#include "memdata/MemData.Blob.h"
#include "memdata/MemData.VariantObject.h"

namespace kw {
namespace {

using test::FieldSpec;
using test::FieldStore;
using test::RecordBuf;

// The explicit length keeps embedded zero bytes, so a std::string can hold binary values and be
// compared with EXPECT_EQ.
std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }
template <class T>
std::string Raw(T v) {
  return Bytes(&v, sizeof v);
}
// Two bytes per UTF-16 unit, in the byte order of the host.
std::string W(std::u16string_view s) { return Bytes(s.data(), s.size() * 2); }
std::string WZ(std::u16string_view s) { return W(s) + std::string(2, '\0'); }
// External form of variable bytes: a 16-bit length in front of the data, so "abcd" takes 6 bytes.
std::string VB(std::string_view b) {
  uint16_t n = static_cast<uint16_t>(b.size());
  return Raw(n) + std::string(b);
}

constexpr double kDate2024 = 45351.0 + 15.5 / 24;  // 2024-02-29 15:30
// Dates travel as a whole day number, here 45351 + 693594 = 738945, with no time part.
constexpr int32_t kDay2024 = 45351 + 693594;

// Input and output are held separately because the two external forms can differ: an unsigned
// 32-bit value goes in as 4 bytes and comes back as 8. The string outputs include the terminator,
// which outLen does not count.
struct RoundTrip {
  const char* name;
  FieldSpec def;
  std::string in;      // external form given to PutField
  uint16_t inLen;      // length given to PutField
  std::string out;     // external form read back (outLen bytes compared)
  uint16_t outLen;     // length GetField reports
};

TEST(MemDataFieldValue, PutGetRoundTripEveryScalarType) {
  // Lengths count bytes for narrow strings and UTF-16 units for wide ones; plain numbers and dates
  // report 0. A cut keeps whole characters: "ab" plus a three-byte character needs 5 bytes, so a
  // field of 4 keeps just "ab". With scale 2, 2.675 must give 2.68 although its binary value lies
  // slightly below 2.675, so rounding the exact binary value would give 2.67. Short fixed bytes
  // are padded with zeros yet report the 2 bytes given, and a cut of variable bytes also rewrites
  // the length in front.
  const RoundTrip cases[] = {
      {"ansi", {"F", dtAnsiString, 5}, "abc", 3, std::string("abc\0", 4), 3},
      {"ansi cut", {"F", dtAnsiString, 4}, "abcdef", 6, std::string("abcd\0", 5), 4},
      {"ansi utf8 cut", {"F", dtAnsiString, 4}, "ab\xE2\x82\xAC", 5, std::string("ab\0", 3), 2},
      {"ansiref", {"F", dtAnsiStringRef, 10}, "hello", 5, std::string("hello\0", 6), 5},
      {"ansiref utf8 cut", {"F", dtAnsiStringRef, 3}, "a\xC3\xA9\xC3\xA9", 5, std::string("a\xC3\xA9\0", 4), 3},
      {"wide", {"F", dtWideString, 4}, W(u"xy"), 2, WZ(u"xy"), 2},
      {"wide cut", {"F", dtWideString, 2}, W(u"xyz"), 3, WZ(u"xy"), 2},
      {"wideref", {"F", dtWideStringRef, 9}, W(u"\u00e9t\u00e9"), 3, WZ(u"\u00e9t\u00e9"), 3},
      // A surrogate pair is never split by the cut.
      {"wide pair cut", {"F", dtWideString, 2}, W(u"x\U0001F600"), 3, WZ(u"x"), 1},
      {"wideref pair cut", {"F", dtWideStringRef, 3}, W(u"ab\U0001F600"), 4, WZ(u"ab"), 2},
      {"wide pair fits", {"F", dtWideString, 3}, W(u"x\U0001F600"), 3, WZ(u"x\U0001F600"), 3},
      {"int8", {"F", dtInt8}, Raw<int16_t>(-5), 0, Raw<int16_t>(-5), 0},
      {"int16", {"F", dtInt16}, Raw<int16_t>(-30000), 0, Raw<int16_t>(-30000), 0},
      {"int32", {"F", dtInt32}, Raw<int32_t>(-2000000000), 0, Raw<int32_t>(-2000000000), 0},
      {"int64", {"F", dtInt64}, Raw<int64_t>(-(int64_t(1) << 62)), 0, Raw<int64_t>(-(int64_t(1) << 62)), 0},
      {"uint8", {"F", dtUInt8}, Raw<uint16_t>(250), 0, Raw<uint16_t>(250), 0},
      {"uint16", {"F", dtUInt16}, Raw<uint16_t>(65000), 0, Raw<uint16_t>(65000), 0},
      {"uint32 widened", {"F", dtUInt32}, Raw<uint32_t>(4000000000u), 0, Raw<uint64_t>(4000000000u), 0},
      {"uint64", {"F", dtUInt64}, Raw<uint64_t>(~0ull), 0, Raw<uint64_t>(~0ull), 0},
      {"single widened", {"F", dtSingle}, Raw<double>(1.5), 0, Raw<double>(1.5), 0},
      {"double", {"F", dtDouble}, Raw<double>(-0.125), 0, Raw<double>(-0.125), 0},
      {"double scale 2", {"F", dtDouble, 0, 2}, Raw<double>(2.675), 0, Raw<double>(2.68), 0},
      {"double neg scale", {"F", dtDouble, 0, 2}, Raw<double>(-2.675), 0, Raw<double>(-2.68), 0},
      {"double big", {"F", dtDouble, 0, 2}, Raw<double>(1e16), 0, Raw<double>(1e16), 0},
      {"extended", {"F", dtExtended}, std::string("0123456789", 10), 0, std::string("0123456789", 10), 0},
      {"currency", {"F", dtCurrency}, Raw<double>(12.3456), 0, Raw<double>(12.3456), 0},
      {"scaled bcd", {"F", dtScaledBCD}, Raw<int64_t>(123456), 0, Raw<int64_t>(123456), 0},
      {"decimal bcd", {"F", dtDecimalBCD}, std::string(34, '\x07'), 0, std::string(34, '\x07'), 0},
      {"date", {"F", dtDate}, Raw<int32_t>(kDay2024), 0, Raw<int32_t>(kDay2024), 0},
      {"time", {"F", dtTime}, Raw<int32_t>(1500), 0, Raw<int32_t>(1500), 0},
      {"datetime", {"F", dtDateTime}, Raw<double>(kDay2024 * 86400000.0 + 55800123), 0,
       Raw<double>(kDay2024 * 86400000.0 + 55800123), 0},
      {"sqltimestamp", {"F", dtSQLTimeStamp}, std::string("ABCDEFGHIJKLMNOP"), 0, "ABCDEFGHIJKLMNOP", 0},
      {"sqltimestampoffset", {"F", dtSQLTimeStampOffset}, std::string("ABCDEFGHIJKLMNOPQRST"), 0,
       "ABCDEFGHIJKLMNOPQRST", 0},
      {"boolean", {"F", dtBoolean}, Raw<uint16_t>(1), 0, Raw<uint16_t>(1), 0},
      {"fixedbytes padded", {"F", dtFixedBytes, 5}, "\x01\x02", 2, std::string("\x01\x02\0\0\0", 5), 2},
      {"varbytes", {"F", dtVarBytes, 6}, VB("\x01\x02\x03"), 0, VB("\x01\x02\x03"), 3},
      {"varbytes cut", {"F", dtVarBytes, 2}, VB("\x01\x02\x03"), 0, VB("\x01\x02"), 2},
      {"varbytesref", {"F", dtVarBytesRef, 6}, VB("abcd"), 0, VB("abcd"), 4},
      {"guid", {"F", dtGuid, 38}, "{00000000-0000-0000-0000-000000000001}", 38,
       std::string("{00000000-0000-0000-0000-000000000001}\0", 39), 38},
      {"provider code", {"F", 120}, Raw<uint64_t>(0x1122334455667788ull), 0, Raw<uint64_t>(0x1122334455667788ull), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FieldStore s({c.def});
    RecordBuf rec(s);
    TFieldDesc* f = (*s.Fields)[0];
    // A fresh record starts with the field NULL; PutField has to clear that by itself.
    EXPECT_TRUE(s.GetNull(f, rec.buf));
    s.PutField(f, rec.buf, c.in.data(), c.inLen);
    EXPECT_FALSE(s.GetNull(f, rec.buf));
    char out[128];
    // The filler byte exposes a missing terminator or missing padding, and the odd starting values
    // of len and blank show that GetField sets both.
    std::memset(out, 0x5A, sizeof out);
    uint16_t len = 999;
    bool blank = true;
    s.GetField(f, rec.buf, out, len, blank);
    EXPECT_FALSE(blank);
    EXPECT_EQ(len, c.outLen);
    EXPECT_EQ(Bytes(out, c.out.size()), c.out);
  }
}

TEST(MemDataFieldValue, DatesInEveryExternalForm) {
  FieldStore s({{"D", dtDate}, {"T", dtTime}, {"DT", dtDateTime}});
  RecordBuf rec(s);
  TFieldDesc* d = (*s.Fields)[0];
  TFieldDesc* t = (*s.Fields)[1];
  TFieldDesc* dt = (*s.Fields)[2];
  // The record holds TDateTime values; the external forms drop what they
  // do not carry.
  std::memcpy(static_cast<char*>(rec.buf) + d->Offset, &kDate2024, 8);
  // The bytes were copied in without PutField, so the indicator still says NULL and GetField would
  // report a blank.
  s.SetNull(d, rec.buf, false);
  int32_t day = 0;
  uint16_t len;
  bool blank;
  s.GetField(d, rec.buf, &day, len, blank);
  EXPECT_EQ(day, kDay2024);
  // Writing the day number back loses the 15:30 that the record held before.
  s.PutField(d, rec.buf, &day, 0);
  double stored;
  std::memcpy(&stored, static_cast<char*>(rec.buf) + d->Offset, 8);
  EXPECT_EQ(stored, 45351.0);  // midnight

  // A time is stored as a fraction of a day, while its external form counts milliseconds: 1.5
  // seconds become 1500.
  double oneAndHalfSec = 1.5 / 86400;
  std::memcpy(static_cast<char*>(rec.buf) + t->Offset, &oneAndHalfSec, 8);
  s.SetNull(t, rec.buf, false);
  int32_t ms = 0;
  s.GetField(t, rec.buf, &ms, len, blank);
  EXPECT_EQ(ms, 1500);
  s.PutField(t, rec.buf, &ms, 0);
  std::memcpy(&stored, static_cast<char*>(rec.buf) + t->Offset, 8);
  EXPECT_NEAR(stored, oneAndHalfSec, 1e-12);

  double v = 45351.0 + 0.123456789;
  std::memcpy(static_cast<char*>(rec.buf) + dt->Offset, &v, 8);
  s.SetNull(dt, rec.buf, false);
  double msecs = 0;
  s.GetField(dt, rec.buf, &msecs, len, blank);
  // The external date-time carries whole milliseconds, so v, which falls between two of them,
  // comes back slightly changed. The tolerance of 0.6 ms below allows for that.
  EXPECT_EQ(msecs, std::floor(msecs));
  s.PutField(dt, rec.buf, &msecs, 0);
  std::memcpy(&stored, static_cast<char*>(rec.buf) + dt->Offset, 8);
  EXPECT_NEAR(stored, v, 0.6 / 86400000.0);

  // Negative date-times keep the time as the absolute fraction.
  double neg = -1.25;
  // -1.25 stands for day -1 at 06:00. Splitting it with floor would give day -2 and fraction 0.75,
  // a different moment.
  std::memcpy(static_cast<char*>(rec.buf) + dt->Offset, &neg, 8);
  s.GetField(dt, rec.buf, &msecs, len, blank);
  s.PutField(dt, rec.buf, &msecs, 0);
  std::memcpy(&stored, static_cast<char*>(rec.buf) + dt->Offset, 8);
  EXPECT_DOUBLE_EQ(stored, -1.25);
}

TEST(MemDataFieldValue, RawDoubleSkipsRounding) {
  FieldStore s({{"F", dtDouble, 0, 2}});
  RecordBuf rec(s);
  TFieldDesc* f = (*s.Fields)[0];
  double in = 2.675, out = 0;
  // The final true keeps the value as given; through PutField the same field with scale 2 would
  // store 2.68. The call writes straight to the field's data and leaves the NULL indicator alone,
  // so the test reads the bytes directly.
  s.PutDataFromExternal(f, static_cast<char*>(rec.buf) + f->Offset, nullptr, &in, 0, true);
  std::memcpy(&out, static_cast<char*>(rec.buf) + f->Offset, 8);
  EXPECT_EQ(out, 2.675);
}

// Either option alone turns an empty string into NULL, for inline and referenced strings alike.
// Fixed bytes are exempt even with both options set, and with both off an empty string stays a
// value.
TEST(MemDataFieldValue, EmptyStringsAndNullOptions) {
  struct Case {
    TDataTypeCode type;
    bool emptyToNull, serverEmptyIsNull, expectNull;
  } cases[] = {
      {dtAnsiString, false, false, false}, {dtAnsiString, false, true, true},  {dtAnsiStringRef, true, false, true},
      {dtWideString, true, false, true},   {dtWideStringRef, false, true, true}, {dtFixedBytes, true, true, false},
  };
  for (const auto& c : cases) {
    FieldStore s({{"F", c.type, 4}});
    s.EmptyStrToNull = c.emptyToNull;
    s.ServerEmptyStrIsNull = c.serverEmptyIsNull;
    RecordBuf rec(s);
    TFieldDesc* f = (*s.Fields)[0];
    s.PutField(f, rec.buf, "", 0);
    EXPECT_EQ(s.GetNull(f, rec.buf), c.expectNull) << c.type;
  }
}

// The fifth member of a field spec marks the field as fixed. That flag picks which option governs
// trailing blanks: TrimFixedChar for fixed fields, TrimVarChar for the others.
TEST(MemDataFieldValue, TrimmingAppliesByFixedFlag) {
  FieldStore s({{"FX", dtAnsiString, 6, 0, true}, {"VR", dtAnsiStringRef, 6}, {"WF", dtWideString, 6, 0, true}});
  s.TrimFixedChar = true;
  RecordBuf rec(s);
  char out[32];
  uint16_t len;
  bool blank;
  s.PutField((*s.Fields)[0], rec.buf, "ab  ", 4);
  s.GetField((*s.Fields)[0], rec.buf, out, len, blank);
  EXPECT_EQ(len, 2);
  EXPECT_STREQ(out, "ab");
  s.PutField((*s.Fields)[1], rec.buf, "cd  ", 4);
  s.GetField((*s.Fields)[1], rec.buf, out, len, blank);
  EXPECT_EQ(len, 4);  // not fixed: TrimVarChar is off
  // The value is not written again, so the blanks are still in the record and are dropped while
  // reading.
  s.TrimVarChar = true;
  s.GetField((*s.Fields)[1], rec.buf, out, len, blank);
  EXPECT_EQ(len, 2);
  std::u16string w = u"x  ";
  s.PutField((*s.Fields)[2], rec.buf, w.data(), 3);
  s.GetField((*s.Fields)[2], rec.buf, out, len, blank);
  // Wide strings are trimmed by units: "x" and two blanks leave 1.
  EXPECT_EQ(len, 1);
}

TEST(MemDataFieldValue, NullValuesCopyNothingButBlobPointer) {
  FieldStore s({{"R", dtVarBytesRef, 4}, {"B", dtBlob}});
  RecordBuf rec(s);
  char out[16];
  std::memset(out, 0x33, sizeof out);
  uint16_t len = 7;
  bool blank = false;
  s.GetField((*s.Fields)[0], rec.buf, out, len, blank);
  EXPECT_TRUE(blank);
  EXPECT_EQ(len, 0);
  // For a NULL value the output buffer keeps its old content, so callers must look at blank or len
  // before using it.
  EXPECT_EQ(out[0], 0x33);
  void* p = nullptr;
  s.GetField((*s.Fields)[1], rec.buf, &p, len, blank);
  // A blob field hands out its blob object even while NULL, the same one that GetBlob returns.
  EXPECT_TRUE(blank);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(p, s.GetBlob((*s.Fields)[1], rec.buf));
}

// Makes GetField expand line feeds, so a value can outgrow its field on the way out.
class CrStore : public FieldStore {
 public:
  using FieldStore::FieldStore;
  bool NeedAddCR() override { return true; }
};

TEST(MemDataFieldValue, LineBreaksOnReadAndTruncationReported) {
  CrStore s({{"A", dtAnsiString, 3}, {"B", dtAnsiString, 8}, {"U", dtAnsiString, 3}, {"W", dtWideString, 3}});
  RecordBuf rec(s);
  char out[32];
  uint16_t len;
  bool blank, truncated = false;
  // The 3 stored bytes fit, but become 4 once "\n" turns into "\r\n". The field length also limits
  // the expanded text, so the last byte is lost.
  s.PutField((*s.Fields)[0], rec.buf, "A\nB", 3);
  s.GetField((*s.Fields)[0], rec.buf, out, len, blank, &truncated);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(std::string(out, 4), std::string("A\r\n\0", 4));
  EXPECT_TRUE(truncated);  // "B" did not fit
  s.PutField((*s.Fields)[1], rec.buf, "A\nB", 3);
  s.GetField((*s.Fields)[1], rec.buf, out, len, blank, &truncated);
  EXPECT_EQ(std::string(out, len), "A\r\nB");
  // The flag still held true from the read before; a read that fits has to reset it.
  EXPECT_FALSE(truncated);
  // A cut inside a UTF-8 character keeps whole characters only.
  s.PutField((*s.Fields)[2], rec.buf, "\n\xC3\xA9", 3);
  // Expansion gives 4 bytes for a limit of 3, which would leave half of the two-byte character.
  s.GetField((*s.Fields)[2], rec.buf, out, len, blank, &truncated);
  EXPECT_EQ(std::string(out, len), "\r\n");
  EXPECT_TRUE(truncated);
  std::u16string w = u"a\nb";
  s.PutField((*s.Fields)[3], rec.buf, w.data(), 3);
  s.GetField((*s.Fields)[3], rec.buf, out, len, blank, &truncated);
  EXPECT_EQ(len, 3);
  EXPECT_TRUE(truncated);
  // A cut inside a surrogate pair keeps whole characters only.
  w = u"\n\U0001F600";
  s.PutField((*s.Fields)[3], rec.buf, w.data(), 3);
  // The 3 units grow to 4, and the limit of 3 falls between the two halves of the pair, so both
  // are dropped.
  s.GetField((*s.Fields)[3], rec.buf, out, len, blank, &truncated);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(Bytes(out, 6), WZ(u"\r\n"));
  EXPECT_TRUE(truncated);
}

TEST(MemDataFieldValue, LineBreakBufferFunctions) {
  char out[16];
  // An existing "\r\n" is left as it is, so text that already has both characters does not gain a
  // second "\r".
  EXPECT_EQ(AddCRAnsi("A\r\nB", 4, out, 10), 4);
  EXPECT_STREQ(out, "A\r\nB");
  EXPECT_EQ(AddCRAnsi("A\0\nB", 4, out, 10), 1);  // a NUL ends the copy
  // Removal, unlike adding, goes on past a NUL: 8 bytes lose two "\r" and 6 remain.
  EXPECT_EQ(RemoveCRAnsi("a\r\nb\0c\r\n", 8, out, 16), 6);
  EXPECT_EQ(std::string(out, 6), std::string("a\nb\0c\n", 6));
  char16_t w[8];
  // On a little-endian host the value 0x0A00 lies in memory as the bytes 00 0A, which is a line
  // feed in big-endian UTF-16.
  const char16_t beLf[] = {static_cast<char16_t>(0x0A00)};
  EXPECT_EQ(AddCRWideBE(beLf, 1, w, 4), 2);
  EXPECT_EQ(Bytes(w, 4), std::string("\0\r\0\n", 4));
  const char16_t beCrLf[] = {static_cast<char16_t>(0x0D00), static_cast<char16_t>(0x0A00)};
  EXPECT_EQ(RemoveCRWideBE(beCrLf, 2, w, 4), 1);
  EXPECT_EQ(Bytes(w, 2), std::string("\0\n", 2));
  EXPECT_EQ(AddCRWide(u"x\ny", 3, w, 7), 4);
  EXPECT_EQ(RemoveCRWide(u"x\r\ny", 4, w, 7), 3);
}

TEST(MemDataFieldValue, BlobIndicatorClearedWhenBlobHasBytes) {
  FieldStore s({{"B", dtMemo}});
  RecordBuf rec(s);
  TFieldDesc* f = (*s.Fields)[0];
  TBlob* blob = s.GetBlob(f, rec.buf);
  // The blob is filled directly, not through PutField, so the field has to count as not NULL
  // because of the blob's content.
  blob->SetAsString("data");
  EXPECT_FALSE(s.GetNull(f, rec.buf));
  // Indicators follow the field data, so with a single field its indicator is the byte at
  // DataSize.
  EXPECT_EQ(*(static_cast<uint8_t*>(rec.buf) + s.DataSize), 0);  // indicator cleared
  s.SetNull(f, rec.buf, true);
  // Setting NULL also empties the blob; otherwise its bytes would make the field count as not NULL
  // again.
  EXPECT_EQ(blob->GetSize(), 0);
  EXPECT_TRUE(s.GetNull(f, rec.buf));
}

TEST(MemDataFieldValue, VariantFieldExternalForm) {
  FieldStore s({{"V", dtVariant}});
  RecordBuf rec(s);
  TFieldDesc* f = (*s.Fields)[0];
  Variant in(std::string("hello"));
  // The external form of a variant field is a Variant object passed by address, so the length is
  // 0.
  s.PutField(f, rec.buf, &in, 0);
  Variant out;
  uint16_t len;
  bool blank;
  s.GetField(f, rec.buf, &out, len, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(VarToStr(out), "hello");
}

}  // namespace
}  // namespace kw
