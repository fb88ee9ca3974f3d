/*
 * Builds the rows of queries shaped like SELECT list FROM DUAL CONNECT BY LEVEL <= n in process.
 * PlanGenerator parses the tokens into a flat array of expression nodes, operands ahead of their
 * users, and gives null for a query it does not serve. RowGenerator::Start checks that plan
 * against the actual binds, works out the last level, and gives null when a type or a magnitude is
 * out of reach. Rows then come as values from NextValues or as encoded bytes from Write, which
 * needs SetColumns first; both evaluate the nodes for level_ and then advance it. Text values
 * borrow their bytes from strings the generator or its plan holds, so a row is copied out before
 * the next one overwrites them.
 */
#include "dialect/RowGenerator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tsrv {

namespace {

using Toks = std::vector<Token>;

// Tests the kind as well as the text, so a quoted identifier "FROM" or a string literal is not
// mistaken for the keyword.
bool Is(const Token& t, const char* w) { return (t.kind == Token::Word || t.kind == Token::Punct) && t.upper == w; }

// Words that are no bare alias: keywords and what the translation rewrites.
bool RewrittenWord(const std::string& w) {
    // FROM has to be listed: in "SELECT LEVEL FROM DUAL" Alias looks at the word after LEVEL, and
    // without the entry it would swallow FROM as a column name and Run would then fail.
    static const char* const kWords[] = {
        "ROWID", "SYSDATE", "CURRENT_DATE", "SYSTIMESTAMP", "CURRENT_TIMESTAMP", "LOCALTIMESTAMP", "USER",
        "MINUS", "ROWNUM", "DBTIMEZONE", "SESSIONTIMEZONE", "DATE", "TIMESTAMP", "SYS", "LEVEL", "FROM",
        "SELECT", "WHERE", "CONNECT", "BY", "UNION", "INTERSECT", "EXCEPT", "ORDER", "GROUP", "HAVING", "INTO",
        "AND", "OR", "NOT", "NULL", "IS", "IN", "LIKE", "BETWEEN", "CASE", "WHEN", "THEN", "ELSE", "END", "AS",
        "DISTINCT", "ALL", "LIMIT", "OFFSET", "FETCH", "FOR", "WITH", "ON", "JOIN", "UID", "PRIOR", "START"};
    for (const char* k : kWords)
        if (w == k) return true;
    return false;
}

// Bounds on the expressions taken: deeper or larger ones are PostgreSQL's,
// so that reading and evaluating them stays within a small stack.
constexpr int kMaxDepth = 64;
// Also bounds the recursion of ShapeOf, ReachOf and Compute: a chain such as 1+1+1+... nests on
// its left side without adding to the parser's depth, so the depth limit alone would not stop it.
constexpr size_t kMaxNodes = 512;

// A recursive-descent reader of the select list with Oracle's precedence
// (the translated text groups the same way): unary minus, then * and /,
// then +, - and || from the left.
class Parser {
public:
    // The plan is filled while reading, so a failed Run leaves it half built; PlanGenerator drops
    // it in that case.
    Parser(const Toks& t, GeneratorPlan& plan) : t_(t), plan_(plan) {}

    // Accepts the statement only as a whole. Whatever follows the bound, for instance an AND or an
    // ORDER BY, leaves a token for the final At() and gives false.
    bool Run() {
        if (!Next("SELECT")) return false;
        for (;;) {
            int root = Sum();
            if (root < 0) return false;
            plan_.items.push_back(root);
            if (!Alias()) return false;
            if (Next(",")) continue;
            break;
        }
        if (!Next("FROM") || !Next("DUAL") || !Next("CONNECT") || !Next("BY")) return false;
        if (!Next("LEVEL") && !Next("ROWNUM")) return false;
        if (Next("<")) plan_.strict = true;
        else if (!Next("<=")) return false;
        if (At() == nullptr) return false;
        const Token& b = *At();
        if (b.kind == Token::Bind) {
            // Binds are numbered by their place in the text, and the bound is read last, so it
            // gets the highest number: SELECT :a || LEVEL ... <= :b gives :a 1 and :b 2. A name
            // used twice counts twice.
            plan_.boundBind = ++binds_;
        } else if (b.kind == Token::Number) {
            double v;
            bool isInt;
            __int128 m;
            int scale;
            // ParseNumber takes digits and a point, so a signed bound such as -1, or an expression
            // as the bound, is refused here or by the end-of-text test below.
            if (!b.upper.empty() || !ParseNumber(b.text, m, scale, isInt, v)) return false;
            plan_.boundValue = v;
        } else {
            return false;
        }
        ++pos_;
        return At() == nullptr;
    }

private:
    // Skips spaces first, so callers see significant tokens only. The pointer goes into t_, which
    // the parser does not change, so Primary can keep it after pos_ has moved on.
    const Token* At() {
        while (pos_ < t_.size() && t_[pos_].kind == Token::Space) ++pos_;
        return pos_ < t_.size() ? &t_[pos_] : nullptr;
    }
    bool Peek(const char* w) {
        const Token* k = At();
        return k && Is(*k, w);
    }
    // Consumes the token only when it matches; a failed try leaves the position as it was, so
    // alternatives can be tried one after another.
    bool Next(const char* w) {
        if (!Peek(w)) return false;
        ++pos_;
        return true;
    }

    // A numeric literal as PostgreSQL reads it: an integer, or a decimal
    // with its digits and scale (at most 30 digits, no exponent; others are
    // PostgreSQL's).
    static bool ParseNumber(const std::string& text, __int128& m, int& scale, bool& isInt, double& v) {
        int digits = 0, dots = 0;
        m = 0;
        scale = 0;
        for (char c : text) {
            if (c == 'e' || c == 'E') return false;
            if (c == '.') { ++dots; continue; }
            if (c < '0' || c > '9') return false;
            // The point is dropped from the digits and remembered as a scale: 12.50 gives m = 1250
            // and scale = 2. With 30 digits at most, m stays below 10^30, well inside the 128-bit
            // range of about 1.7 * 10^38.
            m = m * 10 + (c - '0');
            if (dots) ++scale;
            if (++digits > 30) return false;
        }
        if (dots > 1) return false;
        // An integer above 2147483647 is not refused: it becomes a RealLit with scale 0 and is
        // still exact. "3." has a point and so is a RealLit too.
        isInt = dots == 0 && m <= 2147483647;
        v = std::strtod(text.c_str(), nullptr);
        return true;
    }

