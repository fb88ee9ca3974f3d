/*
 * Splits a text or a byte stream into coded lexemes. The reading methods go through Scan, which
 * starts at pos_, passes blanks and comments, and picks a branch by the class of the next
 * character. Positions are 1-based within a window; in stream mode the window is consumedBlocks_
 * followed by text_, and it is renumbered when old blocks are dropped at the start of a scan. ch_
 * caches the character at pos_, so code that moves pos_ must reload it. The character tests are
 * virtual, so a derived lexer changes the branches without touching Scan.
 */
#include "base/KwParser.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/CLRClasses.Encoding.h"
#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "base/KwFormatSettings.h"

namespace kw {

namespace {

constexpr const char* kUnknownSymbol = "Parser: The unknown symbol $%.2X  '%s'";
constexpr int32_t kBlockSize = 65536;
// These two must agree with the places of "(" and ")" in kSymbols, the eighth and ninth
// characters, because ToLexem and ToLexemOfSet count bracket depth by code.
constexpr int32_t kCodeOpen = 8;
constexpr int32_t kCodeClose = 9;

// Folds only a..z, whatever the locale; bytes of 128 and up pass unchanged.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpperAscii(c);
  return r;
}

struct BaseTables {
  TLexemList symbols;
  TLexemList keywords;
  BaseTables() {
    static const char kSymbols[] = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`";
    for (int32_t i = 0; i < 28; ++i) symbols.Add(std::string(1, kSymbols[i]), i + 1);
    // FindLexem searches by halving, so the table has to be sorted after its last Add.
    symbols.Sort();
    keywords.Add("AND", 29);
    keywords.Add("NOT", 30);
    keywords.Add("OR", 31);
    keywords.Sort();
  }
};

// The tables are built on the first call and then shared by the parsers that use them, so a change
// made through one parser's pointer shows in the others.
BaseTables& Tables() {
  static BaseTables tables;
  return tables;
}

}  // namespace

TLexemList& BaseSymbolLexems() { return Tables().symbols; }
TLexemList& BaseKeywordLexems() { return Tables().keywords; }

// ---------------------------------------------------------------- set-up

TParser::TParser(std::string text) : text_(std::move(text)) {
  // The lengths are set before InitParser because that ends in ToBegin, which already reads the
  // first character through GetChar.
  textLength_ = static_cast<int32_t>(std::min<size_t>(text_.size(), INT32_MAX));
  blockLength_ = textLength_;
  TParser::InitParser();
}

TParser::TParser(std::istream& stream, int64_t size, const Encoding* encoding)
    : stream_(&stream), encoding_(encoding != nullptr ? encoding : Encoding::Default()) {
  // The remaining size is measured by seeking to the end and back. On a stream that cannot report
  // its position size stays 0, and the parser sees an empty text.
  if (size < 0) {
    const std::istream::pos_type here = stream.tellg();
    size = 0;
    if (here != std::istream::pos_type(-1)) {
      stream.seekg(0, std::ios::end);
      const std::istream::pos_type end = stream.tellg();
      stream.seekg(here);
      if (end != std::istream::pos_type(-1) && end > here) size = end - here;
    }
  }
  streamBytesLeft_ = size;
  totalChars_ = ByteCountToCharCount(size);
  buffer_.resize(kBlockSize);
  // Only an estimate until the last block is read; ReadNextBlock corrects it.
  textLength_ = static_cast<int32_t>(std::min<int64_t>(totalChars_, INT32_MAX));
  TParser::InitParser();
}

TParser::~TParser() = default;

// Resets the options named here and restarts the scan; OmitComment, QQuoting, DollarQuoting and
// the other options not named keep their values.
void TParser::InitParser() {
  SymbolLexems = &BaseSymbolLexems();
  KeywordLexems = &BaseKeywordLexems();
  CommentBegin = "/*";
  CommentEnd = "*/";
  DecimalSeparator = DefaultFormatSettings().DecimalSeparator;
  OmitBlank = true;
  Uppercase = true;
  QuotedString = false;
  ToBegin();
}

void TParser::ToBegin() {
  pos_ = 1;
  lastScanStart_ = 1;
  lineStart_ = 1;
  savedLineStart_ = 1;
  prevScanStartAbs_ = 1;
  line_ = 0;
  savedLine_ = 0;
  // Stays 1 in text mode, so CopyText can use one offset formula for both modes.
  blockBase_ = 1;
  discarded_ = 0;
  if (StreamMode()) {
    // An empty current block makes the first GetChar call ReadNextBlock, which then neither stores
    // a consumed block nor moves blockBase_.
    blockLength_ = 0;
    text_.clear();
  }
  lastCode_ = lcBlank;
  lastText_.clear();
  EmptyRegion();
  // Stream mode reads nothing before the first lexeme.
  ch_ = StreamMode() ? '\0' : GetChar(pos_);
}

void TParser::SetText(std::string text) {
  text_ = std::move(text);
  textLength_ = static_cast<int32_t>(std::min<size_t>(text_.size(), INT32_MAX));
  blockLength_ = textLength_;
  ToBegin();
}

// ---------------------------------------------------------------- classes

bool TParser::IsSymbol(char c) const {
  const auto u = static_cast<unsigned char>(c);
  // "_" (95) is left out because IsAlpha claims it. 123 to 127 are symbols without an entry in the
  // base table, so they come back as lcSymbol.
  return (u >= 33 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 94) || u == 96 ||
         (u >= 123 && u <= 127);
}

bool TParser::IsAlpha(char c) const {
  const auto u = static_cast<unsigned char>(c);
  // Bytes of 128 and up count as letters, so a run of non-ASCII text stays within one identifier.
  return (u >= 'A' && u <= 'Z') || u == '_' || (u >= 'a' && u <= 'z') || u >= 128;
}

bool TParser::IsNumber(char c) const { return c >= '0' && c <= '9'; }

bool TParser::IsStringQuote(char c) const { return c == '"' || c == '\''; }

// The base lexer has no quoted identifiers. An override takes effect only for characters that
// IsSymbol also accepts, since Scan asks there.
bool TParser::IsIdentQuote(char /*c*/) const { return false; }

bool TParser::IsLineComment(char c, int32_t pos) {
  return c == '/' && pos < textLength_ && GetChar(pos + 1) == '/';
}

// ---------------------------------------------------------------- reading

char TParser::GetChar(int32_t pos) {
  // Gives a zero character outside the window, which lets callers look ahead without a bounds
  // check of their own.
  if (pos > textLength_ || pos < 1) return '\0';
  if (!StreamMode()) return text_[static_cast<size_t>(pos - 1)];
  if (pos >= blockBase_ + blockLength_) {
    ReadNextBlock();
    // Reading a block may have shortened textLength_, so the bound is tested again.
    if (pos > textLength_) return '\0';
  }
  if (pos >= blockBase_) {
    const int32_t i = pos - blockBase_;
    return i < blockLength_ ? text_[static_cast<size_t>(i)] : '\0';
  }
  // Looking ahead can move the current block into consumedBlocks_ while pos_ is still inside it;
  // earlier positions are then served from there.
  return GetStreamChar(pos);
}

void TParser::Advance() {
  ++pos_;
  ch_ = GetChar(pos_);
}

// Passes a CR (with an LF right after it) or an LF and counts one break.
void TParser::PassLineBreak() {
  if (ch_ == '\r') {
    Advance();
    if (ch_ == '\n') Advance();
  } else {
    Advance();
  }
  ++line_;
  lineStart_ = pos_;
}

void TParser::SkipToChar(char c) {
  // Stops on c, or just past the text if there is none. In text mode line breaks inside literals
  // are counted only on request; stream mode counts them regardless.
  if (CountLinesInLiterals || StreamMode()) {
    SkipToCharCountingLines(c);
    return;
  }
  while (pos_ <= textLength_ && ch_ != c) Advance();
}

void TParser::SkipToCharCountingLines(char c) {
  while (pos_ <= textLength_) {
    if (ch_ == '\r' || ch_ == '\n') {
      PassLineBreak();
    } else if (ch_ == c) {
      return;
    } else {
      Advance();
    }
  }
}

std::string TParser::CopyText(int32_t start, int32_t length) {
  if (length <= 0 || start < 1) return std::string();
  // The piece starts in a consumed block and may run on into text_. With one block of 65536, start
  // 65530 and length 10, the loop takes 7 characters and the last 3 come from the front of text_.
  if (StreamMode() && start < blockBase_) {
    std::string out;
    out.reserve(static_cast<size_t>(length));
    int32_t blockStart = 1;
    for (const std::string& block : consumedBlocks_) {
      const int32_t blockLen = static_cast<int32_t>(block.size());
      const int32_t blockEnd = blockStart + blockLen;  // exclusive
      const int32_t from = std::max(start, blockStart);
      if (from < blockEnd && static_cast<int32_t>(out.size()) < length) {
        const int32_t take =
            std::min(blockEnd - from, length - static_cast<int32_t>(out.size()));
        out.append(block, static_cast<size_t>(from - blockStart), static_cast<size_t>(take));
      }
      blockStart = blockEnd;
    }
    const int32_t rest = length - static_cast<int32_t>(out.size());
    if (rest > 0) out.append(text_, 0, static_cast<size_t>(std::min(rest, blockLength_)));
    return out;
  }
  const int32_t offset = start - blockBase_;
  if (offset >= blockLength_) return std::string();
  return text_.substr(static_cast<size_t>(offset),
                      static_cast<size_t>(std::min(length, blockLength_ - offset)));
}

// ---------------------------------------------------------------- stream

int64_t TParser::ByteCountToCharCount(int64_t bytes) const {
  // Compares encoding objects by identity. The result is a first guess that is replaced by real
  // decoded lengths block by block.
  return encoding_ == Encoding::Unicode() ? bytes / 2 : bytes;
}

void TParser::ReadNextBlock() {
  // The current block is kept, not dropped, because the lexeme being scanned may have begun in it.
  if (blockLength_ > 0) {
    consumedBlocks_.push_back(std::move(text_));
    blockBase_ += blockLength_;
  }
  text_.clear();
  blockLength_ = 0;
  // The carried bytes already fill the front of buffer_, so the read is shortened by them to stay
  // within kBlockSize.
  const int64_t want = std::min<int64_t>(streamBytesLeft_, kBlockSize - carry_);
  int64_t got = 0;
  if (want > 0) {
    stream_->read(reinterpret_cast<char*>(buffer_.data() + carry_), want);
    got = stream_->gcount();
    streamBytesLeft_ -= got;
  }
  if (got < want) streamBytesLeft_ = 0;  // the stream ended early
  const int64_t avail = carry_ + got;
  carry_ = 0;
  if (avail > 0) {
    // The default encoding takes the bytes as they are; here nothing is ever carried over.
    if (encoding_ == Encoding::Default()) {
      text_.assign(reinterpret_cast<const char*>(buffer_.data()), static_cast<size_t>(avail));
      totalChars_ += static_cast<int64_t>(text_.size()) - ByteCountToCharCount(avail);
    } else {
      // A character split by the end of the read is decoded with the next
      // block, not as two broken halves.
      const int64_t use = streamBytesLeft_ > 0 ? avail - SplitTailLength(avail) : avail;
      // While bytes remain, an incomplete tail is held back. On the last block everything is
      // decoded, as no later read could complete it.
      const TBytes bytes(buffer_.begin(), buffer_.begin() + use);
      text_ = encoding_->GetString(bytes, 0, static_cast<int32_t>(use));
      // Correct the estimate by what the block really decoded to.
      totalChars_ += static_cast<int64_t>(text_.size()) - ByteCountToCharCount(use);
      carry_ = static_cast<int32_t>(avail - use);
      // The held-back bytes move to the front, where the next read appends to them.
      if (carry_ > 0) std::memmove(buffer_.data(), buffer_.data() + use, static_cast<size_t>(carry_));
    }
    blockLength_ = static_cast<int32_t>(text_.size());
  }
  if (streamBytesLeft_ == 0) {
    // Nothing beyond this block: the text ends with it.
    totalChars_ = discarded_ + blockBase_ - 1 + blockLength_;
  }
  // The window length excludes discarded characters and is capped to what a 32-bit position can
  // hold.
  textLength_ = static_cast<int32_t>(std::min<int64_t>(totalChars_ - discarded_, INT32_MAX));
}

int32_t TParser::SplitTailLength(int64_t n) const {
  const bool little = encoding_ == Encoding::Unicode();
  if (!little && encoding_ != Encoding::BigEndianUnicode()) return 0;
  // An odd count leaves one stray byte. With n = 7 the tail is 1 and the last whole unit is bytes
  // 4 and 5; if that is a high surrogate, such as 3D D8 in little-endian order (0xD83D), the tail
  // becomes 3.
  int64_t tail = n % 2;
  const int64_t end = n - tail;
  if (end >= 2) {
    const uint8_t* u = buffer_.data() + end - 2;
    const unsigned unit = little ? (u[0] | (u[1] << 8)) : ((u[0] << 8) | u[1]);
    if (unit >= 0xD800 && unit <= 0xDBFF) tail += 2;  // a high surrogate waiting for its pair
  }
  return static_cast<int32_t>(tail);
}

// Expects a position before blockBase_. Walks the blocks, adding up their sizes, so the cost grows
// with the number kept.
char TParser::GetStreamChar(int32_t pos) {
  int32_t blockStart = 1;
  for (const std::string& block : consumedBlocks_) {
    const int32_t blockEnd = blockStart + static_cast<int32_t>(block.size());
    if (pos < blockEnd) return block[static_cast<size_t>(pos - blockStart)];
    blockStart = blockEnd;
  }
  KW_ASSERT(false, "KwParser");
  return '\0';
}

// Frees the blocks that end before the current scan start and shifts the window back by their
// length. Window positions saved by a caller before this are no longer valid; absolute offsets
// are, because discarded_ grows by the same amount.
void TParser::DiscardConsumedBlocks() {
  int32_t dropped = 0;
  size_t count = 0;
  for (const std::string& block : consumedBlocks_) {
    const int32_t len = static_cast<int32_t>(block.size());
    // Left of the comparison is the block's last position. For a first block of 65536, a scan
    // start of 65537 drops it and becomes 1, while a start of 65536 keeps it, as BackToLastLexem
    // still needs that character.
    if (1 + dropped + len - 1 >= lastScanStart_) break;
    dropped += len;
    ++count;
  }
  if (count == 0) return;
  consumedBlocks_.erase(consumedBlocks_.begin(),
                        consumedBlocks_.begin() + static_cast<std::ptrdiff_t>(count));
  pos_ -= dropped;
  lastScanStart_ -= dropped;
  // May fall to zero or below when the line began in a dropped block. Columns are differences, so
  // they stay right.
  lineStart_ -= dropped;
  savedLineStart_ -= dropped;
  blockBase_ -= dropped;
  discarded_ += dropped;
  textLength_ = static_cast<int32_t>(std::min<int64_t>(totalChars_ - discarded_, INT32_MAX));
}

// ---------------------------------------------------------------- lookup

int32_t TParser::FindLexem(int32_t start, int32_t length, TLexemList* table) {
  if (table == nullptr) return -1;
  // Only names of the wanted length are candidates, which is why the comparison below needs no
  // length check.
  const TLexemList::TBucket* bucket = table->GetLengthBucket(length);
  if (bucket == nullptr || bucket->empty()) return -1;
  std::string candidate = CopyText(start, length);
  // Only the candidate is folded, so a table name holding a..z can never match.
  for (char& c : candidate) c = UpperAscii(c);
  int32_t low = 0;
  int32_t high = static_cast<int32_t>(bucket->size()) - 1;
  while (low <= high) {
    const int32_t mid = (low + high) / 2;
    const int32_t item = (*bucket)[static_cast<size_t>(mid)];
    const std::string& name = table->GetName(item);
    int cmp = 0;
    for (size_t i = 0; i < candidate.size() && cmp == 0; ++i) {
      // Compares as unsigned bytes; the bucket must be in that same order or the halving misses
      // entries.
      cmp = static_cast<int>(static_cast<unsigned char>(name[i])) -
            static_cast<int>(static_cast<unsigned char>(candidate[i]));
    }
    if (cmp == 0) return item;
    if (cmp > 0) {
      high = mid - 1;
    } else {
      low = mid + 1;
    }
  }
  return -1;
}

// Searches the table from the front and returns the first name with this code, or an empty string.
std::string TParser::GetSymbolText(int32_t code) const {
  if (SymbolLexems == nullptr) return std::string();
  for (int32_t i = 0; i < SymbolLexems->GetCount(); ++i) {
    if (SymbolLexems->GetValue(i) == code) return SymbolLexems->GetName(i);
  }
  return std::string();
}

// ---------------------------------------------------------------- scanning

bool TParser::IsBlockCommentStart() {
  // An empty CommentBegin turns block comments off.
  if (CommentBegin.empty() || CommentBegin[0] != ch_) return false;
  const auto len = static_cast<int32_t>(CommentBegin.size());
  if (pos_ + len - 1 > textLength_) return false;
  for (int32_t i = 1; i < len; ++i) {
    if (GetChar(pos_ + i) != CommentBegin[static_cast<size_t>(i)]) return false;
  }
  return true;
}

// Comments do not nest, and one without an end marker runs to the end of the text. Line breaks
// inside are counted whatever CountLinesInLiterals says.
void TParser::ScanBlockComment() {
  if (CommentEnd.empty()) {  // no end marker: the comment is the begin marker
    for (size_t i = 0; i < CommentBegin.size(); ++i) Advance();
    return;
  }
  const auto endLen = static_cast<int32_t>(CommentEnd.size());
  while (pos_ <= textLength_) {
    if (ch_ == '\r' || ch_ == '\n') {
      PassLineBreak();
      continue;
    }
    bool atEnd = true;
    for (int32_t i = 0; i < endLen && atEnd; ++i) {
      atEnd = GetChar(pos_ + i) == CommentEnd[static_cast<size_t>(i)];
    }
    if (atEnd) {
      for (int32_t i = 0; i < endLen; ++i) Advance();
      return;
    }
    Advance();
  }
}

// Takes the longest table entry that matches. With "<" and "<=" in a table, "<=5" matches at
// length 1 and again at length 2, and the second match wins.
int32_t TParser::ScanTableSymbol(std::string& text) {
  const int32_t start = pos_;
  int32_t code = lcSymbol;
  int32_t end = pos_ + 1;
  const int32_t maxLength = SymbolLexems != nullptr ? SymbolLexems->MaxLength() : 0;
  int32_t length = 0;
  text.clear();
  while (true) {
    ++length;
    Advance();
    const int32_t index = FindLexem(start, length, SymbolLexems);
    if (index >= 0) {
      text = SymbolLexems->GetName(index);
      code = SymbolLexems->GetValue(index);
      KW_ASSERT(code > 0 && !text.empty(), "KwParser");
      // Remembers the end of the best match so far. The loop goes on after a miss, since a longer
      // name may exist without its shorter prefix being in the table.
      end = pos_;
    }
    if (length >= maxLength || !IsSymbol(ch_)) break;
  }
  // With no match the lexeme is the single character at start, and end still points right after
  // it.
  if (code == lcSymbol) text = CopyText(start, 1);
  // Gives back characters that were tried beyond the match.
  pos_ = end;
  ch_ = GetChar(pos_);
  return code;
}

// Entered with ch_ on the quote after the q. The literal ends at the closing delimiter directly
// followed by that quote, so a quote on its own is part of the body.
void TParser::ScanQLiteral(int32_t qStart) {
  const char quote = ch_;
  Advance();
  if (pos_ <= textLength_) {
    const char open = ch_;
    char close = open;
    switch (open) {
      case '(':
        close = ')';
        break;
      case '<':
        close = '>';
        break;
      case '[':
        close = ']';
        break;
      case '{':
        close = '}';
        break;
      default:
        break;
    }
    Advance();
    bool afterClose = false;
    while (pos_ <= textLength_) {
      if (ch_ == '\r' || ch_ == '\n') {
        PassLineBreak();
        afterClose = false;
        continue;
      }
      const char c = ch_;
      Advance();
      if (afterClose && c == quote) break;
      // Set anew for each character, so in "]]'" the second bracket still counts as the closing
      // one.
      afterClose = c == close;
    }
  }
  const int32_t length = pos_ - qStart;
  if (QuotedString) {
    SetRegion(qStart, pos_);
  } else if (length <= 5) {
    // q'[]' has length 5 and so has no body.
    EmptyRegion();
  } else {
    // Cuts the q, quote and delimiter in front and two characters behind: q'[abc]' at 1 ends with
    // pos_ 9, giving positions 4 to 6, "abc".
    SetRegion(qStart + 3, pos_ - 2);
  }
}

// Reads $tag$body$tag$, where the tag may be empty. In "$a$x$b$y$a$" the pieces "b" and "y" differ
// from tag "a" and stay in the body, which becomes "x$b$y". Without a matching tag the literal
// runs to the end.
void TParser::ScanDollarLiteral() {
  const int32_t dollar = pos_;
  Advance();
  const int32_t tagStart = pos_;
  SkipToChar('$');
  const std::string tag = CopyText(tagStart, pos_ - tagStart);
  if (pos_ > textLength_) {  // no second "$": runs to the end
    SetRegion(QuotedString ? dollar : tagStart, pos_);
    return;
  }
  Advance();
  const int32_t start = QuotedString ? dollar : pos_;
  SkipToChar('$');
  while (true) {
    if (pos_ > textLength_) {
      SetRegion(start, pos_);
      return;
    }
    const int32_t closeDollar = pos_;
    Advance();
    const int32_t candidateStart = pos_;
    SkipToChar('$');
    if (pos_ > textLength_) {
      SetRegion(start, pos_);
      return;
    }
    if (CopyText(candidateStart, pos_ - candidateStart) == tag) {
      Advance();  // past the final "$"
      SetRegion(start, QuotedString ? pos_ : closeDollar);
      return;
    }
    // The "$" that ended the candidate opens the next one.
  }
}

int32_t TParser::Scan(bool lookupKeywords, bool watch) {
  // Kept as an absolute offset, so discarding blocks does not disturb it.
  prevScanStartAbs_ = lastScanStart_ + discarded_;
  // The start is taken before any blanks and omitted comments, so BackToLastLexem passes over them
  // again. It must also be set before DiscardConsumedBlocks, which uses it as the limit.
  lastScanStart_ = pos_;
  savedLine_ = line_;
  savedLineStart_ = lineStart_;
  if (StreamMode()) DiscardConsumedBlocks();
  EmptyRegion();
  // Loads the first character in stream mode, where ToBegin leaves ch_ unread.
  ch_ = GetChar(pos_);

  int32_t code = lcEnd;
  std::string text;
  bool tableText = false;
  bool quotedIdent = false;
  while (true) {
    if (pos_ > textLength_) {
      EmptyRegion();
      return lcEnd;
    }
    // Blanks.
    EmptyRegion();
    runStart_ = pos_;
    bool blank = false;
    while (IsBlankChar(ch_) && pos_ <= textLength_) {
      blank = true;
      if (ch_ == '\r' || ch_ == '\n') {
        PassLineBreak();
      } else {
        Advance();
      }
    }
    if (blank) SetRegion(runStart_, pos_);
    if (!OmitBlank && regionLength_ > 0) {
      code = lcBlank;
      break;
    }
    if (pos_ > textLength_) {
      EmptyRegion();
      return lcEnd;
    }
    EmptyRegion();
    // Comments.
    bool comment = false;
    if (!DisableLineComments && IsLineComment(ch_, pos_)) {
      runStart_ = pos_;
      while (pos_ <= textLength_ && ch_ != '\r' && ch_ != '\n') Advance();
      // The line break is not part of the comment; the next pass takes it as a blank and counts
      // it.
      SetRegion(runStart_, pos_);
      comment = true;
    } else if (IsBlockCommentStart()) {
      runStart_ = pos_;
      ScanBlockComment();
      SetRegion(runStart_, pos_);
      comment = true;
    }
    if (comment) {
      if (!OmitComment) {
        code = lcComment;
        break;
      }
      // An omitted comment may be followed by more blanks or comments, so the loop starts over.
      continue;
    }
    EmptyRegion();
    const int32_t start = pos_;
    if (IsAlpha(ch_)) {
      code = lcIdent;
      while (IsAlpha(ch_) || IsNumber(ch_) || ch_ == '$') Advance();
      // Only a lone q directly before a string quote starts such a literal; "eq'a'" stays an
      // identifier followed by a string.
      if (QQuoting && pos_ - start == 1 &&
          (GetChar(start) == 'q' || GetChar(start) == 'Q') && IsStringQuote(ch_)) {
        code = lcString;
        ScanQLiteral(start);
      } else {
        SetRegion(start, pos_);
        KW_ASSERT(regionLength_ > 0, "KwParser");
      }
    } else if (IsNumber(ch_)) {
      code = lcNumber;
      while (IsNumber(ch_)) Advance();
      // The separator joins the number only if a digit follows. With ".", "1.5" is one lexeme,
      // while "1..2" gives "1", ".", "." and "2".
      if (ch_ == DecimalSeparator && pos_ + 1 <= textLength_ && IsNumber(GetChar(pos_ + 1))) {
        Advance();
        while (IsNumber(ch_)) Advance();
      }
      SetRegion(start, pos_);
    } else if (IsSymbol(ch_)) {
      if (IsStringQuote(ch_) || IsIdentQuote(ch_)) {
        const char quote = ch_;
        // Identifier quotes stay in the text in any case; string quotes stay only with
        // QuotedString.
        const bool keepQuotes = QuotedString || !IsStringQuote(quote);
        code = IsStringQuote(quote) ? lcString : lcIdent;
        quotedIdent = code == lcIdent;
        Advance();
        const int32_t bodyStart = keepQuotes ? start : pos_;
        // A doubled quote is not an escape: 'it''s' yields two strings, "it" and "s".
        SkipToChar(quote);
        int32_t end = pos_;
        if (pos_ <= textLength_) {
          Advance();
          if (keepQuotes) end = pos_;
        }
        SetRegion(bodyStart, end);
      } else if (DollarQuoting && ch_ == '$' && pos_ < textLength_ &&
                 !IsNumber(GetChar(pos_ + 1))) {
        code = lcString;
        ScanDollarLiteral();
      } else {
        code = ScanTableSymbol(text);
        tableText = true;
      }
    } else {
      const auto u = static_cast<unsigned char>(ch_);
      // Reached in the base lexer by control characters other than tab, CR and LF. pos_ is not
      // moved, so another scan raises the same error.
      throw Exception(Format(kUnknownSymbol, {static_cast<unsigned>(u), std::string(1, ch_)}));
    }
    break;
  }

  if (!tableText) text = regionLength_ > 0 ? CopyText(regionStart_, regionLength_) : std::string();
  if (watch) {
    // String literals and comments do not take part in the match. Watching returns before
    // lastCode_ and lastText_ are set, so both keep their earlier values.
    if (code == lcIdent || code == lcNumber || tableText) {
      if ((code == lcIdent ? UpperAscii(text) : text) == watchText_) watchMatched_ = true;
    }
    return code;
  }
  // Quoted identifiers are never looked up. For a keyword such as "and" the code becomes 29 and,
  // with Uppercase, the text "AND"; other identifiers keep their case.
  if (lookupKeywords && !OmitKeywords && code == lcIdent && !quotedIdent) {
    const int32_t index = FindLexem(regionStart_, regionLength_, KeywordLexems);
    if (index >= 0) {
      code = KeywordLexems->GetValue(index);
      KW_ASSERT(code > 0, "KwParser");
      if (Uppercase) text = UpperAscii(text);
    }
  }
  lastCode_ = code;
  lastText_ = std::move(text);
  return code;
}

int32_t TParser::GetNextCode() { return Scan(true, false); }

int32_t TParser::GetNext(std::string& text) {
  text.clear();
  const int32_t code = GetNextCode();
  text = lastText_;
  return code;
}

// Goes back one scan only, since a single start is saved; a second call in a row changes nothing.
void TParser::BackToLastLexem() {
  pos_ = lastScanStart_;
  line_ = savedLine_;
  lineStart_ = savedLineStart_;
  ch_ = GetChar(pos_);
}

int32_t TParser::ToLexem(int32_t code, bool bracketsAware) {
  int32_t depth = 0;
  while (true) {
    const int32_t c = GetNextCode();
    if (c == lcEnd) return lcEnd;
    if (bracketsAware) {
      if (c == kCodeOpen) {
        ++depth;
      } else if (c == kCodeClose) {
        --depth;
      }
    }
    // Depth is updated before this test. Looking for "," in "(a, b), c" passes the first comma at
    // depth 1 and stops at the second.
    if (c == code && (!bracketsAware || depth == 0)) return c;
  }
}

int32_t TParser::ToLexemOfSet(const std::vector<int32_t>& codes, bool stopAtUnmatchedClose) {
  int32_t depth = 0;
  while (true) {
    const int32_t c = GetNextCode();
    if (c == lcEnd) return lcEnd;
    // Brackets are taken here first, so listing their codes in codes has no effect.
    if (c == kCodeOpen) {
      ++depth;
    } else if (c == kCodeClose) {
      --depth;
      if (stopAtUnmatchedClose && depth < 0) return kCodeClose;
    } else if (depth <= 0) {
      for (int32_t wanted : codes) {
        if (c == wanted) return c;
      }
    }
  }
}

bool TParser::FindWatchText(std::string_view text) {
  watchText_ = UpperAscii(text);
  watchMatched_ = false;
  bool matched = false;
  try {
    while (Scan(false, true) != lcEnd && !watchMatched_) {
    }
    matched = watchMatched_;
  } catch (...) {
    // The watch state is cleared on an error too, so it does not outlast the search.
    watchText_.clear();
    watchMatched_ = false;
    throw;
  }
  watchText_.clear();
  watchMatched_ = false;
  return matched;
}

}  // namespace kw
