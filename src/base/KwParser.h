// Table-driven lexer over an 8-bit text or a stream read in blocks. The
// character classes, quoting and comment rules are virtual; symbols and
// keywords come from shared TLexemList tables.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/KwLexemList.h"

namespace kw {

class Encoding;

// The base tables, built at start-up and read-only afterwards: 28 one-
// character symbols "!" 1 .. "`" 28 in character order ("(" 8, ")" 9), and
// the keywords AND 29, NOT 30, OR 31.
TLexemList& BaseSymbolLexems();
TLexemList& BaseKeywordLexems();

// Lexer. Positions reported by GetCurrPos/GetPrevPos/GetPrevPrevPos are
// 0-based absolute offsets over the whole text or stream; lines and columns
// count from 0. CopyText takes 1-based window positions.
//
// Construction: every constructor calls InitParser at its own level; a
// descendant's constructor calls its own InitParser again (which calls the
// inherited one first), so settings are those of the most derived class.
class TParser {
 public:
  // Over a text.
  explicit TParser(std::string text);
  // Over `size` bytes of a stream from its current position (-1: up to the
  // end), decoded with `encoding` (null: Encoding::Default()). Nothing is
  // read until the first lexeme. The stream is not owned.
  TParser(std::istream& stream, int64_t size = -1, const Encoding* encoding = nullptr);
  virtual ~TParser();
  TParser(const TParser&) = delete;
  TParser& operator=(const TParser&) = delete;

  // Options; set after construction.
  bool OmitBlank = true;
  bool OmitComment = false;
  bool DisableLineComments = false;
  bool Uppercase = true;
  bool QuotedString = false;
  bool CountLinesInLiterals = false;
  char DecimalSeparator = '.';
  std::string CommentBegin = "/*";
  std::string CommentEnd = "*/";
  bool QQuoting = false;
  bool DollarQuoting = false;
  bool OmitKeywords = false;
  TLexemList* SymbolLexems = nullptr;   // shared, not owned
  TLexemList* KeywordLexems = nullptr;  // shared, not owned

  // Restarts the scanner (meaningful in stream mode only before the first
  // lexeme: the stream is not repositioned).
  virtual void ToBegin();
  // Text mode: replaces the text and restarts.
  void SetText(std::string text);
  std::istream* GetStream() const { return stream_; }

  // The next lexeme: its code, and its text in `text`.
  virtual int32_t GetNext(std::string& text);
  int32_t GetNextCode();
  int32_t LastCode() const { return lastCode_; }
  const std::string& LastText() const { return lastText_; }
  // The next scan returns the last lexeme again.
  void BackToLastLexem();
  // Skips to Code (with bracketsAware only at bracket depth 0); returns it,
  // or lcEnd.
  int32_t ToLexem(int32_t code, bool bracketsAware = false);
  // Skips to one of codes at bracket depth 0; returns it, or lcEnd; with
  // stopAtUnmatchedClose returns 9 at a ")" that closes no "(".
  int32_t ToLexemOfSet(const std::vector<int32_t>& codes, bool stopAtUnmatchedClose);
  // Scans for a lexeme whose text equals `text` (identifiers case-
  // insensitively); true when found, the scan left after it.
  bool FindWatchText(std::string_view text);
  std::string GetSymbolText(int32_t code) const;
  static bool IsSymbolCode(int32_t code) { return code >= 1 && code <= 28; }

  int64_t GetCurrPos() const { return pos_ - 1 + discarded_; }
  int64_t GetPrevPos() const { return lastScanStart_ - 1 + discarded_; }
  int64_t GetPrevPrevPos() const { return prevScanStartAbs_ - 1; }
  int64_t GetCurrLine() const { return line_; }
  int64_t GetPrevLine() const { return savedLine_; }
  int64_t GetCurrCol() const { return pos_ - lineStart_; }
  int64_t GetPrevCol() const { return lastScanStart_ - savedLineStart_; }
  // Length characters from window position Start (1-based).
  std::string CopyText(int32_t start, int32_t length);

 protected:
  // Called by every constructor; descendants call the inherited version
  // first, then replace tables and settings.
  virtual void InitParser();
  virtual bool IsSymbol(char c) const;
  virtual bool IsAlpha(char c) const;
  virtual bool IsNumber(char c) const;
  virtual bool IsStringQuote(char c) const;
  virtual void SkipToCharCountingLines(char c);
  virtual void SkipToChar(char c);
  virtual bool IsIdentQuote(char c) const;
  // c is the character at window position pos.
  virtual bool IsLineComment(char c, int32_t pos);

  // Character at window position pos (#0 beyond the text).
  char GetChar(int32_t pos);
  int32_t TextLength() const { return textLength_; }
  bool StreamMode() const { return stream_ != nullptr; }
  // Index of the entry named like the `length` characters at `start`
  // (a..z folded), or -1.
  int32_t FindLexem(int32_t start, int32_t length, TLexemList* table);

 private:
  static bool IsBlankChar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  void Advance();
  void PassLineBreak();
  int32_t Scan(bool lookupKeywords, bool watch);
  bool IsBlockCommentStart();
  void ScanBlockComment();
  int32_t ScanTableSymbol(std::string& text);
  void ScanQLiteral(int32_t qStart);
  void ScanDollarLiteral();
  void EmptyRegion() {
    regionStart_ = -1;
    regionLength_ = 0;
    runStart_ = -1;
  }
  void SetRegion(int32_t start, int32_t end) {
    regionStart_ = start;
    regionLength_ = end > start ? end - start : 0;
  }
  // Stream mode.
  void ReadNextBlock();
  char GetStreamChar(int32_t pos);
  void DiscardConsumedBlocks();
  int64_t ByteCountToCharCount(int64_t bytes) const;
  // Bytes at the end of the first n of buffer_ that start a character the
  // next read completes (UTF-16 streams: an odd byte, a high surrogate).
  int32_t SplitTailLength(int64_t n) const;

  std::string text_;
  int32_t textLength_ = 0;
  int32_t pos_ = 1;
  char ch_ = 0;
  int32_t lastScanStart_ = 1;
  int64_t prevScanStartAbs_ = 1;
  int64_t line_ = 0;
  int32_t lineStart_ = 1;
  int64_t savedLine_ = 0;
  int32_t savedLineStart_ = 1;
  int32_t regionStart_ = -1;
  int32_t regionLength_ = 0;
  int32_t runStart_ = -1;
  int32_t lastCode_ = lcBlank;
  std::string lastText_;
  std::string watchText_;
  bool watchMatched_ = false;

  std::istream* stream_ = nullptr;
  const Encoding* encoding_ = nullptr;
  int64_t streamBytesLeft_ = 0;
  std::vector<std::string> consumedBlocks_;
  int32_t blockBase_ = 1;
  int32_t blockLength_ = 0;
  std::vector<uint8_t> buffer_;
  int32_t carry_ = 0;  // bytes of a character split by the last read, kept at buffer_'s front
  int64_t totalChars_ = 0;
  int64_t discarded_ = 0;
};

}  // namespace kw
