// One client connection: the TNS connect exchange, TTC negotiation, logon and
// the calls of a logged-on session. The calls read and answer messages; the
// SQL they carry runs through the executors (QueryExecutor, DmlExecutor,
// PlsqlExecutor), and queries' select lists come from SelectListDescriber.
#pragma once
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Config.h"
#include "dialect/Dialect.h"
#include "dialect/RowGenerator.h"
#include "dialect/SessionCatalog.h"
#include "pg/Database.h"
#include "pg/PgValues.h"
#include "protocol/Ano.h"
#include "protocol/Aq.h"
#include "protocol/Auth.h"
#include "protocol/Cursor.h"
#include "protocol/DirectPath.h"
#include "protocol/DmlExecutor.h"
#include "protocol/LegacyAuth.h"
#include "protocol/Lobs.h"
#include "protocol/ObjectTypes.h"
#include "protocol/PlsqlExecutor.h"
#include "protocol/QueryExecutor.h"
#include "protocol/SelectListDescriber.h"
#include "protocol/Tns.h"
#include "protocol/Tpc.h"
#include "protocol/TtcCodes.h"
#include "protocol/Wire.h"

namespace tsrv {

struct DescRoutine;

// The plain columns a DML's RETURNING list names, in its order (empty for
// an expression).
std::vector<std::string> ReturningColumns(const std::string& sql);

// The batch error lists of an error message: codes, row offsets and texts.
void WriteBatchErrors(TtcWriter& w, const std::vector<BatchError>& batch);

// Whether an execute call on a scrollable cursor's open query moves it or
// fetches from a row of it (its first row runs the query).
bool IsScrollMove(uint32_t orientation, uint32_t row);

class Session {
public:
    Session(int fd, const Config& cfg, Database& db, int id);
    ~Session();
    // Serves the connection until it ends; never throws.
    void Run();

private:
    struct ClientGone {};
    // The serial number a session's id goes with (V$SESSION.SERIAL#).
    static int SerialOf(int id) { return 1000 + id % 60000; }  // (ora.session_serial too)
    struct BreakReceived {};

    bool ConnectExchange();
    bool NegotiateAno();
    void Refill(Bytes& out);
    void Serve();
    void Reply(const TtcWriter& w);
    void WriteError(TtcWriter& w, int code, const std::string& text, uint32_t cursorId = 0, uint64_t rowcount = 0,
                    int pos = 0, const RowidParts* lastRowid = nullptr, const std::vector<BatchError>* batch = nullptr,
                    uint32_t successIters = 0);
    void SendError(const SqlError& e, uint32_t cursorId = 0, uint64_t rowcount = 0);
    void SendOk(uint32_t cursorId = 0, uint64_t rowcount = 0);

    bool MarkerWaiting();
    void AnswerBreak();
    void OnProtocol();
    void OnDataTypes();
    void OnPiggyback();
    void OnEndToEndPiggyback();
    void OnFunction();
    void Dispatch(uint8_t func);
    void OnAuth(uint8_t func);
    // attributes: the session's first end-to-end attributes
    bool StartDbSession(const std::vector<std::pair<std::string, std::string>>& attributes = {});
    // the protocol level below 5 (SessionLegacy.cpp)
    void WriteProtocolHead(TtcWriter& w, uint8_t version);
    void WriteLegacyProtocol(TtcWriter& w);
    void OnLegacyDataTypes();
    void OnLegacyLogon(uint8_t func);

