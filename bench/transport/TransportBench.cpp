// Figures of the byte-stream layer: small buffered reads and bulk transfer
// over a loopback TCP echo, line reading of the buffered web endpoint, and
// URI splitting.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/KwWebStream.h"
#include "transport/KwHttpParser.h"
#include "transport/KwVioTcp.h"

namespace {

// Echoes one connection on loopback until the peer closes.
class LoopbackEcho {
 public:
  // The zero port in the address lets the system pick a free one, which getsockname reads back.
  // Listening starts before the constructor returns, so a client can connect even if the thread
  // has not reached accept yet.
  LoopbackEcho() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(listen_, 1);
    thread_ = std::thread([this] {
      int fd = accept(listen_, nullptr, nullptr);
      std::vector<char> buf(1 << 20);
      for (;;) {
        ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        // send may take fewer bytes than offered, so the rest is sent from the new offset before
        // more is received.
        for (ssize_t off = 0; off < n;) {
          ssize_t w = send(fd, buf.data() + off, static_cast<size_t>(n - off), MSG_NOSIGNAL);
          if (w <= 0) break;
          off += w;
        }
      }
      close(fd);
    });
  }
  // The join waits for the echo thread, which ends after a client has connected and closed. The
  // client must therefore be closed before this object is destroyed.
  ~LoopbackEcho() {
    thread_.join();
    close(listen_);
  }
  int Port() const { return port_; }

 private:
  int listen_;
  int port_;
  std::thread thread_;
};

void BM_TcpEcho(benchmark::State& state) {
  const int32_t size = static_cast<int32_t>(state.range(0));
  LoopbackEcho echo;
  {
    // Declared in an inner scope so that the client is gone before the echo server's destructor
    // waits for its thread.
    kw::TKwVioTcp vio(nullptr, "", "127.0.0.1", echo.Port(), kw::ivIPv4);
    vio.Connect();
    std::vector<uint8_t> out(static_cast<size_t>(size), 'x'), in(static_cast<size_t>(size));
    for (auto _ : state) {
      vio.Write(out.data(), 0, size);
      int32_t got = 0;
      // TCP keeps no message boundaries: a read may return part of the echo, so reading goes on
      // from offset got until the whole size is back.
      while (got < size) {
        int32_t n = vio.Read(in.data(), got, size - got);
        if (n <= 0) break;
        got += n;
      }
      benchmark::DoNotOptimize(got);
    }
    // Doubled because each byte travels out and back.
    state.SetBytesProcessed(state.iterations() * size * 2);
    vio.Close();
  }
}
BENCHMARK(BM_TcpEcho)->Arg(100)->Arg(1500)->Arg(65536)->Arg(1 << 20);

// Small reads served from the 32 KiB read buffer: 16 bytes at a time out
// of 64 KiB echoed back.
void BM_TcpSmallReads(benchmark::State& state) {
  LoopbackEcho echo;
  {
    kw::TKwVioTcp vio(nullptr, "", "127.0.0.1", echo.Port(), kw::ivIPv4);
    vio.Connect();
    std::vector<uint8_t> out(65536, 'y');
    uint8_t small[16];
    for (auto _ : state) {
      vio.Write(out.data(), 0, 65536);
      // 4096 reads of 16 bytes take the whole echo, leaving nothing over for the next pass.
      for (int got = 0; got < 65536;) {
        int32_t n = vio.Read(small, 0, 16);
        if (n <= 0) break;
        got += n;
      }
    }
    state.SetBytesProcessed(state.iterations() * 65536);
    vio.Close();
  }
}
BENCHMARK(BM_TcpSmallReads);

// Stands in for a connection: reads come from a string held in memory and writes are discarded, so
// line reading is measured without a socket.
class MemoryWeb : public kw::TKwWebHandler {
 public:
  explicit MemoryWeb(const std::string& data) : data_(data) {}
  int32_t WriteRaw(const uint8_t*, int32_t, int32_t count) override { return count; }
  bool IsConnected() override { return true; }
  // Throws instead of returning, so a read past the end of the text cannot go on waiting for data.
  void ConnectionLost() override { throw kw::Exception("end"); }
  int32_t ReadRaw(uint8_t* buffer, int32_t offset, int32_t count) override {
    // Limited to what is left, so with 10 bytes remaining a request for 100 gets 10, and at the
    // end it gets 0.
    int32_t n = std::min<int32_t>(count, static_cast<int32_t>(data_.size() - pos_));
    std::memcpy(buffer + offset, data_.data() + pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return n;
  }
  void Rewind() { pos_ = 0; }

 private:
  std::string data_;
  size_t pos_ = 0;
};

void BM_WebReadLine(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "X-Header-" + std::to_string(i) + ": some value of a header line\r\n";
  MemoryWeb web(text);
  std::string line;
  for (auto _ : state) {
    web.Rewind();
    // The source position and the endpoint's read buffer are separate state, so both are reset for
    // each pass. The loop then asks for exactly the 1000 lines the text holds.
    web.ResetReadBuffer();
    for (int i = 0; i < 1000; ++i) web.ReadLine(line);
    benchmark::DoNotOptimize(line);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_WebReadLine);

void BM_ParseUrl(benchmark::State& state) {
  for (auto _ : state) {
    // The address has user, password, port, path, parameters, query and fragment, so all of these
    // have to be split off.
    auto parts = kw::TJtHttpParser::ParseURL("https://user:pw@tunnel.example.com:8443/dir/tunnel.php;p?a=r&port=4242#f");
    benchmark::DoNotOptimize(parts);
  }
}
BENCHMARK(BM_ParseUrl);

}  // namespace

BENCHMARK_MAIN();
