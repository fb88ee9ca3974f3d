/*
 * Drives record sets over a fake connection and checks what a caller sees after fetching in
 * blocks, stepping both ways, deleting, mapping data types and resolving key fields. The fixtures
 * fix the columns and the statement; a test then sets the rows and properties, since Open
 * executes, builds the field descriptors and fetches the first block. Reading starts with
 * SetToBegin, which stands before the first row, so a GetNextRecord has to follow before a value
 * can be read. The mapping and key sections swap in small subclasses of the fake, because rules,
 * table origins and read-only flags are picked up while the fields are created.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Fakes.h"
#include "conversion/KwDataTypeMap.Manager.h"
#include "dataaccess/KwAccessConsts.h"

using namespace kw;
using namespace fake;

namespace {

// Each row holds its own 1-based number, so a test can compare the value read with RecNo and see
// at once when a block was numbered or placed wrongly.
std::vector<std::vector<Variant>> Numbers(int n) {
  std::vector<std::vector<Variant>> rows;
  for (int i = 1; i <= n; ++i) rows.push_back({Variant(i)});
  return rows;
}

// The connection is declared before the record set, so it is destroyed after it and is still there
// while the record set shuts down.
struct RecordSetFixture : ::testing::Test {
  FakeConnection conn;
  FakeRecordSet rs;
  void SetUp() override {
    rs.SetConnection(&conn);
    rs.Columns = {{"N", dtInt32, 0, 0}};
    rs.SetSQL("SELECT n FROM t");
  }
  // Copies the current record into a scratch buffer and reads column 0 from the copy. A record
  // must be current, so callers check GetEOF or GetBOF first.
  int32_t CurrentValue() {
    void* buf = rs.AllocRecBuf();
    rs.GetRecord(buf);
    Variant v;
    rs.GetFieldAsVariant(rs.Fields->Items(0), buf, v);
    rs.FreeRecBuf(buf);
    return VarToInt32(v);
  }
  // The free items, on the list or in the run of a fetched block.
  int32_t FreeListLength() {
    // The walk covers just the linked free items and checks their marker; the number returned
    // comes from FreeCount, which also counts the run that is not linked.
    for (PItemHeader i = rs.BlockManager->FirstFree; i; i = i->Next) EXPECT_TRUE(i->Marker == kItemFree);
    return rs.BlockManager->FreeCount();
  }
};

}  // namespace

TEST_F(RecordSetFixture, ForwardToTheEndAndBack) {
  rs.Rows = Numbers(60);
  rs.Open();
  // Open fetches one block of 25, and the count covers the rows fetched so far. It reaches 60
  // after the blocks of 25, 25 and 10.
  EXPECT_EQ(rs.GetRecordCount(), 25);
  EXPECT_FALSE(rs.AllFetched);
  int32_t expected = 1;
  rs.SetToBegin();
  for (;;) {
    // The end shows up on the step that goes past the last row, so EOF is tested after the step
    // and before the value is read. The counter therefore stops at 61.
    rs.GetNextRecord(nullptr);
    if (rs.GetEOF()) break;
    EXPECT_EQ(static_cast<int32_t>(rs.CurrentItem->RecNo), expected);
    EXPECT_EQ(CurrentValue(), expected);
    ++expected;
  }
  EXPECT_EQ(expected, 61);
  EXPECT_EQ(rs.GetRecordCount(), 60);
  EXPECT_TRUE(rs.AllFetched);
  // The last block held 10 rows: 15 spare items went to the free list.
  EXPECT_EQ(static_cast<int>(rs.LastItem->Block->UsedItems), 10);
  EXPECT_EQ(FreeListLength(), 15);
  EXPECT_EQ(rs.Cmd()->GetCursorState(), csFetched);
  // Backwards through every block to the start.
  const int calls = rs.FetchCalls;
  // SetToEnd stands behind the last row, so the first GetPriorRecord lands on 60 and the one after
  // row 1 raises BOF.
  rs.SetToEnd();
  for (int32_t v = 60; v >= 1; --v) {
    rs.GetPriorRecord(nullptr);
    ASSERT_FALSE(rs.GetBOF());
    EXPECT_EQ(CurrentValue(), v);
  }
  rs.GetPriorRecord(nullptr);
  EXPECT_TRUE(rs.GetBOF());
  EXPECT_EQ(rs.FetchCalls, calls);  // fetched: the server is not asked again
  // With the cursor fetched, Fetch returns false without reaching the fake server, which the
  // unchanged call counter on the next check confirms.
  EXPECT_FALSE(rs.Fetch(false));
  EXPECT_EQ(rs.FetchCalls, calls);
}

// Exactly 25 rows fill the block, and a full block cannot tell whether more rows follow. The end
// is known after a fetch that brings fewer rows than asked for.
TEST_F(RecordSetFixture, FullFirstBlockIsNotTheEnd) {
  rs.Rows = Numbers(25);
  rs.Open();
  EXPECT_EQ(rs.GetRecordCount(), 25);
  EXPECT_FALSE(rs.AllFetched);
  EXPECT_EQ(static_cast<int32_t>(rs.FirstItem->RecNo), 1);
  EXPECT_EQ(static_cast<int32_t>(rs.LastItem->RecNo), 25);
}

TEST_F(RecordSetFixture, FetchAllAtOpen) {
  rs.Rows = Numbers(30);
  // With this property on, Open goes on past the first block of 25 and loads all 30 rows before it
  // returns.
  rs.SetProp(12, Variant(true));
  rs.Open();
  EXPECT_EQ(rs.GetRecordCount(), 30);
  EXPECT_TRUE(rs.AllFetched);
}

TEST_F(RecordSetFixture, UniDirectionalRefillsOneBlock) {
  rs.Rows = Numbers(60);
  rs.ReuseBlock = true;
  rs.SetProp(10, Variant(true));
  rs.Open();
  rs.SetToBegin();
  // Steps 1 to 25 use up the first block; step 26 fetches again, and rows 26 to 50 overwrite the
  // same block.
  for (int i = 0; i < 26; ++i) rs.GetNextRecord(nullptr);  // into the second block
  EXPECT_EQ(CurrentValue(), 26);
  int32_t count = 0;
  for (PItemHeader i = rs.FirstItem; i; i = i->Next) {
    EXPECT_EQ(static_cast<int32_t>(i->RecNo), 26 + count);
    ++count;
  }
  EXPECT_EQ(count, 25);
  EXPECT_EQ(static_cast<int32_t>(rs.LastItem->RecNo), 50);
  // Row 26 is now the first item, and the rows before it are gone. A uni-directional set does not
  // fetch them again, so the step back ends at BOF.
  rs.GetPriorRecord(nullptr);
  EXPECT_TRUE(rs.GetBOF());
}

TEST_F(RecordSetFixture, BackwardBlockNumbering) {
  rs.Rows = {};
  rs.Open();
  // A backward block is numbered down from the record count, so the count is set by hand: with 10
  // rows the last gets 60 and the first 60 - 10 + 1 = 51.
  rs.RecordCount = 60;
  PBlockHeader block = nullptr;
  rs.BlockManager->AllocBlock(block, 25);
  // Clears all 25 slots, each an item header plus the record bytes, because this block is built by
  // hand and no fetch fills it.
  std::memset(reinterpret_cast<uint8_t*>(block) + sizeof(TBlockHeader), 0,
              25 * (sizeof(TItemHeader) + static_cast<size_t>(rs.RecordSize)));
  rs.AddFetchedBlock(block, 10, true);
  EXPECT_EQ(static_cast<int32_t>(rs.LastItem->RecNo), 60);
  EXPECT_EQ(static_cast<int32_t>(rs.FirstItem->RecNo), 51);
  EXPECT_FALSE(rs.AllFetched);  // only forward fetches mark the end
  EXPECT_TRUE(rs.FirstItem->Prev == nullptr);
  EXPECT_TRUE(rs.LastItem->Next == nullptr);
}

TEST_F(RecordSetFixture, FailingFetchMarksEOF) {
  rs.Rows = Numbers(5);
  int after = 0;
  // The hook must run after a fetch that throws as well. The count goes 1 for the first open, 2
  // for the failed open, 3 for the next open and 4 for the failed Fetch.
  rs.OnAfterFetch = [&] { ++after; };
  rs.Open();
  EXPECT_EQ(after, 1);
  rs.Close();
  rs.FailFetch = true;
  EXPECT_THROW(rs.Open(), Exception);
  EXPECT_EQ(after, 2);
  EXPECT_EQ(rs.Cmd()->GetCursorState(), csInactive);  // restored after the failed open
  rs.FailFetch = false;
  rs.Open();
  rs.FailFetch = true;
  // Five rows are a short block and end the set, after which Fetch would return without asking the
  // server. Putting the state back to csFetching makes the next call reach the failing fetch.
  rs.Cmd()->SetCursorState(csFetching);
  EXPECT_THROW(rs.Fetch(false), Exception);
  EXPECT_TRUE(rs.EOF_);
  EXPECT_EQ(after, 4);
}

TEST_F(RecordSetFixture, BeforeFetchCancels) {
  rs.Rows = Numbers(5);
  // A cancelled fetch is no error: Open still succeeds, but the server is not asked and the five
  // rows stay unseen.
  rs.OnBeforeFetch = [](bool& cancel) { cancel = true; };
  rs.Open();
  EXPECT_EQ(rs.FetchCalls, 0);
  EXPECT_EQ(rs.GetRecordCount(), 0);
}

// An empty result still leaves the set active. The first step from the beginning goes straight to
// EOF.
TEST_F(RecordSetFixture, StatementWithoutRows) {
  rs.Rows = {};
  rs.Open();
  EXPECT_TRUE(rs.Active);
  rs.SetToBegin();
  rs.GetNextRecord(nullptr);
  EXPECT_TRUE(rs.GetEOF());
  EXPECT_EQ(rs.GetRecordCount(), 0);
}

TEST_F(RecordSetFixture, ReopenReexecutesWithoutDescribing) {
  rs.Rows = Numbers(3);
  rs.Open();
  EXPECT_EQ(rs.Describes, 1);
  // Taken as a difference, so the check does not depend on how many executions the first Open
  // needed. Reopen adds one execution and brings the new rows, while the field descriptors from
  // the first describe are kept.
  const int execs = rs.Cmd()->Executions;
  rs.Rows = Numbers(4);
  rs.Reopen();
  EXPECT_EQ(rs.Cmd()->Executions, execs + 1);
  EXPECT_EQ(rs.Describes, 1);
  EXPECT_EQ(rs.GetRecordCount(), 4);
}

TEST_F(RecordSetFixture, Properties) {
  Variant v;
  rs.SetProp(12, Variant(true));
  // Property 10 makes the set uni-directional, which rules out fetching everything, so property 12
  // reads back false although it was set before.
  rs.SetProp(10, Variant(true));
  rs.GetProp(12, v);
  EXPECT_FALSE(VarToBoolean(v));
  rs.SetProp(10, Variant(false));
  rs.SetProp(33, Variant(true));
  // The result true means the property is known, not that the value was taken: with property 33
  // on, property 12 stays false.
  EXPECT_TRUE(rs.SetProp(12, Variant(true)));
  rs.GetProp(12, v);
  EXPECT_FALSE(VarToBoolean(v));
  // Plants a buffer to see which change drops it. Setting property 11 to 25 keeps the buffer;
  // setting it to 10 releases it and resets the size. It comes from malloc, and the test leaves
  // the freeing to the record set.
  rs.FetchBuffer = std::malloc(16);
  rs.FetchBufferSize = 16;
  rs.SetProp(11, Variant(25));
  EXPECT_NE(rs.FetchBuffer, nullptr);
  rs.SetProp(11, Variant(10));
  EXPECT_EQ(rs.FetchBuffer, nullptr);
  EXPECT_EQ(rs.FetchBufferSize, 0);
  EXPECT_THROW(rs.SetProp(13, Variant(1)), EAssertionFailed);
  // Property 10 can be set on this class, as above, but asking for it through GetProp is refused
  // like an unknown number.
  EXPECT_THROW(rs.GetProp(10, v), EAssertionFailed);
  rs.SetProp(39, Variant(2));
  rs.GetProp(39, v);
  EXPECT_EQ(VarToInt32(v), 2);
  rs.SetProp(10, Variant(true));
  // EXPECT_THROW would not check the message, hence the try block. FAIL returns from the test when
  // no exception comes, so a missing error cannot pass unnoticed.
  try {
    rs.SetProp(17, Variant("N"));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "IndexFieldNames must be empty when UniDirectional is True");
  }
}

TEST_F(RecordSetFixture, ChangedFieldBits) {
  rs.Columns.clear();
  // Nine fields need nine changed bits, one more than a byte holds, so the record must reserve two
  // bytes for them.
  for (int i = 0; i < 9; ++i) rs.Columns.push_back({"F" + std::to_string(i), dtInt32, 0, 0});
  rs.SetProp(91, Variant(true));
  rs.Rows = {};
  rs.Open();
  EXPECT_EQ(rs.RecordSize - rs.ChangedFieldsOffset >= 2, true);
  void* buf = rs.AllocRecBuf();
  // Fills the buffer with set bits first, so the checks below pass just when InitRecord really
  // clears the changed bits.
  std::memset(buf, 0xFF, static_cast<size_t>(rs.RecordSize));
  rs.InitRecord(buf);
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(rs.GetChanged(rs.Fields->Items(i), buf));
  rs.SetChanged(rs.Fields->Items(8), buf, true);
  EXPECT_TRUE(rs.GetChanged(rs.Fields->Items(8), buf));
  // Field 8 falls in byte 8 / 8 = 1, bit 8 % 8 = 0, so that byte becomes 1. Comparing the whole
  // byte also shows that no neighbouring bit was touched.
  EXPECT_EQ(static_cast<uint8_t*>(buf)[rs.ChangedFieldsOffset + 1], 1);
  rs.FreeRecBuf(buf);
}

TEST_F(RecordSetFixture, RecordLayoutPadsWideStrings) {
  rs.Columns = {{"A", dtBoolean, 0, 0}, {"W", dtWideString, 5, 0}};
  rs.Rows = {};
  rs.Open();
  TFieldDesc* w = rs.Fields->Items(1);
  // DataOffset is where the length word starts, and the characters follow two bytes later at
  // Offset. Both must be even for 16-bit characters, whatever size the field in front has. The
  // record size is kept even too, since the slots of a block lie one after another.
  EXPECT_EQ(w->DataOffset % 2, 0);
  EXPECT_EQ(w->Offset, w->DataOffset + 2);
  EXPECT_EQ(rs.RecordSize % 2, 0);
}

// ---------------------------------------------------------------- mapping

namespace {

// Supplies the converters to the rules. The manager is a function-local static, so it is built on
// first use, shared by the mapping tests and outlives their record sets.
class TestRules : public TKwMapRules {
 public:
  TConverterManager* GetConverterManager() const override {
    static TConverterManager m;
    return &m;
  }
};

// The rules come in through the command: the record set creates a MappedCommand, whose NewMapRules
// returns TestRules. A plain FakeRecordSet would not get this converter manager.
class MappedRecordSet : public FakeRecordSet {
 public:
  std::unique_ptr<TKwCommand> CreateCommand() override { return std::make_unique<MappedCommand>(); }
  class MappedCommand : public FakeCommand {
   public:
    std::unique_ptr<TKwMapRules> NewMapRules() const override { return std::make_unique<TestRules>(); }
  };
};

struct MappingFixture : ::testing::Test {
  MappedRecordSet rs;
  void SetUp() override {
    rs.Columns = {{"CODE", dtAnsiString, 10, 0}, {"OTHER", dtAnsiString, 10, 0}};
    rs.SetSQL("SELECT code, other FROM t");
  }
  // The descriptors are made when the fields are created, so call this after Open. A pointer taken
  // earlier would not belong to the new fields.
  TKwFieldDesc* Field(int i) { return static_cast<TKwFieldDesc*>(rs.Fields->Items(i)); }
  // Reads the current record through the field's rule. A refused conversion throws, so the buffer
  // is freed on that path as well, and the bare throw passes the original exception type on to the
  // test.
  Variant Read(int field) {
    void* buf = rs.AllocRecBuf();
    rs.GetRecord(buf);
    Variant v;
    try {
      rs.GetMappedFieldValue(rs.Fields->Items(field), buf, v);
    } catch (...) {
      rs.FreeRecBuf(buf);
      throw;
    }
    rs.FreeRecBuf(buf);
    return v;
  }
};

}  // namespace

TEST_F(MappingFixture, RuleByNameConvertsAndRefuses) {
  // The rule names the column in lower case and still matches CODE. The arguments of -1 set no
  // limit, so the column's length of 10 does not keep the rule from applying.
  rs.GetMapRules()->AddRule("code", 0, -1, -1, -1, -1, dtInt32, -1, -1, false, "");
  rs.Rows = {{Variant("123"), Variant("x")}, {Variant("abc"), Variant("y")}};
  rs.Open();
  // Open attaches the converter, which is why the rule has to be added before it. A column without
  // a matching rule has no converter and reports its own type.
  ASSERT_NE(Field(0)->Converter, nullptr);
  EXPECT_EQ(Field(0)->GetMappedDataType(), dtInt32);
  EXPECT_EQ(Field(1)->Converter, nullptr);
  EXPECT_EQ(Field(1)->GetMappedDataType(), dtAnsiString);
  rs.SetToBegin();
  rs.GetNextRecord(nullptr);
  EXPECT_EQ(VarToInt32(Read(0)), 123);
  EXPECT_EQ(VarToStr(Read(1)), "x");
  rs.GetNextRecord(nullptr);
  try {
    // The second row is fetched without complaint. The conversion runs when the field is read, so
    // the error comes from here and carries the field name on a line of its own.
    Read(0);
    FAIL();
  } catch (const EDataMappingError& e) {
    EXPECT_EQ(std::string(e.what()), "Field: CODE\r\nabc is an invalid integer value");
  }
}

TEST_F(MappingFixture, IgnoreErrorsLetsACutPassButNoOtherValue) {
  // A cut to the rule's length passes; a text that is no integer, or one
  // out of the integer's range, would come back changed and is refused.
  rs.GetMapRules()->AddRule("CODE", 0, -1, -1, -1, -1, dtInt32, -1, -1, true, "");
  rs.GetMapRules()->AddRule("OTHER", 0, -1, -1, -1, -1, dtAnsiString, 2, -1, true, "");
  // Row 1 tests a text that is no number and a cut from "xyz" to "xy". Row 2 tests 9999999999,
  // which is above the 32-bit limit of 2147483647.
  rs.Rows = {{Variant("abc"), Variant("xyz")}, {Variant("9999999999"), Variant("y")}};
  rs.Open();
  rs.SetToBegin();
  rs.GetNextRecord(nullptr);
  EXPECT_EQ(VarToStr(Read(1)), "xy");
  EXPECT_THROW(Read(0), EDataMappingError);
  rs.GetNextRecord(nullptr);
  try {
    Read(0);
    FAIL();
  } catch (const EDataMappingError& e) {
    EXPECT_NE(std::string(e.what()).find("Field: CODE\r\n"), std::string::npos) << e.what();
  }
}

TEST_F(MappingFixture, WritingBackThroughTheRule) {
  rs.GetMapRules()->AddRule("CODE", 0, -1, -1, -1, -1, dtInt32, -1, -1, false, "");
  rs.Rows = {{Variant("1"), Variant("y")}};
  rs.Open();
  void* buf = rs.AllocRecBuf();
  // A fresh record is enough here, as nothing is read from the fetched row: the number 4567 goes
  // into the text column through the rule and must come back as the same number.
  rs.InitRecord(buf);
  const int32_t v = 4567;
  rs.PutMappedDataFromExternal(Field(0), buf, &v, 4);
  int32_t len = 0;
  int32_t back = 0;
  rs.GetMappedDataToExternal(Field(0), buf, &back, len);
  EXPECT_EQ(back, 4567);
  rs.FreeRecBuf(buf);
}

TEST_F(MappingFixture, RuleEqualToColumnKeepsNoConverter) {
  // Type and length equal the column's own, so a conversion would change nothing. The field then
  // keeps neither converter nor rule, and its mapped length is the column's 10.
  rs.GetMapRules()->AddRule("CODE", 0, -1, -1, -1, -1, dtAnsiString, 10, -1, false, "");
  rs.Rows = {};
  rs.Open();
  EXPECT_EQ(Field(0)->Converter, nullptr);
  EXPECT_EQ(Field(0)->MapRule, nullptr);
  EXPECT_EQ(Field(0)->GetMappedLength(), 10);
}

TEST_F(MappingFixture, MappedLengthDefaultsTo32) {
  rs.Columns = {{"D", dtDate, 0, 0}};
  // The rule asks for text but gives no length, and a date column has none to take over. The
  // mapped length falls back to 32 and is flagged as present.
  rs.GetMapRules()->AddRule("D", 0, -1, -1, -1, -1, dtAnsiString, -1, -1, false, "");
  rs.Rows = {{Variant::FromDate(45000.0)}};
  rs.Open();
  ASSERT_NE(Field(0)->Converter, nullptr);
  EXPECT_TRUE(Field(0)->HasMappedValueLength);
  EXPECT_EQ(Field(0)->GetMappedLength(), 32);
  rs.SetToBegin();
  rs.GetNextRecord(nullptr);
  // The converter is handed the day number (not the stored date-time):
  // 45000 days after 1899-12-30.
  EXPECT_EQ(VarToStr(Read(0)), "2023-03-15");
}

TEST_F(MappingFixture, MappedFieldsAtOddOffsets) {
  // A 2-character string (5 bytes) puts the next fields at odd offsets: a
  // variant object's cell and a length word must still be read and written.
  rs.Columns = {{"PAD", dtAnsiString, 2, 0}, {"V", dtVariant, 0, 0}, {"CODE", dtAnsiString, 10, 0}};
  rs.GetMapRules()->AddRule("V", 0, -1, -1, -1, -1, dtAnsiString, 20, -1, false, "");
  rs.GetMapRules()->AddRule("CODE", 0, -1, -1, -1, -1, dtInt32, -1, -1, false, "");
  rs.Rows = {{Variant("p"), Variant(int32_t(42)), Variant("123")}};
  rs.Open();
  ASSERT_NE(Field(1)->Converter, nullptr);
  ASSERT_NE(Field(2)->Converter, nullptr);
  // These two checks guard the premise. If the layout ever moved the fields to even offsets, the
  // reads below would still succeed but would no longer test unaligned access.
  ASSERT_EQ(Field(1)->Offset % 2, 1);
  ASSERT_EQ(Field(2)->DataOffset % 2, 1);
  rs.SetToBegin();
  rs.GetNextRecord(nullptr);
  EXPECT_EQ(VarToStr(Read(1)), "42");
  EXPECT_EQ(VarToInt32(Read(2)), 123);

  void* buf = rs.AllocRecBuf();
  // Starts from the fetched row, so the write replaces the stored "123" at the odd offset; 4567
  // coming back proves that text and length word were both rewritten.
  rs.GetRecord(buf);
  const int32_t v = 4567;
  rs.PutMappedDataFromExternal(Field(2), buf, &v, 4);
  int32_t len = 0;
  int32_t back = 0;
  rs.GetMappedDataToExternal(Field(2), buf, &back, len);
  EXPECT_EQ(back, 4567);
  rs.FreeRecBuf(buf);
}

TEST_F(MappingFixture, SwitchOffNeverMaps) {
  rs.GetMapRules()->AddRule("CODE", 0, -1, -1, -1, -1, dtInt32, -1, -1, false, "");
  // The rule stays in the list; switching the set of rules off is enough to keep the converter
  // from being attached at Open.
  rs.GetMapRules()->Enabled = false;
  rs.Rows = {};
  rs.Open();
  EXPECT_EQ(Field(0)->Converter, nullptr);
}

// ---------------------------------------------------------------- key fields

namespace {

// A record set that knows which table each column comes from. Creating the fields parses the
// tables out of the statement and links the fields to them by index, and after each execute the
// updating table is resolved from that. Set Origins and ReadOnlyFields before Open, because they
// are read while the fields are created.
class KeyRecordSet : public FakeRecordSet {
 public:
  void InternalCreateFieldDescs() override {
    FakeRecordSet::InternalCreateFieldDescs();
    // The fake's describe resolves the tables and the origin of each field.
    TKwTablesInfo* tables = GetTablesInfo();
    // Emptied before parsing, so the numbers in Origins count from the first table of the current
    // statement.
    tables->Clear();
    GetCommand()->GetSQLInfo()->ParseTablesInfo(GetCommand()->UserSQL, *tables);
    for (int32_t i = 0; i < Fields->Count(); ++i) {
      auto* f = static_cast<TKwFieldDesc*>(Fields->Items(i));
      // The size test comes first because Origins may be shorter than the field list. A missing
      // entry, -1 or a number past the last table leaves the field without a link made here.
      if (i < static_cast<int32_t>(Origins.size()) && Origins[i] >= 0 && Origins[i] < tables->Count())
        f->TableInfo = tables->GetItem(Origins[i]);
      if (i < static_cast<int32_t>(ReadOnlyFields.size())) f->ReadOnly = ReadOnlyFields[i];
    }
  }
  void ExecuteAndFetch(bool reexecute) override {
    FakeRecordSet::ExecuteAndFetch(reexecute);
    // Has to follow the base call: the tables and the field links it chooses from exist once the
    // statement has been described.
    ResolveUpdatingTable();
  }
  // One entry per column in select order, giving the position of its table in the FROM list; -1
  // marks an expression.
  std::vector<int> Origins;
  std::vector<bool> ReadOnlyFields;
};

struct KeyFixture : ::testing::Test {
  KeyRecordSet rs;
  // Keeps the order of the list, since the tests compare the order of key fields and not just
  // their set.
  std::vector<std::string> Names(const TKwFieldDescList& l) {
    std::vector<std::string> out;
    for (auto* f : l) out.push_back(f->Name);
    return out;
  }
};

}  // namespace

TEST_F(KeyFixture, UpdatingTableResolution) {
  rs.Columns = {{"ID", dtInt32, 0, 0}, {"NAME", dtAnsiString, 10, 0}, {"X", dtInt32, 0, 0}};
  rs.Origins = {0, 0, 1};
  rs.SetSQL("SELECT a.id, a.name, b.x FROM emp a, dept b");
  rs.Open();
  // With no name given, the first table of the statement is the one to update. Below, the alias
  // "b" finds dept as well as a table name would, and a name the statement does not contain is
  // refused.
  EXPECT_EQ(rs.GetUpdatingTableInfo()->TableName(), "emp");
  rs.SetProp(84, Variant("b"));
  EXPECT_EQ(rs.GetUpdatingTableInfo()->TableName(), "dept");
  rs.SetProp(84, Variant(""));
  EXPECT_EQ(rs.GetUpdatingTableInfo()->TableName(), "emp");
  try {
    rs.SetProp(84, Variant("salgrade"));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Wrong UpdatingTable value - table salgrade is unknown");
  }
}

TEST_F(KeyFixture, UpdatingTableAddedWhenSQLNamesNone) {
  rs.SetSQL("SELECT 1 n");
  rs.Columns = {{"N", dtInt32, 0, 0}};
  rs.Open();
  // The statement has no FROM list to check against, so the name is accepted, added to the tables
  // and flagged as added, whereas an unknown name is an error when tables are present.
  rs.SetProp(84, Variant("t"));
  ASSERT_NE(rs.GetUpdatingTableInfo(), nullptr);
  EXPECT_EQ(rs.GetUpdatingTableInfo()->TableName(), "t");
  EXPECT_TRUE(rs.UpdatingTableAdded);
}

TEST_F(KeyFixture, KeyFieldsAndDataFields) {
  rs.Columns = {{"ID", dtInt32, 0, 0}, {"NAME", dtAnsiString, 10, 0}, {"RO", dtInt32, 0, 0}, {"X", dtInt32, 0, 0}};
  rs.Origins = {0, 0, 0, -1};
  rs.ReadOnlyFields = {false, false, true, false};
  rs.SetSQL("SELECT id, name, ro, x FROM emp");
  rs.Open();
  // Names are trimmed, the blank part between the semicolons is skipped, and case does not matter.
  // The keys come back in the order written here, NAME before ID, not in column order.
  rs.SetProp(83, Variant(" name ; ;ID "));
  TKwFieldDescList keys, data;
  rs.GetKeyFieldDescs(keys, false);
  EXPECT_EQ(Names(keys), (std::vector<std::string>{"NAME", "ID"}));
  // If the names were looked up again, ID would no longer be found and the call would throw. Two
  // keys coming back show that the cached list was used.
  rs.Fields->Items(0)->Name = "RENAMED";  // the cached list is returned as it was
  rs.GetKeyFieldDescs(keys, false);
  EXPECT_EQ(keys.size(), 2u);
  rs.Fields->Items(0)->Name = "ID";
  // Setting the property drops the cached list, so the next call resolves the new name and fails
  // on it.
  rs.SetProp(83, Variant("nope"));
  try {
    rs.GetKeyFieldDescs(keys, false);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Field nope not found");
  }
  // With false the list holds writable fields of the updating table: RO is read-only and X has no
  // table. With true X joins, but RO still stays out.
  rs.GetDataFieldDescs(data, false);
  EXPECT_EQ(Names(data), (std::vector<std::string>{"ID", "NAME"}));
  rs.GetDataFieldDescs(data, true);
  EXPECT_EQ(Names(data), (std::vector<std::string>{"ID", "NAME", "X"}));
  // An identity field is left out of the data fields, so from here on ID is missing and NAME is
  // left.
  rs.IdentityField = static_cast<TKwFieldDesc*>(rs.Fields->Items(0));
  rs.GetDataFieldDescs(data, false);
  EXPECT_EQ(Names(data), (std::vector<std::string>{"NAME"}));
  rs.SetProp(83, Variant(""));
  rs.IdentityField = static_cast<TKwFieldDesc*>(rs.Fields->Items(0));
  rs.GetKeyFieldDescs(keys, false);
  EXPECT_EQ(Names(keys), (std::vector<std::string>{"ID"}));
}

TEST_F(KeyFixture, DetectedKeysNeedAHook) {
  rs.Columns = {{"ID", dtInt32, 0, 0}};
  rs.Origins = {0};
  rs.SetSQL("SELECT id FROM emp");
  rs.Open();
  TKwFieldDescList keys;
  // Neither key names nor an identity field are given, so the keys would have to be detected, and
  // that needs the hook set below.
  EXPECT_THROW(rs.GetKeyFieldDescs(keys, false), EAssertionFailed);
  std::string asked;
  rs.OnGetKeyFieldNames = [&](const std::string& table) {
    // The hook receives the resolved table name. A name it returns that matches no field is
    // skipped, unlike one listed in property 83, which raises an error.
    asked = table;
    return std::string("ID;MISSING");
  };
  rs.SetProp(83, Variant(""));
  rs.GetKeyFieldDescs(keys, false);
  EXPECT_EQ(asked, "emp");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0]->Name, "ID");
}

// ---------------------------------------------------------------- field descriptor

TEST(FieldDesc, DefaultsCacheAndAssign) {
  TKwFieldDesc f(KwRecordSetClass());
  f.SetDataType(dtAnsiString);
  f.Length = 12;
  // The mapped length is computed from Length while MappedLength itself keeps its unset value of
  // -1, so a later change of Length is not hidden by a stored copy.
  EXPECT_EQ(f.GetMappedLength(), 12);
  EXPECT_EQ(f.GetMappedDataType(), dtAnsiString);
  EXPECT_EQ(f.MappedLength, -1);
  EXPECT_EQ(f.FieldStateBit, -1);
  TSQLInfo info(&SQLParserClass());
  f.ActualName = "my col";
  EXPECT_EQ(f.GetQuotedActualName(&info, false), "\"my col\"");
  f.ActualName = "other";
  EXPECT_EQ(f.GetQuotedActualName(&info, false), "\"my col\"");  // cached
  // The quoted form is kept after the first call and does not follow a change of ActualName;
  // passing true rebuilds it.
  EXPECT_EQ(f.GetQuotedActualName(&info, true), "\"other\"");
  TKwFieldDesc g(KwRecordSetClass());
  g.ActualName = "a\"b";
  EXPECT_EQ(g.GetQuotedActualName(&info, false), "\"a\"\"b\"");
  // Quotes at both ends alone do not make one identifier.
  struct Case {
    const char* actual;
    const char* quoted;
  } cases[] = {
      {"\"Mixed\"", "\"Mixed\""},
      {"\"a\"\"b\"", "\"a\"\"b\""},
      {"\"a\" OR \"b\"", "\"\"\"a\"\" OR \"\"b\"\"\""},
      {"\"x\"=1--\"", "\"\"\"x\"\"=1--\"\"\""},
  };
  // Each case gets a new descriptor because the quoted name is cached. The first two are already
  // one quoted identifier and stay as they are; in the others an inner quote ends the name early,
  // so the whole text is wrapped and its quotes doubled.
  for (const Case& c : cases) {
    TKwFieldDesc h(KwRecordSetClass());
    h.ActualName = c.actual;
    EXPECT_EQ(h.GetQuotedActualName(&info, false), c.quoted) << c.actual;
  }
  f.DBType = 102;
  f.DBLength = 40;
  TKwFieldDesc copy(KwRecordSetClass());
  copy.Assign(f);
  EXPECT_EQ(copy.DBType, 102);
  EXPECT_EQ(copy.DBLength, 40);
  EXPECT_EQ(copy.MappedLength, 12);  // through the source's GetMappedLength
  TFieldDesc plain(KwRecordSetClass());
  // Assign needs the derived descriptor as its source; the base class lacks the extra fields and
  // is refused.
  EXPECT_THROW(copy.Assign(plain), EAssertionFailed);
}

TEST(FieldDesc, ReadOnlyByTable) {
  TKwTablesInfo tables;
  TKwTableInfo* t1 = tables.Add();
  TKwTableInfo* t2 = tables.Add();
  TKwFieldDesc f(KwRecordSetClass());
  f.TableInfo = t1;
  f.Required = true;
  // The field belongs to t1, so naming t2 makes it read-only, and passing false lifts that again.
  // A hidden field, or one whose own table is named, is left as it was.
  f.SetReadOnlyByTable(true, t2);
  EXPECT_TRUE(f.ReadOnly);
  f.SetReadOnlyByTable(false, t2);
  EXPECT_FALSE(f.ReadOnly);
  EXPECT_FALSE(f.Required);
  f.Hidden = true;
  f.SetReadOnlyByTable(true, t2);
  EXPECT_FALSE(f.ReadOnly);
  f.Hidden = false;
  f.SetReadOnlyByTable(true, t1);
  EXPECT_FALSE(f.ReadOnly);
}

TEST_F(MappingFixture, ConverterForThePythonLayer) {
  rs.GetMapRules()->AddRule("CODE", 0, -1, -1, -1, -1, dtInt32, -1, -1, false, "");
  // The lookup works from the rules and needs no open record set. The one rule names CODE, so
  // OTHER gets no converter.
  EXPECT_EQ(rs.GetFieldConverter("OTHER", 0, 10, 0), nullptr);  // no rule
}

TEST_F(RecordSetFixture, RefilledBlockForwardToTheEndAndBackToTheStart) {
  rs.Rows = Numbers(60);
  // One block is refilled, but unlike the uni-directional case the set may go back, so it has to
  // fetch earlier rows again into the same block.
  rs.ReuseBlock = true;
  rs.Open();
  rs.SetToBegin();
  for (int32_t v = 1; v <= 60; ++v) {
    rs.GetNextRecord(nullptr);
    ASSERT_FALSE(rs.GetEOF()) << v;
    EXPECT_EQ(CurrentValue(), v);
    EXPECT_EQ(static_cast<int32_t>(rs.CurrentItem->RecNo), v);
  }
  rs.GetNextRecord(nullptr);
  EXPECT_TRUE(rs.GetEOF());
  // One block holds the last rows only.
  int32_t held = 0;
  for (PItemHeader i = rs.FirstItem; i; i = i->Next) ++held;
  // Rows 51 to 60 are what the last refill left. The way back below therefore crosses block
  // borders at which rows are no longer in memory.
  EXPECT_EQ(held, 10);
  rs.SetToEnd();
  for (int32_t v = 60; v >= 1; --v) {
    rs.GetPriorRecord(nullptr);
    ASSERT_FALSE(rs.GetBOF()) << v;
    EXPECT_EQ(CurrentValue(), v);
    EXPECT_EQ(static_cast<int32_t>(rs.CurrentItem->RecNo), v);
  }
  rs.GetPriorRecord(nullptr);
  EXPECT_TRUE(rs.GetBOF());
}

TEST_F(RecordSetFixture, CursorCommandDescribesAtPrepare) {
  rs.Rows = Numbers(2);
  // A cursor command has its columns described by Prepare, ahead of Open. They belong to the
  // prepared state, so Close leaves them in place.
  rs.Cmd()->CommandType = ctCursor;
  rs.Prepare();
  EXPECT_TRUE(rs.Prepared);
  EXPECT_EQ(rs.Describes, 1);
  EXPECT_EQ(rs.Fields->Count(), 1);
  rs.Open();
  EXPECT_EQ(rs.Describes, 1);  // not described again at open
  rs.Close();
  EXPECT_EQ(rs.Fields->Count(), 1);  // prepared: the fields stay
  rs.Unprepare();
  EXPECT_FALSE(rs.Prepared);
}

TEST_F(RecordSetFixture, ExecCommandChoosesBatch) {
  FakeConnection c;
  rs.SetConnection(&c);
  rs.SetSQL("INSERT INTO t VALUES (:a)");
  // The parameter exists because SetSQL has parsed :a, so the statement must be set first. The log
  // shows the same place as a question mark.
  rs.Cmd()->Params.Items(0)->SetValueCount(3);
  rs.ExecCommand();  // more than one value: a batch of one row at offset 0
  EXPECT_EQ(c.CommandLog.back(), "execute INSERT INTO t VALUES (?) 1@0");
  rs.Cmd()->Params.Items(0)->SetValueCount(1);
  rs.ExecCommand();
  EXPECT_EQ(rs.Cmd()->BatchIters, 1);
  EXPECT_EQ(rs.Cmd()->Executions, 1);  // the plain execute ran on the command itself
}

// Deleting in a uni-directional record set: the server delete runs, the row
// leaves the list, and the positions of the rows after it move down by one,
// also across the fetch of the next block.
TEST_F(RecordSetFixture, UniDirectionalDeleteRecord) {
  for (const bool reuse : {true, false}) {
    SCOPED_TRACE(reuse ? "refilled block" : "new block each fetch");
    rs.Close();
    // 51 rows make blocks of 25, 25 and 1, which gives a delete inside a block, one at a block's
    // end and one of a row that is alone in its block.
    rs.Rows = Numbers(51);
    rs.ReuseBlock = reuse;
    rs.SetProp(10, Variant(true));
    std::vector<int32_t> deleted;
    // The hook reads the current value, so it must run while the row is still in the list. That
    // order is what fills the list with the right numbers.
    rs.OnDeleteRecord = [&] { deleted.push_back(CurrentValue()); };
    rs.Open();
    rs.SetToBegin();
    for (int i = 0; i < 3; ++i) rs.GetNextRecord(nullptr);
    ASSERT_EQ(CurrentValue(), 3);
    // A row with a successor: removed, the next one is current at its place.
    rs.DeleteRecord();
    EXPECT_EQ(CurrentValue(), 4);
    // Value 4 now stands at position 3. Row 25 in turn ends up at position 24, and after it is
    // deleted row 26 takes over that same position.
    EXPECT_EQ(rs.GetRecNo(), 3);
    int32_t count = 0;
    for (PItemHeader i = rs.FirstItem; i; i = i->Next) ++count;
    EXPECT_EQ(count, 24);
    // The last row of the block: the next block comes and is numbered on
    // from the row before the deleted one.
    while (rs.CurrentItem != rs.LastItem) rs.GetNextRecord(nullptr);
    ASSERT_EQ(CurrentValue(), 25);
    EXPECT_EQ(rs.GetRecNo(), 24);
    rs.DeleteRecord();
    EXPECT_EQ(CurrentValue(), 26);
    EXPECT_EQ(rs.GetRecNo(), 24);
    EXPECT_TRUE(rs.FirstItem->Prev == nullptr);
    count = 0;
    for (PItemHeader i = rs.FirstItem; i; i = i->Next) ++count;
    EXPECT_EQ(count, 25);  // only the new block: rows 26 to 50
    EXPECT_EQ(static_cast<int32_t>(rs.LastItem->RecNo - rs.FirstItem->RecNo), 24);
    // Reading on still works and ends at the last row.
    int32_t last = 0;
    for (;;) {
      rs.GetNextRecord(nullptr);
      if (rs.GetEOF()) break;
      last = CurrentValue();
    }
    EXPECT_EQ(last, 51);
    // 51 rows less the two deleted so far.
    EXPECT_EQ(rs.GetRecordCount(), 49);
    EXPECT_EQ(deleted, (std::vector<int32_t>{3, 25}));
    // The very last row: nothing more comes, and the row is gone all the same.
    rs.CurrentItem = rs.LastItem;
    ASSERT_EQ(CurrentValue(), 51);
    rs.DeleteRecord();
    EXPECT_EQ(deleted.back(), 51);
    count = 0;
    for (PItemHeader i = rs.FirstItem; i; i = i->Next, ++count) {
      rs.CurrentItem = i;
      EXPECT_NE(CurrentValue(), 51);
    }
    EXPECT_EQ(count, 0);  // row 51 was alone in its block
    EXPECT_TRUE(rs.GetEOF());
    // The hook refers to a vector that ends with this pass, so it is removed before the next one
    // calls Close and Open.
    rs.OnDeleteRecord = nullptr;
  }
}

// The walk of the Python cursor (the listed step, else GetNextRecord) meets
// the same records as GetNextRecord alone: over block fetches, a refilled
// block, a filter, and a second walk over items checked before.
TEST(RecordSetWalk, ListedStepsMeetTheRecordsGetNextRecordMeets) {
  const struct Case {
    const char* name;
    int rows;
    bool uniDirectional;
    bool oddOnly;  // a filter keeps the odd values
  } cases[] = {
      {"empty", 0, false, false},
      {"one block", 20, false, false},
      {"several blocks", 80, false, false},
      {"one block refilled", 80, true, false},
      {"filtered", 80, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds its own connection and record set for each call, so the two ways of walking start
    // from the same state and cannot influence each other.
    auto walk = [&c](bool listed) {
      FakeConnection conn;
      FakeRecordSet rs;
      rs.SetConnection(&conn);
      rs.Columns = {{"N", dtInt32, 0, 0}};
      rs.SetSQL("SELECT n FROM t");
      rs.Rows = Numbers(c.rows);
      if (c.uniDirectional) {
        rs.ReuseBlock = true;
        rs.SetProp(10, Variant(true));
      }
      auto valueOf = [&rs](void* rec) {
        Variant v;
        rs.GetFieldAsVariant(rs.Fields->Items(0), rec, v);
        return VarToInt32(v);
      };
      if (c.oddOnly) rs.FilterFunc = [&](void* rec) { return valueOf(rec) % 2 == 1; };
      rs.Open();
      std::vector<int32_t> seen;
      // The second pass goes over items that the first has already checked. A uni-directional set
      // cannot return to its start, so it is walked once.
      for (int pass = 0; pass < (c.uniDirectional ? 1 : 2); ++pass) {
        rs.SetToBegin();
        for (;;) {
          PItemHeader item = listed ? rs.StepToListedNext() : nullptr;
          // A listed step does not run the filter, so with a filter set it has to decline with
          // null and leave each step to GetNextRecord.
          if (item) EXPECT_FALSE(c.oddOnly);
          if (!item) {
            if (rs.GetEOF()) break;
            rs.GetNextRecord(nullptr);
            // GetNextRecord may run past the last row, so EOF is asked again before the current
            // item is used.
            if (rs.GetEOF() || !(item = rs.GetCurrentItem())) break;
          }
          EXPECT_EQ(item, rs.GetCurrentItem());
          EXPECT_FALSE(rs.GetBOF());
          seen.push_back(valueOf(rs.ItemRecord(item)));
        }
        EXPECT_TRUE(rs.GetEOF());
      }
      return seen;
    };
    const std::vector<int32_t> want = walk(false);
    EXPECT_EQ(walk(true), want);
    // Guards against two walks that agree because both are wrong: 80 rows give 160 values over two
    // passes, the filter leaves 40 per pass and so 80, and the refilled block gives 80 in one
    // pass.
    EXPECT_EQ(want.size(), size_t(c.uniDirectional ? c.rows : 2 * (c.oddOnly ? c.rows / 2 : c.rows)));
  }
}
