#include <gtest/gtest.h>

#include <chrono>

#include "HttpServer.h"
#include "Peers.h"
#include "base/KwStream.h"
#include "transport/KwHttp.h"
#include "transport/tls/KwTlsIOHandler.h"

namespace kw::test {
namespace {

using Clock = std::chrono::steady_clock;

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fds = CountOpenFds();
    threads = CountThreads();
  }
  void TearDown() override { EXPECT_TRUE(BackTo(fds, threads)) << CountOpenFds() << "/" << fds; }
  HttpServer server;
  int fds = 0, threads = 0;
};

std::string Body(TKwHttpWebResponse& r) { return r.ReadAsString(); }

TEST_F(HttpTest, DefaultGetRequestForm) {
  server.Push(HttpServer::Ok("hi"));
  TKwHttpWebRequest req(" " + server.Base() + "/a b?x=1 ");
  auto resp = req.GetResponse();
  EXPECT_EQ(resp->StatusCode, 200);
  EXPECT_EQ(resp->StatusDescription, "OK");
  EXPECT_EQ(resp->ProtocolVersion.ToString(), "1.1");
  EXPECT_EQ(Body(*resp), "hi");
  EXPECT_EQ(resp->ResponseUri, server.Base() + "/a b?x=1");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0], "GET /a+b?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                                      "\r\nConnection: keep-alive\r\n\r\n");
  try {
    req.GetResponse();
    FAIL();
  } catch (const HttpException& e) {
    EXPECT_STREQ(e.what(), "The operation is not allowed when the request is executed");
  }
  EXPECT_THROW(req.SetAccept("x"), HttpException);
  resp.reset();
  req.Disconnect();
  req.SetAccept("text/plain");  // allowed again
}

TEST_F(HttpTest, SizedChunkedAndTrailerBodies) {
  server.Push("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nSet-Cookie: a=1; Path=/; HttpOnly\r\n"
              "Set-Cookie: b=2\r\nX-Dup: 1\r\nX-Dup: 2\r\n\r\n"
              "1a;ext=1\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nX-Trailer: t\r\n\r\n");
  server.Push("HTTP/1.0 200 Fine\r\nTransfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\nxyz", true);
  {
    TKwHttpWebRequest req(server.Base() + "/c");
    auto r = req.GetResponse();
    EXPECT_TRUE(r->Chunked);
    uint8_t buf[64];
    EXPECT_EQ(r->ReadBuffer(buf, 0, 64), 26);
    EXPECT_EQ(r->ReadBuffer(buf, 0, 64), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 26), "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(r->GetResponseHeader("x-trailer"), "t");
    EXPECT_EQ(r->GetResponseHeader("X-Dup"), "1");
    EXPECT_EQ(r->Headers.GetCount(), 6);
    EXPECT_EQ(r->Cookies, (std::vector<std::string>{"a=1", "Path=/", "HttpOnly"}));
    try {
      r->GetResponseHeader("Missing");
      FAIL();
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "\"Missing\" header field is not found");
    }
  }
  {
    TKwHttpWebRequest req(server.Base() + "/g");
    auto r = req.GetResponse();
    EXPECT_EQ(r->ContentLength, -1);  // gzip alone: until the connection ends
    EXPECT_EQ(r->ProtocolVersion.ToString(), "1.0");
    EXPECT_EQ(Body(*r), "xyz");
  }
}

struct BadReply {
  const char* name;
  std::string reply;
  std::string message;
};
void PrintTo(const BadReply& b, std::ostream* os) { *os << b.name; }

class HttpBadReplyTest : public ::testing::TestWithParam<BadReply> {};