    // statement calls (Execute.cpp)
    void OnExecute();
    void OnReexecute(uint8_t func);
    void TranslateAgainAfterDdl(Cursor& c);
    void OnFetch();
    void RunCursor(Cursor& c, uint32_t options, uint32_t numIters, uint32_t execCount, uint32_t execFlags,
                   const std::vector<std::vector<SqlValue>>& rows, bool fullExecute);
    bool PassCursor(uint32_t id, SqlValue& v);
    void ClosePassedCursors();
    std::vector<std::vector<SqlValue>> ReadBindRows(Cursor& c, uint32_t rowCount, bool readMeta, uint32_t numBinds);
    // A statement with more than kMaxBinds binds: its bind metadata and
    // values are read past (ReadBindForms, then SkipBindValues) and the call
    // gets TooManyBinds(), as Oracle answers it; the session goes on.
    std::vector<uint8_t> ReadBindForms(uint32_t count);
    void SkipBindValues(std::vector<uint8_t> forms, uint32_t rowCount, const Plan& plan);
    static SqlError TooManyBinds();
    void RunQuery(Cursor& c, const std::vector<SqlValue>& binds, uint32_t numIters, bool fetch, bool fetchAsked,
                  bool describe, TtcWriter& w);
    bool RestartQuery(Cursor& c, const std::vector<SqlValue>& binds, uint32_t want);
    void KeepFetchTypes(Cursor& c, const std::vector<ColumnType>& fetchedAs);
    // The sessions' statistics written where the V$ views read them, this
    // session's temporary LOBs as they are now.
    void PublishSessionStats();
    void WriteDmlParameters(const Cursor& c, uint32_t execFlags, const std::vector<uint64_t>& counts, TtcWriter& w);
    // A scrollable cursor's rows from a position (orientation and row as the
    // execute call gives them); execute with a move: its rows were all sent
    // (the client says so), it runs again.
    void ScrollCursor(Cursor& c, uint32_t orientation, uint32_t row, uint32_t count, bool execute);
    uint64_t SkipRows(Cursor& c, uint64_t count);
    bool AnyCursorOpen() const;
    void FetchRows(Cursor& c, uint32_t count, TtcWriter& w);
    bool FetchOrAnswerError(Cursor& c, uint32_t count, TtcWriter& w);
    void ReadAhead(Cursor& c, uint32_t count);
    void EndFetch(Cursor& c, uint64_t sentBefore, uint32_t asked, TtcWriter& w);
    void Describe(Cursor& c, TtcWriter& w);
    void DescribeBody(Cursor& c, TtcWriter& w);
    // The statement text translated for this session: a text whose
    // translation asks the catalog is translated once for all sessions of
    // the user with the same search path, until objects change.
    Plan TranslateText(const std::string& sql);
    Plan TranslateOnce(const std::string& sql);  // TranslateText without the statistics flag
    // Where an error lies in the cursor's own text (0 when unknown).
    static int ErrorOffset(const SqlError& e, const Cursor& c);
    uint32_t AdoptCursor(const std::string& portal);
    void WriteCursorValue(const std::string& portal, TtcWriter& w);
    void LiteralColumnTypes(const std::string& portal, const PgResult& r, Cursor& c);
    void WriteUnopenedCursorValue(TtcWriter& w);
    void WriteImplicitResults(TtcWriter& w);
    void RunPlsql(Cursor& c, const std::vector<SqlValue>& binds, TtcWriter& w, bool firstIteration);
    void WritePlsqlOutputs(Cursor& c, const PlsqlValues& state, TtcWriter& w);
    PlsqlValues ExecPlsql(Cursor& c, const std::vector<SqlValue>& input);
    void WriteReturned(const Cursor& c, const std::vector<std::vector<SqlValue>>& rows, TtcWriter& w);
    void RunStatement(Cursor& c);
    // After ALTER SESSION: the changed values the client tracks (its current
    // schema and edition), for a client that reads them.
    void WriteSessionChanges(const Plan& p, TtcWriter& w);
    void ResolveObjectBinds(std::vector<Cursor::BindMeta>& binds);
    Bytes ReadObjectImage(uint8_t first);
    SqlValue ObjectBindValue(const Cursor::BindMeta& m, uint8_t first);
    std::vector<PgParam> ParamsOf(const std::vector<SqlValue>& binds) const;
    uint32_t NewCursorId();
    Cursor::BindMeta ReadParamRecord();
    std::vector<Cursor::BindMeta> ReadParamMeta(uint32_t count);
    static bool TravelsLast(const Cursor::BindMeta& m);
    // describe calls (Describe.cpp): 98 by text or cursor, 43 in batches
    void OnDescribe();
    void OnDescribeBatch();
    void DescribeOnly(Cursor& c);
    void WriteColumn(const ColumnType& t, const std::string& name, size_t position, TtcWriter& w);
    void WriteObjectColumnDescribe(const ColumnType& t, const std::string& name, size_t position, TtcWriter& w);
    // describe of a named object, 119 (DescribeAny.cpp)
    void OnDescribeAny();
    void DescribeAny(const std::string& name, uint8_t wanted, TtcWriter& w);
    void DescribeRelation(unsigned oid, uint8_t kind, const std::string& owner, const std::string& name, TtcWriter& w);
    void ReadRoutines(const std::string& schema, const std::string& name, std::vector<DescRoutine>& out);

