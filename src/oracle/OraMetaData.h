// The Oracle metadata provider: one SELECT over the SYS.ALL_* dictionary
// views per kind, opened on an internal record set.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "dataaccess/KwMetaData.h"

namespace kw {

class TOCIConnection;

// A kind read from SYS.ALL_OBJECTS by owner and name: its restrictions, the
// ORDER BY items after the schema order, and the text (WHERE and ORDER BY
// lists as "%s").
struct TMetaObjectKind {
  const char* SchemaName;
  const char* ObjectName;
  const char* Order;
  const char* Text;
  bool UpperCaseScope;
};

// One restriction a reader filters on: the column, the restriction's name,
// and how an empty or local value reads.
struct TMetaFilter {
  enum TKind : uint8_t {
    Value,     // an empty restriction filters nothing
    Schema,    // SCOPE=LOCAL stands for the current schema
    NullTest,  // an empty restriction asks for NULL
  };
  const char* Column;
  const char* Name;
  TKind Kind = Value;
};

class TOCIMetaData : public TKwMetaData {
 public:
  std::unique_ptr<TKwRecordSet> CreateRecordSet() override;
  TData* InternalGetMetaData(const std::string& kind, TStrValueStringList& restrictions) override;
  void GetMetaDataKindsList(std::vector<std::string>& list) override;
  void GetRestrictionsList(std::vector<std::string>& list, const std::string& kind) override;
  TData* GetTables(TStrValueStringList& restrictions) override;
  TData* GetColumns(TStrValueStringList& restrictions) override;
  TData* GetProcedures(TStrValueStringList& restrictions) override;
  TData* GetProcedureParameters(TStrValueStringList& restrictions) override;
  TData* GetIndexes(TStrValueStringList& restrictions) override;
  TData* GetIndexColumns(TStrValueStringList& restrictions) override;
  TData* GetConstraints(TStrValueStringList& restrictions) override;
  TData* GetConstraintColumns(TStrValueStringList& restrictions) override;
  TData* GetUsers(TStrValueStringList& restrictions) override;
  TData* GetUserDefinedTypes(TStrValueStringList& restrictions) override;
  TData* GetPackages(TStrValueStringList& restrictions) override;
  TData* GetSequences(TStrValueStringList& restrictions);
  TData* GetSynonyms(TStrValueStringList& restrictions);

  // list, or list + ", " + item; an empty item changes nothing.
  static void AppendOrderItem(std::string& list, const std::string& item);
  // The allowed values a comma-separated restriction selects, quoted and
  // joined ("''" when none; all for an empty restriction).
  static std::string MakeInList(const std::string& restriction, const std::vector<std::string>& allowed);

  // The text of the last query opened.
  const std::string& LastSQL() const { return lastSQL_; }

 private:
  TOCIConnection* Connection();
  // The trimmed restriction (empty when absent).
  static std::string Restriction(TStrValueStringList& r, const char* name);
  bool IsLocal(TStrValueStringList& r, bool upperCase = true);
  // The schema the owner condition uses: the current one for SCOPE=LOCAL.
  std::string Schema(TStrValueStringList& r, const char* name, bool upperCase = true);
  // The current schema first, then PUBLIC, then the others, when no schema
  // is given.
  std::string SchemaOrder(TStrValueStringList& r, const char* schemaName, const std::string& ownerExpr,
                          bool upperCase = true);
  // The conditions of the filters, joined by AND.
  std::string Where(TStrValueStringList& r, std::initializer_list<TMetaFilter> filters, bool upperCaseScope = true);
  // SchemaOrder, then the items.
  std::string Order(TStrValueStringList& r, const char* schemaName, const std::string& ownerExpr, const char* items,
                    bool upperCase = true);
  TData* Open(const std::string& sql);
  TData* ObjectsOfType(TStrValueStringList& r, const TMetaObjectKind& kind);

  std::string lastSQL_;
};

}  // namespace kw
