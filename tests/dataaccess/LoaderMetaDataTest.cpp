/*
 * Exercises the loader, the metadata queries and the alerter on top of the in-memory fakes. The
 * loader tests replace its command by one that logs prepare, the values of each execution and
 * unprepare, so the log shows when a row is really sent. The metadata tests read the returned data
 * into strings through the Rows helper and compare kinds, restrictions and generated conditions.
 * Loading follows a fixed order: set the table name, prepare, put values row by row, load the
 * remainder, finish.
 */
#include <gtest/gtest.h>

#include "Fakes.h"
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwAlerter.h"

using namespace kw;
using namespace fake;

namespace {

class FakeLoader : public TKwSimpleLoader {
 public:
  // The command writes to the loader's own Log. That member hides the type of the same name, so
  // the type is written as fake::Log in this class.
  std::unique_ptr<TKwCommand> CreateCommand() override { return std::make_unique<ValueLogCommand>(&Log); }
  // Logs the parameter values of each execution.
  class ValueLogCommand : public FakeCommand {
   public:
    // The base gets no log; otherwise it would need one of its own, as its log_ is private and
    // separate from the one here.
    explicit ValueLogCommand(fake::Log* log) : FakeCommand(nullptr), log_(log) {}
    // Replaces the base version without calling it, so FailExecute and Executions have no effect.
    // A row with ID 1 and NAME "a" is logged as "1,a".
    void Execute() override {
      std::string row;
      for (int32_t i = 0; i < Params.Count(); ++i) row += (i ? "," : "") + VarToStr(Params.Items(i)->GetValue());
      log_->push_back(row);
    }
    void Prepare() override {
      // Logged before the call to the base, so the attempt is visible even if preparing fails.
      log_->push_back("prepare " + FinalSQL);
      FakeCommand::Prepare();
    }
    void Unprepare() override {
      log_->push_back("unprepare");
      FakeCommand::Unprepare();
    }

   private:
    fake::Log* log_;
  };
  fake::Log Log;
};

struct LoaderFixture : ::testing::Test {
  FakeConnection conn;
  FakeLoader loader;
  void SetUp() override {
    loader.SetConnection(&conn);
    for (const char* n : {"ID", "NAME"}) {
      auto c = loader.NewColumn();
      c->Name = n;
      // The first letter picks the type: ID becomes an integer, NAME a string.
      c->SetDataType(n[0] == 'I' ? dtInt32 : dtAnsiString);
      loader.Columns.Add(std::move(c));
    }
  }
};

}  // namespace

TEST_F(LoaderFixture, RowsFlushedInOrder) {
  try {
    // Values are refused until Prepare has run.
    loader.PutColumnData(0, 1, Variant(1));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "The PutColumnData method must be called from the OnPutData event only");
  }
  try {
    loader.Prepare();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TableName must be defined");
  }
  loader.TableName = "emp";
  loader.Prepare();
  EXPECT_EQ(loader.Log, (Log{"prepare INSERT INTO emp(ID,NAME) VALUES (?,?)"}));
  loader.PutColumnData(0, 1, Variant(1));
  loader.PutColumnData(1, 1, Variant("a"));
  try {
    // Row 1 is still being filled, so the next row allowed is 2; skipping to 3 is refused.
    loader.PutColumnData(0, 3, Variant(3));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid row number");
  }
  // Columns count from 0, so 2 is past the last of the two; rows count from 1, so row 0 is refused
  // as well.
  EXPECT_THROW(loader.PutColumnData(2, 1, Variant(3)), Exception);
  EXPECT_THROW(loader.PutColumnData(0, 0, Variant(3)), Exception);
  // The log still holds just the prepare line, so the refused calls sent nothing.
  EXPECT_EQ(loader.Log.size(), 1u);
  loader.PutColumnData(0, 2, Variant(2));  // row 1 goes first
  EXPECT_EQ(loader.Log.back(), "1,a");
  EXPECT_EQ(loader.LoadedRows, 1);
  loader.PutColumnData(1, 2, Variant("b"));
  // The last row has no successor to push it out, so it must be sent explicitly.
  loader.DoLoad();
  EXPECT_EQ(loader.Log.back(), "2,b");
  EXPECT_EQ(loader.LoadedRows, 2);
  loader.DoLoad();  // nothing left to send
  // One prepare line and two rows; the repeated load added nothing.
  EXPECT_EQ(loader.Log.size(), 3u);
  loader.Finish();
  EXPECT_EQ(loader.Log.back(), "unprepare");
  // Finishing also resets the row position to -1.
  EXPECT_EQ(loader.LastRow, -1);
}

