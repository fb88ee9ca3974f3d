// Statement state, prepare, execute, fetch, close and attributes.
#include "oracle/direct/OraNetStatement.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "base/KwErrors.h"
#include "base/KwTextUtils.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetBindWriter.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetOptions.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSession.h"
#include "oracle/direct/OraNetSqlScanner.h"
#include "oracle/direct/OraNetStatementCalls.h"
#include "oracle/direct/OraNetText.h"
#include "base/CLRClasses.Encoding.h"
#include "base/KwUtf.h"

namespace kw {
namespace {

// Only the first keyword decides: WITH counts as a query and MERGE as an update, and whatever is
// not listed, an empty text included, becomes skOther. The kind later picks the call style, the
// treatment of repeated placeholders and whether a block runs row by row.
uint16_t KindOfKeyword(const TNetSqlLexeme& word) {
  if (word.IsWord("SELECT") || word.IsWord("WITH")) return skSelect;
  if (word.IsWord("UPDATE") || word.IsWord("MERGE")) return skUpdate;
  if (word.IsWord("DELETE")) return skDelete;
  if (word.IsWord("INSERT")) return skInsert;
  if (word.IsWord("CREATE")) return skCreate;
  if (word.IsWord("ALTER")) return skAlter;
  if (word.IsWord("BEGIN")) return skBegin;
  if (word.IsWord("DECLARE")) return skDeclare;
  if (word.IsWord("EXPLAIN")) return skExplain;
  return skOther;
}


// One span of sql_ to replace, Stop being one past its end. Items are collected in scan order, so
// they ascend and do not overlap; the rewrite copies the text between them and relies on that.
// Bind is null for an N literal.
struct RewriteItem {
  size_t Start, Stop;
  int Flag;  // 0 placeholder, 1 N literal
  TNetBindParam* Bind;
};

// The content of an N literal as a U literal: units above 127 as \XXXX.
std::string ULiteralContent(const std::string& content) {
  // Works on UTF-16 units, four hex digits each: unit 0x00E9 gives the digits 0, 0, E, 9 and so
  // \00E9, and a backslash becomes \005C. Doubled quotes pass through unchanged, so the result can
  // stand between quotes again.
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char16_t u : ConvertAnsiToWide(content)) {
    // Above 127, and the escape character itself, as \XXXX.
    if (u > 127 || u == u'\\') {
      out.push_back('\\');
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(u >> shift) & 15]);
    } else {
      out.push_back(char(u));
    }
  }
  return out;
}

}  // namespace

// The statement starts with a session reference of its own that holds no session, so HasSession
// can be asked before any execute; TakeSession swaps it for the one of the service context.
TNetStatement::TNetStatement(TNetEnvHandle* env)
    : TNetHandle(env), env_(env), sessionRef_(new TNetSessionRef(nullptr)) {
  sessionTimeZone_.RegionIndex = -1;
}

TNetStatement::~TNetStatement() {
  if (parent_ != nullptr) {
    // The parent owns this object through a unique_ptr. The pointer is released first, since
    // erasing it as it stands would delete the object a second time; the emptied entry is then
    // removed from the list.
    for (auto& c : parent_->children_)
      if (c.get() == this) (void)c.release();
    auto& list = parent_->children_;
    list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
  }
  // Children are cut loose before they are destroyed, otherwise each child's destructor would edit
  // children_ while it is being cleared.
  for (auto& c : children_) c->parent_ = nullptr;
  children_.clear();
  if (cursorId_ != 0 && sessionRef_->HasSession() && sessionRef_->Session()->IsConnected()) {
    // An exception must not leave a destructor, so a failed close is dropped here; there is no
    // error handle to report it to either.
    try {
      CloseCursor(nullptr);
    } catch (...) {
    }
  }
  rowBuffer_.Reset();
  ClearLists();
  sessionRef_->Release();
  session_ = nullptr;
}

// With a context and a session the context translates the exception. Without them the error handle
// is filled directly: a database error keeps its own code and message, anything else gets -1 and a
// "NET: " prefix. A null handle is allowed, and the status is then still -1.
int32_t TNetStatement::ToError(const std::exception& e, TNetErrorHandle* error) {
  int32_t status = -1;
  if (context_ != nullptr && sessionRef_->HasSession()) {
    status = context_->ExceptionToError(e, error, nullptr);
    // What is left of a broken reply must not block the next request.
    sessionRef_->Session()->Ttc().SkipReceived();
  } else if (error != nullptr) {
    const auto* db = dynamic_cast<const EDBError*>(&e);
    error->LastCode = db ? db->ErrorCode() : -1;
    error->LastMessage = db ? db->Message() : "NET: " + UserErrorText(e);
  }
  return status;
}

// The other bind lists and the name map hold plain pointers into binds_, which owns the objects,
// so binds_ is cleared last. The row plans are made again because columns and defines are gone.
void TNetStatement::ClearLists() {
  returnBinds_.clear();
  DropColumns();
  defines_.clear();
  rows_.Replan();
  describeChanged_ = false;
  uniqueBinds_.clear();
  positionalBinds_.clear();
  allBinds_.clear();
  bindNames_.clear();
  binds_.clear();
}

