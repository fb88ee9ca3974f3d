// The Oracle record set over the statement stand-in: opening, block
// fetches, fetch-all with growing blocks, values straight in the records
// and through the side buffer, navigation and failures.
#include <gtest/gtest.h>

#include <algorithm>

#include "RecordSetFixture.h"
#include "base/KwDateUtils.h"
#include "base/KwErrors.h"

namespace kw::test {
namespace {

TEST_F(RecordSetTest, OpensAndFetchesEveryRow) {
  fake.AddQuery("SELECT ID, NAME FROM T", Counted(60));
  TOCIRecordSet* rs = Open("SELECT ID, NAME FROM T");
  ASSERT_EQ(rs->Fields->Count(), 2);
  EXPECT_EQ(rs->Fields->Items(0)->Name, "ID");
  EXPECT_EQ(rs->Fields->Items(0)->DataType(), dtInt32);
  EXPECT_EQ(rs->Fields->Items(1)->DataType(), dtAnsiString);
  EXPECT_EQ(rs->GetRecordCount(), 60);
  auto rows = Rows(rs);
  ASSERT_EQ(rows.size(), 60u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "r1"}));
  EXPECT_EQ(rows[59], (std::vector<std::string>{"60", "r60"}));
  // Fetched to the end: the cursor is done and the rows stay.
  EXPECT_EQ(rs->OCICommand()->GetCursorState(), csFetched);
  rs->Close();
  EXPECT_LE(rs->OCICommand()->GetCursorState(), csPrepared);
}

// FetchAll doubles the block after every full block and puts the block size
// back afterwards: rows of plain values up to 4,096 rows (fewer when they
// are wide), rows holding value objects up to 800.
TEST_F(RecordSetTest, FetchAllGrowsBlocks) {
  const struct {
    int fetchRows;
    std::vector<ub4> blocks;
  } cases[] = {
      {25, {25, 50, 100, 200, 400, 800, 1600, 3200, 4096, 4096, 4096, 4096}},
      {600, {600, 1200, 2400, 4096, 4096, 4096, 4096}},
      {7000, {7000, 7000, 7000}},
  };
  fake.AddQuery("SELECT ID, NAME FROM T", Counted(20000));
  for (const auto& c : cases) {
    fake.FetchRowsAsked.clear();
    TOCIRecordSet* rs = NewRecordSet("SELECT ID, NAME FROM T");
    rs->SetProp(prFetchRows, Variant(c.fetchRows));
    rs->SetProp(prFetchAll, Variant(true));
    rs->Open();
    EXPECT_EQ(fake.FetchRowsAsked, c.blocks) << c.fetchRows;
    EXPECT_EQ(rs->GetRecordCount(), 20000);
    EXPECT_EQ(rs->FetchRows, c.fetchRows);
    auto rows = Rows(rs);
    ASSERT_EQ(rows.size(), 20000u);
    for (size_t i = 0; i < rows.size(); i += 397)
      EXPECT_EQ(rows[i], (std::vector<std::string>{std::to_string(i + 1), "r" + std::to_string(i + 1)}));
    EXPECT_EQ(rows.back()[0], "20000");
    rs->Close();
  }
  // A time stamp is an object per row: its blocks stay at 800 rows.
  FakeColumn ts = Typed("TS", SQLT_TIMESTAMP, 11);
  ts.FsPrecision = 6;
  auto stamped = Result({Number("ID", 9, 0), ts});
  for (int i = 1; i <= 3200; ++i) stamped->Rows.push_back({std::to_string(i), "2023-07-01 12:30:45.123456"});
  fake.AddQuery("SELECT ID, TS FROM T", stamped);
  fake.FetchRowsAsked.clear();
  TOCIRecordSet* rs = NewRecordSet("SELECT ID, TS FROM T");
  rs->SetProp(prFetchAll, Variant(true));
  rs->Open();
  EXPECT_EQ(fake.FetchRowsAsked, (std::vector<ub4>{25, 50, 100, 200, 400, 800, 800, 800, 800}));
  EXPECT_EQ(rs->GetRecordCount(), 3200);
  // Wide rows grow to fewer rows than narrow ones.
  auto wide = Result({Number("ID", 9, 0), Varchar("W", 2000)});
  for (int i = 1; i <= 3000; ++i) wide->Rows.push_back({std::to_string(i), std::string(size_t(i % 2000), 'w')});
  fake.AddQuery("SELECT ID, W FROM T", wide);
  fake.FetchRowsAsked.clear();
  rs = NewRecordSet("SELECT ID, W FROM T");
  rs->SetProp(prFetchAll, Variant(true));
  rs->Open();
  ASSERT_FALSE(fake.FetchRowsAsked.empty());
  EXPECT_LE(*std::max_element(fake.FetchRowsAsked.begin(), fake.FetchRowsAsked.end()), 800u);
  auto rows = Rows(rs);
  ASSERT_EQ(rows.size(), 3000u);
  EXPECT_EQ(rows[2998][1], std::string(size_t(2999 % 2000), 'w'));
}

