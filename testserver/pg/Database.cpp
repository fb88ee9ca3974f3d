/*
 * Prepares PostgreSQL databases that stand in for Oracle ones and runs Oracle-style sessions on
 * them. A Database picks a cluster, clones a digest-named template and then holds what its
 * sessions share: ready backends, column types, session marks and shared procedures, mostly under
 * one mutex. A DbSession takes a backend from it, applies its start settings and opens
 * transactions lazily through Begin. Statements pass through Guarded, which confines a failure to
 * a savepoint or ends a transaction that held nothing. The flags pgTxn_, work_ and openCursors_
 * decide which of these happens and whether EndOfCall may commit, so code that ends a transaction
 * must reset them.
 */
#include "pg/Database.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <tuple>

#include "Bootstrap.h"
#include "dialect/ErrorMap.h"
#include "pg/PgValues.h"

namespace tsrv {

namespace {

std::atomic<int> gDatabases{0};

// The template database made from the bootstrap SQL, named by its digest so
// that a changed bootstrap makes a new one in a shared cluster.
std::string TemplateName() {
    // Each byte is XORed in and multiplied, wrapping at 64 bits. The name is 10 characters plus 16
    // lower-case hex digits, so it fits the buffer, stays below PostgreSQL's identifier limit and
    // needs no quoting in SQL.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : BootstrapSql()) h = (h ^ c) * 1099511628211ull;
    char b[40];
    std::snprintf(b, sizeof b, "tsrv_tmpl_%016llx", static_cast<unsigned long long>(h));
    return b;
}

// Read-only statements a new backend runs before its session comes: they
// load what a session's first statements need (catalog caches of functions,
// DUAL and the package list, the PL/pgSQL handler).
constexpr const char* kWarmup =
    "SELECT name FROM ora.packages; SELECT 1 FROM sys.dual; "
    "SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
    "WHERE p.proname = 'nvl' AND n.nspname = ANY(current_schemas(true)); "
    "DO $$BEGIN PERFORM 1; END$$";
// New backends kept ready.
constexpr size_t kFreshBackends = 3;
// The settings every session starts with (DbSession's start_, before a
// zone of the process's), in the order of their values there.
constexpr const char* kStartSettingNames[] = {
    "search_path",   "ora.user",           "ora.sid",      "ora.uid",         "datestyle",
    "intervalstyle", "extra_float_digits", "lock_timeout", "ora.db_time_zone"};
constexpr size_t kStartSettings = std::size(kStartSettingNames);

// A text as an element of an array literal.
std::string ArrayElementText(const std::string& s) {
    // The quotes keep commas, braces, an empty text and the word NULL from being read as array
    // syntax. Inside them a quote or backslash needs a backslash before it: a"b becomes "a\"b".
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The statement that makes a session's start settings ($1, $2: the first
// one's name and value, ...) for its life.
std::string SettingsStatement(size_t settings) {
    // For two settings this gives SELECT set_config($1, $2, false), set_config($3, $4, false). The
    // false makes a value last for the session rather than for the transaction.
    std::string sql = "SELECT ";
    for (size_t i = 0; i < settings; ++i)
        sql += (i ? ", set_config($" : "set_config($") + std::to_string(2 * i + 1) + ", $" + std::to_string(2 * i + 2) +
               ", false)";
    return sql;
}

// The settings statement that also makes the session's end-to-end
// attributes (its last two parameters: arrays of their names and values).
std::string StartStatement(size_t settings) {
    // The arrays follow the settings' own parameters: with 9 settings those are $1 to $18, and the
    // arrays are $19 and $20. The count makes one value out of a set_config call per attribute,
    // and empty arrays simply count 0.
    return SettingsStatement(settings) + ", (SELECT count(set_config('ora.' || lower(n), v, false)) FROM unnest(CAST($" +
           std::to_string(2 * settings + 1) + " AS text[]), CAST($" + std::to_string(2 * settings + 2) +
           " AS text[])) AS a(n, v))";
}

// The slot name carries the number of settings. MakeDatabase registers the statement under it and
// the DbSession constructor runs it under the same name, so name and text must be built from the
// same count in both places.
std::string StartSlot(size_t settings) { return "tsrv_start_" + std::to_string(settings); }

std::string LowerName(const std::string& s) {
    std::string out;
    for (char c : s) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

}  // namespace

// The first source given wins: the kept directory, then the connection string, then TESTSERVER_PG
// if not empty, then a private cluster. Only the kept directory leads to a database that outlives
// this object.
Database::Database(const std::string& keptDir, const std::string& conninfo) {
    bool kept = false;
    if (!keptDir.empty()) {
        cluster_ = PgCluster::KeptIn(keptDir);
        kept = true;
    } else if (!conninfo.empty()) {
        cluster_ = PgCluster::Attach(conninfo);
    } else if (const char* shared = std::getenv("TESTSERVER_PG"); shared && *shared) {
        cluster_ = PgCluster::Attach(shared);
    } else {
        cluster_ = PgCluster::Private();
    }
    MakeDatabase(kept);
}

void Database::MakeDatabase(bool kept) {
    const std::string tmpl = TemplateName();
    PgConn admin(cluster_->ConnInfo("postgres"));
    // one maker of the template at a time, across processes
    admin.Run("SELECT pg_advisory_lock(724115)");
    try {
        PgResult r = admin.Exec("SELECT 1 FROM pg_database WHERE datname = $1", {PgParam{0, false, false, tmpl}});
        if (r.Rows() == 0) {
            // Only template0 can be copied with an encoding other than its own, so UTF8 works
            // whatever the cluster's default is.
            admin.Run("CREATE DATABASE " + tmpl + " TEMPLATE template0 ENCODING 'UTF8'");
            try {
                PgConn boot(cluster_->ConnInfo(tmpl));
                boot.Run(BootstrapSql());
            } catch (...) {
                // A half-filled template would be found by name at the next start and cloned as if
                // complete. The connection boot is already destroyed when this handler runs, so it
                // does not stand in the way of the drop.
                admin.Run("DROP DATABASE IF EXISTS " + tmpl);
                throw;
            }
            // PostgreSQL refuses to clone a database that others are connected to. Forbidding
            // connections keeps the template both clonable and unchanged.
            admin.Run("ALTER DATABASE " + tmpl + " WITH IS_TEMPLATE true ALLOW_CONNECTIONS false");
        }
    } catch (const PgFailure& f) {
        admin.Run("SELECT pg_advisory_unlock(724115)");
        throw std::runtime_error("cannot prepare the database template: " + f.error.message);
    } catch (...) {
        admin.Run("SELECT pg_advisory_unlock(724115)");
        throw;
    }
    admin.Run("SELECT pg_advisory_unlock(724115)");
    if (kept) {
        // The kept database has a fixed name and is cloned only if it does not exist, so its data
        // carries over from run to run. drop_ is not set for it here.
        dbname_ = "oracle";
        PgResult r = admin.Exec("SELECT 1 FROM pg_database WHERE datname = 'oracle'");
        if (r.Rows() == 0) admin.Run("CREATE DATABASE oracle TEMPLATE " + tmpl);
    } else {
        // The pid separates processes on a shared cluster and the counter separates databases in
        // one process: the second one of process 4711 is tsrv_4711_2. The drop below removes a
        // leftover of an earlier process that had the same pid.
        dbname_ = "tsrv_" + std::to_string(::getpid()) + "_" + std::to_string(++gDatabases);
        admin.Run("DROP DATABASE IF EXISTS " + dbname_);
        admin.Run("CREATE DATABASE " + dbname_ + " TEMPLATE " + tmpl);
        drop_ = true;
    }
    PgConn probe(SessionConnInfo());
    // PostgreSQL assigns the oids of these types when they are created, so they are looked up by
    // name. The order of the columns must match the id(0) to id(7) calls below.
    PgResult ids = probe.Exec(
        "SELECT CAST('ora.date'::regtype AS oid), CAST('ora.clob'::regtype AS oid), CAST('ora.blob'::regtype AS oid), "
        "CAST('ora.bfile'::regtype AS oid), CAST('ora.rowid_t'::regtype AS oid), CAST('ora.interval_ym'::regtype AS oid), "
        "CAST('ora.tstz'::regtype AS oid), CAST('ora.rawtext'::regtype AS oid)");
    auto id = [&ids](int col) { return static_cast<unsigned>(std::strtoul(ids.Value(0, col), nullptr, 10)); };
    ids_.date = id(0);
    ids_.clob = id(1);
    ids_.blob = id(2);
    ids_.bfile = id(3);
    ids_.rowid = id(4);
    ids_.intervalYm = id(5);
    ids_.tstz = id(6);
    ids_.rawText = id(7);
    // The callback captures this and takes lock_ through DdlEpoch, so fresh_ must not outlive the
    // other members. The start statement uses 2 * 9 + 2 = 20 parameters: a name and a value per
    // setting and the two attribute arrays.
    fresh_ = std::make_unique<FreshBackends>(SessionConnInfo(), kWarmup, kFreshBackends, [this] { return DdlEpoch(); },
                                             std::vector<FreshBackends::Kept>{
                                                 {kSchemasSlot, kSchemasQuery, 0},
                                                 {StartSlot(kStartSettings), StartStatement(kStartSettings),
                                                  2 * kStartSettings + 2}});
    branches_ = std::make_unique<GlobalBranches>(SessionConnInfo());
}

std::unique_ptr<PgConn> Database::SessionConnection(const std::string& user) { return fresh_->Take(user); }

// The names are compared as given, without case folding. The query has a connection of its own, so
// it needs no session.
bool Database::ProxyAllowed(const std::string& proxy, const std::string& client) {
    PgConn c(SessionConnInfo());
    return c.Exec("SELECT 1 FROM ora.proxy_users WHERE proxy = $1 AND client = $2",
                  {PgParam{0, false, false, proxy}, PgParam{0, false, false, client}})
               .Rows() > 0;
}

void Database::AddDirectories(const std::vector<std::pair<std::string, std::string>>& dirs) {
    if (dirs.empty()) return;
    PgConn c(SessionConnInfo());
    // A name that exists already gets the new path, and of duplicates in dirs the last one wins.
    // The inserts are not in a common transaction, so those before a failing one stay.
    for (const auto& [name, path] : dirs)
        c.Exec("INSERT INTO ora.directories (name, path) VALUES ($1, $2) ON CONFLICT (name) DO UPDATE SET path = $2",
               {PgParam{0, false, false, name}, PgParam{0, false, false, path}});
}

Database::~Database() {
    // The pool goes first, as its callback reads this object, and both go before the drop, which
    // needs the database free of users.
    fresh_.reset();
    branches_.reset();
    if (drop_) {
        // prepared branches keep the database from being dropped
        try {
            // A prepared transaction can be rolled back only from the database it was prepared in,
            // hence this connection. It is closed at the end of the try block, before the drop.
            // Exceptions end here because a destructor must not throw.
            PgConn own(SessionConnInfo());
            PgResult r = own.Exec("SELECT gid FROM pg_catalog.pg_prepared_xacts WHERE database = current_database()");
            for (int i = 0; i < r.Rows(); ++i) own.Run("ROLLBACK PREPARED " + own.Literal(r.Text(i, 0)));
        } catch (...) {
        }
        try {
            PgConn admin(cluster_->ConnInfo("postgres"));
            // FORCE ends connections that are still open to the database, but it does not help
            // against prepared transactions, which is why those were rolled back first.
            admin.Run("DROP DATABASE IF EXISTS " + dbname_ + " WITH (FORCE)");
        } catch (...) {
        }
    }
}

std::string Database::SessionConnInfo() const { return cluster_->ConnInfo(dbname_); }

bool Database::CachedColumn(unsigned rel, int att, ColumnType& out) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = columns_.find({rel, att});
    // On a miss out is left as it was, so callers must look at the result.
    if (it == columns_.end()) return false;
    out = it->second;
    return true;
}

void Database::CacheColumn(unsigned rel, int att, const ColumnType& t) {
    std::lock_guard<std::mutex> g(lock_);
    // The bound is checked before inserting, so the map holds at most 100001 entries. Clearing it
    // loses nothing but lookups.
    if (columns_.size() > 100000) columns_.clear();
    columns_[{rel, att}] = t;
}

void Database::DdlDone() {
    std::lock_guard<std::mutex> g(lock_);
    // Clearing the columns and raising the epoch under one lock means nobody sees the new epoch
    // with old column types. The new epoch also makes the entries behind UserMade stale without
    // touching them.
    columns_.clear();
    ++epoch_;
}

uint64_t Database::DdlEpoch() {
    std::lock_guard<std::mutex> g(lock_);
    return epoch_;
}

void Database::SessionStarted(int id) {
    std::lock_guard<std::mutex> g(lock_);
    // An id used again starts with a new mark: not killed, no backend and counts afresh.
    sessions_[id] = SessionMark{};
}

void Database::SessionBackend(int id, int backendPid) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = sessions_.find(id);
    // An id that is not registered is ignored, here and in the counting methods below, so a late
    // call for an ended session does not bring its entry back.
    if (it != sessions_.end()) it->second.backendPid = backendPid;
}

void Database::SessionEnded(int id) {
    std::lock_guard<std::mutex> g(lock_);
    sessions_.erase(id);
}

bool Database::KillSession(int id, int& backendPid) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return false;
    // The first call hands out the backend's pid, and repeated ones give 0 but still return true,
    // so a backend is not signalled twice for one session. An unknown id returns false and leaves
    // backendPid alone.
    backendPid = it->second.killed ? 0 : it->second.backendPid;
    it->second.killed = true;
    return true;
}

