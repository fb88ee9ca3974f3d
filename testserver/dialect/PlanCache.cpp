#include "dialect/PlanCache.h"

namespace tsrv {

namespace {

std::string KeyOf(const std::string& user, const std::string& sql) { return user + '\n' + sql; }

}  // namespace

bool PlanCache::Has(const std::string& user, const std::string& sql, uint64_t epoch) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = plans_.find(KeyOf(user, sql));
    return it != plans_.end() && it->second.epoch == epoch;
}

bool PlanCache::Find(const std::string& user, const std::string& path, const std::string& sql, uint64_t epoch, Plan& out) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = plans_.find(KeyOf(user, sql));
    if (it == plans_.end() || it->second.epoch != epoch) return false;
    auto p = it->second.byPath.find(path);
    if (p == it->second.byPath.end()) return false;
    out = p->second;
    return true;
}

void PlanCache::Keep(const std::string& user, const std::string& path, const std::string& sql, uint64_t epoch,
                     const Plan& plan) {
    std::lock_guard<std::mutex> g(lock_);
    const std::string key = KeyOf(user, sql);
    auto it = plans_.find(key);
    if (it == plans_.end() && plans_.size() >= kMostPlans) {
        // a server that sees many such texts starts again
        plans_.clear();
        it = plans_.end();
    }
    Kept& kept = it == plans_.end() ? plans_[key] : it->second;
    if (kept.epoch != epoch) {
        // a later translation replaces those of an earlier epoch; one of an
        // earlier epoch than those kept is not kept
        if (kept.epoch > epoch && !kept.byPath.empty()) return;
        kept.byPath.clear();
        kept.epoch = epoch;
    }
    if (kept.byPath.size() >= kMostPlans) kept.byPath.clear();
    kept.byPath[path] = plan;
}

}  // namespace tsrv
