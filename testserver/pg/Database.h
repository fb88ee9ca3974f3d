// The PostgreSQL database behind the test server, and one Oracle session's
// connection to it with Oracle's transaction rules: work starts a
// transaction, a failing statement undoes only itself, DDL commits, and
// open cursors survive commits and rollbacks.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dialect/PlanCache.h"
#include "pg/FreshBackends.h"
#include "pg/GlobalBranches.h"
#include "pg/PgCluster.h"
#include "pg/PgConn.h"
#include "protocol/Values.h"

namespace tsrv {

// Type ids of the objects the bootstrap SQL makes (the same in every
// database made from one template, read once).
struct OraTypeIds {
    unsigned date = 0;
    unsigned clob = 0, blob = 0, bfile = 0;
    unsigned rowid = 0;
    unsigned tstz = 0;  // TIMESTAMP WITH TIME ZONE: wall clock and offset
    unsigned rawText = 0;  // a VARCHAR2 of bytes that need not be UTF-8
    unsigned intervalYm = 0;  // the domain YEAR TO MONTH binds take (describe shows their kind)
};

// The schemas PostgreSQL looks names up in for a session (its temporary
// schema too, once it has one), as text: kept prepared under this slot in
// every session's backend.
inline constexpr const char* kSchemasSlot = "tsrv_schemas";
inline constexpr const char* kSchemasQuery = "SELECT CAST(pg_catalog.current_schemas(true) AS text)";

class Database {
public:
    // keptDir: a cluster kept in that folder (its database "oracle" kept
    // too); conninfo: a running server (a database of our own is made in it
    // and dropped at the end); neither: TESTSERVER_PG names a running
    // server, else a private cluster of the process is started.
    explicit Database(const std::string& keptDir = "", const std::string& conninfo = "");
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Connection parameters of a session.
    std::string SessionConnInfo() const;
    // A connection of its own for a new session of user (made ahead when
    // it can).
    std::unique_ptr<PgConn> SessionConnection(const std::string& user);
    // The blocks sessions ran at their start, which new backends call
    // before their sessions come (a session's DDL holds them off).
    WarmBlocks& StartBlocks() { return fresh_->Blocks(); }
    const OraTypeIds& TypeIds() const { return ids_; }
    // The global transaction branches of all sessions.
    GlobalBranches& Branches() { return *branches_; }
    // Translations that asked the catalog, for all sessions.
    PlanCache& Plans() { return plans_; }

    // Oracle types of table columns, by relation and attribute number; every
    // DDL of any session clears them.
    bool CachedColumn(unsigned rel, int att, ColumnType& out);
    void CacheColumn(unsigned rel, int att, const ColumnType& t);
    void DdlDone();
    // Counts the DDL of all sessions: a statement described before a change
    // is described again.
    uint64_t DdlEpoch();

    // Whether proxy may open sessions of client (ALTER USER client GRANT
    // CONNECT THROUGH proxy).
    bool ProxyAllowed(const std::string& proxy, const std::string& client);

    // Directory objects (name, folder) for BFILEs.
    void AddDirectories(const std::vector<std::pair<std::string, std::string>>& dirs);

    // A number for a new session's cursor and savepoint names.
    int NextSessionSerial();
    // Users whose schema (and row of ora.users) a logon made or found at a
    // DDL epoch: later logons at that epoch need not make them again.
    bool UserMade(const std::string& user, uint64_t epoch);
    void NoteUserMade(const std::string& user, uint64_t epoch);
    // The sessions of the server by id, with their PostgreSQL backend's
    // process id once logged on: ALTER SYSTEM KILL SESSION marks one (false:
    // no such session; backendPid: its backend, to end, or 0), which ends at
    // its next call.
    void SessionStarted(int id);
    void SessionBackend(int id, int backendPid);
    void SessionEnded(int id);
    bool KillSession(int id, int& backendPid);
    bool SessionKilled(int id);
    // The statistics V$SESSTAT shows: a session's requests (round trips) and
    // the statements it sent as text (parses), written to ora.session_stats
    // over the server's own connection when a statement reads them.
    void CountRoundTrip(int id);
    void CountParse(int id);
    // The temporary LOBs a session holds (V$TEMPORARY_LOBS).
    void SetTempLobs(int id, uint64_t count);
    void PublishSessionStats();
    // Makes the procedure of a PL/SQL block for all sessions: created once
    // (and committed at once) over the server's own connection, so that a
    // new session does not make its own. False when it is not shared (the
    // name holds another text, there are too many, or the create failed):
    // the session then makes its own. The body is not compiled here: a
    // session compiles it at its first call (so that it may be made inside a
    // read-only transaction's block, which can create nothing itself).
    bool SharedProcedure(const std::string& name, const std::string& create);

private:
    void MakeDatabase(bool kept);

