// The TNS connect exchange and packet framing against a scripted peer on a
// loopback socket.
#include <gtest/gtest.h>

#include "MemoryPeer.h"
#include "ScriptedPeer.h"
#include "oracle/direct/OraNetAno.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetOptions.h"
#include "oracle/direct/OraNetSession.h"

namespace kw::test {
namespace {

// Direct options without native encryption, restored afterwards.
class TnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = DirectOptions();
    DirectOptions().UseAno = false;
  }
  void TearDown() override { DirectOptions() = saved_; }

  static TNetAddressList Addresses(const std::string& text) {
    TNetAddressList list;
    BuildAddressList(text, list);
    return list;
  }

  TDirectOptions saved_;
};

std::string ExpectedConnectText(int port, const std::string& tail) {
  return "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=127.0.0.1)(PORT=" + std::to_string(port) +
         "))(CONNECT_DATA=" + tail +
         "(CID=(PROGRAM=ZEMB Direct)(HOST=UNKNOWN)(USER=Unknown))))";
}

TEST_F(TnsTest, ConnectPacketGoldenBytes) {
  Bytes connect;
  std::string data;
  ScriptedPeer peer([&](PeerConnection& c) {
    data = ReadConnectData(c, &connect);
    c.Send(AcceptPacket());
  });
  TNetSession s;
  s.Connect(Addresses("127.0.0.1:" + std::to_string(peer.Port()) + "/svc"), 5, false);
  peer.Join();
  ASSERT_EQ(peer.Error(), "");
  const std::string text = ExpectedConnectText(peer.Port(), "(SERVICE_NAME=svc)");
  EXPECT_EQ(data, text);
  ASSERT_EQ(connect.size(), 58 + text.size());
  Bytes head(connect.begin(), connect.begin() + 58);
  Bytes expect = {uint8_t((58 + text.size()) >> 8), uint8_t(58 + text.size()), 0, 0, 1, 0, 0, 0,
                  0x01, 0x3A, 0x01, 0x2C, 0, 0, 0x20, 0x00, 0x7F, 0xFF, 0x4F, 0x98, 0, 0, 0, 1,
                  uint8_t(text.size() >> 8), uint8_t(text.size()), 0, 58, 0, 0, 0, 0, 4, 4};
  expect.resize(58, 0);
  EXPECT_EQ(head, expect);
  EXPECT_TRUE(s.IsConnected());
  EXPECT_EQ(s.SDU(), 8192);
}

TEST_F(TnsTest, ConnectsOverIPv6) {
  std::string data;
  ScriptedPeer peer(
      [&](PeerConnection& c) {
        data = ReadConnectData(c);
        c.Send(AcceptPacket());
      },
      1, true);
  TNetSession s;
  s.IPVersion = ivIPv6;
  s.Connect(Addresses("(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=::1)(PORT=" + std::to_string(peer.Port()) +
                      "))(CONNECT_DATA=(SERVICE_NAME=svc)))"),
            5, false);
  peer.Join();
  EXPECT_EQ(peer.Error(), "");
  EXPECT_TRUE(s.IsConnected());
  EXPECT_NE(data.find("(HOST=::1)"), std::string::npos);
}

TEST_F(TnsTest, ConnectDataOf230And231Bytes) {
  for (int extra : {0, 1}) {
    Bytes connect, dataPacket;
    std::string data;
    ScriptedPeer peer([&](PeerConnection& c) {
      data = ReadConnectData(c, &connect);
      c.Send(AcceptPacket());
    });
    std::string base = ExpectedConnectText(peer.Port(), "(SERVICE_NAME=)");
    std::string service(230 - base.size() + size_t(extra), 's');
    TNetSession s;
    s.Connect(Addresses("127.0.0.1:" + std::to_string(peer.Port()) + "/" + service), 5, false);
    peer.Join();
    ASSERT_EQ(peer.Error(), "");
    ASSERT_EQ(data.size(), size_t(230 + extra));
    size_t length = size_t(connect[0] << 8 | connect[1]);
    EXPECT_EQ(length, extra == 0 ? 288u : 58u);
    EXPECT_EQ(size_t(connect[24] << 8 | connect[25]), data.size());
  }
}