// The converted text is cached under the text and a mode of two bits: UTF-16 environment adds 1,
// Unicode character set adds 2, so both together give 3. The reference returned is good until a
// later call converts again.
const TBytes& TNetStatement::SqlServerBytes(bool unicodeCharset) {
  const bool utf16 = env_ != nullptr && env_->Utf16Mode;
  const int8_t mode = int8_t((utf16 ? 1 : 0) | (unicodeCharset ? 2 : 0));
  if (mode != sqlBytesMode_ || sqlBytesOf_ != sql_) {
    // The cache is marked invalid during the conversion, so an exception halfway cannot leave old
    // bytes that look current.
    sqlBytesMode_ = -1;
    sqlBytes_ = StringToServerBytes(utf16, unicodeCharset, sql_);
    sqlBytesOf_ = sql_;
    sqlBytesMode_ = mode;
  }
  return sqlBytes_;
}

TNetSession& TNetStatement::GetLiveSession() {
  if (!sessionRef_->HasSession()) RaiseOraError(oraPacketWriterFailure);
  return *sessionRef_->Session();
}

// Shares the counted session reference of the context and gives up the one held so far; when it is
// already shared the count stays as it is. tookSession_ lets later calls tell a session that was
// lost from one that was never taken.
void TNetStatement::TakeSession() {
  if (context_ == nullptr) RaiseOraError(oraPacketWriterFailure);
  TNetSessionRef* shared = context_->SessionRef();
  if (shared != sessionRef_) {
    shared->AddRef();
    sessionRef_->Release();
    sessionRef_ = shared;
  }
  session_ = &context_->GetSession();
  sessionTimeZone_ = context_->SessionTimeZone;
  tookSession_ = true;
}

// A cursor id without a session has two causes. A cursor set by AttachCursor has not taken its
// session yet, and DescribeOnly takes it and reads the columns. A statement that had taken one has
// lost it, which is an error.
int32_t TNetStatement::DescribeIfNoSession(TNetErrorHandle* error) {
  if (cursorId_ == 0 || sessionRef_->HasSession()) return 0;
  if (tookSession_) RaiseOraError(oraPacketWriterFailure);
  return DescribeOnly(error);
}

// Giving up the cursor also resets the state, so the state attribute no longer reports an executed
// or fully fetched statement.
void TNetStatement::SetCursorId(int32_t id) {
  cursorId_ = id;
  if (id == 0) state_ = 1;
}

// Only the context is noted, no session is taken and nothing is sent. The first Fetch or parameter
// count does both through DescribeIfNoSession.
void TNetStatement::AttachCursor(TNetServiceContext* context, int32_t id) {
  SetCursorId(id);
  context_ = context;
  if (id != 0) state_ = OCI_STMT_STATE_EXECUTED;
}

// ---- binds and defines into a request: through the bind writer ----

void TNetStatement::WriteParamMetadata(TNetParam& p, bool isBind, const TNetParam* column) {
  TNetBindWriter(*context_, GetLiveSession().Ttc(), kind_, ioVector_, bindImage_, textEncodings_, bindPlan_)
      .WriteMetadata(p, isBind, column);
}

// Each call writes the row at bindRow_ and moves on by one. Execute sets the counter to the row
// offset, so the rows of an array go out in order over successive calls.
void TNetStatement::WriteBindRow(const Binds& binds) {
  TNetBindWriter(*context_, GetLiveSession().Ttc(), kind_, ioVector_, bindImage_, textEncodings_, bindPlan_).WriteRow(binds, uint32_t(bindRow_));
  ++bindRow_;
}

// ---- prepare ----

