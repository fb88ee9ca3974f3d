// Oracle's value images (NUMBER, DATE, TIMESTAMP, intervals, IEEE floats,
// text and raw) and the values the server holds them as.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/TtcCodes.h"
#include "protocol/Wire.h"

namespace tsrv {

// An error reported to the client with an ORA code.
struct SqlError : std::runtime_error {
    int code;
    int offset = 0;
    int pgPosition = 0;  // where PostgreSQL placed it in the translated text (from 1; 0: nowhere)
    // PostgreSQL could tell no type, or no one function or operator, for what
    // may be a parameter given no type
    bool untypedParameter = false;
    // a word of the client's text the error is at: its offset, and the line
    // and column of a PL/SQL error's text, are found there
    std::string near;
    int nearCount = 0;  // the words of the same spelling before it
    SqlError(int c, const std::string& text) : std::runtime_error(text), code(c) {}
};
// "ORA-nnnnn: text"
SqlError OraErr(int code, const std::string& text);
// The error placed in the client's text by its near word: the offset set, and
// "line 1, column 1" of its text made the word's line and column.
SqlError Placed(const SqlError& e, const std::string& text);

struct ObjShape;  // protocol/ObjectTypes.h

struct ColumnType {
    uint8_t oraType = kVarchar;
    uint8_t csfrm = 1;          // 1 database character set, 2 national
    int8_t precision = 0;
    int8_t scale = 0;
    uint32_t size = 4000;       // characters for text, bytes otherwise
    bool nullable = true;
    bool json = false;          // a table column an IS JSON check constraint holds for
    // how rows carry the column (set from the client's defines and binds):
    bool trailer = false;       // an indicator and a return code follow each value (LONG, long defines)
    bool lobLength = false;     // a LOB's length and chunk size come before its locator
    uint32_t lobPrefetch = 0;   // that many characters or bytes of a LOB's value come along
    bool lobTemp = false;       // the column's LOBs are temporary ones (values of expressions)
    std::shared_ptr<const ObjShape> object;  // kNamedType: the object or collection type; kRef: the type referred to
};

// The describe buffer size of a column type.
uint32_t BufferSize(const ColumnType& t);

struct SqlValue {
    enum Kind { Null, Int, Real, Text, Blob } kind = Null;
    int64_t i = 0;
    double d = 0;
    std::string s;  // text (UTF-8), a decimal number's digits, or blob bytes
    uint8_t ora = 0;  // the Oracle type a bind value came as (0: not a bind)

    static SqlValue OfInt(int64_t v) { SqlValue x; x.kind = Int; x.i = v; return x; }
    static SqlValue OfReal(double v) { SqlValue x; x.kind = Real; x.d = v; return x; }
    static SqlValue OfText(std::string v) { SqlValue x; x.kind = Text; x.s = std::move(v); return x; }
    static SqlValue OfBlob(std::string v) { SqlValue x; x.kind = Blob; x.s = std::move(v); return x; }
    bool IsNull() const { return kind == Null; }
};

// NUMBER image <-> decimal text ("-12.5", "1E+30" accepted on input).
Bytes EncodeNumber(const std::string& decimal);
std::string DecodeNumber(const uint8_t* p, size_t n);
// A decimal text as a value: an integer when it is one that fits 64 bits,
// else the text (exact).
SqlValue NumericValue(const std::string& decimal);
// Text of a value as a decimal number, or false.
bool ValueAsDecimal(const SqlValue& v, std::string& out);
// Oracle's text of a number as || and TO_CHAR give it ("3", ".5"); false
// when the value has no NUMBER form (infinities, out of range).
bool NumberAsOracleText(const SqlValue& v, std::string& out);

// Date/time texts: "YYYY-MM-DD HH:MM:SS[.fffffffff][ +HH:MM]".
struct DateTime {
    int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    uint32_t nanos = 0;
    int tzMinutes = 0;
    bool hasTz = false;
};
bool ParseDateTime(const std::string& s, DateTime& dt);
std::string FormatDateTime(const DateTime& dt, bool fraction, bool tz);
DateTime NowLocal(bool withTz);

// Wire image of a value for a column of type t (throws SqlError).
Bytes EncodeValue(const SqlValue& v, const ColumnType& t);
// A bind value arriving in its wire image.
SqlValue DecodeValue(const Bytes& image, uint8_t oraType, uint8_t csfrm);

// The images the row writers use: a NUMBER of an integer (at most 12 bytes)
// and of a double (at most 22 bytes; 0 when it has none), and the DATE of a
// date-time text (7 bytes; false when it is none).
size_t IntegerNumberImage(int64_t v, uint8_t* out);
size_t DoubleImage(double d, uint8_t* out);
bool DateTextImage(std::string_view text, uint8_t* out);

// Writes a LOB column's value: its locator and what travels with it (the
// session keeps the LOB the locator names); also a cursor column's value
// (the cursor's describe and number).
using LobColumnWriter = std::function<void(const SqlValue& v, const ColumnType& t, size_t column, TtcWriter& w)>;

// One row-data message (7): each column's image with its length, or a null.
void WriteRow(const std::vector<SqlValue>& row, const std::vector<ColumnType>& cols, TtcWriter& w,
              const LobColumnWriter* lobs = nullptr);

// Oracle's ROWID of a row: object (the table), file, block and row numbers
// (its tuple's), and their 18-character text.
struct RowidParts {
    uint32_t object = 0;
    uint16_t file = 0;
    uint32_t block = 0;
    uint16_t row = 0;
};
std::string RowidText(const RowidParts& r);
// The parts of an 18-character ROWID text (false: it is none).
bool RowidOfText(const std::string& s, RowidParts& r);
// NUMBER image (at most 22 bytes) of a plain decimal text; 0: another form.
size_t NumberTextImage(std::string_view s, uint8_t* out);
// A ROWID as row data carries it (ORA-01410 for a text that is none).
void WriteRowidValue(const std::string& text, TtcWriter& w);

std::string Utf16beToUtf8(const Bytes& b);
Bytes Utf8ToUtf16be(const std::string& s);

}  // namespace tsrv
