// Protocol negotiation, error and warning replies, exceptions as error
// records, and address lists.
#include <gtest/gtest.h>

#include "MemoryPeer.h"
#include "base/KwTimeZone.h"
#include "base/KwVio.h"
#include "oracle/direct/OraNetAddress.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetServiceContext.h"

namespace kw::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A client context wired to an in-memory transport. env comes first because error and ctx take its
// address. vio starts as null and is passed on as an lvalue for the transport to fill in, so Queue
// may dereference it once the constructor has run.
struct Context {
  TNetEnvHandle env{0};
  TNetErrorHandle error{&env};
  TNetServiceContext ctx{&env};
  MemoryVio* vio = nullptr;
  Context() { ctx.GetSession().AttachTransport(std::make_unique<MemoryTransport>(vio)); }
  // Wraps the payload in one data packet and appends it to what the session will read. Replies
  // must be queued before the call that reads them, in the order they are to arrive.
  void Queue(const Bytes& payload) {
    Bytes p = DataPacket(payload);
    vio->input.insert(vio->input.end(), p.begin(), p.end());
  }
};

// Builds a server's protocol reply whose length depends on the version: 5 adds the block with the
// national charset, 6 adds the capabilities after it. Version 7 passes both tests, so it gets
// every section.
Bytes ProtocolReply(uint8_t version, const Bytes& compileCaps) {
  const std::string banner = "x86_64/Linux";
  Bytes r{1, version, 0};
  for (char c : banner) r.push_back(uint8_t(c));
  // Zero after the banner, charset 873 (ub2 low byte first), ub1, no
  // charset elements.
  for (uint8_t b : {0, 0x69, 0x03, 0, 0, 0}) r.push_back(b);
  if (version >= 5) {
    Bytes fdo(20, 0);
    // Bytes 5 and 6 are the two 1s in the offset 1 + 1 + 9 = 11. Unlike the database charset
    // above, the value stored there has its high byte first: 0x07D0 = 2000.
    fdo[5] = 1;
    fdo[6] = 1;
    fdo[11] = 0x07;
    fdo[12] = 0xD0;  // national charset 2000 at offset 1 + 1 + 9
    r.push_back(0);
    r.push_back(uint8_t(fdo.size()));
    r.insert(r.end(), fdo.begin(), fdo.end());
  }
  if (version >= 6) {
    r.push_back(uint8_t(compileCaps.size()));
    r.insert(r.end(), compileCaps.begin(), compileCaps.end());
    r.push_back(1);
    r.push_back(1);
  }
  return r;
}

TEST(NetNegotiation, TtcLevelFromTheFieldVersion) {
  // The level follows byte 7 of the compile-time capabilities: 7 gives 13 and 20 gives 21. The
  // third row has only seven bytes, so index 7 is absent and the level is 6. The version 5 reply
  // has no capabilities and gives 5.
  struct Case {
    uint8_t version;
    Bytes caps;
    int level;
    int protocol;
  } cases[] = {{6, Bytes{0, 0, 0, 0, 0, 0, 0, 7}, 13, 12000},
               {6, Bytes{0, 0, 0, 0, 0, 0, 0, 20}, 21, 20000},
               {6, Bytes{0, 0, 0, 0, 0, 0, 0}, 6, 8100},
               {5, Bytes{}, 5, 8030}};
  for (const Case& c : cases) {
    Context t;
    t.ctx.GetSession().Ttc().SetIntegerRep(0, 2, 1, 1);
    t.Queue(ProtocolReply(c.version, c.caps));
    t.ctx.ReadProtocolReply();
    EXPECT_EQ(t.ctx.TtcLevel, c.level);
    EXPECT_EQ(t.ctx.ProtocolVersion, c.protocol);
    EXPECT_EQ(t.ctx.ServerCharsetId, 873);
    // A reply below version 5 would carry no national charset to compare. The present rows are all
    // 5 or 6, so the check runs for each.
    if (c.version >= 5) {
      EXPECT_EQ(t.ctx.ServerNCharsetId, 2000);
    }
  }
  Context bad;
  bad.Queue(ProtocolReply(7, {}));
  try {
    bad.ctx.ReadProtocolReply();
    // FAIL() returns from the test when the reply is accepted, so the handler below deals only
    // with the EDBError of the refused version.
    FAIL();
  } catch (const EDBError& e) {
    EXPECT_EQ(e.ErrorCode(), 444);
  }
}

