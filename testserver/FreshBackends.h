// PostgreSQL connections made ahead of the sessions that will use them:
// a new backend starts and fills its caches while no client waits. Each
// connection goes to exactly one session and is never given back, so
// nothing of one session can reach another.
#pragma once
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "PgConn.h"

namespace tsrv {

class FreshBackends {
public:
    // conninfo: where the connections go; warmup: statements run on each
    // new one (they must leave no state behind: reads only); keep: how many
    // wait ready.
    FreshBackends(std::string conninfo, std::string warmup, size_t keep);
    ~FreshBackends();
    FreshBackends(const FreshBackends&) = delete;
    FreshBackends& operator=(const FreshBackends&) = delete;

    // A ready connection, or a new one made now when none is; either way
    // the maker is woken to make up the number. The first call starts it.
    std::unique_ptr<PgConn> Take();

private:
    std::unique_ptr<PgConn> Make() const;
    void MakerLoop();

    const std::string conninfo_, warmup_;
    const size_t keep_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<PgConn>> ready_;
    bool stop_ = false;
    std::thread maker_;
};

}  // namespace tsrv
