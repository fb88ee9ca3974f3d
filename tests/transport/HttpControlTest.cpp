#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "HttpServer.h"
#include "Peers.h"
#include "base/KwCancellationToken.h"
#include "transport/KwHttp.h"

namespace kw::test {
namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

TEST(HttpControlTest, AbortFromAnotherThreadBreaksAWait) {
  FakeServer silent([](int fd) { FakeServer::ReadSome(fd, 4096, 5000); });  // never answers
  int fds = CountOpenFds(), threads = CountThreads();
  {
    TKwHttpWebRequest req("http://127.0.0.1:" + std::to_string(silent.Port()) + "/");
    req.SetReadWriteTimeout(30);
    std::thread aborter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      req.Abort();
    });
    auto t0 = Clock::now();
    EXPECT_THROW(req.GetResponse(), SocketException);
    EXPECT_LT(Since(t0), 3.0);
    aborter.join();
  }
  EXPECT_TRUE(BackTo(fds, threads));
}

TEST(HttpControlTest, CancellationTokenStopsTheRequest) {
  FakeServer silent([](int fd) { FakeServer::ReadSome(fd, 4096, 5000); });
  TJtCancellationToken token;
  token.Cancel();
  TKwHttpWebRequest req("http://127.0.0.1:" + std::to_string(silent.Port()) + "/");
  try {
    req.GetResponse(&token);
    FAIL();
  } catch (const OperationCanceledException& e) {
    EXPECT_STREQ(e.what(), "Operation canceled");
  }
  EXPECT_EQ(req.SecureConnection(), nullptr);  // a failed request can be used again
}

TEST(HttpControlTest, ProgressEventsCanCancel) {
  HttpServer server;
  server.Push(HttpServer::Ok(std::string(100000, 'b')));
  server.Push(HttpServer::Ok("x"));
  {
    TKwHttpWebRequest req(server.Base() + "/");
    auto r = req.GetResponse();
    int64_t last = 0;
    r->OnReadProgress = [&](TKwHttpWebResponse*, int64_t length, int64_t read, bool& cancel) {
      EXPECT_EQ(length, 100000);
      last = read;
      cancel = read > 50000;
    };
    try {
      r->ReadAsString();
      FAIL();
    } catch (const OperationCanceledException& e) {
      EXPECT_STREQ(e.what(), "Data reading canceled");
    }
    EXPECT_GT(last, 50000);
  }
  TKwHttpWebRequest post(server.Base() + "/");
  post.SetMethod(rmPOST);
  post.WriteData(TBytes(40000, 'p'));
  post.SetContentLength(40000);
  int calls = 0;
  post.BeforeSendData = [&](TKwHttpWebRequest*, int64_t sent, int64_t length, bool& cancel) {
    EXPECT_EQ(length, 40000);
    EXPECT_EQ(sent, 16384 * calls);
    cancel = ++calls == 2;
  };
  try {
    post.GetResponse();
    FAIL();
  } catch (const OperationCanceledException& e) {
    EXPECT_STREQ(e.what(), "Data sending canceled");
  }
  EXPECT_EQ(calls, 2);
}

TEST(HttpControlTest, PooledConnectionIsDrainedAndReused) {
  HttpServer server;
  server.Push(HttpServer::Ok(std::string(70000, 'a')));
  server.Push(HttpServer::Ok("second"));
  {
    TKwHttpWebRequest req(server.Base() + "/1");
    req.SetConnectionGroupName("grp");
    auto r = req.GetResponse();
    uint8_t b[10];
    EXPECT_EQ(r->ReadBuffer(b, 0, 10), 10);
  }  // the unread body is drained, the connection goes back to the pool
  {
    TKwHttpWebRequest req(server.Base() + "/2");
    req.SetConnectionGroupName("grp");
    auto r = req.GetResponse();
    EXPECT_EQ(r->ReadAsString(), "second");
  }
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_EQ(server.Requests().size(), 2u);
  TJtConnectionPoolManager::ClearAll();
}

// A server that streams chunks until the client goes away (at most 10 s).
void EndlessChunks(int fd, int status) {
  FakeServer::ReadUntil(fd, "\r\n\r\n");
  FakeServer::Send(fd, "HTTP/1.1 " + std::to_string(status) + " Status\r\nTransfer-Encoding: chunked\r\n\r\n");
  std::string chunk = "4000\r\n" + std::string(16384, 'e') + "\r\n";
  auto end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end)
    if (send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
}

TEST(HttpControlTest, EndlessBodiesDoNotHang) {
  FakeServer server([](int fd) { EndlessChunks(fd, 200); });
  FakeServer failing([](int fd) { EndlessChunks(fd, 500); });
  auto t0 = Clock::now();
  {
    TKwHttpWebRequest req("http://127.0.0.1:" + std::to_string(server.Port()) + "/");
    auto r = req.GetResponse();
    uint8_t b[100];
    EXPECT_EQ(r->ReadBuffer(b, 0, 100), 100);
  }  // not pooled: nothing to drain
  EXPECT_LT(Since(t0), 2.0);
  t0 = Clock::now();
  TKwHttpWebRequest req("http://127.0.0.1:" + std::to_string(failing.Port()) + "/");
  try {
    req.GetResponse();
    FAIL();
  } catch (const HttpException& e) {
    EXPECT_EQ(e.StatusCode, 500);
    EXPECT_EQ(e.ServerMessage.size(), 1u << 20);  // the error body is kept up to 1 MiB
  }
  EXPECT_LT(Since(t0), 3.0);
}

TEST(HttpControlTest, HeadersTextAndEvents) {
  HttpServer server;
  server.Push(HttpServer::Ok("e"));
  TKwHttpWebRequest req(server.Base() + "/");
  req.SetHeadersText("X-A=1\r\nX-B\r\n");
  EXPECT_EQ(req.Headers().GetCount(), 2);
  EXPECT_EQ(req.GetHeadersText(), "X-A=1\r\nX-B=\r\n");
  std::string order;
  req.BeforeSendRequest = [&](TKwHttpWebRequest*) { order += "B"; };
  req.AfterSendRequest = [&](TKwHttpWebRequest*) { order += "A"; };
  req.OnConnected = [&](TKwHttpWebRequest*) { order += "C"; };
  req.AfterRetrieveHeaders = [&](TKwHttpWebRequest*) { order += "H"; };
  auto r = req.GetResponse();
  EXPECT_EQ(order, "BACHC");
  EXPECT_NE(server.Requests()[0].find("X-A: 1\r\nX-B: \r\n"), std::string::npos);
  EXPECT_THROW(req.SetKeepAlive(false), HttpException);  // executed
}

}  // namespace
}  // namespace kw::test
