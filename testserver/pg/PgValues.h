// Values between PostgreSQL's text forms and Oracle's: the Oracle types of
// result columns, bind values as statement parameters, and rows of results
// written as row-data messages.
#pragma once
#include <string>
#include <vector>

#include "pg/Database.h"
#include "pg/PgConn.h"
#include "protocol/Values.h"
#include "protocol/Wire.h"

namespace tsrv {

struct ObjLobs;  // protocol/ObjectTypes.h

// PostgreSQL type ids the server meets.
namespace pgoid {
constexpr unsigned kBool = 16, kBytea = 17, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26,
                   kTid = 27, kXml = 142, kFloat4 = 700, kFloat8 = 701, kUnknown = 705, kBpchar = 1042, kVarchar = 1043,
                   kPgDate = 1082, kTimestamp = 1114, kTimestampTz = 1184, kInterval = 1186, kNumeric = 1700,
                   kRefcursor = 1790, kVoid = 2278, kRecord = 2249;
}

// How a PostgreSQL value's text is read.
// RawText: a VARCHAR2 held as its bytes (they need not be UTF-8), sent as they are
enum class PgKind : uint8_t { Number, Float, Text, Date, Timestamp, TimestampTz, Interval, Bytea, Bool, Refcursor, RawText };

PgKind KindOf(unsigned oid, const OraTypeIds& ids);
// The Oracle type of a result of a PostgreSQL type and type modifier.
ColumnType TypeOfResult(unsigned oid, int typmod, const OraTypeIds& ids);
// The Oracle type a column of one of the server's domains has (false when
// the name is none of them).
bool TypeOfDomain(const std::string& name, ColumnType& t);

// A PostgreSQL value (its text) as a value of the wire codecs.
SqlValue ValueOf(const char* text, size_t n, PgKind kind);
// PostgreSQL's text holds no NUL character and no bytes that are not
// UTF-8: a NUL is stored as U+10FFFD (the last private-use code point), each
// other byte that is not UTF-8 as U+10FE00 plus the byte (U+10FE80 -
// U+10FEFF, private use), and turned back on the way out; a bound text that
// holds one of these code points itself is refused (ORA-01460), never
// changed.
std::string NulsStoredAsStandIns(std::string s);
// Whether a text holds a stand-in; the text with each one its byte again.
bool HasNulStandIn(const char* p, size_t n);
std::string NulsFromStandIns(const char* p, size_t n);
// A bind value as a statement parameter, typed by the Oracle type it came as.
PgParam ParamOf(const SqlValue& v, const OraTypeIds& ids);
// PostgreSQL's type id and name for a bind of an Oracle type.
unsigned PgTypeOfBind(uint8_t oraType, const OraTypeIds& ids);
std::string PgTypeNameOfBind(uint8_t oraType, bool array);
// The text of an index-by table's elements as a PostgreSQL array literal.
std::string ArrayLiteral(const std::vector<SqlValue>& elements);
// The elements of a PostgreSQL array's text.
std::vector<SqlValue> ArrayElements(const std::string& text, PgKind kind);

// Writes result rows as row-data messages in their columns' Oracle types.
class PgRowWriter {
public:
    PgRowWriter(const std::vector<ColumnType>& cols, const std::vector<PgKind>& kinds, const LobColumnWriter* lobs = nullptr,
                const ObjLobs* objLobs = nullptr)
        : cols_(cols), kinds_(kinds), lobs_(lobs), objLobs_(objLobs) {}
    void Write(const PgResult& r, int row, TtcWriter& w);

private:
    const std::vector<ColumnType>& cols_;
    const std::vector<PgKind>& kinds_;
    const LobColumnWriter* lobs_;
    const ObjLobs* objLobs_;
    std::vector<SqlValue> scratch_;
    std::vector<uint8_t> raw_;  // a RAW value decoded (kept for the next)
};

}  // namespace tsrv
