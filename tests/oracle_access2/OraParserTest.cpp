/*
 * Checks how Oracle SQL text and TNS connect descriptors are taken apart. The SQL half mostly goes
 * through Lex, which gathers pairs of code and text that are compared whole, so a wrong code, a
 * lost lexeme or a changed spelling shows up. Much of it concerns wrapped units, whose body has to
 * come back as one string lexeme while the text around it is lexed as usual. The descriptor half
 * parses text into a tree of nodes, reads values by name from it, and checks the error raised for
 * malformed text.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "oracle/OraParser.h"

namespace kw {
namespace {

using Lexemes = std::vector<std::pair<int32_t, std::string>>;

// Drains the parser into a list. The end marker lcEnd stops the loop and is not stored, so back()
// on the result is the last real lexeme. Comments are dropped in both modes; omitBlank = false
// keeps the blanks as lexemes.
Lexemes Lex(const std::string& sql, bool omitBlank = true) {
  TOraParser p(sql);
  p.OmitBlank = omitBlank;
  p.OmitComment = true;
  Lexemes out;
  std::string text;
  for (;;) {
    const int32_t code = p.GetNext(text);
    if (code == lcEnd) break;
    out.emplace_back(code, text);
  }
  return out;
}

TEST(OraLexer, OracleKeywordsAndSymbols) {
  // Keywords are expected in upper case whatever the input, identifiers exactly as written. In the
  // last case # and $ belong to a name, so "a#b" and "$x" are one lexeme each, while "@" splits
  // "emp@lnk" into three.
  const struct {
    std::string sql;
    Lexemes expected;
  } cases[] = {
      {"declare begin end", {{107, "DECLARE"}, {103, "BEGIN"}, {112, "END"}}},
      {"create or replace package body",
       {{oracode::Create, "CREATE"}, {134, "OR"}, {oracode::Replace, "REPLACE"}, {oracode::Package, "PACKAGE"},
        {oracode::Body, "BODY"}}},
      {"merge exec start connect partition",
       {{oracode::Merge, "MERGE"}, {oracode::Exec, "EXEC"}, {oracode::Start, "START"},
        {oracode::Connect, "CONNECT"}, {oracode::Partition, "PARTITION"}}},
      {"noneditionable editionable class resource source",
       {{oracode::NonEditionable, "NONEDITIONABLE"}, {oracode::Editionable, "EDITIONABLE"},
        {oracode::Class, "CLASS"}, {oracode::Resource, "RESOURCE"}, {oracode::Source, "SOURCE"}}},
      {"select a#b, $x from emp@lnk",
       {{147, "SELECT"}, {lcIdent, "a#b"}, {12, ","}, {lcIdent, "$x"}, {116, "FROM"}, {lcIdent, "emp"}, {22, "@"},
        {lcIdent, "lnk"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Lex(c.sql), c.expected) << c.sql;
}

TEST(OraLexer, Tables) {
  // The generic list (51 words) plus 35 Oracle words.
  EXPECT_EQ(OraKeywordLexems().GetCount(), 51 + 35);
  EXPECT_EQ(OraClauseLexems().Count(), 11);
  TOraParser p("");
  // The result orders two clauses by their place in a statement: -1 means that the first comes
  // earlier, 1 that it comes later. WHERE (155) before START therefore gives -1.
  EXPECT_EQ(p.CompareClauses(155, oracode::Start), -1);
  EXPECT_EQ(p.CompareClauses(oracode::Exec, 135), 1);
  EXPECT_EQ(p.CompareClauses(115, 135), 1);
  EXPECT_TRUE(p.IsClauseLexem(oracode::Connect));
  // The generic lexer's tables are untouched.
  EXPECT_EQ(SQLKeywordLexems().GetCount(), 51);
}

TEST(OraLexer, ValueKeywordsAndRowId) {
  TOraParser p("");
  for (const char* w : {"NULL", "SYSDATE", "USER", "UID"}) EXPECT_TRUE(p.IsValueKeyword(w)) << w;
  // The comparison is case-sensitive: "SYSDATE" is a value keyword and "sysdate" is not, so a
  // caller has to pass the upper-case form. IsRowIdName below follows the same rule.
  for (const char* w : {"sysdate", "ROWID", "SYSTIMESTAMP"}) EXPECT_FALSE(p.IsValueKeyword(w)) << w;
  EXPECT_TRUE(p.IsRowIdName("ROWID"));
  EXPECT_FALSE(p.IsRowIdName("rowid"));
  // The parser class object answers the same question without a parser instance, and its Create
  // has to yield the Oracle parser rather than a generic one, which the cast on the made object
  // proves.
  EXPECT_TRUE(OraParserClass().IsRowIdName("ROWID"));
  auto made = OraParserClass().Create("x");
  EXPECT_NE(dynamic_cast<TOraParser*>(made.get()), nullptr);
}

TEST(OraLexer, AlternativeQuoting) {
  // A bracket as delimiter is closed by its partner, another character by itself. The string ends
  // only where the closer is directly followed by a quote: in q'<x>y>' the first ">" is followed
  // by y and stays in the body, and in Q'#a]'#' the "]'" is plain text because the opener was "#".
  const struct {
    std::string sql;
    std::string body;
  } cases[] = {
      {"q'[it's]'", "it's"},
      {"Q'{a 'b' c}'", "a 'b' c"},
      {"q'<x>y>'", "x>y"},
      {"q'(f(1))'", "f(1)"},
      {"q'!don't!'", "don't"},
      {"Q'#a]'#'", "a]'"},
  };
  for (const auto& c : cases) {
    const Lexemes got = Lex("select " + c.sql + " from dual");
    // The four lexemes are SELECT, the string, FROM and dual. A string that ended too early or too
    // late would change the count, and the assertion also protects the access to got[1].
    ASSERT_EQ(got.size(), 4u) << c.sql;
    EXPECT_EQ(got[1], (std::pair<int32_t, std::string>{lcString, c.body})) << c.sql;
  }
  // A plain q is an identifier.
  EXPECT_EQ(Lex("q + 'a'"), (Lexemes{{lcIdent, "q"}, {lcSymbol, "+"}, {lcString, "a"}}));
}

TEST(OraLexer, MarkersInsideStringsAndComments) {
  // Colons in strings, q-quotes and comments are no markers.
  const Lexemes got = Lex("select ':a', q'[:b]' /* :c */ -- :d\n from t where x = :e");
  Lexemes colons;
  for (const auto& l : got)
    if (l.first == 16) colons.push_back(l);
  EXPECT_EQ(colons.size(), 1u);
  EXPECT_EQ(got.back(), (std::pair<int32_t, std::string>{lcIdent, "e"}));
}

