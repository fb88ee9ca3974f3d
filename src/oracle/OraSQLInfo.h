// Oracle identifier rules: upper-case unquoted names, "#" and "$" in names,
// names made of schema, name and database link (SCHEMA.NAME@LINK), and the
// database link and PARTITION clause after a table name in a FROM list.
#pragma once

#include <string>

#include "dataaccess/KwSQLInfo.h"

namespace kw {

class TOCISQLInfo : public TSQLInfo {
 public:
  explicit TOCISQLInfo(const TSQLParserClass* parserClass);

  bool CharNeedsQuote(char ch, TIdentCase identCase) const override;
  // In a FROM list AS is not skipped between a table and its alias.
  bool SkipAsBeforeAlias() const override { return false; }
  // "@" and a database link, then a PARTITION (...) clause.
  void TableNameHook(TSQLParser& parser, int32_t& code, std::string& lexeme, std::string& tableName) override;
  TIdentCase IdentCase() const override { return icUpper; }
  // keepCase: parts keep their case and are quoted; noQuotes: no quotes.
  std::string NormalizeName(const std::string& name, bool keepCase, bool noQuotes) const override;
  // Splits at "." and "@" outside double quotes; each part on its own.
  std::string NormalizeName(const std::string& name, char leftQ, char rightQ, bool keepCase,
                            bool noQuotes) const override;
  // Name, Schema and DBLink (after "@"); parts keep their quotes and case.
  void SplitObjectName(const std::string& name, TSQLObjectInfo& info) const override;

 private:
  std::string NormalizeOnePart(const std::string& part, char leftQ, char rightQ, bool keepCase, bool noQuotes) const;
};

// The process-wide Oracle SQL information (with the Oracle parser class).
TOCISQLInfo& OCISQLInfo();

// A procedure name ending in ":" and an overload number (pkg.proc:2): the
// name before it and the number; false (baseName = name, overload 0) for
// no ":", two of them or a suffix that is no integer.
bool ParseOverloadSuffix(const std::string& name, std::string& baseName, int32_t& overload);

}  // namespace kw
