// Converters writing over a destination that already holds a value: heap
// buffers are replaced (their first DestOffset units carried over, the old
// buffer returned to the heap once), blobs are emptied at offset 0 and keep
// their first DestOffset units otherwise, inline buffers keep what lies
// before the offset.
#include <gtest/gtest.h>

#include "ConverterFixture.h"

namespace kw::test {
namespace {

// One conversion onto a destination that already holds `prior`. Lengths and offsets count units of
// the destination kind, not bytes: "hi" written to a wide memo "abcd" at offset 1 skips two bytes
// and gives "ahid".
struct PriorRow {
  const char* what;
  TDataTypeCode src;
  // Source payload alone; ConvertRun::Run adds the length word or the pointer cell where the
  // source kind needs one.
  Bytes value;
  // Read in place of `value` when `src` is dtVariant.
  Variant var;
  TDataTypeCode dst;
  // Room counted from the start of the destination, not from destOffset: with 5 and an offset of
  // 2, "ABCDEFGH" is cut to "ABC". The blob rows pass 0.
  int32_t destLen;
  int32_t destOffset;
  // For the var bytes kinds this includes the length word, see VarBytesImage.
  Bytes prior;
  // Passed on as IgnoreConvertErrors: overlong text is then cut and written, while without it the
  // prior text stays. Both cases report csStringTruncated.
  bool ignore;
  TConvertStatus status;
  Bytes written;  // the destination value afterwards
  // DestLen after the call, offset included: "ABC" written at 2 gives 5. It can be less than the
  // content, as "hi" at 5 in a ten-byte memo ends at 7 while 10 bytes remain. Not compared when
  // the conversion failed without `ignore`.
  int32_t newLen;
  // False for blob and inline rows too, as they have no prior heap buffer.
  bool released;  // heap kinds: the prior buffer went back to the heap
};

// Lets googletest print the row's label in place of a byte dump of the struct.
std::ostream& operator<<(std::ostream& os, const PriorRow& r) { return os << r.what; }

constexpr bool N = false, Y = true;
const char* const kGuid = "{00010203-0405-0607-0809-0A0B0C0D0E0F}";
// Builds what a var bytes destination holds: a 16-bit length, then the bytes, so {1, 2} becomes 2,
// 0, 1, 2 on a little-endian machine. Used for `prior`; `written` lists the payload alone, as Run
// strips the length.
Bytes VarBytesImage(const Bytes& b) {
  Bytes r = U16(static_cast<int>(b.size()));
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

// clang-format off
const PriorRow kRows[] = {
  // ---- heap-held text
  {"text over XY at 2", dtAnsiString, Txt("ABC"), {}, dtAnsiStringRef, 10, 2, Txt("XYold"), N, csSuccess, Txt("XYABC"), 5, Y},
  {"text over XY at 0", dtAnsiString, Txt("ABC"), {}, dtAnsiStringRef, 10, 0, Txt("XYold"), N, csSuccess, Txt("ABC"), 3, Y},
  {"text too long keeps the buffer", dtAnsiString, Txt("ABCDEFGH"), {}, dtAnsiStringRef, 5, 2, Txt("XYold"), N, csStringTruncated, Txt("XYold"), 3, N},
  {"text too long cut", dtAnsiString, Txt("ABCDEFGH"), {}, dtAnsiStringRef, 5, 2, Txt("XYold"), Y, csStringTruncated, Txt("XYABC"), 5, Y},
  {"wide over XY at 2", dtWideString, Wide(u"AB"), {}, dtWideStringRef, 10, 2, Wide(u"XYold"), N, csSuccess, Wide(u"XYAB"), 4, Y},
  {"utf-8 to wide heap at 2", dtAnsiString, Txt("\xC3\xA9"), {}, dtWideStringRef, 10, 2, Wide(u"XYold"), N, csSuccess, Wide(u"XY\u00E9"), 3, Y},
  {"wide to text heap at 1", dtWideStringRef, Wide(u"ab"), {}, dtAnsiStringRef, 10, 1, Txt("Zold"), N, csSuccess, Txt("Zab"), 3, Y},
  {"int32 to text heap", dtInt32, I32(42), {}, dtAnsiStringRef, 10, 0, Txt("old"), N, csSuccess, Txt("42"), 2, Y},
  {"double to wide heap", dtDouble, F64(1.5), {}, dtWideStringRef, 10, 0, Wide(u"old"), N, csSuccess, Wide(u"1.5"), 3, Y},
  {"boolean to text heap", dtBoolean, I16(1), {}, dtAnsiStringRef, 10, 0, Txt("old"), N, csSuccess, Txt("True"), 4, Y},
  {"scaled to text heap", dtScaledBCD, I64(12345), {}, dtAnsiStringRef, 10, 0, Txt("old"), N, csSuccess, Txt("1.2345"), 6, Y},
  {"date to text heap", dtDate, I32(739012), {}, dtAnsiStringRef, 20, 0, Txt("old"), N, csSuccess, Txt("2024-05-06"), 10, Y},
  {"stamp to wide heap", dtSQLTimeStamp, TS(2024, 5, 6, 7, 8, 9), {}, dtWideStringRef, 30, 0, Wide(u"old"), N, csSuccess, Wide(u"2024-05-06 07:08:09"), 19, Y},
  {"memo to text heap", dtMemo, Txt("memo"), {}, dtAnsiStringRef, 10, 0, Txt("old"), N, csSuccess, Txt("memo"), 4, Y},
  {"variant to text heap", dtVariant, {}, Variant("v"), dtAnsiStringRef, 10, 0, Txt("old"), N, csSuccess, Txt("v"), 1, Y},
  {"guid to text heap", dtGuid, Txt(kGuid), {}, dtAnsiStringRef, 38, 0, Txt("old"), N, csSuccess, Txt(kGuid), 38, Y},
  // ---- heap-held bytes
  {"bytes to var bytes ref at 3", dtFixedBytes, Raw({7, 8}), {}, dtVarBytesRef, 10, 3, VarBytesImage(Raw({1, 2, 3, 4})), N, csSuccess, Raw({1, 2, 3, 7, 8}), 5, Y},
  {"blob to var bytes ref", dtBlob, Raw({5, 6}), {}, dtVarBytesRef, 10, 0, VarBytesImage(Raw({1, 2})), N, csSuccess, Raw({5, 6}), 2, Y},
  {"variant to var bytes ref", dtVariant, {}, Variant(int16_t(258)), dtVarBytesRef, 10, 0, VarBytesImage(Raw({1})), N, csSuccess, Raw({2, 1}), 2, Y},
  {"guid to var bytes ref", dtGuid, Txt(kGuid), {}, dtVarBytesRef, 20, 0, VarBytesImage(Raw({1})), N, csSuccess, Raw({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), 16, Y},
  {"int32 to var bytes ref keeps DestLen", dtInt32, I32(258), {}, dtVarBytesRef, 10, 0, VarBytesImage(Raw({9})), N, csSuccess, Raw({2, 1, 0, 0}), 10, Y},
  {"text to bytes by pointer at 1", dtAnsiString, Txt("ab"), {}, dtBytesByPointer, 10, 1, Txt("Zold"), N, csSuccess, Txt("Zab"), 3, Y},
  {"memo to bytes by pointer", dtMemo, Txt("ab"), {}, dtBytesByPointer, 10, 0, Txt("old"), N, csSuccess, Txt("ab"), 2, Y},
  // ---- blobs
  {"text to memo at 0 empties", dtAnsiString, Txt("hi"), {}, dtMemo, 0, 0, Txt("0123456789"), N, csSuccess, Txt("hi"), 2, N},
  {"text to memo at 5 keeps five", dtAnsiString, Txt("hi"), {}, dtMemo, 0, 5, Txt("0123456789"), N, csSuccess, Txt("01234hi789"), 7, N},
  {"wide text to wide memo at 1", dtWideString, Wide(u"hi"), {}, dtWideMemo, 0, 1, Wide(u"abcd"), N, csSuccess, Wide(u"ahid"), 3, N},
  {"bytes to blob at 0", dtVarBytes, Raw({1, 2}), {}, dtBlob, 0, 0, Raw({9, 9, 9, 9, 9, 9}), N, csSuccess, Raw({1, 2}), 2, N},
  {"bytes to blob at 5", dtFixedBytes, Raw({1, 2}), {}, dtBlob, 0, 5, Raw({9, 9, 9, 9, 9, 9, 9, 9}), N, csSuccess, Raw({9, 9, 9, 9, 9, 1, 2, 9}), 7, N},
  {"variant to blob at 0", dtVariant, {}, Variant(int16_t(258)), dtBlob, 0, 0, Raw({9, 9, 9}), N, csSuccess, Raw({2, 1}), 2, N},
  {"double to memo at 0", dtDouble, F64(2.5), {}, dtMemo, 0, 0, Txt("old text"), N, csSuccess, Txt("2.5"), 3, N},
  // ---- inline buffers keep what lies before the offset
  {"text after XY", dtAnsiString, Txt("ABC"), {}, dtAnsiString, 10, 2, Txt("XY"), N, csSuccess, Txt("XYABC"), 5, N},
  {"wide after XY", dtAnsiString, Txt("AB"), {}, dtWideString, 10, 2, Wide(u"XY"), N, csSuccess, Wide(u"XYAB"), 4, N},
  {"var bytes after three", dtAnsiString, Txt("xy"), {}, dtVarBytes, 10, 3, VarBytesImage(Raw({1, 2, 3})), N, csSuccess, Raw({1, 2, 3, 'x', 'y'}), 5, N},
};
// clang-format on

class ConverterOverPrior : public ::testing::TestWithParam<PriorRow> {
 protected:
  // Runs once before the rows, so date and time conversions see a fixed zone, one hour east of
  // UTC, and not the machine's own.
  static void SetUpTestSuite() { PinTimeZone("XXX-1"); }
};

// Each row gets its own ConvertRun, and with it a fresh string heap, so a buffer released by one
// row cannot be handed to another.
TEST_P(ConverterOverPrior, ReplacesOrKeeps) {
  const PriorRow& r = GetParam();
  ConvertRun run;
  // Has to come before Run, which consumes the prior value.
  run.SetPriorDestination(r.prior);
  const Outcome out = run.Run(r.src, r.value, r.var, kAuto, 0, 0, r.dst, r.destLen, r.destOffset, 0, r.ignore, "");
  EXPECT_EQ(int(out.status), int(r.status));
  // Stops here when nothing was observed, as the next line dereferences the optional.
  ASSERT_TRUE(out.written.has_value());
  const Bytes& got = *out.written;  // text up to its NUL, var bytes by their length word
  EXPECT_EQ(got, r.written);
  if (r.status == csSuccess || r.ignore) {
    EXPECT_EQ(out.destLen, r.newLen);
  }
  EXPECT_EQ(out.priorReleased, r.released);
}

INSTANTIATE_TEST_SUITE_P(Destinations, ConverterOverPrior, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<PriorRow>& info) {
                           // googletest wants names of letters, digits and underscores, so other
                           // characters become '_'; the index keeps labels apart that then
                           // coincide. The first row becomes text_over_XY_at_2_0.
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name + "_" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace kw::test
