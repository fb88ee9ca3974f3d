// The HTTP response over a scripted stream: how a body ends when the stream
// ends cleanly, fails part way, or hands its bytes out in small pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/KwVio.h"
#include "transport/KwHttp.h"
#include "transport/KwSecureConnection.h"
#include "transport/KwVioHttp.h"

namespace kw::test {
namespace {

// Hands out the reply at most chunk bytes a read; after it, either an
// orderly end (0, no error) or a failed read (0 with an error text and code).
class ScriptedStream : public TKwVio {
 public:
  ScriptedStream(std::string reply, size_t chunk, bool failAtEnd)
      : reply_(std::move(reply)), chunk_(chunk), failAtEnd_(failAtEnd) {}
  void Connect() override {}
  bool GetConnected() override { return true; }
  int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) override {
    SetLastError("", 0);
    size_t n = std::min({reply_.size() - pos_, size_t(count), chunk_});
    if (n == 0 && failAtEnd_) SetLastError("Error on data reading from the connection: timed out", 110);
    if (buffer) std::memcpy(buffer + offset, reply_.data() + pos_, n);
    pos_ += n;
    return int32_t(n);
  }
  int32_t WriteNoWait(const uint8_t*, int32_t, int32_t count) override { return count; }
  bool WaitForData(int32_t) override { return pos_ < reply_.size(); }

 private:
  std::string reply_;
  size_t pos_ = 0, chunk_;
  bool failAtEnd_;
};

struct ResponseOver {
  ResponseOver(const std::string& reply, size_t chunk = 1 << 20, bool failAtEnd = false) {
    connection = new TJtSecureConnection();
    TJtSecureConnectionParameters p;
    p.Hostname = "example";
    p.Port = 80;
    connection->ConnectWithStream(p, std::make_unique<ScriptedStream>(reply, chunk, failAtEnd));
    connection->Open(nullptr);
    response.SetConnection(connection);
    response.ReadHeaders(nullptr);
  }
  ~ResponseOver() {
    response.SetConnection(nullptr);
    TKwWebHandler::Release(connection);
  }
  // The body as read, and the error that ended it ("" for a clean end).
  std::string Read(std::string& error) {
    std::string body;
    try {
      for (;;) {
        uint8_t buf[7];
        int32_t n = response.ReadBuffer(buf, 0, sizeof buf);
        if (n <= 0) break;
        body.append(reinterpret_cast<char*>(buf), size_t(n));
      }
    } catch (const Exception& e) {
      error = e.what();
    }
    return body;
  }
  TJtSecureConnection* connection;
  TKwHttpWebResponse response;
};

struct BodyCase {
  const char* name;
  std::string reply;
  size_t chunk;
  bool failAtEnd;
  std::string body;   // what the reads hand out
  std::string error;  // how they end
};
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class HttpBodyEndTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(HttpBodyEndTest, BytesThenTheRightEnd) {
  const BodyCase& c = GetParam();
  ResponseOver r(c.reply, c.chunk, c.failAtEnd);
  std::string error;
  EXPECT_EQ(r.Read(error), c.body);
  EXPECT_EQ(error, c.error);
}

const std::string kTimedOut = "Error on data reading from the connection: timed out";
const std::string kShort = "Protocol error: message length is invalid";

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpBodyEndTest,
    ::testing::Values(
        BodyCase{"SizedWhole", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", 3, false, "0123456789", ""},
        BodyCase{"SizedCleanEndEarly", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n0123456789", 3, false,
                 "0123456789", kShort},
        BodyCase{"SizedFailsEarly", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n0123456789", 4, true,
                 "0123456789", kTimedOut},
        BodyCase{"UntilCloseCleanEnd", "HTTP/1.0 200 OK\r\n\r\n0123456789", 3, false, "0123456789", ""},
        // A failed read is no end of a body that runs to the close.
        BodyCase{"UntilCloseFails", "HTTP/1.0 200 OK\r\n\r\n0123456789", 3, true, "0123456789", kTimedOut},
        BodyCase{"ChunkedWhole", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n0123\r\n6\r\n456789\r\n0\r\n\r\n",
                 2, false, "0123456789", ""},
        BodyCase{"ChunkedCutInAChunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n0123\r\n9\r\n456789", 2,
                 false, "0123456789", kShort}),
    [](const auto& info) { return std::string(info.param.name); });

// The tunnel script's replies read from such a response.
TEST(TunnelReplyTest, FlagsAndTestReply) {
  {
    ResponseOver r("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nOK:40123\n30\n", 5);
    int32_t port = 0, seconds = 0;
    TKwVioHttp::ReadScriptFlag(r.response);
    TKwVioHttp::ReadTestReply(r.response, port, seconds);
    EXPECT_EQ(port, 40123);
    EXPECT_EQ(seconds, 30);
  }
  {
    ResponseOver r("HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\nER:no such host");
    try {
      TKwVioHttp::ReadScriptFlag(r.response);
      ADD_FAILURE();
    } catch (const HttpException& e) {
      EXPECT_STREQ(e.what(), "no such host");
    }
  }
  {
    ResponseOver r("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK");
    EXPECT_THROW(TKwVioHttp::ReadStatusFlag(r.response), HttpException);
  }
  {
    ResponseOver r("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nNO:");
    EXPECT_FALSE(TKwVioHttp::ReadStatusFlag(r.response));
  }
}

}  // namespace
}  // namespace kw::test
