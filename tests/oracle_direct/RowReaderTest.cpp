// Rows from scripted fetch replies into the caller's define buffers: values
// repeated from the row before (within a fetch, across fetches, into and
// out of the row buffer), NULLs, numbers of every size class, texts at and
// beyond their define's size, long runs, values split over packets, and errors that leave the reply in
// step; the texts also through packed defines, whose places get the
// addresses of the values. Every delivered row is compared with a model of
// the script. Packed defines with an owner write each value into room of
// the owner's, one buffer a value.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "StatementPeer.h"
#include "oracle/client/OraNumber.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/client/OraPackedValueOwner.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetParams.h"
#include "oracle/direct/OraNetStatement.h"

namespace kw::test {
namespace {

constexpr uint8_t kMsgRowData = 7;
constexpr uint8_t kMsgBitVector = 21;
constexpr uint32_t kCursor = 7;
constexpr uint8_t kSelectCode = 3;

// The columns of the scripted query and their defines.
enum Column { cN, cD, cS, cC, cT, cV, kColumns };
constexpr size_t kRoom = 64;             // rows the define buffers hold
constexpr uint32_t kTextRoom = 12;       // S: a terminated text of 11 bytes
constexpr uint32_t kCharRoom = 8;        // C: 8 bytes, not terminated
constexpr uint32_t kDateSize = 7;        // T: a DATE as it travels
constexpr uint32_t kImageSize = 22;      // V: a NUMBER image behind its length

struct Cell {
  enum Kind { Value, Null, Same } kind = Value;
  std::string text;  // N, D and V: decimal text; S and C: the text; T: 7 bytes
};
using Row = std::vector<Cell>;

Bytes NumberImage(const std::string& text) {
  TBytes image;
  TOCINumber::FromText(text, image);
  return Bytes(image.begin(), image.end());
}

Bytes WireOf(size_t column, const std::string& text) {
  if (column == cN || column == cD || column == cV) return NumberImage(text);
  return Bytes(text.begin(), text.end());
}

// The caller's buffers of the six defines, refilled with a marker before
// each fetch so that a value not written shows.
struct Buffers {
  int64_t n[kRoom];
  double d[kRoom];
  char s[kRoom][kTextRoom];
  char c[kRoom][kCharRoom];
  uint8_t t[kRoom][kDateSize];
  uint8_t v[kRoom][kImageSize];
  // S and C of packed defines: the addresses of the values.
  const char* sp[kRoom];
  const char* cp[kRoom];
  int16_t ind[kColumns][kRoom];
  uint16_t len[kColumns][kRoom];
  uint16_t rc[kColumns][kRoom];
  void Mark() { std::memset(this, 0xEE, sizeof *this); }
};

// An owner of packed values: each value in a buffer of its own, filled
// with a marker beyond the two zero bytes the owner promises.
struct OwnerRoom {
  std::vector<std::unique_ptr<uint8_t[]>> taken;
  std::vector<size_t> sizes;
  TPackedValueOwner owner{this, &OwnerRoom::Take};
  static uint8_t* Take(void* context, size_t size) {
    auto* self = static_cast<OwnerRoom*>(context);
    auto room = std::make_unique<uint8_t[]>(size + 2);
    std::memset(room.get(), 0xEE, size);
    room[size] = room[size + 1] = 0;
    self->taken.push_back(std::move(room));
    self->sizes.push_back(size);
    return self->taken.back().get();
  }
};

struct FetchPeer : Peer {
  std::unique_ptr<TNetStatement> q;
  Buffers buf;
  bool packed;
  OwnerRoom* room = nullptr;  // the packed defines' owner, if any
  explicit FetchPeer(uint32_t prefetch, bool extraCapability = true, bool packedTexts = false,
                     OwnerRoom* owner = nullptr)
      : packed(packedTexts), room(owner) {
    ctx.ExtraCapability = extraCapability;
    q = Stmt("select n, d, s, c, t, v from t");
    q->AttrSet(&prefetch, 4, OCI_ATTR_PREFETCH_ROWS, &error);
    Queue(Msg()
              .Describe({{2, 22, "N"}, {2, 22, "D"}, {1, 40, "S"}, {1, 40, "C"}, {12, 7, "T"}, {2, 22, "V"}})
              .Status(0, kCursor, 0, kSelectCode));
    EXPECT_EQ(q->Execute(&error, 0, 0, 0), 0) << error.LastMessage;
    Define(cN, buf.n, sizeof buf.n[0], SQLT_INT);
    Define(cD, buf.d, sizeof buf.d[0], SQLT_FLT);
    if (packed) {
      DefinePacked(cS, buf.sp, kTextRoom, SQLT_STR);
      DefinePacked(cC, buf.cp, kCharRoom, SQLT_CHR);
    } else {
      Define(cS, buf.s, kTextRoom, SQLT_STR);
      Define(cC, buf.c, kCharRoom, SQLT_CHR);
    }
    Define(cT, buf.t, kDateSize, SQLT_DAT);
    Define(cV, buf.v, kImageSize, SQLT_VNU);
    Sent();
  }
  // A define of size-byte values whose places are addresses.
  void DefinePacked(size_t column, const char** places, uint32_t size, uint16_t type) {
    Define(column, places, size, type, sizeof(const char*));
    uint32_t on = 1;
    ASSERT_EQ(defined->AttrSet(&on, 0, kAttrPackedValues, &error), 0);
    if (room) ASSERT_EQ(defined->AttrSet(&room->owner, 0, kAttrPackedOwner, &error), 0);
  }
  void Define(size_t column, void* value, uint32_t size, uint16_t type, uint32_t skip = 0) {
    TNetDefineParam* d = nullptr;
    ASSERT_EQ(q->DefineByPos(&d, &error, uint32_t(column + 1), value, int32_t(size), type, buf.ind[column],
                             buf.len[column]),
              0);
    defined = d;
    d->ValueSkip = skip != 0 ? skip : size;
    d->IndicatorSkip = sizeof(int16_t);
    d->LengthSkip = sizeof(uint16_t);
    d->ReturnCode = buf.rc[column];
  }
  TNetDefineParam* defined = nullptr;  // the last define made
};

// The rows of one reply as the server sends them: a bit vector before each
// row that leaves columns out (it covers that row only), then the values.
struct ReplyWriter {
  bool extraCapability = true;
  Msg m;
  ReplyWriter() { m.RowHeader(); }
  void Add(const Row& row) {
    uint8_t bits = 0;
    for (size_t i = 0; i < row.size(); ++i)
      if (row[i].kind != Cell::Same) bits |= uint8_t(1u << i);
    const bool leavesOut = bits != (1u << row.size()) - 1;
    if (leavesOut) m.U1(kMsgBitVector).U(row.size()).U1(bits);
    m.U1(kMsgRowData);
    for (size_t i = 0; i < row.size(); ++i) {
      const Cell& cell = row[i];
      if (cell.kind == Cell::Same) continue;
      const Bytes v = cell.kind == Cell::Null ? Bytes() : WireOf(i, cell.text);
      if (v.size() > 250)
        m.Chunked(v);
      else
        m.Run(v);
      if (!extraCapability) m.U(cell.kind == Cell::Null ? 0xFFFF : 0).U(0);  // indicator, return code
    }
  }
};

// What a row's cells stand for once the repeated ones are resolved.
std::vector<Row> Resolve(const std::vector<Row>& script) {
  std::vector<Row> rows;
  for (const Row& r : script) {
    Row out = r;
    for (size_t i = 0; i < out.size(); ++i)
      if (out[i].kind == Cell::Same) out[i] = rows.back()[i];
    rows.push_back(out);
  }
  return rows;
}

// Checks the caller's row k against the resolved cells; packed: the texts
// lie behind the addresses in their places.
void ExpectRow(const Buffers& b, uint32_t k, const Row& want, size_t index, bool packed = false) {
  SCOPED_TRACE("row " + std::to_string(index));
  for (size_t i = 0; i < kColumns; ++i) {
    SCOPED_TRACE("column " + std::to_string(i));
    const Cell& c = want[i];
    if (c.kind == Cell::Null) {
      EXPECT_EQ(b.ind[i][k], -1);
      EXPECT_EQ(b.rc[i][k], 1405);
      EXPECT_EQ(b.len[i][k], 0);
      continue;
    }
    const std::string& t = c.text;
    switch (i) {
      case cN:
        EXPECT_EQ(b.n[k], std::stoll(t));
        EXPECT_EQ(b.ind[i][k], 0);
        EXPECT_EQ(b.len[i][k], 8);
        break;
      case cD:
        EXPECT_EQ(b.d[k], std::stod(t));
        EXPECT_EQ(b.ind[i][k], 0);
        break;
      case cS: {
        const size_t room = kTextRoom - 1;
        const size_t n = std::min(t.size(), room);
        EXPECT_EQ(std::string(packed ? b.sp[k] : b.s[k]), t.substr(0, n));
        EXPECT_EQ(b.len[i][k], n);
        EXPECT_EQ(b.ind[i][k], t.size() > room ? int16_t(t.size()) : 0);
        EXPECT_EQ(b.rc[i][k], t.size() > room ? 1406 : 0);
        break;
      }
      case cC: {
        const size_t n = std::min<size_t>(t.size(), kCharRoom);
        EXPECT_EQ(std::string(packed ? b.cp[k] : b.c[k], b.len[i][k]), t.substr(0, n));
        EXPECT_EQ(b.ind[i][k], t.size() > kCharRoom ? int16_t(t.size()) : 0);
        EXPECT_EQ(b.rc[i][k], t.size() > kCharRoom ? 1406 : 0);
        break;
      }
      case cT:
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.t[k]), kDateSize), t);
        EXPECT_EQ(b.len[i][k], kDateSize);
        EXPECT_EQ(b.ind[i][k], 0);
        break;
      case cV: {
        const Bytes image = NumberImage(t);
        EXPECT_EQ(b.v[k][0], image.size());
        EXPECT_EQ(Bytes(b.v[k] + 1, b.v[k] + 1 + std::min<size_t>(b.v[k][0], kImageSize - 1)), image);
        EXPECT_EQ(b.len[i][k], image.size());
        EXPECT_EQ(b.ind[i][k], 0);
        break;
      }
    }
  }
}

