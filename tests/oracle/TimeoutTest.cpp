// The call time-out thread without a session (a command's time-out against
// the server, in every mode, is in the command suite).
#include <gtest/gtest.h>

#include "oracle/OraConnection.h"

namespace kw::test {
namespace {

TEST(OraTimeoutThread, StartTimeoutNeedsTheOci8CallStyle) {
  TOCIConnection c;
  c.CallStyle = kCallStyleOCI73;
  c.StartTimeout(5);
  EXPECT_EQ(c.TimeoutBreakCount(), 0);
  c.StopTimeout();
}

}  // namespace
}  // namespace kw::test
