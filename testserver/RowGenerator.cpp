/*
 * Makes the rows of a SELECT from DUAL with CONNECT BY LEVEL or ROWNUM directly, without stepping
 * a SQLite statement. PlanGenerator reads the tokens into a flat list of expression nodes, or
 * gives null when the text has another form. Start checks that plan against the actual binds and
 * settles the row limit and the current time. Rows then come from NextValues as values or, once
 * SetColumns has been called, from Write as message bytes. Both advance the shared level_ by one
 * per row, and nodes that do not depend on it are evaluated once.
 */
#include "RowGenerator.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tsrv {

namespace {

using Toks = std::vector<Token>;

// Only words and punctuation can match, so a quoted "FROM" or a string 'FROM' is not mistaken for
// the keyword.
bool Is(const Token& t, const char* w) { return (t.kind == Token::Word || t.kind == Token::Punct) && t.upper == w; }

// Words the SQL translation rewrites: as a bare alias they would not stay
// what they are here.
bool RewrittenWord(const std::string& w) {
    // FROM is listed so that Alias leaves it alone: in SELECT LEVEL FROM DUAL it would otherwise
    // be taken as the name of the column.
    static const char* const kWords[] = {
        "ROWID", "SYSDATE", "CURRENT_DATE", "SYSTIMESTAMP", "CURRENT_TIMESTAMP", "LOCALTIMESTAMP", "USER",
        "MINUS", "ROWNUM", "DBTIMEZONE", "SESSIONTIMEZONE", "DATE", "TIMESTAMP", "SYS", "LEVEL", "FROM"};
    for (const char* k : kWords)
        if (w == k) return true;
    return false;
}

// Bounds on the expressions taken: deeper or larger ones are SQLite's (its
// own limits then apply), so that reading and evaluating them stays within
// a small stack.
constexpr int kMaxDepth = 64;
constexpr size_t kMaxNodes = 512;

// A recursive-descent reader of the select list with Oracle's precedence
// (the translated text groups the same way): unary minus, then * and /,
// then +, - and || from the left.
class Parser {
public:
    Parser(const Toks& t, GeneratorPlan& plan) : t_(t), plan_(plan) {}

    // Accepts exactly one form: the select list, FROM DUAL CONNECT BY, LEVEL or ROWNUM, < or <=,
    // and a single bound. Any token after that makes it fail, so a WHERE or ORDER BY is not
    // dropped silently.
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
            // The bound stands last in the text, so it takes the number after the binds of the
            // select list: with two binds there, the bound is bind 3.
            plan_.boundBind = ++binds_;
        } else if (b.kind == Token::Number) {
            double v;
            bool isInt;
            // The bound is one literal token. LEVEL <= 5 + 1 is refused because tokens remain
            // after the 5.
            if (!ParseNumber(b.text, v, isInt)) return false;
            plan_.boundValue = v;
        } else {
            return false;
        }
        ++pos_;
        return At() == nullptr;
    }

