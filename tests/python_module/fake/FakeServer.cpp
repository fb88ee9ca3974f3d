/*
 * Keeps tables, sessions and requested failures in one in-memory Server and puts the framework's
 * connection, command, record set and transaction classes on top of it. Prepare classifies a
 * statement by regular expression; Run then copies the rows its session sees into Result, or hands
 * changes to Server, which applies them at once or queues them under the session number. The
 * record set cuts Result into blocks for the framework. Connect, prepare, execute, fetch and
 * rollback ask TakeFailure whether to fail. Run needs a connected session and the kind and table
 * that Prepare has set.
 */
#include "FakeServer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <regex>

#include "base/KwErrors.h"
#include "conversion/KwTimeStamp.h"
#include "conversion/KwTimeStampVariant.h"
#include "memdata/MemData.Blob.h"
#include "memdata/MemData.Blocks.h"
#include "oracle/OraDataTypeMap.h"

namespace fakeserver {

namespace {

// Table names are stored and compared in this form, so "emp" and "EMP" are one table. The cast
// matters because toupper is undefined for a negative char.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Serves both the log and the WHERE comparison in Run. A value that cannot be converted becomes
// "?" instead of stopping the statement.
std::string Text(const Variant& v) {
  if (VarIsNull(v) || VarIsEmpty(v)) return "NULL";
  try {
    return VarToStr(v);
  } catch (const std::exception&) {
    return "?";
  }
}

}  // namespace

// ---------------------------------------------------------------- server

Server& Server::Instance() {
  static Server* server = new Server();  // process lifetime, like the module
  return *server;
}

void Server::Reset() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  tables_.clear();
  failures_.clear();
  log_.clear();
  // Sessions stay open and keep their numbers; only their queued changes go, so LiveSessions is
  // the same after a reset.
  for (auto& [session, ops] : pending_) ops.clear();
  ServerAutoCommit = true;
}

// Adding a name that exists replaces its columns and drops its committed rows, but changes already
// queued by sessions still apply on commit.
void Server::AddTable(const std::string& name, std::vector<Column> columns) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  Table& t = tables_[Upper(name)];
  t.Columns = std::move(columns);
  t.Rows.clear();
}

// Takes no lock and returns a pointer into tables_, so hold Lock for as long as the pointer is
// used.
Table* Server::FindTable(const std::string& name) {
  auto at = tables_.find(Upper(name));
  return at == tables_.end() ? nullptr : &at->second;
}

// The rows become committed data directly, without a session, and their width is not compared with
// the table's columns.
void Server::Insert(const std::string& name, std::vector<Row> rows) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  Table* t = FindTable(name);
  if (!t) throw Exception("no table " + name);
  for (Row& r : rows) t->Rows.push_back(std::move(r));
}

void Server::AddFailure(Failure failure) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  failures_.push_back(std::move(failure));
}

// The first matching entry in the order added wins. The pointer leads into failures_, so read it
// before another failure is added or Reset runs.
const Failure* Server::TakeFailure(const std::string& text, const std::string& phase, int64_t first, int64_t end) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  const std::string upper = Upper(text);
  for (Failure& f : failures_) {
    // Entries used up stay in the list with Times 0 and are passed over here; a Times of -1 is
    // never counted down and so never runs out.
    if (f.Phase != phase || f.Times == 0 || upper.find(Upper(f.Fragment)) == std::string::npos) continue;
    // For a fetch of rows 0 to 9 (first 0, end 10) a failure At 12 is left alone and still counted
    // for the block 10 to 19. Without a range, At is not tested and the caller must act on it.
    if (first >= 0 && f.At >= 0 && (f.At < first || f.At >= end)) continue;
    if (f.Times > 0) --f.Times;
    return &f;
  }
  return nullptr;
}

void Server::Log(std::string line) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  log_.push_back(std::move(line));
}

std::vector<std::string> Server::LogLines() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  return log_;
}

void Server::ClearLog() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  log_.clear();
}

int32_t Server::OpenSession() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  const int32_t s = nextSession_++;
  // Indexing creates the empty queue, and LiveSessions counts these entries.
  pending_[s];
  return s;
}

// Uncommitted changes vanish with the queue, which makes closing a session an implicit rollback.
void Server::CloseSession(int32_t session) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  pending_.erase(session);
}