    std::shared_ptr<PgCluster> cluster_;
    std::string dbname_;
    bool drop_ = false;
    OraTypeIds ids_;
    std::mutex lock_;
    std::map<std::pair<unsigned, int>, ColumnType> columns_;
    int serial_ = 0;
    uint64_t epoch_ = 0;
    std::map<std::string, uint64_t> madeUsers_;  // user -> epoch (under lock_)
    struct SessionMark {
        bool killed = false;
        int backendPid = 0;
        uint64_t roundTrips = 0, parses = 0, tempLobs = 0;
    };
    std::map<int, SessionMark> sessions_;  // by id (under lock_)
    std::mutex procedureLock_;
    std::unique_ptr<PgConn> procedureMaker_;
    std::mutex statsLock_;
    std::unique_ptr<PgConn> statsWriter_;  // under statsLock_
    std::map<std::string, std::string> sharedProcedures_;  // name -> its CREATE text
    std::unique_ptr<FreshBackends> fresh_;
    std::unique_ptr<GlobalBranches> branches_;
    PlanCache plans_;
};

class DbSession {
public:
    // attributes: the session's first end-to-end attributes (as
    // SetAttributes), set with its start settings.
    DbSession(Database& db, std::string user, int sessionId,
              const std::vector<std::pair<std::string, std::string>>& attributes = {});
    ~DbSession();
    DbSession(const DbSession&) = delete;
    DbSession& operator=(const DbSession&) = delete;

    PgConn& Pg() { return *pg_; }
    Database& Db() { return db_; }
    const std::string& User() const { return user_; }
    // The session's search_path: the user's schema, then the system's.
    std::string SearchPath() const;
    // A statement that makes the settings the session started with (those
    // that are alike for all sessions of its user) local to a transaction.
    std::string StartSettings() const;
    // Asked while PostgreSQL works; true cancels the statement (ORA-01013).
    void SetInterrupt(std::function<bool()> check, int fd) {
        interrupt_ = check;
        interruptFd_ = fd;
        pg_->SetInterrupt(std::move(check), fd);
    }
    // Called before a commit, rollback or DDL ends the PostgreSQL
    // transaction: open cursors are read to their end into memory.
    void SetCursorDrain(std::function<void()> drain) { drain_ = std::move(drain); }
    // Called once a commit (true) or rollback (false) has ended a
    // transaction.
    void SetTransactionEnd(std::function<void(bool committed)> end) { ended_ = std::move(end); }

    // Oracle's transaction: work pending (DML, row locks, savepoints, SET
    // TRANSACTION).
    bool InTransaction() const { return work_; }
    bool PgTransactionOpen() const { return pgTxn_; }

    // Runs one statement as Oracle does: a failure undoes only it. work: it
    // starts Oracle's transaction (DML, FOR UPDATE); throws SqlError.
    // lockWait: seconds a FOR UPDATE WAIT n waits for rows (-1: as long as it takes).
    // A parameter of no type (0) takes the type of its place in the text;
    // where that tells none (":a IS NULL", "TRUNC(:a)"), it is text, as an
    // Oracle bind of no type is a VARCHAR2 (so for Describe too).
    PgResult Statement(const std::string& sql, const std::vector<PgParam>& params, bool work, int lockWait = -1);
    // Runs a statement that leaves nothing held (writes no rows, locks
    // none, leaves no cursor open): outside a transaction it runs in
    // PostgreSQL's own transaction of the statement (as the commit at the
    // call's end would end one of its own), inside one as Statement.
    PgResult StatementAlone(const std::string& sql, const std::vector<PgParam>& params);
    // Runs one DML statement once for each of count rows of parameters as
    // Oracle runs an array DML: a failing row undoes only itself, the rows
    // before it stay. Rows go to PostgreSQL many at once (pipelined).
    // paramsOf(r): row r's parameters (valid until its next call). onRow
    // gets each row's result, in order, once it is kept; onError gets
    // a failing row's error (the row undone): true goes on with the next
    // row, false stops (the error is then thrown).
    void StatementRows(const std::string& sql, size_t count,
                       const std::function<const std::vector<PgParam>&(size_t)>& paramsOf,
                       const std::function<void(size_t, PgResult&)>& onRow,
                       const std::function<bool(size_t, const SqlError&)>& onError);
    // Runs a DML statement (kept prepared under the name slot) under a
    // savepoint of its own and keeps it only when it changed rows rows: true
    // with its result in out. Otherwise it is undone and false returned (its
    // error is not raised, but a cancel is, and a lost connection).
    bool TryStatement(const std::string& slot, const std::string& sql, const std::vector<PgParam>& params, uint64_t rows,
                      PgResult& out);
    // A PostgreSQL cursor for a query, read by Fetch; names are unique in
    // the session.
    std::string Declare(const std::string& sql, const std::vector<PgParam>& params);
    PgResult Fetch(const std::string& portal, int count);
    // A cursor PL/SQL opened (a REF CURSOR): its quoted name; it counts as
    // one of the session's open cursors.
    std::string Adopt(const std::string& portal);
    PgResult DescribePortal(const std::string& portal);
    // Skips rows of a cursor (to read again from a fresh one).
    void Move(const std::string& portal, int64_t count);
    void Close(const std::string& portal);
    // A cursor that outlives a commit (one handed to PL/SQL that may
    // commit); not one of the open cursors that keep the transaction.
    std::string DeclareHeld(const std::string& sql, const std::vector<PgParam>& params);
    // Closes it unless a statement closed it already.
    void CloseHeld(const std::string& portal);
    // The result types of a query and its parameter types, without running it.
    PgResult Describe(const std::string& sql, const std::vector<unsigned>& paramTypes);

