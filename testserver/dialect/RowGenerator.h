// Rows of SELECT <list> FROM DUAL CONNECT BY LEVEL <= n made by the server
// itself when the select list is within a small expression language (LEVEL,
// ROWNUM, literals, binds, ||, + - * /, unary minus, parentheses, TO_CHAR
// without a format, HEXTORAW and UTL_RAW.CAST_TO_RAW of a text, SYSDATE,
// SYSTIMESTAMP). The values are the ones PostgreSQL gives for the
// translated statement (exact decimals, its scale of a quotient), and the
// rows the same bytes the row writers make of them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dialect/Dialect.h"
#include "protocol/Values.h"
#include "protocol/Wire.h"

namespace tsrv {

// One node of a select-list expression; operands are node indices.
struct GenNode {
    enum Kind : uint8_t {
        Level, Rownum, IntLit, RealLit, TextLit, NullLit, Bind, Sysdate, Systimestamp,
        Concat, Add, Sub, Mul, Div, Neg, ToChar, HexToRaw, CastToRaw,
    } kind = NullLit;
    int a = -1, b = -1;
    int64_t i = 0;      // IntLit
    __int128 m = 0;     // RealLit: the digits of the decimal literal
    int scale = 0;      // RealLit: digits after its point
    std::string s;      // TextLit
    int bind = 0;       // Bind: its number (from 1)
    bool varies = false;  // depends on the row (LEVEL or ROWNUM below it)
};

struct GeneratorPlan {
    std::vector<GenNode> nodes;
    std::vector<int> items;  // the root node of each select-list item
    bool strict = false;     // LEVEL < n
    int boundBind = 0;       // the bound is this bind (from 1), or
    double boundValue = 0;   // this literal
    int binds = 0;           // the binds of the statement
};

// The last level of CONNECT BY LEVEL <= bound (< bound when strict): the
// bound's floor (one below its ceiling), 0 for a NaN or one below 1. The
// server makes at most kMaxLevels rows of one generator: a larger bound
// (infinity too) is cut to that many.
constexpr int64_t kMaxLevels = 1000000000000;
int64_t LastLevel(double bound, bool strict);

// The plan of a statement the generator serves, or null (tokens of the
// Oracle text, as Tokenize gives them).
std::shared_ptr<const GeneratorPlan> PlanGenerator(const std::vector<Token>& tokens);

class RowGenerator {
public:
    // Null when the bind values ask for what only PostgreSQL does (a text in
    // arithmetic, a double's text, a bound that is not a number).
    // sysdate is the session's SYSDATE text for the statement (null: now).
    static std::unique_ptr<RowGenerator> Start(std::shared_ptr<const GeneratorPlan> plan,
                                               const std::vector<SqlValue>& binds, const std::string* sysdate);

    bool Done() const { return level_ > last_; }
    // The next row as values (throws SqlError as PostgreSQL would for it).
    std::vector<SqlValue> NextValues();
    // The column types rows are written in, once described.
    void SetColumns(const std::vector<ColumnType>& cols);
    // The next row as a row-data message.
    void Write(TtcWriter& w);
    // The last n rows made again (rows read ahead that a call wants in
    // another layout).
    void Rewind(int64_t n) { level_ = n < level_ ? level_ - n : 1; }

    // A value while a row is made: an exact decimal (digits m, scale
    // digits after the point), a double, a text or raw bytes pointing into
    // the generator.
    struct Value {
        enum Kind : uint8_t { Null, Dec, Real, Text, Raw } kind = Null;
        __int128 m = 0;
        int scale = 0;
        double d = 0;
        const char* p = nullptr;
        size_t n = 0;
    };

private:
    RowGenerator() = default;
    Value Eval(int node);
    Value Compute(int node);
    void Constants();
    SqlValue ToSql(const Value& v) const;

    std::shared_ptr<const GeneratorPlan> plan_;
    std::vector<SqlValue> binds_;
    std::string sysdate_, systimestamp_;
    int64_t level_ = 1, last_ = 0;
    bool constantsDone_ = false;
    std::vector<Value> constant_;      // per node that does not vary, once known
    std::vector<uint8_t> known_;
    std::vector<std::string> text_;    // per node: the text it made last
    std::vector<ColumnType> cols_;
    // per item: the bytes of a constant column in its type, when it has them
    std::vector<Bytes> fixed_;
    std::vector<uint8_t> hasFixed_;
    // per item: a column made straight from LEVEL (a NUMBER, its digits,
    // a text then its digits)
    enum class Shortcut : uint8_t { None, Level, Digits, PrefixDigits };
    std::vector<Shortcut> shortcut_;
    std::vector<std::string> scratch_;  // PrefixDigits: the text, then room for the digits
};

}  // namespace tsrv
