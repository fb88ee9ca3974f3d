// The logon requests and replies on the wire: mode codes, trimmed names,
// the PBKDF2 counts of the phase-1 reply.
#include <gtest/gtest.h>

#include <string>

#include "MemoryPeer.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetLogon.h"
#include "oracle/direct/OraNetServiceContext.h"

namespace kw::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A service context on memory, with the representation after negotiation.
struct Wire {
  // env is declared first because error and ctx take its address, and members are built in
  // declaration order.
  TNetEnvHandle env{0};
  TNetErrorHandle error{&env};
  TNetServiceContext ctx{&env};
  MemoryVio* vio = nullptr;
  Wire() {
    TNetSession& s = ctx.GetSession();
    // vio is null until this line; the transport's constructor points it at the in-memory stream,
    // while the session owns the transport. The tests then reach both directions of traffic
    // through vio.
    s.AttachTransport(std::make_unique<MemoryTransport>(vio));
    s.Ttc().SetIntegerRep(0, 1, 1, 1);
    s.Ttc().SetRunMode(2);
    ctx.TtcLevel = 13;
    ctx.ClientCharsetId = 873;
  }
  // The payload written so far (flushed).
  Bytes Written() {
    // Buffered bytes reach vio->written when the packet is sent, so this must come before the
    // loop.
    ctx.GetSession().SendDataPacket(0);
    Bytes payload;
    // Each packet opens with a big-endian length that counts the whole packet, and its first 10
    // bytes are not payload. A length of 0x00 0x2A, 42, yields 32 payload bytes and moves pos on
    // by 42.
    for (size_t pos = 0; pos + 10 <= vio->written.size();) {
      size_t len = size_t(vio->written[pos] << 8 | vio->written[pos + 1]);
      payload.insert(payload.end(), vio->written.begin() + long(pos + 10), vio->written.begin() + long(pos + len));
      pos += len;
    }
    // Clearing makes the next call return new output alone.
    vio->written.clear();
    return payload;
  }
  void Queue(const Bytes& payload) {
    Bytes p = DataPacket(payload);
    vio->input.insert(vio->input.end(), p.begin(), p.end());
  }
};

