// The loader against the test server in every mode: the array path loads
// rows; the direct path's client calls are driven through a recording double
// here (LoaderDirectPathServerTest loads through the client stand-in).
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OraModes.h"
#include "OraServerFixture.h"
#include "base/KwDateUtils.h"
#include "base/KwErrors.h"
#include "dataaccess/KwPropCodes.h"
#include "oracle/OraCommand.h"
#include "oracle/OraConnection.h"
#include "oracle/OraDirPathCalls.h"
#include "oracle/OraLoader.h"
#include "oracle/OraPropCodes.h"
#include "oracle/OraRecordSet.h"

namespace kw::test {
namespace {

// Records what the loader gives the direct-path entry points and answers
// from a script: each conversion call takes the next (status, count,
// error column), and converts every remaining row when the script is empty.
class RecordingDirPath : public TOCIDirPathCalls {
 public:
  struct Entry {
    ub4 Row;
    ub2 Column;
    std::string Bytes;
    ub1 Flag;
  };
  struct Step {
    sword Status;
    ub4 Count;
    ub2 ErrorColumn;
  };

  sword HandleAlloc(void*, void** handle, ub4 type) override {
    handles_.push_back(type);
    *handle = &handles_.back();
    ++LiveHandles;
    Log.push_back("alloc " + std::to_string(type));
    return OCI_SUCCESS;
  }
  sword HandleFree(void*, ub4 type) override {
    --LiveHandles;
    Log.push_back("free " + std::to_string(type));
    return OCI_SUCCESS;
  }
  sword AttrSet(void* handle, ub4, const void* value, ub4 size, ub4 attr) override {
    const std::string owner = handle == this ? "" : ParamName(handle);
    std::string text = size > 0 ? std::string(static_cast<const char*>(value), size)
                                : std::to_string(*static_cast<const ub4*>(value));
    Attrs[owner + "." + std::to_string(attr)] = text;
    return OCI_SUCCESS;
  }
  sword AttrGet(const void*, ub4 type, void* value, ub4 attr) override {
    if (attr == OCI_ATTR_LIST_COLUMNS) *static_cast<void**>(value) = this;
    else if (attr == OCI_ATTR_PTYPE) *static_cast<ub1*>(value) = OCI_PTYPE_LIST;
    else if (attr == OCI_ATTR_NUM_ROWS) *static_cast<ub4*>(value) = RowsPerArray;
    else if (attr == OCI_ATTR_ROW_COUNT) *static_cast<ub4*>(value) = count_;
    else if (attr == OCI_ATTR_COL_COUNT) *static_cast<ub2*>(value) = errorColumn_;
    (void)type;
    return OCI_SUCCESS;
  }
  sword ParamGet(const void*, ub4, void** param, ub4 position) override {
    params_.push_back(position);
    *param = &params_.back();
    ++LiveDescriptors;
    return OCI_SUCCESS;
  }
  sword DescriptorFree(void*, ub4) override {
    --LiveDescriptors;
    return OCI_SUCCESS;
  }
  sword Prepare(void*) override {
    Log.push_back("prepare");
    return OCI_SUCCESS;
  }
  sword ColArrayEntrySet(void*, ub4 row, ub2 column, ub1* value, ub4 length, ub1 flag) override {
    Entries.push_back({row, column, value ? std::string(reinterpret_cast<char*>(value), length) : std::string(), flag});
    return OCI_SUCCESS;
  }
  sword ColArrayReset(void*) override { return OCI_SUCCESS; }
  sword ColArrayToStream(void*, void*, void*, ub4 rows, ub4 offset) override {
    Log.push_back("convert " + std::to_string(rows) + "@" + std::to_string(offset));
    if (Script.empty()) {
      count_ = rows - offset;
      return OCI_SUCCESS;
    }
    const Step step = Script.front();
    Script.pop_front();
    count_ = step.Count;
    errorColumn_ = step.ErrorColumn;
    return step.Status;
  }
  sword StreamReset(void*) override { return OCI_SUCCESS; }
  sword LoadStream(void*, void*) override {
    Log.push_back("load");
    return OCI_SUCCESS;
  }
  sword Finish(void*) override {
    Log.push_back("finish");
    return OCI_SUCCESS;
  }
  void Check(sword status) override {
    if (status == OCI_ERROR) throw Exception("ORA-01722: invalid number");
  }