    // Appends a node whose operands are already in the array, so an operand's index is lower than
    // its user's; Constants depends on that order. A node varies as soon as one operand does,
    // which makes LEVEL + 1 vary and 2 * 3 not. Gives -1 when the array is full.
    int Add(GenNode n) {
        if (plan_.nodes.size() >= kMaxNodes) return -1;
        if (n.a >= 0) n.varies = n.varies || plan_.nodes[static_cast<size_t>(n.a)].varies;
        if (n.b >= 0) n.varies = n.varies || plan_.nodes[static_cast<size_t>(n.b)].varies;
        plan_.nodes.push_back(std::move(n));
        return static_cast<int>(plan_.nodes.size() - 1);
    }
    int Binary(GenNode::Kind k, int a, int b) {
        // A failed operand arrives as -1 and is passed on, so the callers can nest the calls and
        // test the result once.
        if (a < 0 || b < 0) return -1;
        GenNode n;
        n.kind = k;
        n.a = a;
        n.b = b;
        return Add(std::move(n));
    }

    // Each nesting (parentheses, a function's argument, a unary minus)
    // counts against kMaxDepth; a chain of operators against kMaxNodes.
    struct Nest {
        // The destructor gives the level back on the early returns as well, so a refused branch
        // does not leave the count too high.
        explicit Nest(int& d) : depth(d) { ++depth; }
        ~Nest() { --depth; }
        int& depth;
    };

    // Reads the loosest operators, grouping from the left. 1 + 2 * LEVEL - 3 gives nodes 0: 1, 1:
    // 2, 2: LEVEL, 3: Mul(1, 2), 4: Add(0, 3), 5: 3, 6: Sub(4, 5), and 6 is the root returned. The
    // || operator shares this level with + and -.
    int Sum() {
        Nest nest(depth_);
        if (depth_ > kMaxDepth) return -1;
        int left = Product();
        for (;;) {
            if (left < 0) return -1;
            if (Next("+")) left = Binary(GenNode::Add, left, Product());
            else if (Next("-")) left = Binary(GenNode::Sub, left, Product());
            else if (Next("||")) left = Binary(GenNode::Concat, left, Product());
            else return left;
        }
    }
    // Groups from the left like Sum, so 8 / 4 * 2 is (8 / 4) * 2 = 4 and not 1.
    int Product() {
        int left = Unary();
        for (;;) {
            if (left < 0) return -1;
            if (Next("*")) left = Binary(GenNode::Mul, left, Unary());
            else if (Next("/")) left = Binary(GenNode::Div, left, Unary());
            else return left;
        }
    }
    // Binds tighter than * and /: -2 * 3 is read as (-2) * 3. Each minus recurses once, hence the
    // depth check here besides the one in Sum.
    int Unary() {
        if (!Next("-")) return Primary();
        Nest nest(depth_);
        if (depth_ > kMaxDepth) return -1;
        int a = Unary();
        if (a < 0) return -1;
        GenNode n;
        n.kind = GenNode::Neg;
        n.a = a;
        return Add(std::move(n));
    }
    int Primary() {
        const Token* k = At();
        if (!k) return -1;
        GenNode n;
        // The token is consumed before its kind is looked at, so the Peek and Next calls below
        // already see what follows it.
        ++pos_;
        switch (k->kind) {
            case Token::Number: {
                bool isInt;
                double v;
                if (!k->upper.empty() || !ParseNumber(k->text, n.m, n.scale, isInt, v)) return -1;
                n.kind = isInt ? GenNode::IntLit : GenNode::RealLit;
                if (isInt) n.i = static_cast<int64_t>(n.m);
                return Add(std::move(n));
            }
            case Token::String: {
                // Oracle treats the empty string literal as null, so it gets the null node and
                // arithmetic on it gives null instead of being refused as text.
                if (k->text == "''") { n.kind = GenNode::NullLit; return Add(std::move(n)); }
                n.kind = GenNode::TextLit;
                // Drops the outer quotes and halves the doubled ones: 'it''s' becomes it's. When a
                // quote is copied, the extra step skips its twin.
                for (size_t i = 1; i + 1 < k->text.size(); ++i) {
                    n.s.push_back(k->text[i]);
                    if (k->text[i] == '\'') ++i;  // a doubled quote
                }
                return Add(std::move(n));
            }
            case Token::Bind:
                n.kind = GenNode::Bind;
                // Must count in the same order as the bound in Run, since the number is the index,
                // from 1, into the binds given to Start.
                n.bind = ++binds_;
                return Add(std::move(n));
            case Token::Punct:
                if (k->text == "(") {
                    // Parentheses leave no node of their own; the grouping lives on in the shape
                    // of the tree.
                    int inner = Sum();
                    if (inner < 0 || !Next(")")) return -1;
                    return inner;
                }
                return -1;
            case Token::Word:
                if (Peek("(")) {
                    // One argument only: in TO_CHAR(LEVEL, '000') the comma stands where the
                    // closing parenthesis is expected, and the query is refused.
                    if (k->upper != "TO_CHAR" && k->upper != "HEXTORAW") return -1;
                    ++pos_;
                    int arg = Sum();
                    if (arg < 0 || !Next(")")) return -1;
                    n.kind = k->upper == "TO_CHAR" ? GenNode::ToChar : GenNode::HexToRaw;
                    n.a = arg;
                    return Add(std::move(n));
                }
                if (k->upper == "UTL_RAW" && Peek(".")) {
                    // UTL_RAW.CAST_TO_RAW(text)
                    ++pos_;
                    const Token* f = At();
                    if (!f || f->upper != "CAST_TO_RAW") return -1;
                    ++pos_;
                    if (!Next("(")) return -1;
                    int arg = Sum();
                    if (arg < 0 || !Next(")")) return -1;
                    n.kind = GenNode::CastToRaw;
                    n.a = arg;
                    return Add(std::move(n));
                }
                if (k->upper == "LEVEL") n.kind = GenNode::Level;
                else if (k->upper == "ROWNUM") n.kind = GenNode::Rownum;
                else if (k->upper == "SYSDATE") n.kind = GenNode::Sysdate;
                else if (k->upper == "SYSTIMESTAMP") n.kind = GenNode::Systimestamp;
                else return -1;
                // The start of the varies flag that Add spreads upwards. SYSDATE and SYSTIMESTAMP
                // count as constant because Start fixes their text once for the whole run.
                n.varies = n.kind == GenNode::Level || n.kind == GenNode::Rownum;
                // a qualified name (x.LEVEL) is not ours
                if (Peek(".")) return -1;
                return Add(std::move(n));
            default:
                return -1;
        }
    }
    // [AS] name or "name" after an item; a bare word that is a keyword or
    // that the translation reads otherwise is not taken.
    bool Alias() {
        // After AS a name is required, so a keyword or the end of the text there is a refusal.
        // Without AS the alias may be missing: nothing is consumed, and Run goes on to look for a
        // comma or FROM.
        bool as = Next("AS");
        const Token* k = At();
        if (!k) return !as;
        if (k->kind == Token::Quoted) { ++pos_; return true; }
        if (k->kind == Token::Word && !RewrittenWord(k->upper)) {
            ++pos_;
            return true;
        }
        return !as;
    }

