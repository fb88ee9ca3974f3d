// DDL into PostgreSQL's statements, with Oracle's types as domains and
// synonyms, directories and users kept in schema ora.
#pragma once
#include <string>

#include "dialect/SqlMapper.h"

namespace tsrv {

// A name of one or two parts (schema.object): PostgreSQL's spelling,
// the object's Oracle name and owner.
struct ObjName {
    std::string pg, name, owner;
};
// The name at s[i] (moved past it); user owns a name of one part.
ObjName ReadName(const Toks& s, size_t& i, const std::string& user);

// A DDL statement's PostgreSQL statements (plan.ddl, run as one
// transaction), or Plan::Nothing for one that changes nothing here.
void TranslateDdl(const Toks& all, Plan& plan, Mapper& m, const TranslateContext& ctx);

}  // namespace tsrv
