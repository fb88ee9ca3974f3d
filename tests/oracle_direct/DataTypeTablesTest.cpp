// The data-type tables of the negotiation and the data-type request below
// TTC level 13.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "MemoryPeer.h"
#include "oracle/direct/OraNetDataTypes.h"
#include "oracle/direct/OraNetOptions.h"
#include "oracle/direct/OraNetServiceContext.h"

namespace kw::test {
namespace {

using Bytes = std::vector<uint8_t>;

struct Entry {
  uint8_t type, conversion, representation, spare;
};

// Parses a fixed table the way a server reads it; fails on a table that
// does not end with its single 0 right at the end.
std::vector<Entry> ParseFixed(const Bytes& t) {
  std::vector<Entry> r;
  size_t i = 0;
  while (i < t.size() && t[i] != 0) {
    Entry e{t[i], 0, 0, 0};
    if (i + 1 >= t.size()) {
      ADD_FAILURE() << "entry cut at " << i;
      return r;
    }
    e.conversion = t[i + 1];
    i += 2;
    if (e.conversion != 0) {
      if (i + 2 > t.size()) {
        ADD_FAILURE() << "entry cut at " << i;
        return r;
      }
      e.representation = t[i];
      e.spare = t[i + 1];
      i += 2;
    }
    r.push_back(e);
  }
  EXPECT_EQ(i + 1, t.size()) << "the closing 0 must be the last byte";
  return r;
}

TEST(NetDataTypes, BuiltTableOfLevel13) {
  const auto& e = NetDataTypeEntries();
  EXPECT_EQ(e.size(), 325u);
  struct Expect {
    size_t index;
    uint16_t type, conversion, representation;
  } expected[] = {{0, 1, 1, 1}, {1, 2, 2, 10}, {2, 8, 8, 1}, {3, 12, 12, 10}, {4, 23, 23, 1}, {14, 33, 33, 1},
                  {15, 10, 10, 1}, {324, 632, 632, 1}};
  for (const Expect& x : expected) {
    SCOPED_TRACE(x.index);
    EXPECT_EQ(e[x.index].Type, x.type);
    EXPECT_EQ(e[x.index].Conversion, x.conversion);
    EXPECT_EQ(e[x.index].Representation, x.representation);
  }
  std::map<uint16_t, TNetDataTypeEntry> byType;
  for (const auto& d : e) EXPECT_TRUE(byType.emplace(d.Type, d).second) << "type listed twice: " << d.Type;
  EXPECT_EQ(byType[15].Conversion, 23);
  EXPECT_EQ(byType[16].Conversion, 0);
  EXPECT_EQ(byType[184].Conversion, 12);
  EXPECT_EQ(byType[184].Representation, 10);
  EXPECT_EQ(byType[241].Conversion, 109);
  EXPECT_EQ(byType[515].Conversion, 0);
}

TEST(NetDataTypes, FixedTablesHaveTheirSizesAndEntries) {
  struct Case {
    const Bytes& table;
    size_t bytes, entries, converted;
  } cases[] = {{NetDataTypeTableLevel4(), 693, 187, 159}, {NetDataTypeTableLevel12(), 1133, 296, 270}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    ASSERT_EQ(c.table.size(), c.bytes);
    std::vector<Entry> entries = ParseFixed(c.table);
    ASSERT_EQ(entries.size(), c.entries);
    size_t converted = 0;
    for (const Entry& e : entries) {
      converted += e.conversion != 0;
      EXPECT_EQ(e.spare, 0) << int(e.type);
      if (e.conversion != 0) {
        EXPECT_TRUE(e.representation == 1 || e.representation == 10) << int(e.type);
      }
    }
    EXPECT_EQ(converted, c.converted);
    // Both begin with the same five entries.
    const Bytes head{1, 1, 1, 0, 2, 2, 10, 0, 8, 8, 1, 0, 12, 12, 10, 0, 23, 23, 1, 0};
    EXPECT_EQ(Bytes(c.table.begin(), c.table.begin() + long(head.size())), head);
  }
  // The larger table holds every type 178 to 254, which the smaller mostly
  // lacks, and lists the types 1 to 31 a second time.
  std::multiset<int> small, large;
  for (const Entry& e : ParseFixed(NetDataTypeTableLevel4())) small.insert(e.type);
  for (const Entry& e : ParseFixed(NetDataTypeTableLevel12())) large.insert(e.type);
  int smallLate = 0;
  for (int t = 178; t <= 254; ++t) {
    EXPECT_GE(large.count(t), 1u) << t;
    smallLate += small.count(t) > 0;
  }
  EXPECT_LT(smallLate, 20);
  for (int t = 1; t <= 31; ++t) EXPECT_GE(large.count(t), 2u) << t;
  for (int t = 1; t <= 177; ++t) EXPECT_EQ(small.count(t), 1u) << t;
}

// What the client writes for message 2 below level 13.
struct RequestCase {
  uint8_t level;
  bool passwordChange;
  uint8_t serverCap4;
  size_t compileCaps;  // 0: none written
  uint8_t byte4, byte23;
  const Bytes* table;
};

TEST(NetDataTypes, RequestBelowLevel13) {
  const RequestCase cases[] = {
      {4, false, 0xFF, 0, 0, 0, &NetDataTypeTableLevel4()},
      {5, false, 0xFF, 0, 0, 0, &NetDataTypeTableLevel12()},
      {6, false, 0xFF, 24, 15, 1, &NetDataTypeTableLevel12()},
      {8, true, 0xFF, 24, 5, 1, &NetDataTypeTableLevel12()},
      {9, false, 0x0B, 24, 11, 1 | 2, &NetDataTypeTableLevel12()},
      {12, false, 0xFF, 24, 15, 1 | 2 | 0x40, &NetDataTypeTableLevel12()},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(int(c.level));
    TNetEnvHandle env(0);
    TNetServiceContext ctx(&env);
    MemoryVio* vio = nullptr;
    TNetSession& s = ctx.GetSession();
    s.AttachTransport(std::make_unique<MemoryTransport>(vio));
    s.Ttc().SetIntegerRep(0, 2, 1, 1);
    ctx.TtcLevel = c.level;
    ctx.ClientCharsetId = 873;
    if (c.level >= 6) ctx.ServerCompileCaps = Bytes{6, 1, 0, 0, c.serverCap4, 0, 0, 0};
    ctx.WriteDataTypeRequest(0, c.passwordChange);
    s.SendDataPacket(0);
    Bytes payload;
    for (size_t pos = 0; pos + 10 <= vio->written.size();) {
      size_t len = size_t(vio->written[pos] << 8 | vio->written[pos + 1]);
      payload.insert(payload.end(), vio->written.begin() + long(pos + 10), vio->written.begin() + long(pos + len));
      pos += len;
    }
    ASSERT_GE(payload.size(), 6u);
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 6), (Bytes{2, 0x69, 0x03, 0x69, 0x03, 2}));
    size_t at = 6;
    if (c.compileCaps > 0) {
      ASSERT_EQ(payload[at], c.compileCaps);
      EXPECT_EQ(payload[at + 1 + 4], c.byte4);
      EXPECT_EQ(payload[at + 1 + 7], 7);
      EXPECT_EQ(payload[at + 1 + 15], 40);
      EXPECT_EQ(payload[at + 1 + 23], c.byte23);
      at += 1 + c.compileCaps;
      EXPECT_EQ(payload[at], 1);  // run-time capabilities: one byte
      EXPECT_EQ(payload[at + 1], 2);
      at += 2;
    }
    // No time-zone block: the raw table follows, and nothing after it.
    EXPECT_EQ(Bytes(payload.begin() + long(at), payload.end()), *c.table);
  }
}