// Without fetch all, rows come a block at a time as the store is walked.
TEST_F(RecordSetTest, FetchesBlocksOnDemand) {
  fake.AddQuery("SELECT ID, NAME FROM T", Counted(55));
  TOCIRecordSet* rs = Open("SELECT ID, NAME FROM T", false);
  EXPECT_EQ(rs->GetRecordCount(), 0);
  EXPECT_TRUE(fake.FetchRowsAsked.empty());
  rs->GetNextRecord(nullptr);
  EXPECT_EQ(rs->GetRecordCount(), 25);
  EXPECT_EQ(fake.FetchRowsAsked, (std::vector<ub4>{25}));
  auto rows = Rows(rs);
  EXPECT_EQ(rows.size(), 55u);
  EXPECT_EQ(fake.FetchRowsAsked, (std::vector<ub4>{25, 25, 25}));
  // Back to the start: the store has every row.
  rows = Rows(rs);
  EXPECT_EQ(rows.size(), 55u);
  EXPECT_EQ(fake.Fetches, 3);
}

// A unidirectional record set refills one block and defines its columns
// once.
TEST_F(RecordSetTest, UnidirectionalReusesItsBlock) {
  fake.AddQuery("SELECT ID, NAME FROM T", Counted(100));
  TOCIRecordSet* rs = NewRecordSet("SELECT ID, NAME FROM T");
  rs->SetProp(prUniDirectional, Variant(true));
  rs->SetProp(prFetchRows, Variant(10));
  rs->Open();
  void* buf = rs->AllocRecBuf();
  int count = 0;
  std::string last;
  for (;;) {
    rs->GetNextRecord(buf);
    if (rs->GetEOF()) break;
    ++count;
    last = Row(rs, buf)[0];
  }
  rs->FreeRecBuf(buf);
  EXPECT_EQ(count, 100);
  EXPECT_EQ(last, "100");
  EXPECT_EQ(fake.DefineCalls, 2);
  int blocks = 0;
  for (PBlockHeader b = rs->BlockManager->FirstBlock; b; b = b->Next) ++blocks;
  EXPECT_EQ(blocks, 1);
}

TEST_F(RecordSetTest, CharTrimmingAndNulls) {
  fake.AddQuery("SELECT C, V, N FROM T",
                Result({Char("C", 8), Varchar("V", 8), Number("N", 5, 0)},
                       {{"ab      ", "ab  ", "7"}, {std::nullopt, std::nullopt, std::nullopt}, {"        ", " ", "0"}}));
  TOCIRecordSet* rs = NewRecordSet("SELECT C, V, N FROM T");
  rs->SetTrimFixedChar(true);
  rs->SetProp(prFetchAll, Variant(true));
  rs->Open();
  TFieldDesc* c = rs->Fields->Items(0);
  EXPECT_TRUE(c->Fixed);
  auto rows = Rows(rs);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"ab", "ab  ", "7"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"<null>", "<null>", "<null>"}));
  // A CHAR of blanks only is an empty string, stored as NULL.
  EXPECT_EQ(rows[2][1], " ");
  // The length word of the trimmed CHAR is the trimmed length.
  rs->SetToBegin();
  rs->GetNextRecord(nullptr);
  void* rec = CurrentRecord(rs);
  uint16_t length;
  std::memcpy(&length, static_cast<uint8_t*>(rec) + c->DataOffset, 2);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(static_cast<char*>(rec)[c->Offset + 2], '\0');
}