int32_t Server::LiveSessions() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  return static_cast<int32_t>(pending_.size());
}

// Works on the committed tables or on the scratch copy made by Visible. The name in op must
// already be upper case; an unknown name creates a table without columns.
void Server::Apply(std::map<std::string, Table>& tables, const Op& op) {
  Table& t = tables[op.Table];
  if (op.DeleteAll)
    t.Rows.clear();
  else
    t.Rows.push_back(op.Values);
}

void Server::Change(int32_t session, const std::string& table, bool deleteAll, Row row, bool commit) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  Op op{Upper(table), deleteAll, std::move(row)};
  if (commit)
    Apply(tables_, op);
  else
    pending_[session].push_back(std::move(op));
}

// Replays the queue in the order the changes were made. A queued delete clears whatever is
// committed at this moment, including rows other sessions committed after the delete ran. The
// session must be open, since indexing would otherwise add an entry for it.
void Server::Commit(int32_t session) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  for (const Op& op : pending_[session]) Apply(tables_, op);
  pending_[session].clear();
}

void Server::Rollback(int32_t session) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  pending_[session].clear();
}

// Replays the session's queue over a copy, leaving committed data untouched. With 3 committed rows
// and a queued delete followed by an insert, the result is 1 row. An unknown table gives no rows.
std::vector<Row> Server::Visible(int32_t session, const std::string& table) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  const std::string name = Upper(table);
  std::map<std::string, Table> view;
  if (Table* t = FindTable(name)) view[name] = *t;
  for (const Op& op : pending_[session])
    if (op.Table == name) Apply(view, op);
  return view[name].Rows;
}

size_t Server::Committed(const std::string& table) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  Table* t = FindTable(table);
  return t ? t->Rows.size() : 0;
}

size_t Server::Pending(int32_t session) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  // Uses find, because indexing would register an unknown session as a live one.
  auto at = pending_.find(session);
  return at == pending_.end() ? 0 : at->second.size();
}

// ---------------------------------------------------------------- transaction

void FakeServerTransaction::StartTransaction() {
  Active = true;
  fakeserver::Server::Instance().Log("start " + std::to_string(connection_->Session()));
}

void FakeServerTransaction::Commit() {
  fakeserver::Server::Instance().Commit(connection_->Session());
  Active = false;
  fakeserver::Server::Instance().Log("commit " + std::to_string(connection_->Session()));
}

// Active is left as it was, so later changes in a running transaction go on being queued.
void FakeServerTransaction::CommitRetaining() {
  fakeserver::Server::Instance().Commit(connection_->Session());
  fakeserver::Server::Instance().Log("commit retaining " + std::to_string(connection_->Session()));
}

void FakeServerTransaction::Rollback() {
  // The text searched is the word ROLLBACK, so a test requests this with a matching fragment and
  // phase "execute". The throw comes first: the queue and Active are unchanged and no rollback is
  // logged.
  if (const Failure* f = fakeserver::Server::Instance().TakeFailure("ROLLBACK", "execute")) throw EKwError(f->Code, f->Message);
  fakeserver::Server::Instance().Rollback(connection_->Session());
  Active = false;
  fakeserver::Server::Instance().Log("rollback " + std::to_string(connection_->Session()));
}

TConverterManager* FakeMapRules::GetConverterManager() const { return &OraConverterManager(); }

// ---------------------------------------------------------------- command

FakeServerConnection* FakeServerCommand::Conn() const { return static_cast<FakeServerConnection*>(Connection); }

