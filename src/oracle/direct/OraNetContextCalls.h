// The calls of a service context that concern the connection as a whole:
// commit, rollback, logoff, the version call, and the piggy-backed closes
// of server cursors and frees of temporary LOBs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/KwBytes.h"
#include "oracle/direct/OraNetCall.h"

namespace kw {

// A call of no fields whose reply is end of call or an error/status
// message: commit (14), rollback (15), logoff (9).
class TNetSimpleCall : public TNetCall {
 public:
  TNetSimpleCall(TNetServiceContext& context, ttc::TFunction function) : TNetCall(context), function_(function) {}
  void WriteRequest(TNetTtc& w) override;

 private:
  ttc::TFunction function_;
};

// The version call (59): the server's banner and version number.
class TNetVersionCall : public TNetCall {
 public:
  using TNetCall::TNetCall;
  void WriteRequest(TNetTtc& w) override;
  bool ReadMessage(uint8_t code, TNetTtc& r) override;
  int32_t OnEndOfCall() override;

  std::string Banner;
  uint32_t Version = 0;  // 0xMMmpppss-style packed number
  bool Received = false;
};

// Piggy-backed close of server cursors (105); travels in front of a call.
class TNetCloseCursorsPiggyback : public TNetCall {
 public:
  TNetCloseCursorsPiggyback(TNetServiceContext& context, const std::vector<uint32_t>& cursors)
      : TNetCall(context), cursors_(cursors) {}
  void WriteRequest(TNetTtc& w) override;

 private:
  const std::vector<uint32_t>& cursors_;
};

// Piggy-backed free of temporary LOBs (96); travels in front of a call.
class TNetFreeLobsPiggyback : public TNetCall {
 public:
  TNetFreeLobsPiggyback(TNetServiceContext& context, const std::vector<TBytes>& locators, size_t first, size_t end)
      : TNetCall(context), locators_(locators), first_(first), end_(end) {}
  void WriteRequest(TNetTtc& w) override;

 private:
  const std::vector<TBytes>& locators_;
  size_t first_, end_;
};

}  // namespace kw