    const Toks& t_;
    GeneratorPlan& plan_;
    size_t pos_ = 0;
    // Shared by the select list and the bound, so that the numbering runs on from one to the
    // other.
    int binds_ = 0;
    int depth_ = 0;
};

// What a node gives, known before its first value: a number (exact, or a
// double), a text, raw bytes, only null, or something the generator does not
// serve.
enum class Shape { Null, Number, Double, Text, Date, Raw, Unserved };

// A NUMBER bound as text counts as a number, and BindValue later reads its digits exactly. A text
// with another type code than VARCHAR or 0 is refused.
Shape BindShape(const SqlValue& v) {
    switch (v.kind) {
        case SqlValue::Null: return Shape::Null;
        case SqlValue::Int: return Shape::Number;
        case SqlValue::Real: return Shape::Double;
        case SqlValue::Text: return v.ora == kNumber ? Shape::Number : (v.ora == kVarchar || v.ora == 0 ? Shape::Text : Shape::Unserved);
        case SqlValue::Blob: return Shape::Raw;
    }
    return Shape::Unserved;
}

// Works out a node's type from its operands without computing it, so a query that cannot be served
// is refused before a row has been given out. It runs twice: in PlanGenerator with known false,
// and in Start with the real binds.
Shape ShapeOf(const GeneratorPlan& plan, int node, const std::vector<SqlValue>& binds, bool known) {
    const GenNode& n = plan.nodes[static_cast<size_t>(node)];
    switch (n.kind) {
        case GenNode::Level: case GenNode::Rownum: case GenNode::IntLit: case GenNode::RealLit: return Shape::Number;
        case GenNode::TextLit: return Shape::Text;
        case GenNode::Sysdate: case GenNode::Systimestamp: return Shape::Date;  // as an item only (its text is the session's)
        case GenNode::NullLit: return Shape::Null;
        case GenNode::Bind:
            // Null is the shape each operator below accepts, so an unknown bind does not rule out
            // a plan; Start repeats the check once the values are there.
            if (!known) return Shape::Null;  // any value: decided when the binds are there
            if (n.bind < 1 || static_cast<size_t>(n.bind) > binds.size()) return Shape::Unserved;
            return BindShape(binds[static_cast<size_t>(n.bind - 1)]);
        case GenNode::HexToRaw: case GenNode::CastToRaw: {
            Shape a = ShapeOf(plan, n.a, binds, known);
            return a == Shape::Text || a == Shape::Null ? Shape::Raw : Shape::Unserved;
        }
        case GenNode::Concat: case GenNode::ToChar: {
            Shape a = ShapeOf(plan, n.a, binds, known);
            // TO_CHAR has no second operand; Text stands in for it because it passes the tests
            // below.
            Shape b = n.kind == GenNode::Concat ? ShapeOf(plan, n.b, binds, known) : Shape::Text;
            // a double's and a date's texts are PostgreSQL's own
            if (a == Shape::Unserved || b == Shape::Unserved || a == Shape::Double || b == Shape::Double ||
                a == Shape::Date || b == Shape::Date)
                return Shape::Unserved;
            // A raw operand of || passes, as Compute writes it in hex, but under TO_CHAR it is
            // refused; Compute's ToChar branch thus meets decimals, texts and nulls.
            if (n.kind == GenNode::ToChar && a == Shape::Raw) return Shape::Unserved;
            return Shape::Text;
        }
        case GenNode::Neg: {
            Shape a = ShapeOf(plan, n.a, binds, known);
            return a == Shape::Null || a == Shape::Number || a == Shape::Double ? a : Shape::Unserved;
        }
        default: {  // arithmetic: a text in it is converted by PostgreSQL's rules
            // A null operand counts as a number here: NULL + 1 has the shape Number, although
            // Compute gives null for it.
            Shape a = ShapeOf(plan, n.a, binds, known), b = ShapeOf(plan, n.b, binds, known);
            if (a == Shape::Unserved || b == Shape::Unserved || a == Shape::Text || b == Shape::Text || a == Shape::Raw ||
                b == Shape::Raw || a == Shape::Date || b == Shape::Date)
                return Shape::Unserved;
            if (a == Shape::Double || b == Shape::Double) return Shape::Double;
            return Shape::Number;
        }
    }
}

using Value = RowGenerator::Value;

// Whether a constant column's bytes are made once.
constexpr uint8_t kUntried = 0, kFixed = 1, kNotFixed = 2;

constexpr int kMaxScale = 1000;

// An exact decimal is m / 10^scale, so 12.50 is m = 1250 with scale 2. The scale is kept as given,
// trailing zeros included, because the scale of later results is derived from it.
Value DecValue(__int128 m, int scale) { Value v; v.kind = Value::Dec; v.m = m; v.scale = scale; return v; }
Value IntValue(int64_t i) { return DecValue(i, 0); }
Value RealValue(double d) { Value v; v.kind = Value::Real; v.d = d; return v; }
// Points at the string's bytes without copying them: the string must outlive the value and stay
// unchanged while it is in use.
Value TextValue(const std::string& s) { Value v; v.kind = Value::Text; v.p = s.data(); v.n = s.size(); return v; }
Value RawValue(const std::string& s) { Value v; v.kind = Value::Raw; v.p = s.data(); v.n = s.size(); return v; }

[[noreturn]] void Overflow() { throw OraErr(1426, "numeric overflow"); }

__int128 Pow10(int k) {
    // 10^38 is the largest power of ten a signed 128-bit integer holds; 10^39 would overflow in
    // the loop, so it is reported beforehand.
    if (k < 0 || k > 38) Overflow();
    __int128 p = 1;
    for (int i = 0; i < k; ++i) p *= 10;
    return p;
}

// Raises m by a power of ten to bring it to a larger scale: 1.5 held as 15 with scale 1 becomes
// 150 for scale 2. A product outside 128 bits raises the overflow error instead of wrapping.
__int128 Scaled(__int128 m, int by) {
    __int128 r;
    if (__builtin_mul_overflow(m, Pow10(by), &r)) Overflow();
    return r;
}

// Takes decimals and doubles only; Compute has already returned for nulls, and ShapeOf has refused
// texts and raws in arithmetic.
double AsDouble(const Value& v) {
    if (v.kind == Value::Real) return v.d;
    return static_cast<double>(static_cast<long double>(v.m) / static_cast<long double>(Pow10(std::min(v.scale, 38))));
}

// Decimal digits of |m| (m != 0).
int DigitCount(__int128 m) {
    if (m < 0) m = -m;
    int n = 0;
    while (m > 0) { m /= 10; ++n; }
    return n;
}

// PostgreSQL's weight (in base 10000 digits) and first base-10000 digit of
// a decimal; 0 and 0 for zero.
void Weight(const Value& v, int& weight, int& first) {
    if (v.m == 0) { weight = 0; first = 0; return; }
    const int e10 = DigitCount(v.m) - 1 - v.scale;  // the power of ten of the first digit
    // Rounds towards minus infinity, which plain division would not do below 1. 12345.67 has e10 =
    // 4 and weight 1; 0.05 has e10 = -2 and weight -1.
    weight = e10 >= 0 ? e10 / 4 : -((-e10 + 3) / 4);
    // the digits of |v| from 10000^weight on
    const int keep = e10 - 4 * weight + 1;          // 1 to 4 digits
    __int128 a = v.m < 0 ? -v.m : v.m;
    const int drop = DigitCount(a) - keep;
    // With fewer digits than needed, zeros are added on the right. 12345.67 keeps 1 digit, so
    // 1234567 / 10^6 = 1; 0.05 keeps 3, so 5 * 10^2 = 500, that is 500 / 10000.
    first = static_cast<int>(drop > 0 ? a / Pow10(drop) : a * Pow10(-drop));
}

// a / b with the result scale PostgreSQL's numeric division picks (at least
// 16 significant digits, no fewer decimals than either operand), rounded
// half away from zero.
Value Divide(const Value& a, const Value& b) {
    if (b.m == 0) throw OraErr(1476, "divisor is equal to zero");
    int w1, f1, w2, f2;
    Weight(a, w1, f1);
    Weight(b, w2, f2);
    int qweight = w1 - w2;
    // When the dividend's first digit is not the larger one, the quotient is taken to start one
    // base-10000 digit lower. For 1 / 3 both weights are 0 and 1 <= 3, so qweight is -1 and rscale
    // becomes 16 + 4 = 20; 10 / 4 keeps qweight 0 and rscale 16.
    if (f1 <= f2) --qweight;
    int rscale = 16 - qweight * 4;
    rscale = std::max({rscale, a.scale, b.scale, 0});
    rscale = std::min(rscale, kMaxScale);
    // a.m * 10^(rscale - a.scale + b.scale) / b.m
    const int shift = rscale - a.scale + b.scale;
    __int128 num = a.m, den = b.m;
    // The scaling is done on whichever side keeps it a multiplication, so no digit is lost before
    // the one division. For 1 / 3 the shift is 20 and num becomes 10^20.
    if (shift >= 0) num = Scaled(num, shift);
    else den = Scaled(den, -shift);
    __int128 q = num / den, r = num % den;
    __int128 ar = r < 0 ? -r : r, ad = den < 0 ? -den : den;
    // The division truncates towards zero, so rounding moves q away from zero. The sign comes from
    // the operands because q itself can be 0. For 2 / 3 the remainder 2 doubled is 4 >= 3, and the
    // last digit goes from 6 to 7.
    if (ar * 2 >= ad) q += ((num < 0) != (den < 0)) ? -1 : 1;
    return DecValue(q, rscale);
}

// Oracle's text of an exact decimal: no trailing zeros, no zero before the
// point ("3", ".5", "-.25").
void AppendDecText(const Value& v, std::string& out) {
    __int128 m = v.m;
    int scale = v.scale;
    // Only zeros after the point go: 12.50 (1250, scale 2) becomes 125 with scale 1, while 100
    // with scale 0 keeps its zeros. A zero of whatever scale ends up as "0".
    while (scale > 0 && m % 10 == 0) { m /= 10; --scale; }
    if (m == 0) { out += '0'; return; }
    const bool neg = m < 0;
    if (neg) m = -m;
    char digits[48];
    int n = 0;
    while (m > 0) { digits[n++] = static_cast<char>('0' + static_cast<int>(m % 10)); m /= 10; }
    if (neg) out += '-';
    // No digit stands before the point, so the gap is filled with zeros: 5 with scale 2 has n = 1
    // and gets one, giving ".05".
    if (scale >= n) {
        out += '.';
        out.append(static_cast<size_t>(scale - n), '0');
        for (int i = n - 1; i >= 0; --i) out += digits[i];
        return;
    }
    for (int i = n - 1; i >= 0; --i) {
        out += digits[i];
        // digits is in reverse order, so index scale is the units digit and the point follows it:
        // 125 with scale 1 gives "12.5". The test i > 0 keeps a whole number from ending in a
        // point.
        if (i == scale && i > 0) out += '.';
    }
}

// Puts back the zero AppendDecText leaves out, ".5" to "0.5" and "-.25" to "-0.25", for the text
// that ToSql hands out as a NUMBER. The text has at least one character, so s[0] exists.
std::string DecText(const Value& v) {
    std::string s;
    AppendDecText(v, s);
    if (s[0] == '.') s.insert(s.begin(), '0');
    if (s.size() > 1 && s[0] == '-' && s[1] == '.') s.insert(s.begin() + 1, '0');
    return s;
}

// The NUMBER image of an exact decimal (at most 20 base-100 digits; 0 when
// it has more, which EncodeNumber rounds).
size_t DecImage(__int128 m, int scale, uint8_t* out) {
    // Zero has a one-byte image of its own; the digit loop below would find no digit to write for
    // it. The buffer must have room for 21 bytes, the longest image made here.
    if (m == 0) { out[0] = 0x80; return 1; }
    const bool negative = m < 0;
    unsigned __int128 a = negative ? static_cast<unsigned __int128>(-m) : static_cast<unsigned __int128>(m);
    while (scale > 0 && a % 10 == 0) { a /= 10; --scale; }
    // Base-100 digits have to line up with the decimal point, so the scale is made even: 12.5 goes
    // from 125 with scale 1 to 1250 with scale 2, which splits into 12 and 50.
    if (scale % 2 != 0) { a *= 10; ++scale; }
    uint8_t d[24];
    int nd = 0;
    while (a > 0) {
        if (nd >= 24) return 0;
        d[nd++] = static_cast<uint8_t>(a % 100);
        a /= 100;
    }
    int lo = 0;
    while (lo < nd && d[lo] == 0) ++lo;
    // lo has passed the low zero pairs, which the image leaves out: 100 splits into 1 and 0 and
    // keeps only the 1. What counts against the limit of 20 is the remaining digits.
    if (nd - lo > 20) return 0;
    const int exp100 = nd - 1 - scale / 2;
    // Within these limits the first byte lies in 128 to 255 for positive numbers and in 0 to 127
    // for negative ones, so the two ranges never meet.
    if (exp100 > 62 || exp100 < -65) return 0;
    size_t k = 0;
    // 12.5 has exp100 = 2 - 1 - 1 = 0 and gives the bytes 193, 13, 51. For -12.5 the digits are
    // complemented and a closing 102 follows: 62, 89, 51, 102. The 102 is left out when 20 digits
    // are already there.
    out[k++] = static_cast<uint8_t>(negative ? 62 - exp100 : 193 + exp100);
    for (int i = nd - 1; i >= lo; --i) out[k++] = static_cast<uint8_t>(negative ? 101 - d[i] : d[i] + 1);
    if (negative && nd - lo < 20) out[k++] = 102;
    return k;
}

// Turns a bind into a value. For a text or a blob the result points into b, so b has to stay
// alive.
Value BindValue(const SqlValue& b) {
    if (b.kind == SqlValue::Int) return IntValue(b.i);
    if (b.kind == SqlValue::Real) return RealValue(b.d);
    if (b.kind == SqlValue::Text && b.ora == kNumber) {
        // the decimal text of a bound NUMBER
        Value v;
        v.kind = Value::Dec;
        bool neg = false, point = false;
        int digits = 0;
        for (char c : b.s) {
            if (c == '-') neg = true;
            else if (c == '.') point = true;
            else if (c >= '0' && c <= '9') {
                // 36 digits stay below 10^36 and so inside 128 bits. "-12.50" is read as 1250 with
                // scale 2, and the sign is applied at the end.
                if (++digits > 36) Overflow();
                v.m = v.m * 10 + (c - '0');
                if (point) ++v.scale;
            } else {
                // An exponent ends here too, but Start does not let one get this far: ReachOf
                // clears fits for a NUMBER text containing e or E.
                Overflow();
            }
        }
        if (neg) v.m = -v.m;
        return v;
    }
    if (b.kind == SqlValue::Text) return TextValue(b.s);
    if (b.kind == SqlValue::Blob) return RawValue(b.s);
    return Value{};
}

// Exact decimals stay within 128 bits: every value below 10^18 in magnitude
// with at most 18 digits after the point (a quotient's digits then too).
struct Reach {
    double magnitude = 0;
    int scale = 0;
};
constexpr double kMaxMagnitude = 1e18;
constexpr int kMaxDecScale = 18;

// Walks the tree for an upper bound on each number's size and scale, with LEVEL at its largest
// value, last. The flag fits is only ever cleared, so one call per item with the same flag checks
// the whole list. It indexes binds without a test, so Start compares the count first.
Reach ReachOf(const GeneratorPlan& plan, int node, const std::vector<SqlValue>& binds, int64_t last, bool& fits) {
    const GenNode& n = plan.nodes[static_cast<size_t>(node)];
    Reach r;
    auto check = [&fits](const Reach& x) {
        // Written as a negated less-than so that a NaN fails as well. LEVEL * 1000000000000000
        // passes with last = 999 (9.99 * 10^17) and is refused with last = 1000, which reaches
        // 10^18.
        if (!(x.magnitude < kMaxMagnitude) || x.scale > kMaxDecScale) fits = false;
        return x;
    };
    switch (n.kind) {
        case GenNode::Level: case GenNode::Rownum: r.magnitude = static_cast<double>(last); return check(r);
        case GenNode::IntLit: r.magnitude = std::fabs(static_cast<double>(n.i)); return check(r);
        case GenNode::RealLit:
            r.magnitude = std::fabs(static_cast<double>(n.m)) / std::pow(10.0, n.scale);
            r.scale = n.scale;
            return check(r);
        case GenNode::Bind: {
            const SqlValue& b = binds[static_cast<size_t>(n.bind - 1)];
            if (b.kind == SqlValue::Int) r.magnitude = std::fabs(static_cast<double>(b.i));
            else if (b.kind == SqlValue::Text && b.ora == kNumber) {
                r.magnitude = std::fabs(std::strtod(b.s.c_str(), nullptr));
                size_t dot = b.s.find('.');
                r.scale = dot == std::string::npos ? 0 : static_cast<int>(b.s.size() - dot - 1);
                if (b.s.find_first_of("eE") != std::string::npos) fits = false;
            }
            return check(r);
        }
        case GenNode::Neg: return ReachOf(plan, n.a, binds, last, fits);
        case GenNode::Add: case GenNode::Sub: case GenNode::Mul: case GenNode::Div: {
            Reach a = ReachOf(plan, n.a, binds, last, fits), b = ReachOf(plan, n.b, binds, last, fits);
            if (n.kind == GenNode::Mul) { r.magnitude = a.magnitude * b.magnitude; r.scale = a.scale + b.scale; }
            // a divisor other than zero is at least 10^-scale
            else if (n.kind == GenNode::Div) { r.magnitude = a.magnitude * std::pow(10.0, b.scale); r.scale = std::max(a.scale, b.scale); }
            else { r.magnitude = a.magnitude + b.magnitude; r.scale = std::max(a.scale, b.scale); }
            return check(r);
        }
        case GenNode::Concat:
            // The text itself has no magnitude, but the numbers inside it are still computed
            // exactly, so the operands are walked for their effect on fits.
            ReachOf(plan, n.a, binds, last, fits);
            ReachOf(plan, n.b, binds, last, fits);
            return r;
        case GenNode::ToChar: case GenNode::HexToRaw: case GenNode::CastToRaw:
            ReachOf(plan, n.a, binds, last, fits);
            return r;
        default: return r;
    }
}

}  // namespace

