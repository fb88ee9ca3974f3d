// Diffie-Hellman sizes in the server's encryption negotiation reply: those
// the client cannot use are refused before any exponentiation (a prime of
// 8192 bits once cost the client most of a minute, one of 65535 bits hours,
// only to fail then).
#include <gtest/gtest.h>

#include <string>

#include "MemoryPeer.h"
#include "base/KwErrors.h"
#include "oracle/direct/OraNetAno.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetOptions.h"

namespace kw::test {
namespace {

using Bytes = std::vector<uint8_t>;

void U16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void U32(Bytes& b, uint32_t v) {
  U16(b, v >> 16);
  U16(b, v & 0xFFFF);
}
void Sub(Bytes& b, uint16_t type, const Bytes& data) {
  U16(b, uint16_t(data.size()));
  U16(b, type);
  b.insert(b.end(), data.begin(), data.end());
}
void Service(Bytes& b, uint16_t id, uint16_t subs) {
  U16(b, id);
  U16(b, subs);
  U32(b, 0);
}

// A reply choosing AES-256 and SHA-256 with a Diffie-Hellman prime of
// primeBits bits and a private value of privateBits bits.
Bytes DhReply(uint16_t primeBits, uint16_t privateBits) {
  const Bytes version{0x0A, 0x20, 0, 0};
  const size_t n = (size_t(primeBits) + 7) / 8;
  Bytes prime(n, 0xFF), generator(n, 0), pub(n, 0);
  prime.back() = 0xC5;
  generator.back() = 2;
  pub.back() = 7;
  Bytes s;
  Service(s, 4, 3);
  Sub(s, 5, version);
  Sub(s, 6, {0, 31});
  Bytes list;
  U32(list, 0xDEADBEEF);
  U16(list, 3);
  U32(list, 2);
  U16(list, 4);
  U16(list, 1);
  Sub(s, 1, list);
  Service(s, 1, 2);
  Sub(s, 5, version);
  Sub(s, 6, {0xFB, 0xFF});
  Service(s, 2, 2);
  Sub(s, 5, version);
  Sub(s, 2, {17});
  Service(s, 3, 8);
  Sub(s, 5, version);
  Sub(s, 2, {5});
  Bytes v;
  U16(v, privateBits);
  Sub(s, 3, v);
  v.clear();
  U16(v, primeBits);
  Sub(s, 3, v);
  Sub(s, 1, generator);
  Sub(s, 1, prime);
  Sub(s, 1, pub);
  Sub(s, 1, Bytes(16, 0x42));
  Bytes h;
  U32(h, 0xDEADBEEF);
  U16(h, uint16_t(13 + s.size()));
  U32(h, 0x0A200000);
  U16(h, 4);
  h.push_back(0);
  h.insert(h.end(), s.begin(), s.end());
  return h;
}

TEST(NetAnoReplyBounds, UnusableDiffieHellmanSizesAreRefusedAtOnce) {
  struct Case {
    uint16_t primeBits, privateBits;
  } cases[] = {{520, 128}, {1024, 1024}, {4096, 256}, {512, 513}, {512, 65535}, {300, 301}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.primeBits) + "/" + std::to_string(c.privateBits));
    MemorySession m;
    m.session.Negotiator().SetAcceptInfo(314, 0, 1, 1, 0);
    m.Queue(DataPacket(DhReply(c.primeBits, c.privateBits)));
    try {
      m.session.Negotiator().Negotiate();
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), net_msg::sBadDhParameters);
    }
    EXPECT_FALSE(m.session.Negotiator().Active());
  }
}

TEST(NetAnoReplyBounds, LargestUsableSizesStillNegotiate) {
  for (uint16_t bits : {300, 512}) {
    SCOPED_TRACE(bits);
    MemorySession m;
    m.session.Negotiator().SetAcceptInfo(314, 0, 1, 1, 0);
    m.Queue(DataPacket(DhReply(bits, bits)));
    m.session.Negotiator().Negotiate();
    EXPECT_TRUE(m.session.Negotiator().Active());
  }
}

}  // namespace
}  // namespace kw::test
