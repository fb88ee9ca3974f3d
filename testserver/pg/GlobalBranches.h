// The global transaction branches of the server, by the name of their
// PostgreSQL transaction: those a session works in, those left by their
// sessions (each with the backend that holds its open transaction, or none
// when it changed nothing), and PostgreSQL's prepared transactions, which
// are the prepared branches.
#pragma once
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "pg/PgConn.h"

namespace tsrv {

class GlobalBranches {
public:
    enum class Where { kNone, kAttached, kDetached, kPrepared };
    // conninfo: where the control connection goes (COMMIT PREPARED and the
    // like run outside any session's transaction).
    explicit GlobalBranches(std::string conninfo) : conninfo_(std::move(conninfo)) {}
    GlobalBranches(const GlobalBranches&) = delete;
    GlobalBranches& operator=(const GlobalBranches&) = delete;

    // Where a branch is; sessionId: the session it is attached to.
    Where Find(const std::string& gid, int* sessionId = nullptr);
    // A new branch attached to a session; false when the name is taken.
    bool Start(const std::string& gid, int sessionId);
    // Attaches a branch left by its session: its backend (null when it holds
    // no transaction) and the time-out it was left with. False when it is not
    // a left one.
    bool Take(const std::string& gid, int sessionId, std::unique_ptr<PgConn>& conn, uint32_t& timeoutSeconds);
    // The attached branch is left, with the backend of its transaction (null:
    // none). timeoutSeconds: how long it may wait (0: no limit). False when
    // too many wait (the branch stays attached; conn is given back).
    bool Leave(const std::string& gid, std::unique_ptr<PgConn>& conn, uint32_t timeoutSeconds);
    // A left branch taken away to be ended: its backend (null: none).
    bool Remove(const std::string& gid, std::unique_ptr<PgConn>& conn);
    // The attached branch has ended (or been prepared).
    void Ended(const std::string& gid);
    // COMMIT PREPARED or ROLLBACK PREPARED (PgFailure when PostgreSQL
    // refuses: undefined_object when there is no such).
    void FinishPrepared(const std::string& gid, bool commit);

    // Left branches that may wait at most.
    static constexpr size_t kMaxLeft = 64;

private:
    struct Branch {
        int sessionId = 0;  // 0: left
        std::unique_ptr<PgConn> conn;
        bool timed = false;
        uint32_t timeout = 0;
        std::chrono::steady_clock::time_point deadline;
    };
    bool IsPrepared(const std::string& gid);
    void Sweep();  // under lock_
    PgConn& Control();  // under controlLock_

    const std::string conninfo_;
    std::mutex lock_;  // taken before controlLock_ when both are
    std::map<std::string, Branch> branches_;
    std::mutex controlLock_;
    std::unique_ptr<PgConn> control_;
};

}  // namespace tsrv
