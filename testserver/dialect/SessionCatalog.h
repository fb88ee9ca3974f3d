// What the translation asks of the database, answered from PostgreSQL's
// catalog for one session.
#pragma once
#include <map>
#include <set>

#include "dialect/Dialect.h"
#include "pg/Database.h"

namespace tsrv {

class SessionCatalog : public Catalog {
public:
    explicit SessionCatalog(DbSession& db) : db_(db) {}
    std::vector<Routine> FindRoutines(const std::vector<std::string>& name) override;
    std::pair<std::string, std::string> PackageVariable(const std::string& pkg, const std::string& name) override;
    std::string PackageHeader(const std::string& pkg) override;
    const ObjectTypeInfo* FindObjectType(const std::string& owner, const std::string& name) override;

private:
    DbSession& db_;
    std::set<std::string> packages_;  // the names of the packages there are (read once per DDL epoch)
    uint64_t packagesEpoch_ = ~uint64_t(0);
    std::map<std::pair<std::string, std::string>, ObjectTypeInfo> types_;  // by owner and name (read once per DDL epoch)
    uint64_t typesEpoch_ = ~uint64_t(0);
};

}  // namespace tsrv
