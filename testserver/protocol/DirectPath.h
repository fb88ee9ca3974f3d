// Direct path load requests (prepare, row stream, finish/abort) as a thin
// client lays them out, and the column-array stream of a load decoded into
// rows of value images.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/Wire.h"

namespace tsrv {

// What a prepare asks for.
constexpr uint32_t kDpOpLoad = 1;
// Keyword parameter indexes of a prepare.
constexpr uint16_t kDpKwObjectName = 1;
constexpr uint16_t kDpKwSchemaName = 3;
constexpr uint16_t kDpKwColumnName = 4;
// The prepare reply's output array: its length and where the cursor goes.
constexpr uint16_t kDpOutValues = 14;
constexpr uint16_t kDpOutCursor = 3;
// Operations of the op call.
constexpr uint32_t kDpOpAbort = 1;
constexpr uint32_t kDpOpFinish = 2;
// Row piece header flags of the stream.
constexpr uint8_t kDpPieceSplitWithNext = 0x01;
constexpr uint8_t kDpPieceSplitWithPrev = 0x02;
constexpr uint8_t kDpPieceLast = 0x04;
constexpr uint8_t kDpPieceFirst = 0x08;
constexpr uint8_t kDpPieceFastRow = 0x20;
// Segment length bytes: up to kDpShortMax is the length itself.
constexpr uint8_t kDpShortMax = 0xfa;
constexpr uint8_t kDpLongLength = 0xfe;  // a 16-bit big-endian length follows
constexpr uint8_t kDpNull = 0xff;
// Largest stream accepted in one call (as Oracle's limit).
constexpr uint32_t kDpMaxStream = 1073728895u;
// Largest column count of a load, and of a name.
constexpr uint32_t kDpMaxColumns = 1000;
constexpr size_t kDpMaxName = 128;

struct DirectPathPrepare {
    uint32_t operation = 0;
    std::string schema, table;
    std::vector<std::string> columns;
};

struct DirectPathStream {
    uint16_t cursor = 0;
    Bytes data;  // the row pieces
};

struct DirectPathOp {
    uint32_t operation = 0;
    uint16_t cursor = 0;
};

// The requests after their function code; oversized counts are a
// ProtocolError, names too long ORA-00972.
DirectPathPrepare ReadDirectPathPrepare(TtcReader& in);
DirectPathStream ReadDirectPathStream(TtcReader& in);
DirectPathOp ReadDirectPathOp(TtcReader& in);

// A row of the stream: each column's image, or none for NULL.
using DirectPathRow = std::vector<std::optional<Bytes>>;

// The rows of a stream of numColumns columns; a malformed stream (a length
// past its end, a row of another column count, a split that continues
// nothing) is ORA-03146, never read past.
std::vector<DirectPathRow> DecodeDirectPathStream(const Bytes& data, size_t numColumns);

}  // namespace tsrv
