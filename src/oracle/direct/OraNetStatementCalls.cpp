#include "oracle/direct/OraNetStatementCalls.h"

#include <utility>

#include <algorithm>

#include "oracle/client/OraTimeZone.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetSession.h"
#include "oracle/direct/OraNetStatement.h"
#include "oracle/direct/OraNetText.h"

namespace kw {

using namespace ttc;

namespace {

constexpr uint32_t kPlsqlLongSize = 32760;   // long size a PL/SQL block's execute announces
constexpr uint32_t kStatementFlags = 0x8000; // slot 9 of the combined call's option array
constexpr uint8_t kDescribeOptions = 7;      // describe by text or cursor: names, types, sizes

// The text a request sends when its cursor is already open.
const TBytes kNoText;

// The cursor id and the SQL text's presence and length, as the execute and
// describe requests begin (the text itself follows their other fields).
void WriteCursorAndText(TNetTtc& w, int32_t cursorId, const TBytes& text) {
  w.WriteUB4(uint32_t(cursorId));     // cursor id
  w.WriteUB1(text.empty() ? 0 : 1);   // text present
  w.WriteUB4(uint32_t(text.size()));  // text length
}

// Bytes of a bit vector of one bit per column.
size_t BitVectorBytes(size_t columns) { return (columns + 7) / 8; }

bool IsPlsql(uint16_t kind) { return kind == skBegin || kind == skDeclare; }

// The service context a statement's call goes through; a statement that
// never had one has no session either.
TNetServiceContext& ContextOf(TNetStatement& statement) {
  if (statement.ServiceContext() == nullptr) RaiseOraError(oraPacketWriterFailure);
  return *statement.ServiceContext();
}
}  // namespace

// ---- every cursor call ----

TNetCursorCall::TNetCursorCall(TNetStatement& statement) : TNetCall(ContextOf(statement)), st_(statement) {}

TNetStatementStatus* TNetCursorCall::StatusTarget() {
  status_ = st_.StatusForReply();
  return &status_;
}

int32_t TNetCursorCall::OnStatus(int32_t status, int32_t errorCode) {
  return st_.ApplyStatus(status_, status, errorCode);
}

// ---- the reply of execute, re-execute and fetch ----

TNetStatementCall::TNetStatementCall(TNetStatement& statement, uint32_t options, const Defines* defines,
                                     const Binds* binds)
    : TNetCursorCall(statement),
      options_(options),
      defines_(defines),
      binds_(binds),
      haveDefines_(defines != nullptr && !defines->empty()),
      haveBinds_(binds != nullptr && !binds->empty()),
      columnRows_(st_.ExecuteRows() && !haveDefines_),
      rowCap_(st_.Rows().Requested() + st_.RowBuffer().PrefetchRows +
              uint32_t(std::max<int32_t>(st_.Iterations(), 1))) {}

void TNetStatementCall::AfterReply() {
  st_.Rows().EndReply();
  if (storeError_) std::rethrow_exception(std::exchange(storeError_, nullptr));
}

int32_t TNetStatementCall::OnStatus(int32_t status, int32_t errorCode) {
  status = TNetCursorCall::OnStatus(status, errorCode);
  if (status == 0 && (options_ & (execExecute | execFetch))) st_.Executed();
  return status;
}

bool TNetStatementCall::ReadMessage(uint8_t code, TNetTtc& r) {
  switch (code) {
    case msgRowHeader: ReadRowHeader(r); return true;
    case msgRowData:
      if (haveDefines_) {
        if (!rowHeaderSeen_) RaiseUnknownError(1);
        // What one reply buffers is bounded by what was asked for.
        if (++rows_ > rowCap_) RaiseOraError(oraTooManyRows, rowCap_);
        // The rows that follow in the packet may be read with it.
        rows_ += st_.Rows().ReadRow(*defines_, bitVector_, storeError_, rowCap_ - rows_);
        bitVector_.clear();  // a bit vector covers the one row after it
      } else if (columnRows_) {
        if (!rowHeaderSeen_) RaiseUnknownError(1);
        if (++rows_ > rowCap_) RaiseOraError(oraTooManyRows, rowCap_);
        st_.Rows().ReadRow(st_.ColumnSlots(), bitVector_, storeError_);
        bitVector_.clear();
      } else if (haveBinds_) {
        if (st_.IoVector().empty()) RaiseUnknownError(1);
        st_.ReadOutBinds(*binds_);
      }
      return true;
    case msgParameter: ReadReturnParameters(r); return true;
    case msgIoVector: ReadIoVector(r); return true;
    case msgDescribeInfo: {
      r.Skip(r.ReadUB1());
      st_.ReadDescribeInfo();
      if (haveDefines_ && !rowHeaderSeen_ && st_.ColumnsChanged()) {
        // The columns changed under the defines (the table was altered):
        // the rows come in the new columns' own types. They wait in the
        // row buffer as a first execute's rows do, for the caller's new
        // defines.
        st_.ColumnsChangedUnderDefines();
        haveDefines_ = false;
        defines_ = nullptr;
        columnRows_ = true;
      }
      if (columnRows_) {
        st_.ColumnSlots().clear();
        st_.ColumnSlots().resize(st_.Columns().size());
      }
      return true;
    }
    case msgBitVector:
      r.ReadUB2();  // columns sent
      if (defines_ != nullptr || columnRows_) {
        // Into the buffer kept from row to row.
        bitVector_.resize(BitVectorBytes(defines_ != nullptr ? defines_->size() : st_.ColumnSlots().size()));
        r.ReadBytes(bitVector_.data(), bitVector_.size());
      }
      return true;
    case msgImplicitResults: ReadImplicitResults(r); return true;
    default: return false;
  }
}

void TNetStatementCall::ReadRowHeader(TNetTtc& r) {
  if (context_.ProtocolVersion < kProtocolNumber80) {
    r.ReadUB1();  // flags
    r.ReadUB1();  // spare
    r.ReadUB2();  // requests
    r.ReadUB2();  // iteration
  } else {
    r.ReadUB1();  // flags
    r.ReadUB2();  // requests
    r.ReadUB2();  // iteration
    r.ReadUB2();  // iterations
  }
  const uint32_t buffers = r.ReadUB2();
  if (context_.ProtocolVersion >= kProtocolNumber81) {
    bitVector_ = r.ReadSizedRun();
    r.ReadSizedRun();  // row id
  }
  if (buffers > 0) RaiseUnknownError(40);
  rowHeaderSeen_ = true;
  if (haveDefines_)
    st_.RowBuffer().Start(defines_);
  else if (columnRows_)
    st_.RowBuffer().Start(&st_.ColumnSlots());
  else
    st_.RowBuffer().Reset();
}

void TNetStatementCall::ReadReturnParameters(TNetTtc& r) {
  if (returnParametersSeen_) RaiseUnknownError(1);
  returnParametersSeen_ = true;
  const uint32_t n = r.ReadUB2();
  for (uint32_t i = 0; i < n; ++i) r.ReadUB4();  // return values
  if (st_.CallMode() != ttc::callCombined) return;
  r.Skip(r.ReadUB2());  // counted bytes
  const uint32_t k = r.ReadUB2();
  for (uint32_t i = 0; i < k; ++i) {
    r.ReadSizedRun();  // key
    TBytes value = r.ReadSizedRun();
    const uint32_t flag = r.ReadUB2();
    if (flag == kKeySessionTimeZone) {
      const TZoneValue zone = DecodeSessionTimeZone(value);
      st_.SetSessionTimeZone(zone);
      context_.SessionTimeZone = zone;
    }
  }
  if (r.TtcLevel() >= level102) r.Skip(r.ReadUB4());  // registration bytes
}

void TNetStatementCall::ReadIoVector(TNetTtc& r) {
  uint32_t n;
  if (context_.ProtocolVersion < kProtocolNumber80) {
    r.ReadUB1();      // flags
    n = r.ReadUB1();  // binds
    r.ReadUB2();      // requests
    r.ReadUB2();      // iteration
    r.ReadUB2();      // iterations
  } else {
    r.ReadUB1();  // flags
    const uint32_t lo = r.ReadUB2();
    const uint32_t hi = r.ReadUB2();
    n = lo + (hi << 8);  // binds: low and high part
    r.ReadUB2();         // iteration
    r.ReadUB2();         // iterations
    if (context_.ProtocolVersion >= kProtocolNumber81) {
      r.ReadSizedRun();  // bit vector
      r.ReadSizedRun();  // row id
    }
  }
  // A statement without binds (a PL/SQL block among them) gets an empty
  // vector; a non-empty one names no more binds than were sent.
  if (n > UINT16_MAX || (n > 0 && (!haveBinds_ || n > binds_->size()))) RaiseUnknownError(1);
  st_.IoVector().assign(n, 0);
  uint32_t inputs = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t flags = r.ReadUB1();
    if (flags == 0) RaiseUnknownError(1);
    if (flags & ioInput) {
      st_.IoVector()[i] |= ioInput;
      ++inputs;
    }
    if (flags & ioOutput) st_.IoVector()[i] |= ioOutput;
  }
  if (st_.CallMode() == ttc::callCombined || n == 0) return;
  if (inputs > 0) {
    // The execute's rows, each time the server asks for them (a second I/O
    // vector once read past the caller's rows).
    st_.StartBindRows();
    for (int32_t row = st_.RowOffset(); row < st_.Iterations(); ++row) st_.WriteBindRow(*binds_);
  } else {
    if (r.ReadUB1() != msgRowData) RaiseUnknownError(1);
    st_.ReadOutBinds(*binds_);
  }
}