// A requested failure or a missing table in a SELECT throws before state_ is set. INSERT and
// DELETE do not check that their table exists.
void FakeServerCommand::Prepare() {
  fakeserver::Server& server = fakeserver::Server::Instance();
  if (const Failure* f = server.TakeFailure(UserSQL, "prepare")) {
    // A negative code stands for an internal check of the library that fails.
    if (f->Code < 0) throw EAssertionFailed(f->Message, "FakeServer", __LINE__);
    throw EKwError(f->Code, f->Message);
  }
  // The dot does not match a line break, so a select list split over lines leaves the statement as
  // Other.
  static const std::regex select(R"(^\s*SELECT\s+.+?\s+FROM\s+(\w+)(?:\s+WHERE\s+(\w+)\s*=\s*:\w+)?\s*$)",
                                 std::regex::icase);
  static const std::regex insert(R"(^\s*INSERT\s+INTO\s+(\w+)\s+VALUES\s*\(.*\)\s*$)", std::regex::icase);
  static const std::regex del(R"(^\s*DELETE\s+FROM\s+(\w+)\s*$)", std::regex::icase);
  std::smatch m;
  // The command may be prepared again with new text, so nothing of the former statement may
  // remain.
  kind_ = StatementKind::Other;
  table_.clear();
  whereColumn_.clear();
  if (std::regex_match(UserSQL, m, select)) {
    kind_ = StatementKind::Select;
    table_ = m[1];
    // An absent WHERE leaves this group unmatched, which converts to an empty string; Run takes
    // that as no filter.
    whereColumn_ = m[2];
    std::lock_guard<std::recursive_mutex> guard(server.Lock);
    if (!server.FindTable(table_)) throw EKwError(942, "ORA-00942: table or view does not exist");
  } else if (std::regex_match(UserSQL, m, insert)) {
    kind_ = StatementKind::Insert;
    table_ = m[1];
  } else if (std::regex_match(UserSQL, m, del)) {
    kind_ = StatementKind::Delete;
    table_ = m[1];
  }
  CommandType = kind_ == StatementKind::Select ? ctCursor : ctStatement;
  state_ = csPrepared;
  server.Log("prepare " + UserSQL);
}

void FakeServerCommand::Unprepare() {
  TKwCommand::Unprepare();
  CommandType = ctUnknown;
}

bool FakeServerCommand::GetProp(int32_t prop, Variant& value) {
  if (prop == 9) {
    value = Variant(RowsAffected);
    return true;
  }
  return TKwCommand::GetProp(prop, value);
}

// Builds the values of one iteration. Only a parameter holding several values is read at index; a
// single value is repeated for each iteration.
Row FakeServerCommand::ParamRow(int32_t index) {
  Row row;
  for (int32_t p = 0; p < Params.Count(); ++p) {
    TParamDesc* param = Params.GetItem(p);
    if (param->GetValueCount() > 1)
      row.push_back(param->GetItemNull(index) ? Variant::Null() : param->GetItemValue(index));
    else if (param->GetNull())
      row.push_back(Variant::Null());
    else if (param->IsObjectDataType() && param->GetObject())
      row.push_back(Variant(static_cast<TBlob*>(param->GetObject())->GetAsString()));
    else
      row.push_back(param->GetValue());
  }
  return row;
}

