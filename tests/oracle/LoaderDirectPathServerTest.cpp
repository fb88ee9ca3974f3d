// The loader's direct path end to end: through the client-library stand-in
// (whose direct-path calls run over the test server's direct-path prepare,
// stream and finish calls) into a table, read back by python-oracledb thin
// and compared value by value, in the modes that load (Direct mode and an
// 8.0 client refuse it: LoaderServerTest).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "OraModes.h"
#include "OraServerFixture.h"
#include "base/KwDateUtils.h"
#include "base/KwErrors.h"
#include "dataaccess/KwPropCodes.h"
#include "oracle/OraConnection.h"
#include "oracle/OraLoader.h"
#include "oracle/OraPropCodes.h"
#include "oracle/OraRecordSet.h"

namespace kw::test {
namespace {

class OraLoaderDirectPathTest : public OraServerTest {
 protected:
  void SetUp() override {
    OraServerTest::SetUp();
    if (IsSkipped()) return;
    Open(connection_, true);
  }
  void LoadEveryKind();
  // Rows of the table as this session sees them.
  int64_t CountRows(const std::string& table) {
    TOCIRecordSet rs;
    rs.SetConnection(&connection_);
    rs.SetSQL("SELECT COUNT(*) FROM " + table);
    rs.SetProp(prFetchAll, Variant(true));
    rs.Open();
    void* buf = rs.AllocRecBuf();
    rs.SetToBegin();
    rs.GetNextRecord(buf);
    Variant v;
    rs.GetFieldAsVariant(rs.Fields->Items(0), buf, v);
    rs.FreeRecBuf(buf);
    return VarToInt64(v);
  }

  std::unique_ptr<TOCILoader> NewLoader(const std::string& table) {
    auto loader = std::make_unique<TOCILoader>();
    loader->SetConnection(&connection_);
    loader->TableName = table;
    loader->CreateColumns();
    return loader;
  }