bool Database::SessionKilled(int id) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = sessions_.find(id);
    // The mark stays until SessionEnded, so a session can ask this at any time in its life. An id
    // that has been removed counts as not killed.
    return it != sessions_.end() && it->second.killed;
}

void Database::CountRoundTrip(int id) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = sessions_.find(id);
    if (it != sessions_.end()) ++it->second.roundTrips;
}

void Database::CountParse(int id) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = sessions_.find(id);
    if (it != sessions_.end()) ++it->second.parses;
}

void Database::SetTempLobs(int id, uint64_t count) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = sessions_.find(id);
    if (it != sessions_.end()) it->second.tempLobs = count;
}

void Database::PublishSessionStats() {
    std::string values;
    {
        // The rows are gathered under lock_, which is released before any SQL runs, so sessions
        // are not held up by the database. Session 1 with 5 round trips, 2 parses and no LOBs
        // gives (1, 5, 2, 0).
        std::lock_guard<std::mutex> g(lock_);
        for (const auto& [id, mark] : sessions_)
            values += (values.empty() ? "(" : ", (") + std::to_string(id) + ", " + std::to_string(mark.roundTrips) + ", " +
                      std::to_string(mark.parses) + ", " + std::to_string(mark.tempLobs) + ")";
    }
    // Deleting and inserting in one transaction lets readers see either the old set or the new
    // one, never an empty table in between. With no sessions the insert is left out, as VALUES
    // needs at least one row.
    std::string sql = "BEGIN; DELETE FROM ora.session_stats; ";
    if (!values.empty()) sql += "INSERT INTO ora.session_stats (sid, round_trips, parses, temp_lobs) VALUES " + values + "; ";
    sql += "COMMIT";
    // This lock guards the writer connection and lets one publication run at a time. It is
    // separate from lock_, so counting goes on meanwhile. After a failure the connection is
    // dropped and the next call opens another.
    std::lock_guard<std::mutex> g(statsLock_);
    try {
        if (!statsWriter_) statsWriter_ = std::make_unique<PgConn>(SessionConnInfo());
        statsWriter_->Run(sql);
    } catch (const std::exception&) {
        statsWriter_.reset();  // the reader sees the counts of the last publication
    }
}

