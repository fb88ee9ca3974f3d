// The layout of a fuzz input and the memory peers it drives; shared by the
// fuzz target and the program that writes its seed corpus.
//
//   byte 0: bits 0-2 the surface, bits 3-5 flags for it, bit 7 raw (the
//           rest is the whole TNS stream) or framed (the rest is TTC
//           payload in segments, cut into DATA packets here)
//   byte 1: bits 0-4 the TTC level (1..21), bit 6 other define types,
//           bit 7 big chunks
//   byte 2: packet payload size when framed (0: up to 8000 bytes)
// A segment is a big-endian length of two bytes and that many bytes (or
// all that is left); each starts a new packet, as each reply of a server
// does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "MemoryPeer.h"
#include "StatementPeer.h"
#include "base/KwIOHandler.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSession.h"

namespace kw::fuzz {

using Bytes = std::vector<uint8_t>;

enum TFuzzSurface : uint8_t {
  sfConnect = 0,       // the whole logon (flag 1 ANO, 2 external, 4 password change)
  sfAno = 1,           // the encryption negotiation reply, then sealed packets
  sfNegotiation = 2,   // protocol and data-type replies
  sfLogonReplies = 3,  // logon phase 1 and 2 replies (flag 1: the legacy logon)
  sfQuery = 4,         // a query with defines: execute and fetches
  sfDml = 5,           // DML with binds, arrays, batch errors, RETURNING
  sfBlock = 6,         // a PL/SQL block with OUT binds and a REF CURSOR
  sfSimple = 7,        // commit, rollback, error and warning messages
  sfDescribe = 8,      // describe replies (function 119), walked through
  sfLob = 9            // LOB calls (function 96) and a LOB column's fetch
};

struct TFuzzInput {
  uint8_t Surface = 0;
  uint8_t Flags = 0;
  uint8_t Level = 19;
  bool BigChunks = false;
  bool OtherTypes = false;
  Bytes Stream;  // what the client will read
};

// Bits 0-2 and 6 the surface, 3-5 its flags, 7 raw (unframed) input.
inline uint8_t Selector(TFuzzSurface surface, uint8_t flags, bool raw) {
  return uint8_t((surface & 7) | (surface & 8 ? 0x40 : 0) | (flags & 7) << 3 | (raw ? 0x80 : 0));
}

// DATA packets of at most chunk payload bytes each, appended to out.
inline void Frame(Bytes& out, const uint8_t* p, size_t n, size_t chunk) {
  if (chunk == 0) chunk = 8000;
  for (size_t at = 0; at < n; at += chunk) {
    size_t len = std::min(chunk, n - at);
    Bytes packet = test::DataPacket(Bytes(p + at, p + at + len));
    out.insert(out.end(), packet.begin(), packet.end());
  }
}

// Segments of the framed form, each in packets of its own.
inline Bytes FrameSegments(const uint8_t* p, size_t n, size_t chunk) {
  Bytes out;
  size_t at = 0;
  while (at + 2 <= n) {
    size_t len = std::min(size_t(p[at] << 8 | p[at + 1]), n - at - 2);
    Frame(out, p + at + 2, len, chunk);
    at += 2 + len;
  }
  return out;
}

// The framed form of replies (the seeds' side of FrameSegments).
inline Bytes Segments(const std::vector<Bytes>& replies) {
  Bytes out;
  for (const Bytes& r : replies) {
    out.push_back(uint8_t(r.size() >> 8));
    out.push_back(uint8_t(r.size()));
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

inline TFuzzInput SplitInput(const uint8_t* data, size_t size) {
  TFuzzInput in;
  in.Surface = uint8_t((data[0] & 7) | ((data[0] & 0x40) ? 8 : 0));
  if (in.Surface > sfLob) in.Surface = sfSimple;
  in.Flags = (data[0] >> 3) & 7;
  in.Level = uint8_t((data[1] & 31) % 21 + 1);
  in.BigChunks = (data[1] & 0x80) != 0;
  in.OtherTypes = (data[1] & 0x40) != 0;
  const bool raw = (data[0] & 0x80) != 0 || in.Surface == sfConnect;
  if (raw)
    in.Stream.assign(data + 3, data + size);
  else
    in.Stream = FrameSegments(data + 3, size - 3, size_t(data[2]) * 16);
  return in;
}

// A session reading the input.
struct TFuzzSession : test::MemorySession {
  explicit TFuzzSession(const TFuzzInput& in) { Queue(in.Stream); }
};

// A service context past negotiation at the input's level.
struct TFuzzContext : test::Peer {
  explicit TFuzzContext(const TFuzzInput& in) : test::Peer(in.Level) {
    ctx.LoggedOn = false;
    // The protocol version the negotiation gives such a level.
    if (in.Level <= 4) ctx.ProtocolVersion = 7230;
    else if (in.Level == 5) ctx.ProtocolVersion = 8030;
    ctx.GetSession().Ttc().SetBigChunks(in.BigChunks);
    vio->input.assign(in.Stream.begin(), in.Stream.end());
  }
};

// A provider whose one connection reads the input and drops what it is sent.
class TMemoryIOHandler : public TKwIOHandler {
 public:
  explicit TMemoryIOHandler(const Bytes& input) : input_(input.begin(), input.end()) {}
  std::unique_ptr<TKwIOHandle> Connect(const std::string&, int32_t, const THttpOptions*, const TProxyOptions*,
                                       const TSSLOptions*, const TSSHOptions*, TIPVersion) override {
    return std::make_unique<TKwIOHandle>();
  }
  void Disconnect(TKwIOHandle&) override {}
  int32_t ReadNoWait(TKwIOHandle&, uint8_t* buffer, int32_t offset, int32_t count) override {
    int32_t n = 0;
    while (n < count && !input_.empty()) {
      buffer[offset + n++] = input_.front();
      input_.pop_front();
    }
    return n;
  }
  int32_t Write(TKwIOHandle&, const uint8_t*, int32_t, int32_t count) override { return count; }
  // Never waits: an empty input reads as the end of the stream.
  bool WaitForData(TKwIOHandle&, int32_t) override { return true; }
  int32_t GetTimeout(TKwIOHandle&) override { return 0; }
  void SetTimeout(TKwIOHandle&, int32_t) override {}
  void SetIsSecure(TKwIOHandle&, bool) override {}
  bool GetIsSecure(TKwIOHandle&) override { return false; }

 private:
  std::deque<uint8_t> input_;
};

// A service context about to log on as scott (or externally, flag 2)
// through the SSH transport over that provider.
struct TFuzzLogon {
  TNetEnvHandle env{0};
  TNetErrorHandle error{&env};
  TNetServerHandle server{&env};
  TNetUserSessionHandle user{&env};
  TNetServiceContext ctx{&env};
  TMemoryIOHandler handler;
  TSSHOptions ssh;
  explicit TFuzzLogon(const TFuzzInput& in) : handler(in.Stream) {
    server.ServerText = "SSH://db:1521/svc";
    if ((in.Flags & 2) == 0) {
      user.UserName = "scott";
      user.Password = "tiger";
    }
    ctx.Server = &server;
    ctx.UserSession = &user;
    TNetSession& s = ctx.GetSession();
    s.IOHandler = &handler;
    s.SSHOptions = &ssh;
  }
};

}  // namespace kw::fuzz
