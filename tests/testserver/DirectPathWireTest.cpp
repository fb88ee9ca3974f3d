// Direct path load requests and row streams as python-oracledb thin lays
// them out, read back; cut, oversized or malformed input is refused with a
// clear error, never read past.
#include <gtest/gtest.h>

#include "protocol/DirectPath.h"
#include "protocol/Values.h"
#include "RequestSource.h"

namespace tsrv {
namespace {

using Source = RequestSource;

// Writes one keyword entry the way Prepare needs it: a zero, the byte length of the value, the
// value as a run, and last the index that says whether it is the schema, the table or a column.
void Keyword(TtcWriter& w, const std::string& value, uint16_t index) {
    w.UB2(0);
    w.UB2(static_cast<uint16_t>(value.size()));
    w.Run(value);
    w.UB2(index);
}

// Builds a whole prepare request for the given columns. The schema is fixed as SCOTT, and the
// tests vary only the column and table names.
Bytes Prepare(const std::vector<std::string>& columns, const std::string& table = "T") {
    TtcWriter w;
    w.UB4(kDpOpLoad);
    w.UB1(1);
    // The entry count covers the schema and table entries too, so two columns are declared as 4.
    w.UB4(static_cast<uint32_t>(columns.size() + 2));
    w.UB1(1);
    // This 15 has to agree with the number of UB4 values the last loop writes.
    w.UB2(15);
    for (int i = 0; i < 6; ++i) w.UB1(1);
    Keyword(w, "SCOTT", kDpKwSchemaName);
    Keyword(w, table, kDpKwObjectName);
    for (const auto& c : columns) Keyword(w, c, kDpKwColumnName);
    for (int i = 0; i < 15; ++i) w.UB4(i == 0 || i == 1 ? 400 : 0);
    return w.buf;
}

TEST(DirectPathWire, PrepareReadBack) {
    Source s(Prepare({"ID", "Name"}));
    DirectPathPrepare p = ReadDirectPathPrepare(s.reader);
    EXPECT_EQ(p.operation, kDpOpLoad);
    EXPECT_EQ(p.schema, "SCOTT");
    EXPECT_EQ(p.table, "T");
    EXPECT_EQ(p.columns, (std::vector<std::string>{"ID", "Name"}));
    EXPECT_TRUE(s.reader.Drained());
}

TEST(DirectPathWire, PrepareRefusesCutOversizedAndLongNames) {
    Bytes full = Prepare({"ID"});
    // Starts at the empty request and stops one byte short of the full one, so each proper prefix
    // is tried and the valid request is not.
    for (size_t n = 0; n < full.size(); ++n) {
        Source s(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_THROW(ReadDirectPathPrepare(s.reader), ProtocolError) << "cut at " << n;
    }
    TtcWriter many;
    many.UB4(kDpOpLoad);
    many.UB1(1);
    // Two of the declared entries stand for schema and table, so this count asks for kDpMaxColumns
    // + 1 columns, one over the limit.
    many.UB4(kDpMaxColumns + 3);
    Source s1(many.buf);
    EXPECT_THROW(ReadDirectPathPrepare(s1.reader), ProtocolError);
    // This request is complete and well formed; only the column name is one character too long. It
    // is therefore refused with an ORA code, 972, and not as a protocol error.
    Source s2(Prepare({std::string(kDpMaxName + 1, 'A')}));
    try {
        ReadDirectPathPrepare(s2.reader);
        FAIL();
    } catch (const SqlError& e) {
        EXPECT_EQ(e.code, 972);
    }
}

// The declared length is passed apart from the pieces, so a test can announce more data than it
// sends.
Bytes StreamRequest(uint32_t declared, const Bytes& pieces) {
    TtcWriter w;
    w.UB2(7);
    w.UB1(1);
    w.UB4(declared);
    w.UB4(400);
    w.UB1(0);
    w.UB4(0);
    w.UB1(1);
    w.UB1(1);
    w.Raw(pieces);
    return w.buf;
}

TEST(DirectPathWire, StreamRequestReadAndCut) {
    const Bytes pieces{0x0c, 1, 1, 'x'};
    Source ok(StreamRequest(4, pieces));
    DirectPathStream s = ReadDirectPathStream(ok.reader);
    EXPECT_EQ(s.cursor, 7);
    EXPECT_EQ(s.data, pieces);
    // a length past what is sent waits for more and finds the request cut
    Source cut(StreamRequest(1000, pieces));
    EXPECT_THROW(ReadDirectPathStream(cut.reader), ProtocolError);
    // One byte over the limit, to reach the upper bound on the declared length.
    Source huge(StreamRequest(kDpMaxStream + 1, pieces));
    EXPECT_THROW(ReadDirectPathStream(huge.reader), ProtocolError);
}

// A fast row: flags, its length (header included), segments and data.
Bytes FastRow(const Bytes& segmentsData, uint8_t segments) {
    Bytes b{static_cast<uint8_t>(kDpPieceFirst | kDpPieceLast | kDpPieceFastRow | 0x10)};
    // The 4 counts the flag byte, the two length bytes and the segment count. Four bytes of
    // segment data give 8, written high byte first as 0, 8.
    const size_t len = segmentsData.size() + 4;
    b.push_back(static_cast<uint8_t>(len >> 8));
    b.push_back(static_cast<uint8_t>(len));
    b.push_back(segments);
    b.insert(b.end(), segmentsData.begin(), segmentsData.end());
    return b;
}

TEST(DirectPathWire, DecodesRowsNullsLongAndSplitValues) {
    // Each segment is a length byte and its data, or kDpNull alone, so this single piece holds the
    // two columns "ab" and null.
    Bytes stream = FastRow({2, 'a', 'b', kDpNull}, 2);
    // a value of 300 bytes split over two pieces, then a third value
    Bytes first{kDpPieceFirst | kDpPieceSplitWithNext, 2, 1, 'z', kDpLongLength, 0, 100};
    first.insert(first.end(), 100, 'p');
    // kDpLongLength is followed by a two-byte length, high byte first. The 100 bytes before and
    // these 200 must be joined into one value of 300.
    Bytes second{kDpPieceSplitWithPrev | kDpPieceLast, 1, kDpLongLength, 0, 200};
    second.insert(second.end(), 200, 'q');
    stream.insert(stream.end(), first.begin(), first.end());
    stream.insert(stream.end(), second.begin(), second.end());
    // a row whose values go on in a piece with neither first nor split flags
    Bytes a{kDpPieceFirst, 1, 1, '1'};
    // A length of 0 is a value that is present but empty, which must stay distinct from kDpNull.
    Bytes b{kDpPieceLast, 1, 0};
    stream.insert(stream.end(), a.begin(), a.end());
    stream.insert(stream.end(), b.begin(), b.end());

    auto rows = DecodeDirectPathStream(stream, 2);
    // Five pieces make three rows: the fast row, the split pair and the plain pair.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(*rows[0][0], (Bytes{'a', 'b'}));
    EXPECT_FALSE(rows[0][1].has_value());
    EXPECT_EQ(*rows[1][0], Bytes{'z'});
    ASSERT_EQ(rows[1][1]->size(), 300u);
    // Positions 99 and 100 lie on either side of the join, so a lost, repeated or swapped part
    // would show here.
    EXPECT_EQ((*rows[1][1])[99], 'p');
    EXPECT_EQ((*rows[1][1])[100], 'q');
    EXPECT_EQ(*rows[2][0], Bytes{'1'});
    EXPECT_TRUE(rows[2][1]->empty());
    EXPECT_TRUE(DecodeDirectPathStream({}, 3).empty());
}

TEST(DirectPathWire, MalformedStreamsAreOra03146) {
    const Bytes good = FastRow({1, 'a', 1, 'b'}, 2);
    // Each tail breaks one rule for a stream of two columns. "value past the end", for example,
    // announces 9 bytes and sends one.
    std::vector<std::pair<const char*, Bytes>> cases = {
        {"value past the end", {kDpPieceFirst | kDpPieceLast, 1, 9, 'a'}},
        {"long length cut", {kDpPieceFirst | kDpPieceLast, 1, kDpLongLength, 0}},
        {"bad length byte", {kDpPieceFirst | kDpPieceLast, 1, 0xfb}},
        {"segments missing", {kDpPieceFirst | kDpPieceLast, 3, 1, 'a'}},
        {"too few values", {kDpPieceFirst | kDpPieceLast, 1, 1, 'a'}},
        {"too many values", {kDpPieceFirst | kDpPieceLast, 3, 1, 'a', 1, 'b', 1, 'c'}},
        {"row never ends", {kDpPieceFirst, 2, 1, 'a', 1, 'b'}},
        {"piece outside a row", {kDpPieceLast, 2, 1, 'a', 1, 'b'}},
        {"split continues nothing", {kDpPieceFirst | kDpPieceSplitWithPrev | kDpPieceLast, 2, 1, 'a', 1, 'b'}},
        {"split never continued", {kDpPieceFirst | kDpPieceSplitWithNext, 1, 1, 'a', kDpPieceLast, 1, 1, 'b'}},
        {"split of a null", {kDpPieceFirst | kDpPieceSplitWithNext, 1, kDpNull}},
        {"row ends split", {kDpPieceFirst | kDpPieceLast | kDpPieceSplitWithNext, 2, 1, 'a', 1, 'b'}},
        {"cut header", {kDpPieceFirst | kDpPieceLast | kDpPieceFastRow, 0}},
    };
    for (auto& [what, tail] : cases) {
        // The bad tail follows a sound row, so the decoder has to refuse the stream even after it
        // has already read a good row.
        Bytes stream = good;
        stream.insert(stream.end(), tail.begin(), tail.end());
        try {
            DecodeDirectPathStream(stream, 2);
            // ADD_FAILURE lets the loop go on, so one accepted stream does not hide the remaining
            // cases.
            ADD_FAILURE() << what << ": accepted";
        } catch (const SqlError& e) {
            EXPECT_EQ(e.code, 3146) << what;
        }
    }
    // every cut of a good stream is refused the same way
    for (size_t n = 1; n < good.size(); ++n)
        EXPECT_THROW(DecodeDirectPathStream(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)), 2),
                     SqlError) << "cut at " << n;
}

}  // namespace
}  // namespace tsrv