TEST_P(HttpBadReplyTest, ClearErrorNoHangNoLeak) {
  const BadReply& c = GetParam();
  int fds = CountOpenFds(), threads = CountThreads();
  {
    HttpServer server;
    server.Push(c.reply, true);
    fds = CountOpenFds();
    threads = CountThreads();
    std::string error = "<none>";
    auto t0 = Clock::now();
    try {
      TKwHttpWebRequest req(server.Base() + "/");
      req.SetReadWriteTimeout(2);
      auto r = req.GetResponse();
      Body(*r);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.message);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 5.0);
    EXPECT_TRUE(BackTo(fds, threads));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpBadReplyTest,
    ::testing::Values(
        BadReply{"NotHttp", "ICY 200 OK\r\n\r\n", "Unknown protocol"},
        BadReply{"BadVersion", "HTTP/x.y 200 OK\r\n\r\n", "Invalid version format"},
        BadReply{"ChunkWithoutCrLf", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcXY0\r\n\r\n",
                 "Protocol error: message is invalid"},
        BadReply{"ShortChunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc",
                 "Protocol error: message length is invalid"},
        BadReply{"ChunkSizeNotHex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
                 "'zz' is not a valid integer value"},
        BadReply{"ChunkSizeOverflow",
                 "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFF\r\n",
                 "'FFFFFFFFFFFFFFFFFFFF' is not a valid integer value"},
        BadReply{"EndlessHeaders", "HTTP/1.1 200 OK\r\n" + [] {
                   std::string s;
                   for (int i = 0; i < 70000; ++i) s += "X-Filler-" + std::to_string(i) + ": yes\r\n";
                   return s;
                 }(),
                 "HTTP response header is too large"},
        BadReply{"ContentLengthNotANumber", "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n12abc of body",
                 "Protocol error: message length is invalid"},
        BadReply{"ContentLengthNegative", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nbody",
                 "Protocol error: message length is invalid"},
        BadReply{"ContentLengthsDiffer", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\ncontent-length: 40\r\n\r\nbody",
                 "Protocol error: message length is invalid"},
        // An orderly close says so, and how much of the reply had come.
        BadReply{"ClosedBeforeStatus", "",
                 "Error on data reading from the connection: \r\nThe remote host closed the connection after 0 bytes "
                 "of its reply"},
        BadReply{"ClosedInHeaders", "HTTP/1.1 200 OK\r\nContent-Le",
                 "Error on data reading from the connection: \r\nThe remote host closed the connection after 27 bytes "
                 "of its reply"}),
    [](const auto& info) { return std::string(info.param.name); });

// A body that ends before its Content-Length is no complete body: the bytes
// that came are handed out, then the read fails instead of reporting the end.
TEST_F(HttpTest, PeerClosingMidBodyIsAnError) {
  server.Push("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", true);
  TKwHttpWebRequest req(server.Base() + "/");
  auto r = req.GetResponse();
  std::string got;
  try {
    for (;;) {
      uint8_t buf[64];
      int32_t n = r->ReadBuffer(buf, 0, sizeof buf);
      ASSERT_GT(n, 0) << "the end of a body 90 bytes short";
      got.append(reinterpret_cast<char*>(buf), size_t(n));
    }
  } catch (const HttpException& e) {
    EXPECT_STREQ(e.what(), "Protocol error: message length is invalid");
  }
  EXPECT_EQ(got, "0123456789");
  EXPECT_EQ(r->BytesRead, 10);
  EXPECT_THROW(Body(*r), HttpException);
}

TEST_F(HttpTest, StatusLineForms) {
  server.Push("http/1.0 200\r\nContent-Length: 0\r\n\r\n");
  TKwHttpWebRequest req(server.Base() + "/");
  auto r = req.GetResponse();
  EXPECT_EQ(r->StatusCode, 0);
  EXPECT_EQ(r->StatusDescription, "200");
}

TEST_F(HttpTest, RedirectsFollowAndStop) {
  server.Push("HTTP/1.1 302 Found\r\nLocation: /next\r\nSet-Cookie: s=9\r\nContent-Length: 0\r\n\r\n");
  server.Push(HttpServer::Ok("there"));
  {
    TKwHttpWebRequest req(server.Base() + "/first");
    req.Credentials().UserName = "u";
    req.Credentials().Password = "pw";
    auto r = req.GetResponse();
    EXPECT_EQ(Body(*r), "there");
    EXPECT_EQ(r->ResponseUri, server.Base() + "/next");
    auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].rfind("GET /next HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(reqs[1].find("Cookie: s=9\r\n"), std::string::npos);
    EXPECT_NE(reqs[1].find("Authorization: Basic dTpwdw==\r\n"), std::string::npos);  // same origin
  }
  // A redirect to itself, and one too many, raise with the redirect status.
  server.Push("HTTP/1.1 301 Moved\r\nLocation: " + server.Base() + "/loop\r\nContent-Length: 0\r\n\r\n");
  {
    TKwHttpWebRequest req(server.Base() + "/loop");
    try {
      req.GetResponse();
      FAIL();
    } catch (const HttpException& e) {
      EXPECT_EQ(e.StatusCode, 301);
      EXPECT_STREQ(e.what(), "Moved");
      EXPECT_EQ(req.LastStatusCode(), 301);
      EXPECT_EQ(req.GetLastStatus(), scMovedPermanently);
    }
  }
  for (int i = 0; i < 3; ++i) server.Push("HTTP/1.1 307 Again\r\nLocation: /r" + std::to_string(i) + "\r\nContent-Length: 0\r\n\r\n");
  {
    TKwHttpWebRequest req(server.Base() + "/start");
    req.SetMaximumAutomaticRedirections(2);
    try {
      req.GetResponse();
      FAIL();
    } catch (const HttpException& e) {
      EXPECT_EQ(e.StatusCode, 307);
    }
  }
}

