// Small fake server classes that implement the framework's abstract
// operations in memory, recording what the framework asks of them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/KwSqlParser.h"
#include "conversion/KwDataTypeMap.Rules.h"
#include "dataaccess/KwCommand.h"
#include "dataaccess/KwConnection.h"
#include "dataaccess/KwLoader.h"
#include "dataaccess/KwMetaData.h"
#include "dataaccess/KwRecordSet.h"
#include "dataaccess/KwTransaction.h"

namespace fake {

using namespace kw;

using Log = std::vector<std::string>;

// Appends a line to the shared log for every call and otherwise just flips Active, so a test can
// check both the order of calls and the resulting state. Savepoint calls leave Active as it is.
class FakeTransaction : public TKwTransaction {
 public:
  explicit FakeTransaction(Log* log) : log_(log) {}
  void StartTransaction() override {
    Active = true;
    log_->push_back("start");
  }
  void Commit() override {
    Active = false;
    log_->push_back("commit");
  }
  void Rollback() override {
    Active = false;
    log_->push_back("rollback");
  }
  void Savepoint(const std::string& name) override { log_->push_back("savepoint " + name); }
  void RollbackToSavepoint(const std::string& name) override { log_->push_back("rollback to " + name); }

 private:
  // Not owned and not checked for null: the log must outlive the transaction.
  Log* log_;
};

// A command whose Execute records its SQL and batch window and fails on
// request.
class FakeCommand : public TKwCommand {
 public:
  // Without a log, Execute records nothing; the returning flag decides which SQL info class
  // NewSQLInfo creates.
  explicit FakeCommand(Log* log = nullptr, bool returning = false) : log_(log), returning_(returning) {}
  const TSQLParserClass* GetParserClass() const override { return &SQLParserClass(); }
  std::unique_ptr<TSQLInfo> NewSQLInfo(const TSQLParserClass* parserClass) const override;
  // Derived from the cursor state instead of a flag of its own, so it depends on the order of the
  // TCursorState values.
  bool GetPrepared() override { return state_ >= csPrepared; }
  void Execute() override {
    // Logged before the failure check, so a failed attempt shows up here but is not counted in
    // Executions. SQL "X" with BatchIters 2 and BatchOffset 4 gives "execute X 2@4".
    if (log_) log_->push_back("execute " + FinalSQL + " " + std::to_string(BatchIters) + "@" + std::to_string(BatchOffset));
    if (FailExecute) throw Exception("execute failed");
    // A query stays in the executed state so that its rows can be fetched; other statements fall
    // back to prepared and can run again.
    state_ = IsQuery ? csExecuted : csPrepared;
    ++Executions;
  }
  TCursorState GetCursorState() override { return state_; }
  void SetCursorState(TCursorState value) override { state_ = value; }
  std::string CreateProcCall(const std::string&, bool, bool) override { return std::string(); }

  // Stays in force until the test clears it, so repeated calls keep failing.
  bool FailExecute = false;
  bool IsQuery = true;
  int Executions = 0;

 private:
  Log* log_;
  bool returning_;
  TCursorState state_ = csInactive;
};

class ReturningSQLInfo : public TSQLInfo {
 public:
  using TSQLInfo::TSQLInfo;
  bool SupportsReturning() const override { return true; }
};

// Defined outside the class because it needs ReturningSQLInfo, which itself has to follow
// FakeCommand; inline lets several test files include the header.
inline std::unique_ptr<TSQLInfo> FakeCommand::NewSQLInfo(const TSQLParserClass* parserClass) const {
  if (returning_) return std::make_unique<ReturningSQLInfo>(parserClass);
  return std::make_unique<TSQLInfo>(parserClass);
}

struct Column {
  std::string Name;
  TDataTypeCode Type;
  uint16_t Length;
  uint16_t DBType;
};

// A record set over rows kept in memory; one array fetch per block.
class FakeRecordSet : public TKwRecordSet {
 public:
  FakeRecordSet() = default;
  // Closing has to happen here, while the overrides of this class can still be reached; virtual
  // calls made from the base destructor would no longer find them. Exceptions are swallowed
  // because one leaving a destructor ends the program.
  ~FakeRecordSet() override {
    try {
      Close();
    } catch (...) {
    }
  }
  std::unique_ptr<TKwCommand> CreateCommand() override { return std::make_unique<FakeCommand>(); }
  // The cast holds as long as overrides of CreateCommand return a FakeCommand or a class derived
  // from it.
  FakeCommand* Cmd() { return static_cast<FakeCommand*>(GetCommand()); }