// A bound of 10 gives 9 levels when strict and 10 otherwise; 10.5 gives 10 either way, as
// ceil(10.5) - 1 = 10. NaN and bounds that allow no level 1 give 0.
int64_t LastLevel(double bound, bool strict) {
    if (std::isnan(bound)) return 0;
    const double last = strict ? std::ceil(bound) - 1 : std::floor(bound);
    if (!(last >= 1)) return 0;
    // The cap comes before the cast because converting a double too large for int64_t is
    // undefined.
    if (last >= static_cast<double>(kMaxLevels)) return kMaxLevels;
    return static_cast<int64_t>(last);
}

// Needs the tokens only, not the bind values, and the result is const and shared: what depends on
// one execution is kept in the RowGenerator.
std::shared_ptr<const GeneratorPlan> PlanGenerator(const std::vector<Token>& tokens) {
    auto plan = std::make_shared<GeneratorPlan>();
    Parser p(tokens, *plan);
    if (!p.Run()) return nullptr;
    int binds = plan->boundBind;
    // The highest bind number is the count the caller must supply, since the numbers run from 1
    // without gaps.
    for (const GenNode& n : plan->nodes) binds = std::max(binds, n.bind);
    plan->binds = binds;
    // texts in arithmetic (other than binds) are never the generator's
    const std::vector<SqlValue> unknown;
    for (int item : plan->items)
        if (ShapeOf(*plan, item, unknown, false) == Shape::Unserved) return nullptr;
    return plan;
}

