// Filter and constraint expressions: the lexer configuration, the tree of
// expression nodes and the conditions that parse a text into a tree.
#pragma once

#include <cstdint>
#include <string>

#include "base/KwParser.h"
#include "base/KwVariant.h"

namespace kw {

class TData;
class TFieldDesc;

// Lexeme codes of filter texts.
enum : int32_t {
  lxEqual = 1,
  lxMore = 2,
  lxLess = 3,
  lxMoreEqual = 4,
  lxLessEqual = 5,
  lxNoEqual = 6,
  lxLeftBracket = 7,
  lxInListBracket = 8,  // internal: the "(" that opens an IN list
  lxRightBracket = 9,
  lxMinus = 10,
  lxPlus = 11,
  lxMul = 12,
  lxDiv = 13,
  lxLeftSqBracket = 14,
  lxRightSqBracket = 15,
  lxAND = 16,
  lxFALSE = 17,
  lxIS = 18,
  lxLIKE = 19,
  lxNOT = 20,
  lxNULL = 21,
  lxOR = 22,
  lxTRUE = 23,
  lxIN = 24,
  // ParsePrimary uses the distance from lxLOWER as an index into its table of function kinds, so
  // codes from here to lxTRIMRIGHT can't be moved or renumbered without changing that table.
  lxLOWER = 25,
  lxUPPER = 26,
  lxBETWEEN = 27,
  lxYEAR = 28,
  lxMONTH = 29,
  lxDAY = 30,
  lxHOUR = 31,
  lxMINUTE = 32,
  lxSECOND = 33,
  lxGETDATE = 34,
  lxDATE = 35,
  lxTIME = 36,
  lxTRIM = 37,
  lxTRIMLEFT = 38,
  lxTRIMRIGHT = 39,
};

TLexemList& FilterSymbolLexems();
TLexemList& FilterKeywordLexems();

// The lexer of filter texts and sort specifications.
class TBoolParser : public TParser {
 public:
  explicit TBoolParser(std::string text);
  // A pair of quotes inside a literal is part of the literal.
  int32_t GetNext(std::string& text) override;
  // While set, quote characters no longer delimit strings. ParsePrimary turns it on to read a name
  // in square brackets.
  bool NoStringQuotes = false;

 protected:
  void InitParser() override;
  bool IsStringQuote(char c) const override;
};

// The order matters: EvaluateNode finds two-operand nodes by the ranges ntEqual to ntNoEqual,
// ntLike to ntNotIn and ntPlus to ntDiv, and IsFunctionKind tests ntYear to ntTrimRight. A kind
// inserted inside a range joins that test.
enum TExpressionType : uint8_t {
  ntUnknown, ntEqual, ntMore, ntLess, ntMoreEqual, ntLessEqual, ntNoEqual, ntAnd, ntOr, ntNot, ntField, ntValue,
  ntTrue, ntFalse, ntLike, ntNotLike, ntIn, ntNotIn, ntLower, ntUpper, ntBetween, ntNotBetween, ntYear, ntMonth,
  ntDay, ntHour, ntMinute, ntSecond, ntDate, ntTime, ntTrim, ntTrimLeft, ntTrimRight, ntPlus, ntMinus, ntMul,
  ntDiv, ntMatch, ntGlob, ntRegExp, ntIsNull, ntIsNotNull
};

class TExpressionNode {
 public:
  // Links the nodes of a condition for freeing, newest first; it says nothing about the shape of
  // the tree.
  TExpressionNode* NextNode = nullptr;
  TExpressionType NodeType = ntUnknown;
  // On an ntField or ntValue node this is not an operand but a node whose type names the function
  // to apply to the value, as in UPPER(Name).
  TExpressionNode* LeftOperand = nullptr;
  TExpressionNode* RightOperand = nullptr;
  TFieldDesc* FieldDesc = nullptr;
  Variant Value;
  // Parse sets this on the root only, when some field in the expression is calculated.
  bool UsesCalcFields = false;
};

class TCondition {
 public:
  TCondition(TData* data, std::string text);
  virtual ~TCondition();
  TCondition(const TCondition&) = delete;
  TCondition& operator=(const TCondition&) = delete;

  [[noreturn]] virtual void RaiseError() = 0;
  virtual TFieldDesc* FindField(const std::string& name);
  virtual void Parse();
  virtual void FreeNodes();

  TData* Data;
  TExpressionNode* Root = nullptr;
  TExpressionNode* FirstNode = nullptr;
  // Points at a parser local to Parse, so it is null outside a parse.
  TBoolParser* Parser = nullptr;
  // The lookahead: the code of the token read but not yet consumed, with its text in CodeText.
  int32_t Code = 0;
  std::string CodeText;
  std::string Text;

 protected:
  TExpressionNode* NewNode(TExpressionType type);
  void Next();
  TExpressionNode* ParseOr();
  TExpressionNode* ParseAnd();
  TExpressionNode* ParseCompare();
  TExpressionNode* ParseBetween(TExpressionNode* left, bool negated);
  TExpressionNode* ParseAdd();
  TExpressionNode* ParseMul();
  TExpressionNode* ParsePrimary();
  TExpressionNode* ParseInList();
  TExpressionNode* FieldNode(const std::string& name);
  std::string ReadDottedName(std::string first);
};

class TFilter : public TCondition {
 public:
  using TCondition::TCondition;
  [[noreturn]] void RaiseError() override;
};

class TAggregateExpression : public TCondition {
 public:
  using TCondition::TCondition;
  [[noreturn]] void RaiseError() override;
};

class TInternalCalcExpression : public TCondition {
 public:
  using TCondition::TCondition;
  [[noreturn]] void RaiseError() override;
};

class TConstraint : public TCondition {
 public:
  TConstraint(TData* data, std::string text, std::string errorMessage, bool parseNow);
  [[noreturn]] void RaiseError() override;
  void Parse() override;
  void FreeNodes() override;

  std::string ErrorMessage;
  // The first name in the text that is no field of the store; TFieldConstraint lets it stand for
  // its own field.
  std::string SelfName;
  // Set when a field constraint's text names a field other than its own, and cleared whenever the
  // nodes are freed.
  bool OtherFieldsUsed = false;
};

class TFieldConstraint : public TConstraint {
 public:
  TFieldConstraint(TData* data, std::string text, std::string errorMessage, TFieldDesc* field, bool parseNow);
  TFieldDesc* FindField(const std::string& name) override;

  TFieldDesc* Field;
  bool Disabled = false;
};

}  // namespace kw
