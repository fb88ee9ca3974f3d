/*
 * Runs TKwVioHandler streams against a TLS echo peer to check which certificates are accepted,
 * which are refused and with what text, and how the secure layer is switched on and off. A test
 * fills a TSSLOptions, gets a stream from the fixture and passes it to Secure, which connects
 * first, starts TLS second and turns a SocketException into text, so an empty string means
 * success. Before each test the fixture counts descriptors and threads, and the tests that call
 * BackTo destroy their stream first.
 */
#include <gtest/gtest.h>

#include "Echo.h"
#include "Peers.h"
#include "base/KwIOHandler.h"
#include "transport/tls/KwTlsIOHandler.h"

namespace kw::test {
namespace {

class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The peers are asked for before the counts are taken, so that whatever they open or start
    // belongs to the baseline and is not taken for a leak.
    port = Peers::Get().TlsEcho();
    ca = Peers::Get().CaFile();
    fds = CountOpenFds();
    threads = CountThreads();
  }
  std::unique_ptr<TKwVioHandler> Stream(const TSSLOptions& ssl, const std::string& host = "127.0.0.1") {
    return std::make_unique<TKwVioHandler>(host, port, &provider, nullptr, nullptr, &ssl, nullptr, ivIPv4);
  }
  // Connects and starts TLS; answers the error text or "".
  std::string Secure(TKwVioHandler& s) {
    try {
      s.Connect();
      s.SetIsSecure(true);
    } catch (const SocketException& e) {
      s.Close();
      return e.what();
    }
    return "";
  }
  TKwTlsIOHandler provider;
  int port = 0;
  std::string ca;
  int fds = 0, threads = 0;
};

TEST_F(TlsTest, GoodCertificateIsAcceptedAndCarriesData) {
  for (size_t n : EchoSizes()) {
    TSSLOptions ssl;
    ssl.CA = ca;
    auto s = Stream(ssl);
    ASSERT_EQ(Secure(*s), "");
    EXPECT_TRUE(s->GetIsSecure());
    EXPECT_TRUE(EchoRoundTrip(*s, n)) << n;
    s->Close();
  }
  // By name: the certificate names localhost.
  TSSLOptions ssl;
  ssl.CA = ca;
  auto s = Stream(ssl, "localhost");
  ASSERT_EQ(Secure(*s), "");
  EXPECT_TRUE(EchoRoundTrip(*s, 1000));
  s.reset();
  EXPECT_TRUE(BackTo(fds, threads));
}

TEST_F(TlsTest, WrongHostNameIsRefused) {
  TSSLOptions ssl;
  ssl.CA = ca;
  // The connection still goes to 127.0.0.1. This name replaces it in the certificate check only,
  // which is why the error names the address and not db.example.com.
  ssl.ServerHostName = "db.example.com";
  auto s = Stream(ssl);
  std::string error = Secure(*s);
  // rfind with position 0 can match only at the start, so a result of 0 is a prefix test.
  EXPECT_EQ(error.rfind("Server certificate of host '127.0.0.1' refused: ", 0), 0u) << error;
  EXPECT_NE(error.find("mismatch"), std::string::npos) << error;
  EXPECT_FALSE(s->GetIsSecure());
  s.reset();
  EXPECT_TRUE(BackTo(fds, threads));
}

TEST_F(TlsTest, UnknownCaIsRefused) {
  TSSLOptions ssl;
  ssl.CA = Peers::Get().OtherCaFile();
  auto s = Stream(ssl);
  std::string error = Secure(*s);
  EXPECT_EQ(error.rfind("Server certificate of host '127.0.0.1' refused: ", 0), 0u) << error;
  s.reset();
  EXPECT_TRUE(BackTo(fds, threads));
}

TEST_F(TlsTest, SystemStoreDoesNotKnowTheTestCa) {
  TSSLOptions ssl;  // no CA file: the system's store
  auto s = Stream(ssl);
  EXPECT_NE(Secure(*s), "");
}

TEST_F(TlsTest, ChecksAreSwitchedOffOnlyByOptions) {
  {
    TSSLOptions ssl;
    // Each block repeats a setup that is refused elsewhere in these tests and sets one option, so
    // the success is due to that option.
    ssl.CA = Peers::Get().OtherCaFile();
    ssl.TrustServerCertificate = true;
    auto s = Stream(ssl);
    ASSERT_EQ(Secure(*s), "");
    EXPECT_TRUE(EchoRoundTrip(*s, 10));
  }
  {
    TSSLOptions ssl;
    ssl.CA = ca;
    ssl.ServerHostName = "db.example.com";
    ssl.IgnoreServerCertificateConstraints = true;
    auto s = Stream(ssl);
    ASSERT_EQ(Secure(*s), "");
    EXPECT_TRUE(EchoRoundTrip(*s, 10));
  }
}

TEST_F(TlsTest, ExpectedSubjectDN) {
  TSSLOptions ssl;
  ssl.CA = ca;
  ssl.MatchServerCertDN = true;
  ssl.ServerCertDN = "O=Transport Test, CN=localhost";
  auto s = Stream(ssl);
  EXPECT_EQ(Secure(*s), "");
  // The organisation stays the same and only the common name changes, so a partial match must not
  // be enough.
  ssl.ServerCertDN = "CN=other,O=Transport Test";
  auto t = Stream(ssl);
  EXPECT_EQ(Secure(*t), "Server certificate of host '127.0.0.1' refused: subject does not match the expected distinguished name");
}

TEST_F(TlsTest, SecureLayerSwitchesOffAndTimeoutsReachTheSocket) {
  TSSLOptions ssl;
  ssl.CA = ca;
  auto s = Stream(ssl);
  // Set before Connect, so the value has to survive both the connect and the start of TLS.
  s->SetTimeout(7);
  ASSERT_EQ(Secure(*s), "");
  EXPECT_EQ(s->GetTimeout(), 7);
  s->SetIsSecure(false);
  EXPECT_FALSE(s->GetIsSecure());
}

}  // namespace
}  // namespace kw::test
