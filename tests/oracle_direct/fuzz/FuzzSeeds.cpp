// Writes the seed corpus of the Direct client's fuzz target: well-formed
// server replies for each surface, built like the unit tests build them.
#include <cstdio>
#include <string>
#include <vector>

#include "DescribeReply.h"
#include "FuzzPeer.h"
#include "oracle/direct/OraNetAno.h"

using namespace kw;
using namespace kw::fuzz;
using test::Msg;

namespace {

// SplitInput takes the low five bits modulo 21 and adds one, so 18 reads back as 19. Bits 6 and 7
// stay clear, which leaves other define types and big chunks off unless a seed ORs them in.
constexpr uint8_t kLevel19 = 18;  // byte 1 for TTC level 19

// The length at the front counts the eight header bytes too and is stored high byte first, so it
// can be filled in only once the body is appended. The 24-byte body of Accept gives 32, stored as
// 00 20. Two bytes hold it, so header and body together must stay within 65535.
Bytes Tns(uint8_t type, const Bytes& body) {
  Bytes p{0, 0, 0, 0, type, 0, 0, 0};
  p.insert(p.end(), body.begin(), body.end());
  p[0] = uint8_t(p.size() >> 8);
  p[1] = uint8_t(p.size());
  return p;
}

Bytes Accept() {
  Bytes body(24, 0);
  body[0] = 0x01;
  body[1] = 0x3A;
  body[4] = 0x20;  // SDU 8192
  body[6] = 0x7F;  // TDU 32767
  body[7] = 0xFF;
  body[8] = 0x01;
  return Tns(2, body);
}

// The two leading zero bytes are the data flags of a DATA packet. This is for raw inputs, whose
// bytes reach the client as they are; payloads of framed inputs must not pass through here,
// because SplitInput wraps those itself.
Bytes Data(const Bytes& payload) {
  Bytes body{0, 0};
  body.insert(body.end(), payload.begin(), payload.end());
  return Tns(6, body);
}

// Protocol reply of version 6 with compile caps giving level 6 + f.
Bytes ProtocolReply(uint8_t f) {
  Bytes b{1, 6, 0};
  const std::string banner = "x86_64/Linux 2.4.xx";
  b.insert(b.end(), banner.begin(), banner.end());
  b.push_back(0);
  b.insert(b.end(), {0x69, 0x03});  // charset 873, little-endian
  b.push_back(0);
  b.insert(b.end(), {0, 0});  // no elements
  // This block's length goes out as two bytes, high byte first, unlike the little-endian charset
  // above.
  Bytes fdo(16, 0);
  fdo[14] = 0x07;
  fdo[15] = 0xD0;
  b.insert(b.end(), {0, uint8_t(fdo.size())});
  b.insert(b.end(), fdo.begin(), fdo.end());
  // Byte 7 carries the level: 13 gives 19 and 0 gives 6. The length in front of this block is a
  // single byte, so the block cannot grow past 255.
  Bytes ct(42, 0);
  ct[4] = 47;
  ct[7] = f;
  ct[37] = 0x20;
  b.push_back(uint8_t(ct.size()));
  b.insert(b.end(), ct.begin(), ct.end());
  // The first 7 is the length of the seven bytes after it; change both together.
  b.insert(b.end(), {7, 2, 1, 0, 0, 0, 0, 6});
  return b;
}

// The full form is 24 bytes, the short one 7. The logon seeds pair the full form with
// ProtocolReply(13) and the short one with ProtocolReply(0), so the flag has to agree with the
// level negotiated just before.
Bytes DataTypeReply(bool full) {
  Bytes b{2};
  if (full) b.insert(b.end(), 15, 0);
  b.insert(b.end(), {0, 1, 0, 1});
  b.insert(b.end(), full ? 4 : 2, 0);
  return b;
}

// Writes the pair count, then for each pair the key size, key, value size, value and a closing
// number, which is non-zero just for AUTH_VFR_DATA. An empty key or value is its zero size alone,
// with no text after it. The message is left open: callers append the status that ends the reply.
Msg Pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  Msg m;
  m.U1(8).U(pairs.size());
  for (const auto& [key, value] : pairs) {
    m.U(key.size());
    if (!key.empty()) m.Text(key);
    m.U(value.size());
    if (!value.empty()) m.Text(value);
    m.U(key == "AUTH_VFR_DATA" ? 18453 : 0);
  }
  return m;
}