  std::string ParamName(const void* handle) const {
    for (const ub4& p : params_)
      if (&p == handle) return "col" + std::to_string(p);
    return "ctx";
  }

  ub4 RowsPerArray = 4;
  int LiveHandles = 0;
  int LiveDescriptors = 0;
  std::vector<std::string> Log;
  std::map<std::string, std::string> Attrs;
  std::vector<Entry> Entries;
  std::deque<Step> Script;

 private:
  std::deque<ub4> handles_;  // stable addresses
  std::deque<ub4> params_;
  ub4 count_ = 0;
  ub2 errorColumn_ = 0;
};

template <typename T>
std::string Bytes(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

class OraLoaderServerTest : public OraServerTest {
 protected:
  void SetUp() override {
    OraServerTest::SetUp();
    if (!IsSkipped() && !HasFatalFailure()) Open(connection_, true);
  }
  std::vector<std::string> Rows(const std::string& sql) {
    TOCIRecordSet rs;
    rs.SetConnection(&connection_);
    rs.SetSQL(sql);
    rs.SetProp(prFetchAll, Variant(true));
    rs.Open();
    std::vector<std::string> rows;
    void* buf = rs.AllocRecBuf();
    rs.SetToBegin();
    for (;;) {
      rs.GetNextRecord(buf);
      if (rs.GetEOF()) break;
      std::string row;
      for (int32_t i = 0; i < rs.Fields->Count(); ++i) {
        Variant v;
        rs.GetFieldAsVariant(rs.Fields->Items(i), buf, v);
        row += (i ? "|" : "") + (VarIsNull(v) || VarIsEmpty(v) ? std::string("<null>") : VarToStr(v));
      }
      rows.push_back(row);
    }
    rs.FreeRecBuf(buf);
    return rows;
  }
};

TEST_P(OraLoaderServerTest, ArrayPathLoadsBlocksAndFinishLoadsTheRest) {
  const std::string table = Name("ld_t");
  Run("CREATE TABLE " + table + " (n NUMBER, s VARCHAR2(20), d DATE, m NUMBER(10,2))");
  std::unique_ptr<TKwLoader> loader = connection_.NewLoader();
  loader->SetConnection(&connection_);
  loader->SetProp(prDirectPath, Variant(false));
  loader->TableName = table;
  loader->CreateColumns();
  ASSERT_EQ(loader->Columns.Count(), 4);
  ClearPreparedTexts(GetParam());
  loader->Prepare();
  for (int32_t row = 1; row <= 450; ++row) {
    loader->PutColumnData(0, row, row % 7 == 0 ? Variant::Null() : Variant(row));
    if (row % 5 != 0) loader->PutColumnData(1, row, Variant(row % 11 == 0 ? std::string() : "s" + std::to_string(row)));
    loader->PutColumnData(2, row, Variant::FromDate(44197.0 + row));
    loader->PutColumnData(3, row, Variant(row + 0.25));
  }
  loader->Finish();  // the last 50 rows are loaded here
  EXPECT_EQ(loader->LoadedRows, 450);
  const std::string texts = PreparedTexts(GetParam());
  size_t inserts = 0;
  for (size_t at = texts.find("INSERT INTO"); at != std::string::npos; at = texts.find("INSERT INTO", at + 1)) ++inserts;
  EXPECT_EQ(inserts, 1u) << texts;
  const std::vector<std::string> rows =
      Rows("SELECT COUNT(*), COUNT(n), COUNT(s), MIN(m), MAX(m), SUM(n) FROM " + table);
  // every seventh n NULL, every fifth s not put (NULL, not the previous
  // block's value), every eleventh of the others empty (NULL in Oracle)
  int32_t withS = 0, sumN = 0, withN = 0;
  for (int32_t row = 1; row <= 450; ++row) {
    if (row % 5 != 0 && row % 11 != 0) ++withS;
    if (row % 7 != 0) {
      ++withN;
      sumN += row;
    }
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"450|" + std::to_string(withN) + "|" + std::to_string(withS) +
                                            "|1.25|450.25|" + std::to_string(sumN)}));
  Run("DROP TABLE " + table);
}

TEST_P(OraLoaderServerTest, RowAndColumnOrderErrors) {
  const std::string table = Name("ld_o");
  Run("CREATE TABLE " + table + " (a NUMBER, b NUMBER)");
  std::unique_ptr<TKwLoader> loader = connection_.NewLoader();
  loader->SetConnection(&connection_);
  loader->SetProp(prDirectPath, Variant(false));
  loader->TableName = table;
  loader->CreateColumns();
  loader->Prepare();
  struct Case {
    int32_t col, row;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {{0, 1, nullptr}, {0, 1, nullptr},  {1, 1, nullptr}, {2, 1, "Invalid column number"},
                        {-1, 1, "Invalid column number"}, {0, 3, "Invalid row number"}, {0, 2, nullptr},
                        {0, 0, "Invalid row number"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.col) + "," + std::to_string(c.row));
    if (c.error == nullptr) {
      EXPECT_NO_THROW(loader->PutColumnData(c.col, c.row, Variant(c.row)));
    } else {
      try {
        loader->PutColumnData(c.col, c.row, Variant(c.row));
        ADD_FAILURE() << "accepted";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), c.error);
      }
    }
  }
  loader->Finish();
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM " + table), (std::vector<std::string>{"2"}));
  Run("DROP TABLE " + table);
}