bool Database::UserMade(const std::string& user, uint64_t epoch) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = madeUsers_.find(user);
    // The caller's epoch must equal both the noted one and the current one. A user noted at epoch
    // 4 is unknown once DDL has made it 5, and a caller still holding 4 is refused too.
    return it != madeUsers_.end() && it->second == epoch && epoch == epoch_;
}

void Database::NoteUserMade(const std::string& user, uint64_t epoch) {
    std::lock_guard<std::mutex> g(lock_);
    if (epoch != epoch_) return;  // DDL came between: the next logon looks again
    // Forgetting users costs only a repeat of the idempotent schema statement at their next logon.
    if (madeUsers_.size() >= 10000) madeUsers_.clear();
    madeUsers_[user] = epoch;
}

int Database::NextSessionSerial() {
    std::lock_guard<std::mutex> g(lock_);
    return ++serial_;
}

bool Database::SharedProcedure(const std::string& name, const std::string& create) {
    constexpr size_t kMostShared = 10000;
    // The lock is held while the procedure is made, so a second session asking for the same name
    // waits and then finds the entry.
    std::lock_guard<std::mutex> g(procedureLock_);
    auto it = sharedProcedures_.find(name);
    // True means that the database holds exactly this text under the name. The same name with
    // another text gives false, and the caller has to do without the shared one.
    if (it != sharedProcedures_.end()) return it->second == create;
    // Failed attempts are entered in the map too and count towards this limit. Names already
    // entered are still answered once it is reached.
    if (sharedProcedures_.size() >= kMostShared) return false;
    try {
        if (!procedureMaker_) {
            // a body names the session's objects (a column's %TYPE): it is
            // compiled in the session at its first call, with the user's
            // schema on the path, not here where that schema is not
            auto maker = std::make_unique<PgConn>(SessionConnInfo());
            maker->Run("SET check_function_bodies = off");
            // The connection is kept only after its SET has worked, so a stored one is sure to
            // have body checks off.
            procedureMaker_ = std::move(maker);
        }
        procedureMaker_->Run(create);
    } catch (const PgFailure&) {
        // not made (the session's own attempt reports why); not tried again
        sharedProcedures_.emplace(name, std::string());
        return false;
    } catch (const std::exception&) {
        // This kind of failure is not noted under the name, so a later call tries again on a new
        // connection.
        procedureMaker_.reset();
        return false;
    }
    sharedProcedures_.emplace(name, create);
    return true;
}

