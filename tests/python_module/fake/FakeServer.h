// A test double of a database server behind the framework's classes: named
// tables held in memory, sessions with uncommitted work of their own,
// statements of a few shapes, failures on request and a log of every call.
// The test-only build of the module connects to it instead of Oracle.
//
// Statements it runs (case-insensitive):
//   SELECT <anything> FROM <table> [WHERE <column> = :<param>]
//   INSERT INTO <table> VALUES (<one marker per column>)
//   DELETE FROM <table>
// Any other text runs as a statement that changes no row.
//
// A change is committed at once when the connection's automatic-commit
// option (property 5) is on and its transaction is not active; otherwise it
// waits in the session until commit or rollback. A statement that fails
// part-way keeps the rows before the failure uncommitted in the session,
// as a server running commit-on-success would; with ServerAutoCommit off
// (a server whose transactions are started ones) a statement outside a
// transaction is atomic and keeps none.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/KwSqlParser.h"
#include "base/KwVariant.h"
#include "conversion/KwDataTypeMap.Rules.h"
#include "dataaccess/KwCommand.h"
#include "dataaccess/KwConnection.h"
#include "dataaccess/KwConnectionString.h"
#include "dataaccess/KwLoader.h"
#include "dataaccess/KwMetaData.h"
#include "dataaccess/KwRecordSet.h"
#include "dataaccess/KwTransaction.h"

namespace fakeserver {

using namespace kw;

using Row = std::vector<Variant>;

struct Column {
  std::string Name;
  TDataTypeCode Type = dtAnsiString;
  uint16_t Length = 0;
  uint16_t DBType = 0;
  int16_t Scale = 0;
  bool Required = false;
};

struct Table {
  std::vector<Column> Columns;
  std::vector<Row> Rows;  // committed
};

// A failure on request: the first statement whose text holds Fragment
// fails in Phase ("prepare", "execute", "fetch" or "connect"; for connect
// the fragment is matched against the user name) with Code and Message; At
// is the iteration of an array execution or the row of a fetch (-1: at
// once); Times counts the failures left (-1: always).
struct Failure {
  std::string Fragment;
  std::string Phase;
  int32_t Code = 0;
  std::string Message;
  int32_t At = -1;
  int32_t Times = -1;
};

class Server {
 public:
  static Server& Instance();

  void Reset();
  void AddTable(const std::string& name, std::vector<Column> columns);
  Table* FindTable(const std::string& name);
  void Insert(const std::string& name, std::vector<Row> rows);
  void AddFailure(Failure failure);
  // The failure for a text in a phase, counted down; nullptr when none.
  // With rows given, only a failure whose At lies in [first, end) (or is
  // -1) is taken.
  const Failure* TakeFailure(const std::string& text, const std::string& phase, int64_t first = -1,
                             int64_t end = -1);
  void Log(std::string line);
  std::vector<std::string> LogLines();
  void ClearLog();

  int32_t OpenSession();
  void CloseSession(int32_t session);
  int32_t LiveSessions();
  // A change of a session: applied now (committed) or kept pending.
  void Change(int32_t session, const std::string& table, bool deleteAll, Row row, bool commit);
  void Commit(int32_t session);
  void Rollback(int32_t session);
  // The rows a session sees: committed ones and its own pending changes.
  std::vector<Row> Visible(int32_t session, const std::string& table);
  size_t Committed(const std::string& table);
  size_t Pending(int32_t session);

  bool ServerAutoCommit = true;  // the module's model of the implicit transaction
  std::recursive_mutex Lock;

 private:
  struct Op {
    std::string Table;
    bool DeleteAll;
    Row Values;
  };
  void Apply(std::map<std::string, Table>& tables, const Op& op);