TEST_P(OraLoaderServerTest, DirectPathInDirectModeIsRefusedBeforeAnythingIsSent) {
  if (!GetParam().Direct) GTEST_SKIP() << "Direct mode only";
  std::unique_ptr<TKwLoader> loader = connection_.NewLoader();
  loader->SetConnection(&connection_);
  loader->TableName = "anything";
  ClearPreparedTexts(GetParam());
  try {
    loader->Prepare();
    ADD_FAILURE() << "prepared";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Direct path loading is not supported in Direct mode");
  }
  EXPECT_EQ(PreparedTexts(GetParam()), "");
}

TEST_P(OraLoaderServerTest, DirectPathNeedsAnOracle8iClient) {
  if (GetParam().Direct || connection_.ClientVersionNumber() >= 8100) GTEST_SKIP() << "8.0 client only";
  std::unique_ptr<TKwLoader> loader = connection_.NewLoader();
  loader->SetConnection(&connection_);
  loader->TableName = "anything";
  try {
    loader->Prepare();
    ADD_FAILURE() << "prepared";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Need Oracle 8i Call Interface");
  }
  loader->Finish();
  // TearDown shows that no handle was left over
}

// A loader over the recording double with one column per case.
class DirectPathHarness {
 public:
  DirectPathHarness(TOCIConnection& connection, const std::vector<std::pair<int32_t, int32_t>>& columns) {
    auto calls = std::make_unique<RecordingDirPath>();
    Calls = calls.get();
    Loader.SetConnection(&connection);
    Loader.SetDirPathCalls(std::move(calls));
    Loader.TableName = "scott.ld_dp";
    for (size_t i = 0; i < columns.size(); ++i) {
      auto c = std::make_unique<TOCILoaderColumn>();
      c->Name = "C" + std::to_string(i);
      c->SetDataType(columns[i].first);
      c->Size = columns[i].second;
      c->DataSize = columns[i].second;
      if (columns[i].first == 23) c->DateFormat = "dd.mm.yyyy hh24:mi:ss";
      if (columns[i].first == 109) c->DateFormat = "dd.mm.yyyy hh24:mi:ss.ff3";
      Loader.Columns.Add(std::move(c));
    }
  }
  TOCILoader Loader;
  RecordingDirPath* Calls;
};

