// Service-context behaviour that needs no server: piggy-backed frees,
// version text, marker errors as statuses, attributes.
#include <gtest/gtest.h>

#include <cstring>

#include "MemoryPeer.h"
#include "TestServerProcess.h"
#include "base/CLRClasses.Encoding.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetServiceContext.h"

namespace kw::test {
namespace {

using Bytes = std::vector<uint8_t>;

struct Context {
  TNetEnvHandle env;
  TNetErrorHandle error{&env};
  TNetServiceContext ctx{&env};
  MemoryVio* vio = nullptr;
  explicit Context(uint32_t mode = 0) : env(mode) {
    ctx.GetSession().AttachTransport(std::make_unique<MemoryTransport>(vio));
  }
};

TEST(NetServiceContext, TemporaryLobFreesGoInBatchesOf25000) {
  Context t;
  t.ctx.GetSession().Ttc().SetIntegerRep(0, 1, 1, 1);
  Bytes locator{0, 3, 1, 2, 3};
  for (int i = 0; i < 25001; ++i) t.ctx.QueueTempLobFree(locator);
  t.ctx.QueueTempLobFree(Bytes{0, 9, 1});  // shorter than it says: ignored
  EXPECT_EQ(t.ctx.PendingLobFrees(), 25001u);
  t.ctx.QueueCursorClose(7);
  t.ctx.FlushPendingCalls();
  t.ctx.GetSession().SendDataPacket(0);
  Bytes payload;
  size_t pos = 0;
  while (pos + 8 <= t.vio->written.size()) {
    size_t len = size_t(t.vio->written[pos] << 8 | t.vio->written[pos + 1]);
    payload.insert(payload.end(), t.vio->written.begin() + long(pos + 10), t.vio->written.begin() + long(pos + len));
    pos += len;
  }
  // Two LOB messages: the first with 25000 * 5 bytes, the second with 5.
  ASSERT_GE(payload.size(), 10u);
  EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 4), (Bytes{17, 96, 0, 1}));
  const uint32_t total = 25000 * 5;
  EXPECT_EQ(Bytes(payload.begin() + 4, payload.begin() + 8),
            (Bytes{3, uint8_t(total >> 16), uint8_t(total >> 8), uint8_t(total)}));
  // The cursor close ends the request.
  EXPECT_EQ(Bytes(payload.end() - 8, payload.end()), (Bytes{17, 105, 0, 1, 1, 1, 1, 7}));
  EXPECT_EQ(t.ctx.PendingLobFrees(), 0u);
}

TEST(NetServiceContext, VersionTextInUtf16) {
  Context t(0x4000);
  t.ctx.ProtocolVersion = 12000;
  t.ctx.ServerBanner = "Oracle Database 19c";
  uint8_t buf[10];
  std::memset(buf, 0xAA, sizeof buf);
  t.ctx.GetServerVersionText(buf, sizeof buf);
  EXPECT_EQ(buf[0], 'O');
  EXPECT_EQ(buf[6], 'c');
  EXPECT_EQ(buf[8], 0);
  EXPECT_EQ(buf[9], 0);
  t.ctx.ProtocolVersion = 7230;
  char text[16];
  Context plain;
  plain.ctx.ProtocolVersion = 7230;
  plain.ctx.GetServerVersionText(text, sizeof text);
  EXPECT_STREQ(text, "Oracle7");
}

