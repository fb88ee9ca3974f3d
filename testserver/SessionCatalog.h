// What the translation asks of the database, answered from PostgreSQL's
// catalog for one session.
#pragma once
#include "Database.h"
#include "Dialect.h"

namespace tsrv {

class SessionCatalog : public Catalog {
public:
    explicit SessionCatalog(DbSession& db) : db_(db) {}
    std::vector<Routine> FindRoutines(const std::vector<std::string>& name) override;

private:
    DbSession& db_;
};

}  // namespace tsrv
