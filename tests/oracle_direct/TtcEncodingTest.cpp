// TTC primitive values written into and read from DATA packets.
#include <gtest/gtest.h>

#include "MemoryPeer.h"
#include "base/KwErrors.h"
#include "oracle/direct/OraNetErrors.h"

namespace kw::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Seq(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 1);
  return b;
}

class TtcWrite : public ::testing::Test {
 protected:
  Bytes Flush() {
    m.session.SendDataPacket(0);
    return m.Payload();
  }
  MemorySession m;
};

TEST_F(TtcWrite, ShortAndLongRunsAtTheBoundaries) {
  struct Case {
    size_t n;
    Bytes head;   // bytes before the data
    Bytes tail;   // expected layout check: sizes of chunks
  };
  m.session.Ttc().SetRunMode(2);
  for (size_t n : {size_t(0), size_t(1), size_t(252)}) {
    m.vio->written.clear();
    Bytes data = Seq(n);
    m.session.Ttc().WriteRun(data);
    Bytes out = Flush();
    ASSERT_EQ(out.size(), n + 1) << n;
    EXPECT_EQ(out[0], n);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin() + 1));
  }
  // 253: 254, 253, the bytes, 0.  255: 254, 255, bytes, 0.  256: 254, 255, ..., 1, b, 0.
  for (size_t n : {size_t(253), size_t(255), size_t(256), size_t(600)}) {
    m.vio->written.clear();
    Bytes data = Seq(n);
    m.session.Ttc().WriteRun(data);
    Bytes out = Flush();
    Bytes expect{254};
    for (size_t off = 0; off < n; off += 255) {
      size_t c = std::min<size_t>(255, n - off);
      expect.push_back(uint8_t(c));
      expect.insert(expect.end(), data.begin() + long(off), data.begin() + long(off + c));
    }
    expect.push_back(0);
    EXPECT_EQ(out, expect) << n;
  }
}

TEST_F(TtcWrite, EmptyRunBeforeRunModeTwoWritesNothing) {
  m.session.Ttc().WriteRun(Bytes());
  m.session.Ttc().WriteUB1(9);
  EXPECT_EQ(Flush(), Bytes{9});
}

