// The Oracle SQL lexer (TOraParser: Oracle keywords and clauses, q-quotes,
// wrapped PL/SQL bodies as one string) and the lexer of connect
// descriptors (TTNSParser, with "#" line comments) with the parser that
// reads a descriptor into a tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/KwErrors.h"
#include "base/KwSqlParser.h"

namespace kw {

// Oracle keyword codes (the generic SQL codes run from 100 to 161).
namespace oracode {
inline constexpr int32_t Declare = 107;  // the generic list leaves 107 free
inline constexpr int32_t Alter = 1000, Body = 1001, Connect = 1002, Create = 1003, Define = 1005,
                         Disconnect = 1006, Editionable = 1007, Exec = 1008, Exit = 1009, Explain = 1010,
                         Function = 1011, Java = 1012, Merge = 1013, NonEditionable = 1014, Package = 1015,
                         Partition = 1016, Pause = 1017, Procedure = 1018, Prompt = 1019, Quit = 1020,
                         Rem = 1021, Remark = 1022, Replace = 1023, Start = 1024, Trigger = 1025, Type = 1026,
                         Undefine = 1027, Wrapped = 1029, Accept = 1030, Grant = 1031, Revoke = 1032,
                         Source = 1033, Resource = 1034, Class = 1035;
}  // namespace oracode

// The shared Oracle tables, built once and read-only afterwards: the
// generic SQL keywords plus the Oracle ones, and the Oracle clause order
// WHERE, START, CONNECT, GROUP, HAVING, UNION, 122, MINUS, ORDER, FOR, EXEC.
TLexemList& OraKeywordLexems();
TClauseList& OraClauseLexems();

class TOraParser : public TSQLParser {
 public:
  explicit TOraParser(std::string text);
  TOraParser(std::istream& stream, int64_t size = -1, const Encoding* encoding = nullptr);

  // After the WRAPPED of a unit header (CREATE [OR REPLACE]
  // [[NON]EDITIONABLE] PACKAGE [BODY] | PROCEDURE | FUNCTION | TYPE [BODY] |
  // TRIGGER | LIBRARY name WRAPPED) the next lexeme is the wrapped body:
  // one string running to the first line holding only "/" and the line
  // break after it, or to the end of the text. WRAPPED elsewhere (a column
  // of that name) is an ordinary keyword.
  int32_t GetNext(std::string& text) override;
  bool IsNotStringLexem(int32_t code) override;
  const TSQLParserClass& ParserClass() const override;

  bool InWrappedBody() const { return inWrappedBody_; }

 protected:
  void InitParser() override;

 private:
  // Where the lexer stands in a unit header that WRAPPED may follow.
  enum class THeader : uint8_t { StatementStart, AfterCreate, AfterOr, AfterKind, AfterName, AfterDot, Other };

  int32_t ReadWrappedBody(std::string& text);
  void TrackHeader(int32_t code, const std::string& text);

  bool inWrappedBody_ = false;
  THeader header_ = THeader::StatementStart;
  int64_t lastSignificantLine_ = -1;
};

// The Oracle parser class: creates TOraParser; SYSDATE, USER, UID and NULL
// are value keywords; ROWID is the row-identifier pseudo-column.
class TOraParserClass : public TSQLParserClass {
 public:
  std::unique_ptr<TSQLParser> Create(std::string text) const override;
  bool IsValueKeyword(std::string_view word) const override;
  bool IsRowIdName(std::string_view word) const override;
};
const TOraParserClass& OraParserClass();

// ---------------------------------------------------------------- descriptors

// Lexer of connect descriptors: the base lexer with "#" line comments.
class TTNSParser : public TParser {
 public:
  explicit TTNSParser(std::string text);

 protected:
  bool IsLineComment(char c, int32_t pos) override;
};

// A descriptor that cannot be read: error code 12154, as for a connect
// identifier that does not resolve.
class ETNSDescriptorError : public EKwError {
 public:
  explicit ETNSDescriptorError(std::string message) : EKwError(12154, std::move(message)) {}
};

// One "(NAME=value)" or "(NAME=(...)(...))" of a descriptor. Names are
// upper-cased; a value in double or single quotes loses its quotes.
struct TTNSNode {
  std::string Name;
  std::string Value;
  std::vector<std::unique_ptr<TTNSNode>> Children;

  bool HasChildren() const { return !Children.empty(); }
  // The first child of that (upper-case) name, or null.
  const TTNSNode* Find(std::string_view name) const;
  // The value of the first child of that name, or empty.
  std::string ValueOf(std::string_view name) const;
};

// The deepest nesting a descriptor may have.
inline constexpr int kTNSMaxDepth = 64;

// Reads a descriptor: exactly one parenthesised group, blanks and "#"
// comment lines around it. Raises ETNSDescriptorError for anything else,
// including nesting deeper than maxDepth.
std::unique_ptr<TTNSNode> ParseTNSDescriptor(const std::string& text, int maxDepth = kTNSMaxDepth);

}  // namespace kw
