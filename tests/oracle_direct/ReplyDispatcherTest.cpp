// The one reply loop every call's reply goes through: the messages all calls
// share (server notices, the flush request, end of call) and the end of a
// reply, against scripted replies over memory.
#include <gtest/gtest.h>

#include "StatementPeer.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetStatement.h"

namespace kw::test {
namespace {

Msg EndOfCall() { return Msg().U1(9); }

TEST(NetReplyDispatcher, BytesPastTheEndOfAReplyAreTheServersFault) {
  Peer p;
  // A commit whose reply ends (message 9) with two more bytes in its packet.
  p.Queue(EndOfCall().U1(0x55).U1(0x66));
  EXPECT_EQ(p.ctx.Commit(&p.error), -1);
  EXPECT_EQ(p.error.LastCode, 12592);
  EXPECT_NE(p.error.LastMessage.find("2 bytes past the end of its reply"), std::string::npos) << p.error.LastMessage;
  // The bytes do not reach the next call, which works.
  p.Queue(EndOfCall());
  EXPECT_EQ(p.ctx.Commit(&p.error), 0) << p.error.LastMessage;
}

TEST(NetReplyDispatcher, ServerNoticesAreReadAndDroppedInAnyReply) {
  Peer p;
  Msg m;
  m.U1(23).U1(7).U(3).Run({1, 2, 3});                            // a transaction id
  m.U1(23).U1(4).U(0).U1(0).U(1).U1(0).U(1).Text("K").U(1).Text("V").U(0);  // session state
  m.U(0).U(77).U(9);
  m.U1(23).U1(2).U(1).Run({0x31});                               // a server process id
  m.U1(23).U1(9).U(0).U1(0);
  m.U1(9);
  p.Queue(m);
  EXPECT_EQ(p.ctx.Rollback(&p.error), 0) << p.error.LastMessage;
  // An unknown kind of notice is a protocol error.
  p.Queue(Msg().U1(23).U1(99).U1(9));
  EXPECT_EQ(p.ctx.Rollback(&p.error), -1);
  EXPECT_EQ(p.error.LastMessage, "Unknown error 1");
}

TEST(NetReplyDispatcher, FlushRequestIsAnsweredInAnyReply) {
  Peer p;
  p.Queue(Msg().U1(19));
  p.Queue(EndOfCall());
  EXPECT_EQ(p.ctx.Commit(&p.error), 0) << p.error.LastMessage;
  auto sent = p.Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], Bytes({19}));
}

TEST(NetReplyDispatcher, MessagesACallDoesNotExpectAreRefused) {
  Peer p;
  // A commit answered with row data, or a statement answered with end of
  // call: "Unknown error 1".
  p.Queue(Msg().U1(7).U1(9));
  EXPECT_EQ(p.ctx.Commit(&p.error), -1);
  EXPECT_EQ(p.error.LastMessage, "Unknown error 1");
  auto st = p.Stmt("update t set a = 1");
  p.Queue(EndOfCall());
  EXPECT_EQ(st->Execute(&p.error, 1, 0, 0), -1);
  EXPECT_EQ(p.error.LastMessage, "Unknown error 1");
}

}  // namespace
}  // namespace kw::test