    void Commit();
    void Rollback();
    void Savepoint(const std::string& name);
    void RollbackTo(const std::string& name);
    // SET TRANSACTION: the PostgreSQL text after "SET TRANSACTION" (may be
    // empty for NAME / USE ROLLBACK SEGMENT).
    void SetTransaction(const std::string& pgClause);
    // ALTER SESSION SET: names and values one a line; kept, so that a
    // rollback (which undoes PostgreSQL's settings) does not lose them.
    void AlterSession(const std::string& names, const std::string& values);
    // An end-to-end attribute of the session (MODULE, ACTION, CLIENT_INFO,
    // CLIENT_IDENTIFIER, DBOP), as SYS_CONTEXT('USERENV', ...) reads it.
    void SetAttribute(const std::string& name, const std::string& value);
    // Several at once (in one statement).
    void SetAttributes(const std::vector<std::pair<std::string, std::string>>& set);
    // A procedure made and called outside any transaction block (PL/SQL that
    // commits or rolls back itself).
    PgResult Autonomous(const std::string& create, const std::string& call, const std::vector<PgParam>& params);
    // DDL: commits first, then runs the statements as one transaction
    // (ORA-00054 when another session holds a lock they need).
    void Ddl(const std::vector<std::string>& statements);
    // Ends a PostgreSQL transaction that holds nothing of Oracle's (no work,
    // no open cursor), so that it keeps no locks between calls.
    void EndOfCall(bool cursorsOpen);

    // Global transactions. While a branch is attached COMMIT, autonomous
    // PL/SQL and DDL are refused (ORA-02089).
    void SetGlobal(bool on) { global_ = on; }
    // The transaction changed data (PostgreSQL gave it a transaction id).
    bool HasChanges();
    // After a statement that may or may not have done work (a PL/SQL block
    // whose statements show only when it runs): the transaction becomes
    // Oracle's only when it now holds something another session could meet.
    void WorkIfHeld();
    // Puts another backend in the session's place and gives back the one
    // that was (open cursors read to their end first). inWork: next holds a
    // branch's open transaction, made to see this session's settings.
    std::unique_ptr<PgConn> Exchange(std::unique_ptr<PgConn> next, bool inWork);
    // A new backend set up as this session's own (for Exchange).
    std::unique_ptr<PgConn> NewOwnConnection();
    // PREPARE TRANSACTION under the name gid. Its failure (then an Oracle
    // error) rolls the transaction back.
    void Prepare(const std::string& gid);

    // The Oracle error of a PostgreSQL failure.
    SqlError Translate(const PgFailure& f) const;

private:
    void Begin();
    void ApplySettings();
    // The start settings on a connection: for its life, or for its
    // transaction (local).
    void SetUp(PgConn& c, bool local);
    void RefuseInBranch() const;
    void WriteAttributes(const std::vector<std::pair<std::string, std::string>>& set);
    PgResult StatementOnce(const std::string& sql, const std::vector<PgParam>& params, bool work, int lockWait);
    PgResult DescribeOnce(const std::string& sql, const std::vector<unsigned>& paramTypes);
    template <typename F>
    auto Guarded(bool guard, F&& run) -> decltype(run());
    void Abandon();
    [[noreturn]] void Fail(const PgFailure& f);

    Database& db_;
    std::unique_ptr<PgConn> pg_;
    std::string user_;
    std::string schema_;
    std::function<void()> drain_;
    std::function<void(bool)> ended_;
    bool pgTxn_ = false;
    bool work_ = false;
    bool readOnly_ = false;
    bool global_ = false;
    int openCursors_ = 0;
    std::function<bool()> interrupt_;
    int interruptFd_ = -1;
    int serial_ = 0;
    int nextPortal_ = 1;
    std::vector<std::pair<std::string, std::string>> settings_;
    std::map<std::string, std::string> attributes_;
    std::vector<std::pair<std::string, std::string>> start_;  // name, value: set at the start
};

}  // namespace tsrv