TEST_P(OraLoaderServerTest, DirectPathConvertsValuesIntoColumnArrayEntries) {
  if (GetParam().Direct || connection_.ClientVersionNumber() < 8100) GTEST_SKIP() << "an 8i or newer client";
  const TDateTime when = EncodeDate(2021, 1, 2) + EncodeTime(3, 4, 5, 250);
  struct Case {
    int32_t type, size;
    Variant value;
    const char* bytes;  // nullptr: the conversion error
    std::string raw = {};
  };
  const Case cases[] = {
      {9, 4, Variant(int32_t{-5}), "", Bytes<int32_t>(-5)},
      {9, 4, Variant("42"), "", Bytes<int32_t>(42)},
      {9, 4, Variant(3.0e10), nullptr},
      {9, 4, Variant::FromDate(when), nullptr},
      {13, 4, Variant(int32_t{-1}), nullptr},
      {13, 4, Variant(uint32_t{4000000000u}), "", Bytes<uint32_t>(4000000000u)},
      {16, 8, Variant(0.1), "", Bytes<double>(0.1)},
      {16, 8, Variant::FromDate(when), nullptr},
      // 64-bit integers and NUMBER values go as exact text, not doubles
      {10, 8, Variant(9007199254740993LL), "9007199254740993"},
      {114, 0, Variant(-9223372036854775807LL), "-9223372036854775807"},
      {114, 0, Variant(0.1), "0.1"},
      {114, 0, Variant(Currency::FromScaled(-12345)), "-1.2345"},
      // doubles into text keep every digit: the shortest text that reads back the same
      {1, 20, Variant(123456789.125), "123456789.125"},
      {1, 20, Variant(1.0 / 3), "0.3333333333333333"},
      {1, 20, Variant(0.1 + 0.2), "0.30000000000000004"},
      {1, 20, Variant(int32_t{7}), "7"},
      {1, 20, Variant("abc"), "abc"},
      {1, 3, Variant("abcd"), nullptr},  // too long for the slot
      {23, 7, Variant::FromDate(when), "", std::string("\x78\x79\x01\x02\x04\x05\x06", 7)},
      {23, 7, Variant("02.01.2021"), nullptr},
      {109, 20, Variant::FromDate(when), "02.01.2021 03:04:05.250"},
      {32, 4, Variant("lob text"), "lob text"},
      {32, 4, Variant(int32_t{1}), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + VarToStr(c.value));
    DirectPathHarness h(connection_, {{c.type, c.size}});
    h.Loader.Prepare();
    try {
      h.Loader.PutColumnData(0, 1, c.value);
      ASSERT_NE(c.bytes, nullptr) << "accepted";
      ASSERT_EQ(h.Calls->Entries.size(), 2u);  // the new row's NULL, then the value
      EXPECT_EQ(h.Calls->Entries[1].Bytes, c.raw.empty() ? std::string(c.bytes) : c.raw);
      EXPECT_EQ(h.Calls->Entries[1].Flag, OCI_DIRPATH_COL_COMPLETE);
      h.Loader.PutColumnData(0, 2, Variant::Null());
      EXPECT_EQ(h.Calls->Entries.back().Flag, OCI_DIRPATH_COL_NULL);
    } catch (const EConvertError& e) {
      EXPECT_EQ(c.bytes, nullptr) << e.Message();
      if (c.size >= 4 || c.type != 1) EXPECT_EQ(e.Message(), "Cannot convert data for C0 column");
      h.Loader.PutColumnData(0, 1, Variant::Null());
    }
    h.Loader.Finish();
    EXPECT_EQ(h.Calls->LiveHandles, 0);
    EXPECT_EQ(h.Calls->LiveDescriptors, 0);
  }
}

