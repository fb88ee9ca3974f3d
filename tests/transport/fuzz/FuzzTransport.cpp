// libFuzzer target: arbitrary bytes as what a peer of the transport sends.
//
//   byte 0: bits 0-2 the surface, bits 3-7 flags for it
//   byte 1: the most bytes one read hands out (0: no limit), so that
//           replies also arrive in small pieces
//   rest:   the peer's bytes; after them the peer has closed the connection
//
// Surfaces: an HTTP response (status line, headers, chunked or sized body),
// the HTTP tunnel script's replies in such a response, the SOCKS4 reply,
// the SOCKS5 replies (method, authentication, connect), the HTTP CONNECT
// reply, and a client's SOCKS request to the server half. Every error must
// be the module's own and no internal assertion may fail; anything else
// aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "base/KwErrors.h"
#include "base/KwStream.h"
#include "base/KwVio.h"
#include "transport/KwHttp.h"
#include "transport/KwHttpParser.h"
#include "transport/KwSecureConnection.h"
#include "transport/KwVioHttp.h"
#include "transport/KwVioTcp.h"

using namespace kw;

namespace {

enum TSurface : uint8_t {
  sfHttpResponse = 0,  // flags 0-1: how the body is read; 2: a HEAD-like stop after the head
  sfTunnelReply = 1,   // flags 0-1: test reply, data read, status flag, script flag only
  sfSocks4 = 2,
  sfSocks5 = 3,        // flag 0: user and password; 1: the host a name, sent as one
  sfHttpConnect = 4,   // flag 0: proxy credentials
  sfSocksServer = 5,   // flag 0: the reply refuses
};

[[noreturn]] void Fail(const char* where, const char* what) {
  std::fprintf(stderr, "fault in %s: %s\n", where, what);
  std::abort();
}

template <typename F>
void Guard(const char* where, F&& f) {
  try {
    f();
  } catch (const EAssertionFailed& e) {
    Fail(where, e.what());
  } catch (const kw::Exception& e) {
    if (std::getenv("KW_FUZZ_VERBOSE") != nullptr) std::fprintf(stderr, "%s: %s\n", where, e.what());
  } catch (const std::exception& e) {
    Fail(where, e.what());
  }
}

// The peer's bytes, handed out at most chunk at a time; what is written to
// the peer is dropped.
struct TPeerBytes {
  const uint8_t* data = nullptr;
  size_t size = 0, pos = 0, chunk = 0;
  int32_t Read(uint8_t* buffer, int32_t offset, int32_t count) {
    size_t n = std::min(size - pos, size_t(count));
    if (chunk != 0) n = std::min(n, chunk);
    if (buffer != nullptr) std::memcpy(buffer + offset, data + pos, n);
    pos += n;
    return int32_t(n);
  }
  bool Pending() const { return pos < size; }
};

class TPeerVio : public TKwVio {
 public:
  explicit TPeerVio(TPeerBytes& peer) : peer_(peer) {}
  void Connect() override {}
  bool GetConnected() override { return true; }
  int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) override {
    return peer_.Read(buffer, offset, count);
  }
  int32_t WriteNoWait(const uint8_t*, int32_t, int32_t count) override { return count; }
  int32_t Write(const uint8_t*, int32_t, int32_t count) override { return count; }
  bool WaitForData(int32_t) override { return peer_.Pending(); }

 private:
  TPeerBytes& peer_;
};

// The TCP stream with its socket replaced by the peer's bytes: the proxy
// handshakes and the SOCKS server half run unchanged over it.
class TPeerTcp : public TKwVioTcp {
 public:
  TPeerTcp(TPeerBytes& peer, const TProxyOptions* proxy, const std::string& host)
      : TKwVioTcp(proxy, "fuzz agent", host, 1521, ivIPv4), peer_(peer) {}
  bool TryConnect() override { return true; }
  bool GetConnected() override { return true; }
  int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) override {
    SetLastError("", 0);
    return peer_.Read(buffer, offset, count);
  }
  int32_t WriteNoWait(const uint8_t*, int32_t, int32_t count) override { return count; }
  int32_t Write(const uint8_t*, int32_t, int32_t count) override { return count; }
  bool WaitForData(int32_t) override { return peer_.Pending(); }

 private:
  TPeerBytes& peer_;
};

// A response over the peer's bytes, as the HTTP client reads it.
class TResponseOverPeer {
 public:
  explicit TResponseOverPeer(TPeerBytes& peer) {
    connection_ = new TJtSecureConnection();
    TJtSecureConnectionParameters parameters;
    parameters.Hostname = "fuzz.example";
    parameters.Port = 80;
    connection_->ConnectWithStream(parameters, std::make_unique<TPeerVio>(peer));
    connection_->Open(nullptr);
    response.SetConnection(connection_);
  }
  ~TResponseOverPeer() {
    response.SetConnection(nullptr);
    TKwWebHandler::Release(connection_);
  }
  TKwHttpWebResponse response;

 private:
  TJtSecureConnection* connection_;
};

// A stream that keeps nothing.
class TDropStream : public TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t count) override { return count; }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
  void SetSize(int64_t) override {}
  int64_t GetSize() override { return 0; }
};