// Runs one statement for iters parameter sets starting at offset. The log line is written before
// the failure is looked up, so failing statements are logged too.
void FakeServerCommand::Run(int32_t iters, int32_t offset) {
  fakeserver::Server& server = fakeserver::Server::Instance();
  FakeServerConnection* conn = Conn();
  if (!conn || !conn->GetConnected()) throw EKwError(3114, "ORA-03114: not connected to ORACLE");
  std::string line = "execute " + UserSQL;
  if (iters != 1) line += " iters=" + std::to_string(iters);
  for (int32_t i = offset; i < offset + iters; ++i) {
    const Row row = ParamRow(i);
    if (row.empty()) continue;
    line += " [";
    for (size_t c = 0; c < row.size(); ++c) line += (c ? ", " : "") + Text(row[c]);
    line += "]";
  }
  // Shows the connection's option only; an active transaction still holds the changes of a line
  // marked autocommit.
  line += conn->AutoCommit ? " autocommit" : " held";
  server.Log(line);
  const Failure* failure = server.TakeFailure(UserSQL, "execute");
  // Without a failure all iterations run. With iters 5 and At 2, iterations 0 and 1 run,
  // RowsAffected is 2, and then the error is thrown; At -1 becomes 0, so none run.
  const int32_t failAt = failure ? std::max(failure->At, 0) : iters;
  RowsAffected = 0;
  const bool commit = conn->AutoCommit && !conn->GetInternalTransaction()->GetActive() && !failure;
  if (kind_ == StatementKind::Select) {
    if (failure) throw EKwError(failure->Code, failure->Message);
    std::vector<Row> rows = server.Visible(conn->Session(), table_);
    Result.clear();
    if (!whereColumn_.empty()) {
      std::lock_guard<std::recursive_mutex> guard(server.Lock);
      const Table* t = server.FindTable(table_);
      // One past the last column means not found; rows no wider than the column list then fail the
      // test below and the result is empty.
      size_t column = t->Columns.size();
      for (size_t c = 0; c < t->Columns.size(); ++c)
        if (Upper(t->Columns[c].Name) == Upper(whereColumn_)) column = c;
      // The first parameter is the key. Values are compared as text, so the number 1 equals the
      // string "1" and a null key matches null cells.
      const Row key = ParamRow(offset);
      for (Row& r : rows)
        if (column < r.size() && !key.empty() && Text(r[column]) == Text(key[0])) Result.push_back(std::move(r));
    } else {
      Result = std::move(rows);
    }
    // This state keeps ExecuteAndFetch from running the query a second time.
    state_ = csExecuted;
    return;
  }
  // A server whose implicit transaction is a started one runs a statement
  // outside a transaction atomically: a failure keeps none of its rows.
  const bool atomic = !server.ServerAutoCommit && conn->AutoCommit && !conn->GetInternalTransaction()->GetActive();
  for (int32_t i = 0; i < iters && i < failAt && !(failure && atomic); ++i) {
    if (kind_ == StatementKind::Insert) {
      server.Change(conn->Session(), table_, false, ParamRow(offset + i), commit);
      ++RowsAffected;
    } else if (kind_ == StatementKind::Delete) {
      // Count before deleting. With 3 rows and 2 iterations the first adds 3 and the second sees
      // an empty table and adds 0.
      RowsAffected += static_cast<int32_t>(server.Visible(conn->Session(), table_).size());
      server.Change(conn->Session(), table_, true, Row(), commit);
    }
  }
  if (failure) throw EKwError(failure->Code, failure->Message);
  state_ = csPrepared;
}

// ---------------------------------------------------------------- record set

FakeServerRecordSet::~FakeServerRecordSet() {
  // An exception leaving a destructor would end the program, so it is swallowed.
  try {
    Close();
  } catch (...) {
  }
}

void FakeServerRecordSet::InternalPrepare() { Cmd()->Prepare(); }

// Describes every column of the table in table order, whatever the select list says, because Run
// also returns whole rows.
void FakeServerRecordSet::InternalCreateFieldDescs() {
  fakeserver::Server& server = fakeserver::Server::Instance();
  std::lock_guard<std::recursive_mutex> guard(server.Lock);
  const Table* t = server.FindTable(Cmd()->TableName());
  if (!t) return;
  for (size_t i = 0; i < t->Columns.size(); ++i) {
    const Column& c = t->Columns[i];
    std::unique_ptr<TFieldDesc> f = NewFieldDesc();
    // Points into f, so it must not outlive this pass: Fields takes ownership at the end.
    auto* kf = static_cast<TKwFieldDesc*>(f.get());
    f->Name = c.Name;
    f->ActualName = c.Name;
    f->SetDataType(c.Type);
    f->Length = c.Length;
    f->Scale = c.Scale;
    f->Size = GetBufferSize(c.Type, c.Length);
    f->FieldNo = static_cast<uint16_t>(i + 1);
    f->Required = c.Required;
    f->Fixed = c.Type == dtFixedAnsiChar || c.Type == dtFixedWideChar || c.DBType == 101 || c.DBType == 103;
    kf->DBType = c.DBType;
    kf->DBLength = c.Length;
    kf->DBScale = c.Scale;
    Fields->Add(std::move(f));
  }
}

// Starts reading Result from its first row again. Fields must be described before fetching, since
// FetchBlock writes records through them.
void FakeServerRecordSet::ExecuteAndFetch(bool reexecute) {
  next_ = 0;
  if (Cmd()->GetCursorState() < csExecuted) ExecCommand();
  if (NeedDescribeFields()) InitFields();
  if (FetchAllOption && !UniDirectional)
    FetchAll();
  else
    Fetch(false);
  (void)reexecute;
}