    // LOBs (LobCalls.cpp): the LOB call, 96, and LOB values in rows and binds
    struct LobRequest {
        Bytes src, dst;
        bool srcGiven = false;
        uint32_t dstLength = 0;
        uint64_t srcOffset = 0, dstOffset = 0;
        bool charsetGiven = false;
        uint32_t charset = 0;
        bool amountGiven = false;
        uint64_t amount = 0;
        bool flagWanted = false;
        uint32_t op = 0;
        Bytes extra;
        Bytes data;
    };
    LobRequest ReadLobRequest();
    void OnLobOp();
    void OnLobPiggyback();
    void RunLobOp(LobRequest& r, TtcWriter& w, uint16_t& flag);
    void FreeTempLobs(const Bytes& locators);
    std::string BfilePath(const std::string& dir, const std::string& file);
    void WriteLobColumn(const SqlValue& v, const ColumnType& t, TtcWriter& w, const LobRow* row = nullptr,
                        const Bytes* locator = nullptr);
    SqlValue LobBindValue(const Bytes& locator, uint8_t type, int& error);
    void FlushLobs();
    // The types rows carry a column in, from the client's define (or the
    // described type without one).
    ColumnType RowTypeOf(const ColumnType& described, const Cursor::BindMeta* define) const;
    void ApplyDefines(Cursor& c);
    void DefineAndFetch(Cursor& c, uint32_t options, uint32_t numIters);

    // Advanced Queuing (AqCalls.cpp): enqueue 121, dequeue 122, array 145
    struct AqQueue {
        std::string key;      // OWNER.NAME
        bool isObject = false;
        Bytes typeOid;        // an object payload's type
        ObjShapePtr shape;
    };
    // Where a session's dequeues are in a queue (NEXT_MESSAGE goes on from
    // there), and the correlation they asked for.
    struct AqPlace {
        bool started = false;
        std::string position;
        std::string correlation;
    };
    void OnAqEnqueue();
    void OnAqDequeue();
    void OnAqArray();
    AqQueue AqDescribe(const std::string& name);
    PgConn& AqConnection();
    PgResult AqRun(bool immediate, const std::string& sql, const std::vector<PgParam>& params);
    void AqMarkWork();
    Bytes AqEnqueue(const AqQueue& q, const AqEnqueueRequest& e);
    std::vector<AqMessage> AqDequeue(const AqQueue& q, const AqDequeueRequest& d, uint32_t count);
    void AqPause();
    void AqTransactionEnded(bool committed);

    // global transactions (TpcCalls.cpp): the switch call 103 and the
    // change-state call 104
    void OnTpcSwitch();
    void OnTpcChangeState();
    Bytes TpcStart(const TpcSwitchRequest& r);
    void TpcAttach(const Xid& xid, const std::string& gid, uint32_t timeout);
    void TpcLeave();
    void TpcEnded();
    void TpcAbandon();
    uint32_t TpcPrepare(const std::string& gid);
    uint32_t TpcCommit(const std::string& gid, const Xid& xid, bool twoPhase);
    uint32_t TpcRollback(const std::string& gid);
    void NoteBackend();
    // Oracle's transaction: work pending, or a global branch attached.
    bool InTransactionNow() const { return (dbs_ && dbs_->InTransaction()) || branch_.has_value(); }

    // direct path load (DirectPathCalls.cpp): prepare 128, stream 129, finish/abort 130
    struct DirectLoad {
        std::string insertHead;  // INSERT INTO table (columns) VALUES
        std::vector<ColumnType> columns;
        std::vector<std::string> nullTargets;  // "OWNER"."TABLE"."COLUMN" of each column, for ORA-01400
    };
    void OnDirectPathPrepare();
    void OnDirectPathStream();
    void OnDirectPathOp();
    DirectLoad DirectLoadOf(const DirectPathPrepare& p);
    void DirectPathInsert(const DirectLoad& load, const std::vector<DirectPathRow>& rows);