// A script of rows with repeated columns, NULLs and texts on either side
// of their define's size, from a fixed seed.
std::vector<Row> Script(size_t rows, uint32_t seed) {
  uint32_t x = seed;
  auto next = [&x](uint32_t n) {
    x = x * 1103515245u + 12345u;
    return (x >> 8) % n;
  };
  std::vector<Row> script;
  for (size_t r = 0; r < rows; ++r) {
    Row row(kColumns);
    for (size_t i = 0; i < kColumns; ++i) {
      Cell& c = row[i];
      const uint32_t pick = next(20);
      if (r > 0 && pick < 8) {
        c.kind = Cell::Same;
        continue;
      }
      if (pick < 11) {
        c.kind = Cell::Null;
        continue;
      }
      switch (i) {
        case cN: c.text = std::to_string(int64_t(next(2000000)) * (next(2) ? 1 : -1) * (next(3) ? 1 : 1000003)); break;
        case cD: c.text = std::to_string(next(100000)) + (next(2) ? ".25" : ".5"); break;
        case cS: c.text = std::string(1 + next(14), char('a' + next(26))); break;  // up to 14: 11 fit
        case cC: c.text = std::string(1 + next(10), char('A' + next(26))); break;  // up to 10: 8 fit
        case cT: c.text = std::string({char(120), char(100 + next(26)), char(1 + next(12)), char(1 + next(28)),
                                       char(1 + next(24)), char(1 + next(60)), char(1 + next(60))});
          break;
        case cV:
          c.text = (next(2) ? "-" : "") + std::to_string(next(1000000)) + "." + std::to_string(next(100000)) +
                   (next(4) ? "" : std::to_string(next(1000000000)) + std::to_string(next(1000000000)));
      }
    }
    script.push_back(row);
  }
  return script;
}

bool AnyTruncated(const Row& r) {
  return (r[cS].kind == Cell::Value && r[cS].text.size() > kTextRoom - 1) ||
         (r[cC].kind == Cell::Value && r[cC].text.size() > kCharRoom);
}

struct FetchCase {
  const char* name;
  uint32_t arraySize;
  uint32_t prefetch;
  size_t rows;
  bool extraCapability;
  bool packed = false;
  bool owned = false;  // packed, into an owner's room
};

