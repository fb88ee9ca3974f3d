#include "oracle/direct/OraNetContextCalls.h"

#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetTtc.h"

namespace kw {

void TNetSimpleCall::WriteRequest(TNetTtc& w) { WriteFunctionHeader(w, function_); }

// ---- version ----

namespace {
constexpr uint32_t kBannerRoom = 256;  // bytes the server may use for its banner
}  // namespace

void TNetVersionCall::WriteRequest(TNetTtc& w) {
  WriteFunctionHeader(w, ttc::fnVersion);
  w.WriteUB1(1);  // banner buffer present
  w.WriteUB4(kBannerRoom);
  w.WriteUB1(1);  // banner length wanted
  w.WriteUB1(1);  // version number wanted
}

bool TNetVersionCall::ReadMessage(uint8_t code, TNetTtc& r) {
  if (code != ttc::msgParameter || Received) return false;
  Banner = r.ReadCountedText();
  Version = r.ReadUB4();
  Received = true;
  return true;
}

int32_t TNetVersionCall::OnEndOfCall() {
  if (!Received) RaiseUnknownError(1);
  return 0;
}

// ---- piggy-backed calls ----

void TNetCloseCursorsPiggyback::WriteRequest(TNetTtc& w) {
  WritePiggybackHeader(w, ttc::fnCloseCursors);
  w.WriteUB4(uint32_t(cursors_.size()));
  w.WriteUB4Array(cursors_);
}

namespace {
// Operation flags of the piggy-backed free: free temporary LOBs, as an
// array of locators.
constexpr uint32_t kFreeTemporaryArray = 0x80111;
}  // namespace

void TNetFreeLobsPiggyback::WriteRequest(TNetTtc& w) {
  uint32_t total = 0;
  for (size_t i = first_; i < end_; ++i) total += uint32_t(locators_[i].size());
  WritePiggybackHeader(w, ttc::fnLobOperation);
  w.WriteUB4(total);  // source locators: their bytes together
  w.WriteUB1(0);      // no destination locator
  w.WriteUB4(0);      // destination length
  w.WriteUB4(0);      // source offset
  w.WriteUB4(0);      // destination offset
  w.WriteUB1(0);      // no charset
  w.WriteUB1(0);      // no amount
  w.WriteUB1(0);      // no flag result
  w.WriteUB4(kFreeTemporaryArray);
  w.WriteUB1(0);      // no extra bytes
  w.WriteUB4(0);      // extra count
  w.WriteUB4(0);      // the long source offset
  w.WriteUB4(0);      // the long destination offset
  w.WriteUB1(0);      // no long amount
  // Six fields of later levels, all 0 (one byte each).
  w.WriteUB1(0);      // ub1
  w.WriteUB2(0);      // ub2
  w.WriteUB1(0);      // ub1
  w.WriteUB2(0);      // ub2
  w.WriteUB1(0);      // ub1
  w.WriteUB2(0);      // ub2
  for (size_t i = first_; i < end_; ++i) w.WriteArrayBytes(locators_[i]);
}

}  // namespace kw
