// TTC calls as message objects. Each call writes its request and reads the
// messages particular to its reply; one dispatcher reads every reply and
// handles, once for all calls, the messages they share: error/status, end
// of call, warnings, the server's piggy-backed notices and its request for
// a flush answer.
#pragma once

#include <cstdint>
#include <exception>

#include "oracle/client/OraOCINames.h"

namespace kw {

class TNetErrorHandle;
class TNetServiceContext;
class TNetSession;
class TNetTtc;
struct TNetStatementStatus;

// What the readers of the shared reply messages need of the session's
// negotiation.
struct TNetReplyFormat {
  uint8_t TtcLevel = 0;
  bool UnicodeCharset = false;  // server texts travel in a Unicode charset
};

class TNetCall {
 public:
  explicit TNetCall(TNetServiceContext& context) : context_(context) {}
  virtual ~TNetCall() = default;
  TNetCall(const TNetCall&) = delete;
  TNetCall& operator=(const TNetCall&) = delete;

  // Writes the request into the session's send buffer; it leaves when the
  // reply is first read (or the buffer fills).
  virtual void WriteRequest(TNetTtc& w) = 0;

  // Reply hooks. A message of the reply other than the shared ones; false
  // when the call does not expect it (the dispatcher then refuses it).
  virtual bool ReadMessage(uint8_t code, TNetTtc& r);
  // Where the statement fields of an error/status message go (or nowhere).
  virtual TNetStatementStatus* StatusTarget() { return nullptr; }
  // The call's status from the error/status message that ended its reply
  // (status 0, 1 or -1, and the Oracle error code).
  virtual int32_t OnStatus(int32_t status, int32_t errorCode);
  // The call's status when end of call (9) ended its reply.
  virtual int32_t OnEndOfCall() { return 0; }
  // Runs once the reply has been read whole (the stream is in step): may
  // raise an error found on the way that did not concern the stream.
  virtual void AfterReply() {}
  // Whether end of call and warnings may end this call's reply.
  virtual bool AcceptsEndOfCall() const { return true; }
  virtual bool AcceptsWarning() const { return false; }

  // Writes the request and reads the reply: the status.
  int32_t Run(TNetErrorHandle* error);
  // Reads the reply of a request already written: the status.
  int32_t ReadReply(TNetErrorHandle* error);

  // [3][function][0]: the header of a function call.
  static void WriteFunctionHeader(TNetTtc& w, ttc::TFunction function);
  // [17][function][0][1]: the header of a piggy-backed call.
  static void WritePiggybackHeader(TNetTtc& w, ttc::TFunction function);

 protected:
  TNetServiceContext& context_;
};

// Raises again, inside a handler, an exception that broke off a reply: an
// Oracle error, a transport failure or a failed internal check as it is; a
// value the protocol does not allow, or anything else the reader could not
// take, as ORA-03106.
[[noreturn]] void RaiseBrokenReply(const std::exception& e);

// The one reply loop: reads message codes until a message ends the reply,
// giving the call the messages that are its own.
class TNetReplyDispatcher {
 public:
  static int32_t Read(TNetServiceContext& context, TNetCall& call, TNetErrorHandle* error);
  // A notice the server piggy-backs on any reply (message 23): read and
  // dropped.
  static void SkipServerPiggyback(TNetTtc& r);
  // The error/status message (4) after its code: -1 for an error, 1 for
  // success with a compilation warning, else 0; the Oracle error code in
  // code. The error handle and the statement fields take what the message
  // says (either may be null).
  static int32_t ReadError(TNetTtc& r, const TNetReplyFormat& format, TNetErrorHandle* error, int32_t& code,
                           TNetStatementStatus* statement);
  // The warning message (15) after its code: 1 with a warning, else 0. The
  // rest of the packet is dropped.
  static int32_t ReadWarning(TNetTtc& r, const TNetReplyFormat& format, TNetErrorHandle* error);

 private:
  static int32_t ReadMessages(TNetServiceContext& context, TNetSession& session, TNetCall& call,
                              TNetErrorHandle* error);
};

}  // namespace kw