TEST_P(OraLoaderServerTest, DirectPathDescribesTheTableAndLoadsInBlocks) {
  if (GetParam().Direct || connection_.ClientVersionNumber() < 8100) GTEST_SKIP() << "an 8i or newer client";
  DirectPathHarness h(connection_, {{9, 4}, {1, 12}, {109, 20}});
  h.Loader.Prepare();
  auto& a = h.Calls->Attrs;
  EXPECT_EQ(a["ctx.9"], "SCOTT");
  EXPECT_EQ(a["ctx.4"], "LD_DP");
  EXPECT_EQ(a["ctx.102"], "3");
  EXPECT_EQ(a["ctx.77"], "131072");
  EXPECT_EQ(a["col1.4"], "C0");
  EXPECT_EQ(a["col1.2"], "3");
  EXPECT_EQ(a["col2.2"], "1");
  EXPECT_EQ(a["col2.1"], "12");
  EXPECT_EQ(a["col3.2"], "187");
  EXPECT_EQ(a["col3.75"], "dd.mm.yyyy hh24:mi:ss.ff3");
  // ten rows in blocks of four; Finish loads the last two
  for (int32_t row = 1; row <= 10; ++row) {
    h.Loader.PutColumnData(0, row, Variant(row));
    h.Loader.PutColumnData(1, row, Variant("r" + std::to_string(row)));
  }
  EXPECT_EQ(h.Loader.LoadedRows, 8);
  h.Loader.Finish();
  EXPECT_EQ(h.Loader.LoadedRows, 10);
  std::string log;
  for (const std::string& l : h.Calls->Log) log += l + ";";
  EXPECT_EQ(log,
            "alloc 14;prepare;alloc 15;alloc 16;convert 4@0;load;convert 4@0;load;convert 2@0;load;finish;"
            "free 15;free 16;free 14;");
  EXPECT_EQ(h.Calls->LiveHandles, 0);
  // each new row starts NULL in every column; the third column is never put
  EXPECT_EQ(h.Calls->Entries.size(), 50u);
  for (const RecordingDirPath::Entry& e : h.Calls->Entries)
    if (e.Column == 2) EXPECT_EQ(e.Flag, OCI_DIRPATH_COL_NULL);
}