std::unique_ptr<RowGenerator> RowGenerator::Start(std::shared_ptr<const GeneratorPlan> plan,
                                                  const std::vector<SqlValue>& binds, const std::string* sysdate) {
    if (!plan) return nullptr;
    // Must come before ReachOf and the reading of the bound, which index binds directly.
    if (static_cast<size_t>(plan->binds) > binds.size()) return nullptr;
    for (int item : plan->items)
        if (ShapeOf(*plan, item, binds, true) == Shape::Unserved) return nullptr;
    // the bound as the series reads it
    double bound = plan->boundValue;
    // A bound given as plain text or as a blob is refused. A null bound becomes -1, which
    // LastLevel turns into no rows.
    if (plan->boundBind > 0) {
        const SqlValue& b = binds[static_cast<size_t>(plan->boundBind - 1)];
        if (b.kind == SqlValue::Int) bound = static_cast<double>(b.i);
        else if (b.kind == SqlValue::Real) bound = b.d;
        else if (b.kind == SqlValue::Text && b.ora == kNumber) bound = std::strtod(b.s.c_str(), nullptr);
        else if (b.kind != SqlValue::Null) return nullptr;
        else bound = -1;  // null: no rows
    }
    const int64_t last = LastLevel(bound, plan->strict);
    // values beyond the exact decimals it keeps: PostgreSQL's
    bool fits = true;
    for (int item : plan->items) ReachOf(*plan, item, binds, last, fits);
    if (!fits) return nullptr;
    std::unique_ptr<RowGenerator> g(new RowGenerator());
    g->last_ = last;
    // The plan is moved only now because the checks above still read it. From here on the
    // generator keeps it alive, and with it the literal strings that values point to.
    g->plan_ = std::move(plan);
    g->binds_ = binds;
    g->sysdate_ = sysdate ? *sysdate : FormatDateTime(NowLocal(false), false, false);
    // Read once at the start, so the rows of one run show the same time.
    g->systimestamp_ = FormatDateTime(NowLocal(true), true, true);
    g->constant_.resize(g->plan_->nodes.size());
    g->known_.assign(g->plan_->nodes.size(), 0);
    // One slot per node, sized once: operands and their user never write to the same string, and
    // the cached constants can go on pointing into their slots.
    g->text_.resize(g->plan_->nodes.size());
    return g;
}

