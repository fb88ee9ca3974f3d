// Translations of statement texts whose translation asked the catalog (the
// PL/SQL blocks that clients send at every session's start), kept for all
// sessions: a text is translated once per user, search path and change of
// objects, not once per session.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "dialect/Dialect.h"

namespace tsrv {

class PlanCache {
public:
    // Whether a translation of the text for user is kept at this epoch (of
    // any search path): only then is the session's path worth reading.
    bool Has(const std::string& user, const std::string& sql, uint64_t epoch);
    // The translation kept for the text, user and search path at this epoch.
    bool Find(const std::string& user, const std::string& path, const std::string& sql, uint64_t epoch, Plan& out);
    // Keeps a translation made at epoch (read before it was made).
    void Keep(const std::string& user, const std::string& path, const std::string& sql, uint64_t epoch, const Plan& plan);

    static constexpr size_t kMostPlans = 256;

private:
    struct Kept {
        uint64_t epoch = 0;
        std::map<std::string, Plan> byPath;
    };
    std::mutex lock_;
    std::map<std::string, Kept> plans_;  // by user and text
};

}  // namespace tsrv
