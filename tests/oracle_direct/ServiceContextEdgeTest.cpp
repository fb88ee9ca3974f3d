// Service-context edge cases: the null password after the negotiation,
// the exact bytes of piggy-backed temporary-LOB frees, the version text cut
// to a UTF-16 buffer, server text at an offset.
#include <gtest/gtest.h>

#include <cstring>

#include "MemoryPeer.h"
#include "TestServerProcess.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetPassword.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetText.h"

namespace kw::test {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(NetServiceContextEdges, NullPasswordFailsAfterTheNegotiationAndDisconnects) {
  struct Case {
    std::vector<std::string> extra;
    int minLevel, maxLevel;
  } cases[] = {{{}, 13, 255}, {{"--legacy-logon"}, 4, 4}};
  for (const Case& c : cases) {
    std::vector<std::string> args{"--user", "scott/tiger/18453", "--user", "old/pw10/2361", "--service", "XEPDB1"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    TestServerProcess server(args);
    KW_NEED_TEST_SERVER(server.Running());
    TNetEnvHandle env(0);
    TNetErrorHandle error(&env);
    TNetServerHandle srv(&env);
    TNetUserSessionHandle user(&env);
    TNetServiceContext ctx(&env);
    srv.ServerText = "127.0.0.1:" + std::to_string(server.Port()) + "/XEPDB1";
    user.UserName = "old";
    ctx.Server = &srv;
    ctx.UserSession = &user;
    EXPECT_EQ(ctx.Logon(&error, 1, 0), -1);
    EXPECT_EQ(error.LastCode, 1005);
    EXPECT_EQ(error.LastMessage, "ORA-01005: null password given; logon denied\n");
    // The connect and both negotiations ran first.
    EXPECT_GE(ctx.TtcLevel, c.minLevel);
    EXPECT_LE(ctx.TtcLevel, c.maxLevel);
    EXPECT_NE(ctx.ServerCharsetId, 0);
    EXPECT_FALSE(ctx.LoggedOn);
    EXPECT_FALSE(ctx.GetSession().IsConnected());
    EXPECT_EQ(ctx.LogonObject(), nullptr);
    // The context can log on afterwards.
    user.Password = "pw10";
    EXPECT_EQ(ctx.Logon(&error, 1, 0), 0) << error.LastMessage;
    EXPECT_EQ(ctx.Logoff(&error), 0);
  }
}

// ub4 under the representation after the negotiation: a length byte and
// the value's bytes, high first.
void PutUB4(Bytes& b, uint32_t v) {
  int n = 0;
  for (uint32_t x = v; x != 0; x >>= 8) ++n;
  b.push_back(uint8_t(n));
  for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

// The piggy-backed free of locators whose bytes add up to total.
Bytes LobFreeHeader(uint32_t total) {
  Bytes b{17, 96, 0, 1};
  PutUB4(b, total);
  b.push_back(0);
  for (int i = 0; i < 3; ++i) PutUB4(b, 0);
  b.insert(b.end(), {0, 0, 0});
  PutUB4(b, 524561);
  b.push_back(0);
  for (int i = 0; i < 3; ++i) PutUB4(b, 0);
  b.insert(b.end(), {0, 0});
  b.insert(b.end(), {0, 0, 0, 0, 0});  // ub2 0, ub1 0, ub2 0, ub1 0, ub2 0
  return b;
}

TEST(NetServiceContextEdges, TemporaryLobFreesTravelInFrontOfTheCommit) {
  TNetEnvHandle env(0);
  TNetErrorHandle error(&env);
  TNetServiceContext ctx(&env);
  MemoryVio* vio = nullptr;
  TNetSession& s = ctx.GetSession();
  s.AttachTransport(std::make_unique<MemoryTransport>(vio));
  s.Ttc().SetIntegerRep(0, 1, 1, 1);
  s.Ttc().SetRunMode(2);
  ctx.TtcLevel = 13;
  ctx.LoggedOn = true;
  // Locators of three lengths; each is kept as long as its first two
  // bytes say (plus those two).
  const Bytes a{0, 3, 0xA1, 0xA2, 0xA3}, b{0, 1, 0xB1, 0xFF, 0xFF}, c{0, 0};
  std::vector<const Bytes*> order;
  for (int i = 0; i < 25001; ++i) {
    const Bytes* l = i % 3 == 0 ? &a : i % 3 == 1 ? &b : &c;
    ctx.QueueTempLobFree(*l);
    order.push_back(l);
  }
  ctx.QueueTempLobFree(Bytes{0});  // too short to hold a length: ignored
  ctx.QueueCursorClose(300);
  ctx.QueueCursorClose(70000);
  auto keptLength = [&](const Bytes* l) { return l == &b ? size_t(3) : l->size(); };
  Bytes expected;
  for (size_t start : {size_t(0), size_t(25000)}) {
    size_t end = std::min<size_t>(order.size(), start + 25000);
    uint32_t total = 0;
    for (size_t i = start; i < end; ++i) total += uint32_t(keptLength(order[i]));
    Bytes h = LobFreeHeader(total);
    expected.insert(expected.end(), h.begin(), h.end());
    for (size_t i = start; i < end; ++i)
      expected.insert(expected.end(), order[i]->begin(), order[i]->begin() + long(keptLength(order[i])));
  }
  expected.insert(expected.end(), {17, 105, 0, 1, 1, 2, 2, 0x01, 0x2C, 3, 0x01, 0x11, 0x70});
  expected.insert(expected.end(), {3, 14, 0});
  // The server's end of call.
  Bytes reply = DataPacket({9});
  vio->input.insert(vio->input.end(), reply.begin(), reply.end());
  EXPECT_EQ(ctx.Commit(&error), 0) << error.LastMessage;
  Bytes payload;
  size_t packets = 0;
  for (size_t pos = 0; pos + 10 <= vio->written.size(); ++packets) {
    size_t len = size_t(vio->written[pos] << 8 | vio->written[pos + 1]);
    ASSERT_GE(len, 10u);
    payload.insert(payload.end(), vio->written.begin() + long(pos + 10), vio->written.begin() + long(pos + len));
    pos += len;
  }
  EXPECT_GT(packets, 1u);  // the request spans packets
  size_t diff = 0;
  while (diff < payload.size() && diff < expected.size() && payload[diff] == expected[diff]) ++diff;
  EXPECT_EQ(diff, expected.size()) << "first difference at " << diff << ": "
                                   << HexText(Bytes(payload.begin(), payload.begin() + 40)) << " / "
                                   << HexText(Bytes(expected.begin(), expected.begin() + 40));
  EXPECT_EQ(payload.size(), expected.size());
  EXPECT_EQ(ctx.PendingLobFrees(), 0u);
  // Nothing is left to send with the next call.
  vio->written.clear();
  vio->input.insert(vio->input.end(), reply.begin(), reply.end());
  EXPECT_EQ(ctx.Rollback(&error), 0);
  EXPECT_EQ(Bytes(vio->written.begin() + 10, vio->written.end()), (Bytes{3, 15, 0}));
}

TEST(NetServiceContextEdges, VersionTextCutToTheBuffer) {
  struct Case {
    uint32_t mode, size;
    size_t textBytes;  // copied before the zero
  } cases[] = {{0x4000, 10, 8}, {0x4000, 11, 8}, {0x4000, 3, 0}, {0, 10, 9}, {0, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    TNetEnvHandle env(c.mode);
    TNetServiceContext ctx(&env);
    ctx.ProtocolVersion = 12000;
    ctx.ServerBanner = "Oracle Database 19c";
    uint8_t buf[16];
    std::memset(buf, 0xAA, sizeof buf);
    EXPECT_EQ(ctx.GetServerVersionText(buf, c.size), 0);
    const bool wide = c.mode != 0;
    for (size_t i = 0; i < c.textBytes; ++i) {
      size_t ch = wide ? i / 2 : i;
      uint8_t want = wide && i % 2 == 1 ? 0 : uint8_t(ctx.ServerBanner[ch]);
      EXPECT_EQ(buf[i], want) << i;
    }
    size_t zeros = wide ? 2 : 1;
    for (size_t i = c.textBytes; i < c.textBytes + zeros; ++i) EXPECT_EQ(buf[i], 0) << i;
    for (size_t i = c.textBytes + zeros; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 0xAA) << i;
  }
}

}  // namespace
}  // namespace kw::test

namespace kw::test {
namespace {

TEST(NetServerText, DecodeAtAnOffset) {
  const std::string text = "ab\xC3\xA9z";
  const TBytes bytes{0xFF, 0xFE, 'a', 'b', 0xC3, 0xA9, 'z'};
  // Unicode character set, 8-bit environment: UTF-8 decoded.
  EXPECT_EQ(DecodeServerTextAt(true, false, bytes, 2, text.size()), text);
  EXPECT_EQ(DecodeServerTextAt(true, false, bytes, 4, 2), "\xC3\xA9");
  // Otherwise the bytes unchanged.
  EXPECT_EQ(DecodeServerTextAt(false, false, bytes, 0, 2), "\xFF\xFE");
  EXPECT_EQ(DecodeServerTextAt(true, true, bytes, 0, 3), "\xFF\xFE" "a");
  EXPECT_EQ(DecodeServerTextAt(true, false, bytes, bytes.size(), 0), "");
  EXPECT_EQ(DecodeServerTextAt(true, false, TBytes(), 0, 0), "");
  // A range beyond the bytes is refused, never read.
  EXPECT_THROW(DecodeServerTextAt(true, false, bytes, 3, bytes.size()), EOutOfRange);
  EXPECT_THROW(DecodeServerTextAt(true, false, bytes, bytes.size() + 1, 1), EOutOfRange);
  EXPECT_THROW(DecodeServerTextAt(true, false, bytes, 1, SIZE_MAX), EOutOfRange);
}

}  // namespace
}  // namespace kw::test
