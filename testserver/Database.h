// The SQLite store shared by all sessions, and one session's connection to it
// with Oracle's functions, sequences, catalog of column types and
// transactions.
#pragma once
#include <sqlite3.h>

#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Dialect.h"
#include "Values.h"

namespace tsrv {

class Database {
public:
    // An empty path keeps the data in a private file removed at exit.
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& Path() const { return path_; }

    struct Sequence { int64_t next = 1, increment = 1; };
    // Sequences live in memory; a database file keeps them between runs
    // (written when the server stops), with the doubles that stand for
    // long NUMBER values.
    void SaveSequences();
    std::mutex seqLock;
    std::map<std::string, Sequence> sequences;

private:
    std::string path_;
    bool temporary_ = false;
};

class Statement;

class DbSession {
public:
    DbSession(Database& db, std::string user);
    ~DbSession();
    DbSession(const DbSession&) = delete;
    DbSession& operator=(const DbSession&) = delete;

    sqlite3* Handle() { return db_; }
    const std::string& User() const { return user_; }
    // Asked now and then while SQLite works; true interrupts the statement
    // (its error is then ORA-01013).
    void SetInterruptCheck(std::function<bool()> check);

    bool InTransaction() const { return inTxn_; }
    void BeginWork();
    void Commit();
    void Rollback();

    // Runs SQL that returns no rows, outside the transaction logic.
    void Exec(const std::string& sql);
    // Prepares a statement (throws SqlError).
    sqlite3_stmt* Prepare(const std::string& sql);
    // The Oracle error for the connection's latest failure.
    SqlError LastError(int rc);

    bool CatalogType(const std::string& table, const std::string& column, ColumnType& out);
    void CatalogAdd(const std::string& table, const std::vector<ColumnDef>& cols);
    void CatalogDrop(const std::string& table);

    int64_t NextVal(const std::string& seq);
    int64_t CurrVal(const std::string& seq);

    // SYSDATE's text for a statement starting now, handed to SQLite without
    // a copy: it stays in memory unchanged until no statement of the session
    // runs (null once too many are kept; the text is then copied).
    const std::string* SysdateText();

private:
    Database& shared_;
    sqlite3* db_ = nullptr;
    std::string user_;
    bool inTxn_ = false;
    std::map<std::string, int64_t> currval_;
    std::function<bool()> interruptCheck_;
    std::deque<std::string> sysdates_;
    time_t sysdateSecond_ = -1;
};

// Binds a value to a SQLite parameter.
void BindValue(sqlite3_stmt* st, int index, const SqlValue& v);
SqlValue ColumnValue(sqlite3_stmt* st, int col);
// Row-data messages (7) straight from a statement's current row: the bytes
// WriteRow gives for its ColumnValues, without copying the values. One
// writer serves the rows of one fetch and keeps the last DATE it converted.
class RowWriter {
public:
    explicit RowWriter(const std::vector<ColumnType>& cols);
    void Write(sqlite3_stmt* st, TtcWriter& w);

private:
    // One column's image: its head (length byte and a NUMBER or DATE image,
    // or a null) and, for a text, the bytes as SQLite holds them.
    struct Piece {
        uint8_t head[24];
        uint8_t headLength;
        const uint8_t* body;
        size_t bodyLength;
    };
    // The pieces of the first n columns and the bytes they take; false when
    // a value has no image here.
    bool Gather(sqlite3_stmt* st, size_t n, size_t& total, bool& longText);

    const std::vector<ColumnType>& cols_;
    std::vector<Piece> pieces_;
    size_t dateLength_ = 0;  // of the kept text; 0 when none is kept
    char dateText_[40] = {};
    uint8_t dateImage_[7] = {};
};

// One row written by a writer of its own.
void WriteRowFrom(sqlite3_stmt* st, const std::vector<ColumnType>& cols, TtcWriter& w);

}  // namespace tsrv