private:
    // Skips spaces and gives the next token without consuming it, or null at the end.
    const Token* At() {
        while (pos_ < t_.size() && t_[pos_].kind == Token::Space) ++pos_;
        return pos_ < t_.size() ? &t_[pos_] : nullptr;
    }
    bool Peek(const char* w) {
        const Token* k = At();
        return k && Is(*k, w);
    }
    bool Next(const char* w) {
        if (!Peek(w)) return false;
        ++pos_;
        return true;
    }

    // A numeric literal SQLite reads as its double or integer (at most 15
    // digits: longer ones are kept as exact numbers).
    static bool ParseNumber(const std::string& text, double& v, bool& isInt) {
        // Zeros before the first other digit are not counted, and neither is an exponent: 0.001
        // has one digit, 1.50 has three.
        int digits = 0, dots = 0;
        bool exp = false, leading = true;
        for (char c : text) {
            if (c == 'e' || c == 'E') { exp = true; break; }
            if (c == '.') { ++dots; continue; }
            if (c == '0' && leading) continue;
            leading = false;
            ++digits;
        }
        if (digits > 15 || dots > 1) return false;
        isInt = dots == 0 && !exp;
        char* end = nullptr;
        v = std::strtod(text.c_str(), &end);
        // The whole text must have been read, so a literal with a suffix strtod does not know is
        // refused.
        return end && *end == 0;
    }

    // Appends a node and returns its index, or -1 when the plan is full, which the callers pass up
    // as failure. Operands are added before the node that uses them, so their indexes are smaller;
    // Constants relies on that order. A node varies as soon as one operand does.
    int Add(GenNode n) {
        if (plan_.nodes.size() >= kMaxNodes) return -1;
        if (n.a >= 0) n.varies = n.varies || plan_.nodes[static_cast<size_t>(n.a)].varies;
        if (n.b >= 0) n.varies = n.varies || plan_.nodes[static_cast<size_t>(n.b)].varies;
        plan_.nodes.push_back(std::move(n));
        return static_cast<int>(plan_.nodes.size() - 1);
    }
    int Binary(GenNode::Kind k, int a, int b) {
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
        // The count goes down in the destructor, so the early returns of the readers cannot leave
        // depth_ too high.
        explicit Nest(int& d) : depth(d) { ++depth; }
        ~Nest() { --depth; }
        int& depth;
    };

    // Reads operators of the lowest precedence and groups them from the left. For 1 + 2 * 3 || 'x'
    // the nodes are 1, 2, 3, then Mul of nodes 1 and 2 at index 3, Add of 0 and 3 at index 4, 'x'
    // at 5 and Concat of 4 and 5 at 6, which is the root returned.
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
    int Product() {
        int left = Unary();
        for (;;) {
            if (left < 0) return -1;
            if (Next("*")) left = Binary(GenNode::Mul, left, Unary());
            else if (Next("/")) left = Binary(GenNode::Div, left, Unary());
            else return left;
        }
    }
    // The minus takes only the operand right after it, so -2 * 3 is the product of Neg(2) and 3.
    // Repeated signs recurse and count towards the depth.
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
        ++pos_;
        switch (k->kind) {
            case Token::Number: {
                bool isInt;
                if (!ParseNumber(k->text, n.d, isInt)) return -1;
                n.kind = isInt ? GenNode::IntLit : GenNode::RealLit;
                // ParseNumber has let through at most 15 digits after leading zeros, so the value
                // fits in 64 bits.
                if (isInt) n.i = std::strtoll(k->text.c_str(), nullptr, 10);
                return Add(std::move(n));
            }
            case Token::String: {
                // In Oracle an empty string literal is null.
                if (k->text == "''") { n.kind = GenNode::NullLit; return Add(std::move(n)); }
                n.kind = GenNode::TextLit;
                // The loop leaves out the outer quotes and keeps one of each doubled pair: 'it''s'
                // becomes it's.
                for (size_t i = 1; i + 1 < k->text.size(); ++i) {
                    n.s.push_back(k->text[i]);
                    if (k->text[i] == '\'') ++i;  // a doubled quote
                }
                return Add(std::move(n));
            }
            case Token::Bind:
                n.kind = GenNode::Bind;
                // Each bind token takes the next number in text order, whatever its name, so the
                // bind values must be given by position.
                n.bind = ++binds_;
                return Add(std::move(n));
            case Token::Punct:
                if (k->text == "(") {
                    int inner = Sum();
                    if (inner < 0 || !Next(")")) return -1;
                    return inner;
                }
                return -1;
            case Token::Word:
                // TO_CHAR with one argument is the only function taken. A format argument fails at
                // the missing closing parenthesis, and the whole select is then refused.
                if (Peek("(")) {
                    if (k->upper != "TO_CHAR") return -1;
                    ++pos_;
                    int arg = Sum();
                    if (arg < 0 || !Next(")")) return -1;
                    n.kind = GenNode::ToChar;
                    n.a = arg;
                    return Add(std::move(n));
                }
                if (k->upper == "LEVEL") n.kind = GenNode::Level;
                else if (k->upper == "ROWNUM") n.kind = GenNode::Rownum;
                else if (k->upper == "SYSDATE") n.kind = GenNode::Sysdate;
                else if (k->upper == "SYSTIMESTAMP") n.kind = GenNode::Systimestamp;
                else return -1;
                // SYSDATE and SYSTIMESTAMP do not vary: Start fixes their text once, so every row
                // shows the same time.
                n.varies = n.kind == GenNode::Level || n.kind == GenNode::Rownum;
                // a qualified name (x.LEVEL) is not ours
                if (Peek(".")) return -1;
                return Add(std::move(n));
            default:
                return -1;
        }
    }
    // [AS] name or "name" after an item; a bare word that SQLite or the
    // translation reads otherwise is not taken.
    bool Alias() {
        // After AS a name must follow. Without it the alias is optional: a token that is no usable
        // name stays unread, and Run then expects a comma or FROM there.
        bool as = Next("AS");
        const Token* k = At();
        if (!k) return !as;
        if (k->kind == Token::Quoted) { ++pos_; return true; }
        if (k->kind == Token::Word && !RewrittenWord(k->upper) &&
            sqlite3_keyword_check(k->text.c_str(), static_cast<int>(k->text.size())) == 0) {
            ++pos_;
            return true;
        }
        return !as;
    }

    const Toks& t_;
    GeneratorPlan& plan_;
    size_t pos_ = 0;
    int binds_ = 0;
    int depth_ = 0;
};

