/*
 * Turns the tokens of an Oracle built-in type into a descriptor holding both sides of it: the type
 * code, size, precision and scale on Oracle's side, and the type a PostgreSQL column gets.
 * ParseOraType takes the first word and offers it to one family function after another; the family
 * that knows the word reads the rest through a TypeReader, which moves the caller's own index.
 * What PostgreSQL's type cannot express, such as a FLOAT's precision, goes into the name of a
 * domain in schema ora. MakeDomain then gives the statement that creates that domain, to be run
 * before the name is used.
 */
#include "dialect/OraTypes.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tsrv {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The tokens of one type after its first word, read from s[i] on.
class TypeReader {
public:
    TypeReader(const Toks& s, size_t& i) : s_(s), i_(i) {}

    bool At(const char* word) const { return i_ < s_.size() && Is(s_[i_], word); }
    // Looks at the very next token, so the list must hold no Space tokens between the words of a
    // type.
    bool AtNext(const char* word) const { return i_ + 1 < s_.size() && Is(s_[i_ + 1], word); }
    bool Skip(const char* word) {
        if (!At(word)) return false;
        ++i_;
        return true;
    }
    // WORD1 WORD2 or the error
    void Expect(const char* first, const char* second) {
        if (!At(first) || !AtNext(second)) throw OraErr(902, "invalid datatype");
        i_ += 2;
    }
    // Has no bounds check: call it only when a token is known to be there, as after At() or the
    // size test in ParseOraType.
    const std::string& Word() { return s_[i_++].upper; }

    // (a [BYTE|CHAR] [, b]): false when no parenthesis follows.
    bool Args(int& a, int& b, bool& two, bool* chars) {
        // Without a parenthesis a and b keep what the caller put there, which is how defaults work
        // (CHAR starts with a = 1). Once "(" is taken, anything malformed throws, so false also
        // means that nothing was read.
        two = false;
        if (!Skip("(")) return false;
        if (!Num(a)) throw OraErr(902, "invalid datatype");
        if (At("BYTE") || At("CHAR")) {
            // With chars null the unit word is still read past, but has no effect.
            if (chars) *chars = At("CHAR");
            ++i_;
        }
        if (Skip(",")) {
            // The sign is a token of its own and is accepted before the second number only: (5,-2)
            // gives a = 5, b = -2.
            const bool neg = Skip("-");
            if (!Num(b)) throw OraErr(902, "invalid datatype");
            if (neg) b = -b;
            two = true;
        }
        if (!Skip(")")) throw OraErr(907, "missing right parenthesis");
        return true;
    }
    bool Args(int& a) {
        int b = 0;
        bool two = false;
        return Args(a, b, two, nullptr);
    }

private:
    bool Num(int& v) {
        if (i_ < s_.size() && s_[i_].kind == Token::Number) { v = std::atoi(s_[i_++].text.c_str()); return true; }
        // "*" comes back as -1. NUMBER turns that precision into 38; the length checks of the
        // character types and RAW reject it.
        if (Skip("*")) { v = -1; return true; }
        return false;
    }

    const Toks& s_;
    size_t& i_;
};

// A type whose column is a domain of schema ora over base.
void Domain(OraTypeDesc& out, std::string domain, std::string base) {
    out.domain = std::move(domain);
    out.domainBase = std::move(base);
    // The column's type is the domain itself. pgPlain is not touched here, so each caller sets it.
    out.pg = out.domain;
}

