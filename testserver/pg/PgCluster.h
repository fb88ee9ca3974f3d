// The PostgreSQL server behind the test server: a private cluster it starts
// itself (initdb into a temporary folder, a Unix socket only, fsync off; the
// cluster's programs run as the postgres user when the server runs as root),
// a cluster kept in a folder between runs, or a running server given by a
// connection string.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>

namespace tsrv {

class PgCluster {
public:
    // A cluster in a new temporary folder, stopped and removed with the
    // object. The process's clusters of this kind are one, shared.
    static std::shared_ptr<PgCluster> Private();
    // A cluster kept in dir (made when missing), stopped with the object.
    static std::shared_ptr<PgCluster> KeptIn(const std::string& dir);
    // A running server, reached by libpq connection parameters (without a
    // database name), left running.
    static std::shared_ptr<PgCluster> Attach(const std::string& conninfo);
    // Drops the process's hold on its private cluster (it stops once no
    // database uses it).
    static void ReleasePrivate();
    // Stops the private cluster at once, whoever still uses it (at exit).
    static void StopPrivateNow();

    // Removes the private clusters' folders under base whose server is gone
    // (their postmaster is told to quit first).
    static void RemoveStaleFolders(const std::string& base);

    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // Connection parameters for one of its databases.
    std::string ConnInfo(const std::string& dbname) const;

private:
    PgCluster() = default;
    void Init(const std::string& dataDir);
    void Launch();
    void Stop();

    std::string conninfo_;       // without dbname
    std::string folder_;         // the temporary folder (removed at stop), or empty
    std::string dataDir_;
    std::string socketDir_;
    std::string socketFolder_;   // a temporary folder for the socket of a kept cluster
    std::string binDir_;
    pid_t postmaster_ = -1;
};

}  // namespace tsrv