TEST_P(OraLoaderServerTest, DirectPathErrorActions) {
  if (GetParam().Direct || connection_.ClientVersionNumber() < 8100) GTEST_SKIP() << "an 8i or newer client";
  struct Case {
    TDPErrorAction action;
    bool hasHandler;
    const char* error;  // what the load raises, "" for none
    int32_t loaded;     // LoadedRows afterwards
  };
  const Case cases[] = {
      {TDPErrorAction::dpFail, false, "ORA-01722: invalid number", 0},
      {TDPErrorAction::dpFail, true, "ORA-01722: invalid number", 0},
      {TDPErrorAction::dpAbort, true, "abort", 0},
      {TDPErrorAction::dpIgnore, true, "", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    DirectPathHarness h(connection_, {{9, 4}, {9, 4}, {9, 4}});
    std::vector<std::string> seen;
    if (c.hasHandler)
      h.Loader.OnError = [&](const Exception& e, int32_t column, int32_t row, TDPErrorAction& action) {
        seen.push_back(e.Message() + " col " + std::to_string(column) + " row " + std::to_string(row));
        action = c.action;
      };
    h.Loader.Prepare();
    // row 2 fails in column 2: one row converted before it
    h.Calls->Script.push_back({OCI_ERROR, 1, 2});
    for (int32_t row = 1; row <= 4; ++row)
      for (int32_t col = 0; col < 3; ++col) h.Loader.PutColumnData(col, row, Variant(row));
    std::string raised;
    try {
      h.Loader.DoLoad();
    } catch (const EAbort&) {
      raised = "abort";
    } catch (const Exception& e) {
      raised = e.Message();
    }
    EXPECT_EQ(raised, c.error);
    EXPECT_EQ(h.Loader.LoadedRows, c.loaded);
    if (c.hasHandler) EXPECT_EQ(seen, (std::vector<std::string>{"ORA-01722: invalid number col 2 row 1"}));
    std::string log;
    for (const std::string& l : h.Calls->Log) log += l + ";";
    if (c.action == TDPErrorAction::dpIgnore) EXPECT_NE(log.find("convert 4@0;load;convert 4@2;load;"), std::string::npos) << log;
    // nothing of a failed block is loaded again by Finish
    h.Loader.Finish();
    EXPECT_EQ(h.Loader.LoadedRows, c.loaded);
    EXPECT_EQ(h.Calls->LiveHandles, 0);
  }
}

TEST_P(OraLoaderServerTest, DirectPathWritesTheSessionDecimalSeparator) {
  if (GetParam().Direct || connection_.ClientVersionNumber() < 8100) GTEST_SKIP() << "an 8i or newer client";
  connection_.SetProp(prNumericCharacters, Variant(",."));
  DirectPathHarness h(connection_, {{1, 20}, {114, 0}});
  h.Loader.Prepare();
  h.Loader.PutColumnData(0, 1, Variant(2.5));
  h.Loader.PutColumnData(1, 1, Variant(-0.125));
  EXPECT_EQ(h.Calls->Entries[2].Bytes, "2,5");
  EXPECT_EQ(h.Calls->Entries[3].Bytes, "-0,125");
  // the process's own number text is left as it was
  EXPECT_EQ(VarToStr(Variant(2.5)), "2.5");
  h.Loader.Finish();
  connection_.SetProp(prNumericCharacters, Variant(".,"));
}

TEST_P(OraLoaderServerTest, NamesCannotCarrySQL) {
  const std::string canary = Name("ld_pwn");
  const std::string crafted = "CREATE TABLE " + canary + " (a NUMBER)";
  struct Case {
    std::string table, column;
  };
  const Case cases[] = {{Name("ld_n") + "(a) VALUES (1); " + crafted + "; --", "a"},
                        {Name("ld_n"), "a) VALUES (1); " + crafted + "; --"}};
  Run("CREATE TABLE " + Name("ld_n") + " (a NUMBER)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table + " / " + c.column);
    TOCILoader loader;
    loader.SetConnection(&connection_);
    loader.DirectPath = false;
    loader.TableName = c.table;
    auto column = std::make_unique<TOCILoaderColumn>();
    column->Name = c.column;
    column->SetDataType(dtInt32);
    loader.Columns.Add(std::move(column));
    EXPECT_THROW(
        {
          loader.Prepare();
          loader.PutColumnData(0, 1, Variant(1));
          loader.Finish();
        },
        Exception);
  }
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM ALL_TABLES WHERE TABLE_NAME = UPPER('" + canary + "')"),
            (std::vector<std::string>{"0"}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM " + Name("ld_n")), (std::vector<std::string>{"0"}));
  Run("DROP TABLE " + Name("ld_n"));
}

TEST_P(OraLoaderServerTest, DirectPathUnicodeTextIsBoundedByItsSlot) {
  if (GetParam().Direct || connection_.ClientVersionNumber() < 11000) GTEST_SKIP() << "an 11g or newer client";
  connection_.SetProp(prUseUnicode, Variant(true));
  DirectPathHarness h(connection_, {{1, 3}});
  h.Loader.Columns.Items(0)->DataSize = 3;  // bytes of the 8-bit column, too few for UTF-16
  h.Loader.Prepare();
  EXPECT_EQ(h.Calls->Attrs["col1.31"], "1000");
  EXPECT_EQ(h.Calls->Attrs["col1.1"], "6");
  h.Loader.PutColumnData(0, 1, Variant("abc"));
  EXPECT_EQ(h.Calls->Entries.back().Bytes, std::string("a\0b\0c\0", 6));
  try {
    h.Loader.PutColumnData(0, 2, Variant("abcd"));
    ADD_FAILURE() << "cut to fit";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Value for C0 column is too long");
  }
  // the row of the refused value stays NULL in that column
  EXPECT_EQ(h.Calls->Entries.back().Flag, OCI_DIRPATH_COL_NULL);
  h.Loader.Finish();
  EXPECT_EQ(h.Loader.LoadedRows, 2);
  connection_.SetProp(prUseUnicode, Variant(false));
}

INSTANTIATE_TEST_SUITE_P(Modes, OraLoaderServerTest, ::testing::ValuesIn(AllModes()), ModeName);

}  // namespace
}  // namespace kw::test