// UTF-16 values: the length word counts characters and the value ends in a
// 2-byte NUL.
TEST_F(RecordSetTest, Utf16ValuesCountCharacters) {
  Attach(fake.Lobs().Home(), false, true);
  fake.AddQuery("SELECT V FROM T", Result({Varchar("V", 10)}, {{"x\xC3\xA9z"}, {"\xE2\x82\xAC"}}));
  TOCIRecordSet* rs = Open("SELECT V FROM T");
  TFieldDesc* v = rs->Fields->Items(0);
  ASSERT_EQ(v->DataType(), dtWideString);
  rs->SetToBegin();
  rs->GetNextRecord(nullptr);
  auto* rec = static_cast<uint8_t*>(CurrentRecord(rs));
  uint16_t length;
  std::memcpy(&length, rec + v->DataOffset, 2);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(rec[v->Offset + 6], 0);
  EXPECT_EQ(rec[v->Offset + 7], 0);
  auto rows = Rows(rs);
  EXPECT_EQ(rows[0][0], "x\xC3\xA9z");
  EXPECT_EQ(rows[1][0], "\xE2\x82\xAC");
}

TEST_F(RecordSetTest, DatesNumbersAndRaw) {
  fake.AddQuery("SELECT D, F, B, I FROM T",
                Result({Typed("D", SQLT_DAT, 7), Number("F", 10, 2), Typed("B", SQLT_BIN, 4), Number("I", 18, 0)},
                       {{"2024-02-29 13:45:07", "-12.5", std::string("\x01\x00\xff", 3), "123456789012345678"}}));
  connection->SetProp(prEnableLargeInt, Variant(true));
  TOCIRecordSet* rs = NewRecordSet("SELECT D, F, B, I FROM T");
  rs->OCICommand()->SetProp(prRawAsString, Variant(false));
  rs->SetProp(prFetchAll, Variant(true));
  rs->Open();
  EXPECT_EQ(rs->Fields->Items(0)->DataType(), dtDateTime);
  EXPECT_EQ(rs->Fields->Items(0)->Size, 7);
  EXPECT_EQ(rs->Fields->Items(1)->DataType(), dtDouble);
  EXPECT_EQ(rs->Fields->Items(2)->DataType(), dtVarBytes);
  EXPECT_EQ(rs->Fields->Items(3)->DataType(), dtInt64);
  rs->SetToBegin();
  rs->GetNextRecord(nullptr);
  void* rec = CurrentRecord(rs);
  Variant v;
  rs->GetFieldAsVariant(rs->Fields->Items(0), rec, v);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", VarToDateTime(v)), "2024-02-29 13:45:07");
  rs->GetFieldAsVariant(rs->Fields->Items(1), rec, v);
  EXPECT_DOUBLE_EQ(VarToDouble(v), -12.5);
  rs->GetFieldAsVariant(rs->Fields->Items(3), rec, v);
  EXPECT_EQ(VarToInt64(v), 123456789012345678LL);
  uint16_t length;
  std::memcpy(&length, static_cast<uint8_t*>(rec) + rs->Fields->Items(2)->DataOffset, 2);
  EXPECT_EQ(length, 3);
}

