// Server replies that carry more output than the caller made room for: the
// extra values are read and dropped, the caller's memory around its buffers
// stays as it was, and the statement reads on to the status.
#include <gtest/gtest.h>

#include <vector>

#include "StatementPeer.h"

namespace kw::test {
namespace {

Bytes Num(int v) { return v == 0 ? Bytes{0x80} : Bytes{0xC1, uint8_t(v + 1)}; }

// Output rows of the given values (each row with its count of values when
// counted), after an I/O vector of one output unless the statement knows it.
Msg OutputRows(const std::vector<std::vector<int>>& rows, bool counted, bool ioVector = true) {
  Msg m;
  if (ioVector) m.U1(11).U1(0).U(1).U(0).U(0).U(0).U(0).U(0).U1(0x10);
  for (const auto& row : rows) {
    m.U1(7);
    if (counted) m.U(row.size());
    for (int v : row) m.Run(Num(v)).U(0);
  }
  return m.Status(0, 9, 1, 47);
}

TEST(NetServerReplyBounds, OutputRowsBeyondTheIterationsAreDropped) {
  struct Case {
    const char* name;
    uint32_t iterations;  // of the execute
    std::vector<std::vector<int>> rows;
    std::vector<int> expected;  // what the caller's slots hold afterwards
  } cases[] = {
      {"one row as asked", 1, {{5}}, {5, -7, -7}},
      {"a second row for one iteration", 1, {{5}, {6}}, {5, -7, -7}},
      {"many rows for one iteration", 1, {{5}, {6}, {7}, {8}}, {5, -7, -7}},
      {"two iterations, three rows", 2, {{5}, {6}, {7}}, {5, 6, -7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer p;
    p.ctx.ProtocolVersion = 8100;
    // A DML with RETURNING reads its output rows in one reply.
    auto st = p.Stmt("insert into t values (1) returning a into :a");
    int32_t slots[3] = {-7, -7, -7};
    int16_t ind[3] = {-9, -9, -9};
    ASSERT_EQ(st->BindByPos(nullptr, &p.error, 1, slots, 4, 3, ind, nullptr, 0, nullptr), 0);
    p.Queue(OutputRows(c.rows, true, false));
    ASSERT_EQ(st->Execute(&p.error, c.iterations, 0, 0), 0) << p.error.LastMessage;
    EXPECT_EQ(std::vector<int>(slots, slots + 3), c.expected);
    for (size_t i = c.iterations; i < 3; ++i) EXPECT_EQ(ind[i], -9) << i;
    EXPECT_TRUE(p.vio->input.empty());
  }
}

TEST(NetServerReplyBounds, BlockOutputRowsStayInTheOneValue) {
  Peer p;
  auto st = p.Stmt("begin :o := 5; end;");
  struct {
    int32_t value = -7;
    int32_t after[4] = {-7, -7, -7, -7};
  } out;
  int16_t ind[2] = {-9, -9};
  ASSERT_EQ(st->BindByPos(nullptr, &p.error, 1, &out.value, 4, 3, ind, nullptr, 0, nullptr), 0);
  p.Queue(OutputRows({{5}, {6}, {7}}, false));
  ASSERT_EQ(st->Execute(&p.error, 1, 0, 0), 0) << p.error.LastMessage;
  EXPECT_EQ(out.value, 5);
  for (int32_t v : out.after) EXPECT_EQ(v, -7);
  EXPECT_EQ(ind[0], 0);
  EXPECT_EQ(ind[1], -9);
}

TEST(NetServerReplyBounds, TableOutputKeepsToItsElements) {
  Peer p;
  auto st = p.Stmt("begin :t := tab(1, 2, 3, 4); end;");
  struct {
    int32_t values[2] = {-7, -7};
    int32_t after[4] = {-7, -7, -7, -7};
  } out;
  uint32_t current = 2;
  ASSERT_EQ(st->BindByPos(nullptr, &p.error, 1, out.values, 4, 3, nullptr, nullptr, 2, &current), 0);
  // Four elements for a table of two, in two output rows of one run.
  p.Queue(OutputRows({{1, 2, 3, 4}, {5, 6}}, true));
  ASSERT_EQ(st->Execute(&p.error, 1, 0, 0), 0) << p.error.LastMessage;
  EXPECT_EQ(out.values[0], 1);
  EXPECT_EQ(out.values[1], 2);
  for (int32_t v : out.after) EXPECT_EQ(v, -7);
  EXPECT_EQ(current, 2u);
}

// The older calls send the inputs after the server's I/O vector; a server
// sending that vector twice gets the same rows again, never the caller's
// memory past them.
TEST(NetServerReplyBounds, RepeatedIoVectorSendsTheSameRows) {
  struct Case {
    const char* name;
    const char* sql;
    uint32_t iterations;
  } cases[] = {
      {"block", "begin :o := :i * 2; end;", 1},
      {"block, two rows", "begin :o := :i * 2; end;", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer p(7);
    p.ctx.ProtocolVersion = 8100;
    auto st = p.Stmt(c.sql);
    int32_t out[3] = {0, 0, 0}, in[3] = {21, 22, 99};  // 99 lies past the rows
    ASSERT_EQ(st->BindByPos(nullptr, &p.error, 1, out, 4, 3, nullptr, nullptr, 0, nullptr), 0);
    ASSERT_EQ(st->BindByPos(nullptr, &p.error, 2, in, 4, 3, nullptr, nullptr, 0, nullptr), 0);
    Msg vector;
    vector.U1(11).U1(0).U(2).U(0).U(0).U(0).U(0).U(0).U1(0x10).U1(0x20);
    p.Queue(Msg().U1(8).U(9).U1(9));  // the cursor
    p.Queue(vector);
    p.Queue(vector);
    p.Queue(Msg().U1(7).Run({0xC1, 43}).U(0).Status(0, 9, 1, 47));
    ASSERT_EQ(st->Execute(&p.error, c.iterations, 0, 0), 0) << p.error.LastMessage;
    auto sent = p.Sent();
    ASSERT_EQ(sent.size(), 4u);
    Bytes rows;
    for (uint32_t r = 0; r < c.iterations; ++r) {
      const Bytes row{7, 2, 0xC1, uint8_t(in[r] + 1)};
      rows.insert(rows.end(), row.begin(), row.end());
    }
    EXPECT_EQ(sent[2], rows);
    EXPECT_EQ(sent[3], rows);
  }
}

}  // namespace
}  // namespace kw::test
