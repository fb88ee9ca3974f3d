#include "FreshBackends.h"

#include <chrono>

namespace tsrv {

FreshBackends::FreshBackends(std::string conninfo, std::string warmup, size_t keep)
    : conninfo_(std::move(conninfo)), warmup_(std::move(warmup)), keep_(keep) {}

FreshBackends::~FreshBackends() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (maker_.joinable()) maker_.join();
}

std::unique_ptr<PgConn> FreshBackends::Make() const {
    auto c = std::make_unique<PgConn>(conninfo_);
    if (!warmup_.empty()) {
        try {
            c->Run(warmup_);
        } catch (const PgFailure&) {
            // a cold cache costs time only
        }
    }
    return c;
}

std::unique_ptr<PgConn> FreshBackends::Take() {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!maker_.joinable()) maker_ = std::thread([this] { MakerLoop(); });
        if (!ready_.empty()) {
            auto c = std::move(ready_.front());
            ready_.pop_front();
            wake_.notify_all();
            // one that lost its backend meanwhile is dropped for a new one
            if (PQstatus(c->Handle()) == CONNECTION_OK) return c;
        }
    }
    wake_.notify_all();
    auto c = std::make_unique<PgConn>(conninfo_);
    return c;
}

void FreshBackends::MakerLoop() {
    std::unique_lock<std::mutex> g(lock_);
    while (!stop_) {
        if (ready_.size() >= keep_) {
            wake_.wait(g, [this] { return stop_ || ready_.size() < keep_; });
            continue;
        }
        g.unlock();
        std::unique_ptr<PgConn> c;
        try {
            c = Make();
        } catch (const std::exception&) {
        }
        g.lock();
        if (c) {
            ready_.push_back(std::move(c));
        } else {
            // the database refuses connections now: a session that needs
            // one makes its own (and reports why); try again later
            wake_.wait_for(g, std::chrono::milliseconds(200), [this] { return stop_; });
        }
    }
    ready_.clear();
}

}  // namespace tsrv
