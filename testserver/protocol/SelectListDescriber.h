// The select list of a query as PostgreSQL describes it, in Oracle's types:
// table columns by their declared types, object and REF columns by their
// types. A session's lists are kept by parameter types and statement text,
// as Oracle's shared cursors keep them: a new cursor of a known text is not
// described again until DDL (the epoch) or Forget (ALTER SESSION, PL/SQL
// blocks: what names mean may have changed).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pg/Database.h"
#include "pg/PgValues.h"
#include "protocol/Cursor.h"
#include "protocol/ObjectTypes.h"

namespace tsrv {

class SelectListDescriber {
public:
    SelectListDescriber(Database& db, DbSession& dbs, ObjectTypeCache& objectTypes)
        : db_(db), dbs_(dbs), objectTypes_(objectTypes) {}

    // The cursor's columns, names and value kinds; a query with table LOBs
    // is described with its row's place, for the LOBs' locators.
    void DescribeQuery(Cursor& c, const std::vector<unsigned>& paramTypes);
    // The Oracle type of a table column: its domain or its base type, and
    // whether it takes nulls (kept until the next DDL of any session).
    ColumnType TableColumn(unsigned rel, int att, const ColumnType& fallback);
    // A result column's Oracle type: a table column's declared type, else
    // its value's (a LOB an expression makes is a temporary one).
    ColumnType ResultColumn(const PgResult& r, int i);
    // The object or collection type of a result column's PostgreSQL type
    // (none for other types), and the object type a REF column points at.
    ObjShapePtr ObjectColumnType(unsigned pgType);
    ObjShapePtr RefColumnType(unsigned pgType);
    // The kept lists dropped.
    void Forget() { lists_.clear(); }

private:
    void DescribeSelectList(Cursor& c, const std::vector<unsigned>& paramTypes);
    void ExpressionCollections(Cursor& c, const PgResult& r, const std::vector<unsigned>& paramTypes);

    struct DescribedList {
        std::vector<ColumnType> columns;
        std::vector<std::string> names;
        std::vector<PgKind> kinds;
        std::map<size_t, std::pair<std::string, std::string>> lobWhere;
    };

    Database& db_;
    DbSession& dbs_;
    ObjectTypeCache& objectTypes_;
    std::map<std::string, DescribedList> lists_;
    uint64_t listsEpoch_ = 0;
};

}  // namespace tsrv