TEST_F(LoaderFixture, QuotedNamesAndProps) {
  loader.TableName = "my table";
  loader.SetProp(21, Variant(true));
  loader.Prepare();
  EXPECT_EQ(loader.Log[0], "prepare INSERT INTO \"my table\"(\"ID\",\"NAME\") VALUES (?,?)");
  Variant v;
  loader.GetProp(95, v);
  EXPECT_TRUE(VarToBoolean(v));
  // A property the loader does not know raises an assertion instead of returning false.
  EXPECT_THROW(loader.SetProp(5, Variant(1)), EAssertionFailed);
  // The lookup ignores case: "name" finds the column NAME at index 1.
  EXPECT_EQ(loader.Columns.ColumnByName("name"), loader.Columns.Items(1));
  try {
    loader.Columns.ColumnByName("x");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid column name");
  }
}

TEST_F(LoaderFixture, ColumnsFromAnEmptySelect) {
  loader.TableName = "s.emp";
  // The condition 1=0 yields the column descriptions without any rows. The record set used for it
  // is internal to the loader, so the test reads its text from the shared LastOpenedSQL.
  loader.CreateColumns();
  EXPECT_EQ(FakeRecordSet::LastOpenedSQL(), "SELECT * FROM s.emp WHERE 1=0");
  loader.TableName = "emp; DELETE FROM x";
  loader.CreateColumns();
  // The dotted name above stays a qualified name, while this one does not parse as a name and is
  // quoted as a single identifier.
  EXPECT_EQ(FakeRecordSet::LastOpenedSQL(), "SELECT * FROM \"emp; DELETE FROM x\" WHERE 1=0");
}

TEST(LoaderColumns, FillFromField) {
  struct Plain : TKwLoader {
  } loader;
  TKwFieldDesc num(KwRecordSetClass()), text(KwRecordSetClass());
  num.Name = "N";
  num.SetDataType(dtInt32);
  num.Length = 10;
  num.Scale = 2;
  text.Name = "T";
  text.SetDataType(dtAnsiString);
  text.Length = 30;
  text.Size = 33;
  TKwLoaderColumn a, b;
  // For a number the field's length becomes the precision, 10 here, and the size stays 0. For text
  // the length 30 becomes the size, and the buffer size 33 goes to DataSize.
  loader.FillColumn(&a, &num);
  loader.FillColumn(&b, &text);
  EXPECT_EQ(a.Precision, 10);
  EXPECT_EQ(a.Scale, 2);
  EXPECT_EQ(a.Size, 0);
  EXPECT_EQ(b.Size, 30);
  EXPECT_EQ(b.DataSize, 33);
}

// ---------------------------------------------------------------- metadata

namespace {

class FakeMetaData : public TKwMetaData {
 public:
  std::unique_ptr<TKwRecordSet> CreateRecordSet() override { return std::make_unique<FakeRecordSet>(); }
  // Builds the table fields but adds no rows. The result points to the store inside this object,
  // so callers must not free it or use it after the object is gone.
  TData* GetTables(TStrValueStringList&) override {
    ++TablesAsked;
    CreateTablesFields();
    store_.Open();
    return &store_;
  }
  int TablesAsked = 0;
};

// Reads the data from its beginning into strings, one vector per record.
std::vector<std::vector<std::string>> Rows(TData* data) {
  std::vector<std::vector<std::string>> rows;
  void* buf = data->AllocRecBuf();
  data->SetToBegin();
  for (;;) {
    data->GetNextRecord(buf);
    // The end shows up only after trying to read, so it has to be tested before the buffer is
    // used.
    if (data->GetEOF()) break;
    std::vector<std::string> row;
    for (int32_t i = 0; i < data->Fields->Count(); ++i) {
      Variant v;
      data->GetFieldAsVariant(data->Fields->Items(i), buf, v);
      row.push_back(VarToStr(v));
    }
    rows.push_back(row);
  }
  data->FreeRecBuf(buf);
  return rows;
}

}  // namespace