  void InternalCreateFieldDescs() override {
    ++Describes;
    for (size_t i = 0; i < Columns.size(); ++i) {
      std::unique_ptr<TFieldDesc> f = NewFieldDesc();
      // A second view of the same object, needed for the members that TFieldDesc lacks; ownership
      // stays with f until it is moved into Fields.
      auto* kf = static_cast<TKwFieldDesc*>(f.get());
      f->Name = Columns[i].Name;
      f->ActualName = Columns[i].Name;
      f->SetDataType(Columns[i].Type);
      f->Length = Columns[i].Length;
      f->Size = GetBufferSize(Columns[i].Type, Columns[i].Length);
      // Field numbers start at 1, while Columns and Fields are indexed from 0.
      f->FieldNo = static_cast<uint16_t>(i + 1);
      kf->DBType = Columns[i].DBType;
      kf->DBLength = Columns[i].Length;
      Fields->Add(std::move(f));
    }
  }

  bool CanReuseFetchBlock() override { return ReuseBlock; }

  // Serves the next or previous window of Rows. With five rows and FetchRows 2, going forward
  // yields rows 0-1, 2-3 and 4; fetching back from the last window yields rows 2-3 again.
  bool FetchBlock(bool fetchBack) override {
    ++FetchCalls;
    if (FailFetch) throw Exception("fetch failed");
    const int32_t n = FetchRows;
    // Going back needs the refilled block, an earlier fetch and at least one row before the
    // window.
    if (fetchBack && (!ReuseBlock || !block_ || lo_ == 0)) return false;
    // The comparison keeps the unsigned subtraction from wrapping: with lo_ 4 and n 2 the start is
    // 2, with lo_ 1 and n 2 it is 0.
    const size_t start = fetchBack ? (lo_ > static_cast<size_t>(n) ? lo_ - static_cast<size_t>(n) : 0) : hi_;
    const size_t end = fetchBack ? lo_ : std::min(Rows.size(), hi_ + static_cast<size_t>(n));
    // At the end of the rows the window is left alone, so a later fetch back still starts from the
    // right place.
    if (end <= start) {
      if (!ReuseBlock) Cmd()->SetCursorState(csFetched);
      return false;
    }
    PBlockHeader block = nullptr;
    if (ReuseBlock && block_) {
      block = block_;
      // The block is refilled in place: none of its items stays free.
      BlockManager->ForgetFree();
    } else {
      BlockManager->AllocBlock(block, static_cast<uint16_t>(n));
      block_ = block;
    }
    // Records are prepared before the fill; item headers are the framework's.
    for (int32_t i = 0; i < n; ++i)
      std::memset(ItemRecord(BlockManager->ItemAt(block, i)), 0, static_cast<size_t>(RecordSize));
    int32_t count = 0;
    // The window holds at most n rows, so the item index stays inside the block.
    for (size_t r = start; r < end; ++r, ++count) {
      void* rec = ItemRecord(BlockManager->ItemAt(block, count));
      InitRecord(rec);
      // Each row needs a value for every column. Null values are skipped, which leaves the field
      // as InitRecord set it.
      for (size_t c = 0; c < Columns.size(); ++c)
        if (!VarIsNull(Rows[r][c])) PutFieldAsVariant(Fields->Items(static_cast<int32_t>(c)), rec, Rows[r][c]);
    }
    // A scrollable (refilled) cursor stays open for fetching back.
    if (!ReuseBlock) Cmd()->SetCursorState(count < n ? csFetched : csFetching);
    if (count == 0) {
      if (!ReuseBlock) {
        BlockManager->FreeBlock(block);
        block_ = nullptr;
      }
      return false;
    }
    // After a fetch back hi_ equals the former lo_, so the next forward fetch returns the rows
    // just left.
    lo_ = start;
    hi_ = start + static_cast<size_t>(count);
    AddFetchedBlock(block, count, fetchBack);
    return true;
  }

