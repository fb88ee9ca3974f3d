// CREATE TYPE and DROP TYPE of object types, VARRAYs and nested tables:
// the calls of the bootstrap routines that make their PostgreSQL forms and
// catalogue rows (testserver/sql/objects.sql describes the forms).
#pragma once
#include <string>
#include <vector>

#include "dialect/DdlTranslate.h"

namespace tsrv {

// Whether CREATE ... TYPE name at s[i] (the word TYPE) declares a type this
// layer makes (AS OBJECT, VARRAY, TABLE OF, UNDER), not a type body.
bool DeclaresType(const Toks& s, size_t i);

// CREATE [OR REPLACE] TYPE; s[i] is the word TYPE.
void CreateType(const Toks& s, size_t i, bool replace, Plan& plan, const TranslateContext& ctx);
// DROP TYPE name [FORCE | VALIDATE]; s[i] is the name.
void DropType(const Toks& s, size_t i, Plan& plan, const TranslateContext& ctx);

// The element type of an index-by table a package declares, at s[i]: a
// built-in type as an ora.type_part value (i moved past it; the domains
// it needs added); false for any other type.
bool IndexTableElement(const Toks& s, size_t& i, std::string& partSql, std::vector<std::string>& domains);

// A user's type named at s[i] ([owner.]name, not a built-in type; user owns
// a name of one part): its PostgreSQL type, qualified (i moved past it);
// false when no name is there.
bool ReadUserType(const Toks& s, size_t& i, const std::string& user, std::string& pg);

}  // namespace tsrv