TEST_F(TnsTest, RefuseTexts) {
  struct Case {
    std::string text;
    int32_t code;
    std::string message;
  } cases[] = {
      {"(DESCRIPTION=(ERR=12514)(VSNNUM=0))", 12514,
       "ORA-12514: TNS:listener does not currently know of service requested in connect descriptor\n"},
      {"(DESCRIPTION=(ERR = 12519))", 12519, "TNS:connection refused with error: ORA-12519\n"},
      {"(DESCRIPTION=(TMP=))", 12564, "TNS:connection refused\n"},
      {"", 12564, "TNS:connection refused\n"},
      {"(ERR=abc)", 12564, "TNS:connection refused\n"},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer([&](PeerConnection& conn) {
      ReadConnectData(conn);
      conn.Send(RefusePacket(c.text));
    });
    TNetSession s;
    try {
      s.Connect(Addresses("127.0.0.1:" + std::to_string(peer.Port()) + "/svc"), 5, false);
      ADD_FAILURE() << c.text;
    } catch (const EDBError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << c.text;
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_FALSE(s.IsConnected());
  }
}

TEST_F(TnsTest, RedirectToASecondServer) {
  std::string second;
  ScriptedPeer target([&](PeerConnection& c) {
    second = ReadConnectData(c);
    c.Send(AcceptPacket());
  });
  const std::string newData = "(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=moved)))";
  ScriptedPeer first([&](PeerConnection& c) {
    ReadConnectData(c);
    std::string redirect = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" + std::to_string(target.Port()) + "))";
    redirect.push_back('\0');
    redirect += newData;
    c.Send(RedirectPacket(redirect));
  });
  TNetSession s;
  s.Connect(Addresses("127.0.0.1:" + std::to_string(first.Port()) + "/svc"), 5, false);
  first.Join();
  target.Join();
  EXPECT_EQ(first.Error(), "");
  EXPECT_EQ(target.Error(), "");
  EXPECT_EQ(second, newData);
  EXPECT_EQ(s.Port(), target.Port());
}

TEST_F(TnsTest, ResendRepeatsTheConnect) {
  int connects = 0;
  ScriptedPeer peer([&](PeerConnection& c) {
    ReadConnectData(c);
    ++connects;
    c.Send(TnsPacket(11, {}));
    ReadConnectData(c);
    ++connects;
    c.Send(AcceptPacket());
  });
  TNetSession s;
  s.Connect(Addresses("127.0.0.1:" + std::to_string(peer.Port()) + "/svc"), 5, false);
  peer.Join();
  EXPECT_EQ(connects, 2);
  EXPECT_TRUE(s.IsConnected());
}

TEST_F(TnsTest, FailoverAlongTheAddressList) {
  ScriptedPeer refuser([&](PeerConnection& c) {
    ReadConnectData(c);
    c.Send(RefusePacket("(ERR=12505)"));
  });
  ScriptedPeer good(
      [&](PeerConnection& c) {
        ReadConnectData(c);
        c.Send(AcceptPacket());
        c.ReadPacket();  // end-of-file DATA at close
      },
      2);
  // A port with no listener: take one and close it again.
  int deadPort;
  {
    ScriptedPeer dead([](PeerConnection&) {}, 0);
    deadPort = dead.Port();
  }
  std::string text = "(DESCRIPTION_LIST=(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=127.0.0.1)(PORT=" +
                     std::to_string(deadPort) + "))(ADDRESS=(PROTOCOL=TCP)(HOST=127.0.0.1)(PORT=" +
                     std::to_string(refuser.Port()) + "))(ADDRESS=(PROTOCOL=TCP)(HOST=127.0.0.1)(PORT=" +
                     std::to_string(good.Port()) + "))(CONNECT_DATA=(SID=X))))";
  TNetSession s;
  s.Connect(Addresses(text), 5, false);
  EXPECT_EQ(s.AddressIndex(), 2);
  EXPECT_EQ(s.Port(), good.Port());
  s.Close();
  // The next connect starts at the address that worked.
  s.Connect(Addresses(text), 5, false);
  EXPECT_EQ(s.Port(), good.Port());
  s.Close();
  good.Join();
  EXPECT_EQ(good.Error(), "");
}

TEST_F(TnsTest, AllRefuseRaisesTheLastServerError) {
  int deadPort;
  {
    ScriptedPeer dead([](PeerConnection&) {}, 0);
    deadPort = dead.Port();
  }
  ScriptedPeer refuser([&](PeerConnection& c) {
    ReadConnectData(c);
    c.Send(RefusePacket("(ERR=12541)"));
  });
  TNetSession s;
  try {
    s.Connect(Addresses("127.0.0.1," + std::string("127.0.0.1") + ":" + std::to_string(refuser.Port()) + "," +
                        std::to_string(deadPort) + "/svc"),
              5, false);
    FAIL();
  } catch (const EDBError& e) {
    EXPECT_EQ(e.ErrorCode(), 12541);
  }
}

