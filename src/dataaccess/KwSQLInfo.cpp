/*
 * Reads the tables and the select list out of a SELECT text, and normalizes, quotes and splits SQL
 * identifiers. ParseTablesInfo opens an update on the table list, lets ParseTableList walk the
 * FROM clause and closes the update, which brings the sorted name and alias indexes up to date.
 * ParseColumnsInfo walks the select list with a parser of its own and adds one entry per item,
 * either a column or an expression. Both pass names through NormalizeName, so IdentCase and the
 * quote characters decide how a stored name looks. Both assert that ParserClass is set; the name
 * functions work without it.
 */
#include "dataaccess/KwSQLInfo.h"

#include <algorithm>

#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "base/KwLexemList.h"
#include "base/KwTextUtils.h"
#include "dataaccess/KwAccessConsts.h"

namespace kw {

using namespace sqlcode;

// ---------------------------------------------------------------- table info

std::unique_ptr<TKwTableInfo> NewKwTableInfo(TKwTablesInfo* owner) { return std::make_unique<TKwTableInfo>(owner); }

// The owner's index is keyed by the name, so a rename has to rebuild it. During an update the
// rebuild does nothing and EndUpdate catches up.
void TKwTableInfo::SetTableName(const std::string& value) {
  tableName_ = value;
  if (owner_) owner_->RebuildNameIndex();
}

void TKwTableInfo::SetTableAlias(const std::string& value) {
  tableAlias_ = value;
  if (owner_) owner_->RebuildAliasIndex();
}

TKwTablesInfo::TKwTablesInfo(TKwTableInfoFactory tableInfoClass) : tableInfoClass_(tableInfoClass) {}

// items_ holds plain pointers to the tables that owned_ owns, so the pointers go first.
TKwTablesInfo::~TKwTablesInfo() {
  items_.clear();
  owned_.clear();
}

// Updates nest: the rebuilds return early while the count is above zero, so only the outermost
// EndUpdate refreshes the indexes.
void TKwTablesInfo::EndUpdate() {
  --updateCount_;
  RebuildNameIndex();
  RebuildAliasIndex();
}

// Index is taken before the push, so it equals the table's position in the list. The indexes are
// not touched here: outside an update, the new table can be found by name or alias only once the
// matching setter has run.
TKwTableInfo* TKwTablesInfo::Add() {
  owned_.push_back(tableInfoClass_(this));
  TKwTableInfo* t = owned_.back().get();
  t->Index = Count();
  items_.push_back(t);
  return t;
}

// Inside an update the indexes keep pointers to the freed tables until EndUpdate. Lookup does not
// read them in that time, because it scans items_ instead.
void TKwTablesInfo::Clear() {
  items_.clear();
  owned_.clear();
  RebuildNameIndex();
  RebuildAliasIndex();
}

void TKwTablesInfo::RebuildNameIndex() {
  // Without this check, filling a list of n tables would rebuild the index after each name that is
  // set.
  if (updateCount_ > 0) return;
  nameIndex_.Clear();
  // Sorting is off while the list fills and turned on once at the end, so the entries are not
  // sorted one by one.
  nameIndex_.SetSorted(false);
  for (auto* t : items_) nameIndex_.AddObject(t->TableName(), t);
  nameIndex_.SetSorted(true);
}

void TKwTablesInfo::RebuildAliasIndex() {
  if (updateCount_ > 0) return;
  aliasIndex_.Clear();
  aliasIndex_.SetSorted(false);
  for (auto* t : items_) aliasIndex_.AddObject(t->TableAlias(), t);
  aliasIndex_.SetSorted(true);
}

bool TKwTablesInfo::SameName(const std::string& a, const std::string& b) const {
  return caseSensitive_ ? a == b : SameText(a, b);
}

// Returns the table's Index, not its place in the sorted index, or -1 when nothing matches. During
// an update the sorted indexes may be stale, so the tables are compared one by one and the first
// match wins.
int32_t TKwTablesInfo::Lookup(const TStringList& index, const std::string& key, bool byAlias) const {
  if (updateCount_ > 0) {
    for (auto* t : items_)
      if (SameName(byAlias ? t->TableAlias() : t->TableName(), key)) return t->Index;
    return -1;
  }
  int32_t i = -1;
  if (!index.Find(key, i)) return -1;
  return static_cast<TKwTableInfo*>(index.Objects(i))->Index;
}

int32_t TKwTablesInfo::IndexByName(const std::string& name) const { return Lookup(nameIndex_, name, false); }
int32_t TKwTablesInfo::IndexByAlias(const std::string& alias) const { return Lookup(aliasIndex_, alias, true); }

TKwTableInfo* TKwTablesInfo::FindByName(const std::string& name) const {
  const int32_t i = IndexByName(name);
  // The range check also covers the -1 of a failed lookup.
  return i >= 0 && i < Count() ? items_[static_cast<size_t>(i)] : nullptr;
}

// Scans the tables themselves, so it also works during an update, as ParseTableList needs. Without
// exactAlias, a table stored with no alias matches whatever alias is asked for; the reverse does
// not hold.
TKwTableInfo* TKwTablesInfo::FindTable(const std::string& name, const std::string& alias, bool exactAlias) const {
  for (auto* t : items_)
    if (SameName(t->TableName(), name) &&
        (SameName(t->TableAlias(), alias) || (!exactAlias && t->TableAlias().empty())))
      return t;
  return nullptr;
}

int32_t TKwTablesInfo::IndexOf(const TKwTableInfo* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

TKwTableInfo* TKwTablesInfo::GetItem(int32_t index) const {
  if (index < 0 || index >= Count()) throw Exception(Format(SListIndexOutOfBounds, {index}));
  return items_[static_cast<size_t>(index)];
}

// Ignores an index out of range, where GetItem raises. Only the pointer in the list is replaced;
// owned_ still holds the earlier table.
void TKwTablesInfo::SetItem(int32_t index, TKwTableInfo* item) {
  if (index >= 0 && index < Count() && items_[static_cast<size_t>(index)] != item)
    items_[static_cast<size_t>(index)] = item;
}

// The flag serves the scans through SameName and the two index settings serve Find, so all three
// must agree or a lookup would give different answers inside and outside an update.
void TKwTablesInfo::SetCaseSensitive(bool value) {
  caseSensitive_ = value;
  nameIndex_.SetCaseSensitive(value);
  aliasIndex_.SetCaseSensitive(value);
}

// The list owns the column. The returned pointer stays valid as the list grows, because only the
// owning pointers move.
TKwColumnInfo* TKwColumnsInfo::Add() {
  items_.push_back(std::make_unique<TKwColumnInfo>());
  return items_.back().get();
}

// ---------------------------------------------------------------- names

void TSQLInfo::ColumnItemHook(TSQLParser&, int32_t&, std::string&) {}
// The lexem code, its text and the table name come by reference, so a hook that reads further can
// hand back the lexem where the search for an alias goes on.
void TSQLInfo::TableNameHook(TSQLParser&, int32_t&, std::string&, std::string&) {}

namespace {
bool IsUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLowerLetter(char c) { return c >= 'a' && c <= 'z'; }
// Only ASCII letters count. Any identifier case other than upper or lower accepts both kinds.
bool LetterOfCase(char c, TIdentCase ic) {
  if (ic == icUpper) return IsUpperLetter(c);
  if (ic == icLower) return IsLowerLetter(c);
  return IsUpperLetter(c) || IsLowerLetter(c);
}
}  // namespace

// Stricter than CharNeedsQuote: a digit, "_" or "$" may follow a first letter but not start a bare
// name. With icUpper, A_1 needs no quotes, while _A and 1A do.
bool TSQLInfo::FirstCharNeedsQuote(char ch, TIdentCase identCase) const { return !LetterOfCase(ch, identCase); }

bool TSQLInfo::CharNeedsQuote(char ch, TIdentCase identCase) const {
  if (ch == '$' || ch == '_' || (ch >= '0' && ch <= '9')) return false;
  return !LetterOfCase(ch, identCase);
}

std::string TSQLInfo::Quote(const std::string& name, char leftQ, char rightQ) const {
  if (IsQuoted(name)) return name;
  return std::string(1, leftQ) + name + std::string(1, rightQ);
}

std::string TSQLInfo::UnQuote(const std::string& name) const {
  return IsQuoted(name) ? name.substr(1, name.size() - 2) : name;
}

bool TSQLInfo::IsQuoted(const std::string& name) const {
  // The length check keeps a lone quote character from counting as both the opening and the
  // closing one.
  return name.size() >= 2 && name.front() == LeftQuote() && name.back() == RightQuote();
}

bool TSQLInfo::QuotesNeeded(const std::string& name) const {
  if (name.empty()) return false;
  const TIdentCase ic = IdentCase();
  if (FirstCharNeedsQuote(name[0], ic)) return true;
  for (size_t i = 1; i < name.size(); ++i)
    if (CharNeedsQuote(name[i], ic)) return true;
  return false;
}

std::string TSQLInfo::QuoteIfNeeded(const std::string& name) const { return QuotesNeeded(name) ? Quote(name) : name; }

std::string TSQLInfo::NormalizeName(const std::string& name, bool quoteNames, bool unQuote) const {
  return NormalizeName(name, LeftQuote(), RightQuote(), quoteNames, unQuote);
}

// Bare parts are folded to the identifier case unless quoteNames is set; quoted parts keep their
// case. With icUpper, double quotes and both flags off, emp gives EMP, my col gives "MY COL" and
// "Emp" stays quoted. With unQuote alone, the last two give MY COL and Emp.
std::string TSQLInfo::NormalizePart(const std::string& part, char leftQ, char rightQ, bool quoteNames,
                                    bool unQuote) const {
  std::string s = part;
  const bool quoted = s.size() >= 2 && s.front() == leftQ && s.back() == rightQ;
  if (!quoteNames && !quoted) {
    if (IdentCase() == icUpper)
      s = UpperCase(s);
    else if (IdentCase() == icLower)
      s = LowerCase(s);
  }
  if (unQuote || (!quoteNames && !QuotesNeeded(s))) {
    if (s.size() >= 2 && s.front() == leftQ && s.back() == rightQ) s = s.substr(1, s.size() - 2);
    // Reached with both flags set: the quotes are stripped first and put back only where the name
    // needs them.
    if (quoteNames && QuotesNeeded(s)) s = Quote(s, leftQ, rightQ);
    return s;
  }
  return Quote(s, leftQ, rightQ);
}

// Splits off the first part and recurses on the rest, so each part is folded and quoted by itself.
// A dot inside a leading quoted part does not split: with icUpper and double quotes, "a.b".c gives
// "a.b".C when both flags are off.
std::string TSQLInfo::NormalizeName(const std::string& name, char leftQ, char rightQ, bool quoteNames,
                                    bool unQuote) const {
  if (name.empty()) return std::string();
  size_t sep = std::string::npos;
  if (name[0] == leftQ) {
    const size_t close = name.find(rightQ, 1);
    if (close != std::string::npos && close + 1 < name.size() && name[close + 1] == '.') sep = close + 1;
  } else {
    sep = name.find('.');
  }
  if (sep != std::string::npos)
    return NormalizePart(name.substr(0, sep), leftQ, rightQ, quoteNames, unQuote) + "." +
           NormalizeName(name.substr(sep + 1), leftQ, rightQ, quoteNames, unQuote);
  return NormalizePart(name, leftQ, rightQ, quoteNames, unQuote);
}

// Walks from the right, because the last part is the object name and the leading ones are
// optional: cat.sch.tab gives Name tab, Schema sch and Catalog cat. Parts left of the third are
// dropped, and quotes stay in the parts.
void TSQLInfo::SplitObjectName(const std::string& name, TSQLObjectInfo& info) const {
  info = TSQLObjectInfo();
  std::string* parts[] = {&info.Name, &info.Schema, &info.Catalog};
  size_t partIndex = 0;
  bool inQuotes = false;
  size_t end = name.size();
  for (size_t i = name.size(); i-- > 0;) {
    const char c = name[i];
    // Going backwards, a quoted part begins at its right quote. inQuotes decides which test
    // applies, so this also works when both quote characters are the same.
    if (!inQuotes && c == RightQuote())
      inQuotes = true;
    else if (inQuotes && c == LeftQuote())
      inQuotes = false;
    else if (!inQuotes && c == '.') {
      if (partIndex < 3) *parts[partIndex++] = name.substr(i + 1, end - i - 1);
      end = i;
    }
  }
  if (partIndex < 3) *parts[partIndex] = name.substr(0, end);
}

std::string TSQLInfo::NamesToText(const std::vector<std::string>& names, bool normalize,
                                  const std::string& separator) const {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += separator;
    out += normalize ? NormalizeName(names[i], false, false) : names[i];
  }
  return out;
}

void TSQLInfo::TextToNames(const std::string& text, std::vector<std::string>& names, bool normalize) const {
  names.clear();
  size_t start = 0;
  // Runs one step past the text so that the last piece is stored by the same branch. Blank pieces
  // are dropped: "a;;b," gives two names.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ',' || text[i] == ';') {
      std::string piece = Trim(std::string_view(text).substr(start, i - start));
      if (normalize) piece = NormalizeName(piece, false, true);
      if (!piece.empty()) names.push_back(piece);
      start = i + 1;
    }
  }
}