// What a node gives, known before its first value: a number (or null), a
// text (or null), only null, or something the generator does not serve.
enum class Shape { Null, Number, Text, Unserved };

// Works out the shape from the node kinds and the bind types alone, without computing a value.
// Unserved spreads upwards from an operand, so testing the root of an item covers its whole
// expression.
Shape ShapeOf(const GeneratorPlan& plan, int node, const std::vector<SqlValue>& binds) {
    const GenNode& n = plan.nodes[static_cast<size_t>(node)];
    switch (n.kind) {
        case GenNode::Level: case GenNode::Rownum: case GenNode::IntLit: case GenNode::RealLit: return Shape::Number;
        case GenNode::TextLit: case GenNode::Sysdate: case GenNode::Systimestamp: return Shape::Text;
        case GenNode::NullLit: return Shape::Null;
        case GenNode::Bind: {
            if (n.bind < 1 || static_cast<size_t>(n.bind) > binds.size()) return Shape::Unserved;
            switch (binds[static_cast<size_t>(n.bind - 1)].kind) {
                case SqlValue::Null: return Shape::Null;
                case SqlValue::Int: case SqlValue::Real: return Shape::Number;
                case SqlValue::Text: return Shape::Text;
                default: return Shape::Unserved;
            }
        }
        case GenNode::Concat: case GenNode::ToChar: {
            Shape a = ShapeOf(plan, n.a, binds);
            // TO_CHAR has only one operand; Text stands in for the second so that the test below
            // fits both kinds.
            Shape b = n.kind == GenNode::Concat ? ShapeOf(plan, n.b, binds) : Shape::Text;
            if (a == Shape::Unserved || b == Shape::Unserved) return Shape::Unserved;
            return Shape::Text;
        }
        case GenNode::Neg: {
            Shape a = ShapeOf(plan, n.a, binds);
            return a == Shape::Null || a == Shape::Number ? a : Shape::Unserved;
        }
        default: {  // arithmetic: texts are numbers to SQLite by rules of its own
            // A null operand is accepted here and still gives Number, since a number's value may
            // turn out to be null.
            Shape a = ShapeOf(plan, n.a, binds), b = ShapeOf(plan, n.b, binds);
            if (a == Shape::Unserved || b == Shape::Unserved || a == Shape::Text || b == Shape::Text) return Shape::Unserved;
            return Shape::Number;
        }
    }
}

using Value = RowGenerator::Value;

// Whether a constant column's bytes are made once.
constexpr uint8_t kUntried = 0, kFixed = 1, kNotFixed = 2;

