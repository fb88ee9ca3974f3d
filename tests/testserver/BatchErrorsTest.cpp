// The batch error lists of an error message, read back the way the thin
// drivers read them and the way a reader that scans for the closing 0 does.
#include <gtest/gtest.h>

#include "protocol/Session.h"

namespace tsrv {
namespace {

// A cursor over written bytes with the universal integer and run readers.
struct Bytes_ {
    const Bytes& b;
    size_t at = 0;
    uint8_t Peek() const { return b.at(at); }
    uint8_t Byte() { return b.at(at++); }
    uint64_t Int() {
        uint8_t len = Byte();
        uint64_t v = 0;
        for (uint8_t i = 0; i < len; ++i) v = v << 8 | Byte();
        return v;
    }
    std::string Run() {
        uint8_t len = Byte();
        std::string s(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + len));
        at += len;
        return s;
    }
};

const std::vector<BatchError> kBatch = {
    {0, 1, "ORA-00001: unique constraint (SCOTT.EMP.ID) violated"},
    {3, 1400, "ORA-01400: cannot insert NULL into (\"SCOTT\".\"EMP\".\"NAME\")"},
    {70000, 12899, "ORA-12899: value too large"},
};

TEST(TestServerBatchErrors, DriverReadingGivesCodesOffsetsAndTexts) {
    TtcWriter w;
    WriteBatchErrors(w, kBatch);
    Bytes_ r{w.buf};
    std::vector<uint64_t> codes, offsets;
    std::vector<std::string> texts;
    uint64_t n = r.Int();
    ASSERT_EQ(n, kBatch.size());
    uint8_t first = r.Byte();
    for (uint64_t i = 0; i < n; ++i) {
        if (first == 0xFE) r.Int();
        codes.push_back(r.Int());
    }
    if (first == 0xFE) r.Byte();
    uint64_t m = r.Int();
    ASSERT_EQ(m, kBatch.size());
    first = r.Byte();
    for (uint64_t i = 0; i < m; ++i) {
        if (first == 0xFE) r.Int();
        offsets.push_back(r.Int());
    }
    if (first == 0xFE) r.Byte();
    uint64_t k = r.Int();
    ASSERT_EQ(k, kBatch.size());
    r.Byte();
    for (uint64_t i = 0; i < k; ++i) {
        r.Int();
        texts.push_back(r.Run());
        r.Byte();
        r.Byte();
    }
    EXPECT_EQ(r.at, w.buf.size());
    for (size_t i = 0; i < kBatch.size(); ++i) {
        EXPECT_EQ(codes[i], static_cast<uint64_t>(kBatch[i].code));
        EXPECT_EQ(offsets[i], kBatch[i].offset);
        EXPECT_EQ(texts[i], kBatch[i].text);
    }
}

// A reader that takes values until it sees a 0 byte must find the end of
// each list: row offset 0 may not look like the closing byte.
TEST(TestServerBatchErrors, ScanningReaderFindsTheEndOfEachList) {
    TtcWriter w;
    WriteBatchErrors(w, kBatch);
    Bytes_ r{w.buf};
    for (int list = 0; list < 2; ++list) {
        ASSERT_EQ(r.Int(), kBatch.size());
        ASSERT_EQ(r.Peek(), 0xFE);
        r.Byte();
        std::vector<uint64_t> values;
        while (r.Peek() != 0) values.push_back(r.Int());
        r.Byte();
        EXPECT_EQ(values.size(), 2 * kBatch.size());  // each value behind its chunk length
        for (size_t i = 0; i < kBatch.size(); ++i)
            EXPECT_EQ(values[2 * i + 1], list == 0 ? static_cast<uint64_t>(kBatch[i].code) : kBatch[i].offset);
    }
    ASSERT_EQ(r.Int(), kBatch.size());
    r.Byte();
    for (const BatchError& e : kBatch) {
        r.Int();
        EXPECT_EQ(r.Run(), e.text);
        r.Byte();
        r.Byte();
    }
    EXPECT_EQ(r.at, w.buf.size());
}

}  // namespace
}  // namespace tsrv
