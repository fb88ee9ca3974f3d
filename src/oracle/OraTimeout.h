// The call time-out thread of a connection: armed around a server call,
// it breaks the call (OCIBreak on the connection's service context) when
// the call outlasts its time-out.
#pragma once

#include <cstdint>

#include "base/KwThread.h"

namespace kw {

class TOCIConnection;

class TTimeoutThread : public TKwThread {
 public:
  explicit TTimeoutThread(TOCIConnection* connection);
  ~TTimeoutThread() override;

  // A call of the given seconds starts.
  void Arm(int32_t seconds);
  // The call ended.
  void Disarm();
  // Ends the loop (the owner then joins the thread).
  void Shut();
  // Breaks sent so far.
  int32_t BreakCount() const { return breaks_; }

 protected:
  void Execute() override;

 private:
  TOCIConnection* connection_;
  int32_t timeout_ = 0;
  TCriticalSection lock_;
  TEvent startEvent_{false};
  TEvent stopEvent_{false};
  bool shut_ = false;
  int32_t breaks_ = 0;
};

}  // namespace kw