// The seven header lexemes are followed by the body. Its closing "/" line has blanks on both
// sides, which must not stop it from ending the body, and a normal statement follows to show where
// lexing resumes.
const std::string kWrappedUnit =
    "CREATE OR REPLACE PACKAGE BODY p WRAPPED\n"
    "a000000\n"
    "b2\n"
    "abcd/efgh+ijk=\n"
    "  /  \n"
    "select 1 from dual";

TEST(OraLexer, WrappedBodyIsOneString) {
  const Lexemes got = Lex(kWrappedUnit);
  // Guards the fixed positions used below: 0 to 6 are the header, 7 is the body, and the following
  // statement starts at 8.
  ASSERT_GE(got.size(), 8u);
  const Lexemes head(got.begin(), got.begin() + 7);
  EXPECT_EQ(head, (Lexemes{{oracode::Create, "CREATE"},
                           {134, "OR"},
                           {oracode::Replace, "REPLACE"},
                           {oracode::Package, "PACKAGE"},
                           {oracode::Body, "BODY"},
                           {lcIdent, "p"},
                           {oracode::Wrapped, "WRAPPED"}}));
  // The body begins with the line break right after WRAPPED and runs through the "/" line
  // including its own line break, with blanks inside it kept.
  EXPECT_EQ(got[7], (std::pair<int32_t, std::string>{lcString, "\na000000\nb2\nabcd/efgh+ijk=\n  /  \n"}));
  // After the body the text is lexed as usual.
  const Lexemes tail(got.begin() + 8, got.end());
  EXPECT_EQ(tail, (Lexemes{{147, "SELECT"}, {lcNumber, "1"}, {116, "FROM"}, {lcIdent, "dual"}}));
  // The same with blanks returned: the body is unchanged.
  const Lexemes withBlanks = Lex(kWrappedUnit, false);
  // Without this flag the loop would pass silently if no string lexeme came back at all.
  bool found = false;
  for (const auto& l : withBlanks)
    if (l.first == lcString) {
      EXPECT_EQ(l.second, "\na000000\nb2\nabcd/efgh+ijk=\n  /  \n");
      found = true;
    }
  EXPECT_TRUE(found);
}