// Values the client cannot write in record form go through the side
// buffer: 64-bit integers, BCDs and heap strings.
TEST_F(RecordSetTest, SideBufferPlacesAndConversions) {
  fake.AddQuery("SELECT A, B, C, S FROM T",
                Result({Number("A", 5, 0), Number("B", 12, 4), Number("C", 30, 10), Varchar("S", 40)},
                       {{"-31000", "12345678.1234", "-1234567890.0123456789", "forty characters at most"},
                        {std::nullopt, std::nullopt, std::nullopt, std::nullopt}}));
  TOCIRecordSet* rs = NewRecordSet("SELECT A, B, C, S FROM T");
  rs->SetProp(prOption15, Variant(false));
  auto& limits = rs->OCICommand()->NumberLimits;
  limits[nlSmallInt] = 0;
  limits[nlInteger] = 0;
  limits[nlLargeInt] = 5;
  limits[nlFloat] = 0;
  limits[nlBCDPrecision] = 14;
  limits[nlBCDScale] = 4;
  limits[nlFmtBCDPrecision] = 38;
  limits[nlFmtBCDScale] = 20;
  rs->OCICommand()->NumberAsScaledBCD = true;
  rs->OCICommand()->NumberAsDecimalBCD = true;
  rs->SetProp(prFetchAll, Variant(true));
  rs->Open();
  auto* a = static_cast<TOCIFieldDesc*>(rs->Fields->Items(0));
  auto* b = static_cast<TOCIFieldDesc*>(rs->Fields->Items(1));
  auto* c = static_cast<TOCIFieldDesc*>(rs->Fields->Items(2));
  auto* s = static_cast<TOCIFieldDesc*>(rs->Fields->Items(3));
  EXPECT_EQ(a->DataType(), dtInt64);
  EXPECT_EQ(b->DataType(), dtScaledBCD);
  EXPECT_EQ(c->DataType(), dtDecimalBCD);
  EXPECT_EQ(s->DataType(), dtAnsiStringRef);
  auto rows = Rows(rs);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "-31000");
  EXPECT_EQ(rows[0][1], "12345678.1234");
  EXPECT_EQ(rows[0][2], "-1234567890.0123456789");
  EXPECT_EQ(rows[0][3], "forty characters at most");
  EXPECT_EQ(rows[1], (std::vector<std::string>{"<null>", "<null>", "<null>", "<null>"}));
  // The layout of one side-buffer row: 22 bytes per NUMBER, 40 + 1 rounded
  // up to even for the heap string.
  rs->AllocFetchBuffer();
  EXPECT_EQ(a->FetchOffset, 0);
  EXPECT_EQ(b->FetchOffset, 22);
  EXPECT_EQ(c->FetchOffset, 44);
  EXPECT_EQ(s->FetchOffset, 66);
  EXPECT_EQ(rs->RowSize, 66 + 42);
  rs->FreeFetchBuffer();
}

TEST_F(RecordSetTest, NonQueryIsRefused) {
  FakeScript block;
  block.StatementType = OCI_STMT_BEGIN;
  fake.AddScript("begin null; end;", block);
  TOCIRecordSet* rs = NewRecordSet("begin null; end;");
  try {
    rs->Open();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "SQL statement doesn't return rows");
  }
  EXPECT_FALSE(rs->Active);
  EXPECT_FALSE(rs->IsCursorCommand());
}

TEST_F(RecordSetTest, ServerErrorsPropagate) {
  TOCIRecordSet* rs = NewRecordSet("SELECT * FROM MISSING");
  try {
    rs->Open();
    ADD_FAILURE();
  } catch (const EOraError& e) {
    EXPECT_EQ(e.ErrorCode(), 942);
  }
  fake.AddQuery("SELECT ID, NAME FROM T", Counted(100));
  rs = NewRecordSet("SELECT ID, NAME FROM T");
  rs->SetProp(prFetchAll, Variant(true));
  fake.FailFetchWith = 1013;
  try {
    rs->Open();
    ADD_FAILURE();
  } catch (const EOraError& e) {
    EXPECT_EQ(e.ErrorCode(), 1013);
  }
  EXPECT_FALSE(rs->Active);
  // A failure in the middle of fetching on demand leaves the rows read.
  rs = Open("SELECT ID, NAME FROM T", false);
  void* buf = rs->AllocRecBuf();
  int count = 0;
  try {
    for (;;) {
      rs->GetNextRecord(buf);
      if (rs->GetEOF()) break;
      if (++count == 20) fake.FailFetchWith = 3113;
    }
    ADD_FAILURE();
  } catch (const EOraError& e) {
    EXPECT_EQ(e.ErrorCode(), 3113);
  }
  rs->FreeRecBuf(buf);
  EXPECT_EQ(count, 25);
  EXPECT_EQ(rs->GetRecordCount(), 25);
}

// The client library of an OCI mode prepares with OCIStmtPrepare and, when
// it also offers the OCI 7 interface, runs a query's execute with its first
// fetch.
TEST_F(RecordSetTest, ClientLibraryHome) {
  TOracleHome* home = fake.Lobs().ClientHome(11203);
  Attach(home);
  fake.AddQuery("SELECT ID, NAME FROM T", Counted(30));
  TOCIRecordSet* rs = Open("SELECT ID, NAME FROM T");
  EXPECT_EQ(Rows(rs).size(), 30u);
  EXPECT_FALSE(connection->IsDirect());
  home->OCIVersion = 19000;
  fake.FetchRowsAsked.clear();
  rs = Open("SELECT ID, NAME FROM T");
  EXPECT_EQ(Rows(rs).size(), 30u);
}

}  // namespace
}  // namespace kw::test