// ---------------------------------------------------------------- session

DbSession::DbSession(Database& db, std::string user, int sessionId,
                     const std::vector<std::pair<std::string, std::string>>& attributes)
    : db_(db), user_(std::move(user)) {
    pg_ = db.SessionConnection(user_);
    serial_ = db.NextSessionSerial();
    // The schema is the user's name in lower case, SCOTT giving scott, while user_ keeps its
    // spelling for ora.users and messages.
    schema_ = LowerName(user_);
    // the user's schema, made on its first logon (two at once: one wins);
    // read before: DDL meanwhile (a DROP USER) makes the next logon look again
    const uint64_t epoch = db.DdlEpoch();
    if (!db.UserMade(user_, epoch)) {
        // A failure does not stop the logon. The user is then not noted as made, and the next
        // logon runs the statement again.
        try {
            pg_->Run("CREATE SCHEMA IF NOT EXISTS " + pg_->Identifier(schema_) +
                     "; INSERT INTO ora.users (username) VALUES (" + pg_->Literal(user_) + ") ON CONFLICT DO NOTHING");
            db.NoteUserMade(user_, epoch);
        } catch (const PgFailure&) {
        }
    }
    // the database's time zone is the server's local one, as the session's
    const DateTime now = NowLocal(true);
    // The sign is set apart from the digits because the division would lose it for offsets under
    // an hour. -210 minutes become 210 and give -03:30, and -30 give -00:30.
    const int m = now.tzMinutes < 0 ? -now.tzMinutes : now.tzMinutes;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", now.tzMinutes < 0 ? '-' : '+', m / 60, m % 60);
    // The values must stand in the order of kStartSettingNames, since the assertion below checks
    // only their number. Session 7 gets ora.sid 7 and ora.uid 107.
    const auto startValues = std::to_array<std::string>({SearchPath(), user_, std::to_string(sessionId),
                                                         std::to_string(100 + sessionId), "ISO, YMD", "iso_8601",
                                                         "1", "0", zone});
    static_assert(std::tuple_size_v<decltype(startValues)> == kStartSettings, "a value for each start setting");
    start_.clear();
    // start_ is kept for the session's life because SetUp and StartSettings repeat these settings
    // on other connections.
    for (size_t i = 0; i < kStartSettings; ++i) start_.emplace_back(kStartSettingNames[i], startValues[i]);
    std::vector<PgParam> params;
    for (const auto& [name, value] : start_) {
        params.push_back(PgParam{0, false, false, name});
        params.push_back(PgParam{0, false, false, value});
    }
    for (const auto& [name, value] : attributes) attributes_[name] = value;
    // with the attributes, in the statement new backends have prepared; one
    // PostgreSQL refuses as a setting's name leaves them to their own
    // statement (which ignores it)
    std::string names = "{", values = "{";
    // A size above 1 means that an element already follows the opening brace and a comma is due.
    // Two attributes A=x and B=y give {"A","B"} and {"x","y"}.
    for (const auto& [name, value] : attributes) {
        names += (names.size() > 1 ? "," : "") + ArrayElementText(name);
        values += (values.size() > 1 ? "," : "") + ArrayElementText(value);
    }
    // Remembers where the settings' own parameters end, 18 for 9 settings, so that the fallback
    // can cut off the two arrays.
    const size_t startParams = params.size();
    params.push_back(PgParam{0, false, false, names + "}"});
    params.push_back(PgParam{0, false, false, values + "}"});
    try {
        pg_->ExecKept(StartSlot(start_.size()), StartStatement(start_.size()), params);
    } catch (const PgFailure&) {
        // Without attributes the failure must come from the settings themselves, and trying them
        // again would not help.
        if (attributes.empty()) throw;
        params.resize(startParams);
        pg_->Exec(SettingsStatement(start_.size()), params);
        WriteAttributes(attributes);
    }
    // a zone the process was given (TZ) holds for its sessions too
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        try {
            // A leading colon is allowed in TZ but is no part of the zone's name, so
            // :Europe/Berlin is passed on as Europe/Berlin.
            pg_->Exec("SELECT set_config('timezone', $1, false)", {PgParam{0, false, false, tz[0] == ':' ? tz + 1 : tz}});
            start_.emplace_back("timezone", tz[0] == ':' ? tz + 1 : tz);
        } catch (const PgFailure&) {
            // A zone PostgreSQL does not know by name is replaced by the numeric offset. The
            // setting's text is then read back, so that start_ holds a form set_config accepts
            // when it is repeated.
            pg_->Run(std::string("SET TIME ZONE INTERVAL '") + zone + "' HOUR TO MINUTE");
            start_.emplace_back("timezone", pg_->Exec("SELECT current_setting('timezone')").Text(0, 0));
        }
    }
}