TEST_F(TnsTest, BadRepliesDuringConnect) {
  struct Case {
    Bytes reply;
    bool closeAfter;
    int32_t code;
    bool netError;
  } cases[] = {
      {Bytes{0, 40, 0, 0, 2, 0, 0, 0, 1, 2}, true, 3113, false},   // closes mid-packet
      {Bytes{0xFF, 0xFF, 0, 0, 6, 0, 0, 0}, false, 203, true},     // beyond the receive buffer
      {Bytes{0, 8, 0, 0, 30, 0, 0, 0}, false, 204, true},           // unknown type
      {Bytes{0, 4, 0, 0, 2, 0, 0, 0}, false, 207, true},            // shorter than its header
      {TnsPacket(6, {0, 0}), false, 12561, false},                  // DATA instead of ACCEPT
      {AcceptPacket(64, 64), false, 207, true},                     // a unit too small to use
  };
  for (const Case& c : cases) {
    ScriptedPeer peer([&](PeerConnection& conn) {
      ReadConnectData(conn);
      conn.Send(c.reply);
      if (c.closeAfter) conn.Close();
    });
    TNetSession s;
    try {
      s.Connect(Addresses("127.0.0.1:" + std::to_string(peer.Port()) + "/svc"), 5, false);
      ADD_FAILURE() << c.code;
    } catch (const ENetError& e) {
      EXPECT_TRUE(c.netError);
      EXPECT_EQ(e.ErrorCode(), c.code);
    } catch (const EDBError& e) {
      EXPECT_FALSE(c.netError);
      EXPECT_EQ(e.ErrorCode(), c.code);
    }
    EXPECT_FALSE(s.IsConnected());
  }
}

TEST_F(TnsTest, DescriptorValuesCannotChangeTheDescriptor) {
  TNetSession s;
  for (const char* text : {"evil)(HOST=x:1521/svc", "host:1521/svc)(SID=x", "host:1521/s=v"}) {
    EXPECT_THROW(s.Connect(Addresses(text), 1, false), Exception) << text;
  }
  // The protocol text is compared exactly.
  try {
    s.Connect(Addresses("tcp://127.0.0.1:1/svc"), 1, false);
    FAIL();
  } catch (const EDBError& e) {
    EXPECT_EQ(e.ErrorCode(), 12538);
  }
}

TEST_F(TnsTest, MarkerThenNoDataErrorReturnsToTheCaller) {
  MemorySession m;
  m.session.Ttc().SetIntegerRep(0, 1, 1, 1);
  // Break marker, then the server's reset, then an error message 1403.
  m.Queue(MarkerPacket(1, 1));
  m.Queue(MarkerPacket(1, 2));
  m.Queue(DataPacket({4, 0, 2, 0x05, 0x7B}));
  EXPECT_EQ(m.session.Ttc().ReadUB1(), 4);
  EXPECT_EQ(m.session.ReadPosition(), 11);
  // Our reset marker went out.
  auto packets = m.Packets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0], MarkerPacket(1, 2));
}

TEST_F(TnsTest, MarkerThenOtherErrorRaisesMarkerError) {
  MemorySession m;
  m.session.Ttc().SetIntegerRep(0, 1, 1, 1);
  m.Queue(MarkerPacket(1, 2));
  m.Queue(DataPacket({4, 0, 2, 0x03, 0xA6}));
  EXPECT_THROW(m.session.Ttc().ReadUB1(), ENetMarkerError);
  EXPECT_EQ(m.session.ReadPosition(), 11);
}

TEST_F(TnsTest, BreakAndCloseWhenNotConnected) {
  TNetSession s;
  try {
    s.SendBreak();
    FAIL();
  } catch (const EDBError& e) {
    EXPECT_EQ(e.ErrorCode(), 3114);
  }
  MemorySession m;
  m.session.SendBreak();
  EXPECT_EQ(m.vio->written, MarkerPacket(1, 1));
  Bytes closing;
  m.vio->mirror = &closing;
  m.session.Close();
  EXPECT_EQ(closing, (Bytes{0, 10, 0, 0, 6, 0, 0, 0, 0, 0x40}));
  EXPECT_FALSE(m.session.IsConnected());
}

TEST(FindConnectValue, Rules) {
  EXPECT_EQ(FindConnectValue("(DESCRIPTION=(err = 12514 )(X=1))", "ERR"), "12514");
  EXPECT_EQ(FindConnectValue("(ERRX=1)(ERR=2)", "ERR"), "2");
  EXPECT_EQ(FindConnectValue("(A=1)", "ERR"), "");
  EXPECT_EQ(FindConnectValue(std::string("(HOST=h2", 8) + std::string(1, '\0') + "rest", "HOST"), "h2");
}

}  // namespace
}  // namespace kw::test