// Writes a count byte, then that many big-endian bytes without leading zeros. 0x121 becomes 2, 1,
// 0x21, and 0 becomes a single 0 because the first loop never runs.
void PutUB4(Bytes& b, uint32_t v) {
  int n = 0;
  for (uint32_t x = v; x != 0; x >>= 8) ++n;
  b.push_back(uint8_t(n));
  for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

// The length goes out twice, as a ub4 and as one byte before the characters, so "5" becomes 1, 1,
// 1, 0x35. Empty text ends after the ub4 0. The text must stay below 256 bytes to fit the second
// length.
void PutText(Bytes& b, const std::string& s) {
  PutUB4(b, uint32_t(s.size()));
  if (s.empty()) return;
  b.push_back(uint8_t(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

// A success status at TTC level 13: every field 0.
void PutSuccess(Bytes& b) {
  b.push_back(4);
  b.insert(b.end(), 26, 0);
}

TEST(NetLogonWire, LegacyModeCodesAndTrimmedNames) {
  struct Case {
    uint32_t mode;
    // The mode as a ub4: mode 2 goes out as 8, mode 4 as 16, and 0x8000 adds nothing, leaving the
    // same single 0 as mode 0.
    Bytes modeBytes;
  } cases[] = {{0, {0}}, {2, {1, 8}}, {4, {1, 16}}, {0x8000, {0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Wire w;
    TNetLegacyLogon logon(w.ctx);
    logon.WritePhase1("  scott\t", c.mode);
    Bytes p = w.Written();
    // [3][82][0], the user's pointer and length, no password, a ub4 0, the mode.
    Bytes head{3, 82, 0, 1, 1, 5, 0, 0, 0};
    head.insert(head.end(), c.modeBytes.begin(), c.modeBytes.end());
    // Stops the test here if the request is too short, since the next line reads head.size() bytes
    // from it.
    ASSERT_GE(p.size(), head.size());
    EXPECT_EQ(Bytes(p.begin(), p.begin() + long(head.size())), head);
    // The length byte directly before the name proves that the blanks and the tab are not counted
    // either.
    const std::string run = "\x05scott";
    EXPECT_NE(std::string(p.begin(), p.end()).find(run), std::string::npos);
    EXPECT_EQ(std::string(p.begin(), p.end()).find(" scott"), std::string::npos);
  }
}

TEST(NetLogonWire, KeyValueModeBits) {
  // The expected words are sums of bits. Function 115 adds 0x100, mode 2 adds 0x20 and mode 4 adds
  // 0x40; a new password puts 0x2 in place of 0x1. So 115 with mode 4 and "lion" gives 0x100 +
  // 0x40 + 0x2 = 0x142.
  struct Case {
    uint8_t function;
    uint32_t mode;
    const char* newPassword;
    uint32_t expected;
  } cases[] = {{118, 0, "", 0x1},           {118, 2, "", 0x21},         {115, 2, "", 0x121},
               {115, 0, "", 0x101},         {115, 4, "lion", 0x142},    {115, 0x20000, "", 0x1000101},
               {118, 0x80000, "", 0x4000001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Wire w;
    TNetAuthLogon logon(w.ctx);
    logon.ServerKeyText = "0123456789ABCDEF";  // the DES cipher: no key derivation
    logon.WriteRequest(c.function, " scott ", " tiger ", c.newPassword, c.mode);
    Bytes p = w.Written();
    Bytes head{3, c.function, 0, 1, 1, 5};
    PutUB4(head, c.expected);
    ASSERT_GE(p.size(), head.size());
    EXPECT_EQ(Bytes(p.begin(), p.begin() + long(head.size())), head);
    const std::string text(p.begin(), p.end());
    EXPECT_NE(text.find("\x05scott"), std::string::npos);
    // AUTH_NEWPASSWORD does not contain the text AUTH_PASSWORD, so the two searches cannot satisfy
    // each other.
    EXPECT_EQ(text.find("AUTH_PASSWORD") != std::string::npos, c.function == 115);
    EXPECT_EQ(text.find("AUTH_NEWPASSWORD") != std::string::npos, *c.newPassword != 0);
    EXPECT_NE(text.find("AUTH_PROGRAM_NM"), std::string::npos);
    EXPECT_NE(text.find("ZEMB Direct"), std::string::npos);
  }
}

// A count outside its range, or one that is no number, falls back to the lower bound: 4096 for
// VGEN and 3 for SDER, with 100000 still accepted for both. Each count is judged alone and in
// either order.
TEST(NetLogonWire, PhaseOneCountsAreBounded) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> pairs;  // in the order sent
    int32_t vgen, sder;
  } cases[] = {
      {{{"AUTH_PBKDF2_SDER_COUNT", "5"}, {"AUTH_PBKDF2_VGEN_COUNT", "5000"}}, 5000, 5},
      {{{"AUTH_PBKDF2_SDER_COUNT", "2"}, {"AUTH_PBKDF2_VGEN_COUNT", "100000001"}}, 4096, 3},
      {{{"AUTH_PBKDF2_SDER_COUNT", "many"}, {"AUTH_PBKDF2_VGEN_COUNT", "4095"}}, 4096, 3},
      {{{"AUTH_PBKDF2_VGEN_COUNT", "100000"}, {"AUTH_PBKDF2_SDER_COUNT", "100000"}}, 100000, 100000},
      {{{"AUTH_PBKDF2_VGEN_COUNT", "100001"}, {"AUTH_PBKDF2_SDER_COUNT", "100000000"}}, 4096, 3},
      {{{"AUTH_PBKDF2_VGEN_COUNT", "-5000"}, {"AUTH_PBKDF2_SDER_COUNT", ""}}, 4096, 3},
  };
  for (const Case& c : cases) {
    Wire w;
    TNetAuthLogon logon(w.ctx);
    Bytes reply{8, 0};
    std::vector<std::pair<std::string, std::string>> all = c.pairs;
    all.insert(all.begin(), {"AUTH_SESSKEY", std::string(64, 'A')});
    all.push_back({"AUTH_VFR_DATA", "00112233445566778899AABBCCDDEEFF"});
    all.push_back({"AUTH_SOMETHING_ELSE", "dropped"});
    // Length byte of the ub2 count. With two pairs from the case and three added here the reply
    // starts 8, 1, 5.
    reply[1] = 1;
    reply.push_back(uint8_t(all.size()));  // ub2 count
    for (const auto& [key, value] : all) {
      PutText(reply, key);
      PutText(reply, value);
      // The number after each pair carries the verifier type for AUTH_VFR_DATA, which is where
      // Keys().VerifierType gets 18453.
      PutUB4(reply, key == "AUTH_VFR_DATA" ? 18453 : 0);
    }
    PutSuccess(reply);
    w.Queue(reply);
    EXPECT_EQ(logon.ReadPhase1(&w.error), 0) << w.error.LastMessage;
    EXPECT_EQ(logon.Keys().VgenCount, c.vgen) << c.pairs[0].second;
    EXPECT_EQ(logon.Keys().SderCount, c.sder) << c.pairs[0].second;
    EXPECT_EQ(logon.Keys().VerifierType, 18453u);
    EXPECT_EQ(logon.ServerKeyText, std::string(64, 'A'));
  }
}

TEST(NetLogonWire, ReplyWithoutASessionKeyIsUnknownError210) {
  Wire w;
  TNetAuthLogon logon(w.ctx);
  // One pair follows, and it is not AUTH_SESSKEY; the reply is otherwise well formed, so the
  // missing key is what raises the error.
  Bytes reply{8, 1, 1};
  PutText(reply, "AUTH_VFR_DATA");
  PutText(reply, "00");
  PutUB4(reply, 6949);
  PutSuccess(reply);
  w.Queue(reply);
  try {
    logon.ReadPhase1(&w.error);
    FAIL();
  } catch (const EDBError& e) {
    EXPECT_EQ(e.ErrorCode(), 3106);
    EXPECT_NE(std::string(e.what()).find("malformed reply: Unknown error 210;"), std::string::npos) << e.what();
  }
  // A message the logon does not know.
  Wire u;
  TNetLegacyLogon legacy(u.ctx);
  // The first byte is the message code; 6 is refused here with error 1, unlike the 210 above.
  u.Queue(Bytes{6, 0});
  try {
    legacy.ReadPhase1(&u.error);
    FAIL();
  } catch (const EDBError& e) {
    EXPECT_EQ(e.ErrorCode(), 3106);
    EXPECT_NE(std::string(e.what()).find("malformed reply: Unknown error 1;"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace kw::test