TEST(OraLexer, WrappedHeaderForms) {
  // Header variants that must all switch to body mode: a schema prefix, quoted names, an
  // editioning word before the unit type, TYPE BODY, and a unit that follows another statement,
  // either after a semicolon or after a "/" line.
  const char* heads[] = {
      "create procedure sch.proc wrapped",
      "CREATE OR REPLACE NONEDITIONABLE FUNCTION \"Sch\".\"Fn\" WRAPPED",
      "create editionable type body t wrapped",
      "create or replace trigger trg wrapped",
      "create or replace library lib wrapped",
      "select 1 from dual;\ncreate package p wrapped",
      "begin null; end;\n/\ncreate package p wrapped",
  };
  for (const char* head : heads) {
    // Nothing follows the "/" line here, so the body has to be the last lexeme. The colon in it
    // would appear as a separate lexeme if the body were lexed as ordinary SQL.
    const Lexemes got = Lex(std::string(head) + "\nbody text : with colon\n/\n");
    ASSERT_FALSE(got.empty()) << head;
    EXPECT_EQ(got.back(), (std::pair<int32_t, std::string>{lcString, "\nbody text : with colon\n/\n"})) << head;
  }
}

TEST(OraLexer, SlashInsideBodyAndBodyToEnd) {
  // A "/" that is not alone on its line does not end the body.
  Lexemes got = Lex("create function f wrapped\nx / y\n a/\n/\nz");
  // Both "x / y" and " a/" have other text beside the slash, so the body continues until the third
  // slash. The z after it is the last lexeme, which puts the body second from the end.
  EXPECT_EQ(got[got.size() - 2], (std::pair<int32_t, std::string>{lcString, "\nx / y\n a/\n/\n"}));
  EXPECT_EQ(got.back(), (std::pair<int32_t, std::string>{lcIdent, "z"}));
  // Comments around the "/" are allowed.
  got = Lex("create function f wrapped\nx\n/* c */ / -- d\nz");
  EXPECT_EQ(got[got.size() - 2], (std::pair<int32_t, std::string>{lcString, "\nx\n/* c */ / -- d\n"}));
  // Without a "/" line the body runs to the end of the text.
  got = Lex("create function f wrapped\nabc\ndef");
  EXPECT_EQ(got.back(), (std::pair<int32_t, std::string>{lcString, "\nabc\ndef"}));
}

TEST(OraLexer, WrappedOutsideAUnitHeaderIsAKeyword) {
  // A column named WRAPPED must not swallow the rest of the statement.
  EXPECT_EQ(Lex("select wrapped, x from t where y = :p"),
            (Lexemes{{147, "SELECT"},
                     {oracode::Wrapped, "WRAPPED"},
                     {12, ","},
                     {lcIdent, "x"},
                     {116, "FROM"},
                     {lcIdent, "t"},
                     {155, "WHERE"},
                     {lcIdent, "y"},
                     {19, "="},
                     {16, ":"},
                     {lcIdent, "p"}}));
  // In this and the next two statements a body that started at WRAPPED would run to the end and
  // make the last lexeme a string. CREATE alone is not enough to start one, as the table and view
  // cases show.
  EXPECT_EQ(Lex("update t set wrapped = 1 where id = :id").back(),
            (std::pair<int32_t, std::string>{lcIdent, "id"}));
  EXPECT_EQ(Lex("create table t (wrapped number, b :x)").back(),
            (std::pair<int32_t, std::string>{9, ")"}));
  EXPECT_EQ(Lex("create view v as select wrapped from t").back(),
            (std::pair<int32_t, std::string>{lcIdent, "t"}));
}

