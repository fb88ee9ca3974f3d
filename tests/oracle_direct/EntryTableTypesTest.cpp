// Scalar types through the entry-point table against the test server, the
// kinds the other end-to-end tests leave out: time stamps with time zones,
// year-to-month intervals, LONG RAW in pieces; and the end of a fetch, REF
// CURSOR outputs, implicit results, index-by tables out and in out, and
// error offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EntryTableServer.h"
#include "oracle/client/OraDateTime.h"
#include "oracle/client/OraInterval.h"
#include "oracle/direct/OraNetHandles.h"

namespace kw::test {
namespace {

TEST_F(EntryTableServer, TimeZonesAndYearToMonthIntervalsBothWays) {
  ASSERT_EQ(Run("CREATE TABLE etz_t (k NUMBER, tz TIMESTAMP WITH TIME ZONE, ym INTERVAL YEAR TO MONTH, "
                "ltz TIMESTAMP WITH LOCAL TIME ZONE)"),
            0)
      << Error();
  struct Case {
    const char* what;
    TBytes tz;  // 2024-02-29 12:15:16 UTC and its offset, as the descriptor holds it
    TBytes ym;
  } cases[] = {
      {"UTC, two years three months", {120, 124, 2, 29, 13, 16, 17, 0, 0, 0, 0, 20, 60}, {0x80, 0, 0, 2, 63}},
      {"negative interval", {120, 124, 2, 29, 13, 16, 17, 0x07, 0x5B, 0xCA, 0x00, 20, 60}, {0x7F, 0xFF, 0xFF, 0xFF, 57}},
  };
  void* ins = Prepare("INSERT INTO etz_t VALUES (:k, :tz, :ym, :ltz)");
  void* tz = Descriptor(OCI_DTYPE_TIMESTAMP_TZ);
  void* ym = Descriptor(OCI_DTYPE_INTERVAL_YM);
  void* ltz = Descriptor(OCI_DTYPE_TIMESTAMP_LTZ);
  int32_t k = 0;
  BindPos(ins, 1, &k, 4, SQLT_INT);
  BindPos(ins, 2, &tz, sizeof tz, SQLT_TIMESTAMP_TZ);
  BindPos(ins, 3, &ym, sizeof ym, SQLT_INTERVAL_YM);
  BindPos(ins, 4, &ltz, sizeof ltz, SQLT_TIMESTAMP_LTZ);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static_cast<TNetDateTimeDescriptor*>(tz)->Value().Image() = c.tz;
    static_cast<TNetIntervalDescriptor*>(ym)->Value().Image() = c.ym;
    // The same wall clock in the session's zone, without an offset.
    static_cast<TNetDateTimeDescriptor*>(ltz)->Value().Image() = TBytes(c.tz.begin(), c.tz.begin() + 11);
    ASSERT_EQ(Execute(ins), 0) << Error();
    ++k;
  }
  void* q = Prepare("SELECT tz, ym, ltz FROM etz_t ORDER BY k");
  ASSERT_EQ(Execute(q, 0), 0) << Error();
  void* gotTz = Descriptor(OCI_DTYPE_TIMESTAMP_TZ);
  void* gotYm = Descriptor(OCI_DTYPE_INTERVAL_YM);
  Define(q, 1, &gotTz, sizeof gotTz, SQLT_TIMESTAMP_TZ);
  Define(q, 2, &gotYm, sizeof gotYm, SQLT_INTERVAL_YM);
  void* gotLtz = Descriptor(OCI_DTYPE_TIMESTAMP_LTZ);
  Define(q, 3, &gotLtz, sizeof gotLtz, SQLT_TIMESTAMP_LTZ);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Fetch(q, 1), 0) << Error();
    const TBytes& image = static_cast<TNetDateTimeDescriptor*>(gotTz)->Value().Image();
    // The same instant (the date and time in UTC and the fraction).
    ASSERT_GE(image.size(), 11u);
    EXPECT_EQ(TBytes(image.begin(), image.begin() + 11), TBytes(c.tz.begin(), c.tz.begin() + 11));
    EXPECT_EQ(static_cast<TNetIntervalDescriptor*>(gotYm)->Value().Image(), c.ym);
    // (A time stamp without a fraction may come as its first seven bytes.)
    TBytes local = static_cast<TNetDateTimeDescriptor*>(gotLtz)->Value().Image();
    ASSERT_GE(local.size(), 7u);
    local.resize(11, 0);
    EXPECT_EQ(local, TBytes(c.tz.begin(), c.tz.begin() + 11));
  }
  // The end of the rows: no data, ORA-01403.
  EXPECT_EQ(Fetch(q, 1), OCI_NO_DATA);
  EXPECT_EQ(Code(), 1403);
  for (void* d : {tz, ym, ltz, gotTz, gotYm, gotLtz}) t.Call<oci8::OCIDescriptorFree>(d, ub4(0));
  for (void* h : {ins, q}) t.Call<oci8::OCIHandleFree>(h, OCI_HTYPE_STMT);
}