// The values that do not change from row to row, made when the first row is.
// (operands come before the nodes that use them, so each is made once)
void RowGenerator::Constants() {
    // Doing this at the first row rather than in Start means that an error in a constant, such as
    // 1 / 0, is raised when a row is asked for. The flag is set last, so after an error the next
    // call tries again.
    if (constantsDone_) return;
    for (size_t k = 0; k < plan_->nodes.size(); ++k) {
        if (plan_->nodes[k].varies) continue;
        constant_[k] = Compute(static_cast<int>(k));
        known_[k] = 1;
    }
    constantsDone_ = true;
}

// The way operands are read: a constant comes from the cache, and a node that varies is computed
// anew for the current level_.
Value RowGenerator::Eval(int node) {
    if (known_[static_cast<size_t>(node)]) return constant_[static_cast<size_t>(node)];
    return Compute(node);
}

// Computes one node for the current level_. A text or raw result may lie in the node's own slot,
// where it lasts until the same node is computed again.
Value RowGenerator::Compute(int node) {
    const GenNode& n = plan_->nodes[static_cast<size_t>(node)];
    std::string& text = text_[static_cast<size_t>(node)];
    switch (n.kind) {
        case GenNode::Level: case GenNode::Rownum: return IntValue(level_);
        case GenNode::IntLit: return IntValue(n.i);
        case GenNode::RealLit: return DecValue(n.m, n.scale);
        case GenNode::TextLit: return TextValue(n.s);
        case GenNode::NullLit: return Value{};
        case GenNode::Sysdate: return TextValue(sysdate_);
        case GenNode::Systimestamp: return TextValue(systimestamp_);
        case GenNode::Bind: {
            Value v = BindValue(binds_[static_cast<size_t>(n.bind - 1)]);
            if (v.kind == Value::Text || v.kind == Value::Raw) {
                text = binds_[static_cast<size_t>(n.bind - 1)].s;
                v.p = text.data();
                v.n = text.size();
            }
            return v;
        }
        case GenNode::Concat: {
            // Oracle's ||: a null is an empty text, and an empty result is null
            Value a = Eval(n.a), b = Eval(n.b);
            text.clear();
            // Numbers are written in Oracle's form and raws in hex; a null adds nothing. 'A' ||
            // LEVEL gives "A7" at level 7, and NULL || LEVEL gives "7". A double does not get
            // here, as ShapeOf refuses it.
            for (const Value* x : {&a, &b}) {
                if (x->kind == Value::Text) text.append(x->p, x->n);
                else if (x->kind == Value::Dec) AppendDecText(*x, text);
                else if (x->kind == Value::Raw) text += Hex(reinterpret_cast<const uint8_t*>(x->p), x->n);
            }
            if (text.empty()) return Value{};
            return TextValue(text);
        }
        case GenNode::ToChar: {
            Value a = Eval(n.a);
            if (a.kind == Value::Null) return a;
            text.clear();
            if (a.kind == Value::Dec) {
                AppendDecText(a, text);
            } else {
                text.assign(a.p, a.n);
            }
            if (text.empty()) return Value{};
            return TextValue(text);
        }
        case GenNode::HexToRaw: {
            Value a = Eval(n.a);
            if (a.kind == Value::Null) return a;
            std::string hex(a.p, a.n);
            // An odd number of hex digits gets a leading zero, so "ABC" is read as 0A BC.
            if (hex.size() % 2) hex.insert(hex.begin(), '0');
            Bytes bytes;
            if (!FromHex(hex, bytes)) throw OraErr(1465, "invalid hex number");
            text.assign(bytes.begin(), bytes.end());
            if (text.empty()) return Value{};
            return RawValue(text);
        }
        case GenNode::CastToRaw: {
            Value a = Eval(n.a);
            if (a.kind == Value::Null) return a;
            text.assign(a.p, a.n);
            return RawValue(text);
        }
        case GenNode::Neg: {
            const GenNode& child = plan_->nodes[static_cast<size_t>(n.a)];
            // a negated literal is a literal of its own
            if (child.kind == GenNode::IntLit) return IntValue(-child.i);
            if (child.kind == GenNode::RealLit) return DecValue(-child.m, child.scale);
            Value a = Eval(n.a);
            if (a.kind == Value::Null) return a;
            if (a.kind == Value::Real) return RealValue(-a.d);
            return DecValue(-a.m, a.scale);
        }
        default: break;
    }
    // arithmetic as PostgreSQL's numeric does it: exact, the sum's scale the
    // larger one, the product's the two added; with a double, doubles
    Value a = Eval(n.a), b = Eval(n.b);
    // The null test comes before the division, so NULL / 0 is null and raises no error.
    if (a.kind == Value::Null || b.kind == Value::Null) return Value{};
    if (a.kind == Value::Real || b.kind == Value::Real) {
        const double x = AsDouble(a), y = AsDouble(b);
        if (n.kind == GenNode::Div) {
            if (y == 0) throw OraErr(1476, "divisor is equal to zero");
            return RealValue(x / y);
        }
        return RealValue(n.kind == GenNode::Add ? x + y : n.kind == GenNode::Sub ? x - y : x * y);
    }
    if (n.kind == GenNode::Div) return Divide(a, b);
    if (n.kind == GenNode::Mul) {
        __int128 r;
        if (__builtin_mul_overflow(a.m, b.m, &r)) Overflow();
        // 1.5 * 0.25 is 15 * 25 = 375 with scale 1 + 2 = 3, that is 0.375. Trailing zeros are left
        // in until the value is written.
        return DecValue(r, a.scale + b.scale);
    }
    const int scale = std::max(a.scale, b.scale);
    // Both sides are brought to the larger scale before adding: 1.5 + 2.25 becomes 150 + 225 = 375
    // with scale 2, that is 3.75. One of the two shifts is 0, and neither is negative.
    const __int128 x = Scaled(a.m, scale - a.scale), y = Scaled(b.m, scale - b.scale);
    __int128 r;
    if (n.kind == GenNode::Add ? __builtin_add_overflow(x, y, &r) : __builtin_sub_overflow(x, y, &r)) Overflow();
    return DecValue(r, scale);
}

