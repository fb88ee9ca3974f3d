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
  // The stream is out of step: the connection is closed, and the next
  // call fails as on a cut connection without reading anything.
  EXPECT_FALSE(p.Connected());
  EXPECT_EQ(p.ctx.Commit(&p.error), -1);
  EXPECT_EQ(p.error.LastCode, 3114);
}

// A reply the client cannot read to its end leaves the rest of it (here a
// second packet) in the stream: the connection is closed so that no later
// call takes those bytes for its own reply.
TEST(NetReplyDispatcher, AReplyThatCannotBeReadClosesTheConnection) {
  Peer p;
  auto st = p.Stmt("update t set a = 1");
  p.Queue(Msg().U1(0xEE));                       // no message of a reply
  p.Queue(Msg().Status(0, 0, 1));                // left in the stream
  MemoryVio* first = p.vio;
  EXPECT_EQ(st->Execute(&p.error, 1, 0, 0), -1);
  EXPECT_EQ(p.error.LastCode, 3106);
  EXPECT_NE(p.error.LastMessage.find("the server sent a malformed reply"), std::string::npos) << p.error.LastMessage;
  EXPECT_FALSE(p.Connected());
  // Closing wrote its end-of-file packet; later calls neither write nor
  // read.
  const size_t written = first->written.size();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(st->Execute(&p.error, 1, 0, 0), -1);
    EXPECT_EQ(p.error.LastCode, 3114);
    EXPECT_EQ(p.ctx.Commit(&p.error), -1);
    EXPECT_EQ(p.error.LastCode, 3114);
  }
  EXPECT_EQ(first->written.size(), written);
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
  EXPECT_EQ(p.error.LastCode, 3106);
  EXPECT_NE(p.error.LastMessage.find("malformed reply: Unknown error 1;"), std::string::npos);
  EXPECT_FALSE(p.Connected());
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
  // call: a malformed reply ("Unknown error 1" names the check).
  p.Queue(Msg().U1(7).U1(9));
  EXPECT_EQ(p.ctx.Commit(&p.error), -1);
  EXPECT_EQ(p.error.LastCode, 3106);
  EXPECT_NE(p.error.LastMessage.find("malformed reply: Unknown error 1;"), std::string::npos);
  auto st = p.Stmt("update t set a = 1");
  p.Queue(EndOfCall());
  EXPECT_EQ(st->Execute(&p.error, 1, 0, 0), -1);
  EXPECT_EQ(p.error.LastCode, 3106);
  EXPECT_NE(p.error.LastMessage.find("malformed reply: Unknown error 1;"), std::string::npos);
}

}  // namespace
}  // namespace kw::test