// Time stamps bound as the image that travels (7 bytes, or 11 with the
// nanoseconds), the rows of an array execute with a NULL among them, read
// back through descriptors; an image of another length is refused and the
// session goes on.
TEST_F(EntryTableServer, TimeStampImagesBoundWithoutDescriptors) {
  ASSERT_EQ(Run("CREATE TABLE eimg_t (k NUMBER, ts TIMESTAMP(6))"), 0) << Error();
  struct Row {
    const char* what;
    TBytes image;
  } rows[] = {
      {"whole seconds in 7 bytes", {120, 124, 2, 29, 13, 16, 17}},
      {"NULL", {}},
      {"the first microsecond", {100, 101, 1, 1, 1, 1, 1, 0x00, 0x00, 0x03, 0xE8}},
      {"the last microsecond", {199, 199, 12, 31, 24, 60, 60, 0x3B, 0x9A, 0xC6, 0x18}},
  };
  constexpr size_t kRows = sizeof rows / sizeof rows[0];
  uint8_t images[kRows][11] = {};
  ub2 lengths[kRows] = {};
  sb2 nulls[kRows] = {};
  int32_t keys[kRows] = {};
  for (size_t i = 0; i < kRows; ++i) {
    if (!rows[i].image.empty()) std::memcpy(images[i], rows[i].image.data(), rows[i].image.size());
    lengths[i] = ub2(rows[i].image.size());
    nulls[i] = rows[i].image.empty() ? -1 : 0;
    keys[i] = int32_t(i);
  }
  void* ins = Prepare("INSERT INTO eimg_t VALUES (:k, :ts)");
  BindPos(ins, 1, keys, 4, SQLT_INT);
  BindPos(ins, 2, images, 11, SQLT_DIRECT_TIMESTAMP_IMAGE, nulls, lengths);
  ASSERT_EQ(Execute(ins, ub4(kRows)), 0) << Error();

  void* q = Prepare("SELECT ts FROM eimg_t ORDER BY k");
  ASSERT_EQ(Execute(q, 0), 0) << Error();
  void* got = Descriptor(OCI_DTYPE_TIMESTAMP);
  sb2 gotNull = 0;
  Define(q, 1, &got, sizeof got, SQLT_TIMESTAMP, &gotNull);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(Fetch(q, 1), 0) << Error();
    if (r.image.empty()) {
      EXPECT_EQ(gotNull, -1);
      continue;
    }
    EXPECT_EQ(gotNull, 0);
    TBytes image = static_cast<TNetDateTimeDescriptor*>(got)->Value().Image();
    TBytes expected = r.image;
    image.resize(11, 0);
    expected.resize(11, 0);
    EXPECT_EQ(image, expected);
  }

  // An image neither 7 nor 11 bytes long: ORA-00932, and the next
  // execution runs.
  lengths[0] = 9;
  EXPECT_NE(Execute(ins, 1), 0);
  EXPECT_EQ(Code(), 932);
  lengths[0] = 7;
  keys[0] = 10;
  ASSERT_EQ(Execute(ins, 1), 0) << Error();
  t.Call<oci8::OCIDescriptorFree>(got, ub4(0));
  for (void* h : {ins, q}) t.Call<oci8::OCIHandleFree>(h, OCI_HTYPE_STMT);
}