void TNetStatementCall::ReadImplicitResults(TNetTtc& r) {
  const uint32_t count = r.ReadUB4();
  st_.DropImplicitResults();
  for (uint32_t i = 0; i < count; ++i) {
    r.ReadUB1();
    std::unique_ptr<TNetStatement> child = st_.NewImplicitResult();
    TNetStatement::TCallPort(*child).ReadDescribeInfo();
    st_.KeepImplicitResult(std::move(child), int32_t(r.ReadUB2()));
  }
}

// ---- execute ----

TNetExecuteCall::TNetExecuteCall(TNetStatement& statement, uint32_t requestOptions, bool withText,
                                 const Defines* requestDefines, const Binds* requestBinds, uint32_t replyOptions,
                                 const Defines* replyDefines, const Binds* replyBinds)
    : TNetStatementCall(statement, replyOptions, replyDefines, replyBinds),
      requestOptions_(requestOptions),
      withText_(withText),
      requestDefines_(requestDefines),
      requestBinds_(requestBinds) {}

void TNetExecuteCall::WriteRequest(TNetTtc& w) {
  TNetStatement::TCallPort& st = st_;
  uint32_t options = requestOptions_;
  const Binds* binds = requestBinds_;
  st.IoVector().clear();
  // RETURNING values are outputs: they travel back, not with the request.
  if (st.Returning() && !st.ReturnBinds().empty() && binds != nullptr) {
    for (TNetBindParam* p : *binds) {
      const bool out = std::find(st.ReturnBinds().begin(), st.ReturnBinds().end(), p) != st.ReturnBinds().end();
      st.IoVector().push_back(out ? ioOutput : ioInput);
    }
  }
  uint32_t d = 0, b = 0;
  if ((options & execFetch) && requestDefines_ != nullptr) {
    d = uint32_t(requestDefines_->size());
    if (d > 0) options |= execDefine;
  }
  if ((options & execExecute) && binds != nullptr && st.Kind() != skExplain) {
    b = uint32_t(binds->size());
    if (b > 0) options |= execBind;
  }
  const bool plsql = IsPlsql(st.Kind());
  if (!plsql)
    options |= (st.Returning() && b > 0) ? execPlsqlBind : execNotPlsql;
  else if ((options & execExecute) && b > 0)
    options |= execPlsqlBind;

  uint32_t optionArray[kExecuteOptionCount] = {1, 0, 0, 0, 0, 0, 0};
  if ((options & execExecute) && !(options & execFetch))
    optionArray[1] = uint32_t(st.Iterations() - st.RowOffset());
  else if (options & execFetch)
    optionArray[1] = st.RowsToRequest();

  const TBytes& text = withText_ ? st.SqlServerBytes(context_.UnicodeCharset()) : kNoText;
  if (st.CallMode() == ttc::callCombined)
    WriteCombinedFields(w, options, text, d, b);
  else
    WriteExecuteFields(w, options, text, d, b, optionArray);

  static TNetParam unset(nullptr);
  if (d > 0) {
    // The combined call's rows are read as their columns travel (defines go
    // with it only for what they add, such as LOB prefetch).
    const auto& columns = st.Columns();
    const bool asColumns = st.CallMode() == ttc::callCombined;
    for (size_t i = 0; i < d; ++i) {
      const auto& def = (*requestDefines_)[i];
      st.WriteParamMetadata(def ? *def : unset, false, asColumns && i < columns.size() ? columns[i].get() : nullptr);
    }
  }
  if (b > 0 && st.Kind() != skExplain)
    for (TNetBindParam* p : *binds) st.WriteParamMetadata(*p, true);

  if (b > 0 && st.Kind() != skExplain) {
    if (!plsql) {
      st.StartBindRows();
      if (d > 0 || st.Iterations() == 0)
        st.WriteBindRow(*binds);
      else
        for (int32_t row = st.RowOffset(); row < st.Iterations(); ++row) st.WriteBindRow(*binds);
    } else if (st.CallMode() == ttc::callCombined) {
      st.WriteBindRow(*binds);
    }
  }
}