// VARCHAR2, CHAR and their national and ANSI spellings.
bool CharacterType(std::string w, TypeReader& r, OraTypeDesc& out) {
    // NATIONAL is claimed only with CHAR or CHARACTER after it; otherwise nothing has been read
    // and the other families get their turn.
    if (!(w == "VARCHAR2" || w == "VARCHAR" || w == "NVARCHAR2" || w == "CHAR" || w == "NCHAR" || w == "CHARACTER" ||
          (w == "NATIONAL" && (r.At("CHAR") || r.At("CHARACTER")))))
        return false;
    ColumnType& ct = out.type;
    // Must be settled before w is replaced by the word after NATIONAL. NATIONAL CHARACTER
    // VARYING(20) gives national = true, then w = CHARACTER, then fixed = false through VARYING,
    // and ends as ora.nvarchar2_20.
    const bool national = w == "NVARCHAR2" || w == "NCHAR" || w == "NATIONAL";
    if (w == "NATIONAL") w = r.Word();
    bool fixed = w == "CHAR" || w == "CHARACTER" || w == "NCHAR";
    if (r.Skip("VARYING")) fixed = false;
    ct.oraType = fixed ? kChar : kVarchar;
    ct.csfrm = national ? 2 : 1;
    out.charSemantics = national;
    int a = fixed ? 1 : 0, b = 0;
    bool two = false;
    // Only the fixed types may leave the length out. National types pass no unit flag, since their
    // length already counts characters.
    if (!r.Args(a, b, two, national ? nullptr : &out.charSemantics) && !fixed)
        throw OraErr(906, "missing left parenthesis");
    if (a <= 0 || a > 32767) throw OraErr(910, "specified length too long for its datatype");
    ct.size = static_cast<uint32_t>(a);
    out.length = ct.size;
    const std::string kind = national ? (fixed ? "nchar" : "nvarchar2") : (fixed ? "char" : "varchar2");
    const char* base = fixed ? "bpchar" : "pg_catalog.text";
    // The base carries no length, so the name must: VARCHAR2(10) is ora.varchar2_10, VARCHAR2(10
    // CHAR) is ora.varchar2_10_c. National types need no _c because they have no byte variant.
    Domain(out, "ora." + kind + "_" + std::to_string(a) + (out.charSemantics && !national ? "_c" : ""), base);
    out.pgPlain = base;
    return true;
}