TEST_F(TtcWrite, IntegerForms) {
  // Fixed big-endian representation.
  m.session.Ttc().ResetIntegerRep();
  m.session.Ttc().WriteUB2(0x0102);
  m.session.Ttc().WriteUB4(0x01020304);
  EXPECT_EQ(Flush(), (Bytes{1, 2, 1, 2, 3, 4}));
  // Variable representation.
  m.vio->written.clear();
  m.session.Ttc().SetIntegerRep(0, 1, 1, 1);
  m.session.Ttc().WriteUB2(0);
  m.session.Ttc().WriteUB2(0x0102);
  m.session.Ttc().WriteUB4(0);
  m.session.Ttc().WriteUB4(0x0102);
  m.session.Ttc().WriteUB4(0xFFFFFFFF);
  EXPECT_EQ(Flush(), (Bytes{0, 2, 1, 0, 2, 1, 2, 4, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(TtcWrite, LongWritesSpillIntoSeveralPackets) {
  Bytes data = Seq(20000);
  m.session.Ttc().WriteBytes(data.data(), data.size());
  m.session.SendDataPacket(0);
  auto packets = m.Packets();
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(packets[0].size(), size_t(m.session.Room()));
  EXPECT_EQ(m.Payload(), data);
}

// A request is written after the last reply was read whole: bytes left
// unread are more than the server's reply held.
TEST_F(TtcWrite, WritingWhileReplyUnreadIsTheServersFault) {
  m.Queue(DataPacket({1, 2, 3}));
  EXPECT_EQ(m.session.Ttc().ReadUB1(), 1);
  try {
    m.session.Ttc().WriteUB1(0);
    FAIL();
  } catch (const EDBError& e) {
    EXPECT_EQ(e.ErrorCode(), 12592);
    EXPECT_NE(std::string(e.what()).find("2 bytes past the end of its reply"), std::string::npos) << e.what();
  }
  // The stream is out of step: the session is closed.
  EXPECT_FALSE(m.session.IsConnected());
}

// Zeros written whole in the packet, and across its end into the next.
TEST_F(TtcWrite, ZerosInThePacketAndAcrossItsEnd) {
  TNetTtc& t = m.session.Ttc();
  t.WriteUB1(7);
  t.WriteZeros(5);
  t.WriteUB1(8);
  t.WriteZeros(0);
  t.WriteUB1(9);
  EXPECT_EQ(Flush(), (Bytes{7, 0, 0, 0, 0, 0, 8, 9}));
  m.vio->written.clear();
  // The packet's room less three bytes, then five zeros: two spill over.
  const Bytes head(size_t(m.session.Room()) - 3 - kDataPayloadOffset, 0x5A);
  t.WriteBytes(head.data(), head.size());
  t.WriteZeros(5);
  t.WriteUB1(9);
  Bytes expect = head;
  expect.insert(expect.end(), 5, 0);
  expect.push_back(9);
  EXPECT_EQ(Flush(), expect);
}

// A run of fields gives the bytes the single writers give: in place, in
// the fixed integer form, and where the run does not fit the packet's room
// (it then goes field by field into the next packet).
TEST_F(TtcWrite, FieldRunsWriteWhatTheSingleWritersWrite) {
  TNetTtc& t = m.session.Ttc();
  const uint32_t values[] = {0, 1, 0xFF, 0x100, 0xFFFF, 0x10000, 0x1000000, 0xFFFFFFFF, 0x8000};
  constexpr size_t kMax = 9 * 5 + 2 + 3;
  auto asRun = [&] {
    t.WriteFieldRun<kMax>([&](auto& out) {
      out.UB1(0xA5);
      for (uint32_t v : values) out.UB4(v);
      out.Zeros(3);
      out.UB1(0);
    });
  };
  auto oneByOne = [&] {
    t.WriteUB1(0xA5);
    for (uint32_t v : values) t.WriteUB4(v);
    t.WriteZeros(3);
    t.WriteUB1(0);
  };
  struct Case {
    const char* name;
    bool variable;
    size_t left;  // room left in the packet before the run (0: an empty packet)
  };
  for (const Case& c : {Case{"variable", true, 0}, Case{"fixed", false, 0}, Case{"packet end", true, 7},
                        Case{"exact room", true, kMax}}) {
    if (c.variable)
      t.SetIntegerRep(0, 1, 1, 1);
    else
      t.ResetIntegerRep();
    Bytes head;
    if (c.left > 0) head.assign(size_t(m.session.Room()) - c.left - kDataPayloadOffset, 0x5A);
    m.vio->written.clear();
    t.WriteBytes(head.data(), head.size());
    oneByOne();
    t.WriteUB1(0x77);
    const Bytes expect = Flush();
    m.vio->written.clear();
    t.WriteBytes(head.data(), head.size());
    asRun();
    t.WriteUB1(0x77);
    EXPECT_EQ(Flush(), expect) << c.name;
    EXPECT_EQ(expect.size(), head.size() + (c.variable ? 34u : 42u)) << c.name;
  }
}

class TtcRead : public ::testing::Test {
 protected:
  MemorySession m;
};

TEST_F(TtcRead, IntegerReadForms) {
  m.session.Ttc().SetIntegerRep(0, 1, 1, 1);
  // ub2 0x82 0x01 0x00 is -256; ub4 3 bytes; ub4 zero length.
  m.Queue(DataPacket({0x82, 0x01, 0x00, 3, 1, 2, 3, 0}));
  EXPECT_EQ(m.session.Ttc().ReadInt(ttcUB2), -256);
  EXPECT_EQ(m.session.Ttc().ReadUB4(), 0x010203u);
  EXPECT_EQ(m.session.Ttc().ReadUB4(), 0u);
  // Little-endian magnitude with bit 1.
  m.session.Ttc().SetIntegerRep(0, 3, 3, 1);
  m.Queue(DataPacket({2, 0x34, 0x12}));
  EXPECT_EQ(m.session.Ttc().ReadUB2(), 0x1234);
  // Fixed forms.
  m.session.Ttc().ResetIntegerRep();
  m.Queue(DataPacket({0x12, 0x34, 0, 0, 1, 0}));
  EXPECT_EQ(m.session.Ttc().ReadUB2(), 0x1234);
  EXPECT_EQ(m.session.Ttc().ReadUB4(), 256u);
}

TEST_F(TtcRead, VarInt) {
  m.Queue(DataPacket({0x84, 0x00, 0x00, 0x01, 0x02, 0x02, 0x01, 0x02, 0x00, 0x05}));
  EXPECT_EQ(m.session.Ttc().ReadVarInt(), -258);
  EXPECT_EQ(m.session.Ttc().ReadVarInt(), 258);
  EXPECT_EQ(m.session.Ttc().ReadVarInt(), 0);
  try {
    m.session.Ttc().ReadVarInt();
    FAIL();
  } catch (const EDBError& e) {
    EXPECT_EQ(e.ErrorCode(), 1);
    EXPECT_STREQ(e.what(), "Unknown error 1");
  }
}

TEST_F(TtcRead, ValuesStraddlePackets) {
  m.session.Ttc().SetIntegerRep(0, 1, 1, 1);
  Bytes run = Seq(300);
  Bytes all{4, 0x01, 0x02, 0x03, 0x04, 254, 255};
  all.insert(all.end(), run.begin(), run.begin() + 255);
  all.push_back(45);
  all.insert(all.end(), run.begin() + 255, run.end());
  all.push_back(0);
  all.push_back(0x77);
  // Cut at every point inside the first 20 bytes and once inside the run.
  for (size_t cut : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(6), size_t(7), size_t(100), size_t(263)}) {
    MemorySession s;
    s.session.Ttc().SetIntegerRep(0, 1, 1, 1);
    s.Queue(DataPacket(Bytes(all.begin(), all.begin() + long(cut))));
    s.Queue(DataPacket(Bytes(all.begin() + long(cut), all.end())));
    EXPECT_EQ(s.session.Ttc().ReadUB4(), 0x01020304u) << cut;
    EXPECT_EQ(s.session.Ttc().ReadRun(), run) << cut;
    EXPECT_EQ(s.session.Ttc().ReadUB1(), 0x77) << cut;
  }
}

// The bytes read since a mark are handed out only when they lie in one
// packet; a skip of known bytes reads them only when the packet holds them
// all and they match, else it reads nothing.
TEST_F(TtcRead, MarkAndSkipStayInOnePacket) {
  const Bytes all{1, 2, 3, 4, 5, 6, 7, 8};
  for (size_t cut : {size_t(2), size_t(4), size_t(8)}) {
    MemorySession s;
    TNetTtc& t = s.session.Ttc();
    s.Queue(DataPacket(Bytes(all.begin(), all.begin() + long(cut))));
    if (cut < all.size()) s.Queue(DataPacket(Bytes(all.begin() + long(cut), all.end())));
    EXPECT_EQ(t.ReadUB1(), 1) << cut;
    const TNetTtc::TReadMark mark = t.Mark();
    t.ReadUB1();
    t.ReadUB1();
    const uint8_t* data = nullptr;
    size_t count = 0;
    const bool oneRead = t.ReadSince(mark, data, count);
    // Bytes 2 and 3 came in the first packet only when it holds 3 or more.
    EXPECT_EQ(oneRead, cut > 3) << cut;
    if (oneRead) EXPECT_EQ(Bytes(data, data + count), (Bytes{2, 3})) << cut;
    const uint8_t next[] = {4, 5};
    const uint8_t other[] = {4, 9};
    EXPECT_FALSE(t.SkipIfNext(other, sizeof other)) << cut;
    // 4 and 5 lie in the packet being read when the cut is 8 (both in the
    // first) or 2 (both in the second, read whole by then).
    const bool skipped = t.SkipIfNext(next, sizeof next);
    EXPECT_EQ(skipped, cut != 4) << cut;
    if (!skipped) {
      EXPECT_EQ(t.ReadUB1(), 4) << cut;
      EXPECT_EQ(t.ReadUB1(), 5) << cut;
    }
    EXPECT_EQ(t.ReadUB1(), 6) << cut;
  }
}

// Integers of each form, read whole from one packet and cut across two at
// every byte.
TEST_F(TtcRead, IntegersOfEveryFormAcrossAPacketEnd) {
  struct Case {
    uint8_t ub4Rep;
    Bytes wire;
    int64_t value;
  } cases[] = {
      {0, {0x01, 0x02, 0x03, 0x04}, 0x01020304},
      {2, {0x04, 0x03, 0x02, 0x01}, 0x01020304},
      {1, {4, 0x01, 0x02, 0x03, 0x04}, 0x01020304},
      {3, {3, 0x03, 0x02, 0x01}, 0x010203},
      {1, {0x83, 0x01, 0x00, 0x00}, -0x10000},
  };
  for (const Case& k : cases)
    for (size_t cut = 0; cut <= k.wire.size(); ++cut) {
      MemorySession s;
      s.session.Ttc().SetIntegerRep(0, 1, k.ub4Rep, 1);
      Bytes first(k.wire.begin(), k.wire.begin() + long(cut));
      Bytes rest(k.wire.begin() + long(cut), k.wire.end());
      rest.push_back(0x5A);
      if (!first.empty()) s.Queue(DataPacket(first));
      s.Queue(DataPacket(rest));
      EXPECT_EQ(s.session.Ttc().ReadInt(ttcUB4), k.value) << int(k.ub4Rep) << " cut " << cut;
      EXPECT_EQ(s.session.Ttc().ReadUB1(), 0x5A) << int(k.ub4Rep) << " cut " << cut;
    }
}

// A field run reads what the single readers read, whether the packet holds
// it whole, it is cut across two packets at any byte, or one field comes
// in a form the in-place reader does not take; the byte after it is next.
TEST_F(TtcRead, FieldRunsReadWhatTheSingleReadersRead) {
  struct Fields {
    uint32_t a = 0, c = 0, d = 0;
    uint16_t b = 0;
    uint8_t e = 0;
  };
  const auto read = [](auto& in, Fields& f) {
    f.a = in.UB4();
    f.e = in.UB1();
    f.b = in.UB2();
    f.c = in.UB4();
    f.d = in.UB4();
  };
  struct Case {
    const char* name;
    uint8_t rep;  // of ub2 and ub4
    Bytes wire;
    uint32_t a, c, d;
    uint16_t b;
    uint8_t e;
  } cases[] = {
      {"usual", 1, {4, 0xDE, 0xAD, 0xBE, 0xEF, 0x9C, 2, 0x12, 0x34, 0, 1, 7}, 0xDEADBEEF, 0, 7, 0x1234, 0x9C},
      {"negative ub4", 1, {1, 5, 0x33, 1, 1, 0x81, 2, 2, 0, 1}, 5, 0xFFFFFFFEu, 1, 1, 0x33},
      {"negative last", 1, {0, 1, 0, 0, 0x81, 2}, 0, 0, 0xFFFFFFFEu, 0, 1},
      {"long ub2", 1, {0, 3, 5, 0, 0, 0, 0x56, 0x78, 0, 0}, 0, 0, 0, 0x5678, 3},
      {"fixed form", 0, {0, 0, 0, 9, 0x44, 0x12, 0x34, 0, 0, 1, 0, 0, 0, 0, 2}, 9, 256, 2, 0x1234, 0x44},
  };
  for (const Case& k : cases)
    for (size_t cut = 0; cut <= k.wire.size(); ++cut) {
      // A byte read alone first: the run starts inside a packet being read.
      MemorySession s;
      TNetTtc& t = s.session.Ttc();
      t.SetIntegerRep(0, k.rep, k.rep, 1);
      Bytes first{0x11};
      first.insert(first.end(), k.wire.begin(), k.wire.begin() + long(cut));
      Bytes rest(k.wire.begin() + long(cut), k.wire.end());
      rest.push_back(0x5A);
      s.Queue(DataPacket(first));
      s.Queue(DataPacket(rest));
      ASSERT_EQ(t.ReadUB1(), 0x11);
      Fields f;
      t.ReadFieldRun([&](auto& in) { read(in, f); });
      const std::string where = std::string(k.name) + " cut " + std::to_string(cut);
      EXPECT_EQ(f.a, k.a) << where;
      EXPECT_EQ(f.b, k.b) << where;
      EXPECT_EQ(f.c, k.c) << where;
      EXPECT_EQ(f.d, k.d) << where;
      EXPECT_EQ(f.e, k.e) << where;
      EXPECT_EQ(t.ReadUB1(), 0x5A) << where;
    }
}

TEST_F(TtcRead, ChunkMarkerQuirkAtLevelNine) {
  // First chunk 10 bytes, then a chunk length 254 which carries nothing.
  Bytes ten = Seq(10);
  Bytes packet{254, 10};
  packet.insert(packet.end(), ten.begin(), ten.end());
  packet.push_back(254);
  packet.push_back(2);
  packet.push_back(0xAA);
  packet.push_back(0xBB);
  packet.push_back(0);
  m.session.Ttc().SetTtcLevel(9);
  m.Queue(DataPacket(packet));
  Bytes expect = ten;
  expect.push_back(0xAA);
  expect.push_back(0xBB);
  EXPECT_EQ(m.session.Ttc().ReadRun(), expect);
}

TEST_F(TtcRead, RunFormsAndLimits) {
  m.Queue(DataPacket({0, 255, 3, 1, 2, 3, 5, 1, 2, 3, 4, 5, 253}));
  EXPECT_TRUE(m.session.Ttc().ReadRun().empty());
  EXPECT_TRUE(m.session.Ttc().ReadRun().empty());
  EXPECT_EQ(m.session.Ttc().ReadRun(), (Bytes{1, 2, 3}));
  uint8_t buf[3] = {};
  EXPECT_EQ(m.session.Ttc().ReadRunInto(buf, 3), 3u);  // keeps 3, skips 2
  EXPECT_EQ(buf[2], 3);
  EXPECT_THROW(m.session.Ttc().ReadRun(), EDBError);
}


// One buffer read into run after run: each time the run's bytes exactly,
// whether longer, shorter, empty or null, in the packet or past its end.
TEST_F(TtcRead, RunsIntoOneBufferTakeEachLength) {
  struct Run {
    Bytes bytes;
    bool null = false;
  };
  const std::vector<Run> runs{{Seq(5)}, {Seq(5)}, {{}, true}, {Seq(12)}, {Seq(3)}, {{}},
                              {Seq(30)}, {Seq(1)}, {Seq(252)}, {Seq(2)}};
  Bytes all;
  for (const Run& r : runs) {
    all.push_back(r.null ? 255 : uint8_t(r.bytes.size()));
    all.insert(all.end(), r.bytes.begin(), r.bytes.end());
  }
  for (size_t cut : {all.size(), size_t(3), size_t(9), size_t(40), all.size() - 2}) {
    MemorySession s;
    s.Queue(DataPacket(Bytes(all.begin(), all.begin() + long(cut))));
    if (cut < all.size()) s.Queue(DataPacket(Bytes(all.begin() + long(cut), all.end())));
    Bytes into = Seq(40);  // bytes of no run
    for (size_t i = 0; i < runs.size(); ++i) {
      s.session.Ttc().ReadRunTo(into);
      EXPECT_EQ(into, runs[i].bytes) << cut << " " << i;
    }
  }
}

// A sized run passed over ends where reading it ends, of every form, in
// the packet or across a packet's end: the byte after it is the next read.
TEST_F(TtcRead, SkippedSizedRunsEndWhereReadOnesEnd) {
  Bytes chunked{254, 10};
  for (uint8_t b : Seq(10)) chunked.push_back(b);
  chunked.push_back(20);
  for (uint8_t b : Seq(20)) chunked.push_back(b);
  chunked.push_back(0);
  const std::vector<Bytes> runs{
      {0},                        // size 0: no run follows
      {1, 5, 5, 1, 2, 3, 4, 5},   // a short run
      {1, 3, 0},                  // an empty run
      {1, 3, 255},                // a null run
      [&] { Bytes r{1, 30}; r.insert(r.end(), chunked.begin(), chunked.end()); return r; }(),
      {1, 1, 1, 9},               // a one-byte run
  };
  Bytes all;
  for (size_t i = 0; i < runs.size(); ++i) {
    all.insert(all.end(), runs[i].begin(), runs[i].end());
    all.push_back(uint8_t(0x50 + i));
  }
  for (size_t cut = 0; cut <= all.size(); ++cut)
    for (bool skip : {false, true}) {
      MemorySession s;
      TNetTtc& t = s.session.Ttc();
      t.SetIntegerRep(0, 1, 1, 1);
      s.Queue(DataPacket(Bytes(all.begin(), all.begin() + long(cut))));
      s.Queue(DataPacket(Bytes(all.begin() + long(cut), all.end())));
      Bytes into;
      for (size_t i = 0; i < runs.size(); ++i) {
        if (skip) t.SkipSizedRun();
        else t.ReadSizedRunTo(into);
        EXPECT_EQ(t.ReadUB1(), 0x50 + i) << "cut " << cut << (skip ? " skipped" : " read") << " run " << i;
      }
    }
}

TEST_F(TtcRead, EndOfDataIsOra3113) {
  m.Queue(DataPacket({1}));
  EXPECT_EQ(m.session.Ttc().ReadUB1(), 1);
  try {
    m.session.Ttc().ReadUB1();
    FAIL();
  } catch (const EDBError& e) {
    EXPECT_EQ(e.ErrorCode(), 3113);
    EXPECT_STREQ(e.what(), "ORA-03113: end-of-file on communication channel\n");
  }
}

TEST_F(TtcRead, RowidRuns) {
  m.session.Ttc().SetIntegerRep(0, 1, 1, 1);
  m.session.Ttc().SetRunMode(2);
  Bytes logical{1, 4, 4, 2, 'A', 'B', 'C'};
  Bytes binary{1, 13, 13, 1, 0, 0, 1, 2, 0, 3, 0, 0, 0, 4, 1, 0};
  Bytes other{1, 3, 3, 7, 7, 7, 0};
  Bytes all = logical;
  all.insert(all.end(), binary.begin(), binary.end());
  all.insert(all.end(), other.begin(), other.end());
  m.Queue(DataPacket(all));
  int kind = -1;
  EXPECT_EQ(m.session.Ttc().ReadRowidRun(kind), (Bytes{'A', 'B', 'C', 0}));
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(m.session.Ttc().ReadRowidRun(kind), (Bytes{0, 0, 0, 1, 2, 0, 3, 0, 0, 0, 4, 1, 0}));
  EXPECT_EQ(kind, 1);
  EXPECT_TRUE(m.session.Ttc().ReadRowidRun(kind).empty());
  EXPECT_EQ(kind, 0);
  EXPECT_TRUE(m.session.Ttc().ReadRowidRun(kind).empty());  // a zero count
}

TEST_F(TtcRead, RowidAndZeroTerminated) {
  m.session.Ttc().SetIntegerRep(0, 1, 1, 1);
  m.Queue(DataPacket({2, 0x12, 0x34, 1, 7, 9, 1, 5, 1, 3, 'a', 'b', 0, 'c'}));
  EXPECT_EQ(m.session.Ttc().ReadRowid(), (Bytes{9, 0, 0, 0x12, 0x34, 0, 7, 0, 0, 0, 5, 0, 3}));
  EXPECT_EQ(m.session.Ttc().ReadZeroTerminatedText(50), "ab");
  EXPECT_EQ(m.session.Ttc().ReadUB1(), 'c');
}

}  // namespace
}  // namespace kw::test