// Copies the next FetchRows rows of Result into a new block. With 25 rows and FetchRows 10, the
// blocks hold 10, 10 and 5 rows; the third sets csFetched and a further call returns false.
bool FakeServerRecordSet::FetchBlock(bool fetchBack) {
  if (fetchBack) return false;
  FakeServerCommand* cmd = Cmd();
  const std::vector<Row>& rows = cmd->Result;
  const size_t n = static_cast<size_t>(FetchRows);
  const size_t end = std::min(rows.size(), next_ + n);
  if (next_ >= end) {
    cmd->SetCursorState(csFetched);
    return false;
  }
  // Checked before the block is allocated and before next_ moves, so a failed fetch holds no
  // memory and can be tried again at the same row.
  if (const Failure* f = fakeserver::Server::Instance().TakeFailure(cmd->UserSQL, "fetch", static_cast<int64_t>(next_),
                                                                   static_cast<int64_t>(end)))
    throw EKwError(f->Code, f->Message);
  PBlockHeader block = nullptr;
  BlockManager->AllocBlock(block, static_cast<uint16_t>(n));
  for (size_t i = 0; i < n; ++i)
    std::memset(ItemRecord(BlockManager->ItemAt(block, static_cast<int32_t>(i))), 0, static_cast<size_t>(RecordSize));
  int32_t count = 0;
  try {
    for (size_t r = next_; r < end; ++r, ++count) {
      void* rec = ItemRecord(BlockManager->ItemAt(block, count));
      InitRecord(rec);
      CreateComplexFields(rec, true);
      // Both limits count: cells beyond the fields are ignored, and fields beyond a short row stay
      // as InitRecord left them, like null cells.
      for (int32_t c = 0; c < Fields->Count() && static_cast<size_t>(c) < rows[r].size(); ++c) {
        const Variant& v = rows[r][static_cast<size_t>(c)];
        if (VarIsNull(v) || VarIsEmpty(v)) continue;
        TFieldDesc* field = Fields->Items(c);
        if (field->DataType() == dtSQLTimeStampOffset) {
          // The store's variant access keeps no zone: the image is written.
          const TSQLTimeStampOffset value = VarToSQLTimeStampOffset(v);
          std::memcpy(FieldValuePtr(field, rec), &value, sizeof value);
          SetNull(field, rec, false);
        } else {
          PutFieldAsVariant(field, rec, v);
        }
      }
    }
  } catch (...) {
    // The block is handed over only by AddFetchedBlock, so until then an error must release it
    // here.
    BlockManager->FreeBlock(block);
    throw;
  }
  next_ = end;
  cmd->SetCursorState(end >= rows.size() ? csFetched : csFetching);
  AddFetchedBlock(block, count, false);
  return true;
}

// ---------------------------------------------------------------- connection

FakeServerConnection::FakeServerConnection() { AutoCommit = true; }

FakeServerConnection::~FakeServerConnection() {
  try {
    Disconnect();
  } catch (...) {
  }
}

std::unique_ptr<TKwRecordSet> FakeServerConnection::NewRecordSet() { return std::make_unique<FakeServerRecordSet>(); }

void FakeServerConnection::Connect(const std::string& connectString) {
  if (Connected) return;
  fakeserver::Server& server = fakeserver::Server::Instance();
  // Tested before OpenSession, so a refused connection leaves no live session behind.
  if (const Failure* f = server.TakeFailure(Username, "connect")) throw EKwError(f->Code, f->Message);
  session_ = server.OpenSession();
  Connected = true;
  TKwConnection::Connect(connectString);
  server.Log("connect " + std::to_string(session_) + " " + Username);
}

// Closing the session discards its queued changes. session_ keeps its number for the log line, and
// a repeated call does nothing.
void FakeServerConnection::Disconnect() {
  if (!Connected) return;
  fakeserver::Server& server = fakeserver::Server::Instance();
  server.CloseSession(session_);
  Connected = false;
  server.Log("disconnect " + std::to_string(session_));
}

void FakeServerConnectionStringBuilder::InitParams() {
  AddParam(ppNormal, "User ID", {"User", "UserName", "UID"}, 1, cptString, Variant(std::string()));
  AddParam(ppNormal, "Password", {"PWD"}, 2, cptString, Variant(std::string()));
}

}  // namespace fakeserver
