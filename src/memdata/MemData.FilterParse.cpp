// Filter texts: lexeme tables, the lexer and the parser that builds the
// expression tree.
#include <charconv>
#include <cstring>

#include "base/KwDateUtils.h"
#include "base/KwFormat.h"
#include "base/KwFormatSettings.h"
#include "base/KwNumber.h"
#include "memdata/MemData.Data.h"
#include "memdata/MemData.Errors.h"
#include "memdata/MemData.Filter.h"

namespace kw {

namespace {

struct FilterTables {
  TLexemList symbols;
  TLexemList keywords;
  FilterTables() {
    const std::pair<const char*, int32_t> syms[] = {
        {"=", lxEqual},  {">", lxMore},       {"<", lxLess},         {">=", lxMoreEqual},   {"<=", lxLessEqual},
        {"<>", lxNoEqual}, {"(", lxLeftBracket}, {")", lxRightBracket}, {"-", lxMinus},        {"+", lxPlus},
        {"*", lxMul},    {"/", lxDiv},        {"[", lxLeftSqBracket}, {"]", lxRightSqBracket}};
    for (const auto& s : syms) symbols.Add(s.first, s.second);
    symbols.Sort();
    const std::pair<const char*, int32_t> kws[] = {
        {"AND", lxAND},       {"FALSE", lxFALSE},     {"IS", lxIS},           {"LIKE", lxLIKE},
        {"NOT", lxNOT},       {"NULL", lxNULL},       {"OR", lxOR},           {"TRUE", lxTRUE},
        {"IN", lxIN},         {"LOWER", lxLOWER},     {"UPPER", lxUPPER},     {"BETWEEN", lxBETWEEN},
        {"YEAR", lxYEAR},     {"MONTH", lxMONTH},     {"DAY", lxDAY},         {"HOUR", lxHOUR},
        {"MINUTE", lxMINUTE}, {"SECOND", lxSECOND},   {"GETDATE", lxGETDATE}, {"DATE", lxDATE},
        {"TIME", lxTIME},     {"TRIM", lxTRIM},       {"TRIMLEFT", lxTRIMLEFT}, {"TRIMRIGHT", lxTRIMRIGHT}};
    for (const auto& k : kws) keywords.Add(k.first, k.second);
    keywords.Sort();
  }
};

// Built on first use and kept for the life of the program, so the pointers that the parsers hold
// to these lists stay valid.
FilterTables& Tables() {
  static FilterTables t;
  return t;
}

bool IsBlankText(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

}  // namespace

TLexemList& FilterSymbolLexems() { return Tables().symbols; }
TLexemList& FilterKeywordLexems() { return Tables().keywords; }

// While the base constructor runs, a virtual call can't reach this class, so the filter tables are
// installed by a call from here.
TBoolParser::TBoolParser(std::string text) : TParser(std::move(text)) { TBoolParser::InitParser(); }

void TBoolParser::InitParser() {
  // The base set-up runs first so that the filter's own tables and quote mode are what remain
  // afterwards.
  TParser::InitParser();
  SymbolLexems = &FilterSymbolLexems();
  KeywordLexems = &FilterKeywordLexems();
  NoStringQuotes = false;
}

bool TBoolParser::IsStringQuote(char c) const { return !NoStringQuotes && TParser::IsStringQuote(c); }

// Joins literals that touch: 'O''NEIL' is first read as 'O' and then 'NEIL', and is returned as
// one string token. The doubled quote stays in the text, and ParsePrimary reduces it later.
int32_t TBoolParser::GetNext(std::string& text) {
  int32_t code = TParser::GetNext(text);
  // A literal followed directly by its own quote continues: '' is one
  // quote character inside the literal.
  while (code == lcString && !NoStringQuotes) {
    // The literal's closing quote was the last character read.
    const int32_t here = static_cast<int32_t>(GetCurrPos()) + 1;
    if (here < 2) break;
    const char quote = GetChar(here - 1);
    if (quote != '\'' && quote != '"') break;
    // Only the same quote character directly after the closing one continues the literal; a blank
    // or another kind of quote ends it.
    if (here > TextLength() || GetChar(here) != quote) break;
    std::string more;
    int32_t nextCode = TParser::GetNext(more);
    if (nextCode != lcString) break;
    // Both branches produce a doubled quote. With QuotedString the two pieces still carry their
    // own quotes, which meet at the join; without it the pair has to be put back.
    if (QuotedString)
      text += more;  // 'O' + 'NEIL' -> 'O''NEIL'
    else
      text += std::string(2, quote) + more;
  }
  return code;
}

// ---- conditions

TCondition::TCondition(TData* data, std::string text) : Data(data), Text(std::move(text)) {}

TCondition::~TCondition() { TCondition::FreeNodes(); }

TFieldDesc* TCondition::FindField(const std::string& name) { return Data->FindField(name); }

// Deletes along the NextNode chain and not down the tree. ParseBetween hangs one operand under two
// parents, and a walk of the tree would delete that node twice.
void TCondition::FreeNodes() {
  while (FirstNode) {
    TExpressionNode* next = FirstNode->NextNode;
    delete FirstNode;
    FirstNode = next;
  }
  Root = nullptr;
}

// Each node joins the chain at once, before its operands are set, so an exception halfway through
// parsing still lets FreeNodes reach all of them.
TExpressionNode* TCondition::NewNode(TExpressionType type) {
  auto* n = new TExpressionNode();
  n->NodeType = type;
  n->NextNode = FirstNode;
  FirstNode = n;
  return n;
}

void TCondition::Next() { Code = Parser->GetNext(CodeText); }

// Rebuilds the tree from Text. Blank text leaves Root null, meaning there is no condition. On an
// error the partial tree is freed and the exception passed on, so a failed condition also ends
// with a null Root.
void TCondition::Parse() {
  FreeNodes();
  if (IsBlankText(Text)) return;
  TBoolParser parser(Text);
  Parser = &parser;
  try {
    parser.ToBegin();
    Next();
    Root = ParseOr();
    // The chain holds every node, so walking it finds calculated fields at any depth without
    // recursion.
    for (TExpressionNode* n = FirstNode; n; n = n->NextNode)
      if (n->NodeType == ntField && n->FieldDesc &&
          (n->FieldDesc->Kind == fdkCalculated || n->FieldDesc->Kind == fdkInternalCalc))
        Root->UsesCalcFields = true;
    // ParseOr stops at the first token it can't use. In "A = 1 B" that is the B, and text after a
    // complete expression is an error.
    if (Code != lcEnd) RaiseError();
  } catch (...) {
    Parser = nullptr;
    FreeNodes();
    throw;
  }
  Parser = nullptr;
}

// The start of the grammar, loosest operator first: OR, AND, comparison, addition, multiplication,
// primary. Each level calls the next tighter one, so A OR B AND C becomes A OR (B AND C). On
// return, Code holds the first token not consumed.
TExpressionNode* TCondition::ParseOr() {
  TExpressionNode* left = ParseAnd();
  while (Code == lxOR) {
    Next();
    TExpressionNode* n = NewNode(ntOr);
    n->LeftOperand = left;
    n->RightOperand = ParseAnd();
    left = n;
  }
  return left;
}

TExpressionNode* TCondition::ParseAnd() {
  TExpressionNode* left = ParseCompare();
  while (Code == lxAND) {
    Next();
    TExpressionNode* n = NewNode(ntAnd);
    n->LeftOperand = left;
    n->RightOperand = ParseCompare();
    left = n;
  }
  return left;
}

// Takes at most one comparison. In A = B = C the second '=' is left unread, and Parse then reports
// an error. Without any operator the operand is returned as it is.
TExpressionNode* TCondition::ParseCompare() {
  TExpressionNode* left = ParseAdd();
  TExpressionType type = ntUnknown;
  switch (Code) {
    case lxEqual: type = ntEqual; break;
    case lxMore: type = ntMore; break;
    case lxLess: type = ntLess; break;
    case lxMoreEqual: type = ntMoreEqual; break;
    case lxLessEqual: type = ntLessEqual; break;
    case lxNoEqual: type = ntNoEqual; break;
    case lxLIKE: type = ntLike; break;
    case lxIS: {
      Next();
      // IS NULL becomes an equality with a null value and IS NOT NULL an inequality, so no
      // separate node type is needed.
      type = ntEqual;
      if (Code == lxNOT) {
        type = ntNoEqual;
        Next();
      }
      if (Code != lxNULL) RaiseError();
      Next();
      TExpressionNode* n = NewNode(type);
      n->LeftOperand = left;
      n->RightOperand = NewNode(ntValue);
      n->RightOperand->Value = Variant::Null();
      return n;
    }
    // This is the NOT that follows an operand, so only LIKE, IN or BETWEEN may come next. A
    // leading NOT is handled in ParsePrimary.
    case lxNOT:
      Next();
      if (Code == lxLIKE)
        type = ntNotLike;
      else if (Code == lxIN)
        type = ntNotIn;
      else if (Code == lxBETWEEN)
        return ParseBetween(left, true);
      else
        RaiseError();
      break;
    case lxIN: type = ntIn; break;
    case lxBETWEEN: return ParseBetween(left, false);
    default: return left;
  }
  Next();
  if (type == ntIn || type == ntNotIn) {
    if (Code != lxLeftBracket) RaiseError();
    // Relabels the bracket so that ParsePrimary, reached through ParseAdd, reads a value list
    // instead of a bracketed expression.
    Code = lxInListBracket;
  }
  TExpressionNode* n = NewNode(type);
  n->LeftOperand = left;
  n->RightOperand = ParseAdd();
  return n;
}

// Rewrites the range as two comparisons: X BETWEEN 1 AND 5 becomes X >= 1 AND X <= 5, and the
// negated form becomes X < 1 OR X > 5. Both halves point at the same left node.
TExpressionNode* TCondition::ParseBetween(TExpressionNode* left, bool negated) {
  Next();  // past BETWEEN
  auto constantStart = [this] { return Code == lcString || Code == lcNumber || Code == lxMinus; };
  if (negated && !constantStart()) RaiseError();
  // Parsing the bound at the additive level makes it stop at AND, which belongs to BETWEEN here
  // and is not the logical operator.
  TExpressionNode* low = ParseAdd();
  if (Code != lxAND) RaiseError();
  Next();
  // The upper bound has to begin with a string, a number or a minus; for the lower bound that is
  // demanded only in the negated form.
  if (!constantStart()) RaiseError();
  TExpressionNode* high = ParseAdd();
  TExpressionNode* a = NewNode(negated ? ntLess : ntMoreEqual);
  a->LeftOperand = left;
  a->RightOperand = low;
  TExpressionNode* b = NewNode(negated ? ntMore : ntLessEqual);
  b->LeftOperand = left;
  b->RightOperand = high;
  TExpressionNode* n = NewNode(negated ? ntOr : ntAnd);
  n->LeftOperand = a;
  n->RightOperand = b;
  return n;
}

TExpressionNode* TCondition::ParseAdd() {
  TExpressionNode* left = ParseMul();
  while (Code == lxPlus || Code == lxMinus) {
    // The node type is taken from Code, so the node is created before Next replaces the operator.
    // Looping to the left makes 10 - 3 - 2 equal 5, not 9.
    TExpressionNode* n = NewNode(Code == lxPlus ? ntPlus : ntMinus);
    Next();
    n->LeftOperand = left;
    n->RightOperand = ParseMul();
    left = n;
  }
  return left;
}

TExpressionNode* TCondition::ParseMul() {
  TExpressionNode* left = ParsePrimary();
  while (Code == lxMul || Code == lxDiv) {
    TExpressionNode* n = NewNode(Code == lxMul ? ntMul : ntDiv);
    Next();
    n->LeftOperand = left;
    n->RightOperand = ParsePrimary();
    left = n;
  }
  return left;
}

namespace {

// A number text: a 64-bit integer when it is one, else a float read with
// the given decimal separator.
Variant NumberValue(const std::string& text, char decimalSeparator) {
  int64_t i = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), i);
  // The whole text has to be consumed to count as an integer: "12" qualifies, while "12.5" stops
  // at the point. A number too large for 64 bits also falls through to the float conversion.
  if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return Variant(static_cast<long long>(i));
  TFormatSettings fs = DefaultFormatSettings();
  fs.DecimalSeparator = decimalSeparator;
  double d = 0;
  if (!TryStrToFloat(text, d, fs)) throw EConvertError(Format("'%s' is not a valid floating point value", {text}));
  return Variant(d);
}

// Turns each doubled single quote into one, so O''NEIL becomes O'NEIL.
std::string ReduceQuotes(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    r.push_back(s[i]);
    if (s[i] == '\'' && i + 1 < s.size() && s[i + 1] == '\'') ++i;
  }
  return r;
}

}  // namespace