// The local zone for a test, restored afterwards.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string saved_;
};

TEST(NetDataTypes, TimeZoneBlockOfTheLocalOffset) {
  struct Case {
    const char* zone;  // POSIX form: the offset is west positive
    uint8_t b4, b5;
  } cases[] = {{"UTC-2", 58, 60}, {"<-0530>5:30", 65, 90}, {"UTC0", 60, 60}, {"<+0545>-5:45", 55, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    ZoneScope zone(c.zone);
    TNetEnvHandle env(0);
    TNetServiceContext ctx(&env);
    MemoryVio* vio = nullptr;
    TNetSession& s = ctx.GetSession();
    s.AttachTransport(std::make_unique<MemoryTransport>(vio));
    s.Ttc().SetIntegerRep(0, 2, 1, 1);
    ctx.TtcLevel = 13;
    ctx.ClientCharsetId = 873;
    ctx.WriteDataTypeRequest(18, false);
    s.SendDataPacket(0);
    const size_t tz = 10 + 6 + 1 + 38 + 1 + 7;  // packet header, charsets and run mode, capabilities
    ASSERT_GT(vio->written.size(), tz + 17);
    const uint8_t* b = vio->written.data() + tz;
    EXPECT_EQ(b[0], 0x80);
    EXPECT_EQ(b[4], c.b4);
    EXPECT_EQ(b[5], c.b5);
    EXPECT_EQ(b[7], 0x80);
    EXPECT_EQ(b[14], 18);
    EXPECT_EQ(b[15], 0xD0);
    EXPECT_EQ(b[16], 0x07);
  }
}

TEST(NetDataTypes, ByteSizedReplyBelowLevel13) {
  TNetEnvHandle env(0);
  TNetServiceContext ctx(&env);
  MemoryVio* vio = nullptr;
  TNetSession& s = ctx.GetSession();
  s.AttachTransport(std::make_unique<MemoryTransport>(vio));
  ctx.TtcLevel = 4;
  ctx.TimeZoneMismatch = true;
  // One-byte values; a single 0 inside does not end the table.
  Bytes reply{2, 1, 1, 1, 0, 2, 0, 8, 8, 1, 0, 0, 0x55};
  Bytes p = DataPacket(reply);
  vio->input.insert(vio->input.end(), p.begin(), p.end());
  ctx.ReadDataTypeReply(0);
  EXPECT_FALSE(ctx.TimeZoneMismatch);
  EXPECT_EQ(s.Ttc().ReadUB1(), 0x55);
  EXPECT_EQ(s.Ttc().IntegerRep()[1], 1);
  EXPECT_EQ(s.Ttc().IntegerRep()[2], 1);
}

}  // namespace
// The wire type of each external type and back: Oracle's numbers, so that
// a wrong pair in the one table shows here as a column of the wrong type or
// a bind sent under the wrong code.
TEST(NetDataTypes, WireAndExternalTypesMapBothWays) {
  struct Case {
    uint8_t wire;
    uint16_t external;
  };
  const Case paired[] = {
      {109, 108},  // named type
      {111, 110},  // REF
      {180, 187},  // TIMESTAMP
      {181, 188},  // TIMESTAMP WITH TIME ZONE
      {182, 189},  // INTERVAL YEAR TO MONTH
      {183, 190},  // INTERVAL DAY TO SECOND
      {208, 104},  // UROWID
      {231, 232},  // TIMESTAMP WITH LOCAL TIME ZONE
  };
  for (const Case& c : paired) {
    EXPECT_EQ(ExternalTypeOfWire(c.wire), c.external) << int(c.wire);
    EXPECT_EQ(WireTypeOfExternal(c.external), c.wire) << c.external;
  }
  // Types that travel under their own number.
  for (uint16_t t : {1, 2, 8, 12, 23, 24, 96, 100, 101, 102, 112, 113, 114}) {
    EXPECT_EQ(ExternalTypeOfWire(uint8_t(t)), t) << t;
    EXPECT_EQ(WireTypeOfExternal(t), t) << t;
  }
}

}  // namespace kw::test