TEST(NetNegotiation, DataTypeRequestAndReply) {
  Context t;
  t.ctx.TtcLevel = 13;
  t.ctx.ClientCharsetId = 873;
  // All bits set, and longer than the 38 bytes the client sends, so ANDing with the server's
  // capabilities leaves the client's own values to be checked.
  t.ctx.ServerCompileCaps = Bytes(42, 0xFF);
  TNetSession& s = t.ctx.GetSession();
  s.Ttc().SetIntegerRep(0, 2, 1, 1);
  t.ctx.WriteDataTypeRequest(26, false);
  s.SendDataPacket(0);
  Bytes payload;
  {
    // Joins the payloads of all packets written, as the request may take more than one. The first
    // two bytes of a packet are its length, high byte first, header included. The first 10 bytes
    // are dropped, so a packet of length 30 gives 20 bytes.
    size_t pos = 0;
    while (pos + 8 <= t.vio->written.size()) {
      size_t len = size_t(t.vio->written[pos] << 8 | t.vio->written[pos + 1]);
      payload.insert(payload.end(), t.vio->written.begin() + long(pos + 10), t.vio->written.begin() + long(pos + len));
      pos += len;
    }
  }
  // Guards the fixed indices below, the highest of which is 77 (tz + 24 with tz = 53).
  ASSERT_GT(payload.size(), 80u);
  EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 6), (Bytes{2, 0x69, 0x03, 0x69, 0x03, 2}));
  // This is the length byte of the block: capability n lies at 7 + n, and the block ends at index
  // 44, which puts the run-time length at 45.
  EXPECT_EQ(payload[6], 38);              // compile-time capabilities
  EXPECT_EQ(payload[7 + 4], 47);          // byte 4, ANDed with the server's 0xFF
  EXPECT_EQ(payload[7 + 15], 40);         // extra capability
  EXPECT_EQ(payload[7 + 23], 1 | 0x02 | 0x40);  // from levels 9 and 11
  EXPECT_EQ(payload[45], 7);              // run-time capabilities
  // Skips the run-time length byte and its 7 capabilities: 45 + 1 + 7 = 53.
  size_t tz = 45 + 1 + 7;
  int32_t o = GetUtcOffsetMinutes();
  EXPECT_EQ(payload[tz], 0x80);
  // Hours and minutes of the negated offset, each raised by 60 to stay positive. Division and
  // remainder both truncate toward zero, so they share a sign: o = -330 gives 65 and 90, o = 330
  // gives 55 and 30.
  EXPECT_EQ(payload[tz + 4], uint8_t(-o / 60 + 60));
  EXPECT_EQ(payload[tz + 5], uint8_t(-o % 60 + 60));
  EXPECT_EQ(payload[tz + 14], 26);
  EXPECT_EQ(payload[tz + 15], 0xD0);
  EXPECT_EQ(payload[tz + 16], 0x07);
  // Table: 325 entries as 16-bit values, then the terminating 0.
  EXPECT_EQ(Bytes(payload.begin() + long(tz + 17), payload.begin() + long(tz + 25)), (Bytes{0, 1, 0, 1, 0, 1, 0, 0}));
  EXPECT_EQ(payload[payload.size() - 1], 0);
  EXPECT_EQ(payload[payload.size() - 2], 0);

  // The reply's skip loop ends only at two zeros in a row.
  Context r;
  r.ctx.TtcLevel = 13;
  Bytes reply{2};
  Bytes tzBlock(15, 0);
  // The last byte of the block is the server's time zone version. 25 differs from the 26 passed to
  // ReadDataTypeReply, which sets TimeZoneMismatch.
  tzBlock[14] = 25;
  reply.insert(reply.end(), tzBlock.begin(), tzBlock.end());
  // As 16-bit values this is 1, 1, 0, 2, 0, 0. The single 0 after the first pair must not end the
  // loop. The trailing 0x77 is the next byte read only if the loop stops exactly at the double
  // zero.
  reply.insert(reply.end(), {0, 1, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0x77});
  r.Queue(reply);
  r.ctx.ReadDataTypeReply(26);
  EXPECT_TRUE(r.ctx.TimeZoneMismatch);
  EXPECT_EQ(r.ctx.GetSession().Ttc().ReadUB1(), 0x77);
}

