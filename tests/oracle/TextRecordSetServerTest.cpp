// Text columns read by the Oracle record set whole, in 8-bit and UTF-16
// environments: short and long VARCHAR2 (the long ones as memos), NVARCHAR2
// and blank-padded CHAR, with non-ASCII text and NULLs between, in blocks,
// fetched on demand and row by row over a scrollable cursor.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ObjectServerFixture.h"
#include "OraModes.h"
#include "dataaccess/KwPropCodes.h"
#include "oracle/OraPropCodes.h"
#include "oracle/OraRecordSet.h"

namespace kw::test {
namespace {

// 300 characters (400 bytes), 2-byte ones among them: a memo column's value.
std::string LongText() {
  std::string s;
  for (int i = 0; i < 100; ++i) s += "a\xC3\xA9z";
  return s;
}

// Rows of (A, B, C, D); nullptr for NULL.
struct TextRow {
  const char* a;
  const char* b;
  const char* c;
  bool longD;
};

const TextRow kRows[] = {
    {"de", "h\xC3\xA9llo", "ab", true},
    {nullptr, nullptr, nullptr, false},
    {"xyz", "q", "c", false},
    {"\xE2\x82\xAC", "\xC3\xA4\xC3\xB6\xC3\xBC\xE2\x82\xAC", "\xC3\xA9", true},
};

std::string Quoted(const char* s) { return s ? "'" + std::string(s) + "'" : "NULL"; }

class OraTextRecordSetTest : public OraObjectServerTest {
 protected:
  OraTextRecordSetTest() { autoCommit_ = true; }
  static void SetUpTestSuite() {
    MakeSchema([](TOCIConnection& c) {
      DropAll(c, {"DROP TABLE TRS_T"});
      Run(c, "CREATE TABLE TRS_T (ID NUMBER(2), A VARCHAR2(10), B NVARCHAR2(10), C CHAR(4), D VARCHAR2(400))");
      for (size_t i = 0; i < std::size(kRows); ++i) {
        const TextRow& r = kRows[i];
        const std::string d = r.longD ? Quoted(LongText().c_str()) : Quoted(r.a);
        Run(c, "INSERT INTO TRS_T VALUES (" + std::to_string(i) + ", " + Quoted(r.a) + ", " + Quoted(r.b) + ", " +
                   Quoted(r.c) + ", " + d + ")");
      }
    });
  }

  // Each row's A, B, C and D as text, "<null>" for NULL.
  std::vector<std::vector<std::string>> Rows(int32_t fetchRows, bool scrollable, bool fetchAll) {
    TOCIRecordSet rs;
    rs.SetConnection(&connection_);
    rs.SetSQL("SELECT A, B, C, D FROM TRS_T ORDER BY ID");
    rs.SetProp(prFetchRows, Variant(fetchRows));
    if (scrollable) rs.GetCommand()->SetProp(prScrollableCursor, Variant(true));
    rs.SetProp(prFetchAll, Variant(fetchAll));
    rs.Open();
    std::vector<std::vector<std::string>> rows;
    void* buf = rs.AllocRecBuf();
    rs.SetToBegin();
    for (size_t guard = 0; guard <= std::size(kRows); ++guard) {
      rs.GetNextRecord(buf);
      if (rs.GetEOF()) break;
      std::vector<std::string> row;
      for (int32_t i = 0; i < 4; ++i) {
        TFieldDesc* f = rs.Fields->Items(i);
        Variant v;
        rs.GetFieldAsVariant(f, buf, v);
        row.push_back(rs.GetNull(f, buf) ? "<null>" : VarToStr(v));
      }
      rows.push_back(row);
    }
    rs.FreeRecBuf(buf);
    return rows;
  }
};

TEST_P(OraTextRecordSetTest, TextsComeBackWhole) {
  std::vector<std::vector<std::string>> expected;
  for (const TextRow& r : kRows) {
    auto text = [](const char* s) { return s ? std::string(s) : std::string("<null>"); };
    std::string c = text(r.c);
    // CHAR(4) is padded to four bytes.
    if (r.c) c += std::string(4 - c.size(), ' ');
    expected.push_back({text(r.a), text(r.b), c, r.longD ? LongText() : text(r.a)});
  }
  struct Access {
    const char* name;
    int32_t fetchRows;
    bool scrollable;
    bool fetchAll;
  };
  // Scrollable cursors need a client of 9.0 or later.
  const bool scrolls = GetParam().Direct || GetParam().ClientVersion >= 9000;
  for (const Access& a : {Access{"one row a block", 1, false, true}, Access{"one block", 25, false, true},
                          Access{"blocks on demand", 2, false, false}, Access{"row by row", 2, true, false}}) {
    if (a.scrollable && !scrolls) continue;
    SCOPED_TRACE(a.name);
    const std::vector<std::vector<std::string>> rows = Rows(a.fetchRows, a.scrollable, a.fetchAll);
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << "row " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OraTextRecordSetTest, ::testing::ValuesIn(WithUtf16(AllModes())), ModeName);

}  // namespace
}  // namespace kw::test