// Fetches the rest of the script in calls of arraySize rows, the server
// sending at most arraySize + prefetch rows a reply; checks every row and
// status. sent: the rows an execute brought (waiting in the row buffer),
// ended: the end came with them.
void FetchScript(FetchPeer& p, const FetchCase& fc, const std::vector<Row>& script, OwnerRoom& room, size_t sent,
                 bool ended) {
  const std::vector<Row> want = Resolve(script);
  size_t got = 0, buffered = sent;
  std::set<const char*> places;  // owned: every value's own buffer
  size_t taken = room.taken.size();  // the owner's buffers so far
  for (int guard = 0; guard < 1000; ++guard) {
    size_t delivered;
    if (fc.prefetch > 0 && (ended || buffered >= fc.arraySize)) {
      delivered = std::min<size_t>(fc.arraySize, buffered);  // no request: buffered rows only
    } else {
      const size_t n = std::min<size_t>(fc.arraySize + fc.prefetch, fc.rows - sent);
      ReplyWriter w;
      w.extraCapability = fc.extraCapability;
      for (size_t r = 0; r < n; ++r) w.Add(script[sent + r]);
      sent += n;
      ended = sent == fc.rows;
      if (ended)
        w.m.Status(1403, kCursor, uint32_t(sent), kSelectCode, 0, "ORA-01403: no data found\n");
      else
        w.m.Status(0, kCursor, uint32_t(sent), kSelectCode);
      p.Queue(w.m);
      buffered += n;
      delivered = std::min<size_t>(fc.arraySize, buffered);
    }
    buffered -= delivered;
    p.buf.Mark();
    const int32_t status = p.q->Fetch(&p.error, fc.arraySize);
    ASSERT_NE(status, -1) << p.error.LastMessage;
    bool truncated = false;
    size_t values = 0;
    for (size_t k = 0; k < delivered; ++k) {
      ExpectRow(p.buf, uint32_t(k), want[got + k], got + k, fc.packed || fc.owned);
      truncated = truncated || AnyTruncated(want[got + k]);
      if (!fc.owned) continue;
      const std::pair<size_t, const char*> owned[] = {{cS, p.buf.sp[k]}, {cC, p.buf.cp[k]}};
      for (const auto& [column, place] : owned) {
        if (want[got + k][column].kind == Cell::Null) continue;
        ++values;
        EXPECT_TRUE(places.insert(place).second) << "a value shared by two places";
      }
    }
    // One buffer of the owner's for each value delivered, none for NULLs.
    if (fc.owned) {
      EXPECT_EQ(room.taken.size() - taken, values);
      for (size_t i = taken; i < room.taken.size(); ++i)
        EXPECT_EQ(places.count(reinterpret_cast<const char*>(room.taken[i].get())), 1u);
      taken = room.taken.size();
    }
    if (status == 0 || status == 1) EXPECT_EQ(status, truncated ? 1 : 0);
    if (status == 100) EXPECT_TRUE(ended);
    got += delivered;
    uint32_t count = 0;
    p.q->AttrGet(&count, nullptr, OCI_ATTR_ROW_COUNT, &p.error);
    ASSERT_EQ(count, got);
    if (status == 100 || got == fc.rows) break;
  }
  EXPECT_EQ(got, fc.rows);
}

// Fetches the whole script of a query just executed.
void RunScript(const FetchCase& fc, const std::vector<Row>& script) {
  SCOPED_TRACE(fc.name);
  OwnerRoom room;
  FetchPeer p(fc.prefetch, fc.extraCapability, fc.packed || fc.owned, fc.owned ? &room : nullptr);
  FetchScript(p, fc, script, room, 0, false);
}

void RunScript(const FetchCase& fc, uint32_t seed) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  RunScript(fc, Script(fc.rows, seed));
}

// Rows of values at the edges of each column's kind, every row whole (no
// bit vector, as most rows travel) but for rows that repeat the row before
// entirely: numbers of every size class (0, negatives, 38 digits, the
// largest and smallest magnitudes), texts at and beyond their define's
// size, NULLs.
std::vector<Row> EdgeScript() {
  const char* const integers[] = {"0", "-1", "99", "-100", "2147483648", "-9223372036854775808",
                                  "9223372036854775807", "1000000000000000000"};
  const char* const doubles[] = {"0", "-7.25", "0.5", "123456789.125", "-0.00001", "4503599627370496"};
  const std::string images[] = {"0",
                                "-1",
                                "12345678901234567890123456789012345678",
                                "-12345678901234567890123456789012345678",
                                "1" + std::string(125, '0'),                    // 1e125
                                "-0." + std::string(129, '0') + "1",            // -1e-130
                                std::string(38, '9') + std::string(88, '0'),  // 38 nines, e125
                                "0.000001"};
  const std::string texts[] = {"a", std::string(11, 's'), std::string(12, 't'), std::string(14, 'u')};
  const std::string chars[] = {"B", std::string(8, 'C'), std::string(10, 'D')};
  std::vector<Row> script;
  for (size_t r = 0; r < 40; ++r) {
    Row row(kColumns);
    // Every seventh row repeats the one before, whose texts fit (all its
    // values go in place).
    const bool beforeRepeat = r % 7 == 6;
    if (r % 7 == 0 && r > 0) {
      for (Cell& c : row) c.kind = Cell::Same;
    } else {
      row[cN].text = integers[r % std::size(integers)];
      row[cD].text = doubles[r % std::size(doubles)];
      row[cS].text = texts[beforeRepeat ? 1 : r % std::size(texts)];
      row[cC].text = chars[beforeRepeat ? 1 : r % std::size(chars)];
      row[cT].text = std::string({char(120), char(100 + r % 26), char(1 + r % 12), char(1 + r % 28), char(1),
                                  char(1 + r % 60), char(1 + r % 60)});
      row[cV].text = images[r % std::size(images)];
      if (r % 5 == 4) row[r % kColumns].kind = Cell::Null;
    }
    script.push_back(row);
  }
  return script;
}

// Edge values in whole rows, the fetches and replies cut so that a row
// repeated entirely comes first in a fetch (seven rows a fetch: each of
// them), in a reply or in the row buffer.
TEST(NetRowReader, EdgeValuesInWholeRowsAndRowsRepeatedAcrossFetches) {
  const FetchCase cases[] = {
      {"one row a fetch", 1, 0, 40, true},
      {"seven rows a fetch", 7, 0, 40, true},
      {"six rows a fetch, prefetch 4", 6, 4, 40, true},
      {"all rows in one fetch", 40, 0, 40, true},
      {"indicators on the wire, three rows a fetch", 3, 0, 40, false},
      {"packed texts, seven rows a fetch, prefetch 3", 7, 3, 40, true, true},
      {"owned texts, six rows a fetch", 6, 0, 40, true, false, true},
  };
  const std::vector<Row> script = EdgeScript();
  for (const FetchCase& fc : cases) RunScript(fc, script);
}