TEST(NetReplies, ErrorAndWarningMessages) {
  // An error reply with code 942 (variable integers, TTC level 13).
  Context t;
  t.ctx.TtcLevel = 13;
  TNetSession& s = t.ctx.GetSession();
  // In this form an integer is a length byte followed by its bytes, high byte first, and zero is a
  // lone 0. So 942 travels as 2, 0x03, 0xAE and cursor 5 as 1, 5.
  s.Ttc().SetIntegerRep(0, 1, 1, 1);
  s.Ttc().SetRunMode(2);
  const std::string text = "ORA-00942: table or view does not exist\n";
  // row count, code, two unused, cursor, parse offset, function code, five
  // unused, warning flags; ROWID and five unused; fields 19 to 22 empty.
  Bytes body{0, 2, 0x03, 0xAE, 0, 0, 1, 5, 0, 3, 0, 0, 0, 0, 0x20};
  body.insert(body.end(), 10, 0);
  body.insert(body.end(), {0, 0, 0, 0});
  // The text has a one-byte length before it. It is present because the code is not 0; the replies
  // with code 0 further down end without one.
  body.push_back(uint8_t(text.size()));
  body.insert(body.end(), text.begin(), text.end());
  t.Queue(body);
  TNetStatementStatus st;
  st.CursorId = 0;
  int32_t code = 0;
  EXPECT_EQ(t.ctx.ReadErrorEx(&t.error, code, &st), -1);
  EXPECT_EQ(code, 942);
  EXPECT_EQ(t.error.LastCode, 942);
  EXPECT_EQ(t.error.LastMessage, text);
  EXPECT_EQ(st.CursorId, 5u);
  EXPECT_EQ(st.SqlFunctionCode, 3);

  // Warning flags 0x21 give ORA-24344; 0x20 alone gives success.
  for (uint8_t flags : {uint8_t(0x21), uint8_t(0x20)}) {
    Context w;
    w.ctx.TtcLevel = 13;
    w.ctx.GetSession().Ttc().SetIntegerRep(0, 1, 1, 1);
    // Eleven fields of value zero take one byte each, which puts the flags in the same field as in
    // the error reply above. The code is 0, so the outcome depends on the flags alone, and only
    // bit 0x01 differs between the two runs.
    Bytes ok(11, 0);
    ok.push_back(flags);
    ok.insert(ok.end(), 14, 0);
    w.Queue(ok);
    int32_t c = 0;
    int32_t status = w.ctx.ReadErrorEx(&w.error, c, nullptr);
    EXPECT_EQ(status, flags == 0x21 ? 1 : 0);
    if (flags == 0x21) {
      EXPECT_EQ(w.error.LastCode, 24344);
    }
  }

  // A warning message with code 0 leaves the message as it was.
  Context m;
  m.ctx.GetSession().Ttc().SetIntegerRep(0, 1, 1, 1);
  m.error.LastMessage = "kept";
  m.Queue({0, 0, 0, 9, 9});
  EXPECT_EQ(m.ctx.ReadWarning(&m.error), 0);
  EXPECT_EQ(m.error.LastMessage, "kept");
}

