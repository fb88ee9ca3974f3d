// The calls of a statement: execute (the combined call 94 and the older
// call 71), re-execute (4), fetch (5), open cursor (2), close cursor (8)
// and describe (98, and 43 in batches), each a message object whose reply
// the dispatcher reads.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "base/KwBytes.h"
#include "oracle/direct/OraNetCall.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetStatementPort.h"

namespace kw {

class TNetBindParam;
class TNetDefineParam;

// A call on one statement's cursor: the error/status message that ends its
// reply fills the statement's fields (row count, cursor id, parse error
// offset, SQL function code, row ids), and a no-data error ends a fetch.
// Calls reach their statement through its call port.
class TNetCursorCall : public TNetCall {
 public:
  explicit TNetCursorCall(TNetStatement& statement);
  TNetStatementStatus* StatusTarget() override;
  int32_t OnStatus(int32_t status, int32_t errorCode) override;

 protected:
  TNetStatement::TCallPort st_;
  TNetStatementStatus status_;
};

// The reply of an execute, re-execute or fetch: rows, output binds, the I/O
// vector, a new select list, implicit results.
class TNetStatementCall : public TNetCursorCall {
 public:
  using Defines = std::vector<std::unique_ptr<TNetDefineParam>>;
  using Binds = std::vector<TNetBindParam*>;

  // options: the call's execute options (ttc::TExecOption); defines and
  // binds: where the reply's rows and output values go (or nowhere).
  TNetStatementCall(TNetStatement& statement, uint32_t options, const Defines* defines, const Binds* binds);

  bool ReadMessage(uint8_t code, TNetTtc& r) override;
  int32_t OnStatus(int32_t status, int32_t errorCode) override;
  void AfterReply() override;
  bool AcceptsEndOfCall() const override { return false; }

 protected:
  void ReadRowHeader(TNetTtc& r);
  void ReadReturnParameters(TNetTtc& r);
  void ReadIoVector(TNetTtc& r);
  void ReadImplicitResults(TNetTtc& r);

  uint32_t options_;
  const Defines* defines_;
  const Binds* binds_;
  bool haveDefines_, haveBinds_;
  bool columnRows_;  // a query's execute: rows before the defines, into the row buffer
  // Rows this reply may bring: what the call asked for, with the prefetch.
  uint32_t rowCap_;
  uint32_t rows_ = 0;
  bool rowHeaderSeen_ = false;
  bool returnParametersSeen_ = false;
  TBytes bitVector_;
  // The first row the caller's buffers could not take, raised once the
  // reply is read.
  std::exception_ptr storeError_;
};

// The execute request: the combined call (94) in call mode 1, else the
// older parse-and-execute call (71), with the defines' and binds' metadata
// and the bind rows.
class TNetExecuteCall : public TNetStatementCall {
 public:
  // The request carries requestOptions, the SQL text when withText, and the
  // given defines and binds; the reply goes to replyDefines/replyBinds.
  TNetExecuteCall(TNetStatement& statement, uint32_t requestOptions, bool withText, const Defines* requestDefines,
                  const Binds* requestBinds, uint32_t replyOptions, const Defines* replyDefines,
                  const Binds* replyBinds);
  void WriteRequest(TNetTtc& w) override;

 private:
  void WriteCombinedFields(TNetTtc& w, uint32_t options, const TBytes& text, uint32_t defines, uint32_t binds);
  void WriteExecuteFields(TNetTtc& w, uint32_t options, const TBytes& text, uint32_t defines, uint32_t binds,
                          const uint32_t (&optionArray)[ttc::kExecuteOptionCount]);

  uint32_t requestOptions_;
  bool withText_;
  const Defines* requestDefines_;
  const Binds* requestBinds_;
};

// Re-execute (4) of a parsed cursor whose binds have not changed.
class TNetReexecuteCall : public TNetStatementCall {
 public:
  TNetReexecuteCall(TNetStatement& statement, uint32_t options, const Defines* defines, const Binds* binds)
      : TNetStatementCall(statement, options, defines, binds) {}
  void WriteRequest(TNetTtc& w) override;
};

// A fetch: function 5 when the combined call's defines need not travel,
// else the execute request with the fetch option and the defines.
class TNetFetchCall : public TNetExecuteCall {
 public:
  explicit TNetFetchCall(TNetStatement& statement);
  void WriteRequest(TNetTtc& w) override;
};

// Open cursor (2): the new cursor id.
class TNetOpenCursorCall : public TNetCursorCall {
 public:
  using TNetCursorCall::TNetCursorCall;
  void WriteRequest(TNetTtc& w) override;
  bool ReadMessage(uint8_t code, TNetTtc& r) override;
};

// Close cursor (8).
class TNetCloseCursorCall : public TNetCursorCall {
 public:
  using TNetCursorCall::TNetCursorCall;
  void WriteRequest(TNetTtc& w) override;
  int32_t OnEndOfCall() override;
};

// Describe of a query's select list by its text or cursor (98).
class TNetDescribeQueryCall : public TNetCursorCall {
 public:
  using TNetCursorCall::TNetCursorCall;
  void WriteRequest(TNetTtc& w) override;
  bool ReadMessage(uint8_t code, TNetTtc& r) override;
};

// Describe of a select list in batches from a position (43; old servers).
class TNetDescribeSelectCall : public TNetCursorCall {
 public:
  TNetDescribeSelectCall(TNetStatement& statement, uint32_t position);
  void WriteRequest(TNetTtc& w) override;
  bool ReadMessage(uint8_t code, TNetTtc& r) override;
  // The position to ask for next; 0 when every column has arrived.
  uint32_t NextPosition() const { return position_; }

 private:
  uint32_t position_;
};

}  // namespace kw