int32_t TNetStatement::Prepare(TNetErrorHandle* error) {
  // Works on the text alone and sends nothing. A first pass finds the kind and a RETURNING clause,
  // a second collects placeholders and N literals, and the text is then rewritten where needed.
  // Earlier bind and define handles die with ClearLists.
  try {
    ClearLists();
    rowBuffer_.Reset();
    parsed_ = false;
    returning_ = false;
    reexecuteReady_ = false;

    TNetSqlScanner scan(sql_);
    TNetSqlLexeme l = scan.Next();
    while (l.Kind == TNetSqlLexeme::Symbol && l.Text == "(") l = scan.Next();
    // Leading parentheses were passed over, so "((select" is still a query.
    kind_ = KindOfKeyword(l);

    if (kind_ == skUpdate || kind_ == skDelete || kind_ == skInsert) {
      bool found = false;
      for (TNetSqlLexeme x = scan.Next(); x.Kind != TNetSqlLexeme::End && !found; x = scan.Next())
        found = x.IsWord("RETURNING");
      if (found) {
        // Without a service context yet (OCIStmtPrepare) the new call style
        // is taken; an execute on an older server wraps the text then.
        if (context_ == nullptr || context_->UsesNewCallStyle()) {
          returning_ = true;
        } else {
          kind_ = skBegin;
          // The assignment ends the use of the first scanner and its lexemes, which are views into
          // the old text; the second pass starts a scanner of its own. As a block, the statement
          // shares one bind among repeated names.
          sql_ = "begin " + sql_ + "; end;";
        }
      }
    }

    const bool plsql = kind_ == skBegin || kind_ == skDeclare;
    // N literals are rewritten only when the environment asks for it and the server version is
    // known to be at least 10000. Without a context yet, they stay as written.
    const bool nLiterals = env_ != nullptr && env_->NationalLiterals && context_ != nullptr &&
                           context_->ServerVersion >= 10000;
    std::vector<RewriteItem> items;
    bool quotedPlaceholders = false, nLiteralSeen = false;
    TNetSqlScanner all(sql_);
    TNetSqlLexeme prev;
    int returningState = 0;  // 1 after RETURNING, 2 after its INTO
    for (TNetSqlLexeme x = all.Next(); x.Kind != TNetSqlLexeme::End; prev = x, x = all.Next()) {
      // Names such as :new and :old in a trigger body are not binds, so collecting stops at either
      // word, wherever it stands. N literals after it stay as written too.
      if (x.IsWord("CREATE") || x.IsWord("TRIGGER")) break;
      if (returning_) {
        // Two steps keep the INTO of "insert into" apart. In "insert into t values (:a) returning
        // id into :b" the first INTO is met in state 0 and ignored, the second moves the state to
        // 2, and only :b becomes a return bind.
        if (x.IsWord("RETURNING") || x.IsWord("RETURN")) returningState = 1;
        if (x.IsWord("INTO") && returningState == 1) returningState = 2;
      }
      if (x.Kind == TNetSqlLexeme::Symbol && x.Text == ":") {
        TNetSqlLexeme name = all.Next();
        // A colon before anything else is no placeholder. The lexeme read ahead takes the colon's
        // place as the current one, and the scan goes on after it.
        if (name.Kind != TNetSqlLexeme::Word && name.Kind != TNetSqlLexeme::Number &&
            name.Kind != TNetSqlLexeme::QuotedName) {
          prev = x;
          x = name;
          if (x.Kind == TNetSqlLexeme::End) break;
          continue;
        }
        // The key is the upper-case name, so :id and :ID are one name; the parameter itself keeps
        // the spelling of its occurrence.
        auto slot = bindNames_.try_emplace(UpperCase(name.Text), TBindName{nullptr, nullptr});
        TNetBindParam* found = slot.second ? nullptr : slot.first->second.First;
        TNetBindParam* target = found;
        // SQL makes a parameter for each occurrence, PL/SQL one for each name. For ":a, :b, :a"
        // SQL gets three entries in allBinds_ and two in uniqueBinds_, with the second :a chained
        // to the first. PL/SQL gets two in both, and positions 1 and 3 of positionalBinds_ are the
        // same object.
        if (found == nullptr || !plsql) {
          binds_.push_back(std::make_unique<TNetBindParam>(this));
          target = binds_.back().get();
          target->Name = std::string(name.Text);
          target->Index = uint32_t(allBinds_.size());
          allBinds_.push_back(target);
          if (found == nullptr) {
            uniqueBinds_.push_back(target);
            slot.first->second.First = target;
          } else {
            // SQL: a repeated name is a bind of its own, bound with the first.
            slot.first->second.Last->NextSameName = target;
          }
          slot.first->second.Last = target;
        }
        positionalBinds_.push_back(target);
        if (returningState == 2) returnBinds_.push_back(target);
        if (plsql) {
          items.push_back({x.Start, name.Stop, 0, found ? found : target});
          if (name.Kind == TNetSqlLexeme::QuotedName) quotedPlaceholders = true;
        }
        prev = name;
        continue;
      }
      // The N must touch the literal, and the literal must open with a plain quote; a word N
      // followed by a blank is left alone.
      if (x.Kind == TNetSqlLexeme::String && prev.IsWord("N") &&
          prev.Stop == x.Start && !x.Text.empty() && x.Text[0] == '\'' && nLiterals) {
        items.push_back({prev.Start, x.Stop, 1, nullptr});
        nLiteralSeen = true;
      }
    }

    // Plain placeholders alone need no rewrite. They were collected all the same, because a quoted
    // one found later changes the naming of all of them.
    if (!items.empty() && (nLiteralSeen || quotedPlaceholders)) {
      std::string out;
      size_t at = 0;
      for (const RewriteItem& it : items) {
        out.append(sql_, at, it.Start - at);
        if (it.Flag == 1) {
          // N'...' -> U'...'
          std::string content = sql_.substr(it.Start + 2, it.Stop - it.Start - 3);
          // The span covers N, both quotes and the content: N'abc' has length 6, so the content
          // starts at 2 and has length 6 - 3 = 3.
          out += "U'" + ULiteralContent(content) + "'";
        } else if (quotedPlaceholders) {
          // One quoted placeholder renames every one in the block by its bind number, so :"x y"
          // and :a become :p1 and :p2 and no kept name can clash. bindNames_ still holds the
          // original names, so the caller binds by those.
          out += ":p" + std::to_string(it.Bind->Index + 1);
        } else {
          out.append(sql_, it.Start, it.Stop - it.Start);
        }
        at = it.Stop;
      }
      out.append(sql_, at, std::string::npos);
      sql_ = out;
    }

    // This range test leans on the order of the kind constants. Blocks lie outside it and keep
    // their last semicolon, which belongs to their syntax. A blank takes the semicolon's place, so
    // the text keeps its length.
    if (kind_ >= skSelect && kind_ <= skInsert) {
      size_t e = sql_.size();
      while (e > 0 && sql_[e - 1] == ' ') --e;
      if (e > 0 && sql_[e - 1] == ';') sql_[e - 1] = ' ';
    }
    return 0;
  } catch (const std::exception& e) {
    return ToError(e, error);
  }
}