// NUMBER and its ANSI spellings, the integers, FLOAT and the IEEE types.
bool NumericType(const std::string& w, TypeReader& r, OraTypeDesc& out) {
    ColumnType& ct = out.type;
    int a = 0, b = 0;
    bool two = false;
    if (w == "NUMBER" || w == "NUMERIC" || w == "DECIMAL" || w == "DEC") {
        ct.oraType = kNumber;
        ct.size = 22;
        ct.csfrm = 0;
        if (r.Args(a, b, two, nullptr)) {
            // NUMBER(*,2) becomes numeric(38,2).
            if (a == -1) a = 38;
            if (a < 1 || a > 38) throw OraErr(1727, "numeric precision specifier is out of range (1 to 38)");
            if (b < -84 || b > 127) throw OraErr(1728, "numeric scale specifier is out of range (-84 to 127)");
            ct.precision = static_cast<int8_t>(a);
            ct.scale = static_cast<int8_t>(two ? b : 0);
            out.pg = "numeric(" + std::to_string(a) + "," + std::to_string(ct.scale) + ")";
        } else if (w != "NUMBER") {
            // DECIMAL and the other ANSI spellings without arguments are whole numbers, unlike a
            // bare NUMBER, which keeps any scale.
            ct.precision = 38;
            ct.scale = 0;
            out.pg = "numeric(38,0)";
        } else {
            // Scale -127 means no fixed scale; precision 0 beside it tells a bare NUMBER from a
            // FLOAT, which has the same scale but a precision above 0.
            ct.precision = 0;
            ct.scale = -127;
            out.pg = "numeric";
        }
        out.pgPlain = out.pg;
        return true;
    }
    if (w == "INTEGER" || w == "INT" || w == "SMALLINT") {
        ct.oraType = kNumber; ct.precision = 0; ct.scale = 0; ct.size = 22; ct.csfrm = 0;
        // The domain keeps INTEGER apart from NUMBER(38), which is the same numeric(38,0) in
        // PostgreSQL.
        Domain(out, "ora.integer", "numeric(38,0)");
        out.pgPlain = "numeric(38,0)";
        return true;
    }
    if (w == "FLOAT" || w == "REAL" || (w == "DOUBLE" && r.At("PRECISION"))) {
        if (w == "DOUBLE") r.Skip("PRECISION");
        // FLOAT precision counts binary digits, so it cannot be handed to numeric, which counts
        // decimal ones. The base stays unlimited and the name records it: REAL is ora.float_63,
        // FLOAT(24) is ora.float_24.
        ct.oraType = kNumber; ct.precision = static_cast<int8_t>(w == "REAL" ? 63 : 126); ct.scale = -127; ct.size = 22; ct.csfrm = 0;
        if (r.Args(a, b, two, nullptr)) {
            if (a < 1 || a > 126) throw OraErr(1724, "floating point precision is out of range (1 to 126)");
            ct.precision = static_cast<int8_t>(a);
        }
        Domain(out, "ora.float_" + std::to_string(static_cast<uint8_t>(ct.precision)), "numeric");
        out.pgPlain = "numeric";
        return true;
    }
    if (w == "BINARY_FLOAT" || w == "BINARY_DOUBLE") {
        const bool f = w == "BINARY_FLOAT";
        ct.oraType = f ? kBinaryFloat : kBinaryDouble; ct.size = f ? 4 : 8; ct.csfrm = 0;
        out.pg = out.pgPlain = f ? "real" : "double precision";
        return true;
    }
    if (w == "PLS_INTEGER" || w == "BINARY_INTEGER" || w == "NATURAL" || w == "NATURALN" || w == "POSITIVE" ||
        w == "POSITIVEN" || w == "SIGNTYPE" || w == "SIMPLE_INTEGER") {
        // All these words give the same descriptor; the narrower range of NATURAL or SIGNTYPE is
        // not recorded in it.
        ct.oraType = kNumber; ct.precision = 0; ct.scale = 0; ct.size = 22; ct.csfrm = 0;
        out.pg = out.pgPlain = "integer";
        return true;
    }
    return false;
}

// TIMESTAMP [(p)] [WITH [LOCAL] TIME ZONE].
void TimestampType(TypeReader& r, OraTypeDesc& out) {
    ColumnType& ct = out.type;
    // For timestamps scale holds the digits of fractional seconds, 6 unless given.
    ct.oraType = kTimestamp; ct.size = 11; ct.scale = 6; ct.csfrm = 0;
    int a = 0;
    if (r.Args(a)) {
        if (a < 0 || a > 9) throw OraErr(30088, "datetime/interval precision is out of range");
        ct.scale = static_cast<int8_t>(a);
    }
    // PostgreSQL stores at most 6 fractional digits, Oracle up to 9: TIMESTAMP(9) becomes the
    // domain ora.timestamp_9 over timestamp(6).
    const std::string p = std::to_string(std::min<int>(ct.scale, 6));
    std::string kind = "timestamp";
    std::string base = "timestamp(" + p + ")";
    if (r.Skip("WITH")) {
        const bool local = r.Skip("LOCAL");
        r.Expect("TIME", "ZONE");
        ct.oraType = local ? kTimestampLtz : kTimestampTz;
        ct.size = local ? 11 : 13;
        kind = local ? "timestampltz" : "timestamptz";
        base = "timestamptz(" + p + ")";
    }
    out.pgPlain = base;
    if (ct.oraType == kTimestampTz) {
        // the wall clock with its offset; the domain keeps the precision
        const std::string typmod = ct.scale < 6 ? "(" + std::to_string(ct.scale) + ")" : "";
        // This base includes a CHECK clause, so it fits only after CREATE DOMAIN ... AS; pgPlain
        // is therefore set to the bare type. TIMESTAMP(3) WITH TIME ZONE gives ora.timestamptz_3
        // over ora.tstz(3); from 6 digits up the modifier is dropped.
        Domain(out, "ora.timestamptz_" + std::to_string(ct.scale), "ora.tstz" + typmod + " CHECK (ora.tstz_ok(VALUE))");
        out.pgPlain = "ora.tstz";
    } else if (ct.oraType == kTimestampLtz || ct.scale > 6) {
        Domain(out, "ora." + kind + "_" + std::to_string(ct.scale), base);
    } else {
        // Up to 6 digits PostgreSQL's own modifier says it all, and no domain is needed.
        out.pg = base;
    }
}

