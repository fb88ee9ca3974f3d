#include "protocol/DirectPath.h"

#include "protocol/Values.h"

namespace tsrv {

namespace {

SqlError BadStream(const std::string& why) {
    return OraErr(3146, "invalid buffer length for TTC field (direct path stream: " + why + ")");
}

// Optional ub4 input values behind a pointer byte: read and dropped.
void SkipInputValues(TtcReader& in) {
    in.UB1();
    const uint32_t count = in.UB4();
    if (count > 256) throw ProtocolError("direct path: too many input values");
    for (uint32_t i = 0; i < count; ++i) in.UB4();
}

}  // namespace

DirectPathPrepare ReadDirectPathPrepare(TtcReader& in) {
    DirectPathPrepare p;
    p.operation = in.UB4();
    in.UB1();
    const uint32_t keywords = in.UB4();
    in.UB1();
    const uint16_t inputs = in.UB2();
    for (int i = 0; i < 6; ++i) in.UB1();  // metadata, parameters, output array pointers
    if (keywords > kDpMaxColumns + 2 || inputs > 256) throw ProtocolError("direct path: too many parameters");
    for (uint32_t k = 0; k < keywords; ++k) {
        in.UB2();  // text length
        in.UB2();  // its byte length (the run carries it)
        const Bytes value = in.Run();
        const uint16_t index = in.UB2();
        if (value.size() > kDpMaxName) throw OraErr(972, "identifier is too long");
        std::string text(value.begin(), value.end());
        if (index == kDpKwSchemaName) p.schema = std::move(text);
        else if (index == kDpKwObjectName) p.table = std::move(text);
        else if (index == kDpKwColumnName) p.columns.push_back(std::move(text));
    }
    for (uint16_t i = 0; i < inputs; ++i) in.UB4();
    return p;
}

DirectPathStream ReadDirectPathStream(TtcReader& in) {
    DirectPathStream s;
    s.cursor = in.UB2();
    in.UB1();
    const uint32_t length = in.UB4();
    in.UB4();  // stream version
    SkipInputValues(in);
    in.UB1();
    in.UB1();
    if (length > kDpMaxStream) throw ProtocolError("direct path stream too long");
    // read as it arrives: a length the peer does not send costs nothing
    constexpr size_t kChunk = 64 * 1024;
    for (size_t done = 0; done < length;) {
        const size_t n = std::min<size_t>(kChunk, length - done);
        s.data.resize(done + n);
        in.Raw(s.data.data() + done, n);
        done += n;
    }
    return s;
}

DirectPathOp ReadDirectPathOp(TtcReader& in) {
    DirectPathOp o;
    o.operation = in.UB4();
    o.cursor = in.UB2();
    SkipInputValues(in);
    in.UB1();
    in.UB1();
    return o;
}

std::vector<DirectPathRow> DecodeDirectPathStream(const Bytes& data, size_t numColumns) {
    std::vector<DirectPathRow> rows;
    DirectPathRow row;
    row.reserve(numColumns);
    bool inRow = false;
    bool continues = false;  // the last value goes on in the next piece
    size_t pos = 0;
    const size_t end = data.size();
    auto need = [&](size_t n, const char* what) {
        if (end - pos < n) throw BadStream(what);
    };
    while (pos < end) {
        const uint8_t flags = data[pos++];
        if (flags & kDpPieceFastRow) {
            need(2, "cut piece header");
            pos += 2;  // the piece's length: its segments say the same
        }
        need(1, "cut piece header");
        const uint8_t segments = data[pos++];
        if (flags & kDpPieceFirst) {
            if (inRow) throw BadStream("row not ended");
            inRow = true;
            row.clear();
        } else if (!inRow) {
            throw BadStream("piece outside a row");
        }
        const bool splitPrev = (flags & kDpPieceSplitWithPrev) != 0;
        if (splitPrev != continues) throw BadStream("split value not continued");
        for (uint8_t s = 0; s < segments; ++s) {
            need(1, "cut segment");
            const uint8_t lead = data[pos++];
            std::optional<Bytes> value;
            if (lead == kDpNull) {
                if (s == 0 && splitPrev) throw BadStream("split value not continued");
            } else {
                size_t len = lead;
                if (lead == kDpLongLength) {
                    need(2, "cut segment length");
                    len = (static_cast<size_t>(data[pos]) << 8) | data[pos + 1];
                    pos += 2;
                } else if (lead > kDpShortMax) {
                    throw BadStream("bad segment length");
                }
                need(len, "segment past the end");
                const auto first = data.begin() + static_cast<std::ptrdiff_t>(pos);
                if (s == 0 && splitPrev) {
                    Bytes& last = *row.back();
                    last.insert(last.end(), first, first + static_cast<std::ptrdiff_t>(len));
                    pos += len;
                    continue;
                }
                value.emplace(first, first + static_cast<std::ptrdiff_t>(len));
                pos += len;
            }
            if (row.size() >= numColumns) throw BadStream("too many values in a row");
            row.push_back(std::move(value));
        }
        continues = (flags & kDpPieceSplitWithNext) != 0;
        if (continues && (segments == 0 || row.empty() || !row.back())) throw BadStream("split of no value");
        if (flags & kDpPieceLast) {
            if (continues) throw BadStream("row ends in a split value");
            if (row.size() != numColumns) throw BadStream("row of another column count");
            rows.push_back(std::move(row));
            row = DirectPathRow();
            row.reserve(numColumns);
            inRow = false;
        }
    }
    if (inRow) throw BadStream("row not ended");
    return rows;
}

}  // namespace tsrv