TEST(OraLexer, StreamModeReadsTheSameLexemes) {
  std::string big = "create package p wrapped\n";
  // 20000 lines of 17 characters make a body of about 340,000 characters, far longer than the
  // other inputs, so a single lexeme has to be put together from a long stream.
  for (int i = 0; i < 20000; ++i) big += "abcdefgh01234567\n";
  big += "/\nselect :x from dual";
  std::istringstream in(big);
  TOraParser p(in);
  std::string text;
  Lexemes got;
  for (int32_t code; (code = p.GetNext(text)) != lcEnd;) got.emplace_back(code, text);
  // Four header lexemes, the body, then SELECT, ":", x, FROM and dual make ten.
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got[4].first, lcString);
  // "create package p wrapped" is 24 characters long, so the body starts at offset 24 with the
  // line break. Subtracting those 24 and the trailing select leaves the body with its "/" line.
  EXPECT_EQ(got[4].second, big.substr(24, big.size() - 24 - std::string("select :x from dual").size()));
  EXPECT_EQ(got[7], (std::pair<int32_t, std::string>{lcIdent, "x"}));
}

// ---------------------------------------------------------------- descriptors

TEST(TnsLexer, HashStartsALineComment) {
  // The note holds a parenthesis pair and an equals sign, which would add lexemes if the comment
  // were not skipped up to the line break.
  TTNSParser p("(A=1) # note ( ) =\n(B=2)");
  p.OmitComment = true;
  std::string text;
  std::vector<std::string> got;
  while (p.GetNext(text) != lcEnd) got.push_back(text);
  EXPECT_EQ(got, (std::vector<std::string>{"(", "A", "=", "1", ")", "(", "B", "=", "2", ")"}));
}

TEST(TnsDescriptor, PlainDescriptor) {
  auto d = ParseTNSDescriptor(
      "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db1.example.com)(PORT=1521))"
      "(CONNECT_DATA=(SERVICE_NAME=orcl.example.com)(SERVER=dedicated)))");
  EXPECT_EQ(d->Name, "DESCRIPTION");
  // Only direct children count: ADDRESS and CONNECT_DATA. The parameters inside them are reached
  // by a second lookup on the child node.
  ASSERT_EQ(d->Children.size(), 2u);
  const TTNSNode* a = d->Find("ADDRESS");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->ValueOf("PROTOCOL"), "TCP");
  EXPECT_EQ(a->ValueOf("HOST"), "db1.example.com");
  EXPECT_EQ(a->ValueOf("PORT"), "1521");
  EXPECT_EQ(d->Find("CONNECT_DATA")->ValueOf("SERVICE_NAME"), "orcl.example.com");
  EXPECT_EQ(d->Find("CONNECT_DATA")->ValueOf("SERVER"), "dedicated");
}

TEST(TnsDescriptor, AddressListWithFailoverAndLoadBalance) {
  // A tnsnames.ora entry as administrators write it.
  auto d = ParseTNSDescriptor(
      "# sales, two listeners\n"
      "(DESCRIPTION =\n"
      "  (CONNECT_TIMEOUT = 10)(RETRY_COUNT=3)\n"
      "  (ADDRESS_LIST =\n"
      "    (LOAD_BALANCE = on)\n"
      "    (FAILOVER = ON)\n"
      "    (ADDRESS = (PROTOCOL = TCP)(HOST = 10.0.0.11)(PORT = 1521))\n"
      "    # the standby\n"
      "    (ADDRESS = (PROTOCOL = tcps)(HOST = sales-2.example.com)(PORT = 2484))\n"
      "  )\n"
      "  (CONNECT_DATA = (SID = sales))\n"
      "  (SECURITY = (SSL_SERVER_CERT_DN = \"CN=sales,OU=db (eu),O=Example\"))\n"
      ")\n");
  EXPECT_EQ(d->ValueOf("CONNECT_TIMEOUT"), "10");
  const TTNSNode* list = d->Find("ADDRESS_LIST");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->ValueOf("LOAD_BALANCE"), "on");
  EXPECT_EQ(list->ValueOf("FAILOVER"), "ON");
  std::vector<std::string> hosts;
  // Find returns a single node, so the repeated ADDRESS entries are gathered by walking Children.
  // The name test skips LOAD_BALANCE and FAILOVER, which are siblings in the same list.
  for (const auto& c : list->Children)
    if (c->Name == "ADDRESS") hosts.push_back(c->ValueOf("PROTOCOL") + ":" + c->ValueOf("HOST") + ":" + c->ValueOf("PORT"));
  EXPECT_EQ(hosts, (std::vector<std::string>{"TCP:10.0.0.11:1521", "tcps:sales-2.example.com:2484"}));
  EXPECT_EQ(d->Find("CONNECT_DATA")->ValueOf("SID"), "sales");
  // Quotes protect parentheses, commas and equals signs, so "(eu)" opens no new level, and the
  // quotes themselves are not part of the value.
  EXPECT_EQ(d->Find("SECURITY")->ValueOf("SSL_SERVER_CERT_DN"), "CN=sales,OU=db (eu),O=Example");
}

