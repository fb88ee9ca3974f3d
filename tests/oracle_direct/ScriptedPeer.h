// A scripted TNS server on a loopback socket: the test gives the steps it
// takes with the one connection it accepts.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kw::test {

using Bytes = std::vector<uint8_t>;

class PeerConnection {
 public:
  explicit PeerConnection(int fd) : fd_(fd) {}
  // Reads exactly n bytes; throws when the client closes first or 5 s pass.
  Bytes ReadExact(size_t n) {
    Bytes b(n);
    size_t done = 0;
    while (done < n) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) throw std::runtime_error("peer: read time-out");
      ssize_t r = ::recv(fd_, b.data() + done, n - done, 0);
      if (r <= 0) throw std::runtime_error("peer: client closed");
      done += size_t(r);
    }
    return b;
  }
  // One whole TNS packet (2-byte length).
  Bytes ReadPacket() {
    Bytes h = ReadExact(8);
    size_t len = size_t(h[0] << 8 | h[1]);
    Bytes rest = ReadExact(len - 8);
    h.insert(h.end(), rest.begin(), rest.end());
    return h;
  }
  void Send(const Bytes& b) {
    size_t done = 0;
    while (done < b.size()) {
      ssize_t r = ::send(fd_, b.data() + done, b.size() - done, MSG_NOSIGNAL);
      if (r <= 0) throw std::runtime_error("peer: send failed");
      done += size_t(r);
    }
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  ~PeerConnection() { Close(); }

 private:
  int fd_;
};

class ScriptedPeer {
 public:
  using Script = std::function<void(PeerConnection&)>;
  // connections: how many connections to accept, each running the script.
  explicit ScriptedPeer(Script script, int connections = 1, bool ipv6 = false) : script_(std::move(script)) {
    listen_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (ipv6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
      socklen_t len = sizeof a;
      ::listen(listen_, 4);
      ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin6_port);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
      ::listen(listen_, 4);
      socklen_t len = sizeof a;
      ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin_port);
    }
    thread_ = std::thread([this, connections] {
      for (int i = 0; i < connections; ++i) {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return;
        int fd = ::accept(listen_, nullptr, nullptr);
        if (fd < 0) return;
        PeerConnection c(fd);
        try {
          script_(c);
        } catch (const std::exception& e) {
          error_ = e.what();
        }
        ++served_;
      }
    });
  }
  ~ScriptedPeer() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) ::close(listen_);
    listen_ = -1;
  }
  int Port() const { return port_; }
  const std::string& Error() const { return error_; }
  int Served() const { return served_; }

 private:
  Script script_;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string error_;
  std::atomic<int> served_{0};
};

// TNS packets the peer sends.
inline Bytes TnsPacket(uint8_t type, const Bytes& body) {
  Bytes p(8, 0);
  size_t len = body.size() + 8;
  p[0] = uint8_t(len >> 8);
  p[1] = uint8_t(len);
  p[4] = type;
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

inline Bytes AcceptPacket(uint16_t sdu = 8192, uint16_t tdu = 32767, uint8_t flags0 = 0, uint8_t flags1 = 0) {
  Bytes body(24, 0);
  body[0] = 0x01;
  body[1] = 0x3A;  // version 314
  body[4] = uint8_t(sdu >> 8);
  body[5] = uint8_t(sdu);
  body[6] = uint8_t(tdu >> 8);
  body[7] = uint8_t(tdu);
  body[8] = 0x01;
  body[14] = flags0;
  body[15] = flags1;
  return TnsPacket(2, body);
}

inline Bytes RefusePacket(const std::string& text) {
  Bytes body{0, 0, 0};
  body.insert(body.end(), text.begin(), text.end());
  return TnsPacket(4, body);
}

inline Bytes RedirectPacket(const std::string& data) {
  Bytes body{uint8_t(data.size() >> 8), uint8_t(data.size())};
  body.insert(body.end(), data.begin(), data.end());
  return TnsPacket(5, body);
}

inline Bytes PeerData(const Bytes& payload) {
  Bytes body{0, 0};
  body.insert(body.end(), payload.begin(), payload.end());
  return TnsPacket(6, body);
}

// The connect data of a CONNECT packet (inline or in the following DATA).
inline std::string ReadConnectData(PeerConnection& c, Bytes* connectPacket = nullptr) {
  Bytes p = c.ReadPacket();
  if (p[4] != 1) throw std::runtime_error("peer: expected CONNECT");
  if (connectPacket) *connectPacket = p;
  size_t n = size_t(p[24] << 8 | p[25]);
  if (p.size() > 58) return std::string(p.begin() + 58, p.end());
  Bytes d = c.ReadPacket();
  if (d[4] != 6) throw std::runtime_error("peer: expected DATA with connect data");
  std::string s(d.begin() + 10, d.end());
  if (s.size() != n) throw std::runtime_error("peer: connect data length");
  return s;
}

}  // namespace kw::test
