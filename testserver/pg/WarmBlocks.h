// The PL/SQL blocks recent sessions ran first, called again in a new
// backend before its session comes, so that PL/pgSQL has compiled their
// procedures and planned their statements there (as Oracle's shared pool
// keeps a compiled block for every session). A call runs with NULL
// arguments inside a READ ONLY transaction that is always rolled back,
// errors ignored: it can write no row, take no sequence number and make no
// table, and the settings it changes roll back with it; only the backend's
// caches keep anything.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "pg/PgConn.h"

namespace tsrv {

// Held by either side, by any number of holders of that side at once, never
// by both sides.
class SideLock {
public:
    enum Side { sdDdl, sdWarm };
    // Waits while the other side holds it.
    void Lock(Side side);
    // Fails while the other side holds it or waits for it.
    bool TryLock(Side side);
    void Unlock(Side side);

    // Holds one side from Lock or a successful TryLock to its end.
    class Held {
    public:
        Held() = default;
        Held(SideLock* lock, Side side) : lock_(lock), side_(side) {}
        Held(Held&& o) noexcept : lock_(o.lock_), side_(o.side_) { o.lock_ = nullptr; }
        Held& operator=(Held&&) = delete;
        ~Held() {
            if (lock_) lock_->Unlock(side_);
        }
        bool Owns() const { return lock_ != nullptr; }

    private:
        SideLock* lock_ = nullptr;
        Side side_ = sdDdl;
    };

private:
    std::mutex m_;
    std::condition_variable free_;
    size_t held_[2] = {0, 0};
    size_t waiting_[2] = {0, 0};
};

class WarmBlocks {
public:
    // A block a session of user ran at its start: body its procedure's text
    // (a block whose text names something that outlives a rollback is not
    // kept), settings a statement that makes the settings a session of the
    // user starts with local (its search path, date style, time zone: what
    // the compiled block and its plans depend on), call the CALL of its
    // procedure with NULL arguments. A block of another user or other
    // settings starts a new list.
    void Note(const std::string& user, const std::string& settings, const std::string& body, const std::string& call);
    // Calls the blocks into c and returns the user they were noted for
    // ("" when none were); a block whose procedure is gone leaves the list.
    std::string Warm(PgConn& c);
    // The calls kept, most recent first.
    std::vector<std::string> Calls();
    // Held while a session's DDL runs: a block is not called then, and the
    // DDL waits for the ones being called (whose locks would make it fail as
    // if a session held the table). DDL of several sessions, and calls in
    // several new backends, go on together.
    SideLock::Held HoldOff() {
        ddl_.Lock(SideLock::sdDdl);
        return SideLock::Held(&ddl_, SideLock::sdDdl);
    }

    // Whether a block's text names nothing whose effect a rollback keeps
    // (the random generator's seed, advisory locks, sleeping, prepared
    // statements).
    static bool Warmable(const std::string& body);

    static constexpr size_t kMostBlocks = 8;

private:
    std::mutex lock_;
    SideLock ddl_;
    std::string user_, settings_;
    std::deque<std::string> calls_;
};

}  // namespace tsrv