// The key, verifier data and salt are hex text, two digits to a byte: 64 digits make 32 bytes and
// 32 make 16. The two counts are decimal text.
Msg Phase1() {
  return Pairs({{"AUTH_SESSKEY", std::string(64, 'A')},
                {"AUTH_VFR_DATA", "00112233445566778899AABBCCDDEEFF"},
                {"AUTH_PBKDF2_CSK_SALT", std::string(32, 'B')},
                {"AUTH_PBKDF2_VGEN_COUNT", "4096"},
                {"AUTH_PBKDF2_SDER_COUNT", "3"}})
      .Status(0, 0, 0);
}

// 318767104 is 0x13000000, the same number the version reply in main carries; its top byte 0x13 is
// release 19.
Msg Phase2() {
  return Pairs({{"AUTH_VERSION_NO", "318767104"}, {"AUTH_SESSION_ID", "17"}, {"AUTH_SERIAL_NUM", "3"}})
      .Status(0, 0, 0);
}

// The reply of the session set-up block: the time zone, and below level 17
// the string limit too.
Msg SessionSetup(bool limit = false) {
  Msg m;
  if (!limit) return m.U1(11).U1(0).U(1).U(0).U(0).U(0).U(0).U(0).U1(0x10).U1(7).Text("+05:30").U(0).Status(0, 3, 1, 47);
  // With the limit there are two binds, so the count is 2 and two direction bytes follow, then two
  // values, each closed by a zero. The count, direction bytes and values must change together.
  m.U1(11).U1(0).U(2).U(0).U(0).U(0).U(0).U(0).U1(0x10).U1(0x10);
  return m.U1(7).Text("+05:30").U(0).Run({0xC2, 0x41, 0x44}).U(0).Status(0, 3, 1, 47);
}

// An Oracle NUMBER holds base-100 digits stored plus one after an exponent byte, and zero is the
// single byte 0x80. So 42 becomes C1 2B. One digit is written, which limits v to 0 through 99.
Bytes Num(int v) { return v == 0 ? Bytes{0x80} : Bytes{0xC1, uint8_t(v + 1)}; }

// Replies in the framed form, each in packets of its own.
Bytes Join(std::initializer_list<Msg> parts) {
  // Just the bytes of each message go on, one segment per message, so how the messages are grouped
  // here decides where packets start. The two-byte segment length limits a message to 65535 bytes.
  std::vector<Bytes> replies;
  for (const Msg& m : parts) replies.push_back(m.b);
  return Segments(replies);
}

// Shared by Write and main: main must set dir before the first Write, and the count of files
// written decides the exit status.
int written = 0;
std::string dir;

// Puts the three selector bytes that SplitInput reads in front of the body. Binary mode keeps
// bytes such as 0x0A unchanged on platforms that translate line ends. The directory must already
// exist; a file that cannot be opened is skipped and not counted.
void Write(const std::string& name, uint8_t b0, uint8_t b1, uint8_t b2, const Bytes& body) {
  Bytes all{b0, b1, b2};
  all.insert(all.end(), body.begin(), body.end());
  std::string path = dir + "/" + name;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(all.data(), 1, all.size(), f);
    std::fclose(f);
    ++written;
  }
}

}  // namespace