TEST(NetServiceContext, MarkerErrorsBecomeStatuses) {
  // After a marker the error message follows: 1403 gives 100.
  Context t;
  TNetSession& s = t.ctx.GetSession();
  s.Ttc().SetIntegerRep(0, 1, 1, 1);
  s.Ttc().SetRunMode(2);
  t.ctx.TtcLevel = 13;
  const std::string text = "ORA-01403: no data found\n";
  Bytes body{0, 2, 0x05, 0x7B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  body.insert(body.end(), 10, 0);
  body.insert(body.end(), 4, 0);
  body.push_back(uint8_t(text.size()));
  body.insert(body.end(), text.begin(), text.end());
  Bytes p = DataPacket(body);
  t.vio->input.insert(t.vio->input.end(), p.begin(), p.end());
  EXPECT_EQ(t.ctx.ExceptionToError(ENetMarkerError(), &t.error, nullptr), 100);
  EXPECT_EQ(t.error.LastCode, 1403);
  EXPECT_EQ(t.error.LastMessage, text);
}

TEST(NetServiceContext, CharsetAttributes) {
  Context t;
  t.ctx.ProtocolVersion = 12000;
  uint16_t id = 871;
  EXPECT_EQ(t.ctx.AttrSet(&id, 2, 31, &t.error), 0);
  EXPECT_EQ(t.ctx.ClientCharsetId, 873);
  id = 1000;
  t.ctx.AttrSet(&id, 2, 31, &t.error);
  EXPECT_EQ(t.ctx.ClientCharsetId, 873);
  std::string name = " we8mswin1252 ";
  EXPECT_EQ(t.ctx.AttrSet(name.data(), uint32_t(name.size()), 20, &t.error), 0);
  EXPECT_EQ(t.ctx.ClientCharsetId, 178);
  uint16_t got = 0;
  t.ctx.AttrGet(&got, nullptr, 31, &t.error);
  EXPECT_EQ(got, 178);
  std::string bad = "NOSUCHSET";
  EXPECT_THROW(t.ctx.AttrSet(bad.data(), uint32_t(bad.size()), 20, &t.error), Exception);
  EXPECT_EQ(t.ctx.AttrSet(&id, 2, 4242, &t.error), -2);
}

TEST(NetServiceContext, EncodingsOfTheCharsets) {
  Context t;
  t.ctx.ProtocolVersion = 12000;
  EXPECT_EQ(t.ctx.GetCharsetId(), 0);  // no process code page and no client id yet
  t.ctx.ClientCharsetId = 873;
  t.ctx.ServerCharsetId = 178;
  t.ctx.ServerNCharsetId = 2000;
  EXPECT_EQ(t.ctx.GetCallerCharsetId(), 873);
  EXPECT_EQ(t.ctx.GetClientEncoding(), Encoding::UTF8());
  EXPECT_EQ(t.ctx.GetEncodingForCharset(1000), Encoding::Unicode());
  EXPECT_EQ(t.ctx.GetEncodingForCharset(2000), Encoding::BigEndianUnicode());
  EXPECT_EQ(t.ctx.GetServerEncoding(), Encoding::GetEncoding(1252));
  t.ctx.TtcLevel = 13;
  EXPECT_EQ(t.ctx.GetNationalEncoding(), Encoding::BigEndianUnicode());
  t.ctx.TtcLevel = 6;
  EXPECT_EQ(t.ctx.GetNationalEncoding(), Encoding::UTF8());
}

TEST(NetServiceContext, LogoffAfterTheServerWentAway) {
  TNetEnvHandle env(0);
  TNetErrorHandle error(&env);
  TNetServerHandle server(&env);
  TNetUserSessionHandle user(&env);
  TNetServiceContext ctx(&env);
  {
    TestServerProcess db({"--user", "scott/tiger/18453", "--service", "XEPDB1"});
    KW_NEED_TEST_SERVER(db.Running());
    server.ServerText = "127.0.0.1:" + std::to_string(db.Port()) + "/XEPDB1";
    user.UserName = "scott";
    user.Password = "tiger";
    ctx.Server = &server;
    ctx.UserSession = &user;
    ASSERT_EQ(ctx.Logon(&error, 1, 0), 0) << error.LastMessage;
  }
  // The server is gone: commit fails with an error record, logoff still ends cleanly.
  EXPECT_EQ(ctx.Commit(&error), -1);
  EXPECT_NE(error.LastCode, 0);
  EXPECT_EQ(ctx.Logoff(&error), 0);
  EXPECT_FALSE(ctx.LoggedOn);
  EXPECT_FALSE(ctx.GetSession().IsConnected());
}

}  // namespace
}  // namespace kw::test