// Joins identifiers separated by points into one name, such as A.B, and leaves Code at the first
// token that does not belong to it.
std::string TCondition::ReadDottedName(std::string first) {
  std::string name = std::move(first);
  Next();
  while (Code == lcSymbol && CodeText == ".") {
    Next();
    if (Code != lcIdent) break;
    name += "." + CodeText;
    Next();
  }
  return name;
}

TExpressionNode* TCondition::FieldNode(const std::string& name) {
  // FindField is virtual, which lets a field constraint resolve a name that the store doesn't
  // know.
  TFieldDesc* f = FindField(name);
  if (!f) throw Exception(Format(memdata_msg::FieldNotFound, {name}));
  TExpressionNode* n = NewNode(ntField);
  n->FieldDesc = f;
  n->Value = Variant(name);
  return n;
}

// Expects Code to be the first token of the operand and leaves it at the token after the operand.
TExpressionNode* TCondition::ParsePrimary() {
  switch (Code) {
    case lcString: {
      TExpressionNode* n = NewNode(ntValue);
      n->Value = Variant(ReduceQuotes(CodeText));
      Next();
      return n;
    }
    case lcNumber: {
      TExpressionNode* n = NewNode(ntValue);
      n->Value = NumberValue(CodeText, Parser->DecimalSeparator);
      Next();
      return n;
    }
    case lcIdent: return FieldNode(ReadDottedName(CodeText));
    case lxLeftSqBracket: {
      // Inside the brackets blanks and quotes belong to the name, so [Order Date] is collected
      // piece by piece with its blank. Both settings are restored before the Next that follows the
      // loop, so the token after ']' is read normally.
      Parser->OmitBlank = false;
      Parser->NoStringQuotes = true;
      std::string name;
      for (;;) {
        Next();
        if (Code == lcEnd || Code == lxRightSqBracket) break;
        name += CodeText;
      }
      Parser->OmitBlank = true;
      Parser->NoStringQuotes = false;
      Next();
      return FieldNode(name);
    }
    case lxLeftBracket: {
      Next();
      TExpressionNode* n = ParseOr();
      if (Code != lxRightBracket) RaiseError();
      Next();
      return n;
    }
    case lxMinus: {
      Next();
      if (!(Code == lcIdent || Code == lcNumber || Code == lxLeftBracket || Code == lxPlus)) RaiseError();
      // A sign becomes a multiplication by -1, so -Qty needs no node type of its own. The operand
      // is a primary, which makes the sign bind tighter than '*'.
      TExpressionNode* n = NewNode(ntMul);
      n->LeftOperand = NewNode(ntValue);
      n->LeftOperand->Value = Variant(static_cast<long long>(-1));
      n->RightOperand = ParsePrimary();
      return n;
    }
    case lxPlus:
      Next();
      if (!(Code == lcIdent || Code == lcNumber || Code == lxLeftBracket || Code == lxPlus || Code == lxMinus))
        RaiseError();
      return ParsePrimary();
    case lxNOT: {
      Next();
      TExpressionNode* n = NewNode(ntNot);
      // NOT covers a single primary. A whole comparison needs brackets, as in NOT (A = 1); for NOT
      // A LIKE 'x' the evaluator moves the negation to the match.
      n->LeftOperand = ParsePrimary();
      return n;
    }
    case lxTRUE:
    case lxFALSE:
    case lxNULL: {
      TExpressionNode* n = NewNode(ntValue);
      n->Value = Code == lxNULL ? Variant::Null() : Variant(Code == lxTRUE);
      Next();
      return n;
    }
    case lxGETDATE: {
      TExpressionNode* n = NewNode(ntValue);
      // The clock is read while parsing, so the value stays the same for every record until the
      // text is parsed again.
      n->Value = Variant::FromDate(Now());
      Next();
      return n;
    }
    case lxLOWER:
    case lxUPPER:
    case lxYEAR:
    case lxMONTH:
    case lxDAY:
    case lxHOUR:
    case lxMINUTE:
    case lxSECOND:
    case lxDATE:
    case lxTIME:
    case lxTRIM:
    case lxTRIMLEFT:
    case lxTRIMRIGHT: {
      // Indexed by the distance from lxLOWER: lxYEAR is 28 and lxLOWER 25, giving entry 3, ntYear.
      // The entries for BETWEEN and GETDATE only fill the gaps, since those codes don't reach this
      // case.
      static const TExpressionType kinds[] = {ntLower, ntUpper, ntBetween, ntYear, ntMonth, ntDay, ntHour,
                                               ntMinute, ntSecond, ntUnknown, ntDate, ntTime, ntTrim,
                                               ntTrimLeft, ntTrimRight};
      TExpressionType kind = kinds[Code - lxLOWER];
      Next();
      if (Code != lxLeftBracket) RaiseError();
      Next();
      TExpressionNode* arg = nullptr;
      // The argument is one field or one string literal, so nested calls such as UPPER(TRIM(Name))
      // are rejected.
      if (Code == lcIdent) {
        arg = FieldNode(ReadDottedName(CodeText));
      } else if (Code == lcString) {
        arg = NewNode(ntValue);
        arg->Value = Variant(ReduceQuotes(CodeText));
        Next();
      } else {
        RaiseError();
      }
      if (Code != lxRightBracket) RaiseError();
      Next();
      // The leaf itself is returned, with the function attached as its left operand; the evaluator
      // applies it after fetching the value.
      arg->LeftOperand = NewNode(kind);
      return arg;
    }
    case lxInListBracket: return ParseInList();
    default: break;
  }
  RaiseError();
  __builtin_unreachable();
}