void TNetExecuteCall::WriteCombinedFields(TNetTtc& w, uint32_t options, const TBytes& text, uint32_t d,
                                          uint32_t b) {
  TNetStatement::TCallPort& st = st_;
  context_.FlushPendingCalls();
  const uint8_t level = w.TtcLevel();
  WriteFunctionHeader(w, fnExecuteCombined);
  const bool askRows = (options & execFetch) || !(options & execParse);
  const bool query = st.Kind() == skSelect;
  const uint32_t rowsToRequest = query && askRows ? st.RowsToRequest() : 0;
  constexpr size_t kHeadBytes = 10 * 5 + 8 + 5 + 5 + 3;  // ub4s, ub1s, zeros
  w.WriteFieldRun<kHeadBytes>([&](auto& out) {
    out.UB4(options);                            // execute options
    out.UB4(uint32_t(st.CursorId()));            // cursor id
    out.UB1(text.empty() ? 0 : 1);               // text present
    out.UB4(uint32_t(text.size()));              // text length
    out.UB1(1);                                  // option array present
    out.UB4(kCombinedOptionCount);               // its entries
    out.UB1(0);                                  // no output option array
    out.UB1(0);                                  // no output option length
    out.UB4(0);                                  // prefetch buffer size
    if (options & execNotPlsql) {
      out.UB4(rowsToRequest);                    // prefetch rows
      out.UB4(kMaxLongSize);                     // long size
    } else {
      out.UB4(0);                                // prefetch rows
      out.UB4(kPlsqlLongSize);                   // long size of a PL/SQL block
    }
    out.UB1(b > 0 ? 1 : 0);  // binds present
    out.UB4(b);              // binds
    out.Zeros(5);            // no application, transaction, key/value pointers
    if (level >= level90) {
      out.UB1(d > 0 ? 1 : 0);  // defines present
      out.UB4(d);              // defines
    }
    if (level >= level102) {
      out.UB4(0);  // registration id
      out.UB1(0);  // no object list
      out.UB1(1);  // object list length present
    }
    if (level >= level111) out.Zeros(5);  // no batch and DN fields
    if (level >= level121) out.Zeros(3);  // no implicit-result fields
  });
  w.WriteRunIfAny(text);
  // The option array.
  uint32_t count;
  if (IsPlsql(st.Kind()))
    count = 1;
  else if (query)
    count = rowsToRequest;
  else
    count = uint32_t(st.Iterations() - st.RowOffset());
  constexpr size_t kOptionBytes = 8 * 5 + 5;  // ub4s, zeros
  w.WriteFieldRun<kOptionBytes>([&](auto& out) {
    out.UB4((options & execParse) ? 1 : 0);  // slot 0: parse
    out.UB4(count);  // slot 1: iterations or rows
    out.Zeros(5);    // slots 2-6
    if (query) {
      out.UB4(1);                 // slot 7: a query
      out.UB4(0);                 // slot 8
      out.UB4(kStatementFlags);   // slot 9
    } else {
      out.UB4(0);  // slot 7
      out.UB4(0);  // slot 8
      out.UB4(level >= level121 ? kStatementFlags : 0);  // slot 9
    }
    out.UB4(0);  // slot 10
    out.UB4(0);  // slot 11
    out.UB4(0);  // slot 12
  });
}

