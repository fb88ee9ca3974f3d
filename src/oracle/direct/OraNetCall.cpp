#include "oracle/direct/OraNetCall.h"

#include "base/KwErrors.h"
#include "base/KwVio.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSession.h"
#include "oracle/direct/OraNetTtc.h"

namespace kw {

bool TNetCall::ReadMessage(uint8_t, TNetTtc&) { return false; }

int32_t TNetCall::OnStatus(int32_t status, int32_t) { return status; }

int32_t TNetCall::Run(TNetErrorHandle* error) {
  TNetSession& session = context_.GetSession();
  const TNetSession::TRequestMark mark = session.MarkRequest();
  try {
    WriteRequest(session.Ttc());
  } catch (...) {
    // A value the request could not carry must not leave half a request
    // for the next call.
    session.AbandonRequest(mark);
    throw;
  }
  return ReadReply(error);
}

int32_t TNetCall::ReadReply(TNetErrorHandle* error) { return TNetReplyDispatcher::Read(context_, *this, error); }

void TNetCall::WriteFunctionHeader(TNetTtc& w, ttc::TFunction function) {
  w.WriteUB1(ttc::msgFunction);
  w.WriteUB1(function);
  w.WriteUB1(0);  // sequence number
}

void TNetCall::WritePiggybackHeader(TNetTtc& w, ttc::TFunction function) {
  w.WriteUB1(ttc::msgPiggyback);
  w.WriteUB1(function);
  w.WriteUB1(0);  // sequence number
  w.WriteUB1(1);  // the call carries its fields
}

namespace {

// The reply ended with its message 4 or 9: anything left in the packet is
// the server's fault, and the next request must not inherit it.
void CheckReplyEnd(TNetTtc& r) {
  const int32_t unread = r.Unread();
  if (unread <= 0) return;
  r.SkipReceived();
  RaiseOraError(oraBytesAfterReply, unread);
}

// Key/value entries of a piggy-backed notice: ub2-counted key and value,
// each present only when its count is not 0, and ub2 flags.
void SkipPiggybackPairs(TNetTtc& r, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (r.ReadUB2() != 0) r.ReadRun();
    if (r.ReadUB2() != 0) r.ReadRun();
    r.ReadUB2();
  }
}

}  // namespace

void TNetReplyDispatcher::SkipServerPiggyback(TNetTtc& r) {
  switch (r.ReadUB1()) {
    case ttc::spQueryCacheInvalidation:
    case ttc::spTraceEvent: return;
    case ttc::spOsPidMts:
      r.ReadUB2();
      r.ReadRun();
      return;
    case ttc::spSessionReturn: {
      r.ReadUB2();  // data types
      r.ReadUB1();
      const uint32_t n = r.ReadUB2();
      if (n > 0) {
        r.ReadUB1();
        SkipPiggybackPairs(r, n);
      }
      r.ReadUB4();  // flags
      r.ReadUB4();  // session id
      r.ReadUB2();  // serial number
      return;
    }
    case ttc::spSync: {
      r.ReadUB2();
      r.ReadUB1();
      const uint32_t n = r.ReadUB2();
      r.ReadUB1();
      SkipPiggybackPairs(r, n);
      r.ReadUB4();
      return;
    }
    case ttc::spLtxid:
      if (r.ReadUB4() > 0) r.ReadRun();
      return;
    case ttc::spReplayContext:
      r.ReadUB2();
      r.ReadUB1();
      r.ReadUB4();  // flags
      r.ReadUB4();  // error code
      r.ReadUB1();  // queue
      if (r.ReadUB4() > 0) r.ReadRun();
      return;
    case ttc::spExtSync:
      r.ReadUB2();
      r.ReadUB1();
      return;
    default: RaiseUnknownError(1);
  }
}

int32_t TNetReplyDispatcher::Read(TNetServiceContext& context, TNetCall& call, TNetErrorHandle* error) {
  TNetSession& session = context.GetSession();
  TNetTtc& r = session.Ttc();
  int32_t status = 0;
  try {
    status = ReadMessages(context, session, call, error);
  } catch (const ENetMarkerError&) {
    throw;  // the error message after the marker is still to be read
  } catch (const std::exception& e) {
    // The rest of the reply is unread: the stream is out of step, and no
    // later call may read from it.
    r.SkipReceived();
    session.Close();
    RaiseBrokenReply(e);
  }
  call.AfterReply();
  return status;
}

void RaiseBrokenReply(const std::exception& e) {
  const auto* db = dynamic_cast<const EDBError*>(&e);
  if ((db != nullptr && dynamic_cast<const ENetProtocolError*>(&e) == nullptr) ||
      dynamic_cast<const ENetError*>(&e) != nullptr || dynamic_cast<const SocketException*>(&e) != nullptr ||
      dynamic_cast<const EAssertionFailed*>(&e) != nullptr)
    throw;
  RaiseMalformedReply(UserErrorText(e));
}

int32_t TNetReplyDispatcher::ReadMessages(TNetServiceContext& context, TNetSession& session, TNetCall& call,
                                          TNetErrorHandle* error) {
  TNetTtc& r = session.Ttc();
  for (;;) {
    const uint8_t code = r.ReadUB1();
    switch (code) {
      case ttc::msgError: {
        int32_t errorCode = 0;
        const int32_t status = ReadError(r, context.ReplyFormat(), error, errorCode, call.StatusTarget());
        CheckReplyEnd(r);
        return call.OnStatus(status, errorCode);
      }
      case ttc::msgStatus:
        if (!call.AcceptsEndOfCall()) RaiseUnknownError(1);
        CheckReplyEnd(r);
        return call.OnEndOfCall();
      case ttc::msgWarning:
        if (!call.AcceptsWarning()) RaiseUnknownError(1);
        return ReadWarning(r, context.ReplyFormat(), error);  // drops the rest of the packet
      case ttc::msgFlushOutBinds: session.SendMessage19Reply(); break;
      case ttc::msgServerPiggyback: SkipServerPiggyback(r); break;
      default:
        if (!call.ReadMessage(code, r)) RaiseUnknownError(1);
    }
  }
}

}  // namespace kw