TEST(TnsDescriptor, DescriptionList) {
  auto d = ParseTNSDescriptor(
      "(description_list=(failover=yes)(load_balance=off)"
      "(description=(address=(protocol=tcp)(host=a)(port=1521))(connect_data=(service_name=s1)))"
      "(description=(address=(protocol=tcp)(host=[::1])(port=1522))(connect_data=(service_name=s2))))");
  // Names are raised to upper case while parsing, so lower-case input is found under upper-case
  // names. Values keep their case, as "yes" below shows, and an unquoted value may contain
  // brackets and colons, as in "[::1]".
  EXPECT_EQ(d->Name, "DESCRIPTION_LIST");
  EXPECT_EQ(d->ValueOf("FAILOVER"), "yes");
  std::vector<std::string> got;
  for (const auto& c : d->Children)
    if (c->Name == "DESCRIPTION")
      got.push_back(c->Find("ADDRESS")->ValueOf("HOST") + "/" + c->Find("CONNECT_DATA")->ValueOf("SERVICE_NAME"));
  EXPECT_EQ(got, (std::vector<std::string>{"a/s1", "[::1]/s2"}));
}

// Wraps one innermost parameter in depth outer ones, which gives depth + 1 levels: Nested(63)
// reaches 64 and Nested(64) reaches 65.
std::string Nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "(A=";
  s += "(B=1)";
  for (int i = 0; i < depth; ++i) s += ")";
  return s;
}

TEST(TnsDescriptor, BadTextGivesClearErrors) {
  // Each text breaks one rule of the form (name=value). In the unclosed quote case the ")" is
  // taken into the quoted value, so the missing parenthesis is what gets reported. The 30000-level
  // text makes sure that the limit is applied early instead of after descending through the whole
  // input.
  const struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {"", "\"(\" expected"},
      {"DESCRIPTION=(A=1)", "\"(\" expected"},
      {"(DESCRIPTION=(ADDRESS=(HOST=a)", "\")\" expected"},
      {"(DESCRIPTION=(HOST=a)))", "text after the descriptor"},
      {"(=1)", "parameter name expected"},
      {"(HOST a)", "\"=\" expected"},
      {"(HOST=)", "value expected"},
      {"(HOST=a(b))", "\")\" expected"},
      {"(HOST=\"a)", "\")\" expected"},
      {"(HOST=a\x01)", "invalid character"},
      {Nested(64), "nesting deeper than 64 levels"},
      {Nested(30000), "nesting deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    try {
      ParseTNSDescriptor(c.text);
      // Reached only when no exception was thrown. The failure is recorded without leaving the
      // loop, so the remaining cases still run; the text is cut to 60 characters because the
      // nested ones are very long.
      ADD_FAILURE() << "no error for " << c.text.substr(0, 60);
    } catch (const ETNSDescriptorError& e) {
      EXPECT_EQ(e.ErrorCode(), 12154);
      EXPECT_NE(std::string(e.what()).find("ORA-12154"), std::string::npos);
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
  // 64 levels in all are accepted.
  EXPECT_NO_THROW(ParseTNSDescriptor(Nested(63)));
}

}  // namespace
}  // namespace kw