// ---- binds and defines ----

namespace {
// Only the caller's pointers are kept; the memory behind them is used at execute or fetch and must
// live until then. With a size of 22 the elements lie at offsets 0, 22 and 44. A negative size
// counts as 0, and a return code array set earlier is forgotten.
void Attach(TNetParam& p, void* value, int32_t valueSize, uint16_t type, void* indicator, uint16_t* length) {
  p.Value = value;
  p.ValueSize = valueSize > 0 ? uint32_t(valueSize) : 0;
  p.DataType = type;
  p.Indicator = static_cast<int16_t*>(indicator);
  p.Length = length;
  // Consecutive elements unless array-of-struct strides are set later.
  p.ValueSkip = p.ValueSize;
  p.IndicatorSkip = sizeof(int16_t);
  p.LengthSkip = sizeof(uint16_t);
  p.ReturnCode = nullptr;
  p.ReturnCodeSkip = sizeof(uint16_t);
}
}  // namespace

// Positions count from 1 over the occurrences in the text. In SQL this binds that one occurrence
// only, even when its name is repeated, unlike BindByName.
int32_t TNetStatement::BindByPos(TNetBindParam** bind, TNetErrorHandle* error, uint32_t position, void* value,
                                 int32_t valueSize, uint16_t type, void* indicator, uint16_t* length,
                                 uint32_t maxElements, uint32_t* currentElements) {
  if (position == 0 || position > positionalBinds_.size()) {
    if (error) {
      error->Set(oraIllegalVariable);
    }
    return -1;
  }
  TNetBindParam* p = positionalBinds_[position - 1];
  Attach(*p, value, valueSize, type, indicator, length);
  p->MaxArrayElements = maxElements;
  p->CurrentElements = currentElements;
  p->CharsetId = 0;
  p->CharsetForm = 0;
  if (bind) *bind = p;
  // The short re-execute call is not handed the bind list, so after a new bind the next execute
  // must take the full call.
  reexecuteReady_ = false;
  return 0;
}

// The leading colon is optional and case does not matter. The handle given back is that of the
// first occurrence.
int32_t TNetStatement::BindByName(TNetBindParam** bind, TNetErrorHandle* error, std::string text, void* value,
                                  int32_t valueSize, uint16_t type, void* indicator, uint16_t* length,
                                  uint32_t maxElements, uint32_t* currentElements) {
  if (!text.empty() && text[0] == ':') text.erase(0, 1);
  const auto slot = bindNames_.find(UpperCase(text));
  if (slot == bindNames_.end()) {
    if (error) {
      error->Set(oraIllegalVariable);
    }
    return -1;
  }
  // Every occurrence of the name takes the value.
  for (TNetBindParam* b = slot->second.First; b != nullptr; b = b->NextSameName) {
    Attach(*b, value, valueSize, type, indicator, length);
    b->MaxArrayElements = maxElements;
    b->CurrentElements = currentElements;
    b->CharsetId = 0;
    b->CharsetForm = 0;
  }
  if (bind) *bind = slot->second.First;
  reexecuteReady_ = false;
  return 0;
}

// The position is not checked against the columns, which may not be known yet. Defining position 3
// first leaves slots 1 and 2 empty, so users of defines_ must expect null entries. A position
// defined again keeps its handle.
int32_t TNetStatement::DefineByPos(TNetDefineParam** define, TNetErrorHandle* error, uint32_t position, void* value,
                                   int32_t valueSize, uint16_t type, void* indicator, uint16_t* length) {
  if (position == 0) {
    if (error) {
      error->Set(oraIllegalVariable);
    }
    return -1;
  }
  // One slot per column at the first define, not one more per define.
  if (defines_.size() < position) {
    defines_.reserve(std::max<size_t>(position, columns_.size()));
    defines_.resize(position);
  }
  auto& slot = defines_[position - 1];
  if (!slot) slot = std::make_unique<TNetDefineParam>(this);
  Attach(*slot, value, valueSize, type, indicator, length);
  slot->Packed = false;
  slot->Store.SetOwner(nullptr);
  rows_.Replan();
  if (define) *define = slot.get();
  reexecuteReady_ = false;
  describeChanged_ = false;  // the caller defines for the new columns
  return 0;
}

