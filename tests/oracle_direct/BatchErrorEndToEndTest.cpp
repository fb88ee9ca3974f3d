// Against the project's test server: an array INSERT with batch errors gives
// each failing row's code, text and row offset while the other rows stay;
// and the older execute call made without an open call first.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "DirectServerFixture.h"
#include "oracle/direct/OraNetOptions.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetStatement.h"

namespace kw::test {
namespace {

class DirectBatch : public DirectServerTest {
 protected:
  int32_t Count(const std::string& table) {
    auto q = Prepared("SELECT COUNT(*) FROM " + table);
    if (q->Execute(&error, 0, 0, 0) != 0) return -1;
    int32_t n = -1;
    q->DefineByPos(nullptr, &error, 1, &n, 4, 3, nullptr, nullptr);
    return q->Fetch(&error, 1) == 0 ? n : -1;
  }
};

// Five rows: row 1 repeats row 0's key, row 3's name is too long.
TEST_F(DirectBatch, ArrayInsertReportsEachFailingRow) {
  ASSERT_EQ(Prepared("CREATE TABLE be_t (id NUMBER PRIMARY KEY, name VARCHAR2(5))")->Execute(&error, 1, 0, 0), 0)
      << error.LastMessage;
  auto ins = Prepared("INSERT INTO be_t (id, name) VALUES (:id, :name)");
  int32_t ids[5] = {1, 1, 2, 3, 4};
  char names[5][8] = {"a", "b", "c", "toolong", "e"};
  uint16_t lengths[5] = {1, 1, 1, 7, 1};
  ASSERT_EQ(ins->BindByPos(nullptr, &error, 1, ids, 4, 3, nullptr, nullptr, 0, nullptr), 0);
  ASSERT_EQ(ins->BindByPos(nullptr, &error, 2, names, 8, 1, nullptr, lengths, 0, nullptr), 0);
  EXPECT_EQ(ins->Execute(&error, 5, 0, 0x80), -1);
  EXPECT_EQ(error.LastCode, 24381) << error.LastMessage;
  ASSERT_EQ(error.Entries.size(), 2u);
  EXPECT_EQ(error.GetEntry(0).Code, 1);
  EXPECT_EQ(error.GetEntry(0).RowOffset, 1);
  EXPECT_EQ(error.GetEntry(0).Message.rfind("ORA-00001: ", 0), 0u) << error.GetEntry(0).Message;
  EXPECT_EQ(error.GetEntry(1).Code, 12899);
  EXPECT_EQ(error.GetEntry(1).RowOffset, 3);
  EXPECT_EQ(error.GetEntry(1).Message.rfind("ORA-12899: ", 0), 0u) << error.GetEntry(1).Message;
  uint32_t rows = 0;
  ins->AttrGet(&rows, nullptr, 9, &error);
  EXPECT_EQ(rows, 3u);
  EXPECT_EQ(Count("be_t"), 3);

  // The first row failing gives offset 0; a clean run empties the list.
  int32_t again[2] = {4, 9};
  ASSERT_EQ(ins->BindByPos(nullptr, &error, 1, again, 4, 3, nullptr, nullptr, 0, nullptr), 0);
  EXPECT_EQ(ins->Execute(&error, 2, 0, 0x80), -1);
  ASSERT_EQ(error.Entries.size(), 1u);
  EXPECT_EQ(error.GetEntry(0).Code, 1);
  EXPECT_EQ(error.GetEntry(0).RowOffset, 0);
  int32_t fresh[2] = {10, 11};
  ASSERT_EQ(ins->BindByPos(nullptr, &error, 1, fresh, 4, 3, nullptr, nullptr, 0, nullptr), 0);
  EXPECT_EQ(ins->Execute(&error, 2, 0, 0x80), 0) << error.LastMessage;
  EXPECT_TRUE(error.Entries.empty());
  EXPECT_EQ(Count("be_t"), 6);

  // Without the batch-error mode the first failing row ends the call.
  int32_t dup[2] = {20, 1};
  ASSERT_EQ(ins->BindByPos(nullptr, &error, 1, dup, 4, 3, nullptr, nullptr, 0, nullptr), 0);
  EXPECT_EQ(ins->Execute(&error, 2, 0, 0), -1);
  EXPECT_EQ(error.LastCode, 1);
  EXPECT_TRUE(error.Entries.empty());
}

// With the combined call turned off for other statements, DDL goes out as
// the older execute call with no cursor; the server opens one for it.
TEST_F(DirectBatch, OlderExecuteCallWithoutOpenCall) {
  TDirectOptions saved = DirectOptions();
  DirectOptions().NoCombinedDMLCall = true;
  auto ddl = Prepared("CREATE TABLE x (n NUMBER)");
  EXPECT_EQ(ddl->Execute(&error, 1, 0, 0), 0) << error.LastMessage;
  EXPECT_EQ(ddl->CallMode(), 0);
  EXPECT_GT(ddl->CursorId(), 0);
  // A second statement the same way gets a cursor of its own.
  auto other = Prepared("CREATE TABLE x2 (n NUMBER)");
  EXPECT_EQ(other->Execute(&error, 1, 0, 0), 0) << error.LastMessage;
  EXPECT_GT(other->CursorId(), 0);
  EXPECT_NE(other->CursorId(), ddl->CursorId());
  // A failing one reports the server's error.
  auto bad = Prepared("CREATE TABLE x (n NUMBER)");
  EXPECT_EQ(bad->Execute(&error, 1, 0, 0), -1);
  EXPECT_NE(error.LastCode, 1001) << error.LastMessage;
  // Run again, the statement's own cursor is executed without its text.
  EXPECT_EQ(Prepared("INSERT INTO x2 VALUES (1)")->Execute(&error, 1, 0, 0), 0) << error.LastMessage;
  auto truncate = Prepared("TRUNCATE TABLE x2");
  ASSERT_EQ(truncate->Execute(&error, 1, 0, 0), 0) << error.LastMessage;
  const int32_t cursor = truncate->CursorId();
  EXPECT_GT(cursor, 0);
  EXPECT_EQ(Prepared("INSERT INTO x2 VALUES (2)")->Execute(&error, 1, 0, 0), 0) << error.LastMessage;
  ASSERT_EQ(truncate->Execute(&error, 1, 0, 0), 0) << error.LastMessage;
  EXPECT_EQ(truncate->CursorId(), cursor);
  DirectOptions() = saved;
  // The tables exist: an insert into x works.
  EXPECT_EQ(Prepared("INSERT INTO x VALUES (1)")->Execute(&error, 1, 0, 0), 0) << error.LastMessage;
  EXPECT_EQ(Count("x"), 1);
  EXPECT_EQ(Count("x2"), 0);
}

}  // namespace
}  // namespace kw::test