Value IntValue(int64_t i) { Value v; v.kind = Value::Int; v.i = i; return v; }
Value RealValue(double d) {
    Value v;
    if (std::isnan(d)) return v;  // SQLite's arithmetic gives null for NaN
    v.kind = Value::Real;
    v.d = d;
    return v;
}
// The value only points at the bytes of s, so s must outlive it and stay unchanged. The callers
// pass literals of the plan, members of the generator or a node's own entry in text_, not
// temporaries.
Value TextValue(const std::string& s) { Value v; v.kind = Value::Text; v.p = s.data(); v.n = s.size(); return v; }
double AsReal(const Value& v) { return v.kind == Value::Int ? static_cast<double>(v.i) : v.d; }

// The text of a number in a concatenation: Oracle's for a double that has
// a NUMBER form ("3", ".5"), else SQLite's.
void AppendNumberText(const Value& v, std::string& out) {
    char b[40];
    std::string num;
    if (v.kind == Value::Int) {
        auto r = std::to_chars(b, b + sizeof b, v.i);
        out.append(b, r.ptr);
    } else if (NumberAsOracleText(SqlValue::OfReal(v.d), num)) {
        out += num;
    } else {
        sqlite3_snprintf(sizeof b, b, "%!.15g", v.d);
        out.append(b);
    }
}

}  // namespace

// Gives the highest level that meets the bound, or 0 for no rows. A bound of 5 gives 5 for <= and
// 4 for <; 5.5 gives 5 for both, as ceil(5.5) - 1 is 5. The comparison with kMaxLevels comes
// before the conversion, because a huge double would not fit the integer.
int64_t LastLevel(double bound, bool strict) {
    if (std::isnan(bound)) return 0;
    const double last = strict ? std::ceil(bound) - 1 : std::floor(bound);
    if (!(last >= 1)) return 0;
    if (last >= static_cast<double>(kMaxLevels)) return kMaxLevels;
    return static_cast<int64_t>(last);
}

std::shared_ptr<const GeneratorPlan> PlanGenerator(const std::vector<Token>& tokens) {
    auto plan = std::make_shared<GeneratorPlan>();
    Parser p(tokens, *plan);
    if (!p.Run()) return nullptr;
    // texts in arithmetic (other than binds) are never the generator's
    int binds = plan->boundBind;
    for (const GenNode& n : plan->nodes) binds = std::max(binds, n.bind);
    // At this point bind values are not known, so all are taken as null, a shape accepted by every
    // kind of node. What is still unserved cannot be helped by other values; Start repeats the
    // test with the real binds.
    const std::vector<SqlValue> unknown(static_cast<size_t>(binds));
    for (int item : plan->items)
        if (ShapeOf(*plan, item, unknown) == Shape::Unserved) return nullptr;
    return plan;
}

// Returns null when these binds cannot be served, for example a text bind used in arithmetic, even
// though the plan itself was accepted. A later execution of the same plan with a number there can
// succeed.
std::unique_ptr<RowGenerator> RowGenerator::Start(std::shared_ptr<const GeneratorPlan> plan,
                                                  const std::vector<SqlValue>& binds, const std::string* sysdate) {
    if (!plan) return nullptr;
    for (int item : plan->items)
        if (ShapeOf(*plan, item, binds) == Shape::Unserved) return nullptr;
    // the bound as ora_levels reads it
    double bound = plan->boundValue;
    // A bind as the bound must be a number or null. Null becomes -1, for which LastLevel gives 0.
    if (plan->boundBind > 0) {
        if (static_cast<size_t>(plan->boundBind) > binds.size()) return nullptr;
        const SqlValue& b = binds[static_cast<size_t>(plan->boundBind - 1)];
        if (b.kind == SqlValue::Int) bound = static_cast<double>(b.i);
        else if (b.kind == SqlValue::Real) bound = b.d;
        else if (b.kind != SqlValue::Null) return nullptr;
        else bound = -1;  // null: no rows
    }
    std::unique_ptr<RowGenerator> g(new RowGenerator());
    g->last_ = LastLevel(bound, plan->strict);
    g->plan_ = std::move(plan);
    g->binds_ = binds;
    // Both times are taken here and kept as text, so rows fetched later still show the time of the
    // start.
    g->sysdate_ = sysdate ? *sysdate : FormatDateTime(NowLocal(false), false, false);
    g->systimestamp_ = FormatDateTime(NowLocal(true), true, true);
    g->constant_.resize(g->plan_->nodes.size());
    g->known_.assign(g->plan_->nodes.size(), 0);
    // Each node has a string of its own for computed text. The vector keeps this size from here
    // on, so pointers into its entries are not lost to a reallocation.
    g->text_.resize(g->plan_->nodes.size());
    return g;
}

