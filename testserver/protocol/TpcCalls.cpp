// Global transactions: a branch begins on the session's backend and, left
// with work in it, takes that backend along (the session goes on with a new
// one of its own); a session that resumes it works on the branch's backend
// until the branch ends or is left again. Prepared branches are
// PostgreSQL's prepared transactions.
#include <libpq-fe.h>

#include "protocol/Session.h"

namespace tsrv {

namespace {

SqlError NoSuchTransaction() { return OraErr(24756, "transaction does not exist"); }
SqlError InUse() { return OraErr(25351, "transaction is currently in use"); }
SqlError Duplicate() { return OraErr(24757, "duplicate transaction identifier"); }
SqlError CannotSwitch() { return OraErr(24774, "cannot switch to specified transaction"); }
constexpr char kUndefinedObject[] = "42704";

}  // namespace

void Session::NoteBackend() { db_.SessionBackend(id_, PQbackendPID(dbs_->Pg().Handle())); }

void Session::OnTpcSwitch() {
    const TpcSwitchRequest r = ReadTpcSwitch(in_);
    Bytes context;
    if (r.op == kTpcStart) {
        context = TpcStart(r);
    } else if (r.op == kTpcDetach) {
        if (r.flags & kTpcSessionless) throw CannotSwitch();
        if (!branch_) throw OraErr(25352, "no current transaction");
        if (r.hasXid && (!r.xidValid || !(r.xid == *branch_)))
            throw OraErr(24758, "not attached to the requested transaction");
        TpcLeave();
    } else {
        throw CannotSwitch();
    }
    TtcWriter w;
    w.UB1(kMsgParameter);
    w.UB4(0);  // application value
    w.UB2(static_cast<uint16_t>(context.size()));
    w.Raw(context);
    WriteError(w, 0, "");
    Reply(w);
}

// Begins, promotes to, resumes or joins a branch; answers the context that
// names it.
Bytes Session::TpcStart(const TpcSwitchRequest& r) {
    if (!r.hasXid || !r.xidValid || (r.flags & kTpcSessionless)) throw CannotSwitch();
    const uint32_t kind = r.flags & (kTpcBeginNew | kTpcBeginJoin | kTpcBeginResume | kTpcBeginPromote);
    const std::string gid = GidOf(r.xid);
    GlobalBranches& branches = db_.Branches();
    if (kind == kTpcBeginPromote) {
        // the session's transaction becomes the branch's
        if (branch_) throw OraErr(24797, "cannot promote the current transaction to a distributed transaction");
        if (!branches.Start(gid, id_)) throw Duplicate();
        TpcAttach(r.xid, gid, r.timeout);
    } else if (kind == kTpcBeginResume || kind == kTpcBeginJoin) {
        if (branch_ && branchGid_ == gid) return Bytes(gid.begin(), gid.end());
        switch (branches.Find(gid)) {
            case GlobalBranches::Where::kAttached: throw InUse();
            case GlobalBranches::Where::kDetached: break;
            default: throw NoSuchTransaction();
        }
        if (!branch_ && dbs_->InTransaction()) throw OraErr(24776, "cannot start a new transaction");
        if (branch_) TpcLeave();
        std::unique_ptr<PgConn> conn;
        uint32_t timeout = 0;  // the one its begin gave (a resume's is a wait)
        if (!branches.Take(gid, id_, conn, timeout)) throw NoSuchTransaction();
        if (conn) {
            // its backend takes the session's place; the session's own waits
            try {
                home_ = dbs_->Exchange(std::move(conn), true);
            } catch (...) {
                branches.Ended(gid);
                throw;
            }
            NoteBackend();
        }
        TpcAttach(r.xid, gid, timeout);
    } else if (kind == kTpcBeginNew || kind == 0) {
        if (branch_ && branchGid_ == gid) throw Duplicate();
        if (branches.Find(gid) != GlobalBranches::Where::kNone) throw Duplicate();
        if (!branch_ && dbs_->InTransaction()) throw OraErr(24776, "cannot start a new transaction");
        if (branch_) TpcLeave();  // the one attached is left
        if (!branches.Start(gid, id_)) throw Duplicate();
        TpcAttach(r.xid, gid, r.timeout);
    } else {
        throw CannotSwitch();
    }
    return Bytes(gid.begin(), gid.end());
}

void Session::TpcAttach(const Xid& xid, const std::string& gid, uint32_t timeout) {
    branch_ = xid;
    branchGid_ = gid;
    branchTimeout_ = timeout;
    dbs_->SetGlobal(true);
}

// The attached branch is left: with work, its backend goes with it.
void Session::TpcLeave() {
    std::unique_ptr<PgConn> conn;
    const bool hadHome = home_ != nullptr;
    if (dbs_->InTransaction()) {
        std::unique_ptr<PgConn> next = home_ ? std::move(home_) : dbs_->NewOwnConnection();
        conn = dbs_->Exchange(std::move(next), false);
    } else if (home_) {
        // a resumed branch that holds nothing now: its backend is closed
        dbs_->Exchange(std::move(home_), false);
    }
    NoteBackend();
    dbs_->SetGlobal(false);
    if (!db_.Branches().Leave(branchGid_, conn, branchTimeout_)) {
        // too many wait: the branch stays attached, on its backend
        if (conn) {
            std::unique_ptr<PgConn> own = dbs_->Exchange(std::move(conn), true);
            if (hadHome) home_ = std::move(own);
            NoteBackend();
        }
        dbs_->SetGlobal(true);
        throw OraErr(2045, "too many local sessions participating in global transaction");
    }
    branch_.reset();
    branchGid_.clear();
}

// The attached branch has ended (committed, rolled back or prepared).
void Session::TpcEnded() {
    db_.Branches().Ended(branchGid_);
    branch_.reset();
    branchGid_.clear();
    dbs_->SetGlobal(false);
    if (home_) {
        dbs_->Exchange(std::move(home_), false);
        NoteBackend();
    }
}

// The session ends or logs off: its attached branch is rolled back.
void Session::TpcAbandon() {
    if (!branch_) return;
    try {
        dbs_->SetGlobal(false);
        dbs_->Rollback();
        TpcEnded();
    } catch (...) {
        db_.Branches().Ended(branchGid_);
        branch_.reset();
        home_.reset();
    }
}

void Session::OnTpcChangeState() {
    const TpcChangeRequest r = ReadTpcChangeState(in_);
    // the branch: by its id, else by the context a switch answered, else
    // the one attached
    std::string gid;
    Xid xid;
    if (r.hasXid) {
        if (!r.xidValid) throw NoSuchTransaction();
        xid = r.xid;
        gid = GidOf(xid);
    } else if (!r.context.empty()) {
        if (!XidOfGid(std::string(r.context.begin(), r.context.end()), xid)) throw NoSuchTransaction();
        gid = GidOf(xid);  // the name as made (another spelling of it names the same branch)
    } else if (branch_) {
        xid = *branch_;
        gid = branchGid_;
    } else {
        throw NoSuchTransaction();
    }
    uint32_t state = 0;
    switch (r.op) {
        case kTpcPrepare: state = TpcPrepare(gid); break;
        case kTpcCommit:
            state = TpcCommit(gid, xid, (r.flags & kTpcTwoPhase) != 0 || r.state == kTpcStateCommitted);
            break;
        case kTpcAbort: state = TpcRollback(gid); break;
        case kTpcForget: throw NoSuchTransaction();  // no branch ever ends heuristically here
        default: throw CannotSwitch();
    }
    TtcWriter w;
    w.UB1(kMsgParameter);
    w.UB4(state);
    WriteError(w, 0, "");
    Reply(w);
}

uint32_t Session::TpcPrepare(const std::string& gid) {
    if (branch_ && branchGid_ == gid) {
        dbs_->SetGlobal(false);
        try {
            if (!dbs_->HasChanges()) {
                dbs_->Commit();
                TpcEnded();
                return kTpcStateReadOnly;
            }
            dbs_->Prepare(gid);
        } catch (...) {
            TpcEnded();
            throw;
        }
        TpcEnded();
        return kTpcStateRequiresCommit;
    }
    GlobalBranches& branches = db_.Branches();
    switch (branches.Find(gid)) {
        case GlobalBranches::Where::kAttached: throw InUse();
        case GlobalBranches::Where::kPrepared: return kTpcStateRequiresCommit;
        case GlobalBranches::Where::kDetached: break;
        default: throw NoSuchTransaction();
    }
    std::unique_ptr<PgConn> conn;
    if (!branches.Remove(gid, conn)) throw NoSuchTransaction();
    if (!conn) return kTpcStateReadOnly;
    try {
        PgResult changed = conn->Exec("SELECT txid_current_if_assigned() IS NOT NULL");
        if (changed.Rows() != 1 || changed.Text(0, 0) != "t") return kTpcStateReadOnly;  // closing ends it
        conn->Run("PREPARE TRANSACTION " + conn->Literal(gid));
    } catch (const PgFailure& f) {
        throw OraErr(2091, std::string("transaction rolled back\n") + dbs_->Translate(f).what());
    }
    return kTpcStateRequiresCommit;
}

uint32_t Session::TpcCommit(const std::string& gid, const Xid& xid, bool twoPhase) {
    auto done = [twoPhase](bool changed) {
        return twoPhase ? kTpcStateForgotten : changed ? kTpcStateCommitted : kTpcStateReadOnly;
    };
    if (branch_ && branchGid_ == gid) {
        // not prepared: committed in one phase
        dbs_->SetGlobal(false);
        bool changed = false;
        try {
            changed = dbs_->HasChanges();
            dbs_->Commit();
        } catch (...) {
            TpcEnded();
            throw;
        }
        TpcEnded();
        return done(changed);
    }
    GlobalBranches& branches = db_.Branches();
    switch (branches.Find(gid)) {
        case GlobalBranches::Where::kAttached: throw InUse();
        case GlobalBranches::Where::kPrepared:
            try {
                branches.FinishPrepared(gid, true);
            } catch (const PgFailure& f) {
                if (f.error.sqlstate == kUndefinedObject) throw NoSuchTransaction();
                throw dbs_->Translate(f);
            }
            // a prepared branch committed in one phase: done, with a warning
            if (!twoPhase)
                throw OraErr(2053, "transaction " + XidText(xid) + " committed, some remote DBs may be in-doubt");
            return kTpcStateForgotten;
        case GlobalBranches::Where::kDetached: break;
        default: throw NoSuchTransaction();
    }
    std::unique_ptr<PgConn> conn;
    if (!branches.Remove(gid, conn)) throw NoSuchTransaction();
    if (!conn) return done(false);
    bool changed = false;
    try {
        PgResult c = conn->Exec("SELECT txid_current_if_assigned() IS NOT NULL");
        changed = c.Rows() == 1 && c.Text(0, 0) == "t";
        conn->Run("COMMIT");
    } catch (const PgFailure& f) {
        throw dbs_->Translate(f);
    }
    return done(changed);
}

uint32_t Session::TpcRollback(const std::string& gid) {
    if (branch_ && branchGid_ == gid) {
        dbs_->SetGlobal(false);
        try {
            dbs_->Rollback();
        } catch (...) {
            TpcEnded();
            throw;
        }
        TpcEnded();
        return kTpcStateAborted;
    }
    GlobalBranches& branches = db_.Branches();
    switch (branches.Find(gid)) {
        case GlobalBranches::Where::kAttached: throw InUse();
        case GlobalBranches::Where::kPrepared:
            try {
                branches.FinishPrepared(gid, false);
            } catch (const PgFailure& f) {
                if (f.error.sqlstate == kUndefinedObject) throw NoSuchTransaction();
                throw dbs_->Translate(f);
            }
            return kTpcStateAborted;
        case GlobalBranches::Where::kDetached: break;
        default: throw NoSuchTransaction();
    }
    std::unique_ptr<PgConn> conn;
    if (!branches.Remove(gid, conn)) throw NoSuchTransaction();
    if (conn) {
        try {
            conn->Run("ROLLBACK");
        } catch (const PgFailure&) {
        }
    }
    return kTpcStateAborted;
}

}  // namespace tsrv