std::string DbSession::StartSettings() const {
    std::string out = "SELECT ";
    bool first = true;
    for (const auto& [name, value] : start_) {
        // The final true in each set_config limits the values to the current transaction. The two
        // settings skipped here keep whatever the executing session has.
        if (name == "ora.sid" || name == "ora.uid") continue;  // the session's own
        out += std::string(first ? "" : ", ") + "set_config(" + pg_->Literal(name) + ", " + pg_->Literal(value) + ", true)";
        first = false;
    }
    return out;
}

void DbSession::SetUp(PgConn& c, bool local) {
    std::string set = "SELECT ";
    std::vector<PgParam> params;
    for (const auto& [name, value] : start_) {
        // The parameters are numbered from the list's size: the first setting gets $1 and $2, the
        // next $3 and $4. With local the values end with the transaction, otherwise they last as
        // long as the connection.
        set += (params.empty() ? "set_config($" : ", set_config($") + std::to_string(params.size() + 1) + ", $" +
               std::to_string(params.size() + 2) + (local ? ", true)" : ", false)");
        params.push_back(PgParam{0, false, false, name});
        params.push_back(PgParam{0, false, false, value});
    }
    c.Exec(set, params);
}

bool DbSession::HasChanges() {
    if (!pgTxn_ || !work_) return false;
    try {
        // work_ alone does not prove a change, as Savepoint and SetTransaction set it without
        // writing. PostgreSQL gives a transaction an id only when it needs one, so the server is
        // asked.
        PgResult r = pg_->Exec("SELECT txid_current_if_assigned() IS NOT NULL");
        return r.Rows() == 1 && r.Text(0, 0) == "t";
    } catch (const PgFailure& f) {
        Fail(f);
    }
}

std::unique_ptr<PgConn> DbSession::Exchange(std::unique_ptr<PgConn> next, bool inWork) {
    // Draining comes before the move, while pg_ is still the connection the open cursors belong
    // to.
    if (drain_ && pgTxn_) drain_();
    std::unique_ptr<PgConn> was = std::move(pg_);
    // The old connection leaves this session with its transaction as it is, so it must no longer
    // react to the session's interrupt. The new one gets it instead.
    was->SetInterrupt(nullptr, -1);
    pg_ = std::move(next);
    pg_->SetInterrupt(interrupt_, interruptFd_);
    // The state is taken from the new connection, and inWork counts only if that one really is in
    // a transaction. Cursors of the old connection are not carried over.
    pgTxn_ = pg_->InTransaction();
    work_ = inWork && pgTxn_;
    readOnly_ = false;
    openCursors_ = 0;
    try {
        if (pgTxn_) SetUp(*pg_, true);
    } catch (const PgFailure&) {
    }
    ApplySettings();
    return was;
}

std::unique_ptr<PgConn> DbSession::NewOwnConnection() {
    std::unique_ptr<PgConn> c = db_.SessionConnection(user_);
    // The new connection belongs to the caller and gets the start settings for its life, but not
    // the attributes or the ALTER SESSION settings.
    SetUp(*c, false);
    return c;
}

void DbSession::Prepare(const std::string& gid) {
    RefuseInBranch();
    if (drain_) drain_();
    try {
        // On success the transaction is detached from the connection and waits under its gid, so
        // the session goes on as if it had ended. On failure it is rolled back, and the caller
        // gets ORA-02091 with the translated cause.
        pg_->Run("PREPARE TRANSACTION " + pg_->Literal(gid));
    } catch (const PgFailure& f) {
        try {
            if (pg_->InTransaction()) pg_->Run("ROLLBACK");
        } catch (...) {
        }
        pgTxn_ = false;
        work_ = false;
        openCursors_ = 0;
        ApplySettings();
        if (ended_) ended_(false);
        throw OraErr(2091, std::string("transaction rolled back\n") + Translate(f).what());
    }
    pgTxn_ = false;
    work_ = false;
    readOnly_ = false;
    openCursors_ = 0;
    ApplySettings();
    if (ended_) ended_(true);
}

std::string DbSession::SearchPath() const { return pg_->Identifier(schema_) + ", sys, ora, oracle, pg_catalog, public"; }

DbSession::~DbSession() {
    try {
        if (pgTxn_) pg_->Run("ROLLBACK");
    } catch (...) {
    }
}

SqlError DbSession::Translate(const PgFailure& f) const { return OracleError(f.error, user_); }

// This never returns, so catch blocks that end with it need no return value after them.
void DbSession::Fail(const PgFailure& f) { throw Translate(f); }

void DbSession::Begin() {
    // Callers may call this before any statement. It does nothing inside an open transaction, and
    // pgTxn_ is set only after BEGIN has worked.
    if (pgTxn_) return;
    try {
        pg_->Run("BEGIN");
    } catch (const PgFailure& f) {
        Fail(f);
    }
    pgTxn_ = true;
}

// A statement inside a transaction that holds something of Oracle's (work,
// other open cursors) runs under a savepoint, so that its failure undoes
// only it; otherwise its failure ends the transaction, which held nothing.
template <typename F>
auto DbSession::Guarded(bool guard, F&& run) -> decltype(run()) {
    if (guard) {
        try {
            pg_->Run("SAVEPOINT ora$stmt");
        } catch (const PgFailure& f) {
            Fail(f);
        }
    }
    try {
        auto r = run();
        // The release is inside the try, so its failure is handled like one of the statement
        // itself.
        if (guard) pg_->Run("RELEASE SAVEPOINT ora$stmt");
        return r;
    } catch (const PgFailure& f) {
        try {
            // Rolling back to a savepoint leaves it in place, so it is released as well, or failed
            // statements would pile them up. If even this fails, the transaction cannot go on and
            // is abandoned.
            if (guard) pg_->Run("ROLLBACK TO SAVEPOINT ora$stmt; RELEASE SAVEPOINT ora$stmt");
            else Abandon();
        } catch (const PgFailure&) {
            Abandon();
        }
        Fail(f);
    }
}

