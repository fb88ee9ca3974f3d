// A service context wired to memory at a chosen TTC level, and a builder
// of the server's TTC messages, for statement tests with scripted replies.
#pragma once

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "MemoryPeer.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetStatement.h"

namespace kw::test {

using Bytes = std::vector<uint8_t>;

// TTC values in the length-prefixed representation.
struct Msg {
  Bytes b;
  int level = 19;  // the TTC level the reply is read at
  Msg& U1(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Msg& U(uint64_t v) {
    if (v == 0) return U1(0);
    Bytes digits;
    for (; v != 0; v >>= 8) digits.insert(digits.begin(), uint8_t(v));
    b.push_back(uint8_t(digits.size()));
    b.insert(b.end(), digits.begin(), digits.end());
    return *this;
  }
  Msg& Run(const Bytes& v) {
    b.push_back(uint8_t(v.size()));
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  Msg& Text(const std::string& s) { return Run(Bytes(s.begin(), s.end())); }
  // Bytes as they are.
  Msg& Raw(const Bytes& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  // A long run: 0xFE, chunks of at most chunk bytes with one-byte lengths, 0.
  Msg& Chunked(const Bytes& v, size_t chunk = 200) {
    U1(0xFE);
    for (size_t at = 0; at < v.size(); at += chunk) {
      const size_t n = std::min(chunk, v.size() - at);
      U1(uint8_t(n));
      b.insert(b.end(), v.begin() + long(at), v.begin() + long(at + n));
    }
    return U1(0);
  }
  // Error/status message (4).
  Msg& Status(uint32_t code, uint32_t cursor, uint32_t rows, uint8_t function = 0, uint16_t offset = 0,
              const std::string& text = "") {
    U1(4).U(rows).U(code).U(0).U(0).U(cursor).U(offset).U1(function).U1(0).U(0).U(0).U1(0).U1(0);
    U(0).U(0).U1(0).U(0).U(0);  // ROWID
    U(0).U1(0).U1(0).U(0).U(0);
    if (level >= 6) U(0).U(0).U(0).U(0);  // logical ROWID, batch errors
    if (code != 0) Text(text);
    return *this;
  }
  Msg& RowHeader() { return U1(6).U1(0).U(0).U(0).U(0).U(0).U(0).U(0); }
  // Describe information with columns of (type, size, name).
  Msg& Describe(const std::vector<std::tuple<uint8_t, uint32_t, std::string>>& columns) {
    U1(16).U1(0).U(0).U(columns.size());
    if (!columns.empty()) U1(0);
    for (auto& [type, size, name] : columns) {
      U1(type).U1(0).U1(0).U(0).U(size).U(0).U(0).U(0).U(0).U(type == 1 ? 873 : 0).U1(type == 1 ? 1 : 0).U(size);
      U1(1).U1(0).U(name.size()).Text(name).U(0).U(0).U(0).U(0);
    }
    return U(0).U(0).U(0).U(0).U(0).U(0);
  }
};

struct Peer {
  // Streams of connections the client closed, kept for Sent() (declared
  // first: the context's session may still hand one over as it goes).
  std::vector<std::unique_ptr<TKwVio>> closed;
  TNetEnvHandle env{0};
  TNetErrorHandle error{&env};
  TNetServiceContext ctx{&env};
  MemoryVio* vio = nullptr;
  explicit Peer(uint8_t level = 19) {
    TNetSession& s = ctx.GetSession();
    s.AttachTransport(std::make_unique<MemoryTransport>(vio, &closed));
    ctx.TtcLevel = level;
    ctx.ProtocolVersion = level >= 8 ? 20000 : 8100;
    ctx.ServerVersion = 19000;
    ctx.LoggedOn = true;
    ctx.ClientCharsetId = ctx.ServerCharsetId = 873;
    ctx.ServerNCharsetId = 2000;
    ctx.MaxStringSize = 4000;
    ctx.ExtendedStringSize = 4000;
    s.Ttc().SetTtcLevel(level);
    s.Ttc().SetIntegerRep(0, 1, 1, 1);
    s.Ttc().SetRunMode(2);
  }
  // A new connection in place of one the client closed (it does so after
  // a reply it could not read).
  void Reconnect() { ctx.GetSession().AttachTransport(std::make_unique<MemoryTransport>(vio, &closed)); }
  bool Connected() { return ctx.GetSession().IsConnected(); }
  void Queue(const Msg& m) {
    if (!Connected()) Reconnect();
    Bytes p = DataPacket(m.b);
    vio->input.insert(vio->input.end(), p.begin(), p.end());
  }
  std::unique_ptr<TNetStatement> Stmt(const std::string& sql) {
    auto st = std::make_unique<TNetStatement>(&env);
    st->SetServiceContext(&ctx);
    st->SetSql(sql);
    if (st->Prepare(&error) != 0) throw std::runtime_error("prepare failed: " + error.LastMessage);
    return st;
  }
  // Payloads of the DATA packets written since the last call.
  std::vector<Bytes> Sent() {
    std::vector<Bytes> r;
    size_t pos = 0;
    while (pos + 10 <= vio->written.size()) {
      size_t len = size_t(vio->written[pos] << 8 | vio->written[pos + 1]);
      r.emplace_back(vio->written.begin() + long(pos + 10), vio->written.begin() + long(pos + len));
      pos += len;
    }
    vio->written.clear();
    return r;
  }
};

}  // namespace kw::test