void TNetExecuteCall::WriteExecuteFields(TNetTtc& w, uint32_t options, const TBytes& text, uint32_t d, uint32_t b,
                                         const uint32_t (&optionArray)[kExecuteOptionCount]) {
  WriteFunctionHeader(w, fnExecute);
  w.WriteUB4(options);                  // execute options
  WriteCursorAndText(w, st_.CursorId(), text);
  w.WriteUB1(0);                        // no input array
  w.WriteUB4(0);                        // of no entries
  w.WriteUB1(1);                        // option array present
  w.WriteUB4(kExecuteOptionCount);      // its entries
  w.WriteUB1(1);                        // output array present
  w.WriteUB4(2);                        // of two entries
  w.WriteUB1(0);                        // no row count pointer
  w.WriteUB1(d > 0 ? 1 : 0);            // defines present
  w.WriteUB4(d);                        // defines
  w.WriteUB1(b > 0 ? 1 : 0);            // binds present
  w.WriteUB4(b);                        // binds
  w.WriteRunIfAny(text);
  for (uint32_t v : optionArray) w.WriteUB4(v);
}

// ---- re-execute ----

void TNetReexecuteCall::WriteRequest(TNetTtc& w) {
  TNetStatement::TCallPort& st = st_;
  const uint32_t count = !IsPlsql(st.Kind()) && st.Iterations() > 0 ? uint32_t(st.Iterations() - st.RowOffset()) : 1;
  WriteFunctionHeader(w, fnReexecute);
  w.WriteUB4(uint32_t(st.CursorId()));           // cursor id
  w.WriteUB4(count);                            // iterations
  w.WriteUB4(0);                                // rows to fetch
  w.WriteUB4((options_ & execCommit) ? 1 : 0);  // commit
  if (!st.AllBinds().empty())
    for (uint32_t i = 0; i < count; ++i) st.WriteBindRow(st.AllBinds());
}