// True when the text is a dotted list of parts, each either closed in quotes or able to stand
// bare.
bool TSQLInfo::IsSafeQualifiedName(const std::string& text) const {
  if (text.empty()) return false;
  const char lq = LeftQuote(), rq = RightQuote();
  size_t i = 0;
  // The loop still runs at the end of the text, so a trailing dot yields an empty part and the
  // result is false.
  while (i <= text.size()) {
    if (i < text.size() && text[i] == lq) {
      size_t j = i + 1;
      for (;;) {
        if (j >= text.size()) return false;
        if (text[j] == rq) {
          // A doubled right quote stands for one inside the name, but only where both quote
          // characters are the same.
          if (j + 1 < text.size() && text[j + 1] == rq && lq == rq) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      i = j + 1;
    } else {
      size_t j = i;
      while (j < text.size() && text[j] != '.') ++j;
      const std::string part = text.substr(i, j - i);
      if (part.empty() || QuotesNeeded(part)) return false;
      i = j;
    }
    if (i == text.size()) return true;
    if (text[i] != '.') return false;
    ++i;
  }
  return false;
}

// When the normalized form is not a well-formed dotted name, the whole original text becomes one
// quoted identifier with its right quotes doubled. With icUpper and double quotes, a"b.c would
// normalize to "A"B".C, so the result is "a""b.c", with the dot inside the name and the case kept.
std::string TSQLInfo::NormalizeNameSafe(const std::string& name, bool quoteNames) const {
  const std::string n = NormalizeName(name, quoteNames, false);
  if (n.empty() || IsSafeQualifiedName(n)) return n;
  const std::string q(1, RightQuote());
  return std::string(1, LeftQuote()) + StringReplaceAll(name, q, q + q) + q;
}

// ---------------------------------------------------------------- SELECT parsing

namespace {

bool IsJoinWord(int32_t c) {
  return c == Full || c == Inner || c == Outer || c == Right || c == Join || c == Left;
}

// Skips to the ")" that closes an already opened "(".
int32_t SkipBrackets(TSQLParser& p, std::string& lex) {
  int depth = 1;
  int32_t code = lcEnd;
  while (depth > 0) {
    code = p.GetNext(lex);
    // The text ended with a bracket still open; callers see lcEnd and stop.
    if (code == lcEnd) return code;
    if (code == LeftParen) ++depth;
    if (code == RightParen) --depth;
  }
  return code;
}

}  // namespace

// Each round takes one item of the FROM clause, then skips to the next comma or join word. The
// lexem that ends the list is already consumed on return, so a nested call has eaten its ")" and
// the caller reads on behind it.
void TSQLInfo::ParseTableList(TSQLParser& p, TKwTablesInfo& tablesInfo, bool bracketed) {
  std::string lex;
  int32_t code = p.GetNext(lex);
  for (;;) {
    if (code == lcEnd || code == RightParen || p.IsClauseLexem(code)) return;
    if (IsJoinWord(code) || code == Comma) {
      code = p.GetNext(lex);
      continue;
    }
    if (code == LeftParen) {
      const int32_t next = p.GetNext(lex);
      // A subquery is skipped whole, so its tables are not listed. Any other bracket holds joined
      // tables, and its first lexem is put back for the nested call to read.
      if (next == Select || next == With) {
        SkipBrackets(p, lex);
      } else {
        p.BackToLastLexem();
        ParseTableList(p, tablesInfo, true);  // stops at its ")"
      }
      code = p.GetNext(lex);
    } else {
      if (SkipOnlyBeforeTable() && code == Only) code = p.GetNext(lex);
      std::string name;
      if (code == lcIdent || IsKeyword(code)) {
        name = lex;
        code = p.GetNext(lex);
        // Dots are added even when no name follows, so db..tab keeps its empty middle part.
        while (code == Dot) {
          name += ".";
          code = p.GetNext(lex);
          if (code == lcIdent || IsKeyword(code)) {
            name += lex;
            code = p.GetNext(lex);
          }
        }
      }
      if (!name.empty()) {
        if (code == As && SkipAsBeforeAlias()) code = p.GetNext(lex);
        TableNameHook(p, code, lex, name);
        std::string alias;
        if (code == lcIdent || (IsKeyword(code) && code != Full && code != Inner && code != Join && code != Left &&
                                code != On && code != Right && !p.IsClauseLexem(code))) {
          alias = lex;
          code = p.GetNext(lex);
        }
        // A name followed by "(" is a function call, not a table; its arguments are skipped below.
        if (code != LeftParen) {
          name = NormalizeName(name, false, false);
          alias = NormalizeName(alias, false, false);
          // Keeps repeated tables out. "FROM emp, emp e" gives one entry, as the first has no
          // alias and matches the second; "FROM emp e, emp" gives two.
          if (!tablesInfo.FindTable(name, alias, false)) {
            TKwTableInfo* t = tablesInfo.Add();
            t->SetTableName(name);
            t->SetTableAlias(alias);
          }
        }
      } else if (code != lcEnd && code != RightParen && !p.IsClauseLexem(code) && !IsJoinWord(code) &&
                 code != Comma && code != LeftParen) {
        code = p.GetNext(lex);
      }
    }
    // The rest of the item: an ON condition, a table function's arguments.
    while (code != lcEnd && code != Comma && !IsJoinWord(code) && code != RightParen && !p.IsClauseLexem(code)) {
      // Brackets are skipped as a unit, so a comma or join word inside a condition or an argument
      // list does not end the item.
      if (code == LeftParen && SkipBrackets(p, lex) == lcEnd) return;
      code = p.GetNext(lex);
    }
    (void)bracketed;
  }
}

// Tables are added to those already in the list; nothing is cleared first.
void TSQLInfo::ParseTablesInfo(const std::string& sql, TKwTablesInfo& tablesInfo) {
  KW_ASSERT(ParserClass != nullptr, kAccessUnit);
  auto parser = ParserClass->Create(sql);
  parser->OmitBlank = true;
  parser->OmitComment = true;
  tablesInfo.BeginUpdate();
  try {
    int32_t code = parser->ToLexemOfSet({With, Select}, false);
    if (code == With) code = parser->ToLexem(Select, true);
    if (code != lcEnd && parser->ToLexem(From, true) != lcEnd) ParseTableList(*parser, tablesInfo, false);
  } catch (...) {
    // The update must also be closed on an error, or the count would stay above zero and the
    // indexes would never be rebuilt.
    tablesInfo.EndUpdate();
    throw;
  }
  tablesInfo.EndUpdate();
}

void TSQLInfo::ParseColumnsInfo(const std::string& sql, TKwColumnsInfo& columnsInfo) {
  KW_ASSERT(ParserClass != nullptr, kAccessUnit);
  auto parser = ParserClass->Create(sql);
  TSQLParser& p = *parser;
  p.OmitBlank = true;
  p.OmitComment = true;
  p.QuotedString = true;
  std::string lex;
  int32_t code = p.ToLexemOfSet({With, Select}, false);
  if (code == lcEnd) return;
  // SELECT is put back so that the next search finds it again; after WITH, the same search moves
  // on to the SELECT.
  if (code == Select) p.BackToLastLexem();
  if (p.ToLexem(Select, true) == lcEnd) return;
  code = p.GetNext(lex);
  while (code != lcEnd && code != From) {
    while (p.IsSelectModifier(code)) code = p.GetNext(lex);
    // At most four parts are read: a.b.c.d gives name d and table a.b.c. A fifth part leaves a dot
    // unread, which turns the item into an expression.
    std::string parts[4];
    int count = 0;
    std::string alias;
    bool isExpr = false;
    std::string expr;
    if (code == lcIdent || code == Star || (IsKeyword(code) && code != From)) {
      parts[count++] = lex;
      code = p.GetNext(lex);
      while (code == Dot && count < 4) {
        code = p.GetNext(lex);
        if (code == lcIdent || code == Star || IsKeyword(code)) {
          parts[count++] = lex;
          code = p.GetNext(lex);
        } else {
          break;
        }
      }
      ColumnItemHook(p, code, lex);
      if (code == As) code = p.GetNext(lex);
      if (code == lcIdent || (IsKeyword(code) && code != From)) {
        alias = lex;
        code = p.GetNext(lex);
      }
    }
    std::string name, table;
    if (count > 0) {
      name = parts[count - 1];
      for (int i = 0; i < count - 1; ++i) table += (i ? "." : "") + parts[i];
    }
    // Anything else up to "," or FROM makes the item an expression.
    int32_t prev = count > 0 ? lcIdent : lcEnd;
    if (code != lcEnd && code != Comma && code != From) {
      isExpr = true;
      expr = table.empty() ? name : table + "." + name;
      // The word taken for an alias belonged to the expression, as WHEN does in "case when x", so
      // it goes back into the text and the alias is open again.
      if (!alias.empty()) {
        expr += " " + alias;
        alias.clear();
      }
      int depth = 0;
      // Text inside brackets is left out, and a word that directly follows a value, a name or ")"
      // is taken as the alias. With icUpper, "count(*) total" gives Expr count() and Alias TOTAL;
      // in "a + b c", b follows an operator and stays in the expression, while c becomes the
      // alias.
      while (code != lcEnd && !(depth == 0 && (code == Comma || code == From))) {
        if (code == LeftParen) {
          if (depth == 0) expr += lex;
          ++depth;
        } else if (code == RightParen) {
          --depth;
          if (depth == 0) expr += lex;
        } else if (depth == 0) {
          if (code == As) {
            // dropped
          } else if ((code == lcIdent || IsKeyword(code)) &&
                     (prev == lcIdent || prev == lcNumber || prev == lcString || IsKeyword(prev) ||
                      prev == RightParen)) {
            alias = lex;
          } else {
            expr += lex;
          }
        }
        // Lexems inside brackets are not remembered, so after the closing bracket prev is ")" and
        // the next word can be the alias.
        if (depth == 0 || code == LeftParen) prev = code;
        code = p.GetNext(lex);
      }
    } else if (count == 1 && p.IsValueKeyword(name)) {
      // A lone keyword that stands for a value is an expression, so Name and Table are not set.
      isExpr = true;
      expr = name;
    }
    TKwColumnInfo* c = columnsInfo.Add();
    if (isExpr) {
      c->Expr = expr;
    } else {
      // Quotes are removed rather than added, which also leaves a "*" item as a plain star.
      c->Name = NormalizeName(name, false, true);
      c->Table = NormalizeName(table, false, true);
    }
    // No table is matched here; -1 marks the column as not yet tied to one.
    c->TableIndex = -1;
    c->Alias = NormalizeName(alias, false, true);
    if (code == Comma) code = p.GetNext(lex);
  }
}

// ---------------------------------------------------------------- helpers

std::string QuoteSQLString(const std::string& text) { return "'" + StringReplaceAll(text, "'", "''") + "'"; }

// An empty result may be just a blank item, so callers must test pos against the text length to
// find the end. For "a; b" the calls give a with pos 2, then b with pos 4.
std::string NextListItem(const std::string& text, size_t& pos) {
  if (pos >= text.size()) {
    pos = text.size();
    return std::string();
  }
  const size_t semi = text.find(';', pos);
  const size_t end = semi == std::string::npos ? text.size() : semi;
  std::string item = Trim(std::string_view(text).substr(pos, end - pos));
  pos = semi == std::string::npos ? text.size() : semi + 1;
  return item;
}

// Built on the first call and shared from then on, so a change made through the reference is seen
// by later callers.
TSQLInfo& DefaultSQLInfo() {
  static TSQLInfo info(nullptr);
  return info;
}

}  // namespace kw