// LONG RAW values in pieces through the callbacks of dynamic binds and defines.
using RawPieces = PiecewiseValue<std::vector<uint8_t>, 3000, 100>;

TEST_F(EntryTableServer, LongRawInPiecesThroughCallbacks) {
  ASSERT_EQ(Run("CREATE TABLE etlr_t (lr LONG RAW)"), 0) << Error();
  RawPieces p;
  for (int i = 0; i < 20000; ++i) p.source.push_back(uint8_t(i * 7 + i / 256));
  void* ins = Prepare("INSERT INTO etlr_t VALUES (:lr)");
  void* b = BindPos(ins, 1, nullptr, 2147483647, SQLT_LBI, nullptr, nullptr, 0, nullptr, OCI_DATA_AT_EXEC);
  using InBind = sb4 (*)(void*, void*, ub4, ub4, void**, ub4*, ub1*, void**);
  ASSERT_EQ(t.Call<oci8::OCIBindDynamic>(b, err, static_cast<void*>(&p), InBind(&RawPieces::In),
                                         static_cast<void*>(nullptr), static_cast<OCICallbackOutBind>(nullptr)),
            0);
  ASSERT_EQ(Execute(ins), 0) << Error();
  void* q = Prepare("SELECT lr FROM etlr_t");
  ASSERT_EQ(Execute(q, 0), 0) << Error();
  void* d = Define(q, 1, nullptr, 2147483647, SQLT_LBI, nullptr, nullptr, OCI_DYNAMIC_FETCH);
  ASSERT_EQ(t.Call<oci8::OCIDefineDynamic>(d, err, static_cast<void*>(&p), &RawPieces::Out), 0);
  ASSERT_EQ(Fetch(q, 1), 0) << Error();
  p.received.insert(p.received.end(), p.chunk, p.chunk + p.chunkLength);
  EXPECT_TRUE(p.received == p.source) << p.received.size() << " bytes back of " << p.source.size();
  for (void* h : {ins, q}) t.Call<oci8::OCIHandleFree>(h, OCI_HTYPE_STMT);
}