    // the older execute call, 71, with its rows in the define types (ExecuteLegacy.cpp)
    void OnExecuteLegacy();
    void RunLegacyPlsql(Cursor& c, TtcWriter& w);
    void FetchLegacyRows(Cursor& c, uint32_t count, TtcWriter& w);
    void WriteLegacyRows(Cursor& c, uint32_t count, TtcWriter& w, size_t& rowsEnd);

    int fd_;
    const Config& cfg_;
    Database& db_;
    int id_;
    TnsChannel ch_;
    TtcReader in_;
    uint16_t version_ = 0;
    uint8_t fieldVersion_ = 13;
    bool convLength_ = true;
    bool sb1Universal_ = false;
    bool eocs_ = true;  // the client reads the end-of-call status fields
    bool o5Logon_ = true;  // the client announced the key/value (O5) logon
    bool sessionSync_ = false;  // the client reads changed session values
    uint8_t callSeq_ = 0;
    uint8_t sqlType_ = 0;
    uint8_t warningFlags_ = 0;  // the next status's warning flags (then cleared)
    bool breakSeen_ = false;   // a client marker interrupted the current call
    bool cancelSent_ = false;  // PostgreSQL was asked to cancel for the waiting break
    bool loggedOn_ = false;
    const UserAccount* user_ = nullptr;
    std::string userName_;
    std::map<std::string, std::string> clientInfo_;  // program, machine, ... the client gave at logon
    std::string service_;  // as the client named it
    LogonExchange logon_;
    bool legacy_ = false;  // TTC level 4 announced: short status layout, logon 82/81
    LegacyLogon legacyLogon_;
    std::unique_ptr<DbSession> dbs_;
    std::unique_ptr<QueryExecutor> query_;  // queries on dbs_
    std::unique_ptr<DmlExecutor> dml_;  // DML on dbs_
    std::unique_ptr<PlsqlExecutor> plsql_;  // PL/SQL blocks on dbs_
    std::unique_ptr<SessionCatalog> catalog_;  // routines for PL/SQL calls, over dbs_
    std::unique_ptr<SelectListDescriber> describer_;  // select lists of queries, over dbs_
    std::unique_ptr<AnoSession> ano_;
    bool anoOffered_ = false;
    Bytes firstPayload_;  // a TTC payload read while looking for the NA request
    std::map<uint32_t, std::unique_ptr<Cursor>> cursors_;
    // PostgreSQL cursors of open queries bound as REF CURSORs in this call
    std::vector<std::string> passedPortals_;
    LobStore lobs_;
    std::set<std::string> openFiles_;  // BFILEs opened, "DIRECTORY/file"
    uint8_t lobCaps_ = 0;              // the client's LOB capabilities (compile-time capability 23)
    LobColumnWriter lobWriter_;        // LOB columns of rows, through WriteLobColumn
    ObjectTypeCache objectTypes_;      // the object types met
    ObjLobs objLobs_;                  // LOBs inside object values
    const Cursor* lobCursor_ = nullptr;  // the query whose locked row is being written, and the row's place
    std::string lobCtid_;
    uint32_t nextCursor_ = 1;
    std::map<uint32_t, DirectLoad> directLoads_;  // by the cursor their prepare gave
    std::unique_ptr<PgConn> aqConn_;  // AQ calls with IMMEDIATE visibility
    std::map<std::string, AqPlace> aqPlaces_;  // by queue (OWNER.NAME)
    // Messages the transaction dequeued, by the queue named: a rollback
    // counts an attempt of each.
    std::map<std::string, std::vector<Bytes>> aqTaken_;
    // The global transaction branch attached, its PostgreSQL name and the
    // time it may wait when left; the session's own backend while a
    // resumed branch's backend is in its place.
    std::optional<Xid> branch_;
    std::string branchGid_;
    uint32_t branchTimeout_ = 0;
    std::unique_ptr<PgConn> home_;
};

}  // namespace tsrv