TEST(MetaData, KindsAndRestrictions) {
  FakeConnection conn;
  FakeMetaData md;
  TStrValueStringList r;
  auto kinds = Rows(md.GetMetaData(&conn, nullptr, "", r));
  ASSERT_EQ(kinds.size(), 10u);
  EXPECT_EQ(kinds[2][0], "Tables");
  // The kind is matched without regard to case or surrounding blanks, as "restrictions" below
  // shows too.
  md.GetMetaData(&conn, nullptr, "  Tables ", r);
  EXPECT_EQ(md.TablesAsked, 1);
  EXPECT_EQ(md.Store()->Fields->Count(), 4);
  auto all = Rows(md.GetMetaData(&conn, nullptr, "restrictions", r));
  EXPECT_EQ(all.size(), 35u);
  EXPECT_EQ(all[0], (std::vector<std::string>{"Restrictions", "METADATA_NAME"}));
  EXPECT_EQ(all[1], (std::vector<std::string>{"Tables", "TABLE_CATALOG"}));
  // The filter narrows the 35 restriction rows to the five of one kind; its value may have blanks
  // around it.
  r.Add("METAINFO_NAME", " Constraints ");
  auto some = Rows(md.GetMetaData(&conn, nullptr, "Restrictions", r));
  ASSERT_EQ(some.size(), 5u);
  EXPECT_EQ(some[4], (std::vector<std::string>{"constraints", "CONSTRAINT_TYPE"}));
  for (const char* kind : {"columns", "users", "roles", "packages", "nonsense"}) {
    try {
      md.GetMetaData(&conn, nullptr, kind, r);
      // Unlike FAIL this does not leave the test, so the remaining kinds are still tried.
      ADD_FAILURE() << kind;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Unsupported metadata kind");
    }
  }
  EXPECT_FALSE(md.RecordSet()->GetMapRules()->Enabled);
}

TEST(MetaData, TypeListsAndConditions) {
  const std::vector<std::string> allowed{"TABLE", "VIEW"};
  // The flags run parallel to the allowed list. An empty text selects all types; " view ,x" is
  // trimmed and matched without case, and the unknown x is ignored.
  EXPECT_EQ(TKwMetaData::ParseTypeList("", allowed), (std::vector<bool>{true, true}));
  EXPECT_EQ(TKwMetaData::ParseTypeList(" view ,x", allowed), (std::vector<bool>{false, true}));
  FakeMetaData md;
  md.RecordSet();
  std::string where;
  // The quote in the value is doubled so that it stays inside the literal. An empty value adds
  // nothing when the last argument is false and IS NULL when it is true, and AND appears just
  // between conditions that were added.
  md.AddCondition(where, "OWNER", "O'Brien", false);
  md.AddCondition(where, "NAME", "", false);
  md.AddCondition(where, "LINK", "", true);
  EXPECT_EQ(where, "OWNER = 'O''Brien' AND LINK IS NULL");
}

TEST(Alerter, Props) {
  // Supplies the abstract operations with the least needed, so the property handling of the base
  // class can be tested.
  struct A : TKwAlerter {
    void SendEvent(const std::string&, const std::string&) override {}
    void Start() override { Active = true; }
    void Stop() override { Active = false; }
  } a;
  EXPECT_TRUE(a.SetProp(5, Variant(true)));
  Variant v;
  EXPECT_THROW(a.SetProp(6, Variant(true)), EAssertionFailed);
  // Property 5 can be set, but reading it raises an assertion.
  EXPECT_THROW(a.GetProp(5, v), EAssertionFailed);
  a.Start();
  EXPECT_TRUE(a.GetActive());
}
