// Identifier rules of an SQL dialect (quoting, case, qualified names) and
// the table and column lists read from a SELECT.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/KwSqlParser.h"
#include "base/KwStringList.h"

namespace kw {

// Handed to FirstCharNeedsQuote and CharNeedsQuote with the character, so whether a letter needs
// quotes can depend on the case rule. The base TSQLInfo reports icMixed.
enum TIdentCase : uint8_t { icUpper, icLower, icMixed, icMixedCaseSensitive };

// SQL lexeme codes the framework reads.
namespace sqlcode {
inline constexpr int32_t LeftParen = 8, RightParen = 9, Star = 10, Comma = 12, Dot = 14, Colon = 16,
                         Equals = 19, Question = 21, At = 22;
inline constexpr int32_t All = 100, As = 102, Delete = 108, Distinct = 110, From = 116, Full = 117, Group = 118,
                         Having = 119, Inner = 120, Insert = 121, Into = 123, Join = 125, Left = 126, Minus = 129,
                         On = 132, Only = 133, Order = 135, Outer = 137, Returning = 143, Right = 144, Select = 147,
                         Union = 152, Update = 153, Where = 155, With = 156;
// Symbol codes stay below 100 and keyword codes start there, so one comparison tells them apart:
// Comma (12) gives false, From (116) gives true. A symbol added at 100 or above would pass for a
// keyword.
inline bool IsKeyword(int32_t code) { return code >= 100; }
}  // namespace sqlcode

// Receives the parts that SplitObjectName takes out of a qualified name.
struct TSQLObjectInfo {
  std::string Name;
  std::string Schema;
  std::string Catalog;
  std::string DBLink;
};

class TKwTablesInfo;

// One entry of a TKwTablesInfo list. The name and alias are private because the owner keeps
// lookups built from them; changing either must go through the setters, or the lookups would go
// stale.
class TKwTableInfo {
 public:
  explicit TKwTableInfo(TKwTablesInfo* owner) : owner_(owner) {}
  virtual ~TKwTableInfo() = default;
  // The base answer is the plain table name; a derived class can override it to give a fuller one.
  virtual std::string GetTableNameFull() const { return tableName_; }

  const std::string& TableName() const { return tableName_; }
  const std::string& TableAlias() const { return tableAlias_; }
  // Both rebuild the owner's lookups.
  void SetTableName(const std::string& value);
  void SetTableAlias(const std::string& value);
  TKwTablesInfo* Owner() const { return owner_; }
  int32_t Index = -1;

 private:
  // A plain back pointer. The list holds its entries, not the other way round, so an entry must
  // not be used after its list is gone.
  TKwTablesInfo* owner_;
  std::string tableName_;
  std::string tableAlias_;
};

using TKwTableInfoFactory = std::unique_ptr<TKwTableInfo> (*)(TKwTablesInfo* owner);
std::unique_ptr<TKwTableInfo> NewKwTableInfo(TKwTablesInfo* owner);

// Tables of one statement, found by position, name or alias. Copying is ruled out because the
// entries are held by unique_ptr and point back to this very list.
class TKwTablesInfo {
 public:
  explicit TKwTablesInfo(TKwTableInfoFactory tableInfoClass = &NewKwTableInfo);
  virtual ~TKwTablesInfo();
  TKwTablesInfo(const TKwTablesInfo&) = delete;
  TKwTablesInfo& operator=(const TKwTablesInfo&) = delete;

  // Updates are counted, so blocks can nest; a BeginUpdate without its EndUpdate leaves the count
  // above zero.
  virtual void BeginUpdate() { ++updateCount_; }
  virtual void EndUpdate();

  TKwTableInfo* Add();
  void Clear();
  int32_t IndexByName(const std::string& name) const;
  int32_t IndexByAlias(const std::string& alias) const;
  TKwTableInfo* FindByName(const std::string& name) const;
  TKwTableInfo* FindTable(const std::string& name, const std::string& alias, bool exactAlias) const;
  int32_t IndexOf(const TKwTableInfo* item) const;
  TKwTableInfo* GetItem(int32_t index) const;
  void SetItem(int32_t index, TKwTableInfo* item);
  // Counts items_, the positional view, and not owned_.
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool value);
  int32_t UpdateCount() const { return updateCount_; }

  void RebuildNameIndex();
  void RebuildAliasIndex();

 private:
  bool SameName(const std::string& a, const std::string& b) const;
  int32_t Lookup(const TStringList& index, const std::string& key, bool byAlias) const;

  bool caseSensitive_ = false;
  std::vector<std::unique_ptr<TKwTableInfo>> owned_;
  // Raw pointers in list order. They do not keep the entries alive; that is the job of owned_, so
  // the two vectors have to be changed together.
  std::vector<TKwTableInfo*> items_;
  int32_t updateCount_ = 0;
  // Makes the entries, so a list can be built to hold a class derived from TKwTableInfo. The
  // constructor defaults it to NewKwTableInfo.
  TKwTableInfoFactory tableInfoClass_;
  TStringList nameIndex_;
  TStringList aliasIndex_;
};