// Copies text and raw bytes out of the slots, so the result stays valid when the next row
// overwrites them.
SqlValue RowGenerator::ToSql(const Value& v) const {
    switch (v.kind) {
        case Value::Dec: {
            // A scale above 0 takes the text path even for a whole value: 3.0 becomes the NUMBER
            // text "3". The same goes for integers outside 64 bits.
            if (v.scale == 0 && v.m >= INT64_MIN && v.m <= INT64_MAX) return SqlValue::OfInt(static_cast<int64_t>(v.m));
            SqlValue x = SqlValue::OfText(DecText(v));
            x.ora = kNumber;
            return x;
        }
        case Value::Real: {
            SqlValue x = SqlValue::OfReal(v.d);
            x.ora = kBinaryDouble;
            return x;
        }
        case Value::Text: return SqlValue::OfText(std::string(v.p, v.n));
        case Value::Raw: return SqlValue::OfBlob(std::string(v.p, v.n));
        default: return SqlValue{};
    }
}

// Does not compare level_ with last_; stopping after the last level is up to the caller. level_
// moves on only when the whole row is made, so an error leaves the generator on the same level.
std::vector<SqlValue> RowGenerator::NextValues() {
    Constants();
    std::vector<SqlValue> row;
    row.reserve(plan_->items.size());
    for (int item : plan_->items) row.push_back(ToSql(Eval(item)));
    ++level_;
    return row;
}

void RowGenerator::SetColumns(const std::vector<ColumnType>& cols) {
    cols_ = cols;
    // Images made for earlier column types no longer hold, so the constant columns go back to
    // untried and Write makes them again for the new types.
    fixed_.assign(plan_->items.size(), Bytes{});
    hasFixed_.assign(plan_->items.size(), kUntried);
    // the common columns of generated rows get their images without the
    // general evaluation: the same values, made in fewer steps
    shortcut_.assign(plan_->items.size(), Shortcut::None);
    scratch_.assign(plan_->items.size(), std::string());
    auto isLevel = [this](int node) {
        const GenNode::Kind k = plan_->nodes[static_cast<size_t>(node)].kind;
        return k == GenNode::Level || k == GenNode::Rownum;
    };
    for (size_t k = 0; k < plan_->items.size() && k < cols_.size(); ++k) {
        const GenNode& n = plan_->nodes[static_cast<size_t>(plan_->items[k])];
        const ColumnType& t = cols_[k];
        const bool text = t.oraType == kVarchar && t.csfrm != 2;
        if (t.oraType == kNumber && isLevel(plan_->items[k])) {
            shortcut_[k] = Shortcut::Level;
        } else if (text && n.kind == GenNode::ToChar && isLevel(n.a)) {
            shortcut_[k] = Shortcut::Digits;
        } else if (text && n.kind == GenNode::Concat && isLevel(n.b) &&
                   plan_->nodes[static_cast<size_t>(n.a)].kind == GenNode::TextLit &&
                   plan_->nodes[static_cast<size_t>(n.a)].s.size() <= 200) {
            // The prefix of 200 bytes at most plus the digits of a 64-bit level stays under 252,
            // so the length fits the single byte Write puts in front. The prefix is stored once
            // here, and Write then replaces only the digits behind it.
            shortcut_[k] = Shortcut::PrefixDigits;
            scratch_[k] = plan_->nodes[static_cast<size_t>(n.a)].s;
        }
    }
}