// A query executed again brings its first rows with the execute (up to the
// prefetch count: none, one, some, or all with the end); the first fetch
// takes them from the row buffer and later fetches ask for the rest.
// Executes follow one another on one statement, each a window of the edge
// rows: texts longer and shorter than the execute's before, NULLs, numbers
// at their bounds, dates, texts cut to their define.
TEST(NetRowReader, RowsThatComeWithAnExecuteReachTheFetchesWhole) {
  const FetchCase cases[] = {
      {"prefetch 0: no rows with the execute", 1, 0, 3, true},
      {"one row and the end", 1, 1, 1, true},
      {"one row of three, a row a fetch", 1, 1, 3, true},
      {"one row of three, all in one fetch", 5, 1, 3, true},
      {"four rows of nine, two a fetch", 2, 4, 9, true},
      {"five rows and the end, one fetch", 10, 8, 5, true},
      {"two rows and the end, a row a fetch", 1, 2, 2, true},
      {"one row and the end, packed texts", 1, 1, 1, true, true},
      {"three rows of seven, owned texts", 2, 3, 7, true, false, true},
      {"two rows of four, indicators on the wire", 1, 2, 4, false},
  };
  const std::vector<Row> edges = EdgeScript();
  const std::vector<Row> whole = Resolve(edges);
  for (const FetchCase& fc : cases) {
    SCOPED_TRACE(fc.name);
    OwnerRoom room;
    FetchPeer p(fc.prefetch, fc.extraCapability, fc.packed || fc.owned, fc.owned ? &room : nullptr);
    // A first result of no rows: its fetch finds that the defines need no
    // conversion by the server, so later fetches send none.
    p.Queue(Msg().Status(1403, kCursor, 0, kSelectCode, 0, "ORA-01403: no data found\n"));
    ASSERT_EQ(p.q->Fetch(&p.error, 1), OCI_NO_DATA) << p.error.LastMessage;
    for (size_t start : {2u, 6u, 0u, 14u, 1u, 23u, 4u, 30u}) {
      SCOPED_TRACE("rows from " + std::to_string(start));
      ASSERT_LE(start + fc.rows, edges.size());
      // The first row of a result repeats nothing.
      std::vector<Row> script(edges.begin() + ptrdiff_t(start), edges.begin() + ptrdiff_t(start + fc.rows));
      script[0] = whole[start];
      const size_t brought = std::min<size_t>(fc.prefetch, fc.rows);
      const bool ended = brought == fc.rows;
      ReplyWriter w;
      w.extraCapability = fc.extraCapability;
      for (size_t r = 0; r < brought; ++r) w.Add(script[r]);
      if (ended)
        w.m.Status(1403, kCursor, uint32_t(brought), kSelectCode, 0, "ORA-01403: no data found\n");
      else
        w.m.Status(0, kCursor, uint32_t(brought), kSelectCode);
      p.Queue(brought > 0 ? w.m : Msg().Status(0, kCursor, 0, kSelectCode));
      p.buf.Mark();
      ASSERT_EQ(p.q->Execute(&p.error, 0, 0, 0), 0) << p.error.LastMessage;
      FetchScript(p, fc, script, room, brought, ended);
    }
  }
}

TEST(NetRowReader, RepeatedColumnsNullsAndTruncationAcrossFetches) {
  const FetchCase cases[] = {
      {"one row a fetch", 1, 0, 40, true},
      {"one row a fetch, prefetch 3", 1, 3, 40, true},
      {"seven rows a fetch", 7, 0, 60, true},
      {"seven rows a fetch, prefetch 5", 7, 5, 60, true},
      {"seven rows a fetch, prefetch 20", 7, 20, 60, true},
      {"all rows in one fetch", 64, 0, 64, true},
      {"large fetches, prefetch 64", 64, 64, 300, true},
      {"indicators on the wire", 7, 0, 60, false},
      {"indicators on the wire, prefetch 5", 7, 5, 60, false},
      {"packed texts, one row a fetch, prefetch 3", 1, 3, 40, true, true},
      {"packed texts, seven rows a fetch", 7, 0, 60, true, true},
      {"packed texts, seven rows a fetch, prefetch 20", 7, 20, 60, true, true},
      {"packed texts, large fetches, prefetch 64", 64, 64, 300, true, true},
      {"packed texts, indicators on the wire, prefetch 5", 7, 5, 60, false, true},
      {"owned texts, one row a fetch, prefetch 3", 1, 3, 40, true, false, true},
      {"owned texts, seven rows a fetch", 7, 0, 60, true, false, true},
      {"owned texts, seven rows a fetch, prefetch 20", 7, 20, 60, true, false, true},
      {"owned texts, large fetches, prefetch 64", 64, 64, 300, true, false, true},
      {"owned texts, indicators on the wire, prefetch 5", 7, 5, 60, false, false, true},
  };
  for (const FetchCase& fc : cases)
    for (uint32_t seed : {1u, 2u, 3u}) RunScript(fc, seed);
}