void HttpResponse(TPeerBytes& peer, uint8_t flags) {
  TResponseOverPeer r(peer);
  TKwHttpWebResponse& response = r.response;
  Guard("http head", [&] {
    response.ReadHeaders(nullptr);
    (void)response.GetStatus();
    (void)response.GetContentType();
    (void)response.GetLastModified();
    if (!response.Location.empty()) TJtHttpParser::ParseURL(response.Location);
    std::string value;
    if (response.Headers.TryGetValue("Connection", value)) TJtHttpParser::ContainsToken("close", value);
  });
  if (flags & 4) return;
  const bool sized = !response.Chunked && response.ContentLength >= 0;
  const int64_t declared = response.ContentLength;
  Guard("http body", [&] {
    switch (flags & 3) {
      case 0: {
        TBytes body;
        response.ReadAsBytes(body);
        // A body read to its end without an error is the whole body: as long
        // as declared, or as the chunks announced.
        if (sized && int64_t(body.size()) != declared) Fail("http body", "a sized body came short without an error");
        if (response.BytesRead != int64_t(body.size()) || (response.ContentLength != -1 && response.BytesRead != response.ContentLength))
          Fail("http body", "the body read differs from the length counted");
        break;
      }
      case 1:
        response.ReadAsStringLimited(100);
        response.ReadAsStringLimited(5000);
        break;
      case 2:
        response.SkipBody();
        break;
      default: {
        TDropStream drop;
        response.ReadToStream(&drop);
      }
    }
  });
}

void TunnelReply(TPeerBytes& peer, uint8_t flags) {
  TResponseOverPeer r(peer);
  TKwHttpWebResponse& response = r.response;
  Guard("tunnel reply", [&] {
    response.ReadHeaders(nullptr);
    int32_t port = 0, seconds = 0;
    switch (flags & 3) {
      case 0:
        TKwVioHttp::ReadScriptFlag(response);
        TKwVioHttp::ReadTestReply(response, port, seconds);
        TKwVioHttp::KeepAliveFor(seconds, 30);
        break;
      case 1: {
        TKwVioHttp::ReadScriptFlag(response);
        uint8_t data[4096];
        while (response.ReadBuffer(data, 0, sizeof data) > 0) {
        }
        break;
      }
      case 2:
        TKwVioHttp::ReadStatusFlag(response);
        break;
      default:
        TKwVioHttp::ReadScriptFlag(response);
    }
  });
}

// The length of a complete, successful proxy reply at the start of the
// peer's bytes, worked out here on its own.
size_t ReplyLength(const TPeerBytes& peer, TKwSocksVersion version, bool authenticates) {
  const uint8_t* d = peer.data;
  if (version == svSocks4) return 8;
  if (version == svSocks5) {
    size_t at = 2;
    if (peer.size >= 2 && d[1] == 2 && authenticates) at += 2;
    if (peer.size < at + 5) return SIZE_MAX;
    switch (d[at + 3]) {
      case 1: return at + 10;
      case 3: return at + 7 + d[at + 4];
      case 4: return at + 22;
      default: return SIZE_MAX;
    }
  }
  const std::string text(reinterpret_cast<const char*>(d), peer.size);
  size_t end = text.find("\r\n\r\n");
  return end == std::string::npos ? SIZE_MAX : end + 4;
}

void ProxyHandshake(TPeerBytes& peer, TKwSocksVersion version, uint8_t flags) {
  TProxyOptions proxy;
  proxy.Hostname = "proxy.example";
  proxy.Port = 1080;
  proxy.SocksVersion = version;
  if (flags & 1) {
    proxy.Username = "user";
    proxy.Password = "secret";
  }
  proxy.ResolveDNS = false;
  std::string host = "10.1.2.3";
  if (version == svSocks5 && (flags & 2)) host = "db.example";
  TPeerTcp s(peer, &proxy, host);
  Guard("proxy handshake", [&] {
    s.Connect();
    // The tunnelled stream goes on where the reply ended: the handshake took
    // no byte of it.
    if (peer.pos != ReplyLength(peer, version, (flags & 1) != 0)) Fail("proxy handshake", "took bytes past the reply");
  });
}

void SocksServer(TPeerBytes& peer, uint8_t flags) {
  TPeerTcp s(peer, nullptr, "");
  Guard("socks request", [&] {
    s.ReadSocksRequest();
    (void)s.Host();
    s.WriteSocksReply((flags & 1) == 0);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  TPeerBytes peer;
  peer.data = data + 2;
  peer.size = size - 2;
  peer.chunk = data[1];
  const uint8_t flags = uint8_t(data[0] >> 3);
  switch (data[0] & 7) {
    case sfHttpResponse: HttpResponse(peer, flags); break;
    case sfTunnelReply: TunnelReply(peer, flags); break;
    case sfSocks4: ProxyHandshake(peer, svSocks4, flags); break;
    case sfSocks5: ProxyHandshake(peer, svSocks5, flags); break;
    case sfHttpConnect: ProxyHandshake(peer, svNoSocks, flags); break;
    case sfSocksServer: SocksServer(peer, flags); break;
    default: break;
  }
  return 0;
}