// The transaction ends without its work (the connection cannot go on in it).
void DbSession::Abandon() {
    try {
        pg_->Run("ROLLBACK");
    } catch (...) {
    }
    // The rollback closed the cursors, so their count starts again at 0, and it may have undone
    // settings, which are written again before ended_ hears of the loss.
    pgTxn_ = false;
    work_ = false;
    openCursors_ = 0;
    ApplySettings();
    if (ended_) ended_(false);
}

// Rows written or locked give the transaction an id; LOCK TABLE and the
// like leave a lock stronger than a read's. Reads alone hold nothing of
// Oracle's.
void DbSession::WorkIfHeld() {
    // Once set, work_ is not looked at again until the transaction ends, which saves the query
    // below.
    if (work_ || !pgTxn_) return;
    if (global_) {
        work_ = true;
        return;
    }
    try {
        // The savepoint is asked for outright, since work_ is still false here and a failing check
        // must not end the transaction.
        PgResult r = Guarded(true, [&] {
            return pg_->Exec(
                "SELECT txid_current_if_assigned() IS NOT NULL OR EXISTS (SELECT 1 FROM pg_catalog.pg_locks "
                "WHERE pid = pg_backend_pid() AND locktype <> 'virtualxid' "
                "AND NOT (locktype = 'relation' AND mode = 'AccessShareLock'))");
        });
        // Anything but a clear f counts as work, because taking a transaction for empty would let
        // EndOfCall end it. After an error it is work if the transaction survived; Abandon has
        // cleared pgTxn_ otherwise.
        work_ = !(r.Rows() == 1 && r.Text(0, 0) == "f");
    } catch (const SqlError&) {
        work_ = pgTxn_;
    }
}

PgResult DbSession::Statement(const std::string& sql, const std::vector<PgParam>& params, bool work, int lockWait) {
    try {
        return StatementOnce(sql, params, work, lockWait);
    } catch (const SqlError& e) {
        if (!e.untypedParameter) throw;
        // PostgreSQL could not infer a parameter's type, so those left at 0 are sent as text and
        // the statement runs once more. The first attempt has left nothing behind, since Guarded
        // undid it or ended its transaction, and StatementOnce begins a new one if needed. If all
        // had types, the error stands.
        std::vector<PgParam> typed = params;
        bool any = false;
        for (PgParam& p : typed) {
            if (p.type != 0) continue;
            p.type = pgoid::kText;
            any = true;
        }
        if (!any) throw;
        return StatementOnce(sql, typed, work, lockWait);
    }
}

PgResult DbSession::StatementAlone(const std::string& sql, const std::vector<PgParam>& params) {
    // Outside a transaction the statement runs without BEGIN, so PostgreSQL commits it by itself
    // and pgTxn_ stays false. Inside one, or in a global branch, it takes the usual guarded path.
    if (pgTxn_ || global_) return Statement(sql, params, false);
    try {
        return pg_->Exec(sql, params);
    } catch (const PgFailure& f) {
        // its transaction rolled back: as a failed statement's own one
        ApplySettings();
        if (ended_) ended_(false);
        Fail(f);
    }
}

PgResult DbSession::StatementOnce(const std::string& sql, const std::vector<PgParam>& params, bool work, int lockWait) {
    Begin();
    PgResult r;
    if (lockWait < 0) {
        // A negative lockWait leaves the lock timeout alone. The savepoint is spent only if there
        // is work or an open cursor to protect.
        r = Guarded(work_ || openCursors_ > 0, [&] { return pg_->Exec(sql, params); });
    } else {
        // FOR UPDATE WAIT n: at most n seconds for the rows' locks
        try {
            r = Guarded(work_ || openCursors_ > 0, [&] {
                // PostgreSQL takes milliseconds, and 0 would switch the limit off. So 5 seconds
                // give 5000, and a wait of 0 becomes 1, the shortest limit there is.
                pg_->Run("SET LOCAL lock_timeout = " + std::to_string(std::max(lockWait, 0) * 1000 + (lockWait == 0 ? 1 : 0)));
                PgResult x = pg_->Exec(sql, params);
                // This is needed only after success. On failure the rollback, to the savepoint or
                // of the whole transaction, undoes the SET LOCAL too.
                pg_->Run("SET LOCAL lock_timeout = 0");
                return x;
            });
        } catch (const SqlError& e) {
            if (e.code == 54) throw OraErr(30006, "resource busy; acquire with WAIT timeout expired");
            throw;
        }
    }
    // Set only once the statement has succeeded, so a failed one does not turn an empty
    // transaction into one with work.
    if (work) work_ = true;
    return r;
}

void DbSession::AlterSession(const std::string& names, const std::string& values) {
    try {
        pg_->Exec("SELECT ora.alter_session($1, $2)", {PgParam{0, false, false, names}, PgParam{0, false, false, values}});
    } catch (const PgFailure& f) {
        if (pgTxn_ && pg_->TransactionFailed()) Abandon();
        Fail(f);
    }
    // Only accepted settings are recorded, in their order, for ApplySettings to repeat. The list
    // keeps the latest 64 and drops the oldest beyond that.
    settings_.emplace_back(names, values);
    if (settings_.size() > 64) settings_.erase(settings_.begin());
}

void DbSession::SetAttribute(const std::string& name, const std::string& value) { SetAttributes({{name, value}}); }

void DbSession::SetAttributes(const std::vector<std::pair<std::string, std::string>>& set) {
    // Recorded before the write, so that ApplySettings repeats them after a rollback or on another
    // connection.
    for (const auto& [name, value] : set) attributes_[name] = value;
    WriteAttributes(set);
}