  std::map<std::string, Table> tables_;
  std::vector<Failure> failures_;
  std::vector<std::string> log_;
  std::map<int32_t, std::vector<Op>> pending_;
  int32_t nextSession_ = 1;
};

class FakeServerConnection;

class FakeServerTransaction : public TKwTransaction {
 public:
  explicit FakeServerTransaction(FakeServerConnection* connection) : connection_(connection) {}
  void StartTransaction() override;
  void Commit() override;
  void Rollback() override;
  void CommitRetaining() override;

 private:
  FakeServerConnection* connection_;
};

// Rules whose conversions are those the module registered its own into
// (the Oracle converter manager).
class FakeMapRules : public TKwMapRules {
 public:
  TConverterManager* GetConverterManager() const override;
};

enum class StatementKind : uint8_t { Other, Select, Insert, Delete };

class FakeServerCommand : public TKwCommand {
 public:
  const TSQLParserClass* GetParserClass() const override { return &SQLParserClass(); }
  std::unique_ptr<TKwMapRules> NewMapRules() const override { return std::make_unique<FakeMapRules>(); }
  void Prepare() override;
  void Unprepare() override;
  bool GetPrepared() override { return state_ >= csPrepared; }
  void Execute() override { Run(1, 0); }
  void ExecuteBatch(int32_t iters, int32_t offset) override { Run(iters, offset); }
  bool IsValidBatchSQL() override { return true; }
  TCursorState GetCursorState() override { return state_; }
  void SetCursorState(TCursorState value) override { state_ = value; }
  std::string CreateProcCall(const std::string& name, bool, bool) override { return "CALL " + name; }
  bool GetProp(int32_t prop, Variant& value) override;

  FakeServerConnection* Conn() const;
  StatementKind Kind() const { return kind_; }
  const std::string& TableName() const { return table_; }
  std::vector<Row> Result;  // the rows of the last query

 private:
  void Run(int32_t iters, int32_t offset);
  Row ParamRow(int32_t index);

  TCursorState state_ = csInactive;
  StatementKind kind_ = StatementKind::Other;
  std::string table_;
  std::string whereColumn_;
};

class FakeServerRecordSet : public TKwRecordSet {
 public:
  ~FakeServerRecordSet() override;
  std::unique_ptr<TKwCommand> CreateCommand() override { return std::make_unique<FakeServerCommand>(); }
  FakeServerCommand* Cmd() { return static_cast<FakeServerCommand*>(GetCommand()); }
  void InternalPrepare() override;
  void InternalCreateFieldDescs() override;
  bool FetchBlock(bool fetchBack) override;
  // Executes only when the command has not run yet (the cursor runs it
  // before it opens the result).
  void ExecuteAndFetch(bool reexecute) override;

 private:
  size_t next_ = 0;  // the next result row to fetch
};

class FakeServerConnection : public TKwConnection {
 public:
  FakeServerConnection();
  ~FakeServerConnection() override;
  std::unique_ptr<TKwCommand> NewCommand() override { return std::make_unique<FakeServerCommand>(); }
  std::unique_ptr<TKwRecordSet> NewRecordSet() override;
  std::unique_ptr<TKwTransaction> NewTransaction() override {
    return std::make_unique<FakeServerTransaction>(this);
  }
  std::unique_ptr<TKwLoader> NewLoader() override { return nullptr; }
  std::unique_ptr<TKwMetaData> NewMetaData() override { return nullptr; }
  std::unique_ptr<TKwMapRules> NewMapRules() override { return std::make_unique<FakeMapRules>(); }
  void Connect(const std::string& connectString) override;
  void Disconnect() override;
  void Ping() override {}
  void AssignConnect(TKwConnection*) override {}
  bool CheckIsValid() override { return Connected; }
  std::string GetServerVersion() override { return "1"; }
  std::string GetServerVersionFull() override { return "1.0"; }
  std::string GetClientVersion() override { return "1"; }

  int32_t Session() const { return session_; }

 private:
  int32_t session_ = 0;
};

// The server's own connect-string keys: user and password.
class FakeServerConnectionStringBuilder : public TConnectionStringBuilder {
 protected:
  void InitParams() override;
};

}  // namespace fakeserver