  // The table's rows as python-oracledb reads them (dirpath_readback.py).
  std::vector<std::string> ReadBack(const std::string& table, const std::string& columns) {
    const std::string command = std::string(KW_PYTHON3) + " " + KW_DIRPATH_READBACK + " " + server_->Address() +
                                " scott tiger " + table + " " + columns + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    if (pipe == nullptr) return {};
    std::string out;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    EXPECT_EQ(pclose(pipe), 0) << out;
    std::vector<std::string> lines;
    for (size_t at = 0; at < out.size();) {
      const size_t end = out.find('\n', at);
      lines.push_back(out.substr(at, end == std::string::npos ? std::string::npos : end - at));
      at = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
  }
};

TDateTime At(int y, int mo, int d, int h, int mi, int s, int usec) {
  return EncodeDate(y, mo, d) + (h * 3600.0 + mi * 60.0 + s + usec / 1e6) / 86400.0;
}

std::string Hex(const std::vector<unsigned char>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Every column kind the loader converts, read back exactly.
void OraLoaderDirectPathTest::LoadEveryKind() {
  const std::string table = Name("dpl_kinds");
  Run("CREATE TABLE " + table +
      " (id NUMBER(9), s VARCHAR2(20), n NUMBER, f BINARY_DOUBLE, d DATE, ts TIMESTAMP(6), r RAW(8), "
      "c CLOB, b BLOB)");
  std::unique_ptr<TOCILoader> loader = NewLoader(table);
  ASSERT_EQ(loader->Columns.Count(), 9);
  loader->Prepare();
  const unsigned char blob[] = {0x00, 0xFF, 0x10, 0x80};
  // values longer than a row piece holds go on in the next pieces
  std::vector<unsigned char> bigBlob(70000);
  for (size_t i = 0; i < bigBlob.size(); ++i) bigBlob[i] = static_cast<unsigned char>(i * 7 % 251);
  const std::string wide = "Zürich ☃ ";
  struct Row {
    std::vector<Variant> values;  // by column; Empty: not put (NULL)
    std::string expected;
  };
  const std::vector<Row> rows = {
      // no digit of a double is lost on its way, as NUMBER or as BINARY_DOUBLE
      {{Variant(1), Variant("plain"), Variant(0.1 + 0.2), Variant(0.1 + 0.2),
        Variant::FromDate(At(2021, 1, 2, 3, 4, 5, 0)), Variant::FromDate(At(2021, 1, 2, 12, 34, 56, 789012)),
        Variant("DEADBEEF"), Variant(wide), VarArrayOfBytes(blob, sizeof blob)},
       "1|plain|0.30000000000000004|0.30000000000000004|2021-01-02 03:04:05|2021-01-02 12:34:56.789012|DEADBEEF|" +
           wide + "|00FF1080"},
      // the edges of NUMBER's range, a text of exactly its size, the last microsecond of a century
      {{Variant(2), Variant("exactly-twenty-chars"), Variant(1e-130), Variant(1.7976931348623157e308),
        Variant::FromDate(At(1, 1, 1, 0, 0, 0, 0)), Variant::FromDate(At(1999, 12, 31, 23, 59, 59, 999999)),
        Variant("00"), Variant(Repeat("0123456789", 4000)), VarArrayOfBytes(bigBlob.data(), bigBlob.size())},
       "2|exactly-twenty-chars|1E-130|1.7976931348623157e+308|0001-01-01 00:00:00|1999-12-31 23:59:59.999999|00|" +
           Repeat("0123456789", 4000) + "|" + Hex(bigBlob)},
      {{Variant(3), Variant(0.1 + 0.2), Variant(-123456.789012), Variant(-2.5e-300),
        Variant::FromDate(At(9999, 12, 31, 23, 59, 59, 0)), Variant::FromDate(At(2000, 2, 29, 0, 0, 0, 1)),
        Variant(), Variant(), Variant()},
       "3|0.30000000000000004|-123456.789012|-2.5e-300|9999-12-31 23:59:59|2000-02-29 00:00:00.000001|"
       "<null>|<null>|<null>"},
      // NULL, unassigned and empty values are NULL
      {{Variant(4), Variant(""), Variant::Null(), Variant(), Variant::Null(), Variant(), Variant(""), Variant(""),
        Variant()},
       "4|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>"},
  };
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].values.size(); ++c)
      if (!VarIsEmpty(rows[r].values[c]))
        loader->PutColumnData(static_cast<int32_t>(c), static_cast<int32_t>(r + 1), rows[r].values[c]);
  loader->DoLoad();
  loader->Finish();
  EXPECT_EQ(loader->LoadedRows, 4);
  std::vector<std::string> expected;
  for (const Row& r : rows) expected.push_back(r.expected);
  EXPECT_EQ(ReadBack(table, "id s n f d ts r c b"), expected);
  Run("DROP TABLE " + table);
}

TEST_P(OraLoaderDirectPathTest, EveryColumnKindTravelsExact) {
  LoadEveryKind();
}

// The same in a UTF-16 environment: the names and formats the loader gives
// the client go as UTF-16 text.
class OraLoaderDirectPathUtf16Test : public OraLoaderDirectPathTest {};

TEST_P(OraLoaderDirectPathUtf16Test, EveryColumnKindTravelsExact) {
  LoadEveryKind();
}

// With Unicode strings the text columns go to the client as UTF-16.
TEST_P(OraLoaderDirectPathTest, UnicodeStringsTravelExact) {
  const std::string table = Name("dpl_uni");
  Run("CREATE TABLE " + table + " (id NUMBER(9), s VARCHAR2(40), ns NVARCHAR2(20), c CLOB, nc NCLOB)");
  connection_.SetProp(prUseUnicode, Variant(true));
  std::unique_ptr<TOCILoader> loader = NewLoader(table);
  loader->Prepare();
  const std::string texts[] = {"Zürich ☃ 𝄞 ñandú", "twelve chars", "ǅ€ 中文 ĳ", "∑ over ∞"};
  for (int32_t row = 1; row <= 4; ++row) {
    loader->PutColumnData(0, row, Variant(row));
    for (int32_t col = 1; col <= 4; ++col) loader->PutColumnData(col, row, Variant(texts[(row + col) % 4]));
  }
  loader->Finish();
  connection_.SetProp(prUseUnicode, Variant(false));
  std::vector<std::string> expected;
  for (int32_t row = 1; row <= 4; ++row) {
    std::string line = std::to_string(row);
    for (int32_t col = 1; col <= 4; ++col) line += "|" + texts[(row + col) % 4];
    expected.push_back(line);
  }
  EXPECT_EQ(ReadBack(table, "id s ns c nc"), expected);
  Run("DROP TABLE " + table);
}

TEST_P(OraLoaderDirectPathTest, BlocksLargerThanAStreamGoInSeveralStreams) {
  const std::string table = Name("dpl_many");
  Run("CREATE TABLE " + table + " (id NUMBER(9), s VARCHAR2(4000))");
  std::unique_ptr<TOCILoader> loader = NewLoader(table);
  loader->Prepare();
  ASSERT_GT(loader->RowsPerArray, 1);
  // rows of 3000 bytes: a 128 KiB stream holds about 43, a block more
  const int32_t count = loader->RowsPerArray * 2 + 17;
  auto text = [](int32_t row) {
    return std::string(3000 - 4, static_cast<char>('a' + row % 26)) + std::to_string(1000 + row);
  };
  ClearPreparedTexts(GetParam());
  for (int32_t row = 1; row <= count; ++row) {
    loader->PutColumnData(0, row, Variant(row));
    loader->PutColumnData(1, row, Variant(text(row)));
  }
  EXPECT_EQ(loader->LoadedRows, loader->RowsPerArray * 2);
  loader->DoLoad();
  loader->Finish();
  EXPECT_EQ(loader->LoadedRows, count);
  const int32_t streams = StandInRecord(GetParam()).dirPathStreams;
  EXPECT_GE(streams, count * 3000 / static_cast<int32_t>(TOCILoader::kStreamBufferSize) + 3);
  std::vector<std::string> expected;
  for (int32_t row = 1; row <= count; ++row) expected.push_back(std::to_string(row) + "|" + text(row));
  EXPECT_EQ(ReadBack(table, "id s"), expected);
  Run("DROP TABLE " + table);
}

// A value the client cannot convert fails its row: the error action decides
// what becomes of the block.
TEST_P(OraLoaderDirectPathTest, ErrorActions) {
  struct Case {
    const char* name;
    bool handler;
    TDPErrorAction action;
    const char* raised;  // "" for none
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"fail", false, TDPErrorAction::dpFail, "ORA-12899", {}},
      {"handler_fail", true, TDPErrorAction::dpFail, "ORA-12899", {}},
      {"abort", true, TDPErrorAction::dpAbort, "abort", {}},
      // the refused rows are skipped, the others loaded
      {"ignore", true, TDPErrorAction::dpIgnore, "", {"1|a", "3|ccc", "5|eeeee"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table = Name("dpl_err_") + c.name;
    Run("CREATE TABLE " + table + " (id NUMBER(9) NOT NULL, s VARCHAR2(5))");
    std::unique_ptr<TOCILoader> loader = NewLoader(table);
    std::vector<std::string> seen;
    if (c.handler)
      loader->OnError = [&](const Exception& e, int32_t column, int32_t row, TDPErrorAction& action) {
        seen.push_back(e.Message().substr(0, 9) + " col " + std::to_string(column) + " row " + std::to_string(row));
        action = c.action;
      };
    loader->Prepare();
    // row 2: a text over the column's size; row 4: NULL in a NOT NULL column
    const char* texts[] = {"a", "bbbbbb", "ccc", "dd", "eeeee"};
    for (int32_t row = 1; row <= 5; ++row) {
      loader->PutColumnData(0, row, row == 4 ? Variant::Null() : Variant(row));
      loader->PutColumnData(1, row, Variant(texts[row - 1]));
    }
    std::string raised;
    try {
      loader->DoLoad();
    } catch (const EAbort&) {
      raised = "abort";
    } catch (const Exception& e) {
      raised = e.Message().substr(0, 9);
    }
    EXPECT_EQ(raised, c.raised);
    if (c.handler && c.action == TDPErrorAction::dpIgnore)
      EXPECT_EQ(seen, (std::vector<std::string>{"ORA-12899 col 1 row 1", "ORA-01400 col 0 row 3"}));
    else if (c.handler)
      EXPECT_EQ(seen, (std::vector<std::string>{"ORA-12899 col 1 row 1"}));
    // nothing of a failed block is loaded later; what was loaded is committed
    loader->Finish();
    EXPECT_EQ(loader->LoadedRows, c.rows.empty() ? 0 : 5);
    EXPECT_EQ(ReadBack(table, "id s"), c.rows);
    Run("DROP TABLE " + table);
  }
}

// What the server refuses (a value beyond the column's precision) fails the
// stream's load.
TEST_P(OraLoaderDirectPathTest, ServerErrorOfALoad) {
  const std::string table = Name("dpl_srv");
  Run("CREATE TABLE " + table + " (id NUMBER(9), n NUMBER(3))");
  std::unique_ptr<TOCILoader> loader = NewLoader(table);
  loader->Prepare();
  loader->PutColumnData(0, 1, Variant(1));
  loader->PutColumnData(1, 1, Variant(12345));
  try {
    loader->DoLoad();
    ADD_FAILURE() << "loaded";
  } catch (const EOraError& e) {
    EXPECT_EQ(e.ErrorCode(), 1438) << e.Message();
  }
  loader->Finish();
  EXPECT_EQ(ReadBack(table, "id n"), std::vector<std::string>{});
  Run("DROP TABLE " + table);
}

// Finish loads the rows put and not yet loaded, and commits them; a loader
// dropped before its Finish commits nothing.
TEST_P(OraLoaderDirectPathTest, FinishWithRowsPendingAndALoadGivenUp) {
  const std::string table = Name("dpl_fin");
  Run("CREATE TABLE " + table + " (id NUMBER(9), s VARCHAR2(10))");
  {
    std::unique_ptr<TOCILoader> loader = NewLoader(table);
    loader->Prepare();
    for (int32_t row = 1; row <= 3; ++row) loader->PutColumnData(0, row, Variant(row + 100));
    loader->DoLoad();
    loader->PutColumnData(0, 4, Variant(104));
    EXPECT_EQ(CountRows(table), 3);  // loaded in this session's transaction
    // never finished: the server rolls the load back
  }
  EXPECT_EQ(CountRows(table), 0);
  std::unique_ptr<TOCILoader> loader = NewLoader(table);
  loader->Prepare();
  for (int32_t row = 1; row <= 3; ++row) {
    loader->PutColumnData(0, row, Variant(row));
    loader->PutColumnData(1, row, Variant("r" + std::to_string(row)));
  }
  loader->Finish();
  EXPECT_EQ(loader->LoadedRows, 3);
  EXPECT_EQ(ReadBack(table, "id s"), (std::vector<std::string>{"1|r1", "2|r2", "3|r3"}));
  Run("DROP TABLE " + table);
}

// Numbers written as text with the session's decimal separator are read
// with it.
TEST_P(OraLoaderDirectPathTest, SessionDecimalSeparator) {
  const std::string table = Name("dpl_sep");
  Run("CREATE TABLE " + table + " (id NUMBER(9), s VARCHAR2(30), n NUMBER(20,6))");
  connection_.SetProp(prNumericCharacters, Variant(",."));
  std::unique_ptr<TOCILoader> loader = NewLoader(table);
  loader->Prepare();
  loader->PutColumnData(0, 1, Variant(1));
  loader->PutColumnData(1, 1, Variant(2.5));
  loader->PutColumnData(2, 1, Variant(-1234.567891));
  loader->Finish();
  connection_.SetProp(prNumericCharacters, Variant(".,"));
  EXPECT_EQ(ReadBack(table, "id s n"), (std::vector<std::string>{"1|2,5|-1234.567891"}));
  Run("DROP TABLE " + table);
}

// The modes that load: OCI through a stand-in of an 8i or newer client.
std::vector<OraMode> LoadingModes(bool utf16) {
  std::vector<OraMode> out;
  for (const OraMode& m : WithUtf16(AllModes()))
    if (m.IsOCI() && m.ClientVersion >= 8100 && m.Utf16 == utf16) out.push_back(m);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Modes, OraLoaderDirectPathTest, ::testing::ValuesIn(LoadingModes(false)), ModeName);
INSTANTIATE_TEST_SUITE_P(Modes, OraLoaderDirectPathUtf16Test, ::testing::ValuesIn(LoadingModes(true)), ModeName);

}  // namespace
}  // namespace kw::test