TEST_F(HttpTest, CredentialsDoNotFollowARedirectToAnotherOrigin) {
  HttpServer other;
  other.Push(HttpServer::Ok("elsewhere"));
  server.Push("HTTP/1.1 302 Found\r\nLocation: " + other.Base() + "/x\r\nContent-Length: 0\r\n\r\n");
  {
    TKwHttpWebRequest req("http://user:secret@127.0.0.1:" + std::to_string(server.Port()) + "/");
    auto r = req.GetResponse();
    EXPECT_EQ(Body(*r), "elsewhere");
  }
  EXPECT_NE(server.Requests()[0].find("Authorization: Basic dXNlcjpzZWNyZXQ=\r\n"), std::string::npos);
  EXPECT_EQ(other.Requests()[0].find("Authorization"), std::string::npos);
  // Use Proxy is not followed.
  server.Push("HTTP/1.1 305 Use Proxy\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n\r\n");
  TKwHttpWebRequest req(server.Base() + "/");
  try {
    req.GetResponse();
    FAIL();
  } catch (const HttpException& e) {
    EXPECT_EQ(e.StatusCode, 305);
  }
}

TEST_F(HttpTest, GatewayErrorsReconnect) {
  server.Push("HTTP/1.1 503 Busy\r\nRetry-After: 1\r\nContent-Length: 0\r\n\r\n");
  server.Push("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
  server.Push(HttpServer::Ok("finally"));
  {
    TKwHttpWebRequest req(server.Base() + "/");
    auto t0 = Clock::now();
    auto r = req.GetResponse();
    double took = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_EQ(Body(*r), "finally");
    EXPECT_GE(took, 1.9);  // 1 s Retry-After, then 1 s after the first 502
    EXPECT_LT(took, 4.0);
    EXPECT_EQ(server.Connections(), 3);  // a new connection each time
  }
  // Retry-After beyond ReadWriteTimeout raises at once; a date is 0.
  server.Push("HTTP/1.1 503 Busy\r\nRetry-After: 20\r\nContent-Length: 0\r\n\r\n");
  {
    TKwHttpWebRequest req(server.Base() + "/");
    auto t0 = Clock::now();
    try {
      req.GetResponse();
      FAIL();
    } catch (const HttpException& e) {
      EXPECT_EQ(e.StatusCode, 503);
    }
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 1.0);
  }
  server.Push("HTTP/1.1 504 Late\r\nContent-Length: 0\r\n\r\n");
  server.Push("HTTP/1.1 504 Late\r\nContent-Length: 0\r\n\r\n");
  {
    TKwHttpWebRequest req(server.Base() + "/");
    req.SetMaximumAutomaticReconnections(1);
    try {
      req.GetResponse();
      FAIL();
    } catch (const HttpException& e) {
      EXPECT_EQ(e.StatusCode, 504);
      EXPECT_STREQ(e.what(), "Late");
    }
  }
}

TEST_F(HttpTest, ErrorStatusCarriesTheBodyUnlessAllowed) {
  server.Push("HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\n\r\nmissing");
  server.Push("HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\n\r\nmissing");
  {
    TKwHttpWebRequest req(server.Base() + "/");
    try {
      req.GetResponse();
      FAIL();
    } catch (const HttpException& e) {
      EXPECT_EQ(e.StatusCode, 404);
      EXPECT_EQ(e.GetStatus(), scNotFound);
      EXPECT_STREQ(e.what(), "Not Found");
      EXPECT_EQ(e.ServerMessage, "missing");
    }
  }
  TKwHttpWebRequest req(server.Base() + "/");
  TJtHttpStatusCodes allowed;
  allowed.set(scNotFound);
  req.SetAllowedStatusCodes(allowed);
  auto r = req.GetResponse();
  EXPECT_EQ(r->StatusCode, 404);
  EXPECT_EQ(r->GetStatus(), scNotFound);
}

