#include "oracle/OraParser.h"

#include "base/KwFormat.h"

namespace kw {

namespace {

constexpr int32_t kSymOpen = 8;
constexpr int32_t kSymClose = 9;
constexpr int32_t kSymMinus = 13;
constexpr int32_t kSymDot = 14;
constexpr int32_t kSymSlash = 15;
constexpr int32_t kSymSemicolon = 17;
constexpr int32_t kSymEquals = 19;
constexpr int32_t kKeywordOr = 134;

struct OraTables {
  TLexemList keywords;
  TClauseList clauses;
  OraTables() {
    keywords.Assign(SQLKeywordLexems());
    static const struct {
      const char* name;
      int32_t code;
    } kOracle[] = {
        {"ALTER", oracode::Alter},
        {"BODY", oracode::Body},
        {"CONNECT", oracode::Connect},
        {"CREATE", oracode::Create},
        {"DECLARE", oracode::Declare},
        {"DEFINE", oracode::Define},
        {"DISCONNECT", oracode::Disconnect},
        {"EDITIONABLE", oracode::Editionable},
        {"EXEC", oracode::Exec},
        {"EXIT", oracode::Exit},
        {"EXPLAIN", oracode::Explain},
        {"FUNCTION", oracode::Function},
        {"JAVA", oracode::Java},
        {"MERGE", oracode::Merge},
        {"NONEDITIONABLE", oracode::NonEditionable},
        {"PACKAGE", oracode::Package},
        {"PARTITION", oracode::Partition},
        {"PAUSE", oracode::Pause},
        {"PROCEDURE", oracode::Procedure},
        {"PROMPT", oracode::Prompt},
        {"QUIT", oracode::Quit},
        {"REM", oracode::Rem},
        {"REMARK", oracode::Remark},
        {"REPLACE", oracode::Replace},
        {"START", oracode::Start},
        {"TRIGGER", oracode::Trigger},
        {"TYPE", oracode::Type},
        {"UNDEFINE", oracode::Undefine},
        {"WRAPPED", oracode::Wrapped},
        {"ACCEPT", oracode::Accept},
        {"GRANT", oracode::Grant},
        {"REVOKE", oracode::Revoke},
        {"SOURCE", oracode::Source},
        {"RESOURCE", oracode::Resource},
        {"CLASS", oracode::Class},
    };
    for (const auto& k : kOracle) keywords.Add(k.name, k.code);
    keywords.Sort();
    for (int32_t code : {sqlWhere, oracode::Start, oracode::Connect, sqlGroup, sqlHaving, sqlUnion, 122, sqlMinus,
                         sqlOrder, 115, oracode::Exec})
      clauses.AddClause(code);
  }
};

OraTables& Tables() {
  static OraTables tables;
  return tables;
}

bool IsUnitKind(int32_t code, const std::string& text) {
  switch (code) {
    case oracode::Package:
    case oracode::Procedure:
    case oracode::Function:
    case oracode::Type:
    case oracode::Trigger:
      return true;
    case lcIdent:
      return text.size() == 7 && (text == "LIBRARY" || text == "library" || text == "Library");
    default:
      return false;
  }
}

// A unit name part: an identifier (quoted or not) or a non-reserved word.
bool IsNamePart(int32_t code) { return code == lcIdent || (code >= 100 && code != oracode::Wrapped); }

}  // namespace

TLexemList& OraKeywordLexems() { return Tables().keywords; }
TClauseList& OraClauseLexems() { return Tables().clauses; }

// ---------------------------------------------------------------- TOraParser

TOraParser::TOraParser(std::string text) : TSQLParser(std::move(text)) { TOraParser::InitParser(); }

TOraParser::TOraParser(std::istream& stream, int64_t size, const Encoding* encoding)
    : TSQLParser(stream, size, encoding) {
  TOraParser::InitParser();
}

void TOraParser::InitParser() {
  TSQLParser::InitParser();
  KeywordLexems = &OraKeywordLexems();
  ClauseLexems = &OraClauseLexems();
  inWrappedBody_ = false;
  header_ = THeader::StatementStart;
  lastSignificantLine_ = -1;
  CommentBegin = "/*";
  CommentEnd = "*/";
  QQuoting = true;
}

const TSQLParserClass& TOraParser::ParserClass() const { return OraParserClass(); }

bool TOraParser::IsNotStringLexem(int32_t code) {
  if (inWrappedBody_) return false;
  return TSQLParser::IsNotStringLexem(code);
}

int32_t TOraParser::GetNext(std::string& text) {
  if (inWrappedBody_) return ReadWrappedBody(text);
  const int32_t code = TSQLParser::GetNext(text);
  TrackHeader(code, text);
  return code;
}

void TOraParser::TrackHeader(int32_t code, const std::string& text) {
  if (code == lcBlank || code == lcComment || code == lcEnd) return;
  // Lines are those where lexemes end: with blanks omitted a lexeme's
  // start line is where the blanks before it began.
  const bool firstOnLine = GetCurrLine() != lastSignificantLine_;
  lastSignificantLine_ = GetCurrLine();
  // A statement ends at ";" and at a "/" that begins a line.
  if (code == kSymSemicolon || (code == kSymSlash && firstOnLine)) {
    header_ = THeader::StatementStart;
    return;
  }
  switch (header_) {
    case THeader::StatementStart:
      header_ = code == oracode::Create ? THeader::AfterCreate : THeader::Other;
      break;
    case THeader::AfterCreate:
      if (code == kKeywordOr)
        header_ = THeader::AfterOr;
      else if (code == oracode::Editionable || code == oracode::NonEditionable)
        header_ = THeader::AfterCreate;
      else
        header_ = IsUnitKind(code, text) ? THeader::AfterKind : THeader::Other;
      break;
    case THeader::AfterOr:
      header_ = code == oracode::Replace ? THeader::AfterCreate : THeader::Other;
      break;
    case THeader::AfterKind:
      if (code != oracode::Body) header_ = IsNamePart(code) ? THeader::AfterName : THeader::Other;
      break;
    case THeader::AfterName:
      if (code == kSymDot) {
        header_ = THeader::AfterDot;
      } else if (code == oracode::Wrapped) {
        inWrappedBody_ = true;
        header_ = THeader::Other;
      } else {
        header_ = THeader::Other;
      }
      break;
    case THeader::AfterDot:
      header_ = IsNamePart(code) ? THeader::AfterName : THeader::Other;
      break;
    case THeader::Other:
      break;
  }
}

int32_t TOraParser::ReadWrappedBody(std::string& text) {
  // Every lexeme is read with its exact text so that the body is the text
  // as it stands.
  struct Saved {
    TOraParser& p;
    bool omitBlank, omitComment, quotedString, uppercase, omitKeywords;
    explicit Saved(TOraParser& parser)
        : p(parser),
          omitBlank(parser.OmitBlank),
          omitComment(parser.OmitComment),
          quotedString(parser.QuotedString),
          uppercase(parser.Uppercase),
          omitKeywords(parser.OmitKeywords) {
      p.OmitBlank = false;
      p.OmitComment = false;
      p.QuotedString = true;
      p.Uppercase = false;
      p.OmitKeywords = true;
    }
    ~Saved() {
      p.OmitBlank = omitBlank;
      p.OmitComment = omitComment;
      p.QuotedString = quotedString;
      p.Uppercase = uppercase;
      p.OmitKeywords = omitKeywords;
      p.inWrappedBody_ = false;
      p.header_ = THeader::StatementStart;
    }
  } saved(*this);

  std::string body;
  std::string lexeme;
  bool atLineStart = false;
  bool slashLine = false;
  for (;;) {
    const int32_t code = TSQLParser::GetNext(lexeme);
    if (code == lcEnd) break;
    body += lexeme;
    if (code == lcBlank || code == lcComment) {
      if (GetCurrLine() > GetPrevLine()) {
        if (slashLine) break;
        atLineStart = true;
      }
    } else if (code == kSymSlash && atLineStart) {
      slashLine = true;
    } else {
      atLineStart = false;
      slashLine = false;
    }
  }
  lastSignificantLine_ = GetCurrLine();
  text = std::move(body);
  return lcString;
}

std::unique_ptr<TSQLParser> TOraParserClass::Create(std::string text) const {
  return std::make_unique<TOraParser>(std::move(text));
}

bool TOraParserClass::IsValueKeyword(std::string_view word) const {
  return word == "NULL" || word == "SYSDATE" || word == "USER" || word == "UID";
}

bool TOraParserClass::IsRowIdName(std::string_view word) const { return word == "ROWID"; }

const TOraParserClass& OraParserClass() {
  static const TOraParserClass instance;
  return instance;
}

// ---------------------------------------------------------------- TTNSParser

TTNSParser::TTNSParser(std::string text) : TParser(std::move(text)) {}

bool TTNSParser::IsLineComment(char c, int32_t pos) { return pos <= TextLength() && c == '#'; }

// ---------------------------------------------------------------- descriptors

const TTNSNode* TTNSNode::Find(std::string_view name) const {
  for (const auto& child : Children)
    if (child->Name == name) return child.get();
  return nullptr;
}

std::string TTNSNode::ValueOf(std::string_view name) const {
  const TTNSNode* node = Find(name);
  return node ? node->Value : std::string();
}

namespace {

constexpr const char* kSDescriptorError =
    "ORA-12154: TNS:could not resolve the connect identifier specified: %s at offset %d of the connect descriptor";
constexpr const char* kSOpenExpected = "\"(\" expected";
constexpr const char* kSCloseExpected = "\")\" expected";
constexpr const char* kSEqualsExpected = "\"=\" expected";
constexpr const char* kSNameExpected = "parameter name expected";
constexpr const char* kSValueExpected = "value expected";
constexpr const char* kSTextAfter = "text after the descriptor";
constexpr const char* kSTooDeep = "nesting deeper than %d levels";
constexpr const char* kSBadCharacter = "invalid character";

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

std::string TrimAll(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

class DescriptorReader {
 public:
  DescriptorReader(const std::string& text, int maxDepth) : parser_(text), maxDepth_(maxDepth) {
    parser_.OmitBlank = false;
    parser_.OmitComment = false;
    parser_.QuotedString = true;
    parser_.OmitKeywords = true;
    parser_.Uppercase = false;
  }

  std::unique_ptr<TTNSNode> Read() {
    try {
      if (NextSignificant() != kSymOpen) Fail(kSOpenExpected);
      auto root = ReadGroup(1);
      if (NextSignificant() != lcEnd) Fail(kSTextAfter);
      return root;
    } catch (const ETNSDescriptorError&) {
      throw;
    } catch (const std::exception&) {
      // The lexer met a character it has no class for.
      Fail(kSBadCharacter);
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& reason) {
    throw ETNSDescriptorError(Format(kSDescriptorError, {reason, static_cast<int64_t>(parser_.GetPrevPos())}));
  }

  int32_t Next() { return code_ = parser_.GetNext(lexeme_); }

  int32_t NextSignificant() {
    for (;;) {
      Next();
      if (code_ != lcBlank && code_ != lcComment) return code_;
    }
  }

  // Reads "NAME=..." and the ")" that closes the group whose "(" was read.
  std::unique_ptr<TTNSNode> ReadGroup(int depth) {
    if (depth > maxDepth_) Fail(Format(kSTooDeep, {maxDepth_}));
    auto node = std::make_unique<TTNSNode>();
    // Name: identifier characters, "." and "-", no blanks inside.
    NextSignificant();
    while (code_ == lcIdent || code_ == lcNumber || code_ == kSymDot || code_ == kSymMinus) {
      node->Name += lexeme_;
      Next();
    }
    if (node->Name.empty()) Fail(kSNameExpected);
    node->Name = UpperAscii(node->Name);
    if (code_ == lcBlank || code_ == lcComment) NextSignificant();
    if (code_ != kSymEquals) Fail(kSEqualsExpected);
    NextSignificant();
    if (code_ == kSymOpen) {
      while (code_ == kSymOpen) {
        node->Children.push_back(ReadGroup(depth + 1));
        NextSignificant();
      }
      if (code_ != kSymClose) Fail(kSCloseExpected);
      return node;
    }
    std::string value;
    while (code_ != kSymClose) {
      if (code_ == lcEnd || code_ == kSymOpen) Fail(kSCloseExpected);
      if (code_ != lcComment) value += lexeme_;
      Next();
    }
    value = TrimAll(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (value.empty()) Fail(kSValueExpected);
    node->Value = std::move(value);
    return node;
  }

  TTNSParser parser_;
  int maxDepth_;
  int32_t code_ = lcEnd;
  std::string lexeme_;
};

}  // namespace

std::unique_ptr<TTNSNode> ParseTNSDescriptor(const std::string& text, int maxDepth) {
  return DescriptorReader(text, maxDepth).Read();
}

}  // namespace kw
