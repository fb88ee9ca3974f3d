#include "pg/FreshBackends.h"

#include <chrono>
#include <vector>

namespace tsrv {

namespace {

// Backends made at once: a backend's start and its warm calls take longer
// than a short session, so one maker alone falls behind sessions that
// follow one another.
constexpr size_t kMakers = 2;

}  // namespace

FreshBackends::FreshBackends(std::string conninfo, std::string warmup, size_t keep, std::function<uint64_t()> epoch,
                             std::vector<Kept> kept, std::chrono::milliseconds mostWait)
    : conninfo_(std::move(conninfo)),
      warmup_(std::move(warmup)),
      kept_(std::move(kept)),
      keep_(keep),
      mostWait_(mostWait),
      epoch_(std::move(epoch)) {}

FreshBackends::~FreshBackends() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    made_.notify_all();
    for (std::thread& t : makers_) t.join();
}

FreshBackends::Ready FreshBackends::Make() {
    Ready r;
    r.conn = std::make_unique<PgConn>(conninfo_);
    // read first: a change of objects while the blocks compile makes them stale
    r.epoch = epoch_();
    if (!warmup_.empty()) {
        try {
            r.conn->Run(warmup_);
        } catch (const PgFailure&) {
            // a cold cache costs time only
        }
    }
    for (const Kept& k : kept_) {
        try {
            r.conn->Keep(k.slot, k.sql, k.params);
        } catch (const PgFailure&) {
            // prepared again at its first use
        }
    }
    try {
        r.user = blocks_.Warm(*r.conn);
    } catch (const PgFailure&) {
        // its rollback failed: the backend is gone
        r.conn.reset();
    }
    return r;
}

std::unique_ptr<PgConn> FreshBackends::Take(const std::string& user) {
    const uint64_t epoch = epoch_();
    std::vector<Ready> stale;  // closed after the lock is left
    {
        std::unique_lock<std::mutex> g(lock_);
        while (makers_.size() < kMakers) makers_.emplace_back([this] { MakerLoop(); });
        const auto until = std::chrono::steady_clock::now() + mostWait_;
        for (;;) {
            while (!ready_.empty()) {
                Ready r = std::move(ready_.front());
                ready_.pop_front();
                // one that lost its backend meanwhile is dropped for a new one
                if ((r.user.empty() || (r.user == user && r.epoch == epoch)) &&
                    PQstatus(r.conn->Handle()) == CONNECTION_OK) {
                    wake_.notify_all();
                    return std::move(r.conn);
                }
                stale.push_back(std::move(r));
            }
            // one being made for this user comes sooner than a new one
            // compiles the blocks itself
            if (making_ == 0 || stop_ || !(lastUser_.empty() || lastUser_ == user)) break;
            wake_.notify_all();
            if (!made_.wait_until(g, until, [this] { return !ready_.empty() || stop_; })) break;
        }
    }
    wake_.notify_all();
    return std::make_unique<PgConn>(conninfo_);
}

void FreshBackends::MakerLoop() {
    std::unique_lock<std::mutex> g(lock_);
    while (!stop_) {
        if (ready_.size() + making_ >= keep_) {
            wake_.wait(g, [this] { return stop_ || ready_.size() + making_ < keep_; });
            continue;
        }
        ++making_;
        g.unlock();
        Ready c;
        try {
            c = Make();
        } catch (const std::exception&) {
        }
        g.lock();
        --making_;
        if (c.conn) {
            lastUser_ = c.user;
            ready_.push_back(std::move(c));
            made_.notify_all();
        } else {
            // the database refuses connections now: a session that needs
            // one makes its own (and reports why); try again later
            wake_.wait_for(g, std::chrono::milliseconds(200), [this] { return stop_; });
        }
    }
    ready_.clear();
}

}  // namespace tsrv