// ---- execute ----

int32_t TNetStatement::Execute(TNetErrorHandle* error, uint32_t iterations, uint32_t rowOffset, uint32_t mode) {
  try {
    TakeSession();
    // This is the wrapping that Prepare put off for want of a context. The return binds become
    // ordinary binds of the block, and the changed text has to be parsed again.
    if (returning_ && !context_->UsesNewCallStyle()) {
      kind_ = skBegin;
      sql_ = "begin " + sql_ + "; end;";
      returning_ = false;
      returnBinds_.clear();
      parsed_ = false;
    }
    // A placeholder never bound would leave the server waiting for its value.
    for (TNetBindParam* b : allBinds_)
      if (b->DataType == 0 && b->Value == nullptr && b->Indicator == nullptr) RaiseOraError(oraNotAllBound);
    // Statements left by an earlier execute are destroyed here, so handles to them end with this
    // call.
    for (auto& c : children_) c->parent_ = nullptr;
    children_.clear();
    // Zero iterations, usual for a query, count as one from offset 0. Otherwise iterations is the
    // end of the range, not a length: 10 with offset 4 covers rows 4 to 9.
    if (iterations == 0) {
      iterations_ = 1;
      rowOffset_ = 0;
    } else {
      iterations_ = int32_t(iterations);
      rowOffset_ = int32_t(rowOffset);
    }
    bindRows_ = iterations_;
    uint32_t options = (mode & OCI_COMMIT_ON_SUCCESS) ? uint32_t(ttc::execCommit) : 0u;
    if (mode & OCI_BATCH_ERRORS) options |= ttc::execBatchErrors;
    rows_.StartCall(0, rowOffset_, true);
    bindRow_ = rowOffset_;
    textEncodings_ = TNetTextEncodings();  // looked up again for this call
    bindPlan_.Binds = nullptr;              // made again for this call
    rowBuffer_.Clear();
    executeRows_ = false;
    columnTypedRows_ = false;

    // The context decides for queries and for DDL and unclassified statements; DML, blocks and
    // EXPLAIN go combined whenever the new call style is in use.
    bool combined;
    if (!context_->UsesNewCallStyle())
      combined = false;
    else if (kind_ == skOther || kind_ == skCreate || kind_ == skAlter)
      combined = context_->UseCombinedDMLCall();
    else if (kind_ == skSelect)
      combined = context_->UseCombinedQueryCall();
    else
      combined = true;

    int32_t status = 0;
    TNetTtc& s = GetLiveSession().Ttc();
    if (combined) {
      callMode_ = ttc::callCombined;
      options |= ttc::execExecute;
      int32_t runs = 1;
      if (kind_ == skBegin || kind_ == skDeclare) {
        // A block runs once for each bind row: 5 iterations from offset 2 make 3 runs. The runs
        // are counted before iterations_ drops to 1, and bindRow_ is not reset between them.
        runs = std::max(1, iterations_ - rowOffset_);
        iterations_ = 1;
      }
      // A query run before its defines exist brings its first rows with it
      // (the prefetch count), in the columns' own types.
      // So does one whose defines are of columns that changed since.
      executeRows_ = kind_ == skSelect && rowBuffer_.PrefetchRows > 0 && (defines_.empty() || describeChanged_);
      for (int32_t run = 0; run < runs; ++run) {
        if (!parsed_ || executeRows_) {
          const uint32_t o = (parsed_ ? options : options | ttc::execParse) | (executeRows_ ? uint32_t(ttc::execFetch) : 0u);
          status = TNetExecuteCall(*this, o, !parsed_, nullptr, &allBinds_, o, nullptr, &ReplyBinds()).Run(error);
          if (executeRows_) status = KeepExecuteRows(status);
        } else {
          // The short call needs an earlier execute with the same binds, a level of at least 9 and
          // no defines; otherwise binds and defines go out in full.
          if (reexecuteReady_ && s.TtcLevel() >= 9 && defines_.empty())
            status = TNetReexecuteCall(*this, options, &defines_, &ReplyBinds()).Run(error);
          else
            status = TNetExecuteCall(*this, options, false, &defines_, &allBinds_, options, &defines_, &ReplyBinds())
                         .Run(error);
          if (describeChanged_) {
            // The defines of the old columns go; the caller defines anew.
            if (defines_.size() > columns_.size()) defines_.resize(columns_.size());
            rows_.Replan();
            status = KeepExecuteRows(status);
          } else if (rowBuffer_.Active && (status == OCI_SUCCESS || status == OCI_NO_DATA)) {
            // The end of the rows is not an outcome of the execute: it waits in the row buffer
            // until the fetches have used up the rows.
            rowBuffer_.Status = status;
            status = OCI_SUCCESS;
          }
        }
        if (cursorId_ > 0) {
          parsed_ = true;
          reexecuteReady_ = true;
        }
        // Success with information (1) lets the next run go on; any other status ends the loop,
        // and the remaining bind rows of a block are not run.
        if (status != 0 && status != 1) break;
      }
    } else {
      // A cursor parsed in combined mode is not reused as parsed here: the change of mode forces a
      // new parse.
      if (callMode_ != ttc::callSeparate) {
        parsed_ = false;
        callMode_ = ttc::callSeparate;
      }
      if (cursorId_ == 0 && (!context_->UsesNewCallStyle() || kind_ == skSelect)) {
        status = TNetOpenCursorCall(*this).Run(error);
        if (status != 0) return status;
      }
      if (kind_ == skSelect && iterations_ - rowOffset_ > 1) options |= ttc::execFetch;
      options |= ttc::execExecute;
      const uint32_t o = parsed_ ? options : options | ttc::execParse;
      status = TNetExecuteCall(*this, o, !parsed_, nullptr, &allBinds_, o, nullptr, &ReplyBinds()).Run(error);
      if (cursorId_ > 0) parsed_ = true;
    }

    if (status == 0) {
      // Command type 3 alone keeps its columns; for others they are dropped, so the parameter
      // count is 0. Old protocols describe after each execute, newer ones only when no columns are
      // held.
      if (commandType_ == 3) {
        if (context_->ProtocolVersion < ttc::kProtocolNumber80) {
          DropColumns();
          status = DescribeInBatches(error);
        } else if (columns_.empty()) {
          status = TNetDescribeQueryCall(*this).Run(error);
        }
      } else {
        DropColumns();
      }
    }
    return ReportTruncation(status, error);
  } catch (const std::exception& e) {
    return ToError(e, error);
  }
}