class TKwColumnInfo {
 public:
  std::string Name;
  std::string Table;
  // Starts at -1, which is no valid position, until a table is set for the column.
  int32_t TableIndex = -1;
  std::string Expr;
  std::string Alias;
  bool Described = false;
};

class TKwColumnsInfo {
 public:
  TKwColumnInfo* Add();
  // A bad index throws std::out_of_range. That covers negative ones too, since the cast turns -1
  // into a huge unsigned value. The returned pointer survives later Add calls, because the vector
  // moves the unique_ptr and not the column, but Clear frees it.
  TKwColumnInfo* GetItem(int32_t index) const { return items_.at(static_cast<size_t>(index)).get(); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TKwColumnInfo>> items_;
};

// The base dialect. The virtual methods are the points where a database differs, and their
// defaults describe names in double quotes with mixed case and no RETURNING support.
class TSQLInfo {
 public:
  explicit TSQLInfo(const TSQLParserClass* parserClass) : ParserClass(parserClass) {}
  virtual ~TSQLInfo() = default;
  TSQLInfo(const TSQLInfo&) = delete;
  TSQLInfo& operator=(const TSQLInfo&) = delete;

  // The code and lexeme are references, so an override can read on in the parser and hand back the
  // token at which the caller continues.
  virtual void ColumnItemHook(TSQLParser& parser, int32_t& code, std::string& lexeme);
  virtual bool FirstCharNeedsQuote(char ch, TIdentCase identCase) const;
  virtual bool CharNeedsQuote(char ch, TIdentCase identCase) const;
  virtual bool SkipAsBeforeAlias() const { return true; }
  virtual bool SkipOnlyBeforeTable() const { return false; }
  virtual void TableNameHook(TSQLParser& parser, int32_t& code, std::string& lexeme, std::string& tableName);
  virtual char LeftQuote() const { return '"'; }
  virtual char RightQuote() const { return '"'; }
  virtual TIdentCase IdentCase() const { return icMixed; }
  // TNvSQLGenerator asks this when it names parameters. True lets it put a name in quotes; false
  // makes it turn blanks into underscores and use the field number for names that would need
  // quotes.
  virtual bool QuotedParamNamesAllowed() const { return true; }
  virtual char ParamQuoteChar() const { return ':'; }
  virtual bool IsCursorKeyword(int32_t) const { return false; }
  virtual bool SupportsReturning() const { return false; }
  virtual std::string Quote(const std::string& name, char leftQ, char rightQ) const;
  // Supplies the dialect's own quote characters to the virtual overload. In C++ a derived class
  // that overrides that one hides this short form, unless it brings it back with a using
  // declaration.
  std::string Quote(const std::string& name) const { return Quote(name, LeftQuote(), RightQuote()); }
  virtual std::string UnQuote(const std::string& name) const;
  virtual bool IsQuoted(const std::string& name) const;
  virtual bool QuotesNeeded(const std::string& name) const;
  virtual std::string NormalizeName(const std::string& name, bool quoteNames, bool unQuote) const;
  virtual std::string NormalizeName(const std::string& name, char leftQ, char rightQ, bool quoteNames,
                                    bool unQuote) const;
  virtual void SplitObjectName(const std::string& name, TSQLObjectInfo& info) const;
  virtual void ParseTablesInfo(const std::string& sql, TKwTablesInfo& tablesInfo);
  virtual void ParseColumnsInfo(const std::string& sql, TKwColumnsInfo& columnsInfo);
  virtual std::string NamesToText(const std::vector<std::string>& names, bool normalize,
                                  const std::string& separator) const;
  virtual void TextToNames(const std::string& text, std::vector<std::string>& names, bool normalize) const;

  std::string QuoteIfNeeded(const std::string& name) const;
  // NormalizeName for names that go into SQL text: a part that would not
  // stand as one identifier (a quote inside a quoted part) makes the whole
  // name one quoted identifier with its quotes doubled.
  std::string NormalizeNameSafe(const std::string& name, bool quoteNames) const;
  // True when the text is a dot-separated list of identifiers, each plain
  // (needing no quotes) or quoted with inner quotes doubled.
  bool IsSafeQualifiedName(const std::string& text) const;

  // Not owned, and null in the object that DefaultSQLInfo returns, so test it before use.
  const TSQLParserClass* ParserClass;

 private:
  std::string NormalizePart(const std::string& part, char leftQ, char rightQ, bool quoteNames, bool unQuote) const;
  void ParseTableList(TSQLParser& parser, TKwTablesInfo& tablesInfo, bool bracketed);
};

// The text in single quotes with every single quote doubled.
std::string QuoteSQLString(const std::string& text);
// The text from pos (0-based) up to the next ';' or the end, trimmed; pos
// moves past that ';'.
std::string NextListItem(const std::string& text, size_t& pos);

// The process-wide default SQL-name object (no parser class).
TSQLInfo& DefaultSQLInfo();

}  // namespace kw
