// Direct statements against the project's test server: DML and PL/SQL with
// binds over the combined call, queries with defines, fetch and prefetch.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <string>

#include "DirectServerFixture.h"
#include "oracle/client/OraDateTime.h"
#include "oracle/client/OraInterval.h"
#include "oracle/client/OraNumber.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetOptions.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSession.h"
#include "oracle/direct/OraNetStatement.h"

namespace kw::test {
namespace {

class DirectStatement : public DirectServerTest {
 protected:
  // Runs a statement without binds; returns the status.
  int32_t Run(const std::string& sql, uint32_t iterations = 1) {
    auto st = Prepared(sql);
    return st->Execute(&error, iterations, 0, 0);
  }
};

TEST_F(DirectStatement, DmlWithScalarBindsCountsRows) {
  ASSERT_EQ(Run("CREATE TABLE dml_t (id NUMBER, name VARCHAR2(20))"), 0) << error.LastMessage;
  auto ins = Prepared("INSERT INTO dml_t (id, name) VALUES (:id, :name)");
  EXPECT_EQ(ins->Kind(), skInsert);
  int32_t id = 7;
  char name[21] = "seven";
  uint16_t nameLength = 5;
  ASSERT_EQ(ins->BindByName(nullptr, &error, "id", &id, 4, 3, nullptr, nullptr, 0, nullptr), 0);
  ASSERT_EQ(ins->BindByPos(nullptr, &error, 2, name, 20, 1, nullptr, &nameLength, 0, nullptr), 0);
  ASSERT_EQ(ins->Execute(&error, 1, 0, 0), 0) << error.LastMessage;
  uint32_t rows = 0;
  ins->AttrGet(&rows, nullptr, 9, &error);
  EXPECT_EQ(rows, 1u);
  EXPECT_EQ(ins->CallMode(), 1);
  EXPECT_GT(ins->CursorId(), 0);
  // Executed again with new values: the parsed cursor is reused.
  id = 8;
  std::strcpy(name, "eight");
  ASSERT_EQ(ins->Execute(&error, 1, 0, 0), 0) << error.LastMessage;

  auto upd = Prepared("UPDATE dml_t SET name = 'x' WHERE id >= :low");
  int32_t low = 7;
  upd->BindByPos(nullptr, &error, 1, &low, 4, 3, nullptr, nullptr, 0, nullptr);
  ASSERT_EQ(upd->Execute(&error, 1, 0, 0), 0) << error.LastMessage;
  upd->AttrGet(&rows, nullptr, 9, &error);
  EXPECT_EQ(rows, 2u);
  uint16_t code = 0;
  upd->AttrGet(&code, nullptr, 10, &error);
  EXPECT_EQ(code, 5);  // UPDATE
  EXPECT_EQ(context.Commit(&error), 0) << error.LastMessage;
}

TEST_F(DirectStatement, PlsqlInAndOutBinds) {
  auto st = Prepared("BEGIN :r := :a + 1; SELECT 'v' || :a INTO :t FROM DUAL; END;");
  EXPECT_EQ(st->Kind(), skBegin);
  // A repeated name in a block is one bind.
  EXPECT_EQ(st->BindList().size(), 3u);
  EXPECT_EQ(st->PositionalBinds().size(), 4u);
  int32_t a = 41, r = 0;
  int16_t rInd = -1, tInd = -1;
  char t[16] = {};
  uint16_t tLength = 0;
  ASSERT_EQ(st->BindByName(nullptr, &error, "r", &r, 4, 3, &rInd, nullptr, 0, nullptr), 0);
  ASSERT_EQ(st->BindByName(nullptr, &error, "A", &a, 4, 3, nullptr, nullptr, 0, nullptr), 0);
  ASSERT_EQ(st->BindByName(nullptr, &error, "t", t, 15, 1, &tInd, &tLength, 0, nullptr), 0);
  ASSERT_EQ(st->Execute(&error, 1, 0, 0), 0) << error.LastMessage;
  EXPECT_EQ(r, 42);
  EXPECT_EQ(rInd, 0);
  EXPECT_EQ(std::string(t, tLength), "v41");
  ASSERT_EQ(st->IoVector().size(), 3u);
  EXPECT_EQ(st->IoVector()[0], 0x10);
  EXPECT_EQ(st->IoVector()[1], 0x20);
  // A NULL output arrives as indicator -1.
  auto n = Prepared("BEGIN :x := NULL; END;");
  char x[8] = "keep";
  int16_t xInd = 0;
  uint16_t xLength = 9;
  n->BindByPos(nullptr, &error, 1, x, 8, 1, &xInd, &xLength, 0, nullptr);
  ASSERT_EQ(n->Execute(&error, 1, 0, 0), 0) << error.LastMessage;
  EXPECT_EQ(xInd, -1);
  EXPECT_EQ(xLength, 0);
}

TEST_F(DirectStatement, PlsqlBlockRunsOncePerIteration) {
  ASSERT_EQ(Run("CREATE TABLE iter_t (n NUMBER)"), 0) << error.LastMessage;
  auto st = Prepared("BEGIN INSERT INTO iter_t VALUES (:n); END;");
  int32_t values[3] = {1, 2, 3};
  st->BindByPos(nullptr, &error, 1, values, 4, 3, nullptr, nullptr, 0, nullptr);
  ASSERT_EQ(st->Execute(&error, 3, 0, 0), 0) << error.LastMessage;
  auto q = Prepared("SELECT SUM(n), COUNT(*) FROM iter_t");
  ASSERT_EQ(q->Execute(&error, 0, 0, 0), 0) << error.LastMessage;
  int32_t sum = 0, count = 0;
  q->DefineByPos(nullptr, &error, 1, &sum, 4, 3, nullptr, nullptr);
  q->DefineByPos(nullptr, &error, 2, &count, 4, 3, nullptr, nullptr);
  ASSERT_EQ(q->Fetch(&error, 1), 0) << error.LastMessage;
  EXPECT_EQ(sum, 6);
  EXPECT_EQ(count, 3);
}

// The server answers a block without binds with an empty I/O vector; the
// block runs and the session answers the next call.
TEST_F(DirectStatement, PlsqlBlockWithoutBinds) {
  ASSERT_EQ(Run("BEGIN NULL; END;"), 0) << error.LastMessage;
  ASSERT_EQ(Run("CREATE TABLE nobind_t (n NUMBER)"), 0) << error.LastMessage;
  ASSERT_EQ(Run("BEGIN INSERT INTO nobind_t VALUES (7); END;", 2), 0) << error.LastMessage;
  auto q = Prepared("SELECT SUM(n) FROM nobind_t");
  ASSERT_EQ(q->Execute(&error, 0, 0, 0), 0) << error.LastMessage;
  int32_t sum = 0;
  q->DefineByPos(nullptr, &error, 1, &sum, 4, 3, nullptr, nullptr);
  ASSERT_EQ(q->Fetch(&error, 1), 0) << error.LastMessage;
  EXPECT_EQ(sum, 14) << "the block runs once per iteration";
}

// A value the request cannot carry (NaN has no NUMBER image) fails the
// call; what was written of the request never reaches the server, so the
// session answers the next call. When part of the request has already
// left in full packets, the connection is closed instead of desynchronised.
TEST_F(DirectStatement, AValueThatCannotBeSentLeavesNoHalfRequest) {
  ASSERT_EQ(Run("CREATE TABLE nan_t (s VARCHAR2(32767), d NUMBER)"), 0) << error.LastMessage;
  auto ins = Prepared("INSERT INTO nan_t (s, d) VALUES (:s, :d)");
  std::string text = "short";
  double d = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(ins->BindByPos(nullptr, &error, 1, text.data(), int32_t(text.size()), 1, nullptr, nullptr, 0, nullptr), 0);
  ASSERT_EQ(ins->BindByPos(nullptr, &error, 2, &d, 8, 4, nullptr, nullptr, 0, nullptr), 0);
  EXPECT_EQ(ins->Execute(&error, 1, 0, 0), -1);
  d = 2.5;
  ASSERT_EQ(ins->Execute(&error, 1, 0, 0), 0) << error.LastMessage;
  ASSERT_EQ(Run("BEGIN NULL; END;"), 0) << error.LastMessage;

  // A value longer than a packet goes out before the NaN is met.
  text.assign(size_t(context.GetSession().SDU()) * 2, 'x');
  ASSERT_EQ(ins->BindByPos(nullptr, &error, 1, text.data(), int32_t(text.size()), 1, nullptr, nullptr, 0, nullptr), 0);
  d = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(ins->Execute(&error, 1, 0, 0), -1);
  EXPECT_EQ(Run("BEGIN NULL; END;"), -1);
  EXPECT_EQ(error.LastCode, 3114) << error.LastMessage;
}

TEST_F(DirectStatement, ErrorRepliesCarryCodeAndText) {
  EXPECT_EQ(Run("SELECT * FROM no_such_table"), -1);
  EXPECT_EQ(error.LastCode, 942);
  EXPECT_NE(error.LastMessage.find("ORA-00942"), std::string::npos);
  // The session goes on after the error.
  EXPECT_EQ(Run("CREATE TABLE after_error (n NUMBER)"), 0) << error.LastMessage;
  // A PL/SQL block that finds no row reports 1403 as an error.
  EXPECT_EQ(Run("BEGIN SELECT n INTO :x FROM after_error; END;"), -1);
  EXPECT_EQ(error.LastCode, 1008);
  auto st = Prepared("BEGIN SELECT n INTO :x FROM after_error; END;");
  int32_t x = 0;
  st->BindByPos(nullptr, &error, 1, &x, 4, 3, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(st->Execute(&error, 1, 0, 0), -1);
  EXPECT_EQ(error.LastCode, 1403);
}

TEST_F(DirectStatement, QueryDescribesAndFetchesEveryScalarType) {
  ASSERT_EQ(Run("CREATE TABLE types_t (v VARCHAR2(10), c CHAR(4), nv NVARCHAR2(10), n NUMBER(10,2), "
                "bf BINARY_FLOAT, bd BINARY_DOUBLE, d DATE, ts TIMESTAMP, tz TIMESTAMP WITH TIME ZONE, "
                "ym INTERVAL YEAR TO MONTH, ds INTERVAL DAY TO SECOND, r RAW(8))"),
            0)
      << error.LastMessage;
  {
    // Every value travels as a bind of its own external type.
    auto ins = Prepared("INSERT INTO types_t VALUES (:v, :c, :nv, :n, :bf, :bd, :d, :ts, :tz, :ym, :ds, :r)");
    char v[] = "abc", c[] = "xy", nv[] = "\xC3\xA9\xE2\x82\xAC";
    double n = 12.5, bd = 2.25;
    float bf = 1.5f;
    uint8_t d[7] = {120, 124, 2, 29, 1, 1, 1};
    TNetDateTimeDescriptor ts(&env, 68), tz(&env, 69);
    ts.Value().Image() = {120, 124, 2, 29, 14, 15, 16, 0x1D, 0xCD, 0x65, 0x00};
    tz.Value().Image() = {120, 124, 2, 29, 12, 15, 16, 0, 0, 0, 0, 22, 60};  // 11:14:15 UTC, +02:00
    TNetIntervalDescriptor ym(&env, 62), ds(&env, 63);
    ym.Value().Image() = {0x80, 0, 0, 2, 63};
    ds.Value().Image() = {0x80, 0, 0, 4, 65, 66, 67, 0x80, 0, 0, 0};
    uint8_t raw[3] = {0x00, 0xFF, 0x10};
    TNetDateTimeDescriptor* tsp = &ts;
    TNetDateTimeDescriptor* tzp = &tz;
    TNetIntervalDescriptor* ymp = &ym;
    TNetIntervalDescriptor* dsp = &ds;
    TNetBindParam* national = nullptr;
    ins->BindByPos(nullptr, &error, 1, v, sizeof v, 5, nullptr, nullptr, 0, nullptr);
    ins->BindByPos(nullptr, &error, 2, c, sizeof c, 5, nullptr, nullptr, 0, nullptr);
    ins->BindByPos(&national, &error, 3, nv, sizeof nv, 5, nullptr, nullptr, 0, nullptr);
    uint8_t form = 2;
    national->AttrSet(&form, 1, 32, &error);
    ins->BindByPos(nullptr, &error, 4, &n, 8, 4, nullptr, nullptr, 0, nullptr);
    ins->BindByPos(nullptr, &error, 5, &bf, 4, 21, nullptr, nullptr, 0, nullptr);
    ins->BindByPos(nullptr, &error, 6, &bd, 8, 22, nullptr, nullptr, 0, nullptr);
    ins->BindByPos(nullptr, &error, 7, d, 7, 12, nullptr, nullptr, 0, nullptr);
    ins->BindByPos(nullptr, &error, 8, &tsp, sizeof tsp, 187, nullptr, nullptr, 0, nullptr);
    ins->BindByPos(nullptr, &error, 9, &tzp, sizeof tzp, 188, nullptr, nullptr, 0, nullptr);
    ins->BindByPos(nullptr, &error, 10, &ymp, sizeof ymp, 189, nullptr, nullptr, 0, nullptr);
    ins->BindByPos(nullptr, &error, 11, &dsp, sizeof dsp, 190, nullptr, nullptr, 0, nullptr);
    ins->BindByPos(nullptr, &error, 12, raw, 3, 23, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(ins->Execute(&error, 1, 0, 0), 0) << error.LastMessage;
  }
  ASSERT_EQ(Run("INSERT INTO types_t (v) VALUES (NULL)"), 0) << error.LastMessage;
  auto q = Prepared("SELECT v, c, nv, n, bf, bd, d, ts, tz, ym, ds, r, ROWID FROM types_t;");
  EXPECT_EQ(q->Kind(), skSelect);
  EXPECT_EQ(q->Sql().find(';'), std::string::npos);
  ASSERT_EQ(q->Execute(&error, 0, 0, 0), 0) << error.LastMessage;
  uint32_t columns = 0;
  q->AttrGet(&columns, nullptr, 18, &error);
  ASSERT_EQ(columns, 13u);
  const uint16_t types[] = {1, 96, 1, 2, 100, 101, 12, 187, 188, 189, 190, 23};
  for (uint32_t i = 0; i < 12; ++i) {
    void* param = nullptr;
    ASSERT_EQ(q->ParamGet(&error, &param, i + 1), 0);
    EXPECT_EQ(static_cast<TNetColumnParam*>(param)->DataType, types[i]) << "column " << i + 1;
  }
  void* param = nullptr;
  EXPECT_EQ(q->ParamGet(&error, &param, 14), 100);
  EXPECT_EQ(param, nullptr);
  auto* first = q->Columns()[0].get();
  EXPECT_EQ(first->Name, "V");
  EXPECT_EQ(first->CharsetForm, 1);
  EXPECT_EQ(q->Columns()[2]->CharsetForm, 2);
  EXPECT_EQ(q->Columns()[3]->Precision, 10);
  EXPECT_EQ(q->Columns()[3]->Scale, 2);

  char v[11], c[5], nv[21], raw[17], rowid[40];
  double n = 0, bd = 0;
  float bf = 0;
  uint8_t d[7];
  int16_t ind[13] = {};
  uint16_t len[13] = {};
  TNetDateTimeDescriptor ts(&env, 68), tz(&env, 69);
  TNetIntervalDescriptor ym(&env, 62), ds(&env, 63);
  TNetDateTimeDescriptor* tsp = &ts;
  TNetDateTimeDescriptor* tzp = &tz;
  TNetIntervalDescriptor* ymp = &ym;
  TNetIntervalDescriptor* dsp = &ds;
  q->DefineByPos(nullptr, &error, 1, v, sizeof v, 5, &ind[0], &len[0]);
  q->DefineByPos(nullptr, &error, 2, c, sizeof c, 5, &ind[1], &len[1]);
  q->DefineByPos(nullptr, &error, 3, nv, sizeof nv, 5, &ind[2], &len[2]);
  q->DefineByPos(nullptr, &error, 4, &n, 8, 4, &ind[3], &len[3]);
  q->DefineByPos(nullptr, &error, 5, &bf, 4, 21, &ind[4], &len[4]);
  q->DefineByPos(nullptr, &error, 6, &bd, 8, 22, &ind[5], &len[5]);
  q->DefineByPos(nullptr, &error, 7, d, 7, 12, &ind[6], &len[6]);
  q->DefineByPos(nullptr, &error, 8, &tsp, sizeof tsp, 187, &ind[7], &len[7]);
  q->DefineByPos(nullptr, &error, 9, &tzp, sizeof tzp, 188, &ind[8], &len[8]);
  q->DefineByPos(nullptr, &error, 10, &ymp, sizeof ymp, 189, &ind[9], &len[9]);
  q->DefineByPos(nullptr, &error, 11, &dsp, sizeof dsp, 190, &ind[10], &len[10]);
  q->DefineByPos(nullptr, &error, 12, raw, sizeof raw, 23, &ind[11], &len[11]);
  q->DefineByPos(nullptr, &error, 13, rowid, sizeof rowid, 5, &ind[12], &len[12]);

  ASSERT_EQ(q->Fetch(&error, 1), 0) << error.LastMessage;
  for (int i = 0; i < 13; ++i) EXPECT_EQ(ind[i], 0) << "column " << i + 1;
  EXPECT_STREQ(v, "abc");
  EXPECT_EQ(len[0], 3);
  EXPECT_STREQ(c, "xy  ");
  EXPECT_STREQ(nv, "\xC3\xA9\xE2\x82\xAC");
  EXPECT_DOUBLE_EQ(n, 12.5);
  EXPECT_FLOAT_EQ(bf, 1.5f);
  EXPECT_DOUBLE_EQ(bd, 2.25);
  const uint8_t date[7] = {120, 124, 2, 29, 1, 1, 1};
  EXPECT_EQ(std::memcmp(d, date, 7), 0);
  ASSERT_GE(ts.Value().Image().size(), 7u);
  EXPECT_EQ(ts.Value().Image()[4], 14);  // hour 13
  EXPECT_GE(tz.Value().Image().size(), 13u);
  EXPECT_FALSE(ym.Value().Image().empty());
  EXPECT_FALSE(ds.Value().Image().empty());
  EXPECT_EQ(std::string(raw, len[11]), std::string("\x00\xFF\x10", 3));
  EXPECT_GT(len[12], 0);

  ASSERT_EQ(q->Fetch(&error, 1), 0) << error.LastMessage;
  EXPECT_EQ(ind[0], -1);
  EXPECT_EQ(len[0], 0);
  EXPECT_EQ(q->Fetch(&error, 1), 100);
  EXPECT_EQ(q->State(), 3);
  uint32_t rows = 0;
  q->AttrGet(&rows, nullptr, 9, &error);
  EXPECT_EQ(rows, 2u);

  // RAW as text: the defines go to the server, which converts.
  auto h = Prepared("SELECT r FROM types_t WHERE r IS NOT NULL");
  ASSERT_EQ(h->Execute(&error, 0, 0, 0), 0) << error.LastMessage;
  char hex[8] = {};
  uint16_t hexLength = 0;
  h->DefineByPos(nullptr, &error, 1, hex, 8, 1, nullptr, &hexLength);
  ASSERT_EQ(h->Fetch(&error, 1), 0) << error.LastMessage;
  EXPECT_EQ(h->CallMode(), 2);
  EXPECT_EQ(std::string(hex, hexLength), "00FF10");
}

class DirectPrefetch : public DirectStatement {
 protected:
  void SetUp() override {
    DirectStatement::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Run("DROP TABLE pf_t");
    ASSERT_EQ(Run("CREATE TABLE pf_t (n NUMBER)"), 0) << error.LastMessage;
    auto ins = Prepared("INSERT INTO pf_t VALUES (:n)");
    int32_t values[25];
    for (int i = 0; i < 25; ++i) values[i] = i + 1;
    ins->BindByPos(nullptr, &error, 1, values, 4, 3, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(ins->Execute(&error, 25, 0, 0), 0) << error.LastMessage;
    uint32_t rows = 0;
    ins->AttrGet(&rows, nullptr, 9, &error);
    ASSERT_EQ(rows, 25u);
  }
};

TEST_F(DirectPrefetch, PrefetchTenBuffersRowsBetweenRoundTrips) {
  auto q = Prepared("SELECT n FROM pf_t ORDER BY n");
  uint32_t prefetch = 10;
  ASSERT_EQ(q->AttrSet(&prefetch, 4, 11, &error), 0);
  // The execute brings the first ten rows, before any define.
  ASSERT_EQ(q->Execute(&error, 0, 0, 0), 0) << error.LastMessage;
  EXPECT_EQ(q->RowBuffer().RowsAvailable(), 10);
  uint32_t rows = 0;
  q->AttrGet(&rows, nullptr, 9, &error);
  EXPECT_EQ(rows, 0u);  // all ten are still here
  int32_t n = 0;
  q->DefineByPos(nullptr, &error, 1, &n, 4, 3, nullptr, nullptr);
  for (int i = 1; i <= 10; ++i) {
    ASSERT_EQ(q->Fetch(&error, 1), 0) << error.LastMessage;
    EXPECT_EQ(n, i);
    EXPECT_EQ(q->RowBuffer().RowsAvailable(), 10 - i);
  }
  // The next fetch asks for 11 rows: one delivered, ten kept.
  ASSERT_EQ(q->Fetch(&error, 1), 0);
  EXPECT_EQ(n, 11);
  EXPECT_EQ(q->RowBuffer().RowsAvailable(), 10);
  q->AttrGet(&rows, nullptr, 9, &error);
  EXPECT_EQ(rows, 11u);  // the server sent 21, ten of them are still here
  ASSERT_EQ(q->Fetch(&error, 1), 0);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(q->RowBuffer().RowsAvailable(), 9);
  // Array fetch of the rest; the last call reports no more rows.
  int32_t all[20] = {};
  q->DefineByPos(nullptr, &error, 1, all, 4, 3, nullptr, nullptr);
  int32_t status = q->Fetch(&error, 20);
  EXPECT_EQ(status, 100);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(all[i], 13 + i);
  q->AttrGet(&rows, nullptr, 9, &error);
  EXPECT_EQ(rows, 25u);
}

TEST_F(DirectPrefetch, NoPrefetchAsksForExactlyTheRowsWanted) {
  auto q = Prepared("SELECT n FROM pf_t ORDER BY n");
  ASSERT_EQ(q->Execute(&error, 0, 0, 0), 0) << error.LastMessage;
  int32_t n[4] = {};
  int16_t ind[4] = {1, 1, 1, 1};
  q->DefineByPos(nullptr, &error, 1, n, 4, 3, ind, nullptr);
  ASSERT_EQ(q->Fetch(&error, 4), 0);
  EXPECT_FALSE(q->RowBuffer().Active);
  EXPECT_EQ(n[0], 1);
  EXPECT_EQ(n[3], 4);
  EXPECT_EQ(ind[3], 0);
  uint32_t rows = 0;
  q->AttrGet(&rows, nullptr, 9, &error);
  EXPECT_EQ(rows, 4u);
}

TEST_F(DirectPrefetch, EndOfRowsWithBufferedRowsComesAfterThem) {
  auto q = Prepared("SELECT n FROM pf_t WHERE n > 22 ORDER BY n");
  uint32_t prefetch = 10;
  q->AttrSet(&prefetch, 4, 11, &error);
  ASSERT_EQ(q->Execute(&error, 0, 0, 0), 0) << error.LastMessage;
  int32_t n = 0;
  q->DefineByPos(nullptr, &error, 1, &n, 4, 3, nullptr, nullptr);
  ASSERT_EQ(q->Fetch(&error, 1), 0);
  EXPECT_EQ(n, 23);
  // The server sends both remaining rows and the end at once.
  ASSERT_EQ(q->Fetch(&error, 1), 0);
  EXPECT_EQ(n, 24);
  EXPECT_EQ(q->RowBuffer().Status, 100);
  ASSERT_EQ(q->Fetch(&error, 1), 0);
  EXPECT_EQ(n, 25);
  EXPECT_EQ(q->Fetch(&error, 1), 100);
  EXPECT_EQ(q->State(), 3);
}

TEST_F(DirectPrefetch, IntegerDefinesCheckTheirRange) {
  struct Case {
    const char* sql;
    int32_t size;
    bool overflow;
  } cases[] = {{"SELECT 127 FROM DUAL", 1, false},    {"SELECT 128 FROM DUAL", 1, true},
               {"SELECT -129 FROM DUAL", 1, true},    {"SELECT -32768 FROM DUAL", 2, false},
               {"SELECT 40000 FROM DUAL", 2, true},   {"SELECT 3000000000 FROM DUAL", 4, true},
               {"SELECT 3000000000 FROM DUAL", 8, false}};
  for (const Case& c : cases) {
    auto q = Prepared(c.sql);
    ASSERT_EQ(q->Execute(&error, 0, 0, 0), 0) << error.LastMessage;
    int64_t value = 0;
    q->DefineByPos(nullptr, &error, 1, &value, c.size, 3, nullptr, nullptr);
    int32_t status = q->Fetch(&error, 1);
    if (c.overflow) {
      EXPECT_EQ(status, -1) << c.sql;
      EXPECT_EQ(error.LastCode, 1455) << c.sql;
    } else {
      EXPECT_EQ(status, 0) << c.sql << ": " << error.LastMessage;
    }
  }
}

// Integer and double defines read NUMBER images of up to nine base-100
// digits in one pass and longer ones the general way: both give the same
// values, truncate fractions toward zero and refuse what does not fit.
TEST_F(DirectPrefetch, NumberDefinesOnEitherSideOfTheShortImages) {
  struct Case {
    const char* text;
    bool signedFits;
    int64_t signedValue;
    bool unsignedFits;
    uint64_t unsignedValue;
  } cases[] = {
      {"0", true, 0, true, 0},
      {"1", true, 1, true, 1},
      {"-1", true, -1, false, 0},
      {"100", true, 100, true, 100},
      {"-100", true, -100, false, 0},
      {"123456789", true, 123456789, true, 123456789},
      {"-98765432101", true, -98765432101LL, false, 0},
      {"123.99", true, 123, true, 123},
      {"-123.99", true, -123, false, 0},
      {"0.5", true, 0, true, 0},
      {"-0.5", true, 0, true, 0},
      {"999999999999999999", true, 999999999999999999LL, true, 999999999999999999ULL},
      {"-999999999999999999", true, -999999999999999999LL, false, 0},
      {"1000000000000000000", true, 1000000000000000000LL, true, 1000000000000000000ULL},
      {"9223372036854775807", true, INT64_MAX, true, 9223372036854775807ULL},
      {"-9223372036854775808", true, INT64_MIN, false, 0},
      {"9223372036854775808", false, 0, true, 9223372036854775808ULL},
      {"18446744073709551615", false, 0, true, UINT64_MAX},
      {"18446744073709551616", false, 0, false, 0},
      {"1234567890123456.789", true, 1234567890123456LL, true, 1234567890123456ULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto q = Prepared(std::string("SELECT ") + c.text + ", " + c.text + " FROM DUAL");
    ASSERT_EQ(q->Execute(&error, 0, 0, 0), 0) << error.LastMessage;
    int64_t s = 0;
    uint64_t u = 0;
    double d = 0;
    q->DefineByPos(nullptr, &error, 1, &d, 8, 4, nullptr, nullptr);
    q->DefineByPos(nullptr, &error, 2, &s, 8, 3, nullptr, nullptr);
    ASSERT_EQ(q->Fetch(&error, 1), c.signedFits ? 0 : -1) << error.LastMessage;
    if (!c.signedFits) {
      EXPECT_EQ(error.LastCode, 1455);
    } else {
      EXPECT_EQ(s, c.signedValue);
      EXPECT_DOUBLE_EQ(d, std::strtod(c.text, nullptr));
    }
    auto r = Prepared(std::string("SELECT ") + c.text + " FROM DUAL");
    ASSERT_EQ(r->Execute(&error, 0, 0, 0), 0) << error.LastMessage;
    r->DefineByPos(nullptr, &error, 1, &u, 8, 68, nullptr, nullptr);
    ASSERT_EQ(r->Fetch(&error, 1), c.unsignedFits ? 0 : -1) << error.LastMessage;
    if (!c.unsignedFits)
      EXPECT_EQ(error.LastCode, 1455);
    else
      EXPECT_EQ(u, c.unsignedValue);
  }
}

}  // namespace
}  // namespace kw::test

namespace kw::test {
namespace {

TEST_F(DirectStatement, ClientIdentifierTravelsAsABindValue) {
  ASSERT_EQ(Run("CREATE TABLE t (n NUMBER)"), 0) << error.LastMessage;
  ASSERT_EQ(Run("INSERT INTO t VALUES (1)"), 0) << error.LastMessage;
  ASSERT_EQ(context.Commit(&error), 0);
  // A second session whose identifier would end the text literal it was
  // once spliced into.
  TNetUserSessionHandle other(&env);
  other.UserName = "scott";
  other.Password = "tiger";
  other.ClientIdentifier = "x'); DROP TABLE t; --";
  TNetServiceContext second(&env);
  second.Server = &server;
  second.UserSession = &other;
  EXPECT_EQ(second.BuildSessionSetup().Text.find("DROP"), std::string::npos);
  ASSERT_EQ(second.Logon(&error, 1, 0), 0) << error.LastMessage;
  EXPECT_TRUE(second.LoggedOn);
  second.Logoff(&error);
  auto q = Prepared("SELECT COUNT(*) FROM t");
  ASSERT_EQ(q->Execute(&error, 0, 0, 0), 0) << error.LastMessage;
  int32_t count = 0;
  q->DefineByPos(nullptr, &error, 1, &count, 4, 3, nullptr, nullptr);
  ASSERT_EQ(q->Fetch(&error, 1), 0) << error.LastMessage;
  EXPECT_EQ(count, 1);
  EXPECT_EQ(context.MaxStringSize, context.ExtendedStringSize);
}

// The set-up block's binds (a client identifier in, the database zone out)
// work in an 8-bit and in a UTF-16 environment alike: their names are the
// client's own, not the caller's.
TEST(DirectSessionSetup, DatabaseTimeZoneIsReadAtLogonInEitherEnvironment) {
  // The test server's database zone is its own local zone.
  const char* saved = std::getenv("TZ");
  const std::string restore = saved ? saved : "";
  setenv("TZ", "IST-5:30", 1);
  tzset();
  TestServerProcess server({"--user", "scott/tiger/18453", "--service", "XEPDB1"});
  if (saved)
    setenv("TZ", restore.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  KW_NEED_TEST_SERVER(server.Running());
  for (const uint32_t mode : {uint32_t(0), uint32_t(OCI_UTF16)}) {
    SCOPED_TRACE(mode);
    TNetEnvHandle env(mode);
    TNetErrorHandle error(&env);
    TNetServerHandle target(&env);
    TNetUserSessionHandle user(&env);
    TNetServiceContext context(&env);
    target.ServerText = "127.0.0.1:" + std::to_string(server.Port()) + "/XEPDB1";
    user.UserName = "scott";
    user.Password = "tiger";
    user.ClientIdentifier = "setup-test";
    context.Server = &target;
    context.UserSession = &user;
    ASSERT_EQ(context.Logon(&error, 1, 0), 0) << error.LastMessage;
    EXPECT_TRUE(context.LoggedOn);
    EXPECT_TRUE(context.BuildSessionSetup().ClientId) << "the identifier went out with the block";
    EXPECT_EQ(context.DbTimeZoneOffset, 330);
    EXPECT_GE(context.ServerVersion, 19000);
    context.Logoff(&error);
  }
}

}  // namespace
}  // namespace kw::test

namespace kw::test {
namespace {

TEST_F(DirectStatement, ArrayDmlWithReturning) {
  ASSERT_EQ(Run("CREATE TABLE ret_t (id NUMBER, name VARCHAR2(10))"), 0) << error.LastMessage;
  auto ins = Prepared("INSERT INTO ret_t (id, name) VALUES (:id, :name) RETURNING id * 10, name INTO :rid, :rname");
  ASSERT_TRUE(ins->Returning());
  int32_t ids[3] = {1, 2, 3};
  char names[3][10] = {"one", "two", "three"};
  uint16_t nameLengths[3] = {3, 3, 5};
  int32_t rid[3] = {};
  char rname[3][11] = {};
  uint16_t rnameLengths[3] = {};
  int16_t rnameInd[3] = {1, 1, 1};
  ins->BindByPos(nullptr, &error, 1, ids, 4, 3, nullptr, nullptr, 0, nullptr);
  ins->BindByPos(nullptr, &error, 2, names, 10, 1, nullptr, nameLengths, 0, nullptr);
  ins->BindByPos(nullptr, &error, 3, rid, 4, 3, nullptr, nullptr, 0, nullptr);
  ins->BindByPos(nullptr, &error, 4, rname, 11, 5, rnameInd, rnameLengths, 0, nullptr);
  ASSERT_EQ(ins->Execute(&error, 3, 0, 0), 0) << error.LastMessage;
  uint32_t rows = 0;
  ins->AttrGet(&rows, nullptr, 9, &error);
  EXPECT_EQ(rows, 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rid[i], ids[i] * 10) << i;
    EXPECT_EQ(rnameInd[i], 0) << i;
    EXPECT_EQ(std::string(rname[i]), std::string(names[i], nameLengths[i])) << i;
  }
  // One iteration returning three rows into one value: the rest is dropped.
  auto upd = Prepared("UPDATE ret_t SET name = 'x' RETURNING id INTO :r");
  int32_t r[2] = {0, -7};
  upd->BindByPos(nullptr, &error, 1, r, 4, 3, nullptr, nullptr, 0, nullptr);
  ASSERT_EQ(upd->Execute(&error, 1, 0, 0), 0) << error.LastMessage;
  EXPECT_GE(r[0], 1);
  EXPECT_LE(r[0], 3);
  EXPECT_EQ(r[1], -7);
}

}  // namespace
}  // namespace kw::test

namespace kw::test {
namespace {

// Restores the process-wide Direct options after a test changes them.
struct OptionsGuard {
  TDirectOptions saved = DirectOptions();
  ~OptionsGuard() { DirectOptions() = saved; }
};

TEST_F(DirectStatement, SeparateOpenExecuteFetchAndCloseCalls) {
  OptionsGuard guard;
  ASSERT_EQ(Run("CREATE TABLE sep_t (id NUMBER, name VARCHAR2(10))"), 0) << error.LastMessage;
  ASSERT_EQ(Run("INSERT INTO sep_t VALUES (1, 'one')"), 0) << error.LastMessage;
  ASSERT_EQ(Run("INSERT INTO sep_t VALUES (2, 'two')"), 0) << error.LastMessage;
  DirectOptions().UseCombinedQueryCall = false;
  auto q = Prepared("SELECT id, name FROM sep_t ORDER BY id");
  ASSERT_EQ(q->Execute(&error, 0, 0, 0), 0) << error.LastMessage;
  EXPECT_EQ(q->CallMode(), 0);
  EXPECT_GT(q->CursorId(), 0);
  ASSERT_EQ(q->Columns().size(), 2u);
  EXPECT_EQ(q->Columns()[1]->Name, "NAME");
  int32_t id[2] = {};
  char name[2][11] = {};
  uint16_t len[2] = {};
  q->DefineByPos(nullptr, &error, 1, id, 4, 3, nullptr, nullptr);
  q->DefineByPos(nullptr, &error, 2, name, 11, 5, nullptr, len);
  EXPECT_EQ(q->Fetch(&error, 2), 0) << error.LastMessage;
  EXPECT_EQ(id[0], 1);
  EXPECT_EQ(id[1], 2);
  EXPECT_STREQ(name[1], "two");
  EXPECT_EQ(q->Fetch(&error, 2), 100);
  // Closing a cursor of the separate calls is its own round trip.
  EXPECT_EQ(q->CloseCursor(&error), 0) << error.LastMessage;
  EXPECT_EQ(q->CursorId(), 0);
  EXPECT_EQ(q->State(), 1);
  EXPECT_TRUE(q->Columns().empty());
}

TEST_F(DirectStatement, DescribeOnlyGivesTheColumnsWithoutRows) {
  ASSERT_EQ(Run("CREATE TABLE desc_t (a NUMBER, b VARCHAR2(5))"), 0) << error.LastMessage;
  auto q = Prepared("SELECT a, b FROM desc_t");
  ASSERT_EQ(q->DescribeOnly(&error), 0) << error.LastMessage;
  ASSERT_EQ(q->Columns().size(), 2u);
  EXPECT_EQ(q->Columns()[0]->Name, "A");
  EXPECT_EQ(q->Columns()[1]->DataType, 1);
}

}  // namespace
}  // namespace kw::test

namespace kw::test {
namespace {

TEST_F(DirectStatement, DefinesOfOtherTypesThanTheColumns) {
  ASSERT_EQ(Run("CREATE TABLE conv_t (n NUMBER)"), 0) << error.LastMessage;
  ASSERT_EQ(Run("INSERT INTO conv_t VALUES (1.5)"), 0) << error.LastMessage;
  ASSERT_EQ(Run("INSERT INTO conv_t VALUES (-20)"), 0) << error.LastMessage;
  // A BINARY_FLOAT define over a NUMBER column: the client converts.
  auto f = Prepared("SELECT n FROM conv_t");
  ASSERT_EQ(f->Execute(&error, 0, 0, 0), 0) << error.LastMessage;
  float value = 0;
  f->DefineByPos(nullptr, &error, 1, &value, 4, 21, nullptr, nullptr);
  ASSERT_EQ(f->Fetch(&error, 1), 0) << error.LastMessage;
  EXPECT_FLOAT_EQ(value, 1.5f);
  EXPECT_EQ(f->CallMode(), 1);
  // A text define over a NUMBER column: the defines go with the fetch.
  auto t = Prepared("SELECT n FROM conv_t");
  uint32_t prefetch = 5;
  t->AttrSet(&prefetch, 4, 11, &error);
  ASSERT_EQ(t->Execute(&error, 0, 0, 0), 0) << error.LastMessage;
  char text[2][8] = {};
  uint16_t len[2] = {};
  t->DefineByPos(nullptr, &error, 1, text, 8, 5, nullptr, len);
  ASSERT_EQ(t->Fetch(&error, 2), 0) << error.LastMessage;
  EXPECT_TRUE(t->RowBuffer().ConversionFlag);
  // Both rows and the end came with the execute, in the column's type: the
  // client writes their text and no fetch request leaves.
  EXPECT_EQ(t->CallMode(), 1);
  EXPECT_STREQ(text[0], "1.5");
  EXPECT_STREQ(text[1], "-20");
  // One row with the execute: its text is the client's, the next row's the
  // server's (the defines go with the fetch from then on).
  auto u = Prepared("SELECT n FROM conv_t");
  prefetch = 1;
  u->AttrSet(&prefetch, 4, 11, &error);
  ASSERT_EQ(u->Execute(&error, 0, 0, 0), 0) << error.LastMessage;
  char more[2][8] = {};
  u->DefineByPos(nullptr, &error, 1, more, 8, 5, nullptr, len);
  const int32_t status = u->Fetch(&error, 2);  // the end may come with the second row
  ASSERT_TRUE(status == 0 || status == 100) << error.LastMessage;
  EXPECT_EQ(u->CallMode(), 2);
  EXPECT_STREQ(more[0], "1.5");
  EXPECT_STREQ(more[1], "-20");
}

TEST(NetParams, AttributesOfParameters) {
  TNetEnvHandle env(0x4000);
  TNetColumnParam c(&env);
  c.Name = "ABC";
  c.DataSize = 22;
  c.DataType = 2;
  c.Precision = 10;
  c.Scale = -3;
  c.CharsetForm = 2;
  const void* text = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(c.AttrGet(&text, &size, 4, nullptr), 0);
  ASSERT_EQ(size, 6u);  // UTF-16
  EXPECT_EQ(std::memcmp(text, u"ABC", 6), 0);
  uint32_t dataSize = 0;
  uint16_t type = 0, precision = 0;
  int8_t scale = 0;
  uint8_t form = 0;
  c.AttrGet(&dataSize, nullptr, 1, nullptr);
  c.AttrGet(&type, nullptr, 2, nullptr);
  c.AttrGet(&precision, nullptr, 5, nullptr);
  c.AttrGet(&scale, nullptr, 6, nullptr);
  c.AttrGet(&form, nullptr, 32, nullptr);
  EXPECT_EQ(dataSize, 22u);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(precision, 10);
  EXPECT_EQ(scale, -3);
  EXPECT_EQ(form, 2);
  EXPECT_EQ(c.AttrGet(&text, &size, 8, nullptr), -1);  // no object type
  EXPECT_EQ(c.AttrGet(&text, &size, 999, nullptr), -2);
  uint32_t lobSize = 4096;
  EXPECT_EQ(c.AttrSet(&lobSize, 4, 439, nullptr), 0);
  EXPECT_EQ(c.LobPrefetchFlag, 1);
  uint16_t cs = 1000;
  c.AttrSet(&cs, 2, 31, nullptr);
  EXPECT_EQ(c.CharsetId, 1000);
  TNetStatement st(&env);
  uint32_t state = 0;
  st.AttrGet(&state, nullptr, 182, nullptr);
  EXPECT_EQ(state, 1u);
  EXPECT_EQ(st.AttrSet(&state, 4, 13, nullptr), 0);
  EXPECT_EQ(st.AttrSet(&state, 4, 14, nullptr), -2);
  // Define positions count from 1.
  TNetErrorHandle error(&env);
  int32_t value = 0;
  EXPECT_EQ(st.DefineByPos(nullptr, &error, 0, &value, 4, 3, nullptr, nullptr), -1);
  EXPECT_EQ(error.LastCode, 1036);
  // A statement that never had a session finds none.
  EXPECT_THROW(st.GetLiveSession(), EDBError);
  EXPECT_EQ(st.Fetch(&error, 1), -1);
  EXPECT_EQ(error.LastCode, 12571);
  EXPECT_EQ(st.State(), 3);
  EXPECT_EQ(st.Execute(&error, 1, 0, 0), -1);
  EXPECT_EQ(error.LastCode, 12571);
  EXPECT_EQ(st.CloseCursor(&error), 0);
}

}  // namespace
}  // namespace kw::test

namespace kw::test {
namespace {

TEST_F(DirectStatement, PlsqlTableBinds) {
  auto st = Prepared("begin :n := :a.count; :x := :a(2) + :a(:i); end;");
  int32_t a[10] = {10, 20, 30};
  uint32_t current = 3;
  int32_t n = 0, x = 0, i = 3;
  st->BindByName(nullptr, &error, "n", &n, 4, 3, nullptr, nullptr, 0, nullptr);
  st->BindByName(nullptr, &error, "a", a, 4, 3, nullptr, nullptr, 10, &current);
  st->BindByName(nullptr, &error, "x", &x, 4, 3, nullptr, nullptr, 0, nullptr);
  st->BindByName(nullptr, &error, "i", &i, 4, 3, nullptr, nullptr, 0, nullptr);
  ASSERT_EQ(st->Execute(&error, 1, 0, 0), 0) << error.LastMessage;
  EXPECT_EQ(n, 3);
  EXPECT_EQ(x, 50);

  ASSERT_EQ(Run("CREATE TABLE tab_t (id NUMBER, name VARCHAR2(10))"), 0) << error.LastMessage;
  ASSERT_EQ(Run("INSERT INTO tab_t VALUES (1, 'al')"), 0) << error.LastMessage;
  ASSERT_EQ(Run("INSERT INTO tab_t VALUES (2, 'bob')"), 0) << error.LastMessage;
  ASSERT_EQ(Run("INSERT INTO tab_t VALUES (3, 'cy')"), 0) << error.LastMessage;
  auto bulk = Prepared("begin select id, name bulk collect into :ids, :names from tab_t where id > 1 order by id desc; end;");
  int32_t ids[10] = {};
  char names[10][11] = {};
  uint16_t lengths[10] = {};
  uint32_t idCount = 0, nameCount = 0;
  bulk->BindByPos(nullptr, &error, 1, ids, 4, 3, nullptr, nullptr, 10, &idCount);
  bulk->BindByPos(nullptr, &error, 2, names, 11, 5, nullptr, lengths, 10, &nameCount);
  ASSERT_EQ(bulk->Execute(&error, 1, 0, 0), 0) << error.LastMessage;
  EXPECT_EQ(idCount, 2u);
  EXPECT_EQ(nameCount, 2u);
  EXPECT_EQ(ids[0], 3);
  EXPECT_EQ(ids[1], 2);
  EXPECT_STREQ(names[0], "cy");
  EXPECT_STREQ(names[1], "bob");
}

}  // namespace
}  // namespace kw::test

namespace kw::test {
namespace {

// Piecewise LONG values: the in-bind callback hands out a text in pieces,
// the define callback takes the fetched value in pieces of 100 bytes.
struct LongPieces {
  std::string source;
  size_t given = 0;
  std::string received;
  char chunk[100];
  uint32_t chunkLength = 0;
  int16_t indicator = 0;
  int calls = 0;

  static int32_t In(void* context, void*, uint32_t, uint32_t, void** buffer, uint32_t* length, uint8_t* piece,
                    void** indicator) {
    auto* self = static_cast<LongPieces*>(context);
    const size_t n = std::min<size_t>(700, self->source.size() - self->given);
    *buffer = self->source.data() + self->given;
    *length = uint32_t(n);
    self->given += n;
    *piece = self->given == self->source.size() ? 3 : 2;
    *indicator = &self->indicator;
    return 0;
  }
  static int32_t Out(void* context, void*, uint32_t, void** buffer, uint32_t** length, uint8_t*, void** indicator,
                     uint16_t**) {
    auto* self = static_cast<LongPieces*>(context);
    if (self->chunkLength > 0) self->received.append(self->chunk, self->chunkLength);
    ++self->calls;
    self->chunkLength = sizeof self->chunk;
    *buffer = self->chunk;
    *length = &self->chunkLength;
    *indicator = &self->indicator;
    return 0;
  }
};

TEST_F(DirectStatement, LongValuesInPieces) {
  ASSERT_EQ(Run("CREATE TABLE long_t (id NUMBER, l LONG)"), 0) << error.LastMessage;
  LongPieces pieces;
  for (int i = 0; i < 2500; ++i) pieces.source.push_back(char('a' + i % 26));
  auto ins = Prepared("INSERT INTO long_t VALUES (:id, :l)");
  int32_t id = 1;
  TNetBindParam* bind = nullptr;
  ins->BindByPos(nullptr, &error, 1, &id, 4, 3, nullptr, nullptr, 0, nullptr);
  ins->BindByPos(&bind, &error, 2, nullptr, 100000, 8, nullptr, nullptr, 0, nullptr);
  bind->SetDynamicCallbacks(&pieces, &LongPieces::In, nullptr, nullptr);
  ASSERT_EQ(ins->Execute(&error, 1, 0, 0), 0) << error.LastMessage;
  EXPECT_EQ(pieces.given, pieces.source.size());

  auto q = Prepared("SELECT l, id FROM long_t");
  uint32_t prefetch = 10;
  q->AttrSet(&prefetch, 4, 11, &error);
  ASSERT_EQ(q->Execute(&error, 0, 0, 0), 0) << error.LastMessage;
  TNetDefineParam* define = nullptr;
  int32_t back = 0;
  q->DefineByPos(&define, &error, 1, nullptr, 100000, 8, nullptr, nullptr);
  define->SetDynamicCallback(&pieces, &LongPieces::Out);
  q->DefineByPos(nullptr, &error, 2, &back, 4, 3, nullptr, nullptr);
  ASSERT_EQ(q->Fetch(&error, 1), 0) << error.LastMessage;
  EXPECT_FALSE(q->RowBuffer().HasBufferedRows());  // the row came with the execute
  pieces.received.append(pieces.chunk, pieces.chunkLength);
  EXPECT_EQ(pieces.received, pieces.source);
  EXPECT_EQ(pieces.calls, 25);
  EXPECT_EQ(back, 1);
}

}  // namespace
}  // namespace kw::test

namespace kw::test {
namespace {

TEST_F(DirectStatement, Utf16CallerBuffers) {
  ASSERT_EQ(Run("CREATE TABLE wide_t (s VARCHAR2(20))"), 0) << error.LastMessage;
  auto ins = Prepared("INSERT INTO wide_t VALUES (:s)");
  char16_t in[] = u"h\u00E9llo \u20AC";
  uint16_t inLength = 7;  // units
  TNetBindParam* bind = nullptr;
  ins->BindByPos(&bind, &error, 1, in, int32_t(sizeof in), 1, nullptr, &inLength, 0, nullptr);
  uint16_t utf16 = 1000;
  bind->AttrSet(&utf16, 2, 31, &error);
  ASSERT_EQ(ins->Execute(&error, 1, 0, 0), 0) << error.LastMessage;

  auto q = Prepared("SELECT s, s FROM wide_t");
  ASSERT_EQ(q->Execute(&error, 0, 0, 0), 0) << error.LastMessage;
  char16_t out[16] = {};
  char narrow[16] = {};
  uint16_t outLength = 0, narrowLength = 0;
  TNetDefineParam* define = nullptr;
  q->DefineByPos(&define, &error, 1, out, int32_t(sizeof out), 5, nullptr, &outLength);
  define->AttrSet(&utf16, 2, 31, &error);
  q->DefineByPos(nullptr, &error, 2, narrow, int32_t(sizeof narrow), 5, nullptr, &narrowLength);
  ASSERT_EQ(q->Fetch(&error, 1), 0) << error.LastMessage;
  EXPECT_EQ(outLength, 7);
  EXPECT_EQ(std::u16string(out), u"h\u00E9llo \u20AC");
  EXPECT_EQ(std::string(narrow, narrowLength), "h\xC3\xA9llo \xE2\x82\xAC");
}

// Text bound in the national form travels as UTF-16: from UTF-16 caller
// buffers and from UTF-8 ones, ASCII or not.
TEST_F(DirectStatement, NationalTextFromEachCallerForm) {
  ASSERT_EQ(Run("CREATE TABLE national_t (k NUMBER, s NVARCHAR2(20))"), 0) << error.LastMessage;
  struct Case {
    const char* what;
    std::string buffer;  // the caller's bytes
    bool utf16;
    std::string stored;  // UTF-8
  };
  const std::u16string wide = u"h\u00E9llo \u20AC \U0001F600";
  const Case cases[] = {
      {"UTF-16 beyond the BMP", std::string(reinterpret_cast<const char*>(wide.data()), 2 * wide.size()), true,
       "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"UTF-16 ASCII", std::string("a\0b\0", 4), true, "ab"},
      {"UTF-8 ASCII", "plain text", false, "plain text"},
      {"UTF-8 beyond ASCII", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", false, "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
      {"UTF-8 one byte", "x", false, "x"},
  };
  auto ins = Prepared("INSERT INTO national_t VALUES (:k, :s)");
  int32_t k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint16_t length = uint16_t(c.utf16 ? c.buffer.size() / 2 : c.buffer.size());
    TNetBindParam* bind = nullptr;
    ins->BindByPos(nullptr, &error, 1, &k, 4, 3, nullptr, nullptr, 0, nullptr);
    ins->BindByPos(&bind, &error, 2, const_cast<char*>(c.buffer.data()), int32_t(c.buffer.size()), 1, nullptr,
                   &length, 0, nullptr);
    uint8_t form = SQLCS_NCHAR;
    ASSERT_EQ(bind->AttrSet(&form, 1, OCI_ATTR_CHARSET_FORM, &error), 0) << error.LastMessage;
    if (c.utf16) {
      uint16_t utf16 = 1000;
      ASSERT_EQ(bind->AttrSet(&utf16, 2, OCI_ATTR_CHARSET_ID, &error), 0) << error.LastMessage;
    }
    ASSERT_EQ(ins->Execute(&error, 1, 0, 0), 0) << error.LastMessage;
    ++k;
  }
  auto q = Prepared("SELECT k, s FROM national_t ORDER BY k");
  ASSERT_EQ(q->Execute(&error, 0, 0, 0), 0) << error.LastMessage;
  int32_t gotK = 0;
  char gotS[64] = {};
  uint16_t gotLength = 0;
  q->DefineByPos(nullptr, &error, 1, &gotK, 4, 3, nullptr, nullptr);
  q->DefineByPos(nullptr, &error, 2, gotS, int32_t(sizeof gotS), 1, nullptr, &gotLength);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    ASSERT_EQ(q->Fetch(&error, 1), 0) << error.LastMessage;
    EXPECT_EQ(gotK, int32_t(i));
    EXPECT_EQ(std::string(gotS, gotLength), cases[i].stored);
  }
}

TEST_F(DirectStatement, ReexecutedQueryBringsItsFirstRowsAlong) {
  ASSERT_EQ(Run("CREATE TABLE again_t (n NUMBER)"), 0) << error.LastMessage;
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(Run("INSERT INTO again_t VALUES (" + std::to_string(i) + ")"), 0);
  auto q = Prepared("SELECT n FROM again_t ORDER BY n");
  uint32_t prefetch = 10;
  q->AttrSet(&prefetch, 4, 11, &error);
  int32_t n = 0;
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(q->Execute(&error, 0, 0, 0), 0) << error.LastMessage;
    q->DefineByPos(nullptr, &error, 1, &n, 4, 3, nullptr, nullptr);
    for (int i = 1; i <= 5; ++i) {
      ASSERT_EQ(q->Fetch(&error, 1), 0) << round << ": " << error.LastMessage;
      EXPECT_EQ(n, i) << round;
    }
    EXPECT_EQ(q->Fetch(&error, 1), 100) << round;
  }
}

// One handle prepared again with other texts (of the same length, or one
// seen before, or a block the handle rewrites) runs each new text, never
// the text of an earlier prepare.
TEST_F(DirectStatement, HandlePreparedAgainRunsItsNewText) {
  struct Case {
    const char* sql;
    int32_t value;  // of the query, or of the block's out bind
  };
  const Case cases[] = {
      {"SELECT 1 FROM DUAL", 1},  {"SELECT 2 FROM DUAL", 2},   {"SELECT 2 FROM DUAL", 2},
      {"SELECT 1 FROM DUAL", 1},  {"SELECT 30 FROM DUAL", 30}, {"BEGIN :x := 7; END;", 7},
      {"SELECT 1 FROM DUAL", 1},
  };
  TNetStatement st(&env);
  st.SetServiceContext(&context);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    st.SetSql(c.sql);
    ASSERT_EQ(st.Prepare(&error), 0) << error.LastMessage;
    int32_t got = -1;
    if (c.sql[0] == 'B') {
      st.BindByPos(nullptr, &error, 1, &got, 4, 3, nullptr, nullptr, 0, nullptr);
      ASSERT_EQ(st.Execute(&error, 1, 0, 0), 0) << error.LastMessage;
    } else {
      ASSERT_EQ(st.Execute(&error, 0, 0, 0), 0) << error.LastMessage;
      st.DefineByPos(nullptr, &error, 1, &got, 4, 3, nullptr, nullptr);
      ASSERT_EQ(st.Fetch(&error, 1), 0) << error.LastMessage;
    }
    EXPECT_EQ(got, c.value);
  }
}

}  // namespace
}  // namespace kw::test

namespace kw::test {
namespace {

TEST_F(DirectStatement, StatementOutlivingItsContextFindsNoSession) {
  std::unique_ptr<TNetStatement> st;
  {
    TNetServiceContext other(&env);
    other.Server = &server;
    other.UserSession = &user;
    ASSERT_EQ(other.Logon(&error, 1, 0), 0) << error.LastMessage;
    st = std::make_unique<TNetStatement>(&env);
    st->SetServiceContext(&other);
    st->SetSql("SELECT 1 FROM DUAL");
    ASSERT_EQ(st->Prepare(&error), 0);
    ASSERT_EQ(st->Execute(&error, 0, 0, 0), 0) << error.LastMessage;
  }
  int32_t one = 0;
  st->DefineByPos(nullptr, &error, 1, &one, 4, 3, nullptr, nullptr);
  EXPECT_EQ(st->Fetch(&error, 1), -1);
  EXPECT_EQ(error.LastCode, 12571);
  uint32_t columns = 7;
  EXPECT_EQ(st->AttrGet(&columns, nullptr, 18, &error), -1);
  EXPECT_EQ(columns, 0u);
  EXPECT_EQ(st->CloseCursor(&error), 0);
  EXPECT_EQ(st->CursorId(), 0);
  st.reset();
}

}  // namespace
}  // namespace kw::test