// The rows of a query's execute wait in the row buffer for the first fetch,
// with the end of the rows when it came.
int32_t TNetStatement::KeepExecuteRows(int32_t status) {
  rows_.Replan();  // those of the empty slots
  if (status != OCI_SUCCESS && status != OCI_SUCCESS_WITH_INFO && status != OCI_NO_DATA) {
    executeRows_ = false;
    rowBuffer_.Clear();
    return status;
  }
  // An empty buffer has two meanings: without OCI_NO_DATA the rows are still to be fetched, with
  // it the result is empty.
  if (rowBuffer_.Rows.empty()) {
    if (status != OCI_NO_DATA) {
      // No rows came (the server keeps them for the fetch): the fetches go
      // as after any execute.
      executeRows_ = false;
      return status;
    }
    // Only the end came: the buffer keeps it for the first fetch.
    columnSlots_.clear();
    columnSlots_.resize(columns_.size());
    rowBuffer_.Start(&columnSlots_);
  }
  // If the execute brought 3 rows and the end, the caller sees OCI_SUCCESS now, and the stored
  // OCI_NO_DATA comes out once the 3 rows are delivered.
  rowBuffer_.Status = status == OCI_NO_DATA ? OCI_NO_DATA : OCI_SUCCESS;
  return status == OCI_NO_DATA ? OCI_SUCCESS : status;
}

// Truncation is looked at only after plain success, so it never hides an error or the end of the
// rows.
int32_t TNetStatement::ReportTruncation(int32_t status, TNetErrorHandle* error) {
  if (status != OCI_SUCCESS || !rows_.TakeTruncation()) return status;
  if (error != nullptr) error->Set(oraTruncationOrNull);
  return OCI_SUCCESS_WITH_INFO;
}

// ---- describe ----

int32_t TNetStatement::DescribeInBatches(TNetErrorHandle* error) {
  // Column positions count from 1. Each reply names the position to go on from, and 0 ends the
  // loop.
  uint32_t position = 1;
  int32_t status = 0;
  while (position != 0 && status == 0) {
    TNetDescribeSelectCall call(*this, position);
    status = call.Run(error);
    // A reply that brings no batch would make the loop ask again for ever.
    if (call.NextPosition() == position) break;
    position = call.NextPosition();
  }
  return status;
}

// Newer protocols describe in one call. Older ones need an open cursor and a parsed text first; an
// attached cursor has no text here, so its parse is left out.
int32_t TNetStatement::DescribeOnly(TNetErrorHandle* error) {
  try {
    TakeSession();
    DropColumns();
    if (context_->ProtocolVersion >= ttc::kProtocolNumber80) return TNetDescribeQueryCall(*this).Run(error);
    if (cursorId_ == 0) {
      int32_t status = TNetOpenCursorCall(*this).Run(error);
      if (status != 0) return status;
    }
    if (!sql_.empty()) {
      const uint32_t o = ttc::execParse;
      int32_t status = TNetExecuteCall(*this, o, true, nullptr, nullptr, o, nullptr, nullptr).Run(error);
      if (status != 0) return status;
    }
    return DescribeInBatches(error);
  } catch (const std::exception& e) {
    return ToError(e, error);
  }
}