// INTERVAL YEAR [(p)] TO MONTH, INTERVAL DAY [(p)] TO SECOND [(s)].
void IntervalType(TypeReader& r, OraTypeDesc& out) {
    ColumnType& ct = out.type;
    int a = 0;
    if (r.Skip("YEAR")) {
        ct.oraType = kIntervalYM; ct.size = 5; ct.precision = 2; ct.csfrm = 0;
        if (r.Args(a)) ct.precision = static_cast<int8_t>(a);
        r.Expect("TO", "MONTH");
        // PostgreSQL's interval has no precision for the leading field, so the domain's name alone
        // keeps it.
        Domain(out, "ora.intervalym_" + std::to_string(ct.precision), "interval year to month");
    } else if (r.Skip("DAY")) {
        ct.oraType = kIntervalDS; ct.size = 11; ct.precision = 2; ct.scale = 6; ct.csfrm = 0;
        if (r.Args(a)) ct.precision = static_cast<int8_t>(a);
        r.Expect("TO", "SECOND");
        if (r.Args(a)) ct.scale = static_cast<int8_t>(a);
        // INTERVAL DAY(3) TO SECOND(9) gives ora.intervalds_3_9 over interval day to second(6).
        Domain(out, "ora.intervalds_" + std::to_string(ct.precision) + "_" + std::to_string(ct.scale),
               "interval day to second(" + std::to_string(std::min<int>(ct.scale, 6)) + ")");
    } else {
        throw OraErr(902, "invalid datatype");
    }
    out.pgPlain = out.domainBase;
}

bool DatetimeType(const std::string& w, TypeReader& r, OraTypeDesc& out) {
    ColumnType& ct = out.type;
    if (w == "DATE") {
        ct.oraType = kDate; ct.size = 7; ct.csfrm = 0;
        // Oracle's DATE has a time of day, which PostgreSQL's own date would lose.
        out.pg = out.pgPlain = "ora.date";
        return true;
    }
    if (w == "TIMESTAMP") { TimestampType(r, out); return true; }
    if (w == "INTERVAL") { IntervalType(r, out); return true; }
    return false;
}

// RAW (n), LONG and LONG RAW.
bool BinaryAndLongType(const std::string& w, TypeReader& r, OraTypeDesc& out) {
    ColumnType& ct = out.type;
    if (w == "RAW") {
        ct.oraType = kRaw; ct.csfrm = 0;
        int a = 0;
        if (!r.Args(a)) throw OraErr(906, "missing left parenthesis");
        if (a <= 0 || a > 32767) throw OraErr(910, "specified length too long for its datatype");
        ct.size = static_cast<uint32_t>(a);
        out.length = ct.size;
        out.binaryLength = true;
        Domain(out, "ora.raw_" + std::to_string(a), "bytea");
        out.pgPlain = "bytea";
        return true;
    }
    if (w == "LONG") {
        const bool raw = r.Skip("RAW");
        ct.oraType = raw ? kLongRaw : kLong; ct.size = 0; ct.csfrm = raw ? 0 : 1;
        // Without the domains a LONG column would look like any other text and a LONG RAW like any
        // bytea.
        Domain(out, raw ? "ora.long_raw" : "ora.long", raw ? "bytea" : "pg_catalog.text");
        out.pgPlain = out.domainBase;
        return true;
    }
    return false;
}

