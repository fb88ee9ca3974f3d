/*
 * Tests the SQL variant of the tokenizer and the helper functions that read or rewrite the FROM,
 * WHERE and ORDER BY parts of a statement. The helpers take a parser class object, which supplies
 * the parser and its tables, so the same SQL can be cut differently per dialect. Table-driven
 * cases fix the exact output, including blanks and line breaks. A small dialect defined here then
 * swaps in its own keyword and clause lists, and a final test runs random statements through the
 * helpers and checks only general properties.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/KwErrors.h"
#include "base/KwSqlParser.h"

namespace kw {
namespace {

// There is no iteration limit: the loop relies on the parser reaching lcEnd, which is left out of
// the result.
std::vector<std::pair<int32_t, std::string>> Lex(const std::string& sql) {
  TSQLParser p(sql);
  std::vector<std::pair<int32_t, std::string>> out;
  std::string text;
  while (true) {
    const int32_t code = p.GetNext(text);
    if (code == lcEnd) break;
    out.emplace_back(code, text);
  }
  return out;
}

using Lexemes = std::vector<std::pair<int32_t, std::string>>;

TEST(SqlLexer, Lexemes) {
  // Several rules differ from the base parser. A double-quoted word is an identifier that keeps
  // its quotes and is not looked up as a keyword, "--" starts a comment while "//" is two symbols,
  // and "<", "|" and "!" have no code of their own. Keywords have other codes too, such as 101 for
  // AND.
  const struct {
    std::string sql;
    Lexemes expected;
  } cases[] = {
      {"a <= b", {{lcIdent, "a"}, {lcSymbol, "<"}, {19, "="}, {lcIdent, "b"}}},
      {"#tmp $x a#b", {{lcIdent, "#tmp"}, {lcIdent, "$x"}, {lcIdent, "a#b"}}},
      {"\"Select\" select", {{lcIdent, "\"Select\""}, {147, "SELECT"}}},
      {"x -- c\ny", {{lcIdent, "x"}, {lcComment, "-- c"}, {lcIdent, "y"}}},
      {"1.5 //", {{lcNumber, "1.5"}, {15, "/"}, {15, "/"}}},
      {"'a\"b' \"q\"\"r\"", {{lcString, "a\"b"}, {lcIdent, "\"q\""}, {lcIdent, "\"r\""}}},
      {"and or not", {{101, "AND"}, {134, "OR"}, {130, "NOT"}}},
      {"a || b != c", {{lcIdent, "a"}, {lcSymbol, "|"}, {lcSymbol, "|"}, {lcIdent, "b"},
                      {lcSymbol, "!"}, {19, "="}, {lcIdent, "c"}}},
      {":p ? @v", {{16, ":"}, {lcIdent, "p"}, {21, "?"}, {22, "@"}, {lcIdent, "v"}}},
      {"transaction conflict limit", {{151, "TRANSACTION"}, {161, "CONFLICT"}, {127, "LIMIT"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Lex(c.sql), c.expected) << c.sql;
  }
}

TEST(SqlLexer, TablesAndClassQueries) {
  EXPECT_EQ(SQLKeywordLexems().GetCount(), 51);
  EXPECT_EQ(SQLSymbolLexems().GetCount(), 11);
  EXPECT_EQ(SQLClauseLexems().Count(), 7);
  TSQLParser p("");
  // The sign tells which clause comes first in a statement, and 0 means the same clause. A code
  // that is no clause, here 116, gives -2, which must not be mistaken for "earlier".
  EXPECT_EQ(p.CompareClauses(155, 135), -1);
  EXPECT_EQ(p.CompareClauses(135, 155), 1);
  EXPECT_EQ(p.CompareClauses(118, 118), 0);
  EXPECT_EQ(p.CompareClauses(116, 155), -2);
  EXPECT_TRUE(p.IsClauseLexem(122));
  EXPECT_FALSE(p.IsClauseLexem(116));
  EXPECT_TRUE(p.IsSelectModifier(100));
  EXPECT_TRUE(p.IsSelectModifier(110));
  EXPECT_FALSE(p.IsSelectModifier(147));
  EXPECT_TRUE(p.IsNotStringLexem(lcIdent));
  EXPECT_FALSE(p.IsNotStringLexem(lcString));
  // The comparison is case-sensitive, which fits keyword texts that the parser has already put in
  // upper case.
  EXPECT_TRUE(p.IsValueKeyword("NULL"));
  EXPECT_FALSE(p.IsValueKeyword("null"));
  EXPECT_FALSE(SQLParserClass().IsRowIdName("ROWID"));
  EXPECT_FALSE(p.DialectFlag());
  EXPECT_EQ(SQLClauseLexems().IndexOfClause(135), 6);
  EXPECT_EQ(SQLClauseLexems().IndexOfClause(116), -1);
  // The seven clauses have indexes 0 to 6, so 7 is the first one out of range.
  EXPECT_THROW(SQLClauseLexems().GetItem(7), EListError);
}

const TSQLParserClass& Sql() { return SQLParserClass(); }

TEST(SqlClauses, ClauseTexts) {
  // Only the outer SELECT counts: a FROM or WHERE in parentheses, a comment or a string is passed
  // over, and UPDATE yields two empty texts. UNION ends the WHERE text. The final semicolon
  // remains part of the FROM text, as does "&where" with the arguments used here.
  const struct {
    const char* sql;
    const char* from;
    const char* where;
  } cases[] = {
      {"SELECT a FROM t1, t2 WHERE x = 1", "t1, t2", "x = 1"},
      {"SELECT * FROM t WHERE a = 1 ORDER BY b", "t", "a = 1"},
      {"SELECT * FROM t;", "t;", ""},
      {"SELECT (SELECT x FROM u WHERE y) FROM t", "t", ""},
      {"WITH q AS (SELECT 1 FROM dual) SELECT * FROM q WHERE z", "q", "z"},
      {"UPDATE t SET a = (SELECT 1 FROM dual)", "", ""},
      {"SELECT * FROM t WHERE a IN (SELECT b FROM u GROUP BY b) GROUP BY c", "t",
       "a IN (SELECT b FROM u GROUP BY b)"},
      {"SELECT * FROM t &where", "t &where", ""},
      {"SELECT EXTRACT(YEAR FROM d) FROM t WHERE a", "t", "a"},
      {"SELECT a /* FROM x */ FROM t -- WHERE b\n WHERE c", "t -- WHERE b", "c"},
      {"select * from t where a = 'where' union select * from u", "t", "a = 'where'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetFromClauseText(c.sql, Sql(), false, "&"), c.from) << c.sql;
    EXPECT_EQ(GetWhereClauseText(c.sql, Sql(), false, "&"), c.where) << c.sql;
  }
}