// ---- fetch ----

int32_t TNetStatement::Fetch(TNetErrorHandle* error, uint32_t rows) {
  try {
    int32_t describe = DescribeIfNoSession(error);
    if (describe != 0) return describe;
    rows_.StartCall(rows, 0, false);
    if (!rowBuffer_.Active && rowBuffer_.Status == OCI_NO_DATA && !rowBuffer_.HasBufferedRows()) {
      // The end came with the last call's rows: this call gets it.
      state_ = OCI_STMT_STATE_END_OF_FETCH;
      return OCI_NO_DATA;
    }
    if (executeRows_) {
      // The defines are known now: when they need the server to convert,
      // the later fetches carry them, and the rows the execute brought are
      // stored from the columns' own types here.
      executeRows_ = false;
      // Rows brought by the execute are in the columns' own types even if later fetches ask for
      // converted ones, so the two must be stored differently until the first kind is used up.
      columnTypedRows_ = callMode_ == ttc::callCombined && rowBuffer_.RecheckDefineTypes(&defines_, &columns_) &&
                         rowBuffer_.HasBufferedRows();
    }
    int32_t status;
    bool readReply = true;
    std::exception_ptr storeError;
    TNetSession& session = GetLiveSession();
    TNetFetchCall call(*this);
    if (rowBuffer_.Active) {
      // When the buffer cannot fill the request, the next fetch is sent before the buffered rows
      // are delivered, and both happen at the same time.
      const bool sent = !rowBuffer_.HasEnoughRows(rows);
      // The request leaves at once; buffered rows go out while the server works.
      if (sent) {
        call.WriteRequest(session.Ttc());
        rows_.Replan();  // the call mode may have changed
        if (session.SendPosition() > kDataPayloadOffset) session.SendDataPacket(0);
      }
      try {
        // The waiting rows were read in combined mode, so they are stored under that mode whatever
        // the fetch now uses. The plans depend on the mode and are made again at each switch, and
        // the old mode is restored on an exception as well.
        if (columnTypedRows_) {
          const uint8_t mode = callMode_;
          callMode_ = ttc::callCombined;
          rows_.Replan();
          try {
            rows_.DeliverBufferedRows(defines_);
          } catch (...) {
            callMode_ = mode;
            rows_.Replan();
            throw;
          }
          callMode_ = mode;
          rows_.Replan();
          columnTypedRows_ = rowBuffer_.HasBufferedRows();
        } else {
          rows_.DeliverBufferedRows(defines_);
        }
      } catch (const std::exception&) {
        // A buffered value the caller's buffers cannot take: the request
        // already sent still has its reply read (its rows wait in the row
        // buffer) before the error is raised.
        if (!sent) throw;
        storeError = std::current_exception();
        rows_.HoldRows();
      }
      if (!sent) {
        readReply = false;
        if (rowBuffer_.HasBufferedRows() || uint32_t(rows_.Delivered()) >= rows) {
          status = 0;
        } else {
          status = rowBuffer_.Status == OCI_NO_DATA ? OCI_NO_DATA : 0;
        }
      }
    } else {
      call.WriteRequest(session.Ttc());
      rows_.Replan();
    }
    if (readReply) {
      status = call.ReadReply(error);
      // The reply brought more rows than were asked for: its status stays with them, and this call
      // succeeds.
      if (rowBuffer_.HasBufferedRows()) {
        rowBuffer_.Status = status;
        status = 0;
      }
    }
    if (storeError) std::rethrow_exception(storeError);
    // Asking for 10 of exactly 10 rows succeeds, and the next call returns OCI_NO_DATA at its
    // start. Asking for 10 when 7 are left returns OCI_NO_DATA at once, with 7 delivered.
    if (status == OCI_NO_DATA && rows > 0 && uint32_t(rows_.Delivered()) >= rows) {
      // Every row asked for came, the end with them: the call succeeds and
      // the next one reports the end.
      rowBuffer_.Status = OCI_NO_DATA;
      status = 0;
    }
    if (status == OCI_NO_DATA) state_ = OCI_STMT_STATE_END_OF_FETCH;
    return ReportTruncation(status, error);
  } catch (const std::exception& e) {
    int32_t status = ToError(e, error);
    state_ = OCI_STMT_STATE_END_OF_FETCH;
    return status;
  }
}

// ---- close ----