TEST_F(HttpTest, RequestChecksBeforeSending) {
  struct Case {
    std::function<void(TKwHttpWebRequest&)> setup;
    std::string message;
  } cases[] = {
      {[](TKwHttpWebRequest& r) { r.SetContentLength(0); }, "Cannot send a content-body with the GET verb-type"},
      {[](TKwHttpWebRequest& r) { r.SetMethod(rmPOST); }, "ContentLength must be set for POST or PUT requests"},
      {[](TKwHttpWebRequest& r) { r.SetMethod(rmPOST); r.SetContentLength(10); },
       "You must write ContentLength bytes to the request buffer before calling GetResponse"},
      {[](TKwHttpWebRequest& r) { r.SetMethod(rmPOST); r.SetSendChunked(true); },
       "RequestStream must be assigned when SendChunked is set"},
      {[](TKwHttpWebRequest& r) { r.SetMethod(rmPUT); r.SetContentLength(0); r.SetTransferEncoding("chunked"); },
       "SendChunked must be set when TransferEncoding is set"},
  };
  for (auto& c : cases) {
    TKwHttpWebRequest req(server.Base() + "/");
    c.setup(req);
    try {
      req.GetResponse();
      ADD_FAILURE() << c.message;
    } catch (const HttpException& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(server.Connections(), 0);
  TKwHttpWebRequest req(server.Base() + "/");
  req.SetSendChunked(true);
  EXPECT_THROW(req.SetTransferEncoding("binary"), ArgumentException);
  uint8_t b = 1;
  try {
    req.WriteBuffer(&b, 0, 1);
    FAIL();
  } catch (const HttpException& e) {
    EXPECT_STREQ(e.what(), "You can not write buffered data when SendChunked is set");
  }
  try {
    req.Headers().Add("content-type", "x");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "The 'content-type' header must be modified using the appropriate property or method");
  }
  req.Headers().Add("Authorization", "Bearer t");  // not protected
}

TEST_F(HttpTest, PostBodiesSizedAndChunked) {
  server.Push(HttpServer::Ok("ok1"));
  server.Push(HttpServer::Ok("ok2"));
  {
    TKwHttpWebRequest req(server.Base() + "/form");
    req.SetMethod(rmPOST);
    req.SetContentType("application/x-www-form-urlencoded");
    req.WriteUrlEncodedParams({"a=1 2", "b=x/y", "flag"});
    req.SetContentLength(static_cast<int64_t>(req.GetRequestData().size()));
    req.SetUserAgent("kw-test");
    req.SetCachePolicy(TJtRequestCachePolicy(clNoCacheNoStore));
    req.Headers().Add("X-Extra", "1");
    auto r = req.GetResponse();
    EXPECT_EQ(Body(*r), "ok1");
  }
  EXPECT_EQ(server.Requests()[0],
            "POST /form HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                "\r\nCache-Control: no-store,no-cache\r\nPragma: no-cache\r\nConnection: keep-alive\r\n"
                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 18\r\nX-Extra: 1\r\n"
                "User-Agent: kw-test\r\n\r\na=1+2&b=x%2Fy&flag");
  {
    TKwHttpWebRequest req(server.Base() + "/chunked");
    req.SetMethod(rmPOST);
    req.SetSendChunked(true);
    TBytesStream body(TBytes(20000, 'q'));
    req.SetRequestStream(&body);
    auto r = req.GetResponse();
    EXPECT_EQ(Body(*r), "ok2");
  }
  std::string sent = server.Requests()[1];
  size_t bodyAt = sent.find("\r\n\r\n") + 4;
  EXPECT_NE(sent.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
  EXPECT_EQ(sent.substr(bodyAt, 6), "4000\r\n");
  EXPECT_EQ(sent.substr(bodyAt + 6 + 16384, 7), "\r\nE20\r\n");
  EXPECT_EQ(sent.substr(sent.size() - 7), "\r\n0\r\n\r\n");
}

TEST_F(HttpTest, HttpProxyConnectExchange) {
  std::string connect;
  FakeServer proxy([&](int fd) {
    connect = FakeServer::ReadUntil(fd, "\r\n\r\n");
    FakeServer::Send(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
    std::string request = FakeServer::ReadUntil(fd, "\r\n\r\n");
    connect += "|" + request;
    FakeServer::Send(fd, HttpServer::Ok("via proxy"));
  });
  int fds0 = fds, threads0 = threads;
  fds = CountOpenFds();
  threads = CountThreads();
  {
    TKwHttpWebRequest req("http://h/x");
    req.Proxy().Address = "127.0.0.1";
    req.Proxy().Port = proxy.Port();
    req.Proxy().Credentials().UserName = "pu";
    req.Proxy().Credentials().Password = "pp";
    req.SetUserAgent("ua");
    auto r = req.GetResponse();
    EXPECT_EQ(Body(*r), "via proxy");
  }
  EXPECT_EQ(connect,
            "CONNECT h:80 HTTP/1.1\r\nHost: h\r\nProxy-Connection: keep-alive\r\nPort: 80\r\n"
            "Proxy-Authorization: Basic cHU6cHA=\r\nUser-Agent: ua\r\n\r\n"
            "|GET /x HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\nUser-Agent: ua\r\n\r\n");
  EXPECT_TRUE(BackTo(fds, threads));
  fds = fds0;  // the fake proxy goes with this scope
  threads = threads0;
}

TEST_F(HttpTest, ThroughTinyproxyWithAuthentication) {
  int tiny = Peers::Get().TinyProxy();
  server.Push(HttpServer::Ok("tunnelled"));
  fds = CountOpenFds();
  threads = CountThreads();
  {
    TKwHttpWebRequest req(server.Base() + "/p");
    req.Proxy().Address = "127.0.0.1";
    req.Proxy().Port = tiny;
    req.Proxy().Credentials().UserName = kProxyUser;
    req.Proxy().Credentials().Password = kProxyPassword;
    auto r = req.GetResponse();
    EXPECT_EQ(Body(*r), "tunnelled");
  }
  EXPECT_EQ(server.Requests()[0].find("Proxy-"), std::string::npos);  // nothing for the proxy reaches the server
  TKwHttpWebRequest req(server.Base() + "/p");
  req.Proxy().Address = "127.0.0.1";
  req.Proxy().Port = tiny;
  try {
    req.GetResponse();
    FAIL();
  } catch (const HttpException& e) {
    EXPECT_EQ(e.StatusCode, 407);
  }
}

TEST_F(HttpTest, HttpsThroughTheTlsProvider) {
  Peers& peers = Peers::Get();
  int tls = peers.TlsFront(server.Port());
  server.Push(HttpServer::Ok("secure"));
  server.Push(HttpServer::Ok("secure"));
  fds = CountOpenFds();
  threads = CountThreads();
  TKwTlsIOHandler provider;
  {
    TKwHttpWebRequest req("https://localhost:" + std::to_string(tls) + "/s");
    req.SetIOHandler(&provider);
    req.SSLOptions().CA = peers.CaFile();
    auto r = req.GetResponse();
    EXPECT_TRUE(r->IsSecure());
    EXPECT_EQ(Body(*r), "secure");
  }
  EXPECT_NE(server.Requests()[0].find("Host: localhost:" + std::to_string(tls) + "\r\n"), std::string::npos);
  {
    TKwHttpWebRequest req("https://127.0.0.1:" + std::to_string(tls) + "/s");
    req.SetIOHandler(&provider);
    req.SSLOptions().CA = peers.OtherCaFile();
    EXPECT_THROW(req.GetResponse(), SocketException);
  }
  TKwHttpWebRequest req("https://localhost:" + std::to_string(tls) + "/s");
  try {
    req.GetResponse();  // no provider
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Secure connection is not available");
  }
}

TEST(HttpStatusTest, CodesMapToTheFirstName) {
  EXPECT_EQ(HttpStatusFromCode(302), scFound);
  EXPECT_EQ(HttpStatusFromCode(303), scRedirectMethod);
  EXPECT_EQ(HttpStatusFromCode(307), scRedirectKeepVerb);
  EXPECT_EQ(HttpStatusFromCode(299), scUnknown);
  EXPECT_EQ(HttpStatusCodeValue(scVariantAlsoNegotiates), 506);
  EXPECT_EQ(HttpStatusCodeValue(scUnknown), 0);
  EXPECT_EQ(HttpException(scNotFound, "x").StatusCode, 404);
}

}  // namespace
}  // namespace kw::test