// One reply cut into two packets at every offset: a value read in place
// must lie whole in its packet, others go through the row buffer.
TEST(NetRowReader, ValuesSplitOverPacketsAtEveryOffset) {
  std::vector<Row> edges = EdgeScript();
  edges.resize(14);
  const std::pair<const char*, std::vector<Row>> scripts[] = {{"random rows", Script(12, 9)},
                                                              {"edge values in whole rows", edges}};
  for (const auto& [name, script] : scripts) {
    const std::vector<Row> want = Resolve(script);
    ReplyWriter w;
    for (const Row& r : script) w.Add(r);
    w.m.Status(1403, kCursor, uint32_t(script.size()), kSelectCode, 0, "ORA-01403: no data found\n");
    for (const bool packed : {false, true}) {
      for (size_t cut = 1; cut < w.m.b.size(); ++cut) {
        SCOPED_TRACE(std::string(name) + ", cut at " + std::to_string(cut) + (packed ? ", packed texts" : ""));
        FetchPeer p(0, true, packed);
        Msg first, second;
        first.b.assign(w.m.b.begin(), w.m.b.begin() + long(cut));
        second.b.assign(w.m.b.begin() + long(cut), w.m.b.end());
        p.Queue(first);
        p.Queue(second);
        p.buf.Mark();
        const int32_t status = p.q->Fetch(&p.error, 20);
        ASSERT_EQ(status, 100) << p.error.LastMessage;
        for (size_t k = 0; k < want.size(); ++k) ExpectRow(p.buf, uint32_t(k), want[k], k, packed);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// Long runs (chunked) beside values read in place, and repeated after them.
TEST(NetRowReader, LongTextsInTheirOwnDefineAreRepeatedWhole) {
  FetchPeer p(0);
  constexpr uint32_t kLongRoom = 600;
  std::vector<char> texts(4 * kLongRoom);
  p.Define(cS, texts.data(), kLongRoom, SQLT_STR);
  const std::string longText(500, 'L');
  std::vector<Row> script = {
      {{Cell::Value, "1"}, {Cell::Value, "2.5"}, {Cell::Value, longText}, {Cell::Value, "c"}, {Cell::Null, ""},
       {Cell::Value, "1" + std::string(100, '0')}},
      {{Cell::Value, "2"}, {Cell::Same, ""}, {Cell::Same, ""}, {Cell::Same, ""}, {Cell::Same, ""}, {Cell::Same, ""}},
      {{Cell::Same, ""}, {Cell::Value, "3.25"}, {Cell::Value, "short"}, {Cell::Null, ""}, {Cell::Same, ""},
       {Cell::Value, "-7"}},
      {{Cell::Value, "4"}, {Cell::Same, ""}, {Cell::Value, longText + "X"}, {Cell::Same, ""}, {Cell::Same, ""},
       {Cell::Same, ""}},
  };
  ReplyWriter w;
  for (const Row& r : script) w.Add(r);
  w.m.Status(1403, kCursor, 4, kSelectCode, 0, "ORA-01403: no data found\n");
  p.Queue(w.m);
  p.buf.Mark();
  // Every row asked for came, the end with them: the end is the next call's.
  ASSERT_EQ(p.q->Fetch(&p.error, 4), 0) << p.error.LastMessage;
  const std::vector<Row> want = Resolve(script);
  const std::string expected[] = {longText, longText, "short", longText + "X"};
  for (uint32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(std::string(texts.data() + size_t(k) * kLongRoom), expected[k]);
    EXPECT_EQ(p.buf.len[cS][k], expected[k].size());
    EXPECT_EQ(p.buf.ind[cS][k], 0);
    EXPECT_EQ(p.buf.n[k], std::stoll(want[k][cN].text));
    EXPECT_EQ(p.buf.d[k], std::stod(want[k][cD].text));
  }
  EXPECT_EQ(p.q->Fetch(&p.error, 4), 100) << p.error.LastMessage;
}

// Long texts (chunked on the wire) and texts converted to UTF-16 reach a
// packed define through the general path; a value repeated after them and
// one cut to its define come as through a plain define.
TEST(NetRowReader, PackedDefinesTakeLongConvertedAndCutTexts) {
  constexpr uint32_t kLongRoom = 600;
  constexpr uint32_t kWideRoom = 18;  // 8 UTF-16 units and a terminator
  const std::string longText(500, 'L');
  const std::vector<Row> script = {
      {{Cell::Value, "1"}, {Cell::Value, "2.5"}, {Cell::Value, longText}, {Cell::Value, "h\xC3\xA9llo"},
       {Cell::Null, ""}, {Cell::Value, "1"}},
      {{Cell::Value, "2"}, {Cell::Same, ""}, {Cell::Same, ""}, {Cell::Same, ""}, {Cell::Same, ""}, {Cell::Same, ""}},
      {{Cell::Same, ""}, {Cell::Value, "3.25"}, {Cell::Value, "short"}, {Cell::Value, "ABCDEFGHIJ"},
       {Cell::Same, ""}, {Cell::Value, "-7"}},
      {{Cell::Value, "4"}, {Cell::Same, ""}, {Cell::Value, longText + "X"}, {Cell::Same, ""}, {Cell::Same, ""},
       {Cell::Same, ""}},
      {{Cell::Value, "5"}, {Cell::Same, ""}, {Cell::Value, std::string(kLongRoom + 10, 'Z')}, {Cell::Null, ""},
       {Cell::Same, ""}, {Cell::Same, ""}},
  };
  struct Got {
    std::string s;
    std::u16string c;
    int16_t ind[2];
    uint16_t len[2], rc[2];
  };
  auto run = [&](bool packed, OwnerRoom* room = nullptr) {
    FetchPeer p(0, true, false, room);
    std::vector<char> texts(script.size() * kLongRoom);
    std::vector<char16_t> wide(script.size() * kWideRoom / 2);
    uint16_t utf16 = OCI_UTF16ID;
    if (packed) {
      p.DefinePacked(cS, p.buf.sp, kLongRoom, SQLT_STR);
      p.DefinePacked(cC, p.buf.cp, kWideRoom, SQLT_STR);
    } else {
      p.Define(cS, texts.data(), kLongRoom, SQLT_STR);
      p.Define(cC, wide.data(), kWideRoom, SQLT_STR);
    }
    EXPECT_EQ(p.defined->AttrSet(&utf16, 0, OCI_ATTR_CHARSET_ID, &p.error), 0);
    ReplyWriter w;
    for (const Row& r : script) w.Add(r);
    w.m.Status(1403, kCursor, uint32_t(script.size()), kSelectCode, 0, "ORA-01403: no data found\n");
    p.Queue(w.m);
    p.buf.Mark();
    // Every row came, the end with them; the cut value is reported.
    EXPECT_EQ(p.q->Fetch(&p.error, uint32_t(script.size())), OCI_SUCCESS_WITH_INFO) << p.error.LastMessage;
    std::vector<Got> rows;
    for (size_t k = 0; k < script.size(); ++k) {
      Got g{};
      for (int j = 0; j < 2; ++j) {
        const size_t column = j == 0 ? cS : cC;
        g.ind[j] = p.buf.ind[column][k];
        g.len[j] = p.buf.len[column][k];
        g.rc[j] = p.buf.rc[column][k];
      }
      if (g.ind[0] != -1) g.s = packed ? p.buf.sp[k] : texts.data() + k * kLongRoom;
      if (g.ind[1] != -1)
        g.c = packed ? reinterpret_cast<const char16_t*>(p.buf.cp[k]) : wide.data() + k * kWideRoom / 2;
      rows.push_back(g);
    }
    EXPECT_EQ(p.q->Fetch(&p.error, uint32_t(script.size())), 100) << p.error.LastMessage;
    return rows;
  };
  const std::vector<Got> plain = run(false);
  const std::vector<Got> packed = run(true);
  OwnerRoom room;
  const std::vector<Got> owned = run(true, &room);
  ASSERT_EQ(plain.size(), packed.size());
  ASSERT_EQ(plain.size(), owned.size());
  // Nine values that are not NULL, each in a buffer of its own.
  EXPECT_EQ(room.taken.size(), 9u);
  const std::string wantS[] = {longText, longText, "short", longText + "X", std::string(kLongRoom - 1, 'Z')};
  const std::u16string wantC[] = {u"h\u00E9llo", u"h\u00E9llo", u"ABCDEFGH", u"ABCDEFGH", u""};
  for (size_t k = 0; k < plain.size(); ++k) {
    SCOPED_TRACE("row " + std::to_string(k));
    EXPECT_EQ(packed[k].s, wantS[k]);
    EXPECT_EQ(packed[k].c, wantC[k]);
    EXPECT_EQ(packed[k].s, plain[k].s);
    EXPECT_EQ(packed[k].c, plain[k].c);
    EXPECT_EQ(owned[k].s, plain[k].s);
    EXPECT_EQ(owned[k].c, plain[k].c);
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(packed[k].ind[j], plain[k].ind[j]);
      EXPECT_EQ(packed[k].len[j], plain[k].len[j]);
      EXPECT_EQ(packed[k].rc[j], plain[k].rc[j]);
      EXPECT_EQ(owned[k].ind[j], plain[k].ind[j]);
      EXPECT_EQ(owned[k].len[j], plain[k].len[j]);
      EXPECT_EQ(owned[k].rc[j], plain[k].rc[j]);
    }
  }
  EXPECT_EQ(packed[2].rc[1], 1406);  // cut to 8 units
  EXPECT_EQ(packed[4].rc[0], 1406);
}

// Texts not terminated by their define (CHR) that reach an owner's room
// through the general path (converted, one cut) end in a zero byte right
// after their length, as those read in place do: a shorter value after a
// longer one shows none of the longer one's bytes.
TEST(NetRowReader, OwnedTextsEndInZeroAfterTheirLength) {
  constexpr uint32_t kLongRoom = 600;
  constexpr uint16_t kLatin1CharsetId = 31;  // WE8ISO8859P1
  const std::vector<std::string> texts = {std::string(500, 'L'), std::string(300, 'M'), "short",
                                          std::string(kLongRoom + 10, 'Z'), std::string(260, 'a'), ""};
  OwnerRoom room;
  FetchPeer p(0, true, false, &room);
  p.DefinePacked(cS, p.buf.sp, kLongRoom, SQLT_CHR);
  // Into ISO 8859-1: every value is converted.
  uint16_t latin1 = kLatin1CharsetId;
  EXPECT_EQ(p.defined->AttrSet(&latin1, 0, OCI_ATTR_CHARSET_ID, &p.error), 0);
  ReplyWriter w;
  for (const std::string& t : texts)
    w.Add({{Cell::Null, ""}, {Cell::Null, ""}, {t.empty() ? Cell::Null : Cell::Value, t}, {Cell::Null, ""},
           {Cell::Null, ""}, {Cell::Null, ""}});
  w.m.Status(1403, kCursor, uint32_t(texts.size()), kSelectCode, 0, "ORA-01403: no data found\n");
  p.Queue(w.m);
  p.buf.Mark();
  EXPECT_EQ(p.q->Fetch(&p.error, uint32_t(texts.size())), OCI_SUCCESS_WITH_INFO) << p.error.LastMessage;
  for (size_t k = 0; k < texts.size(); ++k) {
    SCOPED_TRACE("row " + std::to_string(k));
    if (texts[k].empty()) {
      EXPECT_EQ(p.buf.ind[cS][k], -1);
      continue;
    }
    const std::string want = texts[k].substr(0, kLongRoom);
    ASSERT_EQ(p.buf.len[cS][k], want.size());
    ASSERT_NE(p.buf.sp[k], nullptr);
    EXPECT_EQ(std::string(p.buf.sp[k], want.size()), want);
    EXPECT_EQ(p.buf.sp[k][want.size()], '\0');
    EXPECT_EQ(p.buf.rc[cS][k], texts[k].size() > kLongRoom ? 1406 : 0);
  }
  EXPECT_EQ(p.q->Fetch(&p.error, uint32_t(texts.size())), 100) << p.error.LastMessage;
}

// Only text and raw defines have a packed form; a define made again is
// plain until asked once more.
TEST(NetRowReader, PackedIsForTextAndRawDefinesOnly) {
  FetchPeer p(0);
  uint32_t on = 1;
  TNetDefineParam* d = nullptr;
  ASSERT_EQ(p.q->DefineByPos(&d, &p.error, cN + 1, p.buf.n, 8, SQLT_INT, nullptr, nullptr), 0);
  EXPECT_NE(d->AttrSet(&on, 0, kAttrPackedValues, &p.error), 0);
  EXPECT_FALSE(d->Packed);
  for (uint16_t type : {SQLT_CHR, SQLT_STR, SQLT_AFC, SQLT_AVC, SQLT_BIN}) {
    ASSERT_EQ(p.q->DefineByPos(&d, &p.error, cS + 1, p.buf.sp, 12, type, nullptr, nullptr), 0);
    EXPECT_EQ(d->AttrSet(&on, 0, kAttrPackedValues, &p.error), 0);
    EXPECT_TRUE(d->Packed);
  }
  // An owner only for a packed define; a define made again has none.
  OwnerRoom room;
  EXPECT_EQ(d->AttrSet(&room.owner, 0, kAttrPackedOwner, &p.error), 0);
  EXPECT_TRUE(d->Store.Owned());
  ASSERT_EQ(p.q->DefineByPos(&d, &p.error, cS + 1, p.buf.s, 12, SQLT_STR, nullptr, nullptr), 0);
  EXPECT_FALSE(d->Packed);
  EXPECT_FALSE(d->Store.Owned());
  EXPECT_NE(d->AttrSet(&room.owner, 0, kAttrPackedOwner, &p.error), 0);
  EXPECT_FALSE(d->Store.Owned());
}

// A value the define cannot take fails the fetch once the reply is read;
// the rows after it wait for the next fetch and resolve their repeated
// columns against the row that failed.
TEST(NetRowReader, AValueThatDoesNotFitFailsTheFetchAndKeepsTheRest) {
  for (uint32_t failing : {0u, 1u, 2u}) {
    SCOPED_TRACE("failing row " + std::to_string(failing));
    FetchPeer p(5);
    // N into 2 bytes: 40000 does not fit.
    p.Define(cN, p.buf.n, 2, SQLT_INT);
    std::vector<Row> script;
    for (uint32_t r = 0; r < 5; ++r) {
      const bool first = r == 0;
      script.push_back({{Cell::Value, r == failing ? "40000" : std::to_string(r)},
                        {first || r == failing ? Cell::Value : Cell::Same, std::to_string(r) + ".5"},
                        {first || r == failing ? Cell::Value : Cell::Same, "s" + std::to_string(r)},
                        {Cell::Value, "c"},
                        {first ? Cell::Value : Cell::Same, "\x78\x7A\x01\x01\x01\x01\x01"},
                        {first || r == failing ? Cell::Value : Cell::Same, std::to_string(r) + "99.125"}});
    }
    const std::vector<Row> want = Resolve(script);
    ReplyWriter w;
    for (const Row& r : script) w.Add(r);
    w.m.Status(1403, kCursor, 5, kSelectCode, 0, "ORA-01403: no data found\n");
    p.Queue(w.m);
    ASSERT_EQ(p.q->Fetch(&p.error, 3), -1);
    EXPECT_EQ(p.error.LastCode, 1455) << p.error.LastMessage;
    ASSERT_TRUE(p.Connected());
    // Every row after the failing one, in the next fetches, without a request.
    uint32_t next = failing + 1;
    while (next < 5) {
      p.buf.Mark();
      const int32_t status = p.q->Fetch(&p.error, 1);
      ASSERT_TRUE(status == 0 || status == 100) << p.error.LastMessage;
      int16_t n = 0;
      std::memcpy(&n, &p.buf.n[0], 2);
      EXPECT_EQ(n, int16_t(next));
      EXPECT_EQ(std::stod(want[next][cD].text), p.buf.d[0]);
      EXPECT_EQ(std::string(p.buf.s[0]), want[next][cS].text);
      ++next;
    }
    EXPECT_TRUE(p.Sent().size() == 1);  // only the first fetch went out
  }
}

// A reply broken off by the server's marker leaves values in the caller's
// slots that were never kept: a later row repeating one of them is an
// error, never the value of another row.
TEST(NetRowReader, ARowRepeatingAValueOfABrokenReplyIsAnError) {
  FetchPeer p(0);
  ReplyWriter w;
  w.Add({{Cell::Value, "1"}, {Cell::Value, "1.5"}, {Cell::Value, "a"}, {Cell::Value, "b"},
         {Cell::Value, "\x78\x7A\x01\x01\x01\x01\x01"}, {Cell::Value, "3"}});
  p.Queue(w.m);
  const Bytes reset = MarkerPacket(1, 2);
  p.vio->input.insert(p.vio->input.end(), reset.begin(), reset.end());
  p.Queue(Msg().Status(1013, kCursor, 1, kSelectCode, 0, "ORA-01013: user requested cancel of current operation\n"));
  ASSERT_EQ(p.q->Fetch(&p.error, 2), -1);
  EXPECT_EQ(p.error.LastCode, 1013) << p.error.LastMessage;
  ASSERT_TRUE(p.Connected());
  // The next reply repeats column S of the row before.
  ReplyWriter next;
  next.Add({{Cell::Value, "2"}, {Cell::Value, "2.5"}, {Cell::Same, ""}, {Cell::Value, "c"},
            {Cell::Value, "\x78\x7A\x01\x01\x01\x01\x01"}, {Cell::Value, "4"}});
  next.m.Status(1403, kCursor, 2, kSelectCode, 0, "ORA-01403: no data found\n");
  p.Queue(next.m);
  p.buf.Mark();
  EXPECT_EQ(p.q->Fetch(&p.error, 2), -1);
  EXPECT_EQ(p.error.LastCode, 1002) << p.error.LastMessage;
}

// A define changed between two fetches of one query (made again with
// another type, or given another character set by an attribute alone)
// takes the next fetch's values in its new form, the first of them
// repeated from the last row of the fetch before.
TEST(NetRowReader, AChangedDefineReadsTheNextFetchInItsNewForm) {
  const Row first = {{Cell::Value, "41"}, {Cell::Value, "1.5"}, {Cell::Value, "abc"}, {Cell::Value, "WXYZ"},
                     {Cell::Value, "\x78\x7A\x01\x01\x01\x01\x01"}, {Cell::Value, "7.25"}};
  const Row last = {{Cell::Value, "-42"}, {Cell::Value, "2.75"}, {Cell::Value, "de"}, {Cell::Value, "Q"},
                    {Cell::Value, "\x78\x7B\x02\x02\x02\x02\x02"}, {Cell::Value, "-8.5"}};
  const Row same(kColumns, Cell{Cell::Same, ""});
  const Row fresh = {{Cell::Value, "1234567"}, {Cell::Value, "-0.5"}, {Cell::Value, "xyz1"}, {Cell::Value, "AB"},
                     {Cell::Value, "\x78\x7C\x03\x03\x03\x03\x03"}, {Cell::Value, "99"}};
  // The second fetch's rows: the last row repeated whole, then new values.
  const std::vector<Row> want = {last, fresh};
  struct Change {
    const char* name;
    size_t column;
    // The column's define made again with this type and size in a room of
    // its own; type 0: the define given UTF-16 by its attribute alone.
    uint16_t type;
    uint32_t size;
    // Checks the column's value in row k.
    void (*check)(const FetchPeer& p, const std::vector<uint8_t>& room, uint32_t k, const Cell& want);
  };
  const Change changes[] = {
      {"integer made again as a double", cN, SQLT_FLT, sizeof(double),
       [](const FetchPeer& p, const std::vector<uint8_t>& room, uint32_t k, const Cell& want) {
         double d = 0;
         std::memcpy(&d, room.data() + k * sizeof(double), sizeof d);
         EXPECT_EQ(d, std::stod(want.text));
         EXPECT_EQ(p.buf.len[cN][k], sizeof(double));
       }},
      {"integer made again as a 4-byte integer", cN, SQLT_INT, sizeof(int32_t),
       [](const FetchPeer& p, const std::vector<uint8_t>& room, uint32_t k, const Cell& want) {
         int32_t n = 0;
         std::memcpy(&n, room.data() + k * sizeof(int32_t), sizeof n);
         EXPECT_EQ(n, std::stoll(want.text));
         EXPECT_EQ(p.buf.len[cN][k], sizeof(int32_t));
       }},
      {"number image made again as text", cV, SQLT_STR, kImageSize,
       [](const FetchPeer&, const std::vector<uint8_t>& room, uint32_t k, const Cell& want) {
         EXPECT_EQ(std::string(reinterpret_cast<const char*>(room.data() + k * kImageSize)), want.text);
       }},
      {"terminated text made again unterminated", cS, SQLT_CHR, kTextRoom,
       [](const FetchPeer& p, const std::vector<uint8_t>& room, uint32_t k, const Cell& want) {
         EXPECT_EQ(p.buf.len[cS][k], want.text.size());
         EXPECT_EQ(std::string(reinterpret_cast<const char*>(room.data() + k * kTextRoom), p.buf.len[cS][k]),
                   want.text);
       }},
      {"text given UTF-16 by its attribute alone", cS, 0, 0,
       [](const FetchPeer& p, const std::vector<uint8_t>&, uint32_t k, const Cell& want) {
         const std::u16string wide(want.text.begin(), want.text.end());
         EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(p.buf.s[k])), wide);
       }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    FetchPeer p(0);
    ReplyWriter one;
    one.Add(first);
    one.Add(last);
    one.m.Status(0, kCursor, 2, kSelectCode);
    p.Queue(one.m);
    p.buf.Mark();
    ASSERT_EQ(p.q->Fetch(&p.error, 2), 0) << p.error.LastMessage;
    ExpectRow(p.buf, 0, first, 0);
    ExpectRow(p.buf, 1, last, 1);
    std::vector<uint8_t> room;
    if (c.type != 0) {
      room.assign(kRoom * c.size, 0xEE);
      p.Define(c.column, room.data(), c.size, c.type);
    } else {
      uint16_t utf16 = OCI_UTF16ID;
      ASSERT_EQ(p.q->DefineList()[c.column]->AttrSet(&utf16, 0, OCI_ATTR_CHARSET_ID, &p.error), 0);
    }
    ReplyWriter two;
    two.Add(same);
    two.Add(fresh);
    two.m.Status(1403, kCursor, 4, kSelectCode, 0, "ORA-01403: no data found\n");
    p.Queue(two.m);
    p.buf.Mark();
    ASSERT_EQ(p.q->Fetch(&p.error, 2), 0) << p.error.LastMessage;
    for (uint32_t k = 0; k < 2; ++k) {
      SCOPED_TRACE("second fetch, row " + std::to_string(k));
      c.check(p, room, k, want[k][c.column]);
      EXPECT_EQ(p.buf.ind[c.column][k], 0);
      // The other columns as before.
      Row others = want[k];
      others[c.column] = Cell{Cell::Null, ""};
      p.buf.ind[c.column][k] = -1;
      p.buf.len[c.column][k] = 0;
      p.buf.rc[c.column][k] = 1405;
      ExpectRow(p.buf, k, others, k);
    }
  }
}

// Rows waiting in the row buffer are stored as the defines stand when they
// are delivered: an attribute set on a define after they came (no define
// made again, no request sent) gives them the new form.
TEST(NetRowReader, AnAttributeSetBetweenFetchesReachesBufferedRows) {
  const Row a = {{Cell::Value, "1"}, {Cell::Value, "1.5"}, {Cell::Value, "abc"}, {Cell::Value, "WXYZ"},
                 {Cell::Value, "\x78\x7A\x01\x01\x01\x01\x01"}, {Cell::Value, "7.25"}};
  const Row b = {{Cell::Value, "2"}, {Cell::Value, "2.5"}, {Cell::Value, "de"}, {Cell::Value, "Q"},
                 {Cell::Value, "\x78\x7B\x02\x02\x02\x02\x02"}, {Cell::Value, "-8.5"}};
  const Row c = {{Cell::Value, "3"}, {Cell::Value, "-0.5"}, {Cell::Value, "xyz1"}, {Cell::Value, "AB"},
                 {Cell::Value, "\x78\x7C\x03\x03\x03\x03\x03"}, {Cell::Value, "99"}};
  FetchPeer p(2);
  ReplyWriter w;
  for (const Row& r : {a, b, c}) w.Add(r);
  w.m.Status(1403, kCursor, 3, kSelectCode, 0, "ORA-01403: no data found\n");
  p.Queue(w.m);
  p.buf.Mark();
  ASSERT_EQ(p.q->Fetch(&p.error, 1), 0) << p.error.LastMessage;
  ExpectRow(p.buf, 0, a, 0);
  uint16_t utf16 = OCI_UTF16ID;
  ASSERT_EQ(p.q->DefineList()[cS]->AttrSet(&utf16, 0, OCI_ATTR_CHARSET_ID, &p.error), 0);
  p.buf.Mark();
  const int32_t status = p.q->Fetch(&p.error, 2);  // from the row buffer, no request
  ASSERT_TRUE(status == 0 || status == 100) << p.error.LastMessage;
  const Row* want[] = {&b, &c};
  for (uint32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE("buffered row " + std::to_string(k));
    const std::string& text = (*want[k])[cS].text;
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(p.buf.s[k])), std::u16string(text.begin(), text.end()));
    EXPECT_EQ(p.buf.ind[cS][k], 0);
  }
}

