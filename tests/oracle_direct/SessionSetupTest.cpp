// The session set-up block and the product version query, against scripted
// replies; long runs in the big-chunk form.
#include <gtest/gtest.h>

#include "StatementPeer.h"
#include "base/KwTimeZone.h"
#include "oracle/client/OraNumber.h"
#include "oracle/direct/OraNetErrors.h"

namespace kw::test {
namespace {

TEST(NetSessionSetup, OffsetTexts) {
  EXPECT_EQ(TNetServiceContext::OffsetText(120), "+2:00");
  EXPECT_EQ(TNetServiceContext::OffsetText(-330), "-5:30");
  EXPECT_EQ(TNetServiceContext::OffsetText(0), "+0:00");
  EXPECT_EQ(TNetServiceContext::OffsetText(765), "+12:45");
}

TEST(NetSessionSetup, PiecesByLevelAndVersion) {
  Peer p(13);
  p.ctx.ServerVersion = 12100;
  TNetUserSessionHandle user(&p.env);
  user.ClientIdentifier = "x'); DROP TABLE t; --";
  p.ctx.UserSession = &user;
  auto setup = p.ctx.BuildSessionSetup();
  EXPECT_TRUE(setup.ClientId && setup.TimeZone && setup.MaxStrLen);
  EXPECT_EQ(setup.Text.rfind("BEGIN  BEGIN   DBMS_SESSION.SET_IDENTIFIER(:ClientId);", 0), 0u);
  EXPECT_EQ(setup.Text.find("DROP"), std::string::npos);
  const std::string zone =
      "alter session set TIME_ZONE = ''" + TNetServiceContext::OffsetText(GetUtcOffsetMinutes()) + "'''";
  EXPECT_NE(setup.Text.find(zone), std::string::npos);
  EXPECT_NE(setup.Text.find("INTO :TimeZone FROM SYS.DUAL"), std::string::npos);
  EXPECT_NE(setup.Text.find("INTO :MaxStrLen FROM DUAL"), std::string::npos);
  EXPECT_EQ(setup.Text.substr(setup.Text.size() - 5), " END;");
  // No identifier before version 9000, no string-limit query from level 17.
  p.ctx.ServerVersion = 8170;
  p.ctx.TtcLevel = 17;
  setup = p.ctx.BuildSessionSetup();
  EXPECT_FALSE(setup.ClientId || setup.MaxStrLen);
  EXPECT_TRUE(setup.TimeZone);
  p.ctx.ServerVersion = 8000;
  p.ctx.TtcLevel = 7;
  EXPECT_TRUE(p.ctx.BuildSessionSetup().Text.empty());
}

Bytes NumberImage(int64_t v) {
  TBytes image;
  TOCINumber::FromInt(image, v);
  return image;
}

// The I/O vector of a block with two outputs, then their values.
Msg TwoOutputs(const Bytes& first, const Bytes& second) {
  return Msg()
      .U1(11).U1(0).U(2).U(0).U(0).U(0).U(0).U(0).U1(0x10).U1(0x10)
      .U1(7).Run(first).U(0).Run(second).U(0)
      .Status(0, 3, 1, 47);
}

TEST(NetSessionSetup, TimeZoneAndStringLimitAreReadBack) {
  struct Case {
    int64_t maxStrLen;
    int32_t expected;
  } cases[] = {{32767, 32767}, {100, 4000}, {40000, 32767}, {8000, 8000}};
  const std::string offset = "+05:30";
  for (const Case& c : cases) {
    Peer p(13);
    p.ctx.ServerVersion = 12100;
    p.Queue(TwoOutputs(Bytes(offset.begin(), offset.end()), NumberImage(c.maxStrLen)));
    p.ctx.RunSessionSetup();
    EXPECT_EQ(p.ctx.DbTimeZoneOffset, 330);
    EXPECT_EQ(p.ctx.MaxStringSize, c.expected) << c.maxStrLen;
    auto sent = p.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][1], 94);
  }
  // From level 17 the extended size is taken without asking.
  Peer modern(19);
  modern.ctx.ExtendedStringSize = 32767;
  const std::string west = "-03:00";
  modern.Queue(Msg()
                   .U1(11).U1(0).U(1).U(0).U(0).U(0).U(0).U(0).U1(0x10)
                   .U1(7).Run(Bytes(west.begin(), west.end())).U(0)
                   .Status(0, 3, 1, 47));
  modern.ctx.RunSessionSetup();
  EXPECT_EQ(modern.ctx.DbTimeZoneOffset, -180);
  EXPECT_EQ(modern.ctx.MaxStringSize, 32767);
  // A failing block raises its error.
  Peer p(13);
  p.ctx.ServerVersion = 12100;
  p.Queue(Msg().Status(6550, 3, 0, 47, 0, "ORA-06550: line 1\n"));
  try {
    p.ctx.RunSessionSetup();
    FAIL();
  } catch (const EDBError& e) {
    EXPECT_EQ(e.ErrorCode(), 6550);
  }
}