// Reads the values up to the closing bracket into one variant array held by a single value node.
// Only strings and optionally signed numbers are accepted.
TExpressionNode* TCondition::ParseInList() {
  const char savedSeparator = Parser->DecimalSeparator;
  // The comma separates items here, so numbers have to use the point whatever the parser's own
  // setting. The old separator is restored on both the normal and the error path.
  Parser->DecimalSeparator = '.';
  std::vector<Variant> items;
  try {
    Next();
    while (Code != lxRightBracket) {
      if (Code == lcEnd) RaiseError();
      // Commas are simply skipped, so repeated or trailing ones add no element.
      if (Code == lcSymbol && CodeText == ",") {
        Next();
        continue;
      }
      bool negative = false;
      if (Code == lxMinus || Code == lxPlus) {
        negative = Code == lxMinus;
        Next();
        if (Code != lcNumber) RaiseError();
      }
      if (Code == lcNumber) {
        // A plus sign is dropped because from_chars does not accept one; a minus is put back in
        // front of the digits.
        std::string t = (negative ? "-" : "") + CodeText;
        int64_t i = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), i);
        if (r.ec == std::errc() && r.ptr == t.data() + t.size()) {
          items.emplace_back(static_cast<long long>(i));
        } else {
          // NumberValue is given the default separator, so the point is replaced to agree with it:
          // where that is a comma, "1.5" becomes "1,5".
          for (auto& c : t)
            if (c == '.') c = DefaultFormatSettings().DecimalSeparator;
          items.push_back(NumberValue(t, DefaultFormatSettings().DecimalSeparator));
        }
      } else if (Code == lcString) {
        items.emplace_back(CodeText);
      } else {
        RaiseError();
      }
      Next();
    }
    if (items.empty()) RaiseError();
  } catch (...) {
    Parser->DecimalSeparator = savedSeparator;
    throw;
  }
  Parser->DecimalSeparator = savedSeparator;
  // Moves past the closing bracket only after the separator is restored, so the next token is read
  // with the parser's own setting.
  Next();
  // The bounds are inclusive and start at 0, so three items give 0 to 2. The check for an empty
  // list above keeps the upper bound from becoming -1.
  Variant arr = VarArrayCreate({0, static_cast<int32_t>(items.size()) - 1}, varVariant);
  for (size_t i = 0; i < items.size(); ++i) VarArrayPut(arr, items[i], {static_cast<int32_t>(i)});
  TExpressionNode* n = NewNode(ntValue);
  n->Value = std::move(arr);
  return n;
}