// The attributes as PostgreSQL settings, all in one statement.
void DbSession::WriteAttributes(const std::vector<std::pair<std::string, std::string>>& set) {
    // VALUES without a row would be a syntax error, so an empty set ends here.
    if (set.empty()) return;
    std::string sql = "SELECT set_config('ora.' || lower(n), v, false) FROM (VALUES ";
    std::vector<PgParam> params;
    for (size_t i = 0; i < set.size(); ++i) {
        sql += (i ? ", " : "") + std::string("(CAST($") + std::to_string(2 * i + 1) + " AS text), CAST($" +
               std::to_string(2 * i + 2) + " AS text))";
        params.push_back(PgParam{0, false, false, set[i].first});
        params.push_back(PgParam{0, false, false, set[i].second});
    }
    sql += ") AS a(n, v)";
    try {
        pg_->Exec(sql, params);
    } catch (const PgFailure&) {
    }
}

// PostgreSQL undoes settings made in a transaction that rolls back; Oracle's
// ALTER SESSION is no part of a transaction.
void DbSession::ApplySettings() {
    WriteAttributes(std::vector<std::pair<std::string, std::string>>(attributes_.begin(), attributes_.end()));
    // These are repeated in the order they were given, so that a later setting of the same name
    // wins over an earlier one.
    for (const auto& [n, v] : settings_) {
        try {
            pg_->Exec("SELECT ora.alter_session($1, $2)", {PgParam{0, false, false, n}, PgParam{0, false, false, v}});
        } catch (const PgFailure&) {
        }
    }
}

std::string DbSession::Declare(const std::string& sql, const std::vector<PgParam>& params) {
    std::string name = "c" + std::to_string(nextPortal_++);
    // The number is not used again in this session, so a name cannot meet an older cursor. The
    // cursor lives only in a transaction, which Statement opens, and it is counted only after the
    // declaration has worked.
    Statement("DECLARE " + name + " NO SCROLL CURSOR FOR " + sql, params, false);
    ++openCursors_;
    return name;
}

std::string DbSession::Adopt(const std::string& portal) {
    // The portal is open already, so it is only counted. Fetch, Move and Close put the name into
    // SQL as it stands, so it is returned quoted.
    ++openCursors_;
    return pg_->Identifier(portal);
}

PgResult DbSession::DescribePortal(const std::string& portal) {
    try {
        return pg_->DescribePortal(portal);
    } catch (const PgFailure& f) {
        Fail(f);
    }
}

PgResult DbSession::Fetch(const std::string& portal, int count) {
    // The cursor itself is one of openCursors_, so only a count above 1 means there is another to
    // protect. If it is the only one and there is no work, a failing fetch ends the transaction.
    return Guarded(work_ || openCursors_ > 1,
                   [&] { return pg_->Exec("FETCH FORWARD " + std::to_string(count) + " FROM " + portal); });
}

void DbSession::Move(const std::string& portal, int64_t count) {
    // MOVE FORWARD with a negative count would go backward, which a NO SCROLL cursor refuses.
    if (count <= 0) return;
    try {
        pg_->Run("MOVE FORWARD " + std::to_string(count) + " IN " + portal);
    } catch (const PgFailure& f) {
        Fail(f);
    }
}

void DbSession::Close(const std::string& portal) {
    // A cursor ends with its transaction, so without one there is nothing to close, and the count
    // must not fall below 0.
    if (portal.empty() || !pgTxn_ || openCursors_ == 0) return;
    --openCursors_;
    try {
        pg_->Run("CLOSE " + portal);
    } catch (const PgFailure&) {
    }
    if (openCursors_ < 0) openCursors_ = 0;
}

std::string DbSession::DeclareHeld(const std::string& sql, const std::vector<PgParam>& params) {
    std::string name = "c" + std::to_string(nextPortal_++);
    // A cursor WITH HOLD outlives the commit of its transaction. It is not added to openCursors_,
    // so it does not stop EndOfCall from committing.
    Statement("DECLARE " + name + " NO SCROLL CURSOR WITH HOLD FOR " + sql, params, false);
    return name;
}

void DbSession::CloseHeld(const std::string& portal) {
    if (portal.empty()) return;
    // A rollback may have removed the cursor already. Closing an unknown name is an error that
    // would fail an open transaction, so the cursor is looked up first.
    PgResult r = pg_->Exec("SELECT 1 FROM pg_catalog.pg_cursors WHERE name = $1", {PgParam{0, false, false, portal}});
    if (r.Rows() > 0) pg_->Run("CLOSE " + portal);
}

PgResult DbSession::Describe(const std::string& sql, const std::vector<unsigned>& paramTypes) {
    try {
        return DescribeOnce(sql, paramTypes);
    } catch (const SqlError& e) {
        // The same second attempt as in Statement, made only if some type was left at 0.
        if (!e.untypedParameter || std::find(paramTypes.begin(), paramTypes.end(), 0u) == paramTypes.end()) throw;
        std::vector<unsigned> typed = paramTypes;
        std::replace(typed.begin(), typed.end(), 0u, pgoid::kText);
        return DescribeOnce(sql, typed);
    }
}

PgResult DbSession::DescribeOnce(const std::string& sql, const std::vector<unsigned>& paramTypes) {
    // Outside a transaction a failure spoils nothing. Inside one PostgreSQL would refuse all
    // further statements after it, so the savepoint is always used, even without work.
    if (!pgTxn_) {
        try {
            return pg_->Describe(sql, paramTypes);
        } catch (const PgFailure& f) {
            Fail(f);
        }
    }
    return Guarded(true, [&] { return pg_->Describe(sql, paramTypes); });
}

void DbSession::RefuseInBranch() const {
    // A branch of a global transaction is not ended by its own session, so whatever would commit
    // or prepare it calls this first.
    if (global_) throw OraErr(2089, "COMMIT is not allowed in a subordinate session");
}

