// PostgreSQL connections made ahead of the sessions that will use them:
// a new backend starts and fills its caches while no client waits. Each
// connection goes to exactly one session and is never given back, so
// nothing of one session can reach another.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pg/PgConn.h"
#include "pg/WarmBlocks.h"

namespace tsrv {

class FreshBackends {
public:
    // conninfo: where the connections go; warmup: statements run on each
    // new one (they must leave no state behind: reads only); keep: how many
    // wait ready; epoch: counts the changes of the database's objects (a
    // backend that compiled blocks before one is not given out); kept:
    // statements prepared in each new one as PgConn::ExecKept keeps them.
    struct Kept {
        std::string slot, sql;
        size_t params = 0;  // of no type
    };
    // mostWait: the longest Take waits for a backend being made when none
    // is ready (a new one made at once, its blocks compiled by its session,
    // costs about as much).
    FreshBackends(std::string conninfo, std::string warmup, size_t keep, std::function<uint64_t()> epoch,
                  std::vector<Kept> kept = {}, std::chrono::milliseconds mostWait = std::chrono::milliseconds(10));
    ~FreshBackends();
    FreshBackends(const FreshBackends&) = delete;
    FreshBackends& operator=(const FreshBackends&) = delete;

    // A ready connection for a session of user, or (after waiting for one
    // being made for it, at most mostWait) a new one made now when none is;
    // either way the makers are woken to make up the number. The
    // first call starts them. A ready one whose blocks were compiled for
    // another user, or before a change of objects, is closed instead.
    std::unique_ptr<PgConn> Take(const std::string& user);

    // The blocks a new backend calls (sessions note theirs).
    WarmBlocks& Blocks() { return blocks_; }

private:
    struct Ready {
        std::unique_ptr<PgConn> conn;
        std::string user;  // whose blocks it compiled ("" none)
        uint64_t epoch = 0;
    };
    Ready Make();
    void MakerLoop();

    const std::string conninfo_, warmup_;
    const std::vector<Kept> kept_;
    const size_t keep_;
    const std::chrono::milliseconds mostWait_;
    const std::function<uint64_t()> epoch_;
    WarmBlocks blocks_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable made_;  // a backend became ready
    std::string lastUser_;          // whose blocks the last one made compiled
    std::deque<Ready> ready_;
    size_t making_ = 0;  // backends the makers are making now
    bool stop_ = false;
    std::vector<std::thread> makers_;
};

}  // namespace tsrv
