// Top-level SELECT clause helpers.
#include <algorithm>

#include "base/KwSqlParser.h"

namespace kw {

namespace {

// These must stay equal to the codes that the shared symbol table gives "(", ")" and ";".
constexpr int32_t kOpen = 8;
constexpr int32_t kClose = 9;
constexpr int32_t kSemicolon = 17;

// Moves the lexer to just after the top-level SELECT (of the query part of
// a WITH statement); false when there is none.
bool OpenSelect(TSQLParser& parser) {
  int32_t code = parser.ToLexemOfSet({sqlWith, sqlSelect}, false);
  // The named queries after WITH hold SELECTs of their own in brackets, so a second search goes on
  // to the one outside them.
  if (code == sqlWith) code = parser.ToLexem(sqlSelect, true);
  return code == sqlSelect;
}

// Tracks the previous lexeme to recognise macro names.
class MacroWatch {
 public:
  MacroWatch(TSQLParser& parser, std::string_view marker) : parser_(parser), marker_(marker) {}
  // The current lexeme follows the marker.
  bool AfterMarker() const {
    // An empty marker switches macro recognition off, and prevCode_ is lcEnd until the first Next
    // call. A string literal with the marker's text does not count as the marker.
    return !marker_.empty() && prevCode_ != lcEnd && parser_.IsNotStringLexem(prevCode_) &&
           prevText_ == marker_;
  }
  // Called last in a loop pass, after AfterMarker. A loop that breaks earlier leaves PrevCode at
  // the lexeme before the one that ended it, which FindWhereInsertPositions relies on.
  void Next(int32_t code, const std::string& text) {
    prevCode_ = code;
    prevText_ = text;
  }
  int32_t PrevCode() const { return prevCode_; }

