/*
 * Checks a tokenizer by feeding it short texts and comparing the codes and texts it returns with
 * expected sequences. Most tests drain a parser into a vector and compare it whole; the others
 * call the parser step by step, because they look at positions, lines or errors between two
 * lexemes. Options are set on a fresh parser before its first lexeme is read. The later tests run
 * the same scanner over a stream that is read in 64 KiB blocks, often beside a second parser
 * holding the whole text, and require equal results from both.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/CLRClasses.Encoding.h"
#include "base/KwErrors.h"
#include "base/KwParser.h"
#include "base/KwSqlParser.h"

namespace kw {
namespace {

// Code and text must both match, so a keyword read as an identifier fails even when its spelling
// is right.
struct Lexeme {
  int32_t code;
  std::string text;
  bool operator==(const Lexeme& o) const { return code == o.code && text == o.text; }
};

// Lets gtest print a readable code and text when two lexeme vectors differ, instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Lexeme& l) {
  return os << "{" << l.code << ", \"" << l.text << "\"}";
}

// Collects lexemes up to lcEnd, which is not stored, so an empty text gives an empty vector. The
// limit of 10000 turns a parser that stops advancing into a failed comparison rather than a
// hanging test.
std::vector<Lexeme> Lex(TParser& p) {
  std::vector<Lexeme> out;
  std::string text;
  for (int guard = 0; guard < 10000; ++guard) {
    const int32_t code = p.GetNext(text);
    if (code == lcEnd) break;
    out.push_back({code, text});
  }
  return out;
}

struct LexCase {
  const char* name;
  std::string text;
  std::vector<Lexeme> expected;
};

TEST(Lexer, BaseLexemeTable) {
  // Bare numbers are codes from the symbol and keyword tables; a character without its own entry
  // comes back as lcSymbol. A separator belongs to a number only when a digit follows and none was
  // used before: "12." gives 12 and ".", and "1.2.3" gives 1.2, "." and 3. A doubled quote is no
  // escape here: it ends one string and starts the next.
  const std::vector<LexCase> cases = {
      {"empty", "", {}},
      {"keywords", "and or Not", {{29, "AND"}, {31, "OR"}, {30, "NOT"}}},
      {"identifier with $", "andx a$b _x", {{lcIdent, "andx"}, {lcIdent, "a$b"}, {lcIdent, "_x"}}},
      {"decimal", "12.50", {{lcNumber, "12.50"}}},
      {"trailing separator", "12.", {{lcNumber, "12"}, {14, "."}}},
      {"no exponent", "1e5", {{lcNumber, "1"}, {lcIdent, "e5"}}},
      {"second separator", "1.2.3", {{lcNumber, "1.2"}, {14, "."}, {lcNumber, "3"}}},
      {"doubled quote", "'it''s'", {{lcString, "it"}, {lcString, "s"}}},
      {"double quote is a string", "\"x y\"", {{lcString, "x y"}}},
      {"unclosed", "'abc", {{lcString, "abc"}}},
      {"one-character symbols", "<=", {{18, "<"}, {19, "="}}},
      {"all symbols", "!#%&*+,-", {{1, "!"}, {3, "#"}, {5, "%"}, {6, "&"}, {10, "*"},
                                    {11, "+"}, {12, ","}, {13, "-"}}},
      {"unlisted symbol", "{|}~", {{lcSymbol, "{"}, {lcSymbol, "|"}, {lcSymbol, "}"},
                                   {lcSymbol, "~"}}},
      {"block comment", "x /* c */ y", {{lcIdent, "x"}, {lcComment, "/* c */"}, {lcIdent, "y"}}},
      {"end marker overlaps begin", "/*/ a", {{lcComment, "/*/"}, {lcIdent, "a"}}},
      {"unclosed comment", "a /* b", {{lcIdent, "a"}, {lcComment, "/* b"}}},
      {"line comment", "a // b\nc", {{lcIdent, "a"}, {lcComment, "// b"}, {lcIdent, "c"}}},
      {"high bytes are letters", "\xC3\xA9t\xC3\xA9", {{lcIdent, "\xC3\xA9t\xC3\xA9"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TParser p(c.text);
    EXPECT_EQ(Lex(p), c.expected);
  }
}

TEST(Lexer, Options) {
  {
    TParser p("a  b");
    p.OmitBlank = false;
    EXPECT_EQ(Lex(p), (std::vector<Lexeme>{{lcIdent, "a"}, {lcBlank, "  "}, {lcIdent, "b"}}));
  }
  {
    // The base parser has no "--" comment, so the two dashes arrive as two symbols with code 13
    // even though comments are omitted.
    TParser p("a /* c */ b -- d");
    p.OmitComment = true;
    EXPECT_EQ(Lex(p), (std::vector<Lexeme>{{lcIdent, "a"}, {lcIdent, "b"}, {13, "-"}, {13, "-"},
                                          {lcIdent, "d"}}));
  }
  {
    TParser p("a//b");
    p.DisableLineComments = true;
    EXPECT_EQ(Lex(p), (std::vector<Lexeme>{{lcIdent, "a"}, {15, "/"}, {15, "/"}, {lcIdent, "b"}}));
  }
  {
    // Turning off Uppercase changes only the text: "and" still has keyword code 29. QuotedString
    // keeps the outer quotes, yet the doubled quote still splits the literal in two.
    TParser p("and 'it''s'");
    p.Uppercase = false;
    p.QuotedString = true;
    EXPECT_EQ(Lex(p), (std::vector<Lexeme>{{29, "and"}, {lcString, "'it'"}, {lcString, "'s'"}}));
  }
  {
    TParser p("and or");
    p.OmitKeywords = true;
    EXPECT_EQ(Lex(p), (std::vector<Lexeme>{{lcIdent, "and"}, {lcIdent, "or"}}));
  }
  {
    // The separator is replaced, not added: "3,5" is now one number while "1.5" falls apart into
    // 1, "." and 5.
    TParser p("3,5 1.5");
    p.DecimalSeparator = ',';
    EXPECT_EQ(Lex(p), (std::vector<Lexeme>{{lcNumber, "3,5"}, {lcNumber, "1"}, {14, "."},
                                          {lcNumber, "5"}}));
  }
  {
    TParser p("a {{ b }} c");
    p.CommentBegin = "{{";
    p.CommentEnd = "}}";
    EXPECT_EQ(Lex(p), (std::vector<Lexeme>{{lcIdent, "a"}, {lcComment, "{{ b }}"}, {lcIdent, "c"}}));
  }
}

TEST(Lexer, AlternativeQuoting) {
  // An opening bracket is closed by its mirror image, while another character such as "!" closes
  // itself. The closing delimiter counts only when a quote follows directly, so in q'[a]b]' the
  // first "]" stays in the body.
  const std::vector<LexCase> cases = {
      {"brackets", "q'[a'b]'", {{lcString, "a'b"}}},
      {"parentheses", "q'(x)' y", {{lcString, "x"}, {lcIdent, "y"}}},
      {"same delimiter", "Q'!x!'", {{lcString, "x"}}},
      {"empty", "q'[]'", {{lcString, ""}}},
      {"braces and angles", "q'{a}' q'<b>'", {{lcString, "a"}, {lcString, "b"}}},
      {"close without quote continues", "q'[a]b]'", {{lcString, "a]b"}}},
      {"unclosed", "q'[abc", {{lcString, "a"}}},  // first three and last two dropped
      {"q alone is an identifier", "q x", {{lcIdent, "q"}, {lcIdent, "x"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TParser p(c.text);
    p.QQuoting = true;
    EXPECT_EQ(Lex(p), c.expected);
  }
  TParser quoted("q'[a]'");
  quoted.QQuoting = true;
  quoted.QuotedString = true;
  EXPECT_EQ(Lex(quoted), (std::vector<Lexeme>{{lcString, "q'[a]'"}}));
  // A line break inside the body is counted; the delimiter after it still closes.
  TParser lines("q'[a\r\n]' x");
  // CountLinesInLiterals is not set here, yet the break in the body moves the line on, and "\r\n"
  // counts as one. The line is read through GetPrevLine after x, which tells where the scan of x
  // began, that is, right after the literal.
  lines.QQuoting = true;
  std::string text;
  EXPECT_EQ(lines.GetNext(text), lcString);
  EXPECT_EQ(text, "a\r\n");
  EXPECT_EQ(lines.GetNext(text), lcIdent);
  EXPECT_EQ(lines.GetPrevLine(), 1);
}

TEST(Lexer, DollarQuoting) {
  // Only a repeat of the opening tag closes the body: in the first case $x$ is plain text because
  // the tag is $tag$. A "$" followed by a digit opens no literal, so "$1" stays a symbol and a
  // number. Without a closing tag the body runs to the end of the text.
  const std::vector<LexCase> cases = {
      {"tagged", "$tag$body $x$ more$tag$ z", {{lcString, "body $x$ more"}, {lcIdent, "z"}}},
      {"anonymous", "$$a$b$$", {{lcString, "a$b"}}},
      {"parameter marker stays", "$1", {{4, "$"}, {lcNumber, "1"}}},
      {"unclosed", "$t$abc", {{lcString, "abc"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TParser p(c.text);
    p.DollarQuoting = true;
    EXPECT_EQ(Lex(p), c.expected);
  }
  TParser quoted("$t$x$t$");
  quoted.DollarQuoting = true;
  quoted.QuotedString = true;
  EXPECT_EQ(Lex(quoted), (std::vector<Lexeme>{{lcString, "$t$x$t$"}}));
}

TEST(Lexer, UnknownCharacterRaisesAndKeepsThePosition) {
  TParser p(std::string("a \x01 b", 5));
  std::string text;
  EXPECT_EQ(p.GetNext(text), lcIdent);
  // The second pass proves that the failed call did not move past the bad character: the same call
  // must raise the same message again.
  for (int i = 0; i < 2; ++i) {
    try {
      p.GetNext(text);
      FAIL() << "no exception";
    } catch (const EAssertionFailed&) {
      FAIL() << "wrong class";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Parser: The unknown symbol $01  '\x01'");
    }
  }
  // The length is passed explicitly because a plain literal would end at the NUL. The same holds
  // for the expected message: 32 characters up to the opening quote, then quote, NUL and quote
  // make 35.
  TParser nul(std::string("\0", 1));
  try {
    nul.GetNextCode();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), std::string("Parser: The unknown symbol $00  '\0'", 35));
  }
}

TEST(Lexer, EndRepeats) {
  TParser p("");
  // The text starts non-empty so that the next check shows GetNext clearing it at the end of
  // input.
  std::string text = "x";
  EXPECT_EQ(p.GetNext(text), lcEnd);
  EXPECT_EQ(text, "");
  EXPECT_EQ(p.GetNext(text), lcEnd);
}

TEST(Lexer, LinesAndColumns) {
  // Each of the three line break styles must count as exactly one line; "\r\n" must not count
  // twice. Lines are numbered from 0.
  for (const char* text : {"a\r\nb", "a\nb", "a\rb"}) {
    TParser p(text);
    p.GetNextCode();
    p.GetNextCode();
    EXPECT_EQ(p.GetPrevLine(), 0) << text;  // scan of b began after a
    EXPECT_EQ(p.GetCurrLine(), 1) << text;
    EXPECT_EQ(p.GetCurrCol(), 1) << text;   // after b
  }
  // With blank lexemes the scan stops on b: its column is 0.
  TParser blanks("a\r\nb");
  blanks.OmitBlank = false;
  std::string lexeme;
  blanks.GetNext(lexeme);
  EXPECT_EQ(blanks.GetNext(lexeme), lcBlank);
  EXPECT_EQ(lexeme, "\r\n");
  EXPECT_EQ(blanks.GetCurrLine(), 1);
  EXPECT_EQ(blanks.GetCurrCol(), 0);
  blanks.GetNext(lexeme);
  EXPECT_EQ(blanks.GetPrevCol(), 0);
  TParser two("a\n\nb");
  two.GetNextCode();
  two.GetNextCode();
  EXPECT_EQ(two.GetCurrLine(), 2);
  // Line breaks inside a string body count only with line counting on.
  TParser plain("'a\nb' c");
  plain.GetNextCode();
  plain.GetNextCode();
  EXPECT_EQ(plain.GetCurrLine(), 0);
  TParser counting("'a\nb' c");
  counting.CountLinesInLiterals = true;
  counting.GetNextCode();
  counting.GetNextCode();
  EXPECT_EQ(counting.GetCurrLine(), 1);
}

TEST(Lexer, PositionsAndBackToLastLexem) {
  TParser p("a b;");
  std::string text;
  p.GetNext(text);
  EXPECT_EQ(p.GetCurrPos(), 1);
  p.GetNext(text);
  EXPECT_EQ(text, "b");
  EXPECT_EQ(p.GetPrevPos(), 1);  // the scan began right after a
  EXPECT_EQ(p.GetPrevPrevPos(), 0);
  // Steps back to where the scan of "b" began, position 1, so the next call returns "b" again. The
  // repeated read must not disturb the history: after ";" the position before the previous one is
  // still 1.
  p.BackToLastLexem();
  EXPECT_EQ(p.GetNext(text), lcIdent);
  EXPECT_EQ(text, "b");
  p.GetNext(text);
  EXPECT_EQ(text, ";");
  EXPECT_EQ(p.GetPrevPrevPos(), 1);
  // CopyText counts from 1, unlike the scan positions, and takes a length that is cut at the end
  // of the text: from 3 with length 99 only "b;" remains.
  EXPECT_EQ(p.CopyText(1, 3), "a b");
  EXPECT_EQ(p.CopyText(3, 99), "b;");
  p.SetText("z");
  EXPECT_EQ(p.GetNext(text), lcIdent);
  EXPECT_EQ(text, "z");
}

TEST(Lexer, SkippingToLexemes) {
  // The sought ")" is accepted even though it closes a parenthesis opened during the same scan.
  // The set searches below show the other rules: with true an unmatched ")" stops the scan and is
  // returned as 9, with false it is passed over, and an AND inside parentheses is no hit.
  TParser p("(a) )");
  EXPECT_EQ(p.ToLexem(9, true), 9);
  EXPECT_EQ(p.GetCurrPos(), 3);  // at the first ")"
  TParser stop("a) AND");
  EXPECT_EQ(stop.ToLexemOfSet({29}, true), 9);
  TParser go("a) AND");
  EXPECT_EQ(go.ToLexemOfSet({29}, false), 29);
  TParser nested("(AND) OR");
  EXPECT_EQ(nested.ToLexemOfSet({29, 31}, false), 31);
  TParser none("a b");
  EXPECT_EQ(none.ToLexem(29), lcEnd);
}

TEST(Lexer, FindWatchText) {
  // The search ignores case and compares whole lexemes, but not strings. In this text the quoted x
  // ends at 10 and the bare x fills position 11, so a hit leaves the scan at 12.
  TParser p("select 'x' x + y");
  EXPECT_TRUE(p.FindWatchText("X"));
  EXPECT_EQ(p.GetCurrPos(), 12);  // after the identifier, not the string
  EXPECT_FALSE(p.FindWatchText("q"));
  TParser sym("a >= b");
  EXPECT_TRUE(sym.FindWatchText(">"));
  TParser str("'abc'");
  EXPECT_FALSE(str.FindWatchText("abc"));
  EXPECT_EQ(sym.GetSymbolText(19), "=");
  EXPECT_EQ(sym.GetSymbolText(99), "");
  // Symbol codes end at 28; 29 is already the keyword AND.
  EXPECT_TRUE(TParser::IsSymbolCode(28));
  EXPECT_FALSE(TParser::IsSymbolCode(29));
}

TEST(LexemList, LengthIndexFollowsChanges) {
  TLexemList list;
  list.Add("SELECT", 1);
  list.Add("AS", 2);
  list.Add("BY", 3);
  // The index groups words by length, so length 2 holds AS and BY. A length with no words, zero,
  // or one beyond the longest word gives a null pointer, not an empty bucket.
  list.Sort();
  EXPECT_EQ(list.MaxLength(), 6);
  ASSERT_NE(list.GetLengthBucket(2), nullptr);
  EXPECT_EQ(list.GetLengthBucket(2)->size(), 2u);
  EXPECT_EQ(list.GetLengthBucket(3), nullptr);
  EXPECT_EQ(list.GetLengthBucket(0), nullptr);
  EXPECT_EQ(list.GetLengthBucket(99), nullptr);
  list.Add("TRANSACTION", 4);  // drops the index
  EXPECT_EQ(list.MaxLength(), 11);
  EXPECT_EQ(BaseSymbolLexems().MaxLength(), 1);
  EXPECT_EQ(BaseSymbolLexems().GetCount(), 28);
}

TEST(LexemList, ConcurrentFirstUseBuildsOneIndex) {
  TLexemList list;
  for (int i = 0; i < 200; ++i) list.Add(std::string(static_cast<size_t>(i % 17 + 1), 'A') + std::to_string(i), i + 1);
  // Sorting happens before the threads start, so they only meet in MaxLength, whose first call
  // builds the index. The longest entries have 17 letters and three digits, for example at i =
  // 118, which makes 20.
  list.Sort();
  std::vector<std::thread> threads;
  std::vector<int32_t> results(8);
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while threads run. Each thread writes its
    // own element, and the results are read only after the joins.
    threads.emplace_back([&, t] { results[static_cast<size_t>(t)] = list.MaxLength(); });
  }
  for (auto& t : threads) t.join();
  for (int32_t r : results) EXPECT_EQ(r, results[0]);
}

// A lexeme that straddles the 64 KiB block boundary of stream mode.
TEST(LexerStream, LexemeAcrossBlockBoundary) {
  // With 65530 blanks in front, "abcdef" ends the first block of 65536 bytes and "ghij" starts the
  // second. Positions must keep counting across blocks: the word ends at 65540, and its scan began
  // at 0 because the blanks were skipped in the same call.
  std::string text(65530, ' ');
  text += "abcdefghij 'str\ning' x";
  std::istringstream in(text);
  TParser p(in, -1, nullptr);
  std::string lex;
  EXPECT_EQ(p.GetNext(lex), lcIdent);
  EXPECT_EQ(lex, "abcdefghij");
  EXPECT_EQ(p.GetPrevPos(), 0);
  EXPECT_EQ(p.GetCurrPos(), 65540);
  EXPECT_EQ(p.GetNext(lex), lcString);
  EXPECT_EQ(lex, "str\ning");
  EXPECT_EQ(p.GetCurrLine(), 1);  // streams count lines inside literals
  EXPECT_EQ(p.GetNext(lex), lcIdent);
  EXPECT_EQ(lex, "x");
  EXPECT_EQ(p.GetCurrPos(), static_cast<int64_t>(text.size()));
  EXPECT_EQ(p.GetNext(lex), lcEnd);
}

TEST(LexerStream, ManyBlocksMatchTextMode) {
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) {
    text += "SELECT a" + std::to_string(i) + ", 'v" + std::to_string(i) + "' FROM t -- c\n";
  }
  std::istringstream in(text);
  TSQLParser streamed(in, -1, nullptr);
  TSQLParser whole(text);
  std::string a, b;
  int count = 0;
  while (true) {
    // Both parsers advance in step and the codes are compared before the end test, so one that
    // ends early fails here. The fatal ASSERT forms stop at the first difference, since later
    // lexemes would only repeat it.
    const int32_t ca = streamed.GetNext(a);
    const int32_t cb = whole.GetNext(b);
    ASSERT_EQ(ca, cb) << count;
    ASSERT_EQ(a, b) << count;
    ASSERT_EQ(streamed.GetCurrPos(), whole.GetCurrPos()) << count;
    if (ca == lcEnd) break;
    ++count;
  }
  EXPECT_GT(count, 1000);
}

// Random texts built from lexeme pieces, so that strings, comments,
// q-literals and words straddle block boundaries: stream mode must yield
// exactly what text mode yields.
TEST(LexerStream, RandomTextsMatchTextMode) {
  const char* pieces[] = {"SELECT", " ", "  ", "\r\n", "\n", "'str''ing'", "\"Id\"", "-- c\n",
                          "/* block\n */", "12.5", "a$b", "#t", ",", "(", ")", "<=", "q'[x]'",
                          "\xC3\xA9", "x", "'unclosed"};
  // A fixed seed gives the same texts on each run, and unsigned overflow wraps by definition.
  // Values reach 32767, so the size limit below lies between 60000 and 191068 bytes, enough to
  // cross one or two block ends when it is large.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 6; ++round) {
    std::string text;
    const size_t size = 60000 + next() * 4;
    while (text.size() < size) text += pieces[next() % 19];  // 'unclosed only at the end
    if (round % 2 == 0) text += pieces[19];
    std::istringstream in(text);
    TSQLParser streamed(in);
    TSQLParser whole(text);
    // The two remainders are chosen so that rounds 0 to 3 cover the four combinations of q-quoting
    // and blank handling. Both parsers must get the same options before the first read.
    streamed.QQuoting = whole.QQuoting = round % 3 == 0;
    streamed.OmitBlank = whole.OmitBlank = round % 2 == 1;
    std::string a, b;
    for (int count = 0;; ++count) {
      const int32_t ca = streamed.GetNext(a);
      const int32_t cb = whole.GetNext(b);
      ASSERT_EQ(ca, cb) << "round " << round << " lexeme " << count;
      ASSERT_EQ(a, b) << "round " << round << " lexeme " << count;
      ASSERT_EQ(streamed.GetCurrPos(), whole.GetCurrPos());
      ASSERT_EQ(streamed.GetPrevPos(), whole.GetPrevPos());
      if (ca == lcEnd) break;
    }
  }
}

TEST(LexerStream, ShortStreamDoesNotReadPastItsData) {
  std::istringstream in("ab cd");
  TParser p(in, 100, nullptr);  // claims more than the stream holds
  std::string lex;
  EXPECT_EQ(p.GetNext(lex), lcIdent);
  EXPECT_EQ(p.GetNext(lex), lcIdent);
  EXPECT_EQ(lex, "cd");
  EXPECT_EQ(p.GetNext(lex), lcEnd);
  EXPECT_EQ(p.GetNext(lex), lcEnd);
}

TEST(LexerStream, SizeLimitsTheScanAndUtf16IsDecoded) {
  std::istringstream in("ab cd ef");
  TParser p(in, 5, nullptr);
  EXPECT_EQ(Lex(p), (std::vector<Lexeme>{{lcIdent, "ab"}, {lcIdent, "cd"}}));
  const std::string utf16("a\0 \0\xE9\0b\0", 8);  // "a éb" in UTF-16LE
  std::istringstream win(utf16);
  TParser w(win, -1, Encoding::Unicode());
  // The literal is split before "b" because b is a hex digit and would otherwise be taken into the
  // escape \xA9.
  EXPECT_EQ(Lex(w), (std::vector<Lexeme>{{lcIdent, "a"}, {lcIdent, "\xC3\xA9" "b"}}));
}

// A UTF-16 surrogate pair split by the end of a read block is decoded
// whole with the next block.
TEST(LexerStream, Utf16CharacterAcrossBlockBoundary) {
  // Writes each 16-bit unit as two bytes in the requested order and adds no byte order mark, so
  // the parser has to be told the encoding.
  auto utf16 = [](std::u16string_view w, bool little) {
    std::string b;
    for (char16_t c : w) {
      const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
      b += little ? lo : hi;
      b += little ? hi : lo;
    }
    return b;
  };
  struct Case {
    size_t padBytes;  // blanks before the literal, in bytes of UTF-16
    bool little;
  };
  // Blocks are 65536 bytes. After padBytes come the quote and "x" (4 bytes):
  // with 65530 the pair straddles the block end; 65528 and 65532 put it
  // just before or just after.
  for (const Case c : {Case{65530, true}, Case{65530, false}, Case{65528, true}, Case{65532, false}}) {
    SCOPED_TRACE(c.padBytes);
    // Two bytes per blank, so padBytes must be even. For 65530 the quote and x end at 65534: the
    // first half of the pair fills the last two bytes of the block and the second half opens the
    // next one.
    std::u16string text(c.padBytes / 2, u' ');
    text += u"'x\U0001F600y' z";
    const std::string bytes = utf16(text, c.little);
    std::istringstream in(bytes);
    TParser p(in, -1, c.little ? Encoding::Unicode() : Encoding::BigEndianUnicode());
    std::string lex;
    EXPECT_EQ(p.GetNext(lex), lcString);
    EXPECT_EQ(lex, "x\xF0\x9F\x98\x80y");
    EXPECT_EQ(p.GetNext(lex), lcIdent);
    EXPECT_EQ(lex, "z");
    EXPECT_EQ(p.GetNext(lex), lcEnd);
  }
}

}  // namespace
}  // namespace kw