TEST(NetReplies, BatchListsReadCompletely) {
  Context t;
  t.ctx.TtcLevel = 13;
  TNetSession& s = t.ctx.GetSession();
  s.Ttc().SetIntegerRep(0, 1, 1, 1);
  s.Ttc().SetRunMode(2);
  // Makes the chunk lengths inside the 0xFE run integers of their own: each value below has 1, 1
  // as its chunk length and then, for the first, 1, 7 for the value 7.
  s.Ttc().SetBigChunks(true);
  Bytes body(12, 0);
  body.insert(body.end(), 10, 0);
  body.push_back(0);                                   // field 19: no rowid bytes
  // codes: n=2, 0xFE, three values behind their ub4 chunk lengths, 0
  body.insert(body.end(), {1, 2, 0xFE, 1, 1, 1, 7, 1, 1, 1, 8, 1, 1, 1, 9, 0});
  body.insert(body.end(), {1, 1, 2, 1, 4});            // offsets: packed size, one value
  body.insert(body.end(), {1, 1, 0, 1, 3, 3, 'b', 'a', 'd', 0, 0});  // one message
  body.push_back(0x55);
  t.Queue(body);
  int32_t code = -1;
  // The reply's own code is 0, so the call succeeds although it fills Entries with errors of
  // single rows.
  EXPECT_EQ(t.ctx.ReadErrorEx(&t.error, code, nullptr), 0);
  // The count of 2 decides, not the three values in the run: the 9 is read past but makes no
  // entry. Offset and message lists hold one item each and belong to the first entry.
  ASSERT_EQ(t.error.Entries.size(), 2u);
  EXPECT_EQ(t.error.Entries[0].Code, 7);
  EXPECT_EQ(t.error.Entries[0].RowOffset, 4);
  EXPECT_EQ(t.error.Entries[0].Message, "bad");
  EXPECT_EQ(t.error.Entries[1].Code, 8);
  // The marker comes next only if every list was consumed to its last byte.
  EXPECT_EQ(s.Ttc().ReadUB1(), 0x55);
}

TEST(NetReplies, ExceptionsBecomeErrorRecords) {
  // One error record serves all the conversions below, so each must overwrite the code and the
  // text left by the one before.
  Context t;
  EXPECT_EQ(t.ctx.ExceptionToError(SocketException("Connection reset (10054)"), &t.error, nullptr), -1);
  EXPECT_EQ(t.error.LastCode, 3113);
  EXPECT_EQ(t.error.LastMessage.find("ORA-03113: end-of-file on communication channel\n\r<Host = "), 0u);
  EXPECT_NE(t.error.LastMessage.find("\r<Host = "), std::string::npos);
  t.ctx.ExceptionToError(ENetError(0), &t.error, nullptr);
  EXPECT_EQ(t.error.LastCode, 12571);
  // A packet the client cannot read, a fault of the native-encryption
  // negotiation, a value out of range: Oracle codes, never 1.
  t.ctx.ExceptionToError(ENetError(205), &t.error, nullptr);
  EXPECT_EQ(t.error.LastCode, 12592);
  EXPECT_EQ(t.error.LastMessage, "ORA-12592: TNS:bad packet (Net error 205; the connection is closed)\n");
  t.ctx.ExceptionToError(ENetError(-6312), &t.error, nullptr);
  EXPECT_EQ(t.error.LastCode, 12699);
  EXPECT_EQ(t.error.LastMessage, "ORA-12699: Native service internal error (Net error -6312)\n");
  t.ctx.ExceptionToError(ENetProtocolError(40), &t.error, nullptr);
  EXPECT_EQ(t.error.LastCode, 3106);
  EXPECT_NE(t.error.LastMessage.find("malformed reply: Unknown error 40;"), std::string::npos);
  // Transport failures keep their texts and get the code a client library
  // gives, which no server error has.
  struct Case {
    const char* message;
    // The code is needed beside the text: three rows begin with "Cannot connect" yet map to 12541,
    // 12170 and 12560. The timeout row has socket code 0, so there only the message tells it
    // apart.
    int32_t socketCode;
    int32_t code;
    const char* text;
  } cases[] = {
      {"Cannot connect to server on host 'h':\r\nConnection refused.\r\nSocket Error Code: 111($6F)", 111, 12541,
       "NET: Network error (Cannot connect"},
      {"Unknown host 'h'.\r\nSocket Error Code: 113($71)", 113, 12545, "NET: Network error (Unknown host"},
      {"Cannot connect to server on host 'h': Connection timed out", 0, 12170, "NET: Network error (Cannot connect"},
      {"Cannot connect to server on host 'h':\r\nNetwork is unreachable.\r\nSocket Error Code: 101($65)", 101, 12560,
       "NET: Network error (Cannot connect"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t.ctx.ExceptionToError(SocketException(c.message, c.socketCode), &t.error, nullptr), -1);
    EXPECT_EQ(t.error.LastCode, c.code) << c.message;
    EXPECT_EQ(t.error.LastMessage.find(c.text), 0u) << t.error.LastMessage;
  }
  // A database error already has its Oracle code, which passes through unchanged.
  t.ctx.ExceptionToError(EDBError(1017, "ORA-01017: invalid username/password; logon denied\n"), &t.error, nullptr);
  EXPECT_EQ(t.error.LastCode, 1017);
}