// The values that do not change from row to row, made when the first row is.
// (operands come before the nodes that use them, so each is made once)
void RowGenerator::Constants() {
    // As constants wait for the first row, a constant 1/0 raises its error then and not in Start.
    // The flag is set only after the loop, so a failed attempt is repeated at the next call.
    if (constantsDone_) return;
    for (size_t k = 0; k < plan_->nodes.size(); ++k) {
        if (plan_->nodes[k].varies) continue;
        // Operands have smaller indexes, so a constant operand is already known here and Eval
        // returns it without computing it again.
        constant_[k] = Compute(static_cast<int>(k));
        known_[k] = 1;
    }
    constantsDone_ = true;
}

// Gives the stored value of a constant node and computes any other for the current level_. A text
// result is good only until the same node is computed again.
Value RowGenerator::Eval(int node) {
    if (known_[static_cast<size_t>(node)]) return constant_[static_cast<size_t>(node)];
    return Compute(node);
}

Value RowGenerator::Compute(int node) {
    const GenNode& n = plan_->nodes[static_cast<size_t>(node)];
    // The string belongs to this node alone, so clearing it below does not touch the text its
    // operands point at.
    std::string& text = text_[static_cast<size_t>(node)];
    switch (n.kind) {
        case GenNode::Level: case GenNode::Rownum: return IntValue(level_);
        case GenNode::IntLit: return IntValue(n.i);
        case GenNode::RealLit: return RealValue(n.d);
        case GenNode::TextLit: return TextValue(n.s);
        case GenNode::NullLit: return Value{};
        case GenNode::Sysdate: return TextValue(sysdate_);
        case GenNode::Systimestamp: return TextValue(systimestamp_);
        case GenNode::Bind: {
            const SqlValue& b = binds_[static_cast<size_t>(n.bind - 1)];
            if (b.kind == SqlValue::Int) return IntValue(b.i);
            if (b.kind == SqlValue::Real) return RealValue(b.d);
            if (b.kind == SqlValue::Text) return TextValue(b.s);
            return Value{};
        }
        case GenNode::Concat: {
            // Oracle's ||: a null is an empty text, and an empty result is null
            Value a = Eval(n.a), b = Eval(n.b);
            // Both operands are evaluated before the text is built. With level_ at 12, 'row' ||
            // LEVEL appends row and then 12 and gives row12; NULL || NULL leaves the text empty
            // and gives null.
            text.clear();
            if (a.kind == Value::Text) text.append(a.p, a.n); else if (a.kind != Value::Null) AppendNumberText(a, text);
            if (b.kind == Value::Text) text.append(b.p, b.n); else if (b.kind != Value::Null) AppendNumberText(b, text);
            if (text.empty()) return Value{};
            return TextValue(text);
        }
        case GenNode::ToChar: {
            Value a = Eval(n.a);
            if (a.kind == Value::Null) return a;
            text.clear();
            if (a.kind == Value::Int) {
                AppendNumberText(a, text);
            } else if (a.kind == Value::Text) {
                text.assign(a.p, a.n);
                DateTime dt;
                // A text that reads as a date and time is put into the standard form; any other
                // text is returned as it is.
                if (ParseDateTime(text, dt)) text = FormatDateTime(dt, false, false);
            } else {
                // as TO_CHAR gives a double: its NUMBER's text, or an empty
                // text when it has none
                NumberAsOracleText(SqlValue::OfReal(a.d), text);
            }
            return TextValue(text);
        }
        case GenNode::Neg: {
            const GenNode& child = plan_->nodes[static_cast<size_t>(n.a)];
            // a negated literal is a literal of its own; anything else is 0 - x
            if (child.kind == GenNode::IntLit) return IntValue(-child.i);
            if (child.kind == GenNode::RealLit) return RealValue(-child.d);
            Value a = Eval(n.a);
            if (a.kind == Value::Null) return a;
            int64_t r;
            // Only the smallest 64-bit integer has no positive counterpart. It goes on as a
            // double.
            if (a.kind == Value::Int && !__builtin_sub_overflow(int64_t(0), a.i, &r)) return IntValue(r);
            // Subtracting from 0.0 gives a plain zero for a zero operand, where a sign change
            // would give -0.0.
            return RealValue(0.0 - AsReal(a));
        }
        default: break;
    }
    // arithmetic as SQLite does it: integers while they do not overflow,
    // doubles otherwise; null for null operands and NaN
    Value a = Eval(n.a), b = Eval(n.b);
    // Nulls are tested before the divisor, so NULL / 0 is null while 1 / 0 raises ORA-01476.
    if (a.kind == Value::Null || b.kind == Value::Null) return Value{};
    if (n.kind == GenNode::Div) {
        // as ora_div: a double quotient, an error for a zero divisor
        const double y = AsReal(b);
        if (y == 0) throw OraErr(1476, "divisor is equal to zero");
        // Integers are divided as doubles too: 1 / 4 is 0.25, not 0.
        return RealValue(AsReal(a) / y);
    }
    if (a.kind == Value::Int && b.kind == Value::Int) {
        int64_t r;
        bool over = n.kind == GenNode::Add ? __builtin_add_overflow(a.i, b.i, &r)
                  : n.kind == GenNode::Sub ? __builtin_sub_overflow(a.i, b.i, &r)
                                           : __builtin_mul_overflow(a.i, b.i, &r);
        // On overflow the same operands are computed again as doubles: 9223372036854775807 + 1
        // gives about 9.22e18 as a real.
        if (!over) return IntValue(r);
    }
    const double x = AsReal(a), y = AsReal(b);
    return RealValue(n.kind == GenNode::Add ? x + y : n.kind == GenNode::Sub ? x - y : x * y);
}