// The LOBs and XMLTYPE (held as PostgreSQL's xml).
bool LobType(const std::string& w, TypeReader& r, OraTypeDesc& out) {
    ColumnType& ct = out.type;
    if (w == "CLOB" || w == "NCLOB" || w == "BLOB" || w == "BFILE") {
        ct.oraType = w == "BLOB" ? kBlob : w == "BFILE" ? kBfile : kClob;
        // CLOB and NCLOB share one type code, so csfrm is what separates them.
        ct.csfrm = w == "NCLOB" ? 2 : (w == "CLOB" ? 1 : 0);
        ct.size = 4000;
        out.pg = out.pgPlain = "ora." + Lower(w);  // types of the bootstrap SQL
        return true;
    }
    if (w == "XMLTYPE" || (w == "SYS" && r.At(".") && r.AtNext("XMLTYPE"))) {
        // Reads past the dot and XMLTYPE. SYS before any other name is not claimed, and
        // ParseOraType puts the index back.
        if (w == "SYS") r.Expect(".", "XMLTYPE");
        ct.oraType = kClob; ct.csfrm = 1; ct.size = 4000;
        out.pg = out.pgPlain = "xml";
        return true;
    }
    return false;
}

// ROWID, UROWID [(n)] and BOOLEAN.
bool OtherType(const std::string& w, TypeReader& r, OraTypeDesc& out) {
    ColumnType& ct = out.type;
    if (w == "ROWID") {
        // only a ROWID's text is stored (ORA-01410), and no number (ORA-00932)
        ct.oraType = kRowid; ct.csfrm = 0; ct.size = 10;
        // NULL is let through explicitly, so the column stays nullable; any other value must pass
        // the check.
        Domain(out, "ora.rowid_col", "ora.rowid_t CHECK (ora.rowid_check(VALUE) IS NOT NULL OR VALUE IS NULL)");
        out.pgPlain = "ora.rowid_t";
        return true;
    }
    if (w == "UROWID") {
        ct.oraType = kVarchar; ct.csfrm = 1; ct.size = 4000;
        int a = 0;
        // The length is optional and read only to move past it; size stays 4000.
        r.Args(a);
        out.pg = out.pgPlain = "pg_catalog.text";
        return true;
    }
    if (w == "BOOLEAN") {
        ct.oraType = kBoolean; ct.size = 4; ct.csfrm = 0;
        out.pg = out.pgPlain = "boolean";
        return true;
    }
    return false;
}

}  // namespace

bool ParseOraType(const Toks& s, size_t& i, OraTypeDesc& out) {
    // A quoted name is never taken for a built-in type, even if it spells one.
    if (i >= s.size() || s[i].kind != Token::Word) return false;
    const size_t start = i;
    TypeReader r(s, i);
    const std::string w = r.Word();
    out = OraTypeDesc{};
    // The order is free of conflicts because a family that declines a word has read nothing. One
    // that claims it returns true or throws, and after a throw i and out are left half done.
    if (CharacterType(w, r, out) || NumericType(w, r, out) || DatetimeType(w, r, out) || BinaryAndLongType(w, r, out) ||
        LobType(w, r, out) || OtherType(w, r, out))
        return true;
    // Gives back the first word, so that the caller can read the same tokens as something else.
    i = start;
    out = OraTypeDesc{};
    return false;
}

std::string MakeDomain(const OraTypeDesc& t) {
    // No domain, no statement: the caller has to expect an empty string.
    if (t.domain.empty()) return "";
    // Many columns share a domain, so creating it again must be harmless; unique_violation covers
    // two sessions creating it at once. An existing domain is kept as it is, so two different
    // bases must never get the same name.
    return "DO $d$ BEGIN CREATE DOMAIN " + t.domain + " AS " + t.domainBase +
           "; EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $d$";
}

}  // namespace tsrv
