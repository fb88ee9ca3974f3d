// Values that do not fit their buffers, conversions between kinds, LONG
// binds, national literals and servers that send more rows than asked
// for, against scripted replies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "EntryTable.h"
#include "StatementPeer.h"
#include "oracle/client/OraNumber.h"
#include "oracle/direct/OraNetStatement.h"
#include "oracle/direct/OraNetText.h"

namespace kw::test {
namespace {

Bytes Number(const std::string& text) {
  TBytes image;
  TOCINumber::FromText(text, image);
  return image;
}

// A query of one column of the given type, executed; defines are the test's.
struct OneColumn : Peer {
  std::unique_ptr<TNetStatement> q;
  OneColumn(uint8_t type, uint32_t size, uint32_t prefetch = 0) {
    q = Stmt("select c from t");
    q->AttrSet(&prefetch, 4, OCI_ATTR_PREFETCH_ROWS, &error);
    Queue(Msg().Describe({{type, size, "C"}}).Status(0, 7, 0, 3));
    EXPECT_EQ(q->Execute(&error, 0, 0, 0), 0) << error.LastMessage;
    Sent();
  }
  // One row holding the value, and the end of the fetch.
  sword FetchValue(const Bytes& value) {
    Queue(Msg().RowHeader().U1(7).Run(value).Status(0, 7, 1, 3));
    return q->Fetch(&error, 1);
  }
};

TEST(NetStatementFaults, IntegerDefinesKeepTheirWidthAndRefuseOverflow) {
  struct Case {
    const char* number;
    uint32_t size;
    bool overflow;
    int64_t value;
  } cases[] = {
      {"1099511627776", 8, false, 1099511627776LL},   // 2^40
      {"-9223372036854775808", 8, false, INT64_MIN},
      {"9223372036854775808", 8, true, 0},            // 2^63
      {"2147483647", 4, false, 2147483647},
      {"2147483648", 4, true, 0},
      {"127", 1, false, 127},
      {"128", 1, true, 0},
      {"-129", 1, true, 0},
      {"-32768", 2, false, -32768},
      {"12.9", 8, false, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    OneColumn p(SQLT_NUM, 22);
    int64_t out = 0;
    int16_t ind = 0;
    p.q->DefineByPos(nullptr, &p.error, 1, &out, int32_t(c.size), SQLT_INT, &ind, nullptr);
    const sword status = p.FetchValue(Number(c.number));
    if (c.overflow) {
      EXPECT_EQ(status, OCI_ERROR);
      EXPECT_EQ(p.error.LastCode, 1455);
      continue;
    }
    ASSERT_EQ(status, 0) << p.error.LastMessage;
    int64_t value = 0;
    switch (c.size) {
      case 1: value = int8_t(out); break;
      case 2: value = int16_t(out); break;
      case 4: value = int32_t(out); break;
      default: value = out;
    }
    EXPECT_EQ(value, c.value);
  }
  // Unsigned: negative values do not fit.
  OneColumn p(SQLT_NUM, 22);
  uint32_t u = 0;
  p.q->DefineByPos(nullptr, &p.error, 1, &u, 4, SQLT_UIN, nullptr, nullptr);
  EXPECT_EQ(p.FetchValue(Number("-1")), OCI_ERROR);
  EXPECT_EQ(p.error.LastCode, 1455);
}

TEST(NetStatementFaults, FloatDefinesConvertTextAndRefuseOtherKinds) {
  {
    OneColumn p(SQLT_CHR, 20);
    double d = 0;
    p.q->DefineByPos(nullptr, &p.error, 1, &d, 8, SQLT_FLT, nullptr, nullptr);
    ASSERT_EQ(p.FetchValue({'-', '2', '.', '5'}), 0) << p.error.LastMessage;
    EXPECT_EQ(d, -2.5);
  }
  {
    OneColumn p(SQLT_CHR, 20);
    float f = 0;
    p.q->DefineByPos(nullptr, &p.error, 1, &f, 4, SQLT_BFLOAT, nullptr, nullptr);
    EXPECT_EQ(p.FetchValue({'x'}), OCI_ERROR);
    EXPECT_EQ(p.error.LastCode, 1722);
  }
  {
    OneColumn p(SQLT_DAT, 7);
    double d = 0;
    p.q->DefineByPos(nullptr, &p.error, 1, &d, 8, SQLT_FLT, nullptr, nullptr);
    EXPECT_EQ(p.FetchValue({120, 124, 1, 1, 1, 1, 1}), OCI_ERROR);
    EXPECT_EQ(p.error.LastCode, 932);
  }
  {
    // An integer define over a BINARY_DOUBLE column.
    OneColumn p(SQLT_IBDOUBLE, 8);
    int32_t i = 0;
    p.q->DefineByPos(nullptr, &p.error, 1, &i, 4, SQLT_INT, nullptr, nullptr);
    Bytes wire(8);
    TNetBinaryDouble::Encode(42.0, wire.data());
    ASSERT_EQ(p.FetchValue(wire), 0) << p.error.LastMessage;
    EXPECT_EQ(i, 42);
  }
}

// NUMBER values fetched into double and float defines are the nearest
// double or float to the exact decimal, on the short path and the long one
// (many digits, large or tiny scales) alike, as strtod/strtof read the text.
TEST(NetStatementFaults, NumbersFetchedAsFloatingPointAreCorrectlyRounded) {
  const std::string cases[] = {
      "12.5",
      "-.1",
      "." + std::string(29, '0') + "1",  // 1e-30
      ".30000000000000004",
      "-.3333333333333333333333333333333333333333",
      "9007199254740993.000000000000000000001",
      "123456789012345678",
      "1.00000005960464477539062500000000001",
      std::string(40, '9') + std::string(86, '0'),
      "-." + std::string(129, '0') + "1",
  };
  struct Define {
    uint16_t type;
    int32_t size;
  };
  for (const std::string& text : cases) {
    for (const Define& d : {Define{SQLT_FLT, 8}, Define{SQLT_BDOUBLE, 8}, Define{SQLT_FLT, 4}, Define{SQLT_BFLOAT, 4}}) {
      SCOPED_TRACE(text + " into type " + std::to_string(d.type) + " of " + std::to_string(d.size) + " bytes");
      OneColumn p(SQLT_NUM, 22);
      double out = 0;
      p.q->DefineByPos(nullptr, &p.error, 1, &out, d.size, d.type, nullptr, nullptr);
      ASSERT_EQ(p.FetchValue(Number(text)), 0) << p.error.LastMessage;
      if (d.size == 8) {
        EXPECT_EQ(out, std::strtod(text.c_str(), nullptr));
      } else {
        float f = 0;
        std::memcpy(&f, &out, 4);
        EXPECT_EQ(f, std::strtof(text.c_str(), nullptr));
      }
    }
  }
}

TEST(NetStatementFaults, ValuesLongerThanTheirBufferAreReportedAsTruncated) {
  EntryTable t;
  OneColumn p(SQLT_CHR, 20);
  char buffer[6] = {};
  int16_t ind = 0;
  uint16_t length = 0, code = 0;
  void* define = nullptr;
  ASSERT_EQ(t.Call<oci8::OCIDefineByPos>(static_cast<void*>(p.q.get()), &define,
                                         static_cast<void*>(&p.error), ub4(1), static_cast<void*>(buffer), sb4(5),
                                         ub2(SQLT_CHR), static_cast<void*>(&ind), &length, &code, ub4(0)),
            0);
  EXPECT_EQ(p.FetchValue({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}), OCI_SUCCESS_WITH_INFO);
  EXPECT_EQ(p.error.LastCode, 24345);
  EXPECT_EQ(std::string(buffer, length), "abcde");
  EXPECT_EQ(ind, 8);    // the full length
  EXPECT_EQ(code, 1406);
  // A value that fits: no report.
  p.Queue(Msg().RowHeader().U1(7).Run({'x', 'y'}).U1(7).Run({}).Status(0, 7, 2, 3));
  uint32_t prefetch = 0;
  (void)prefetch;
  EXPECT_EQ(p.q->Fetch(&p.error, 1), 0) << p.error.LastMessage;
  EXPECT_EQ(std::string(buffer, length), "xy");
  EXPECT_EQ(code, 0);
}

TEST(NetStatementFaults, RawAndNumberImagesTooLargeAreTruncationsToo) {
  OneColumn p(SQLT_BIN, 10);
  uint8_t raw[3] = {};
  int16_t ind = 0;
  uint16_t length = 0;
  p.q->DefineByPos(nullptr, &p.error, 1, raw, 3, SQLT_BIN, &ind, &length);
  EXPECT_EQ(p.FetchValue({1, 2, 3, 4, 5}), OCI_SUCCESS_WITH_INFO);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(ind, 5);
}

TEST(NetStatementFaults, NationalLiteralsKeepTheirBackslashes) {
  TNetEnvHandle env(OCI_NCHAR_LITERAL_REPLACE_ON);
  TNetServiceContext ctx(&env);
  ctx.ServerVersion = 19000;
  TNetStatement n(&env);
  n.SetServiceContext(&ctx);
  n.SetSql("select N'a\\b\xC3\xA9' from dual");
  ASSERT_EQ(n.Prepare(nullptr), 0);
  // In a U literal the backslash is the escape: it travels as \005C.
  EXPECT_EQ(n.Sql(), "select U'a\\005Cb\\00E9' from dual");
}

TEST(NetStatementFaults, LongBindsTakeTheirBufferAndNeedAValue) {
  Peer p;
  auto st = p.Stmt("insert into t (l) values (:l)");
  std::string text(300, 'q');
  st->BindByPos(nullptr, &p.error, 1, text.data(), int32_t(text.size()), SQLT_LNG, nullptr, nullptr, 0, nullptr);
  p.Queue(Msg().Status(0, 5, 1, 2));
  ASSERT_EQ(st->Execute(&p.error, 1, 0, 0), 0) << p.error.LastMessage;
  Bytes all;
  for (auto& b : p.Sent()) all.insert(all.end(), b.begin(), b.end());
  const Bytes chunk(200, 'q');
  EXPECT_NE(std::search(all.begin(), all.end(), chunk.begin(), chunk.end()), all.end());
  // Neither a buffer nor a callback: no value to send.
  st->BindByPos(nullptr, &p.error, 1, nullptr, 0, SQLT_LNG, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(st->Execute(&p.error, 1, 0, 0), OCI_ERROR);
  EXPECT_EQ(p.error.LastCode, 1008);
  // A NULL needs no value.
  int16_t null = -1;
  st->BindByPos(nullptr, &p.error, 1, nullptr, 0, SQLT_LNG, &null, nullptr, 0, nullptr);
  p.Sent();
  p.Queue(Msg().Status(0, 5, 1, 2));
  EXPECT_EQ(st->Execute(&p.error, 1, 0, 0), 0) << p.error.LastMessage;
}

TEST(NetStatementFaults, ReturningPreparedBeforeTheServerIsKnown) {
  // Prepared without a service context (OCIStmtPrepare), executed on a
  // server of the older call style: the text goes inside a block then.
  Peer p(6);
  TNetStatement st(&p.env);
  st.SetSql("update t set a = 1 returning b into :b");
  ASSERT_EQ(st.Prepare(&p.error), 0);
  EXPECT_TRUE(st.Returning());
  int32_t b = 0;
  st.BindByPos(nullptr, &p.error, 1, &b, 4, SQLT_INT, nullptr, nullptr, 0, nullptr);
  st.SetServiceContext(&p.ctx);
  p.Queue(Msg().U1(8).U(9).U1(9));
  p.Queue(Msg().Status(0, 9, 1, 47));
  ASSERT_EQ(st.Execute(&p.error, 1, 0, 0), 0) << p.error.LastMessage;
  EXPECT_EQ(st.Kind(), skBegin);
  Bytes all;
  for (auto& m : p.Sent()) all.insert(all.end(), m.begin(), m.end());
  const std::string text = "begin update t set a = 1 returning b into :b; end;";
  EXPECT_NE(std::search(all.begin(), all.end(), text.begin(), text.end()), all.end());
}

TEST(NetStatementFaults, RowsBeyondWhatWasAskedForAreRefused) {
  OneColumn p(SQLT_NUM, 22, 2);
  int32_t v[8] = {};
  p.q->DefineByPos(nullptr, &p.error, 1, v, 4, SQLT_INT, nullptr, nullptr);
  // Asked for 1 (with a prefetch of 2): a reply of 10 rows is no answer.
  Msg m;
  m.RowHeader();
  for (int i = 0; i < 10; ++i) m.U1(7).Run({0xC1, uint8_t(i + 2)});
  p.Queue(m.Status(0, 7, 10, 3));
  EXPECT_EQ(p.q->Fetch(&p.error, 1), OCI_ERROR);
  EXPECT_EQ(p.error.LastCode, 12592);
  EXPECT_NE(p.error.LastMessage.find("more rows than"), std::string::npos) << p.error.LastMessage;
  EXPECT_LE(p.q->RowBuffer().RowsAvailable(), 3);
}

// Rows that follow one another in a packet: those asked for go to the
// caller's rows and no further, the rest wait in the row buffer, and the
// rows of the reply are counted against what was asked for however they
// were read.
TEST(NetStatementFaults, RowsOfOnePacketAreCountedAgainstWhatWasAskedFor) {
  const struct Case {
    uint32_t asked, prefetch, sent;
    bool refused;
  } cases[] = {
      {4, 2, 7, false}, {4, 2, 8, true}, {6, 0, 6, false}, {6, 0, 8, true}, {3, 5, 9, false}, {3, 5, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("asked " + std::to_string(c.asked) + ", sent " + std::to_string(c.sent));
    OneColumn p(SQLT_NUM, 22, c.prefetch);
    int32_t v[16];
    std::fill(std::begin(v), std::end(v), -1);
    p.q->DefineByPos(nullptr, &p.error, 1, v, 4, SQLT_INT, nullptr, nullptr);
    Msg m;
    m.RowHeader();
    for (uint32_t i = 0; i < c.sent; ++i) m.U1(7).Run({0xC1, uint8_t(i + 2)});
    p.Queue(m.Status(0, 7, c.sent, 3));
    const sword status = p.q->Fetch(&p.error, c.asked);
    if (c.refused) {
      EXPECT_EQ(status, OCI_ERROR);
      EXPECT_EQ(p.error.LastCode, 12592);
      continue;
    }
    ASSERT_EQ(status, 0) << p.error.LastMessage;
    for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(v[k], k < c.asked ? int32_t(k + 1) : -1) << "row " << k;
    EXPECT_EQ(p.q->RowBuffer().RowsAvailable(), int32_t(c.sent - c.asked));
  }
}

}  // namespace
}  // namespace kw::test