// Rows an execute brought are stored as the defines stand at the fetch: a
// define given UTF-16 by its attribute after the execute, or made again as
// another type, takes them in its new form.
TEST(NetRowReader, RowsOfAnExecuteTakeTheDefinesAsTheyStandAtTheFetch) {
  const Row a = {{Cell::Value, "-77"}, {Cell::Value, "1.5"}, {Cell::Value, "abcd"}, {Cell::Value, "WXYZ"},
                 {Cell::Value, "\x78\x7A\x01\x01\x01\x01\x01"}, {Cell::Value, "7.25"}};
  const Row b = {{Cell::Value, "2"}, {Cell::Null, ""}, {Cell::Value, "de"}, {Cell::Value, "Q"},
                 {Cell::Value, "\x78\x7B\x02\x02\x02\x02\x02"}, {Cell::Value, "-8.5"}};
  struct Case {
    const char* name;
    size_t rows;  // rows the execute brings, and the end
    bool wide;    // S given UTF-16; else N made again as a double
  } cases[] = {
      {"one row, text made UTF-16", 1, true},
      {"two rows, text made UTF-16", 2, true},
      {"one row, integer made a double", 1, false},
      {"two rows, integer made a double", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FetchPeer p(2);
    const Row* rows[] = {&a, &b};
    ReplyWriter w;
    for (size_t r = 0; r < c.rows; ++r) w.Add(*rows[r]);
    w.m.Status(1403, kCursor, uint32_t(c.rows), kSelectCode, 0, "ORA-01403: no data found\n");
    p.Queue(w.m);
    ASSERT_EQ(p.q->Execute(&p.error, 0, 0, 0), 0) << p.error.LastMessage;
    double room[2] = {0, 0};
    if (c.wide) {
      uint16_t utf16 = OCI_UTF16ID;
      ASSERT_EQ(p.q->DefineList()[cS]->AttrSet(&utf16, 0, OCI_ATTR_CHARSET_ID, &p.error), 0);
    } else {
      p.Define(cN, room, sizeof(double), SQLT_FLT);
    }
    p.buf.Mark();
    const int32_t status = p.q->Fetch(&p.error, 2);
    ASSERT_TRUE(status == 0 || status == 100) << p.error.LastMessage;
    for (uint32_t k = 0; k < c.rows; ++k) {
      SCOPED_TRACE("row " + std::to_string(k));
      Row others = *rows[k];
      const size_t changed = c.wide ? cS : cN;
      const std::string& text = (*rows[k])[changed].text;
      if (c.wide)
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(p.buf.s[k])),
                  std::u16string(text.begin(), text.end()));
      else
        EXPECT_EQ(room[k], std::stod(text));
      EXPECT_EQ(p.buf.ind[changed][k], 0);
      others[changed] = Cell{Cell::Null, ""};
      p.buf.ind[changed][k] = -1;
      p.buf.len[changed][k] = 0;
      p.buf.rc[changed][k] = 1405;
      ExpectRow(p.buf, k, others, k);
    }
  }
}

}  // namespace
}  // namespace kw::test
