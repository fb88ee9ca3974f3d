/*
 * Checks the byte images of Oracle values, and the integers and runs that carry them, against
 * fixed bytes, round trips and a second encoder. A ColumnType picks the format in which
 * EncodeValue writes a SqlValue, and DecodeValue turns the bytes back; NUMBER also has its own
 * pair working on decimal text. The general number encoder is pinned to known images first, and
 * the faster paths for texts, integers and doubles are then compared with it, so those comparisons
 * are only as good as the first test. The tests share no state and need no order.
 */
#include <gtest/gtest.h>

#include "protocol/Values.h"
#include "protocol/Wire.h"

namespace tsrv {
namespace {

TEST(TestServerNumber, RoundTripsThroughOracleImage) {
    struct Case { const char* in; const char* out; std::vector<uint8_t> image; };
    // 123.45 splits into the pairs 1, 23, 45, each stored plus one: 02 18 2E, behind the exponent
    // byte C2. For -123.45 each pair is taken from 101 (64 4E 38), the exponent byte is inverted
    // to 3D and 66 closes the image.
    const Case cases[] = {
        {"0", "0", {0x80}},
        {"1", "1", {0xC1, 0x02}},
        {"-1", "-1", {0x3E, 0x64, 0x66}},
        {"100", "100", {0xC2, 0x02}},
        {"123.45", "123.45", {0xC2, 0x02, 0x18, 0x2E}},
        {"0.001", "0.001", {0xBF, 0x0B}},
        {"-123.45", "-123.45", {0x3D, 0x64, 0x4E, 0x38, 0x66}},
        {"1E+125", "1" + std::string(125, '0') == "" ? "" : nullptr, {}},
    };
    for (const auto& c : cases) {
        // A row with no expected text is left out; 1E+125 is decoded after the loop against a text
        // built there.
        if (!c.out) continue;
        Bytes img = EncodeNumber(c.in);
        EXPECT_EQ(img, c.image) << c.in;
        EXPECT_EQ(DecodeNumber(img.data(), img.size()), c.out) << c.in;
    }
    Bytes big = EncodeNumber("1E+125");
    EXPECT_EQ(DecodeNumber(big.data(), big.size()), "1" + std::string(125, '0'));
    Bytes tiny = EncodeNumber("-1.5E-100");
    // Decoding writes plain digits without an exponent: 99 zeros after the point, then 15.
    EXPECT_EQ(DecodeNumber(tiny.data(), tiny.size()), "-0." + std::string(99, '0') + "15");
}

// The fetch path's encoder of PostgreSQL's numeric texts gives the general
// encoder's image, and leaves what it does not read to it.
TEST(TestServerNumber, TextImagesMatchTheGeneralEncoder) {
    const char* same[] = {"0", "0.000", "-0", "1", "-1", "10", "100", "-100", "123.45", "-123.45", "0.5", "-0.5",
                          "0.001", "-0.001", "1234567890123456789012345678901234567890",
                          "-1234567890123456789012345678901234567890", "0.1234567890123456789012345678901234567890",
                          "99999999999999999999999999999999999999", "7", "0.0000000000000000000000000000000000000000001"};
    for (const char* text : same) {
        // A 40-digit integer fills 20 pair bytes and one exponent byte, 21 in all, so 24 leaves
        // room.
        uint8_t img[24];
        const size_t n = NumberTextImage(text, img);
        // A result of 0 means the text was not taken. Stopping here keeps an unfilled buffer from
        // being compared.
        ASSERT_GT(n, 0u) << text;
        EXPECT_EQ(Bytes(img, img + n), EncodeNumber(text)) << text;
    }
    // more than 40 digits, exponents, NaN, out of range: the general encoder's
    const std::string longer = "1" + std::string(40, '1');
    const std::string huge = "1" + std::string(130, '0');
    // 0 is no verdict on the text: "1e5" is a good number for the general encoder, while "12x"
    // makes it throw, as the next test shows.
    for (const std::string& text : {longer, std::string("1e5"), std::string("NaN"), std::string("12x"), std::string(""),
                                    std::string("-"), huge}) {
        uint8_t img[24];
        EXPECT_EQ(NumberTextImage(text, img), 0u) << text;
    }
}

TEST(TestServerNumber, RejectsBadText) {
    EXPECT_THROW(EncodeNumber("12x"), SqlError);
    EXPECT_THROW(EncodeNumber(""), SqlError);
    EXPECT_THROW(EncodeNumber("1E+200"), SqlError);
    // A pair byte of a positive number is the pair plus one, so 100 at most; FF would stand for
    // 254. Bad bytes raise ProtocolError, bad text SqlError.
    const uint8_t bad[] = {0xC1, 0xFF};
    EXPECT_THROW(DecodeNumber(bad, 2), ProtocolError);
}

TEST(TestServerValues, DateImagesBothWays) {
    ColumnType ts;
    ts.oraType = kTimestampTz;
    Bytes img = EncodeValue(SqlValue::OfText("2024-03-01 01:30:00.250000000 +02:00"), ts);
    // Seven bytes of date and time, four of fraction and two of zone.
    ASSERT_EQ(img.size(), 13u);
    EXPECT_EQ(img[3], 29);      // UTC: Feb 29
    EXPECT_EQ(img[4], 23 + 1);  // 23:30 UTC
    // The zone hour is stored plus 20, so +02 gives 22. Decoding needs it to get from the UTC
    // fields back to the local time.
    EXPECT_EQ(img[11], 22);
    SqlValue back = DecodeValue(img, kTimestampTz, 0);
    EXPECT_EQ(back.s, "2024-03-01 01:30:00.250000000 +02:00");
    ColumnType d;
    d.oraType = kDate;
    // Century and year are stored plus 100 (19 and 99 give 119 and 199), hour, minute and second
    // plus one; month and day stay as they are.
    EXPECT_EQ(EncodeValue(SqlValue::OfText("1999-12-31 23:59:59"), d), (Bytes{119, 199, 12, 31, 24, 60, 60}));
    // A day the month does not have is refused, not carried over into March.
    EXPECT_THROW(EncodeValue(SqlValue::OfText("1999-02-30"), d), SqlError);
}

TEST(TestServerValues, IntervalsAndFloats) {
    ColumnType ds;
    ds.oraType = kIntervalDS;
    // The one leading minus covers the whole interval, time and fraction included, and has to
    // survive the round trip.
    Bytes img = EncodeValue(SqlValue::OfText("-3 04:05:06.500000000"), ds);
    EXPECT_EQ(DecodeValue(img, kIntervalDS, 0).s, "-3 04:05:06.500000000");
    ColumnType ym;
    ym.oraType = kIntervalYM;
    EXPECT_EQ(DecodeValue(EncodeValue(SqlValue::OfText("+5-11"), ym), kIntervalYM, 0).s, "+5-11");
    ColumnType bd;
    bd.oraType = kBinaryDouble;
    // Compared without tolerance, since the eight-byte image holds the double exactly.
    for (double v : {0.0, -1.5, 3.25e300, -2.5e-300}) {
        EXPECT_EQ(DecodeValue(EncodeValue(SqlValue::OfReal(v), bd), kBinaryDouble, 0).d, v);
    }
}

TEST(TestServerWire, RunsAndIntegersSurvivePacketSplits) {
    TtcWriter w;
    w.UB4(0x0102);
    w.UB2(0);
    // Longer than a 16-bit length could tell.
    std::string longText(70000, 'x');
    w.Run(longText);
    w.Run(std::string(252, 'y'));
    // feed the reader one byte per payload
    size_t pos = 0;
    // The reader calls this whenever it needs more. With one byte a call, each integer and run
    // longer than a byte is split at every possible place; the throw marks the end.
    TtcReader r([&](Bytes& out) {
        if (pos >= w.buf.size()) throw ProtocolError("end");
        out.assign(1, w.buf[pos++]);
    });
    EXPECT_EQ(r.UB4(), 0x0102u);
    EXPECT_EQ(r.UB2(), 0u);
    EXPECT_EQ(r.Str(), longText);
    EXPECT_EQ(r.Str(), std::string(252, 'y'));
    // Reaches the source's end at once, which shows that the reads before took exactly the bytes
    // written.
    EXPECT_THROW(r.UB1(), ProtocolError);
}

TEST(TestServerWire, RejectsOversizedIntegers) {
    // The leading 5 is the integer's byte count. All five bytes are there, but a UB4 holds four at
    // most.
    Bytes data{5, 1, 2, 3, 4, 5};
    TtcReader r([&](Bytes& out) { out = data; data.clear(); if (out.empty()) throw ProtocolError("end"); });
    EXPECT_THROW(r.UB4(), ProtocolError);
}

}  // namespace
}  // namespace tsrv

