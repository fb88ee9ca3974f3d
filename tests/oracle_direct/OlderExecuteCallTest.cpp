// The older execute call (71) at the new call style: the exact bytes the
// client sends for DDL without an open call, and the cursor the reply opens.
#include <gtest/gtest.h>

#include <string>

#include "StatementPeer.h"
#include "oracle/direct/OraNetOptions.h"

namespace kw::test {
namespace {

TEST(NetOlderExecuteCall, DdlGoesOutWithCursorZeroAndTakesTheRepliedCursor) {
  TDirectOptions saved = DirectOptions();
  DirectOptions().NoCombinedDMLCall = true;
  Peer p;
  const std::string sql = "CREATE TABLE x (n NUMBER)";
  auto st = p.Stmt(sql);
  p.Queue(Msg().Status(0, 7, 0, 1));
  EXPECT_EQ(st->Execute(&p.error, 1, 0, 0), 0) << p.error.LastMessage;
  DirectOptions() = saved;
  auto sent = p.Sent();
  ASSERT_EQ(sent.size(), 1u);
  Bytes expected{0x03, 0x47, 0x00, 0x02, 0x80, 0x21, 0x00, 0x01, 0x01, 0x19, 0x00, 0x00, 0x01, 0x01, 0x07, 0x01,
                 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x19};
  expected.insert(expected.end(), sql.begin(), sql.end());
  expected.insert(expected.end(), {0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
  // The sequence byte counts the session's calls.
  sent[0][2] = 0;
  EXPECT_EQ(sent[0], expected);
  EXPECT_EQ(st->CursorId(), 7);
}

}  // namespace
}  // namespace kw::test