int32_t TNetStatement::CloseCursor(TNetErrorHandle* error) {
  int32_t status = 0;
  try {
    // A cursor whose session is gone is just forgotten. In the combined and other non-separate
    // modes its id is handed to the context's queue, without a call of its own; separate mode
    // makes a close call now.
    if (cursorId_ != 0 && tookSession_ && !sessionRef_->HasSession()) {
      SetCursorId(0);  // its session, and the server cursor with it, are gone
    } else if (cursorId_ != 0) {
      if (callMode_ != ttc::callSeparate && context_ != nullptr) {
        context_->QueueCursorClose(uint32_t(cursorId_));
        SetCursorId(0);
      } else {
        GetLiveSession();
        status = TNetCloseCursorCall(*this).Run(error);
      }
    }
  } catch (const std::exception& e) {
    status = ToError(e, error);
  }
  // This runs after a failed close too. Bind and define handles end here, and the statement must
  // be prepared again before it is bound.
  ClearLists();
  rowBuffer_.Reset();
  ioVector_.clear();
  parsed_ = false;
  reexecuteReady_ = false;
  return status;
}

// ---- attributes ----

uint16_t TNetStatement::SqlFunctionCode(uint32_t commandType) {
  static const uint16_t pairs[][2] = {{1, 1},   {2, 3},   {3, 4},   {6, 5},   {7, 9},   {12, 8},  {17, 28},
                                      {18, 29}, {24, 24}, {25, 25}, {26, 35}, {28, 37}, {29, 38}, {30, 39},
                                      {31, 40}, {42, 52}, {44, 54}, {45, 55}, {46, 56}, {47, 34}, {48, 33},
                                      {51, 27}, {55, 2}};
  static const uint16_t same[] = {59, 60, 62, 63, 64, 77, 79, 80, 81, 82, 85, 86, 91, 92, 94, 95, 97, 98, 170};
  // 170 is the largest type in either table, so a larger entry needs this limit raised. Type 3
  // gives 4, type 59 gives itself, and an unlisted one such as 5 gives 0.
  if (commandType > 170) return 0;
  for (const auto& p : pairs)
    if (p[0] == commandType) return p[1];
  for (uint16_t v : same)
    if (v == commandType) return v;
  return 0;
}

int32_t TNetStatement::AttrGet(void* value, uint32_t* size, uint32_t attribute, TNetErrorHandle* error) {
  // Copied bytewise, as the caller's pointer may not be aligned. The caller must provide 4 bytes
  // here and 2 for put16; a null pointer is ignored.
  auto put32 = [value](uint32_t v) {
    if (value) std::memcpy(value, &v, 4);
  };
  auto put16 = [value](uint16_t v) {
    if (value) std::memcpy(value, &v, 2);
  };
  switch (attribute) {
    case OCI_ATTR_ROW_COUNT: put32(rowBuffer_.ToClientRow(rowCount_)); return 0;
    case OCI_ATTR_SQLFNCODE: put16(SqlFunctionCode(commandType_)); return 0;
    // Asking for the count can go to the server when an attached cursor has not been described
    // yet. A failure gives a count of 0 along with the status.
    case OCI_ATTR_PARAM_COUNT: {
      int32_t status = 0;
      try {
        status = DescribeIfNoSession(error);
      } catch (const std::exception& e) {
        status = ToError(e, error);
      }
      if (status != 0) {
        put32(0);
        return status;
      }
      put32(uint32_t(columns_.size()));
      return 0;
    }
    case OCI_ATTR_ROWID: {
      auto* rowid = static_cast<TNetRowid*>(value);
      if (rowid != nullptr) {
        rowid->Image = lastRowid_;
        rowid->Universal = lastUniversalRowid_;
      }
      return 0;
    }
    case OCI_ATTR_STMT_TYPE: put16(kind_); return 0;
    case OCI_ATTR_PARSE_ERROR_OFFSET: put16(parseErrorOffset_); return 0;
    case OCI_ATTR_STMT_STATE: put32(uint32_t(state_)); return 0;
    case OCI_ATTR_IMPLICIT_RESULT_COUNT: put32(uint32_t(children_.size())); return 0;
    case kAttrDescribeChanged: put32(describeChanged_ ? 1 : 0); return 0;
    case kAttrPackedValues: put32(1); return 0;  // its defines can be packed
    default: return TNetHandle::AttrGet(value, size, attribute, error);
  }
}

int32_t TNetStatement::AttrSet(void* value, uint32_t size, uint32_t attribute, TNetErrorHandle* error) {
  switch (attribute) {
    // A null value means 0, which also stops a query's execute from bringing its first rows.
    case OCI_ATTR_PREFETCH_ROWS: rowBuffer_.PrefetchRows = value ? *static_cast<const uint32_t*>(value) : 0; return 0;
    case OCI_ATTR_PREFETCH_MEMORY: return 0;
    default: return TNetHandle::AttrSet(value, size, attribute, error);
  }
}

// Positions count from 1, and one out of range gives a null handle with OCI_NO_DATA, so a caller
// can step through the columns until then. Nothing is described here, unlike for the parameter
// count.
int32_t TNetStatement::ParamGet(TNetErrorHandle*, void** param, uint32_t position) {
  if (position >= 1 && position <= columns_.size()) {
    if (param) *param = columns_[position - 1]->GetHandle();
    return 0;
  }
  if (param) *param = nullptr;
  return OCI_NO_DATA;
}

}  // namespace kw