// ---- fetch ----

TNetFetchCall::TNetFetchCall(TNetStatement& statement)
    : TNetExecuteCall(statement, execFetch, false, &statement.DefineList(), nullptr, execFetch, &statement.DefineList(),
                      nullptr) {}

void TNetFetchCall::WriteRequest(TNetTtc& w) {
  TNetStatement::TCallPort& st = st_;
  if (st.CallMode() == ttc::callCombined && context_.UseCombinedQueryCall()) {
    if (st.RowBuffer().CheckDefineTypes(&st.DefineList(), &st.Columns())) {
      st.DefinesTravel();
    } else {
      bool lobPrefetch = false;
      for (auto& d : st.DefineList())
        if (d && (d->LobPrefetchFlag != 0 || d->LobPrefetchSize != 0)) lobPrefetch = true;
      if (!lobPrefetch) {
        WriteFunctionHeader(w, fnFetch);
        w.WriteUB4(uint32_t(st.CursorId()));  // cursor id
        w.WriteUB4(st.RowsToRequest());      // rows
        return;
      }
    }
  }
  TNetExecuteCall::WriteRequest(w);
}

// ---- open and close ----

void TNetOpenCursorCall::WriteRequest(TNetTtc& w) {
  WriteFunctionHeader(w, fnOpenCursor);
  w.WriteUB1(1);  // cursor id wanted
  w.WriteUB4(0);  // no cursor options
}

bool TNetOpenCursorCall::ReadMessage(uint8_t code, TNetTtc& r) {
  // Other messages of the reply are passed over.
  if (code == msgParameter) st_.CursorOpened(int32_t(r.ReadUB4()));
  return true;
}