TEST(SqlClauses, OrderByText) {
  EXPECT_EQ(GetOrderByClauseText("SELECT * FROM t ORDER BY a, b DESC ", Sql()), "a, b DESC");
  // The comma inside f(a, b) does not end the list; the word OFFSET does. In the cases below,
  // ORDER without BY and an ORDER BY inside a subquery both give an empty text.
  EXPECT_EQ(GetOrderByClauseText("SELECT * FROM t ORDER BY f(a, b) OFFSET 5", Sql()), "f(a, b)");
  EXPECT_EQ(GetOrderByClauseText("SELECT * FROM (SELECT * FROM u ORDER BY x) t", Sql()), "");
  EXPECT_EQ(GetOrderByClauseText("SELECT * FROM t ORDER x", Sql()), "");
  EXPECT_EQ(GetOrderByClauseText("DELETE FROM t", Sql()), "");
}

TEST(SqlClauses, AddWhereCondition) {
  // An existing condition is wrapped in parentheses because AND binds tighter than OR: "a OR c"
  // joined bare with "b" would mean a OR (c AND b). After a trailing "-- note" a line break
  // precedes the ")", or the comment would swallow it. A blank condition leaves the statement
  // unchanged, and a WHERE with nothing after it simply receives the condition.
  const struct {
    const char* sql;
    const char* condition;
    const char* expected;
  } cases[] = {
      {"SELECT * FROM t WHERE a = 1", "b = 2", "SELECT * FROM t WHERE (a = 1) AND b = 2 "},
      {"SELECT * FROM t", "b = 2", "SELECT * FROM t\nWHERE b = 2 "},
      {"SELECT * FROM t ORDER BY x", "b = 2", "SELECT * FROM t\nWHERE b = 2  ORDER BY x"},
      {"SELECT * FROM t;", "b = 2", "SELECT * FROM t\nWHERE b = 2 ;"},
      {"SELECT * FROM t", "   ", "SELECT * FROM t"},
      {"SELECT * FROM t &where", "b = 2", "SELECT * FROM t &where\nWHERE b = 2 "},
      {"SELECT * FROM t WHERE", "b = 2", "SELECT * FROM t WHERE b = 2"},
      {"SELECT * FROM t WHERE a = 1 -- note", "b = 2",
       "SELECT * FROM t WHERE (a = 1 -- note\n) AND b = 2 "},
      {"SELECT * FROM t WHERE a = 1 GROUP BY a", "1=0",
       "SELECT * FROM t WHERE (a = 1) AND 1=0  GROUP BY a"},
      {"UPDATE t SET a = (SELECT 1 FROM dual)", "b = 2", "UPDATE t SET a = (SELECT 1 FROM dual)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddWhereCondition(c.sql, c.condition, Sql(), false, "&"), c.expected) << c.sql;
  }
  // The condition is passed by reference and the helper may change it. For a statement that is not
  // a SELECT both positions become -1 and the condition must stay as it was.
  std::string condition = "x";
  int32_t wherePos = 0, insertPos = 0;
  FindWhereInsertPositions("INSERT INTO t VALUES (1)", condition, Sql(), false, "&", wherePos,
                           insertPos);
  EXPECT_EQ(wherePos, -1);
  EXPECT_EQ(insertPos, -1);
  EXPECT_EQ(condition, "x");
}

TEST(SqlClauses, SetWhereClause) {
  // Unlike AddWhereCondition, this replaces the old condition, and an empty one removes the clause
  // together with the blank before it. A statement that already spans several lines gets the new
  // clause on an indented line of its own; otherwise it follows after one blank. Trailing blanks
  // stay behind the inserted text.
  const struct {
    const char* sql;
    const char* condition;
    const char* expected;
  } cases[] = {
      {"SELECT * FROM t WHERE a = 1 ORDER BY b", "x", "SELECT * FROM t WHERE x ORDER BY b"},
      {"SELECT * FROM t WHERE a = 1 ORDER BY b", "", "SELECT * FROM t ORDER BY b"},
      {"SELECT * FROM t WHERE a = 1", "", "SELECT * FROM t"},
      {"SELECT * FROM t", "x", "SELECT * FROM t WHERE x"},
      {"SELECT * FROM t  ", "x", "SELECT * FROM t WHERE x  "},
      {"SELECT *\r\nFROM t", "x", "SELECT *\r\nFROM t\n  WHERE x"},
      {"SELECT * FROM t WHERE(a = 1)", "x", "SELECT * FROM t WHERE x"},
      {"UPDATE t SET a = 1 WHERE b = 2", "", "UPDATE t SET a = 1 WHERE b = 2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SetWhereClause(c.sql, c.condition, Sql(), false), c.expected) << c.sql;
  }
}

TEST(SqlClauses, SetOrderByClause) {
  // Field names may be separated by ";" and are written with ",". The whole old list is replaced,
  // including a CASE expression and its DESC, up to the next clause such as LIMIT. A closing
  // semicolon stays last, and the ORDER BY of a subquery is left alone.
  const struct {
    const char* sql;
    const char* fields;
    const char* expected;
  } cases[] = {
      {"SELECT * FROM t ORDER BY a", "b;c", "SELECT * FROM t ORDER BY b,c"},
      {"SELECT * FROM t ORDER BY a", "", "SELECT * FROM t"},
      {"SELECT * FROM t", "a", "SELECT * FROM t ORDER BY a"},
      {"SELECT * FROM t ORDER BY CASE WHEN a THEN 1 END DESC, b LIMIT 5", "c",
       "SELECT * FROM t ORDER BY c LIMIT 5"},
      {"SELECT *\r\nFROM t", "a", "SELECT *\r\nFROM t\n  ORDER BY a"},
      {"SELECT * FROM t;", "a", "SELECT * FROM t ORDER BY a;"},
      {"SELECT * FROM t ORDER BY a;", "b", "SELECT * FROM t ORDER BY b;"},
      {"SELECT * FROM t ORDER BY a; ", "b", "SELECT * FROM t ORDER BY b; "},
      {"SELECT * FROM t  ", "a", "SELECT * FROM t ORDER BY a  "},
      {"SELECT * FROM (SELECT * FROM u ORDER BY x) v", "y",
       "SELECT * FROM (SELECT * FROM u ORDER BY x) v ORDER BY y"},
      {"DELETE FROM t", "a", "DELETE FROM t"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SetOrderByClause(c.sql, c.fields, Sql()), c.expected) << c.sql;
  }
}

// A dialect that defines its own clause keyword, value words and row id.
class TDialectParser : public TSQLParser {
 public:
  // While the base class is being constructed, virtual calls do not reach this override, so the
  // dialect tables have to be installed from this constructor.
  explicit TDialectParser(std::string text) : TSQLParser(std::move(text)) { InitParser(); }
  // Only declared here: the definition needs DialectClass(), whose class in turn needs this parser
  // to be complete in order to create it.
  const TSQLParserClass& ParserClass() const override;

 protected:
  // The base version runs first, since it would otherwise overwrite the two pointers set at the
  // end. The lists are static, so all parsers of this dialect share them and the pointers stay
  // valid after a parser is gone.
  void InitParser() override {
    TSQLParser::InitParser();
    static TLexemList keywords;
    static TClauseList clauses;
    // Filled by the first parser only; later ones skip this, so no entry is added twice.
    if (keywords.GetCount() == 0) {
      keywords.Assign(SQLKeywordLexems());
      // INTERSECT takes code 122, which is in the clause list below, and so it ends a WHERE text.
      // The list has to be sorted again after the addition.
      keywords.Add("INTERSECT", 122);
      keywords.Sort();
      // The order of the codes is the order of the clauses in a statement, so moving an entry
      // changes where the helpers stop or insert. Here 114 is placed after 135.
      for (int32_t code : {155, 118, 119, 152, 122, 129, 135, 114}) clauses.AddClause(code);
    }
    KeywordLexems = &keywords;
    ClauseLexems = &clauses;
  }
};

class TDialectClass : public TSQLParserClass {
 public:
  // The caller owns the returned parser. This is how a helper that receives only the class object
  // gets a parser with the dialect's tables.
  std::unique_ptr<TSQLParser> Create(std::string text) const override {
    return std::make_unique<TDialectParser>(std::move(text));
  }
  bool IsRowIdName(std::string_view word) const override { return word == "ROWID"; }
};

// The single instance is created on first use and lives until the program ends, so references to
// it may be kept.
const TDialectClass& DialectClass() {
  static const TDialectClass instance;
  return instance;
}

const TSQLParserClass& TDialectParser::ParserClass() const { return DialectClass(); }

TEST(SqlClauses, DialectsBringTheirOwnTablesAndClasses) {
  EXPECT_EQ(GetWhereClauseText("SELECT * FROM t WHERE a INTERSECT SELECT * FROM u", DialectClass(),
                               false, "&"),
            "a");
  // To the generic parser INTERSECT is an ordinary word, so the WHERE text runs on to the end of
  // the statement.
  EXPECT_EQ(GetWhereClauseText("SELECT * FROM t WHERE a INTERSECT SELECT * FROM u", Sql(), false,
                               "&"),
            "a INTERSECT SELECT * FROM u");
  // FETCH comes after ORDER in this dialect's clause list: it ends the scan.
  EXPECT_EQ(SetOrderByClause("SELECT * FROM t FETCH FIRST 1 ROWS", "a", DialectClass()),
            "SELECT * FROM t ORDER BY a FETCH FIRST 1 ROWS");
  TDialectParser p("");
  EXPECT_TRUE(p.IsRowIdName("ROWID"));
  EXPECT_TRUE(p.IsValueKeyword("NULL"));
}

}  // namespace
}  // namespace kw

