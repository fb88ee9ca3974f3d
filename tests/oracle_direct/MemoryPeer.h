// A transport over memory: what the session writes is kept, what it reads
// comes from packets queued by the test.
#pragma once

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "base/KwVio.h"
#include "oracle/direct/OraNetSession.h"

namespace kw::test {

class MemoryVio : public TKwVio {
 public:
  std::vector<uint8_t> written;
  std::deque<uint8_t> input;
  std::vector<uint8_t>* mirror = nullptr;  // also receives every write
  void Connect() override {}
  bool GetConnected() override { return true; }
  int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) override {
    int32_t n = 0;
    while (n < count && !input.empty()) {
      buffer[offset + n++] = input.front();
      input.pop_front();
    }
    return n;
  }
  int32_t WriteNoWait(const uint8_t* buffer, int32_t offset, int32_t count) override {
    written.insert(written.end(), buffer + offset, buffer + offset + count);
    if (mirror) mirror->insert(mirror->end(), buffer + offset, buffer + offset + count);
    return count;
  }
  int32_t Write(const uint8_t* buffer, int32_t offset, int32_t count) override {
    return WriteNoWait(buffer, offset, count);
  }
  // Never waits: an empty input reads as the end of the stream.
  bool WaitForData(int32_t) override { return true; }
};

class MemoryTransport : public TNetTransport {
 public:
  // keep: where the stream goes when the session closes the transport, so
  // that the test can still read what was written (else it is freed).
  explicit MemoryTransport(MemoryVio*& vio, std::vector<std::unique_ptr<TKwVio>>* keep = nullptr) : keep_(keep) {
    auto v = std::make_unique<MemoryVio>();
    vio = v.get();
    stream_ = std::move(v);
  }
  ~MemoryTransport() override {
    if (keep_ != nullptr && stream_) keep_->push_back(std::move(stream_));
  }
  void Connect(TIPVersion, const std::string&, int32_t, int32_t, int32_t) override {}

 private:
  std::vector<std::unique_ptr<TKwVio>>* keep_;
};

// A DATA packet with the given payload (data flags 0).
inline std::vector<uint8_t> DataPacket(const std::vector<uint8_t>& payload, uint16_t flags = 0) {
  std::vector<uint8_t> p(10, 0);
  size_t len = payload.size() + 10;
  p[0] = uint8_t(len >> 8);
  p[1] = uint8_t(len);
  p[4] = 6;
  p[8] = uint8_t(flags >> 8);
  p[9] = uint8_t(flags);
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

inline std::vector<uint8_t> MarkerPacket(uint8_t kind, uint8_t value) {
  return {0, 11, 0, 0, 12, 0, 0, 0, kind, 0, value};
}

// A session wired to memory.
struct MemorySession {
  TNetSession session;
  MemoryVio* vio = nullptr;
  MemorySession() { session.AttachTransport(std::make_unique<MemoryTransport>(vio)); }
  void Queue(const std::vector<uint8_t>& bytes) { vio->input.insert(vio->input.end(), bytes.begin(), bytes.end()); }
  // The DATA packets written so far, split (header included).
  std::vector<std::vector<uint8_t>> Packets() const {
    std::vector<std::vector<uint8_t>> r;
    size_t pos = 0;
    while (pos + 8 <= vio->written.size()) {
      size_t len = size_t(vio->written[pos] << 8 | vio->written[pos + 1]);
      r.emplace_back(vio->written.begin() + long(pos), vio->written.begin() + long(pos + len));
      pos += len;
    }
    return r;
  }
  // Payload bytes of every written DATA packet, joined.
  std::vector<uint8_t> Payload() const {
    std::vector<uint8_t> r;
    for (auto& p : Packets())
      if (p[4] == 6) r.insert(r.end(), p.begin() + 10, p.end());
    return r;
  }
};

}  // namespace kw::test