// Copies the text, so the result stays valid when the node's string is overwritten for the next
// row.
SqlValue RowGenerator::ToSql(const Value& v) const {
    switch (v.kind) {
        case Value::Int: return SqlValue::OfInt(v.i);
        case Value::Real: return SqlValue::OfReal(v.d);
        case Value::Text: return SqlValue::OfText(std::string(v.p, v.n));
        default: return SqlValue{};
    }
}

// Does not compare level_ with last_, and neither does Write: the caller has to know that a row is
// left. If an expression raises an error, level_ stays where it was.
std::vector<SqlValue> RowGenerator::NextValues() {
    Constants();
    std::vector<SqlValue> row;
    row.reserve(plan_->items.size());
    for (int item : plan_->items) row.push_back(ToSql(Eval(item)));
    ++level_;
    return row;
}

// Must be called before Write, which takes its column count and types from here. Cached column
// bytes are dropped because they were made for the old types, and a shortcut is chosen for each
// column whose expression and type allow one.
void RowGenerator::SetColumns(const std::vector<ColumnType>& cols) {
    cols_ = cols;
    fixed_.assign(plan_->items.size(), Bytes{});
    hasFixed_.assign(plan_->items.size(), kUntried);
    // the common columns of generated rows get their images without the
    // general evaluation: the same values, made in fewer steps
    shortcut_.assign(plan_->items.size(), Shortcut::None);
    scratch_.assign(plan_->items.size(), std::string());
    factor_.assign(plan_->items.size(), 0.0);
    auto isLevel = [this](int node) {
        const GenNode::Kind k = plan_->nodes[static_cast<size_t>(node)].kind;
        return k == GenNode::Level || k == GenNode::Rownum;
    };
    for (size_t k = 0; k < plan_->items.size() && k < cols_.size(); ++k) {
        const GenNode& n = plan_->nodes[static_cast<size_t>(plan_->items[k])];
        const ColumnType& t = cols_[k];
        // Columns whose csfrm is 2 do not get their text bytes copied as they are; they go through
        // WriteRow.
        const bool text = t.oraType == kVarchar && t.csfrm != 2;
        if (t.oraType == kNumber && isLevel(plan_->items[k])) {
            shortcut_[k] = Shortcut::Level;
        } else if (text && n.kind == GenNode::ToChar && isLevel(n.a)) {
            shortcut_[k] = Shortcut::Digits;
        } else if (text && n.kind == GenNode::Concat && isLevel(n.b) &&
                   plan_->nodes[static_cast<size_t>(n.a)].kind == GenNode::TextLit &&
                   plan_->nodes[static_cast<size_t>(n.a)].s.size() <= 200) {
            shortcut_[k] = Shortcut::PrefixDigits;
            // The prefix is put in place once; for each row Write only replaces the digits behind
            // it.
            scratch_[k] = plan_->nodes[static_cast<size_t>(n.a)].s;
        } else if (t.oraType == kNumber && n.kind == GenNode::Mul &&
                   ((isLevel(n.a) && plan_->nodes[static_cast<size_t>(n.b)].kind == GenNode::RealLit) ||
                    (isLevel(n.b) && plan_->nodes[static_cast<size_t>(n.a)].kind == GenNode::RealLit))) {
            // This serves only a real literal, on either side of the level. With an integer
            // literal the product stays an integer while it does not overflow, and the general
            // evaluation handles that.
            shortcut_[k] = Shortcut::LevelTimes;
            factor_[k] = plan_->nodes[static_cast<size_t>(isLevel(n.a) ? n.b : n.a)].d;
        }
    }
}