// Exits with 2 when no directory is given, 1 when no seed could be written and 0 otherwise.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
    return 2;
  }
  dir = argv[1];

  // The whole logon, as far as the phase-1 reply, and the connect refused,
  // redirected and asked again.
  Bytes logon = Accept();
  // The client reads these replies in this order, each in a DATA packet of its own.
  for (const Bytes& p : {ProtocolReply(13), DataTypeReply(true), Phase1().b, Phase2().b}) {
    Bytes d = Data(p);
    logon.insert(logon.end(), d.begin(), d.end());
  }
  Msg version;
  // 19 is the length of the banner text and must change with it.
  version.U1(8).U(19).Text("Oracle Database 19c").U(0x13000000).U1(9);
  for (const Bytes& p : {version.b, SessionSetup().b, Msg().U1(9).b, Msg().U1(9).b}) {
    Bytes d = Data(p);
    logon.insert(logon.end(), d.begin(), d.end());
  }
  // The connect surface is read raw whatever bit 7 says, and TFuzzLogon uses the flags and the
  // stream alone, so bytes 1 and 2 are left zero. The next three seeds replay the same replies
  // under other client options.
  Write("connect-logon", Selector(sfConnect, 0, true), 0, 0, logon);
  Write("connect-logon-ano", Selector(sfConnect, 1, true), 0, 0, logon);
  Write("connect-external", Selector(sfConnect, 2, true), 0, 0, logon);
  Write("connect-password-change", Selector(sfConnect, 4, true), 0, 0, logon);
  // Level 6 takes the short data-type reply and, being below 17, the session set-up with the
  // string limit.
  Bytes legacy = Accept();
  for (const Bytes& p : {ProtocolReply(0), DataTypeReply(false), Phase1().b, Phase2().b, version.b,
                         SessionSetup(true).b, Msg().U1(9).b, Msg().U1(9).b}) {
    Bytes e = Data(p);
    legacy.insert(legacy.end(), e.begin(), e.end());
  }
  Write("connect-level6", Selector(sfConnect, 0, true), 0, 0, legacy);
  const std::string refuse = "(DESCRIPTION=(ERR=12514)(VSNNUM=0))";
  Bytes refuseBody{0, 0, 0};
  refuseBody.insert(refuseBody.end(), refuse.begin(), refuse.end());
  Write("connect-refuse", Selector(sfConnect, 0, true), 0, 0, Tns(4, refuseBody));
  std::string redirect = "(ADDRESS=(PROTOCOL=tcp)(HOST=db2)(PORT=1522))";
  // The zero byte separates the new address from the new connect data. It is pushed on its own
  // because a literal appended to a std::string ends at its first zero byte. The length in front
  // covers both parts: 45 + 1 + 49 = 95, stored as 00 5F.
  redirect.push_back('\0');
  redirect += "(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=moved)))";
  Bytes redirectBody{uint8_t(redirect.size() >> 8), uint8_t(redirect.size())};
  redirectBody.insert(redirectBody.end(), redirect.begin(), redirect.end());
  Bytes redirected = Tns(5, redirectBody);
  // The whole logon follows because TMemoryIOHandler keeps one input across connections: after the
  // redirect, the second connect goes on reading where the first stopped.
  redirected.insert(redirected.end(), logon.begin(), logon.end());
  Write("connect-redirect", Selector(sfConnect, 0, true), 0, 0, redirected);
  // This packet is a bare eight-byte header. The accept that starts the logon then answers the
  // repeated connect.
  Bytes resend = Tns(11, {});
  resend.insert(resend.end(), logon.begin(), logon.end());
  Write("connect-resend", Selector(sfConnect, 0, true), 0, 0, resend);

  // The encryption negotiation reply: supervisor, authentication,
  // encryption and integrity (the last with Diffie-Hellman values).
  auto u16 = [](Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); };
  auto u32 = [&](Bytes& b, uint32_t v) { u16(b, v >> 16), u16(b, v & 0xFFFF); };
  // A sub-packet is its data length, its type, then the data; the length leaves out these four
  // bytes.
  auto sub = [&](Bytes& b, uint16_t type, const Bytes& data) {
    u16(b, uint16_t(data.size()));
    u16(b, type);
    b.insert(b.end(), data.begin(), data.end());
  };
  // The count given here must equal the number of sub calls that follow for the service.
  auto service = [&](Bytes& b, uint16_t id, uint16_t subs) {
    u16(b, id);
    u16(b, subs);
    u32(b, 0);
  };
  for (bool dh : {false, true}) {
    Bytes s;
    service(s, 4, 3);
    sub(s, 5, {0x0A, 0x20, 0, 0});
    sub(s, 6, {0, 31});
    Bytes arr;
    // The 2 written after the 3 counts the two values that end the array, 4 and 1.
    u32(arr, 0xDEADBEEF);
    u16(arr, 3);
    u32(arr, 2);
    u16(arr, 4);
    u16(arr, 1);
    sub(s, 1, arr);
    service(s, 1, 2);
    sub(s, 5, {0x0A, 0x20, 0, 0});
    sub(s, 6, {0xFB, 0xFF});
    service(s, 2, 2);
    sub(s, 5, {0x0A, 0x20, 0, 0});
    sub(s, 2, {uint8_t(dh ? 17 : 0)});
    // The Diffie-Hellman pass adds six sub-packets to the two common ones, hence 8: two lengths in
    // bits, the generator, the prime, the public value and 16 more bytes.
    service(s, 3, dh ? 8 : 2);
    sub(s, 5, {0x0A, 0x20, 0, 0});
    sub(s, 2, {uint8_t(dh ? 5 : 0)});
    if (dh) {
      TNetDiffieHellman group(Bytes(), Bytes(), 0, 0);
      // The generator and public value are padded with leading zeros to the prime's length, so 2
      // and 7 sit in the last byte as big-endian numbers.
      Bytes prime = group.Prime(), generator(prime.size(), 0), pub(prime.size(), 0);
      generator.back() = 2;
      pub.back() = 7;
      Bytes v;
      u16(v, 80);
      sub(s, 3, v);
      v.clear();
      u16(v, uint16_t(prime.size() * 8));
      sub(s, 3, v);
      sub(s, 1, generator);
      sub(s, 1, prime);
      sub(s, 1, pub);
      sub(s, 1, Bytes(16, 0x42));
    }
    Bytes h;
    u32(h, 0xDEADBEEF);
    // The 13 is this header itself: 4 for the marker, 2 for the length, 4 for the version, 2 for
    // the service count and 1 for the last byte.
    u16(h, uint16_t(13 + s.size()));
    u32(h, 0x0A200000);
    u16(h, 4);
    h.push_back(0);
    h.insert(h.end(), s.begin(), s.end());
    // Raw, because Data has already made the packet; framing would wrap it a second time.
    Write(dh ? "ano-dh" : "ano-plain", Selector(sfAno, 0, true), kLevel19, 0, Data(h));
    if (dh) {
      // Then sealed packets: 64 bytes of cipher text, a 32-byte digest and
      // the closing flag; and one of a block too short.
      Bytes sealed = Data(h);
      Bytes body(64 + 32, 0x5A);
      body.push_back(0);
      for (const Bytes& p : {Data(body), Data(Bytes{1, 2, 3, 0})}) sealed.insert(sealed.end(), p.begin(), p.end());
      Write("ano-dh-sealed", Selector(sfAno, 0, true), kLevel19, 0, sealed);
    }
  }

  // Negotiation and logon replies.
  Bytes negotiation = Segments({ProtocolReply(13), DataTypeReply(true)});
  Write("negotiation", Selector(sfNegotiation, 0, false), kLevel19, 0, negotiation);
  // Byte 2 counts in units of 16, so 2 means 32 payload bytes. The 97-byte protocol reply is split
  // into packets of 32, 32, 32 and 1, which makes the reader join a message across packets.
  Write("negotiation-cut", Selector(sfNegotiation, 0, false), kLevel19, 2, negotiation);
  Write("logon-auth", Selector(sfLogonReplies, 0, false), kLevel19, 0, Join({Phase1(), Phase2(), SessionSetup()}));
  Msg legacyPhase1;
  legacyPhase1.level = 4;
  legacyPhase1.U1(8).U(16).Text("0123456789ABCDEF").Status(0, 0, 0);
  Msg legacyPhase2;
  legacyPhase2.level = 4;
  legacyPhase2.Status(0, 0, 0);
  // Byte 1 of 3 selects level 4, the level set on both messages before their fields were added.
  Write("logon-legacy", Selector(sfLogonReplies, 1, false), 3, 0, Join({legacyPhase1, legacyPhase2}));

  // A query: describe, then rows and the end of the fetch.
  Msg describe = Msg().Describe({{2, 22, "A"}, {1, 40, "B"}, {12, 7, "C"}, {2, 22, "D"}}).Status(0, 7, 0, 3);
  // A DATE holds century and year plus 100, month, day, then hour, minute and second plus one:
  // this is 2024-01-01 00:00:00.
  const Bytes date{120, 124, 1, 1, 1, 1, 1};
  // The first row sends all four columns. Message 21 then carries a bit mask of the columns that
  // changed: 0x01 means just the first, so the second row sends only 2 and repeats the other
  // three. Status 1403 ends the fetch.
  Msg rows = Msg()
                 .RowHeader()
                 .U1(7).Run(Num(1)).Text("one").Run(date).Run(Num(5))
                 .U1(21).U(0).U1(0x01)
                 .U1(7).Run(Num(2))
                 .Status(1403, 7, 2, 5, 0, "ORA-01403: no data found\n");
  for (uint8_t flags : {0, 1, 4, 5}) {
    Write("query-" + std::to_string(flags), Selector(sfQuery, flags, false), kLevel19, 0, Join({describe, rows}));
  }
  Write("query-cut", Selector(sfQuery, 1, false), kLevel19, 3, Join({describe, rows}));
  // The cursor number returned here, 7, is the one the later statuses carry.
  Msg oldOpen = Msg().U1(8).U(7).U1(9);
  Msg describe7 = Msg().Describe({{2, 22, "A"}, {1, 40, "B"}}).Status(0, 7, 0, 3);
  Write("query-level7", Selector(sfQuery, 0, false), 6, 0, Join({oldOpen, describe7, rows}));

  // Bit 6 turns on the other define types; the level is read from the low five bits and stays 19.
  Write("query-other-types", Selector(sfQuery, 5, false), kLevel19 | 0x40, 0, Join({describe, rows}));
  // Level 4: the describe comes in batches (function 43) after the execute.
  Msg executed;
  executed.level = 4;
  executed.Status(0, 5, 0, 3);
  Msg batch1, batch2;
  // The four columns of the describe above arrive two at a time, NUMBER and VARCHAR2, then DATE
  // and NUMBER, each batch ending with its zero-terminated names.
  batch1.U1(8).U(2).U(4);
  for (auto [type, size] : {std::pair<uint8_t, uint32_t>{2, 22}, {1, 40}})
    batch1.U1(type).U1(0).U1(0).U(0).U(size).U(0).U(0).U1(1).U1(1);
  batch1.U(6).Run({'A', 0, 'B', 'B', 0}).U1(9);
  batch2.U1(8).U(2).U(4);
  for (auto [type, size] : {std::pair<uint8_t, uint32_t>{12, 7}, {2, 22}})
    batch2.U1(type).U1(0).U1(0).U(0).U(size).U(0).U(0).U1(1).U1(1);
  batch2.U(4).Run({'C', 0, 'D', 0}).U1(9);
  Msg rows4;
  rows4.level = 4;
  rows4.U1(6).U1(0).U1(0).U(0).U(0).U(0).U1(7).Run(Num(1)).Text("one").Run(date).Run(Num(5));
  rows4.Status(1403, 5, 1, 5, 0, "ORA-01403: no data found\n");
  Write("query-level4", Selector(sfQuery, 0, false), 3, 0,
        Join({Msg().U1(8).U(5).U1(9), executed, batch1, batch2, rows4}));

  // DML: a row, an array with batch errors, RETURNING.
  Write("dml-insert", Selector(sfDml, 0, false), kLevel19, 0, Join({Msg().Status(0, 6, 1, 2), Msg().Status(0, 6, 1, 2)}));
  Write("dml-array", Selector(sfDml, 4, false), kLevel19, 0, Join({Msg().Status(0, 6, 5, 2), Msg().Status(0, 6, 5, 2)}));
  Msg batch;
  batch.U1(4).U(3).U(24381).U(0).U(0).U(6).U(0).U1(2).U1(0).U(0).U(0).U1(0).U1(0);
  batch.U(0).U(0).U1(0).U(0).U(0).U(0).U1(0).U1(0).U(0).U(0).U(0);
  // Three parallel lists describe two errors: codes 1 and 12899, row offsets 0 and 3, then the
  // texts "dup" and "big". Entries match by position, so all three lists must keep the same count
  // and order.
  batch.U(2).U1(0xFE).U1(1).U(1).U1(2).U(12899).U1(0);
  batch.U(2).U1(0xFE).U1(1).U(0).U1(1).U(3).U1(0);
  batch.U(2).U1(0xFE).U(3).Text("dup").U1(1).U1(0).U(3).Text("big").U1(1).U1(0);
  batch.Text("ORA-24381: error(s) in array DML\n");
  Write("dml-batch-errors", Selector(sfDml, 7, false), kLevel19, 0, Join({batch, Msg().Status(0, 6, 5, 2)}));
  // Each of the two returned columns has its own row count of 1 in front of its value.
  Msg returning = Msg().U1(7).U(1).Run(Num(9)).U(0).U(1).Text("back").U(0).Status(0, 4, 1, 5);
  Write("dml-returning", Selector(sfDml, 1, false), kLevel19, 0, Join({returning, returning}));

  // A block: the I/O vector, the outputs, a REF CURSOR, its describe and rows.
  Msg block;
  // Five binds need five direction bytes. Four are 0x10 and return a value; the 0x20 one is input,
  // so nothing is sent back for it.
  block.U1(11).U1(0).U(5).U(0).U(0).U(0).U(0).U(0).U1(0x10).U1(0x20).U1(0x10).U1(0x10).U1(0x10);
  block.U1(7).Run(Num(42)).U(0).Text("x").U(0).Run(date).U(0);
  block.U1(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(42);
  block.U(0).Status(0, 5, 1, 47);
  Msg cursor = Msg().U1(8).U(1).U1(2).U1(0).U1(0).U(0).U(22).U(0).U(0).U(0).U(0).U(0).U1(0).U(0).U1(1).U1(0).U(1)
                   .Text("1").U(0).U(0).U(0).U(0).U1(9);
  Write("block", Selector(sfBlock, 0, false), kLevel19, 0, Join({block, cursor, rows}));
  Msg vector;
  vector.U1(11).U1(0).U(5).U(0).U(0).U(0).U(0).U(0).U1(0x10).U1(0x20).U1(0x10).U1(0x10).U1(0x10);
  Msg values;
  values.U1(7).Run(Num(42)).U(0).Text("x").U(0).Run(date).U(0).Text("y").U(0).Status(0, 5, 1, 47);
  // Here the vector and the values form one reply. The level 7 seed sends them as two, because the
  // client sends its inputs in between.
  Msg plain = vector;
  plain.b.insert(plain.b.end(), values.b.begin(), values.b.end());
  Write("block-plain", Selector(sfBlock, 1, false), kLevel19, 0, Join({plain}));
  // The older calls: open a cursor, the I/O vector, then (after the inputs
  // are sent) the outputs.
  Write("block-level7", Selector(sfBlock, 1, false), 6, 0, Join({Msg().U1(8).U(9).U1(9), vector, values}));

  // Commit, rollback, an error and a warning.
  Msg error = Msg().Status(942, 0, 0, 3, 14, "ORA-00942: table or view does not exist\n");
  error.b.erase(error.b.begin());  // read without its message code
  // The warning goes into the same reply, directly behind the error.
  error.U(28002).U(0).U(0).Text("ORA-28002: the password will expire within 7 days\n");
  Write("simple", Selector(sfSimple, 0, false), kLevel19, 0, Join({Msg().U1(9), Msg().Status(0, 0, 0), error}));

  // Describe replies: a procedure, a function, a package, a table.
  using namespace test::describe;
  Msg end = Msg().Status(0, 0, 0);
  Write("describe-procedure", Selector(sfDescribe, 1, false), kLevel19, 0,
        Join({Reply([](Msg& m) { Subprogram(m, 3, "P", {{"A", 2, 22}, {"B", 1, 30, 2, 1}}); }), end}));
  Write("describe-function", Selector(sfDescribe, 2, false), kLevel19, 0,
        Join({Reply([](Msg& m) { Subprogram(m, 4, "F", {{"", 2, 22, 1}, {"X", 12, 7}}); }), end}));
  // Two subprograms share the name P and differ in their argument, so the walk meets an overload.
  Write("describe-package", Selector(sfDescribe, 3, false), kLevel19, 0,
        Join({Reply([](Msg& m) { Package(m, "PKG", {{"P", {{"A", 2, 22}}}, {"P", {{"A", 1, 9}}}}); }), end}));
  Write("describe-table", Selector(sfDescribe, 0, false), kLevel19, 0,
        Join({Reply([](Msg& m) { Table(m, "T", {{"A", 2, 22, 5, 2}, {"B", 1, 10}}); }), end}));

  // LOB calls: length, streamed pieces, a read, a write, a temporary LOB
  // and its free, a file's existence and opening, then a LOB column.
  Bytes locator(40, 0x41);
  // A locator starts with the big-endian length of what follows it: 38 + 2 = 40. The file locators
  // keep the same rule, 18 for 20 bytes and 84 for 86, so a resize needs the length rewritten.
  locator[0] = 0;
  locator[1] = 38;
  // Data comes first, then the locator, charset, amount and flag. A null pointer or a negative
  // number leaves its field out altogether, whereas 0 is written.
  auto lobReply = [&](const Bytes& loc, long amount, const Bytes* data, int charset, int flag) {
    Msg m;
    if (data != nullptr) m.U1(14).Run(*data);
    m.U1(8).Raw(loc);
    if (charset >= 0) m.U(uint64_t(charset));
    if (amount >= 0) m.U(uint64_t(amount));
    if (flag >= 0) m.U(uint64_t(flag));
    return m.U1(9);
  };
  const Bytes piece{'a', 'b', 'c', 'd', 'e', 'f', 'g'}, rest{'h', 'i'};
  Bytes file(20, 0);
  file[1] = 18;
  file[3] = 1;
  file[4] = file[5] = 8;
  file[9] = 1;
  Bytes fileLoc = file;
  fileLoc.resize(86, 0);
  fileLoc[1] = 84;
  Msg describeLob = Msg().Describe({{113, 4000, "C"}}).Status(0, 7, 0, 3);
  // The 40 is the locator's size and the 9 the length of the prefetched text; both must follow
  // their data.
  Msg lobRow = Msg().RowHeader().U1(7).U(40).U(9).U(8132).Run({'p', 'r', 'e', 'f', 'e', 't', 'c', 'h', '!'}).Run(locator)
                   .Status(0, 7, 1, 3);
  // Replies are consumed in order, so they must match the order of the calls. The first gives
  // length 9, which the streamed pieces of 7 and 2 add up to. Surface 9 does not fit in three
  // bits: Selector stores it as 1 plus bit 6, giving 0x41, or 0x61 with flag 4.
  for (uint8_t flags : {0, 4}) {
    Write("lob-" + std::to_string(flags), Selector(sfLob, flags, false), kLevel19, 0,
          Join({lobReply(locator, 9, nullptr, -1, -1), lobReply(locator, 7, &piece, -1, -1),
                lobReply(locator, 2, &rest, -1, -1), lobReply(locator, 5, &piece, -1, -1),
                lobReply(locator, 4, nullptr, -1, -1), lobReply(Bytes(40, 0x42), 10, nullptr, 873, 1),
                lobReply(fileLoc, -1, nullptr, -1, 1), lobReply(fileLoc, 11, nullptr, -1, -1), describeLob, lobRow,
                lobReply(locator, 8, &piece, -1, -1)}));
  }

  std::printf("%d seeds\n", written);
  return written > 0 ? 0 : 1;
}
