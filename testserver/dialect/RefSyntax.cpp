// REFs in SQL: REF(alias) of an object table's row, DEREF(ref),
// ref IS [NOT] DANGLING and REFTOHEX(ref) (how they are held:
// sql/refs.sql).
#include <set>

#include "dialect/SqlMapper.h"

namespace tsrv {

namespace {

bool IsName(const Token& t) { return t.kind == Token::Word || t.kind == Token::Quoted; }

Token Kept(const std::string& text) {
    Token k = Text(text);
    k.upper = "";
    return k;
}

// The FROM items "table [AS] alias": the table is read as its base table,
// which holds each row's REF (each object table so named, as in the
// branches of a UNION; the first item without a catalogue to ask).
void BaseTableOf(Toks& t, const std::string& alias, Catalog* catalog) {
    bool afterFrom = false;
    for (size_t k = 0; k < t.size(); ++k) {
        if (Is(t[k], "FROM")) afterFrom = true;
        if (!afterFrom || !IsName(t[k]) || t[k].upper != alias) continue;
        size_t table = PrevSig(t, k);
        if (table != std::string::npos && Is(t[table], "AS")) table = PrevSig(t, table);
        if (table == std::string::npos || !IsName(t[table])) continue;
        // the word before the table (or before its owner)
        size_t lead = PrevSig(t, table);
        if (lead != std::string::npos && Is(t[lead], ".")) {
            lead = PrevSig(t, lead);
            if (lead == std::string::npos || !IsName(t[lead])) continue;
            lead = PrevSig(t, lead);
        }
        if (lead == std::string::npos || !(Is(t[lead], "FROM") || Is(t[lead], "JOIN") || Is(t[lead], ","))) continue;
        if (catalog) {
            const size_t dot = PrevSig(t, table);
            const std::string name = dot != std::string::npos && Is(t[dot], ".")
                                         ? PgIdent(t[PrevSig(t, dot)]) + "." + PgIdent(t[table])
                                         : PgIdent(t[table]);
            if (catalog->ObjectTableType(name).second.empty()) continue;
        }
        t[table] = Kept(PgNameOf(t[table].upper + "$OBJ"));
        if (!catalog) return;
    }
}

}  // namespace

void Mapper::ObjectRefs(Toks& t) {
    std::set<std::string> aliases;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != Token::Word) continue;
        const size_t p = PrevSig(t, i);
        if (p != std::string::npos && Is(t[p], ".")) continue;
        if (Is(t[i], "REF")) {
            const size_t open = NextSig(t, i + 1);
            if (open >= t.size() || !Is(t[open], "(")) continue;
            const size_t a = NextSig(t, open + 1);
            const size_t close = a < t.size() ? NextSig(t, a + 1) : t.size();
            if (close >= t.size() || !IsName(t[a]) || !Is(t[close], ")")) continue;
            aliases.insert(t[a].upper);
            const std::string ref = PgIdent(t[a]) + ".\"ora$ref\"";
            Blank(t, i, close + 1);
            t[i] = Kept(ref);
        } else if (Is(t[i], "DEREF")) {
            const size_t open = NextSig(t, i + 1);
            if (open >= t.size() || !Is(t[open], "(")) continue;
            const size_t close = Closing(t, open);
            if (close == std::string::npos) throw OraErr(907, "missing right parenthesis");
            t[i] = Kept("ora.deref");
            const size_t dot = NextSig(t, close + 1);
            if (dot < t.size() && Is(t[dot], ".")) {
                // DEREF(r).attribute: a field of the call's value
                t.insert(t.begin() + static_cast<long>(close) + 1, Kept(")"));
                t.insert(t.begin() + static_cast<long>(i), Kept("("));
                ++i;
            }
        } else if (Is(t[i], "REFTOHEX")) {
            t[i] = Kept("ora.reftohex");
        } else if (Is(t[i], "IS")) {
            size_t j = NextSig(t, i + 1);
            const bool negated = j < t.size() && Is(t[j], "NOT");
            if (negated) j = NextSig(t, j + 1);
            if (j >= t.size() || !Is(t[j], "DANGLING")) continue;
            const size_t operandEnd = PrevSig(t, i);
            const size_t start = operandEnd == std::string::npos ? operandEnd : OperandStart(t, operandEnd);
            if (start == std::string::npos) throw OraErr(936, "missing expression");
            Blank(t, i, j + 1);
            t[i] = Kept(")");
            t.insert(t.begin() + static_cast<long>(start), Kept(negated ? "NOT ora.ref_dangling(" : "ora.ref_dangling("));
            ++i;
        }
    }
    for (const std::string& alias : aliases) BaseTableOf(t, alias, ctx_.catalog);
}

}  // namespace tsrv