// Works in two passes: the first makes a piece for each column and adds up the size, the second
// appends them all after a single resize. Until the second pass nothing is written to w, so the
// row can still be handed to WriteRow instead.
void RowGenerator::Write(TtcWriter& w) {
    Constants();
    const size_t n = std::min(cols_.size(), plan_->items.size());
    // each column's head (a length byte and a NUMBER or DATE image, or a
    // null) and body (a text's bytes), as the statement row writer makes
    // them; a value without such an image sends the row through WriteRow
    struct Piece {
        uint8_t head[24];
        uint8_t headLength;
        const uint8_t* body;
        size_t bodyLength;
    };
    // Up to 64 columns need no allocation; a wider row uses the vector.
    Piece pieces[64];
    std::vector<Piece> many;
    Piece* pc = pieces;
    if (n > 64) {
        many.resize(n);
        pc = many.data();
    }
    // The count starts at 1 for the message byte put before the columns.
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
                // WriteRow puts the message byte before the column; it is left out here because
                // the row gets its own.
                fixed_[k].assign(one.buf.begin() + 1, one.buf.end());
                hasFixed_[k] = kFixed;
            } catch (const SqlError&) {
            }
        }
        if (hasFixed_[k] == kFixed) {
            p.body = fixed_[k].data();
            p.bodyLength = fixed_[k].size();
            // A column that ends in continue skips the addition at the bottom of the loop, so it
            // must add its own size here.
            total += p.bodyLength;
            continue;
        }
        switch (shortcut_[k]) {
            case Shortcut::Level:
                // The image goes behind the length byte: an image of 2 bytes gives a head of 3.
                p.head[0] = static_cast<uint8_t>(IntegerNumberImage(level_, p.head + 1));
                p.headLength = static_cast<uint8_t>(1 + p.head[0]);
                total += p.headLength;
                continue;
            case Shortcut::Digits: case Shortcut::PrefixDigits: {
                // SQLite's text of an integer: its decimal digits
                std::string& sb = scratch_[k];
                const size_t prefix = shortcut_[k] == Shortcut::Digits ? 0 : plan_->nodes[static_cast<size_t>(
                                          plan_->nodes[static_cast<size_t>(item)].a)].s.size();
                // Resizing keeps the prefix and leaves 24 bytes for the digits, more than a 64-bit
                // integer needs. With the prefix row and level 12, len is 5 and the body is row12.
                sb.resize(prefix + 24);
                auto r = std::to_chars(sb.data() + prefix, sb.data() + sb.size(), level_);
                const size_t len = static_cast<size_t>(r.ptr - sb.data());
                p.head[0] = static_cast<uint8_t>(len);
                p.headLength = 1;
                p.body = reinterpret_cast<const uint8_t*>(sb.data());
                p.bodyLength = len;
                total += 1 + len;
                continue;
            }
            case Shortcut::LevelTimes: {
                // an integer times a double: a double, as SQLite multiplies
                const size_t len = DoubleImage(static_cast<double>(level_) * factor_[k], p.head + 1);
                // The break leaves only the switch, so the column is evaluated in the general way
                // below.
                if (len == 0) break;  // no image of its own: the general way
                p.head[0] = static_cast<uint8_t>(len);
                p.headLength = static_cast<uint8_t>(1 + len);
                total += p.headLength;
                continue;
            }
            case Shortcut::None:
                break;
        }
        // The value may point into text_, which stays unchanged until the bytes are copied,
        // because each node is written only by its own evaluation.
        const Value v = Eval(item);
        switch (v.kind) {
            case Value::Null:
                p.head[0] = 0;
                p.headLength = 1;
                // A null in these two types takes three zero bytes instead of one.
                if (t.oraType == kLong || t.oraType == kLongRaw) { p.head[1] = 0; p.head[2] = 0; p.headLength = 3; }
                break;
            case Value::Int:
                // An integer for a column of another type is left to WriteRow. Setting whole to
                // false also ends the loop, and the total counted so far is then not used.
                if (t.oraType != kNumber) { whole = false; break; }
                p.head[0] = static_cast<uint8_t>(IntegerNumberImage(v.i, p.head + 1));
                p.headLength = static_cast<uint8_t>(1 + p.head[0]);
                break;
            case Value::Real:
                if (t.oraType != kNumber) { whole = false; break; }
                p.head[0] = static_cast<uint8_t>(DoubleImage(v.d, p.head + 1));
                // A length of 0 means the double has no image here. It must not be sent as it
                // stands, since a zero length byte would read as null.
                if (p.head[0] == 0) { whole = false; break; }
                p.headLength = static_cast<uint8_t>(1 + p.head[0]);
                break;
            case Value::Text:
                // Longer texts do not get the single length byte used here and go to WriteRow. An
                // empty text has length 0 and so takes the same form as a null.
                if (t.oraType == kVarchar && t.csfrm != 2 && v.n <= 252) {
                    p.head[0] = static_cast<uint8_t>(v.n);
                    p.headLength = 1;
                    p.body = reinterpret_cast<const uint8_t*>(v.p);
                    p.bodyLength = v.n;
                } else if (t.oraType == kDate && DateTextImage(std::string_view(v.p, v.n), p.head + 1)) {
                    // A date's image has 7 bytes, so with its length byte the head is 8 long.
                    p.head[0] = 7;
                    p.headLength = 8;
                } else {
                    whole = false;
                }
                break;
        }
        total += p.headLength + p.bodyLength;
    }
    // The whole row is evaluated again, also the columns that already had a piece. level_ has not
    // moved yet, so the values are the same; it advances only after WriteRow returns, so an error
    // there leaves it unchanged.
    if (!whole) {
        std::vector<SqlValue> row;
        row.reserve(plan_->items.size());
        for (int item : plan_->items) row.push_back(ToSql(Eval(item)));
        WriteRow(row, cols_, w);
        ++level_;
        return;
    }
    Bytes& buf = w.buf;
    const size_t at = buf.size();
    // The copies below do not check for room, so total must equal the sum of all pieces plus the
    // message byte. A single TO_CHAR(LEVEL) column at level 12 takes 4 bytes: 7, the length 2 and
    // the two digits.
    buf.resize(at + total);
    uint8_t* out = buf.data() + at;
    *out++ = 7;
    for (size_t k = 0; k < n; ++k) {
        const Piece& p = pc[k];
        if (p.headLength) {
            std::memcpy(out, p.head, p.headLength);
            out += p.headLength;
        }
        if (p.bodyLength) {
            std::memcpy(out, p.body, p.bodyLength);
            out += p.bodyLength;
        }
    }
    ++level_;
}

}  // namespace tsrv