void DbSession::Commit() {
    RefuseInBranch();
    // COMMIT closes the cursors, so what they still have to deliver must be read before it.
    if (drain_) drain_();
    if (pgTxn_) {
        try {
            pg_->Run("COMMIT");
        } catch (const PgFailure& f) {
            // A failed COMMIT ends the transaction as well, so the flags are cleared before the
            // error is thrown. Otherwise the next Begin would believe it was still open.
            pgTxn_ = false;
            work_ = false;
            openCursors_ = 0;
            Fail(f);
        }
    }
    pgTxn_ = false;
    work_ = false;
    readOnly_ = false;
    openCursors_ = 0;
    if (ended_) ended_(true);
}

void DbSession::Rollback() {
    if (drain_) drain_();
    const bool was = pgTxn_;
    if (pgTxn_) {
        try {
            // An error here is ignored and the session counts as out of the transaction either
            // way. ended_ is called even if none was open, but the settings are repeated only if
            // there was one to undo them.
            pg_->Run("ROLLBACK");
        } catch (const PgFailure&) {
        }
    }
    pgTxn_ = false;
    work_ = false;
    readOnly_ = false;
    openCursors_ = 0;
    if (was) ApplySettings();
    if (ended_) ended_(false);
}

void DbSession::Savepoint(const std::string& name) {
    Begin();
    try {
        pg_->Run("SAVEPOINT " + pg_->Identifier(name));
    } catch (const PgFailure& f) {
        Fail(f);
    }
    // Counts as work so that EndOfCall does not commit the transaction and lose the savepoint.
    work_ = true;
}

void DbSession::RollbackTo(const std::string& name) {
    // Savepoints live in a transaction, so without one the name cannot exist.
    if (!pgTxn_) throw OraErr(1086, "savepoint '" + name + "' never established in this session or is invalid");
    if (drain_) drain_();
    // a savepoint of its own keeps the transaction when the name is unknown
    // (rolling back to the named one drops it otherwise)
    try {
        pg_->Run("SAVEPOINT ora$rb");
    } catch (const PgFailure& f) {
        Fail(f);
    }
    try {
        // On success this also removes ora$rb, which was set after the named savepoint. An unknown
        // name fails the transaction instead, and going back to ora$rb makes it usable again
        // before the error is passed on.
        pg_->Run("ROLLBACK TO SAVEPOINT " + pg_->Identifier(name));
    } catch (const PgFailure& f) {
        SqlError e = Translate(f);
        try {
            pg_->Run("ROLLBACK TO SAVEPOINT ora$rb; RELEASE SAVEPOINT ora$rb");
        } catch (const PgFailure&) {
            Abandon();
        }
        throw e;
    }
}

void DbSession::SetTransaction(const std::string& pgClause) {
    if (work_) throw OraErr(1453, "SET TRANSACTION must be first statement of transaction");
    if (drain_ && pgTxn_) drain_();
    // An open transaction without work has only read. It is ended because PostgreSQL accepts an
    // isolation level only before a transaction's first query.
    if (pgTxn_) {
        try {
            pg_->Run("COMMIT");
        } catch (const PgFailure&) {
        }
        pgTxn_ = false;
        openCursors_ = 0;
    }
    Begin();
    if (!pgClause.empty()) {
        try {
            pg_->Run("SET TRANSACTION " + pgClause);
        } catch (const PgFailure& f) {
            Rollback();
            Fail(f);
        }
    }
    // Marked as work although nothing is written, so that EndOfCall keeps the transaction and its
    // mode for the next statements.
    work_ = true;
}

void DbSession::Ddl(const std::vector<std::string>& statements) {
    RefuseInBranch();
    // As in Oracle, DDL first commits what the session has open, and that stays committed even if
    // the DDL then fails.
    Commit();
    const auto quiet = db_.StartBlocks().HoldOff();
    try {
        // The timeout is 1 millisecond, so DDL on a locked object fails almost at once instead of
        // waiting. The statements share one transaction and take effect together or not at all.
        pg_->Run("BEGIN; SET LOCAL lock_timeout = 1");
        pgTxn_ = true;
        for (const auto& s : statements) pg_->Run(s);
        pg_->Run("COMMIT");
        pgTxn_ = false;
    } catch (const PgFailure& f) {
        try {
            pg_->Run("ROLLBACK");
        } catch (...) {
        }
        pgTxn_ = false;
        // The epoch is raised after a failure too. That costs no more than filling the caches
        // again.
        db_.DdlDone();
        Fail(f);
    }
    db_.DdlDone();
}

PgResult DbSession::Autonomous(const std::string& create, const std::string& call, const std::vector<PgParam>& params) {
    RefuseInBranch();
    Commit();
    try {
        // Both run without Begin, so pgTxn_ stays false throughout. If the failing call left a
        // transaction open on the connection, it is rolled back so that the next Begin starts
        // clean.
        pg_->Run(create);
        return pg_->Exec(call, params);
    } catch (const PgFailure& f) {
        if (pg_->InTransaction()) {
            try {
                pg_->Run("ROLLBACK");
            } catch (...) {
            }
        }
        Fail(f);
    }
}

void DbSession::EndOfCall(bool cursorsOpen) {
    // Commits a transaction that has only read, so that it does not keep its snapshot and locks
    // between calls. Work, a cursor the caller reports or one counted here keeps it open. ended_
    // is not called.
    if (!pgTxn_ || work_ || cursorsOpen || openCursors_ > 0) return;
    try {
        pg_->Run("COMMIT");
    } catch (const PgFailure&) {
        try {
            pg_->Run("ROLLBACK");
        } catch (...) {
        }
    }
    pgTxn_ = false;
}

}  // namespace tsrv
