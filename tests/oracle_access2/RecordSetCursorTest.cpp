// Result cursors other than a query's own statement (REF CURSOR parameters
// and implicit results of PL/SQL blocks) and the window over a scrollable
// cursor.
#include <gtest/gtest.h>

#include "RecordSetFixture.h"
#include "oracle/OraParamDesc.h"

namespace kw::test {
namespace {

constexpr const char* kBlock = "begin open :C for select id, name from t; end;";

TOraParamDesc* CursorParam(TOCIRecordSet* rs) {
  auto* p = static_cast<TOraParamDesc*>(rs->GetCommand()->Params.Items(0));
  p->SetParamType(pdOutput);
  p->SetDataType(dtCursor);
  auto* cursor = new TOraCursor();
  p->SetAsCursor(cursor);
  cursor->Release();
  return p;
}

TEST_F(RecordSetTest, RefCursorOfABlock) {
  FakeScript block;
  block.StatementType = OCI_STMT_BEGIN;
  block.CursorBinds[":C"] = Counted(40);
  fake.AddScript(kBlock, block);
  TOCIRecordSet* rs = NewRecordSet(kBlock);
  CursorParam(rs);
  EXPECT_TRUE(rs->IsCursorCommand());
  rs->SetProp(prFetchAll, Variant(true));
  rs->Open();
  ASSERT_EQ(rs->Fields->Count(), 2);
  EXPECT_EQ(rs->Fields->Items(1)->Name, "NAME");
  auto rows = Rows(rs);
  ASSERT_EQ(rows.size(), 40u);
  EXPECT_EQ(rows[39], (std::vector<std::string>{"40", "r40"}));
  EXPECT_FALSE(rs->OCICommand()->IsOwnCursor());
  rs->Close();
  // Closing gives the command its own cursor back, prepared at most.
  EXPECT_TRUE(rs->OCICommand()->IsOwnCursor());
  EXPECT_LE(rs->OCICommand()->GetCursorState(), csPrepared);
  // The block runs again on the next open.
  rs->Open();
  EXPECT_EQ(rs->GetRecordCount(), 40);
  EXPECT_EQ(fake.Executed.size(), 2u);
}

TEST_F(RecordSetTest, ImplicitResultsOfABlock) {
  FakeScript block;
  block.StatementType = OCI_STMT_BEGIN;
  block.ImplicitResults = {Counted(3), Counted(5)};
  fake.AddScript("begin dbms_sql.return_result(...); end;", block);
  TOCIRecordSet* rs = Open("begin dbms_sql.return_result(...); end;");
  EXPECT_EQ(rs->GetRecordCount(), 3);
  EXPECT_EQ(rs->OCICommand()->ImplicitResults.size(), 2u);
  // The second result through a record set of its own.
  TOCIRecordSet* second = NewRecordSet("");
  second->GetCommand()->SetCursor(rs->OCICommand()->ImplicitResults[1]);
  second->SetProp(prFetchAll, Variant(true));
  second->Open();
  EXPECT_EQ(second->GetRecordCount(), 5);
}

// A block that returns no cursor opens no rows; a cursor parameter makes
// it a cursor command all the same.
TEST_F(RecordSetTest, BlockWithoutResult) {
  FakeScript block;
  block.StatementType = OCI_STMT_BEGIN;
  fake.AddScript(kBlock, block);
  TOCIRecordSet* rs = NewRecordSet(kBlock);
  CursorParam(rs);
  try {
    rs->Open();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "SQL statement doesn't return rows");
  }
  EXPECT_EQ(rs->Fields->Count(), 0);
}

class ScrollableTest : public RecordSetTest {
 protected:
  void SetUp() override {
    RecordSetTest::SetUp();
    Attach(fake.Lobs().ClientHome(11203));
    fake.AddQuery("SELECT ID, NAME FROM T", Counted(1000));
    rs = NewRecordSet("SELECT ID, NAME FROM T");
    rs->GetCommand()->SetProp(prScrollableCursor, Variant(true));
    rs->SetProp(prFetchRows, Variant(100));
    rs->Open();
  }
  std::string Next() {
    rs->GetNextRecord(nullptr);
    return rs->GetEOF() ? "<eof>" : Row(rs, CurrentRecord(rs))[0];
  }
  std::string Prior() {
    rs->GetPriorRecord(nullptr);
    return rs->GetBOF() ? "<bof>" : Row(rs, CurrentRecord(rs))[0];
  }
  int Held() {
    int n = 0;
    for (PItemHeader i = rs->GetFirstItem(); i; i = i->Next) ++n;
    return n;
  }
  TOCIRecordSet* rs = nullptr;
};

TEST_F(ScrollableTest, WalksForwardKeepingAWindow) {
  EXPECT_TRUE(rs->SingleRowMode());
  for (int i = 1; i <= 250; ++i) ASSERT_EQ(Next(), std::to_string(i));
  // The window holds the block manager's rows, the latest ones.
  EXPECT_EQ(Held(), 100);
  EXPECT_EQ(rs->WindowFirstRowNo, 150);
  EXPECT_EQ(rs->WindowLastRowNo, 250);
  // Back through the window and past its start: earlier rows come again.
  for (int i = 249; i >= 100; --i) ASSERT_EQ(Prior(), std::to_string(i));
  EXPECT_EQ(Held(), 100);
  EXPECT_EQ(rs->WindowFirstRowNo, 99);
}

TEST_F(ScrollableTest, EndAndBeginningByAbsolutePositions) {
  EXPECT_EQ(Next(), "1");
  rs->SetToEnd();
  EXPECT_TRUE(rs->WindowMode);
  EXPECT_EQ(rs->WindowFirstRowNo, 1000);
  EXPECT_EQ(Prior(), "1000");
  EXPECT_EQ(Prior(), "999");
  EXPECT_EQ(fake.Orientations.back(), (std::pair<ub2, sb4>{OCI_FETCH_ABSOLUTE, 999}));
  EXPECT_EQ(Next(), "1000");
  EXPECT_EQ(Next(), "<eof>");
  rs->SetToBegin();
  EXPECT_EQ(Next(), "1");
  EXPECT_EQ(fake.Orientations.back(), (std::pair<ub2, sb4>{OCI_FETCH_ABSOLUTE, 1}));
  EXPECT_EQ(Next(), "2");
  EXPECT_EQ(Prior(), "1");
  EXPECT_EQ(Prior(), "<bof>");
}

TEST_F(ScrollableTest, BookmarksFindTheirRowAgain) {
  for (int i = 1; i <= 30; ++i) Next();
  TRecBookmark near30;
  rs->GetBookmark(near30);
  EXPECT_EQ(near30.RecNo, 29);
  for (int i = 31; i <= 500; ++i) Next();
  TRecBookmark far500;
  rs->GetBookmark(far500);
  // Far from the window: it restarts at the row.
  rs->SetToBookmark(&near30);
  EXPECT_EQ(Row(rs, CurrentRecord(rs))[0], "30");
  EXPECT_EQ(Next(), "31");
  // Near the window (just after it): rows are fetched up to it.
  for (int i = 32; i <= 60; ++i) Next();
  TRecBookmark near61{rs->GetRefreshIteration(), nullptr, 0};
  near61.Item = reinterpret_cast<void*>(1);
  near61.RecNo = 64;
  rs->SetToBookmark(&near61);
  EXPECT_EQ(Row(rs, CurrentRecord(rs))[0], "65");
  rs->SetToBookmark(&far500);
  EXPECT_EQ(Row(rs, CurrentRecord(rs))[0], "500");
}

}  // namespace
}  // namespace kw::test
