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
    std::vector<TableColumn> TableColumns(const std::string& table) override;
    std::pair<std::string, std::string> ObjectTableType(const std::string& table) override;
    bool AnyPlacedColumns() override;
    bool IsMethod(const std::string& name) override;

    // Whether a translation asked anything since the last Reset, and whether
    // an answer was lost to a failed query (a translation made then is not
    // kept for other sessions).
    void Reset() { asked_ = failed_ = false; }
    bool Asked() const { return asked_; }
    bool Failed() const { return failed_; }

private:
    DbSession& db_;
    std::set<std::string> packages_;  // the names of the packages there are (read once per DDL epoch)
    uint64_t packagesEpoch_ = ~uint64_t(0);
    std::map<std::pair<std::string, std::string>, ObjectTypeInfo> types_;  // by owner and name (read once per DDL epoch)
    uint64_t typesEpoch_ = ~uint64_t(0);
    std::map<std::string, std::vector<TableColumn>> tables_;  // by name as asked (read once per DDL epoch)
    uint64_t tablesEpoch_ = ~uint64_t(0);
    std::map<std::string, std::pair<std::string, std::string>> objectTables_;  // by name as asked (read once per DDL epoch)
    uint64_t objectTablesEpoch_ = ~uint64_t(0);
    std::set<std::string> methods_;  // the names of member functions (read once per DDL epoch)
    uint64_t methodsEpoch_ = ~uint64_t(0);
    bool anyPlaced_ = false;  // (read once per DDL epoch)
    uint64_t placedEpoch_ = ~uint64_t(0);
    bool asked_ = false, failed_ = false;
};

}  // namespace tsrv