void TNetCloseCursorCall::WriteRequest(TNetTtc& w) {
  WriteFunctionHeader(w, fnCloseCursor);
  w.WriteUB4(uint32_t(st_.CursorId()));  // cursor id
  st_.Closing();
}

int32_t TNetCloseCursorCall::OnEndOfCall() {
  st_.Closed();
  return 0;
}

// ---- describe ----

void TNetDescribeQueryCall::WriteRequest(TNetTtc& w) {
  const TBytes& text = st_.CursorId() == 0 ? st_.SqlServerBytes(context_.UnicodeCharset()) : kNoText;
  WriteFunctionHeader(w, fnDescribeQuery);
  w.WriteUB1(kDescribeOptions);         // describe options
  WriteCursorAndText(w, st_.CursorId(), text);
  w.WriteUB4(2);                        // output array entries
  w.WriteUB1(1);                        // output array present
  w.WriteUB1(1);                        // output length present
  w.WriteRunIfAny(text);
}

bool TNetDescribeQueryCall::ReadMessage(uint8_t code, TNetTtc&) {
  if (code != msgParameter) return false;
  st_.ReadColumnList();
  return true;
}

namespace {
constexpr uint32_t kDescribeBatchColumns = 32;  // columns asked for per batch
constexpr uint32_t kDescribeNameRoom = 960;     // bytes of packed names per batch
}  // namespace

TNetDescribeSelectCall::TNetDescribeSelectCall(TNetStatement& statement, uint32_t position)
    : TNetCursorCall(statement), position_(position) {}

void TNetDescribeSelectCall::WriteRequest(TNetTtc& w) {
  WriteFunctionHeader(w, fnDescribeSelect);
  w.WriteUB4(uint32_t(st_.CursorId()));  // cursor id
  w.WriteUB4(position_);                // first column
  w.WriteUB1(1);                        // column array present
  w.WriteUB1(1);                        // its length present
  w.WriteUB4(kDescribeBatchColumns);    // columns wanted
  w.WriteUB1(1);                        // name buffer present
  w.WriteUB1(1);                        // its length present
  w.WriteUB4(kDescribeNameRoom);        // name buffer size
  w.WriteUB1(1);                        // names length present
}

bool TNetDescribeSelectCall::ReadMessage(uint8_t code, TNetTtc& r) {
  if (code != msgParameter) return false;
  TNetServiceContext& ctx = context_;
  st_.ForgetDescribeImage();  // the columns come another way
  const uint32_t n = r.ReadUB2();
  const uint32_t total = r.ReadUB2();
  for (uint32_t i = 0; i < n; ++i) {
    TNetColumnParam& c = st_.AddColumn();
    st_.ReadColumnMetadata(c);
    c.Nullable = r.ReadUB1();
    r.ReadUB1();  // name length
    if (ctx.ProtocolVersion >= kProtocolNumber80) {
      TBytes name = r.ReadCountedRun();
      c.Name = DecodeServerText(ctx.UnicodeCharset(), false, name.data(), name.size());
      r.ReadSizedRun();  // type schema
      r.ReadSizedRun();  // type name
    }
  }
  const uint32_t m = r.ReadUB2();
  if (m > kDescribeNameRoom) RaiseUnknownError(107);
  if (m == 0 && (n > 0 || total > 0)) RaiseUnknownError(112);
  if (m > 0) {
    TBytes names = r.ReadRun();
    if (names.empty()) RaiseUnknownError(210);
    size_t at = 0;
    for (uint32_t j = 0; j < n && at < names.size(); ++j) {
      size_t end = at;
      while (end < names.size() && names[end] != 0) ++end;
      const size_t index = position_ + j - 1;
      if (index < st_.Columns().size())
        st_.Columns()[index]->Name = DecodeServerText(ctx.UnicodeCharset(), false, names.data() + at, end - at);
      at = end + 1;
    }
  }
  position_ += n;
  if (position_ >= total + 1) position_ = 0;
  return true;
}

}  // namespace kw