namespace tsrv {
namespace {

// The integer fast path of the row writer must give the same image as the
// general NUMBER encoder.
TEST(TestServerValues, RowWriterIntegersMatchNumberImages) {
    std::vector<ColumnType> cols(1);
    cols[0].oraType = kNumber;
    // INT64_MIN has no positive counterpart in 64 bits, so a path that simply negates would fail
    // on it. 100 and 1010101 try a dropped zero pair and zero digits inside the number.
    for (int64_t v : {int64_t(0), int64_t(1), int64_t(-1), int64_t(100), int64_t(-100), int64_t(123456789),
                      int64_t(-9000000000000000000), INT64_MAX, INT64_MIN, int64_t(1010101)}) {
        TtcWriter fast;
        WriteRow({SqlValue::OfInt(v)}, cols, fast);
        TtcWriter slow;
        // Builds by hand what WriteRow gives for a row of one column: the byte 7, then the image
        // as a run.
        slow.UB1(7);
        slow.Run(EncodeNumber(std::to_string(v)));
        EXPECT_EQ(fast.buf, slow.buf) << v;
    }
}

}  // namespace
}  // namespace tsrv

#include "protocol/Crypto.h"

namespace tsrv {
namespace {

// The published DES verifier of SCOTT/TIGER; case does not matter.
TEST(TestServerCrypto, DesVerifierKnownValue) {
    EXPECT_EQ(Hex(DesVerifier("SCOTT", "TIGER")), "F894844C34402B67");
    EXPECT_EQ(Hex(DesVerifier("scott", "tiger")), "F894844C34402B67");
}

}  // namespace
}  // namespace tsrv