TEST(NetSessionSetup, ProductVersionFromTheVersionText) {
  struct Case {
    const char* version;
    int32_t expected;
  } cases[] = {{"19.3.0.0.0", 19300}, {"12.1.0.2.0", 12102}, {"11.2.0.4", 1120}, {"19.x.0.0.0", 0}};
  const std::string product = "Oracle Database";
  for (const Case& c : cases) {
    Peer p;
    p.ctx.ServerVersion = 0;
    const std::string v = c.version;
    p.Queue(TwoOutputs(Bytes(product.begin(), product.end()), Bytes(v.begin(), v.end())));
    EXPECT_EQ(p.ctx.GetProductVersion(&p.error), c.expected) << c.version;
    EXPECT_EQ(p.ctx.ServerVersion, c.expected);
    Bytes sent = p.Sent().at(0);
    const std::string text(sent.begin(), sent.end());
    EXPECT_NE(text.find("FROM SYS.PRODUCT_COMPONENT_VERSION"), std::string::npos);
  }
  // A known version is not asked again.
  Peer p;
  EXPECT_EQ(p.ctx.GetProductVersion(&p.error), 19000);
  EXPECT_TRUE(p.Sent().empty());
}

TEST(NetBigChunks, LongRunsUseUb4ChunkLengthsWhenTheServerSaysSo) {
  MemorySession m;
  m.session.Ttc().SetRunMode(2);
  m.session.Ttc().SetIntegerRep(0, 1, 1, 1);
  m.session.Ttc().SetBigChunks(true);
  Bytes data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
  m.session.Ttc().WriteRun(data);
  m.session.SendDataPacket(0);
  Bytes expect{254, 2, 1, 44};
  expect.insert(expect.end(), data.begin(), data.end());
  expect.push_back(0);
  EXPECT_EQ(m.Payload(), expect);
  // Read back, straddling two packets, and into a smaller buffer.
  MemorySession r;
  r.session.Ttc().SetIntegerRep(0, 1, 1, 1);
  r.session.Ttc().SetBigChunks(true);
  Bytes in{254, 1, 200};
  in.insert(in.end(), data.begin(), data.begin() + 200);
  in.insert(in.end(), {1, 100});
  in.insert(in.end(), data.begin() + 200, data.end());
  in.push_back(0);
  r.Queue(DataPacket(Bytes(in.begin(), in.begin() + 150)));
  r.Queue(DataPacket(Bytes(in.begin() + 150, in.end())));
  EXPECT_EQ(r.session.Ttc().ReadRun(), data);
  r.Queue(DataPacket(in));
  uint8_t buffer[250];
  EXPECT_EQ(r.session.Ttc().ReadRunInto(buffer, sizeof buffer), 250u);
  EXPECT_TRUE(std::equal(buffer, buffer + 250, data.begin()));
}

}  // namespace
}  // namespace kw::test
