// Oracle's XMLTYPE syntax in SQL and PL/SQL: the methods of an XMLTYPE
// value, the XPath functions and XMLELEMENT's element name (the functions
// behind them: sql/xmltype.sql).
#include "dialect/SqlMapper.h"

namespace tsrv {

namespace {

bool IsName(const Token& t) { return t.kind == Token::Word || t.kind == Token::Quoted; }

Token Punct(const char* p) { return {Token::Punct, p, p}; }

// A name the mapping passes leave as it is.
Token Fixed(const std::string& text) {
    Token k = Text(text);
    k.upper = "";
    return k;
}

// The function behind a method (empty: no XMLTYPE method); whether it takes
// arguments.
struct XmlMethod {
    const char* name;
    const char* function;
    bool args;
};
constexpr XmlMethod kMethods[] = {
    {"GETCLOBVAL", "ora.xml_getclobval", false},     {"GETSTRINGVAL", "ora.xml_getstringval", false},
    {"GETNUMBERVAL", "ora.xml_getnumberval", false}, {"EXTRACT", "ora.xml_extract", true},
    {"EXISTSNODE", "ora.xml_existsnode", true},
};

const XmlMethod* MethodOf(const std::string& upper) {
    for (const XmlMethod& m : kMethods)
        if (upper == m.name) return &m;
    return nullptr;
}

// The functions Oracle's SQL has over XMLTYPE (EXTRACT with a comma, not
// the datetime EXTRACT(field FROM value)).
const char* FunctionOf(const Toks& t, size_t i, size_t open) {
    const std::string& w = t[i].upper;
    if (w == "EXISTSNODE") return "ora.xml_existsnode";
    if (w == "EXTRACTVALUE") return "ora.xml_extractvalue";
    if (w == "EXTRACT" && ListParts(t, open).size() >= 2) return "ora.xml_extract";
    return nullptr;
}

}  // namespace

void Mapper::XmlSyntax(Toks& t) {
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != Token::Word) continue;
        const size_t p = PrevSig(t, i);
        const bool method = p != std::string::npos && Is(t[p], ".");
        const size_t open = NextSig(t, i + 1);
        const bool call = open < t.size() && Is(t[open], "(");
        if (!method) {
            if (call && Is(t[i], "XMLELEMENT")) {
                // XMLELEMENT("name", ...) or XMLELEMENT(name, ...): PostgreSQL's NAME form
                const size_t n = NextSig(t, open + 1);
                if (IsName(t[n]) && !Is(t[n], "NAME") && !Is(t[n], "EVALNAME") && Is(t[NextSig(t, n + 1)], ",")) {
                    const std::string& name = t[n].upper;  // a quoted name as written, else in upper case
                    std::string quoted = "\"";
                    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
                    t[n] = Fixed("NAME " + quoted + "\"");
                }
                continue;
            }
            if (!call) continue;
            if (const char* f = FunctionOf(t, i, open)) t[i] = Fixed(f);
            continue;
        }
        const XmlMethod* m = MethodOf(t[i].upper);
        if (!m || (m->args && !call)) continue;
        const size_t e = PrevSig(t, p);
        if (e == std::string::npos) continue;
        const size_t s = OperandStart(t, e);
        if (s == std::string::npos || s > e) continue;
        const size_t close = call ? Closing(t, open) : i;
        if (close == std::string::npos) continue;
        // operand.method(args) -> function(operand, args)
        Toks out;
        out.push_back(Fixed(m->function));
        out.push_back(Punct("("));
        out.insert(out.end(), t.begin() + static_cast<long>(s), t.begin() + static_cast<long>(e) + 1);
        if (call && NextSig(t, open + 1) < close) {
            out.push_back(Punct(","));
            out.insert(out.end(), t.begin() + static_cast<long>(open) + 1, t.begin() + static_cast<long>(close));
        }
        out.push_back(Punct(")"));
        t.erase(t.begin() + static_cast<long>(s), t.begin() + static_cast<long>(close) + 1);
        t.insert(t.begin() + static_cast<long>(s), out.begin(), out.end());
        i = s + 1;  // the arguments may hold methods of their own
    }
}

}  // namespace tsrv