 private:
  TSQLParser& parser_;
  std::string_view marker_;
  int32_t prevCode_ = lcEnd;
  std::string prevText_;
};

// Text between 1-based positions first and last, both included.
std::string Slice(const std::string& sql, int64_t first, int64_t last) {
  // "abcdef" with 2 and 4 gives "bcd"; a reversed range gives an empty string.
  if (first < 1) first = 1;
  if (last > static_cast<int64_t>(sql.size())) last = static_cast<int64_t>(sql.size());
  if (last < first) return std::string();
  return sql.substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
}

// The casts to unsigned keep bytes from 128 up, such as parts of UTF-8 characters, from comparing
// as negative and being cut.
std::string TrimControl(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

// Inserts text before the 1-based position pos (clamped to the text).
void InsertAt(std::string& s, const std::string& text, int64_t pos) {
  const int64_t index = std::clamp<int64_t>(pos - 1, 0, static_cast<int64_t>(s.size()));
  s.insert(static_cast<size_t>(index), text);
}

// Deletes the 1-based positions first..last, both included.
void DeleteRange(std::string& s, int64_t first, int64_t last) {
  if (first < 1) first = 1;
  if (last > static_cast<int64_t>(s.size())) last = static_cast<int64_t>(s.size());
  if (last < first) return;
  s.erase(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
}

}  // namespace

// Scans from the top-level SELECT, notes where the wanted clause starts and stops at the first
// other clause keyword at depth 0. The wanted clause therefore has to come before the other listed
// clauses, as FROM and WHERE do. The result is an untrimmed piece of sql, empty when the clause is
// missing.
std::string GetClauseText(const std::string& sql, const TSQLParserClass& parserClass,
                          bool omitComment, int32_t clauseCode, std::string_view macroMarker) {
  std::unique_ptr<TSQLParser> parser = parserClass.Create(sql);
  parser->OmitComment = omitComment;
  if (!OpenSelect(*parser)) return std::string();
  MacroWatch watch(*parser, macroMarker);
  int64_t start = 0;
  int32_t depth = 0;
  std::string text;
  while (true) {
    const int32_t code = parser->GetNext(text);
    if (code == lcEnd) break;
    const bool macro = watch.AfterMarker();
    if (code == clauseCode && !macro && depth == 0) {
      // GetCurrPos is the 1-based position of the last character read, so + 2 also skips the blank
      // after the keyword. In "SELECT a FROM t" FROM ends at 13 and the text starts at 15.
      start = parser->GetCurrPos() + 2;
    } else if (code == kOpen) {
      ++depth;
    } else if (code == kClose) {
      --depth;
    }
    if (depth == 0 && code != clauseCode && !macro && parser->IsClauseLexem(code)) {
      // Giving the keyword back moves GetCurrPos to before it, which keeps it out of the slice.
      parser->BackToLastLexem();
      break;
    }
    watch.Next(code, text);
  }
  if (start <= 0) return std::string();
  return Slice(sql, start, parser->GetCurrPos());
}

std::string GetFromClauseText(const std::string& sql, const TSQLParserClass& parserClass,
                              bool omitComment, std::string_view macroMarker) {
  return GetClauseText(sql, parserClass, omitComment, sqlFrom, macroMarker);
}

std::string GetWhereClauseText(const std::string& sql, const TSQLParserClass& parserClass,
                               bool omitComment, std::string_view macroMarker) {
  return GetClauseText(sql, parserClass, omitComment, sqlWhere, macroMarker);
}

std::string GetOrderByClauseText(const std::string& sql, const TSQLParserClass& parserClass) {
  std::unique_ptr<TSQLParser> parser = parserClass.Create(sql);
  // With comments omitted, BY is the next lexeme after ORDER even when a comment stands between
  // them.
  parser->OmitComment = true;
  if (!OpenSelect(*parser)) return std::string();
  if (parser->ToLexem(sqlOrder, true) != sqlOrder || parser->GetNextCode() != sqlBy) {
    return std::string();
  }
  const int64_t start = parser->GetCurrPos() + 2;
  int32_t depth = 0;
  while (true) {
    const int32_t code = parser->GetNextCode();
    if (code == lcEnd) break;
    if (code == kOpen) {
      ++depth;
    } else if (code == kClose) {
      --depth;
    } else if (depth == 0 && (code == sqlOffset || parser->IsClauseLexem(code))) {
      // OFFSET is not in the clause list, which is why the condition above names it.
      parser->BackToLastLexem();
      break;
    }
  }
  return TrimControl(Slice(sql, start, parser->GetCurrPos()));
}

// The scan runs to the first clause keyword after FROM, other than WHERE, or to the end of the
// text. What it met on the way picks one of four forms for condition, which is changed in place.
void FindWhereInsertPositions(const std::string& sql, std::string& condition,
                              const TSQLParserClass& parserClass, bool omitComment,
                              std::string_view macroMarker, int32_t& wherePos,
                              int32_t& insertPos) {
  std::unique_ptr<TSQLParser> parser = parserClass.Create(sql);
  parser->OmitComment = omitComment;
  if (!OpenSelect(*parser)) {
    wherePos = -1;
    insertPos = -1;
    return;
  }
  MacroWatch watch(*parser, macroMarker);
  bool whereSeen = false;
  bool fromSeen = false;
  int64_t recorded = 0;
  int32_t depth = 0;
  bool atEnd = false;
  std::string text;
  while (true) {
    const int32_t code = parser->GetNext(text);
    if (code == lcEnd) {
      atEnd = true;
      break;
    }
    const bool macro = watch.AfterMarker();
    if (code == sqlWhere && !macro && depth == 0) {
      whereSeen = true;
      recorded = parser->GetCurrPos() + 2;
    } else if (code == sqlFrom && !macro && depth == 0) {
      fromSeen = true;
    } else if (code == kOpen) {
      ++depth;
    } else if (code == kClose) {
      --depth;
    }
    if (fromSeen && depth == 0 && code != sqlWhere && !macro && parser->IsClauseLexem(code)) {
      break;
    }
    watch.Next(code, text);
  }
  const int32_t prevCode = watch.PrevCode();
  // At the end of the text GetPrevPos lies behind a closing semicolon, so the position one lexeme
  // further back is taken and the condition lands before the ";".
  insertPos = static_cast<int32_t>((atEnd && prevCode == kSemicolon) ? parser->GetPrevPrevPos()
                                                                     : parser->GetPrevPos());
  if (whereSeen) {
    wherePos = static_cast<int32_t>(recorded);
    if (prevCode == lcComment) {
      // The old condition may end in a line comment; the newline keeps the bracket and the AND
      // from becoming part of it.
      condition = "\n) AND " + condition + " ";
    } else if (wherePos > insertPos) {
      // Nothing follows WHERE. In "SELECT a FROM t WHERE" the keyword ends at 21, so wherePos is
      // 23 and insertPos 21; wherePos then becomes 22, which tells the caller to put no "(".
      condition = " " + condition;
      wherePos = insertPos + 1;
    } else {
      // The caller opens this bracket at wherePos. Without the pair, "a OR b" joined with c would
      // read as a OR (b AND c).
      condition = ") AND " + condition + " ";
    }
  } else {
    condition = "\nWHERE " + condition + " ";
    wherePos = insertPos + 1;
  }
}

std::string AddWhereCondition(const std::string& sql, const std::string& condition,
                              const TSQLParserClass& parserClass, bool omitComment,
                              std::string_view macroMarker) {
  std::string result = sql;
  // A blank condition would otherwise leave a WHERE or AND with nothing behind it.
  if (TrimControl(condition).empty()) return result;
  std::string decorated = condition;
  int32_t wherePos = 0;
  int32_t insertPos = 0;
  FindWhereInsertPositions(sql, decorated, parserClass, omitComment, macroMarker, wherePos,
                           insertPos);
  if (wherePos == -1) return result;
  // The later place is filled first, because the "(" would shift insertPos by one. With both
  // positions at 23, "SELECT a FROM t WHERE x" and condition y give "SELECT a FROM t WHERE (x) AND
  // y ".
  InsertAt(result, decorated, int64_t{insertPos} + 1);
  if (wherePos <= insertPos) InsertAt(result, "(", wherePos);
  return result;
}

// Blanks are read as lexemes here so that the cut can be placed around them. In "SELECT a FROM t
// WHERE x ORDER BY a" character 23 is cut and the new condition put there; an empty condition cuts
// 16 to 23 and leaves "SELECT a FROM t ORDER BY a".
std::string SetWhereClause(const std::string& sql, const std::string& condition,
                           const TSQLParserClass& parserClass, bool omitComment) {
  std::string result = sql;
  std::unique_ptr<TSQLParser> parser = parserClass.Create(sql);
  parser->OmitBlank = false;
  parser->OmitComment = omitComment;
  if (!OpenSelect(*parser)) return result;
  int64_t wherePos = 0;
  int64_t blankStart = 0;
  int32_t depth = 0;
  int32_t prevCode = lcEnd;
  bool needBlank = false;
  std::string text;
  while (true) {
    const int32_t code = parser->GetNext(text);
    if (code == lcEnd) break;
    if (code == lcBlank) {
      // Holds the start of the current blank run and goes back to 0 at the next solid lexeme, so
      // after the loop it tells where the blanks before the ending keyword begin.
      if (blankStart == 0) blankStart = parser->GetPrevPos();
      prevCode = code;
      continue;
    }
    if (depth == 0 && code != sqlWhere && parser->IsClauseLexem(code)) break;
    blankStart = 0;
    if (code == sqlWhere && depth == 0) {
      if (condition.empty()) {
        // Removal starts with the blank before WHERE, if there is one, so that no double blank
        // stays behind.
        wherePos = (prevCode == lcBlank ? parser->GetPrevPrevPos() : parser->GetPrevPos()) + 1;
      } else if (parser->GetNext(text) == lcBlank) {
        wherePos = parser->GetCurrPos() + 1;
      } else {
        // No blank after WHERE ("WHERE(a)"): keep what follows and put the
        // new condition after a blank of its own.
        parser->BackToLastLexem();
        wherePos = parser->GetCurrPos() + 1;
        needBlank = true;
      }
    } else if (code == kOpen) {
      ++depth;
    } else if (code == kClose) {
      --depth;
    }
    prevCode = code;
  }
  const int64_t endPos = blankStart != 0 ? blankStart : static_cast<int64_t>(sql.size());
  if (wherePos > 0) DeleteRange(result, wherePos, endPos);
  if (!condition.empty()) {
    std::string decorated = needBlank ? " " + condition : condition;
    if (wherePos == 0) {
      // No WHERE was found: the clause goes behind the last solid lexeme, before the blanks that
      // lead to the next clause.
      wherePos = endPos + 1;
      decorated = " WHERE " + condition;
      if (result.substr(0, static_cast<size_t>(std::min<int64_t>(
                               wherePos, static_cast<int64_t>(result.size()))))
              .find('\r') != std::string::npos) {
        decorated = "\n " + decorated;
      }
    }
    InsertAt(result, decorated, wherePos);
  }
  return result;
}

// The outer loop looks for ORDER BY at depth 0, the inner one runs over the old list. orderPos is
// where cutting and inserting start, 0 while no ORDER BY is known; endPos is the last character to
// cut, and 0 stands for the end of the text.
std::string SetOrderByClause(const std::string& sql, const std::string& fieldList,
                             const TSQLParserClass& parserClass) {
  std::string fields = fieldList;
  std::replace(fields.begin(), fields.end(), ';', ',');
  std::string result = sql;
  std::unique_ptr<TSQLParser> parser = parserClass.Create(sql);
  parser->OmitBlank = false;
  parser->OmitComment = true;
  if (!OpenSelect(*parser)) return result;
  int64_t orderPos = 0;
  int64_t endPos = 0;
  int32_t depth = 0;
  int32_t prevCode = lcEnd;
  int32_t lastSolid = lcEnd;       // last lexeme that is not a blank run
  int64_t semicolonStart = 0;      // scan start of the last ";"
  bool atEnd = false;
  bool listEnded = false;
  std::string text;
  // The code after the loop decides by lastSolid and prevCode how the text ended, so lexemes that
  // are read and kept have to pass through here.
  auto note = [&](int32_t code) {
    if (code != lcBlank) {
      lastSolid = code;
      if (code == kSemicolon) semicolonStart = parser->GetPrevPos();
    }
    prevCode = code;
  };
  while (!listEnded) {
    int32_t code = parser->GetNext(text);
    if (code == lcEnd) {
      atEnd = true;
      break;
    }
    if (code == lcBlank) {
      if (endPos == 0) endPos = parser->GetPrevPos();
      note(code);
      continue;
    }
    // ORDER comes last in the shared clause list, so this test needs a ClauseLexems list with
    // clauses behind ORDER to succeed.
    if (depth == 0 && parser->IsClauseLexem(code) && parser->CompareClauses(code, sqlOrder) > 0) {
      break;
    }
    endPos = 0;
    if (code == sqlOrder && depth == 0) {
      const int64_t blankBefore =
          (prevCode == lcBlank ? parser->GetPrevPrevPos() : parser->GetPrevPos()) + 1;
      note(code);
      code = parser->GetNext(text);  // the blank
      note(code);
      if (code == lcEnd) {
        atEnd = true;
        break;
      }
      code = parser->GetNext(text);
      note(code);
      if (code == lcEnd) {
        atEnd = true;
        break;
      }
      if (code != sqlBy) {
        // ORDER without BY is not the clause, and the search goes on.
        orderPos = 0;
        continue;
      }
      if (fields.empty()) {
        orderPos = blankBefore;
      } else {
        code = parser->GetNext(text);  // the blank after BY
        note(code);
        if (code == lcEnd) {
          atEnd = true;
          orderPos = parser->GetCurrPos() + 1;
          break;
        }
        orderPos = parser->GetCurrPos() + 1;
        if (code != lcBlank) {
          // No blank after BY, as in "BY(a)": the lexeme belongs to the old list, so it is given
          // back and the cut starts right behind BY.
          parser->BackToLastLexem();
          orderPos = parser->GetCurrPos() + 1;
        }
      }
      // The old list runs to a keyword outside CASE ... END at depth 0.
      int32_t caseDepth = 0;
      int32_t listDepth = 0;
      while (true) {
        code = parser->GetNext(text);
        if (code == lcEnd) {
          atEnd = true;
          listEnded = true;
          break;
        }
        if (code == kOpen) {
          ++listDepth;
        } else if (code == kClose) {
          --listDepth;
        } else if (code == sqlCase) {
          ++caseDepth;
        } else if (code == sqlEnd) {
          if (caseDepth > 0) --caseDepth;
        } else if (code >= 100 && code != sqlDesc && caseDepth == 0 && listDepth == 0) {
          // Keyword codes start at 100, so LIMIT or FOR ends the list while DESC stays in it. The
          // - 1 keeps the blank before the keyword: in "SELECT a FROM t ORDER BY a LIMIT 5"
          // GetPrevPos is 27 at LIMIT and endPos 26, so just the "a" is replaced.
          endPos = parser->GetPrevPos() - 1;
          listEnded = true;
          break;
        }
        note(code);
      }
      if (atEnd) endPos = 0;
      break;
    }
    if (code == kOpen) {
      ++depth;
    } else if (code == kClose) {
      if (depth > 0) --depth;
    }
    note(code);
  }
  if (atEnd) {
    if (lastSolid == kSemicolon) {
      // The semicolon stays last: in "SELECT a FROM t;" semicolonStart is 15, so a new clause goes
      // in at 16, before the ";".
      endPos = semicolonStart;
    } else if (prevCode != lcBlank) {
      endPos = 0;
    }
  }
  if (endPos == 0) endPos = static_cast<int64_t>(sql.size());
  if (orderPos > 0) DeleteRange(result, orderPos, endPos);
  if (!fields.empty()) {
    if (orderPos == 0) {
      orderPos = endPos + 1;
      fields = " ORDER BY " + fields;
      if (result.substr(0, static_cast<size_t>(std::min<int64_t>(
                               orderPos, static_cast<int64_t>(result.size()))))
              .find('\r') != std::string::npos) {
        fields = "\n " + fields;
      }
    }
    InsertAt(result, fields, orderPos);
  }
  return result;
}

}  // namespace kw
