// A listener that misbehaves during the connect exchange: redirects to
// itself, asks for the connect again and again, or does not answer. The
// client stops with an error that names what happened, within its connect
// time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "ScriptedPeer.h"
#include "oracle/direct/OraNetAddress.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetOptions.h"
#include "oracle/direct/OraNetSession.h"

namespace kw::test {
namespace {

class HostileListener : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = DirectOptions();
    DirectOptions().UseAno = false;
  }
  void TearDown() override { DirectOptions() = saved_; }
  static TNetAddressList Addresses(int port) {
    TNetAddressList list;
    BuildAddressList("127.0.0.1:" + std::to_string(port) + "/svc", list);
    return list;
  }
  // Connects; the Oracle error's code and text, or 0 when it connected.
  static std::pair<int32_t, std::string> Connect(int port, int32_t timeout) {
    TNetSession s;
    try {
      s.Connect(Addresses(port), timeout, false);
      return {0, ""};
    } catch (const EDBError& e) {
      return {e.ErrorCode(), e.what()};
    }
  }
  TDirectOptions saved_;
};

using Clock = std::chrono::steady_clock;

TEST_F(HostileListener, RedirectToItselfEndsAsARedirectLoop) {
  int port = 0;
  ScriptedPeer peer(
      [&](PeerConnection& c) {
        ReadConnectData(c);
        std::string redirect = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" + std::to_string(port) + "))";
        c.Send(RedirectPacket(redirect));
      },
      9);
  port = peer.Port();
  const auto [code, text] = Connect(port, 5);
  peer.Join();
  EXPECT_EQ(code, 12564);
  EXPECT_NE(text.find("redirect loop"), std::string::npos) << text;
  // The first connect and eight redirects: nine connections, not thousands.
  EXPECT_EQ(peer.Served(), 9);
}

TEST_F(HostileListener, EndlessResendsAreRefused) {
  ScriptedPeer peer([&](PeerConnection& c) {
    for (;;) {
      ReadConnectData(c);
      c.Send(TnsPacket(11, {}));
    }
  });
  const auto [code, text] = Connect(peer.Port(), 5);
  peer.Join();
  EXPECT_EQ(code, 12564);
  EXPECT_NE(text.find("for the connect again"), std::string::npos) << text;
}

TEST_F(HostileListener, ConnectTimeOutCoversASilentListener) {
  ScriptedPeer peer([&](PeerConnection& c) {
    ReadConnectData(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  });
  const auto start = Clock::now();
  const auto [code, text] = Connect(peer.Port(), 1);
  const auto took = Clock::now() - start;
  EXPECT_EQ(code, 12170) << text;
  EXPECT_LT(took, std::chrono::milliseconds(2200));
  peer.Join();
}

// Half a packet header, then silence: the read of the rest is bounded too.
TEST_F(HostileListener, ConnectTimeOutCoversAHalfSentAnswer) {
  ScriptedPeer peer([&](PeerConnection& c) {
    ReadConnectData(c);
    c.Send(Bytes{0x00, 0x20, 0x00});
    std::this_thread::sleep_for(std::chrono::milliseconds(6000));
  });
  const auto start = Clock::now();
  const auto [code, text] = Connect(peer.Port(), 1);
  const auto took = Clock::now() - start;
  EXPECT_EQ(code, 12170) << text;
  // well before the peer would go on (a loaded machine may be slow to wake)
  EXPECT_LT(took, std::chrono::milliseconds(4000));
  peer.Join();
}

TEST_F(HostileListener, ConnectTimeOutCoversRedirectsTogether) {
  int port = 0;
  // Each redirect comes after 400 ms: within the limit of redirects, but
  // not within one second altogether.
  ScriptedPeer peer(
      [&](PeerConnection& c) {
        ReadConnectData(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        std::string redirect = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" + std::to_string(port) + "))";
        try {
          c.Send(RedirectPacket(redirect));
        } catch (...) {
        }
      },
      3);
  port = peer.Port();
  const auto start = Clock::now();
  const auto [code, text] = Connect(port, 1);
  const auto took = Clock::now() - start;
  EXPECT_EQ(code, 12170) << text;
  EXPECT_LT(took, std::chrono::milliseconds(1900));
  peer.Join();
}

}  // namespace
}  // namespace kw::test