// A REF CURSOR out of a PL/SQL block becomes a statement handle the caller
// fetches from; its columns stay those it was opened with, whatever DDL ran
// before the block or runs before the caller reads them.
TEST_F(EntryTableServer, RefCursorOutputs) {
  ASSERT_EQ(Run("CREATE TABLE etrc_t (id NUMBER, name VARCHAR2(10))"), 0) << Error();
  ASSERT_EQ(Run("INSERT INTO etrc_t VALUES (1, 'one')"), 0) << Error();
  ASSERT_EQ(Run("INSERT INTO etrc_t VALUES (2, 'two')"), 0) << Error();
  struct Case {
    const char* what;
    const char* ddlAfterOpen;  // run once the block has opened the cursor
  } cases[] = {
      {"DDL before the block", nullptr},
      {"DDL after the open", "CREATE TABLE etrc_later (x NUMBER)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* block = Prepare("BEGIN OPEN :c FOR SELECT id, name FROM etrc_t WHERE id >= :low ORDER BY id; END;");
    void* cursor = nullptr;
    Alloc(&cursor, OCI_HTYPE_STMT);
    int32_t low = 1;
    BindPos(block, 1, &cursor, 0, SQLT_RSET);
    BindPos(block, 2, &low, 4, SQLT_INT);
    const sword status = Execute(block);
    if (status != 0) {
      const std::string error = Error();
      t.Call<oci8::OCIHandleFree>(cursor, OCI_HTYPE_STMT);
      t.Call<oci8::OCIHandleFree>(block, OCI_HTYPE_STMT);
      GTEST_SKIP() << "the test server does not open REF CURSORs in PL/SQL: " << error;
    }
    if (c.ddlAfterOpen) ASSERT_EQ(Run(c.ddlAfterOpen), 0) << Error();
    EXPECT_EQ(Attr<ub4>(cursor, OCI_HTYPE_STMT, OCI_ATTR_PARAM_COUNT), 2u);
    int32_t id[4] = {};
    char name[4][11] = {};
    Define(cursor, 1, id, 4, SQLT_INT);
    Define(cursor, 2, name, 11, SQLT_STR);
    EXPECT_EQ(Fetch(cursor, 4), OCI_NO_DATA) << Error();
    EXPECT_EQ(Attr<ub4>(cursor, OCI_HTYPE_STMT, OCI_ATTR_ROW_COUNT), 2u);
    EXPECT_EQ(id[0], 1);
    EXPECT_EQ(id[1], 2);
    EXPECT_STREQ(name[1], "two");
    for (void* h : {cursor, block}) t.Call<oci8::OCIHandleFree>(h, OCI_HTYPE_STMT);
  }
}

// A REF CURSOR column goes into a statement handle only: a define of text
// or of a cell holding another handle is refused with ORA-00932 (the buffer
// is never read as a handle), and the session goes on. The rows came with
// the execute (prefetched, in the column's own type) or with the fetch.
TEST_F(EntryTableServer, CursorColumnIntoOtherBuffersIsRefused) {
  const char* sql = "SELECT CURSOR(SELECT 7 FROM SYS.DUAL) FROM SYS.DUAL";
  struct Case {
    const char* what;
    ub2 type;
    bool cellHoldsErrorHandle;
    ub4 prefetch;
  } cases[] = {
      {"SQLT_CHR", SQLT_CHR, false, 10},
      {"SQLT_STR", SQLT_STR, false, 10},
      {"SQLT_AFC", SQLT_AFC, false, 10},
      {"SQLT_RSET into a cell holding an error handle, prefetched", SQLT_RSET, true, 10},
      {"SQLT_RSET into a cell holding an error handle", SQLT_RSET, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* q = Prepare(sql);
    ub4 prefetch = c.prefetch;
    ASSERT_EQ(t.Call<oci8::OCIAttrSet>(q, OCI_HTYPE_STMT, &prefetch, ub4(0), OCI_ATTR_PREFETCH_ROWS, err), 0);
    ASSERT_EQ(Execute(q, 0), 0) << Error();
    // Bytes that would be a wild pointer if read as one.
    alignas(8) unsigned char buffer[64];
    std::memset(buffer, 0x5A, sizeof buffer);
    if (c.cellHoldsErrorHandle) std::memcpy(buffer, &err, sizeof err);
    int16_t indicator = 0;
    Define(q, 1, buffer, c.type == SQLT_RSET ? 0 : sb4(sizeof buffer), c.type, &indicator);
    EXPECT_EQ(Fetch(q, 1), OCI_ERROR);
    EXPECT_EQ(Code(), 932) << Error();
    t.Call<oci8::OCIHandleFree>(q, OCI_HTYPE_STMT);
    // The reply was read whole: the session answers the next call.
    void* next = Prepare("SELECT 3 FROM SYS.DUAL");
    ASSERT_EQ(Execute(next, 0), 0) << Error();
    int32_t three = 0;
    Define(next, 1, &three, 4, SQLT_INT);
    EXPECT_EQ(Fetch(next, 1), 0) << Error();
    EXPECT_EQ(three, 3);
    t.Call<oci8::OCIHandleFree>(next, OCI_HTYPE_STMT);
  }
  // A statement handle takes the cursor, whose row then reads.
  void* q = Prepare(sql);
  ASSERT_EQ(Execute(q, 0), 0) << Error();
  void* cursor = nullptr;
  Alloc(&cursor, OCI_HTYPE_STMT);
  Define(q, 1, &cursor, 0, SQLT_RSET);
  ASSERT_EQ(Fetch(q, 1), 0) << Error();
  int32_t seven = 0;
  Define(cursor, 1, &seven, 4, SQLT_INT);
  EXPECT_EQ(Fetch(cursor, 1), 0) << Error();
  EXPECT_EQ(seven, 7);
  for (void* h : {cursor, q}) t.Call<oci8::OCIHandleFree>(h, OCI_HTYPE_STMT);
}

// A failing statement's error offset points at the fault in its text.
TEST_F(EntryTableServer, ErrorOffsetsPointIntoTheText) {
  struct Case {
    const char* sql;
    sb4 code;
    ub2 offset;
  } cases[] = {{"SELECT nosuch FROM DUAL", 904, 7}, {"SELECT 1 FROM nosuch_t", 942, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    void* bad = Prepare(c.sql);
    EXPECT_EQ(Execute(bad, 0), OCI_ERROR);
    EXPECT_EQ(Code(), c.code) << Error();
    const ub2 offset = Attr<ub2>(bad, OCI_HTYPE_STMT, OCI_ATTR_PARSE_ERROR_OFFSET);
    t.Call<oci8::OCIHandleFree>(bad, OCI_HTYPE_STMT);
    if (offset == 0) GTEST_SKIP() << "the test server sends no error offsets";
    EXPECT_EQ(offset, c.offset);
  }
}

// Implicit results of a PL/SQL block come back through OCIStmtGetNextResult,
// each a statement the caller fetches from.
TEST_F(EntryTableServer, ImplicitResults) {
  void* block = Prepare(
      "DECLARE c1 SYS_REFCURSOR; c2 SYS_REFCURSOR; BEGIN "
      "OPEN c1 FOR SELECT 1 FROM DUAL; DBMS_SQL.RETURN_RESULT(c1); "
      "OPEN c2 FOR SELECT 'x', 2 FROM DUAL; DBMS_SQL.RETURN_RESULT(c2); END;");
  const sword status = Execute(block);
  if (status != 0) {
    const std::string error = Error();
    t.Call<oci8::OCIHandleFree>(block, OCI_HTYPE_STMT);
    GTEST_SKIP() << "the test server returns no implicit results: " << error;
  }
  // The mode argument names the result by its index, as the data-access
  // layer passes it in Direct mode; past the last: no data.
  std::vector<ub4> columns;
  for (ub4 index = 0;; ++index) {
    ASSERT_LT(index, 3u);
    void* result = nullptr;
    ub4 type = 0;
    const sword next =
        t.Call<oci8::OCIStmtGetNextResult>(block, err, &result, &type, index);
    if (next == OCI_NO_DATA) break;
    ASSERT_EQ(next, 0) << Error();
    EXPECT_EQ(type, ub4(OCI_RESULT_TYPE_SELECT));
    columns.push_back(Attr<ub4>(result, OCI_HTYPE_STMT, OCI_ATTR_PARAM_COUNT));
    if (index == 0) {
      int32_t first = 0;
      Define(result, 1, &first, 4, SQLT_INT);
      ASSERT_EQ(Fetch(result, 1), 0) << Error();
      EXPECT_EQ(first, 1);
    }
  }
  EXPECT_EQ(columns, (std::vector<ub4>{1, 2}));
  t.Call<oci8::OCIHandleFree>(block, OCI_HTYPE_STMT);
}

// PL/SQL index-by tables out of a block (BULK COLLECT) and in and out again:
// the element count comes back in the current-elements cell.
TEST_F(EntryTableServer, IndexByTablesOutAndInOut) {
  ASSERT_EQ(Run("CREATE TABLE etib_t (id NUMBER, name VARCHAR2(10))"), 0) << Error();
  ASSERT_EQ(Run("INSERT INTO etib_t VALUES (1, 'one')"), 0) << Error();
  ASSERT_EQ(Run("INSERT INTO etib_t VALUES (2, 'two')"), 0) << Error();
  ASSERT_EQ(Run("INSERT INTO etib_t VALUES (3, 'three')"), 0) << Error();
  void* block = Prepare("BEGIN SELECT id, name BULK COLLECT INTO :ids, :names FROM etib_t ORDER BY id DESC; "
                        ":io := :src; END;");
  int32_t ids[5] = {};
  ub4 idCount = 0;
  char names[5][8] = {};
  ub2 nameLengths[5] = {};
  ub4 nameCount = 0;
  int32_t io[5] = {7, 8};
  ub4 ioCount = 2;
  int32_t src[5] = {40, 50, 60};
  ub4 srcCount = 3;
  BindPos(block, 1, ids, 4, SQLT_INT, nullptr, nullptr, 5, &idCount);
  BindPos(block, 2, names, 8, SQLT_CHR, nullptr, nameLengths, 5, &nameCount);
  BindPos(block, 3, io, 4, SQLT_INT, nullptr, nullptr, 5, &ioCount);
  BindPos(block, 4, src, 4, SQLT_INT, nullptr, nullptr, 5, &srcCount);
  ASSERT_EQ(Execute(block), 0) << Error();
  ASSERT_EQ(idCount, 3u);
  ASSERT_EQ(nameCount, 3u);
  EXPECT_EQ(ids[0], 3);
  EXPECT_EQ(ids[2], 1);
  EXPECT_EQ(std::string(names[0], nameLengths[0]), "three");
  EXPECT_EQ(std::string(names[2], nameLengths[2]), "one");
  ASSERT_EQ(ioCount, 3u);
  EXPECT_EQ(io[0], 40);
  EXPECT_EQ(io[2], 60);
  t.Call<oci8::OCIHandleFree>(block, OCI_HTYPE_STMT);
}

// The end of the rows is no data with ORA-01403: a query without rows (at
// its execute or its first fetch), and the fetch that passes the last row, the rows before it
// delivered; fetches after the end say the same.
TEST_F(EntryTableServer, EndOfRowsIsNoDataWith1403) {
  ASSERT_EQ(Run("CREATE TABLE eteor_t (n NUMBER)"), 0) << Error();
  void* empty = Prepare("SELECT n FROM eteor_t");
  int32_t n[5] = {};
  // (A server that reads the first rows ahead with the execute reports the
  // end there already.)
  const sword executed = Execute(empty, 0);
  if (executed != OCI_NO_DATA) {
    ASSERT_EQ(executed, 0) << Error();
    Define(empty, 1, n, 4, SQLT_INT);
    EXPECT_EQ(Fetch(empty, 1), OCI_NO_DATA);
  }
  EXPECT_EQ(Code(), 1403);
  EXPECT_EQ(Attr<ub4>(empty, OCI_HTYPE_STMT, OCI_ATTR_ROW_COUNT), 0u);

  ASSERT_EQ(Run("INSERT INTO eteor_t VALUES (1)"), 0) << Error();
  ASSERT_EQ(Run("INSERT INTO eteor_t VALUES (2)"), 0) << Error();
  ASSERT_EQ(Run("INSERT INTO eteor_t VALUES (3)"), 0) << Error();
  void* q = Prepare("SELECT n FROM eteor_t ORDER BY n");
  ASSERT_EQ(Execute(q, 0), 0) << Error();
  Define(q, 1, n, 4, SQLT_INT);
  EXPECT_EQ(Fetch(q, 2), 0) << Error();
  EXPECT_EQ(n[1], 2);
  EXPECT_EQ(Fetch(q, 5), OCI_NO_DATA);  // one row, then the end
  EXPECT_EQ(Code(), 1403);
  EXPECT_EQ(n[0], 3);
  EXPECT_EQ(Attr<ub4>(q, OCI_HTYPE_STMT, OCI_ATTR_ROW_COUNT), 3u);
  EXPECT_EQ(Fetch(q, 1), OCI_NO_DATA);
  for (void* h : {empty, q}) t.Call<oci8::OCIHandleFree>(h, OCI_HTYPE_STMT);
}

}  // namespace
}  // namespace kw::test