  // Shared by all fake record sets, which lets a test see the SQL of one that the tested code
  // opened internally.
  static std::string& LastOpenedSQL() {
    static std::string sql;
    return sql;
  }
  void ExecuteAndFetch(bool reexecute) override {
    LastOpenedSQL() = GetCommand()->UserSQL;
    // Reset before the base call, so that fetching for the new run begins at row 0 and does not
    // refill a block from the previous run.
    lo_ = hi_ = 0;
    block_ = nullptr;
    TKwRecordSet::ExecuteAndFetch(reexecute);
  }

  std::vector<Column> Columns;
  std::vector<std::vector<Variant>> Rows;
  bool ReuseBlock = false;
  bool FailFetch = false;
  int Describes = 0;
  int FetchCalls = 0;

 private:
  // lo_ is the first row of the window and hi_ is one past the last; both are 0 before the first
  // fetch.
  size_t lo_ = 0, hi_ = 0;  // the rows now in the block
  PBlockHeader block_ = nullptr;
};

// Commands and transactions created here write to logs that are members of the connection, so it
// must outlive them. Commands of its record sets get no log.
class FakeConnection : public TKwConnection {
 public:
  FakeConnection() = default;
  ~FakeConnection() override {
    Disconnect();
    ++*Destroyed();
  }
  // Connections are closed on many threads in the pool tests.
  static std::atomic<int>* Destroyed() {
    // One count for the whole process, and nothing here resets it, so a test should compare it
    // with a value read earlier.
    static std::atomic<int> n{0};
    return &n;
  }
  std::unique_ptr<TKwCommand> NewCommand() override { return std::make_unique<FakeCommand>(&CommandLog); }
  std::unique_ptr<TKwRecordSet> NewRecordSet() override { return std::make_unique<FakeRecordSet>(); }
  std::unique_ptr<TKwTransaction> NewTransaction() override { return std::make_unique<FakeTransaction>(&TransLog); }
  std::unique_ptr<TKwLoader> NewLoader() override { return nullptr; }
  std::unique_ptr<TKwMetaData> NewMetaData() override { return nullptr; }
  void Connect(const std::string& cs) override {
    // Logged before the failure check, so failed attempts are visible too. With FailConnect at 2,
    // two calls throw and the third connects.
    ConnectLog.push_back("connect timeout=" + std::to_string(Timeout));
    if (FailConnect > 0) {
      --FailConnect;
      throw Exception("connect failed");
    }
    Connected = true;
    TKwConnection::Connect(cs);
  }
  void Disconnect() override {
    // A second call, such as the one from the destructor, finds Connected false and adds no line.
    if (Connected) ConnectLog.push_back("disconnect timeout=" + std::to_string(Timeout));
    Connected = false;
  }
  void Ping() override {}
  void AssignConnect(TKwConnection*) override {}
  bool CheckIsValid() override {
    ++Checks;
    return Valid;
  }
  std::string GetServerVersion() override { return "1"; }
  std::string GetServerVersionFull() override { return "1.0"; }
  std::string GetClientVersion() override { return "1"; }
  bool SetProp(int32_t prop, const Variant& value) override {
    // Handled here because the connect and disconnect lines print Timeout; other properties go to
    // the base class.
    if (prop == 4) {
      Timeout = VarToInt32(value);
      return true;
    }
    return TKwConnection::SetProp(prop, value);
  }
  bool GetProp(int32_t prop, Variant& value) override {
    if (prop == 4) {
      value = Variant(Timeout);
      return true;
    }
    return TKwConnection::GetProp(prop, value);
  }

  Log CommandLog, TransLog, ConnectLog;
  int32_t Timeout = 30;
  int FailConnect = 0;
  bool Valid = true;
  int Checks = 0;
};

// Rules with a converter manager of the default conversions.
class FakeMapRules : public TKwMapRules {
 public:
  TConverterManager* GetConverterManager() const override {
    // One manager serves all instances, so changes a test makes to it remain for later tests.
    static TConverterManager manager;
    return &manager;
  }
};

}  // namespace fake