// Encodes one row for the current level_ and appends it to w. It first collects a piece per column
// and their total size, then copies them in one go; nothing reaches w.buf before that, so an error
// during evaluation leaves it as it was. SetColumns must have set the types.
void RowGenerator::Write(TtcWriter& w) {
    Constants();
    const size_t n = std::min(cols_.size(), plan_->items.size());
    // each column's head (a length byte and a NUMBER or DATE image, or a
    // null) and body (a text's bytes), as the row writers make them; a
    // value without such an image sends the row through WriteRow
    struct Piece {
        // Room for the length byte and the longest NUMBER image of DecImage, 1 + 21 bytes.
        uint8_t head[24];
        uint8_t headLength;
        const uint8_t* body;
        size_t bodyLength;
    };
    Piece pieces[64];
    std::vector<Piece> many;
    Piece* pc = pieces;
    if (n > 64) {
        many.resize(n);
        pc = many.data();
    }
    // Starts at 1 for the byte written ahead of the columns. The branches that continue add their
    // own size, as they skip the addition at the end of the loop.
    size_t total = 1;
    bool whole = true;
    for (size_t k = 0; k < n && whole; ++k) {
        const ColumnType& t = cols_[k];
        Piece& p = pc[k];
        p.body = nullptr;
        p.bodyLength = 0;
        p.headLength = 0;
        const int item = plan_->items[k];
        if (hasFixed_[k] == kUntried && !plan_->nodes[static_cast<size_t>(item)].varies) {
            // a constant column: its bytes once for every row, as WriteRow
            // gives them (a value it refuses stays to fail row by row)
            hasFixed_[k] = kNotFixed;
            try {
                TtcWriter one;
                WriteRow({ToSql(Eval(item))}, {t}, one);
                // WriteRow made a row of one column; its first byte belongs to the row and not to
                // the column, so it is left out. Write puts that byte in once for the whole row.
                fixed_[k].assign(one.buf.begin() + 1, one.buf.end());
                hasFixed_[k] = kFixed;
            } catch (const SqlError&) {
            }
        }
        if (hasFixed_[k] == kFixed) {
            p.body = fixed_[k].data();
            p.bodyLength = fixed_[k].size();
            total += p.bodyLength;
            continue;
        }
        switch (shortcut_[k]) {
            case Shortcut::Level:
                p.head[0] = static_cast<uint8_t>(IntegerNumberImage(level_, p.head + 1));
                p.headLength = static_cast<uint8_t>(1 + p.head[0]);
                total += p.headLength;
                continue;
            case Shortcut::Digits: case Shortcut::PrefixDigits: {
                // the text of an integer: its decimal digits
                std::string& sb = scratch_[k];
                const size_t prefix = shortcut_[k] == Shortcut::Digits ? 0 : plan_->nodes[static_cast<size_t>(
                                          plan_->nodes[static_cast<size_t>(item)].a)].s.size();
                // 24 places are enough for the digits of a 64-bit integer. Resizing keeps the
                // prefix, and it is done before data() is taken, so the body pointer below stays
                // valid.
                sb.resize(prefix + 24);
                auto r = std::to_chars(sb.data() + prefix, sb.data() + sb.size(), level_);
                const size_t len = static_cast<size_t>(r.ptr - sb.data());
                // For 'ROW' || LEVEL at level 12 the digits go in at offset 3, len is 5, and the
                // column is the byte 5 followed by ROW12, 6 bytes in total.
                p.head[0] = static_cast<uint8_t>(len);
                p.headLength = 1;
                p.body = reinterpret_cast<const uint8_t*>(sb.data());
                p.bodyLength = len;
                total += 1 + len;
                continue;
            }
            case Shortcut::None:
                break;
        }
        const Value v = Eval(item);
        switch (v.kind) {
            case Value::Null:
                p.head[0] = 0;
                p.headLength = 1;
                if (t.oraType == kLong || t.oraType == kLongRaw) { p.head[1] = 0; p.head[2] = 0; p.headLength = 3; }
                break;
            case Value::Dec: {
                if (t.oraType != kNumber) { whole = false; break; }
                const size_t len = DecImage(v.m, v.scale, p.head + 1);
                // DecImage gives 0 for a number with too many digits; the whole row then goes
                // through WriteRow.
                if (len == 0) { whole = false; break; }
                p.head[0] = static_cast<uint8_t>(len);
                p.headLength = static_cast<uint8_t>(1 + len);
                break;
            }
            case Value::Text:
                // Texts above 252 bytes and columns with csfrm 2 are not encoded here and send the
                // row to WriteRow.
                if (t.oraType == kVarchar && t.csfrm != 2 && v.n <= 252) {
                    p.head[0] = static_cast<uint8_t>(v.n);
                    p.headLength = 1;
                    p.body = reinterpret_cast<const uint8_t*>(v.p);
                    p.bodyLength = v.n;
                } else if (t.oraType == kDate && DateTextImage(std::string_view(v.p, v.n), p.head + 1)) {
                    p.head[0] = 7;
                    p.headLength = 8;
                } else {
                    whole = false;
                }
                break;
            default:
                whole = false;
                break;
        }
        total += p.headLength + p.bodyLength;
    }
    if (!whole) {
        std::vector<SqlValue> row;
        row.reserve(plan_->items.size());
        // Evaluates the items once more. level_ has not moved yet, so the values are those the
        // pieces were made from, and the pieces are dropped.
        for (int item : plan_->items) row.push_back(ToSql(Eval(item)));
        WriteRow(row, cols_, w);
        ++level_;
        return;
    }
    Bytes& buf = w.buf;
    const size_t at = buf.size();
    // Grows the buffer once by the exact sum of the pieces. The copying below has no bounds check,
    // so total must match what each branch above recorded.
    buf.resize(at + total);
    uint8_t* out = buf.data() + at;
    *out++ = 7;
    for (size_t k = 0; k < n; ++k) {
        const Piece& p = pc[k];
        if (p.headLength) {
            std::memcpy(out, p.head, p.headLength);
            out += p.headLength;
        }
        // A null or a NUMBER has no body and its pointer is null, so the copy is skipped; a
        // constant column is the reverse, with no head and its whole image as the body.
        if (p.bodyLength) {
            std::memcpy(out, p.body, p.bodyLength);
            out += p.bodyLength;
        }
    }
    ++level_;
}

}  // namespace tsrv
