// Object tables (CREATE TABLE t OF type) and REF types in DDL (how they are
// held: testserver/sql/refs.sql).
#pragma once
#include <string>

#include "dialect/DdlTranslate.h"

namespace tsrv {

// CREATE TABLE table OF type [(constraints)]; s[i] is the word OF.
void CreateObjectTable(const Toks& s, size_t i, const ObjName& table, Plan& plan, Mapper& m);

// Before DROP TABLE table: an object table is made a plain one first.
std::string UnwrapObjectTable(const ObjName& table);

// INSERT INTO object_table VALUES (type(...)): the object's attributes
// become the row's columns (the statement's tokens are rewritten so).
void ObjectTableInsert(Toks& t, Catalog* catalog);

// REF [owner.]type at s[i] (moved past it): the PostgreSQL type of its
// values, and the statement that makes that type first (ensure).
bool ReadRefType(const Toks& s, size_t& i, const std::string& user, std::string& pg, std::string& ensure);

}  // namespace tsrv