namespace kw {
namespace {

// Random statements made of clause pieces: the helpers never fail, never
// lose text outside what they replace, and keep every position in range.
TEST(SqlClauses, RandomStatementsStayWellFormed) {
  const char* pieces[] = {"SELECT ", "WITH q AS ", "FROM ", "WHERE ", "ORDER ", "BY ", "GROUP ",
                          "UNION ",  "(",          ")",     "a ",     "'x' ",   "-- c\n", "/* d */",
                          ";",       "&",          "CASE ", "END ",   "DESC ",  "\r\n",   "LIMIT "};
  uint32_t seed = 99;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int i = 0; i < 3000; ++i) {
    // About one statement in four starts without the leading SELECT, so the paths that find
    // nothing to work on are reached too.
    std::string sql = next() % 4 == 0 ? "" : "SELECT ";
    const int n = static_cast<int>(next() % 14);
    for (int k = 0; k < n; ++k) sql += pieces[next() % 21];
    SCOPED_TRACE(sql);
    const std::string from = GetFromClauseText(sql, Sql(), next() % 2 == 0, "&");
    // The result must be an unbroken piece of the input, neither rebuilt nor reformatted. An empty
    // result passes, as it is found in any string.
    EXPECT_NE(sql.find(from), std::string::npos);
    const std::string where = GetWhereClauseText(sql, Sql(), false, "&");
    EXPECT_NE(sql.find(where), std::string::npos);
    const std::string order = GetOrderByClauseText(sql, Sql());
    EXPECT_NE(sql.find(order), std::string::npos);
    std::string condition = "c = 1";
    int32_t wherePos = 0, insertPos = 0;
    FindWhereInsertPositions(sql, condition, Sql(), false, "&", wherePos, insertPos);
    // A position of -1 means there is no place for a condition. Otherwise insertPos may equal the
    // length, which appends at the end, while wherePos starts at 1.
    if (wherePos != -1) {
      EXPECT_GE(insertPos, 0);
      EXPECT_LE(insertPos, static_cast<int32_t>(sql.size()));
      EXPECT_GE(wherePos, 1);
    }
    const std::string added = AddWhereCondition(sql, "c = 1", Sql(), false, "&");
    EXPECT_GE(added.size(), sql.size());
    // An empty argument asks for removal of the clause, so both replacing and removing are
    // exercised. Only completion without an exception is checked for these two calls.
    const std::string set = SetWhereClause(sql, next() % 2 ? "c" : "", Sql(), false);
    const std::string ordered = SetOrderByClause(sql, next() % 2 ? "c" : "", Sql());
    (void)set;
    (void)ordered;
  }
}

}  // namespace
}  // namespace kw