namespace tsrv {
namespace {

// Wire type 9 (the Direct client's VARCHAR binds) travels as plain text.
TEST(TestServerValues, Type9IsPlainText) {
    Bytes img{'+', '0', '2', ':', '0', '0'};
    SqlValue v = DecodeValue(img, kVcs, 1);
    EXPECT_EQ(v.s, "+02:00");
    ColumnType t;
    t.oraType = kVcs;
    t.size = 0;
    // The image is the text's six bytes and nothing else, and a column size of 0 does not cut it.
    EXPECT_EQ(EncodeValue(v, t), img);
}

}  // namespace
}  // namespace tsrv

namespace tsrv {
namespace {

// The double fast path of the row writer gives the images of the general
// NUMBER encoder (15 significant digits).
TEST(TestServerValues, RowWriterDoublesMatchNumberImages) {
    std::vector<ColumnType> cols(1);
    cols[0].oraType = kNumber;
    // 0.1 + 0.2 is slightly more than 0.3 as a double and becomes 0.3 at 15 digits; 1.0 / 3 keeps
    // fifteen threes. 1e20 is whole but too large for a 64-bit integer.
    for (double v : {1.25, -1.25, 0.1 + 0.2, 1e20, -3.5e-7, 123456.789, 1.0 / 3, -2e100, 99.99, 0.001, 100.0}) {
        TtcWriter fast;
        WriteRow({SqlValue::OfReal(v)}, cols, fast);
        std::string d;
        ASSERT_TRUE(ValueAsDecimal(SqlValue::OfReal(v), d));
        TtcWriter slow;
        slow.UB1(7);
        slow.Run(EncodeNumber(d));
        EXPECT_EQ(fast.buf, slow.buf) << v;
    }
}

}  // namespace
}  // namespace tsrv