void TFilter::RaiseError() { throw Exception(std::string(memdata_msg::IllegalFilter)); }
void TAggregateExpression::RaiseError() { throw Exception(std::string(memdata_msg::IllegalAggregate)); }
void TInternalCalcExpression::RaiseError() { throw Exception(std::string(memdata_msg::IllegalInternalCalc)); }
void TConstraint::RaiseError() { throw Exception(std::string(memdata_msg::IllegalConstraint)); }

TConstraint::TConstraint(TData* data, std::string text, std::string errorMessage, bool parseNow)
    : TCondition(data, std::move(text)), ErrorMessage(std::move(errorMessage)) {
  // A virtual call in a constructor stays at this class, so a derived class that overrides
  // FindField has to pass false and parse in its own constructor.
  if (parseNow) Parse();
}

void TConstraint::Parse() {
  OtherFieldsUsed = false;
  TCondition::Parse();
}

void TConstraint::FreeNodes() {
  // Parse reaches this through the virtual call at its start, so each new parse begins without an
  // adopted name.
  TCondition::FreeNodes();
  OtherFieldsUsed = false;
  SelfName.clear();
}

TFieldConstraint::TFieldConstraint(TData* data, std::string text, std::string errorMessage, TFieldDesc* field,
                                   bool parseNow)
    : TConstraint(data, std::move(text), std::move(errorMessage), false), Field(field) {
  // Parsing waits until Field is set and this class's FindField is in effect, because both are
  // needed to resolve the names.
  if (parseNow) Parse();
}

// A name known to the store wins. The first unknown name is adopted as an alias for the
// constrained field: in VALUE > 0 AND VALUE < 10, with no field called VALUE, both uses mean
// Field. A second, different unknown name gives null, and FieldNode then throws.
TFieldDesc* TFieldConstraint::FindField(const std::string& name) {
  if (TFieldDesc* f = Data->FindField(name)) {
    if (!SameFieldName(f->Name, Field->Name)) OtherFieldsUsed = true;
    return f;
  }
  if (SelfName.empty()) SelfName = name;
  return SameFieldName(SelfName, name) ? Field : nullptr;
}

}  // namespace kw