TEST(NetAddressList, DescriptorsAndHostLists) {
  TNetAddressList list;
  // Two addresses give one entry: the IPC one is left out. Blanks around the service name are
  // trimmed.
  BuildAddressList(
      "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=h)(PORT=1521))(ADDRESS=(PROTOCOL=IPC)(KEY=x))"
      "(CONNECT_DATA=(SERVICE_NAME= my service )))",
      list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->Host, "h");
  EXPECT_EQ(list[0]->ServiceName, "my service");
  list.clear();
  // The comment runs to the end of its line and is skipped, and keywords may be in lower case.
  // Each description's CONNECT_DATA applies to its own address only.
  BuildAddressList(
      "(description_list=# a comment line\n(DESCRIPTION=(ADDRESS=(HOST=a)(PORT=1))(CONNECT_DATA=(SERVICE_NAME=s1)))"
      "(DESCRIPTION=(ADDRESS=(HOST=b)(PORT=2))(CONNECT_DATA=(SID=s2)(SERVER=DEDICATED))))",
      list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->ServiceName, "s1");
  EXPECT_EQ(list[1]->SID, "s2");
  EXPECT_EQ(list[1]->ServerKind, "DEDICATED");
  // In turn: no equals sign after DESCRIPTION, text after the closing parenthesis, and an address
  // outside any description.
  for (const char* bad : {"(DESCRIPTION(ADDRESS=(HOST=h)))", "(DESCRIPTION=(ADDRESS=(HOST=h)))x", "(ADDRESS=(HOST=h))"}) {
    TNetAddressList l;
    try {
      BuildAddressList(bad, l);
      ADD_FAILURE() << bad;
    } catch (const EDBError& e) {
      EXPECT_EQ(e.ErrorCode(), 12154) << bad;
    }
  }
  // Ports pair with hosts by position. A single port serves every host, but two ports for three
  // hosts leave the last host's port empty instead of repeating 1522.
  struct Case {
    const char* text;
    std::vector<std::string> ports;
  } cases[] = {{"h1,h2:1521,1522/svc", {"1521", "1522"}},
               {"h1,h2:1521/svc", {"1521", "1521"}},
               {"h1,h2,h3:1521,1522/svc", {"1521", "1522", ""}}};
  for (const Case& c : cases) {
    TNetAddressList l;
    BuildAddressList(c.text, l);
    // Stops here on a wrong count, since the loop below indexes the expected ports by the list's
    // size.
    ASSERT_EQ(l.size(), c.ports.size()) << c.text << " host " << l[0]->Host << " port " << l[0]->Port;
    for (size_t i = 0; i < l.size(); ++i) {
      EXPECT_EQ(l[i]->Port, c.ports[i]) << c.text;
      EXPECT_EQ(l[i]->ServiceName, "svc");
    }
  }
}

}  // namespace
}  // namespace kw::test
