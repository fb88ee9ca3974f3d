// Every row of a result read exactly once by the Oracle record set, in every
// mode: results of 0 .. 51 rows around the block sizes, read row by row over
// a scrollable cursor, and in blocks (fetched all at once or on demand)
// forward to the end, backward from it and forward again.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ObjectServerFixture.h"
#include "OraModes.h"
#include "dataaccess/KwPropCodes.h"
#include "oracle/OraPropCodes.h"
#include "oracle/OraRecordSet.h"

namespace kw::test {
namespace {

constexpr int kTableRows = 60;

enum class Access { Scrollable, FetchAll, OnDemand };

const char* AccessName(Access a) {
  return a == Access::Scrollable ? "scrollable" : a == Access::FetchAll ? "fetch-all" : "on-demand";
}

std::string Text(const std::vector<int>& ids) {
  std::ostringstream s;
  for (size_t i = 0; i < ids.size(); ++i) s << (i ? "," : "") << ids[i];
  return s.str();
}

class OraRowCountTest : public OraObjectServerTest {
 protected:
  OraRowCountTest() { autoCommit_ = true; }
  static void SetUpTestSuite() {
    MakeSchema([](TOCIConnection& c) {
      DropAll(c, {"DROP TABLE RSC_T"});
      Run(c, "CREATE TABLE RSC_T (ID NUMBER(4))");
      for (int id = 1; id <= kTableRows; ++id) Run(c, "INSERT INTO RSC_T VALUES (" + std::to_string(id) + ")");
    });
  }

  // The last `rows` rows of the table, filtered as the report had it.
  std::unique_ptr<TOCIRecordSet> Query(int rows, int32_t fetchRows, Access access) {
    auto rs = std::make_unique<TOCIRecordSet>();
    rs->SetConnection(&connection_);
    rs->SetSQL("SELECT h.ID FROM RSC_T h WHERE h.ID > " + std::to_string(kTableRows - rows) + " ORDER BY h.ID");
    rs->SetProp(prFetchRows, Variant(fetchRows));
    if (access == Access::Scrollable) rs->GetCommand()->SetProp(prScrollableCursor, Variant(true));
    rs->SetProp(prFetchAll, Variant(access == Access::FetchAll));
    rs->Open();
    return rs;
  }
  static int Id(TOCIRecordSet& rs, void* buf) {
    TFieldDesc* f = rs.Fields->Items(0);
    Variant v;
    rs.GetFieldAsVariant(f, buf, v);
    return VarToInt32(v);
  }
  static std::vector<int> Forward(TOCIRecordSet& rs) {
    std::vector<int> ids;
    void* buf = rs.AllocRecBuf();
    rs.SetToBegin();
    for (int guard = 0; guard <= kTableRows * 2; ++guard) {
      rs.GetNextRecord(buf);
      if (rs.GetEOF()) break;
      ids.push_back(Id(rs, buf));
    }
    rs.FreeRecBuf(buf);
    return ids;
  }
  static std::vector<int> Backward(TOCIRecordSet& rs) {
    std::vector<int> ids;
    void* buf = rs.AllocRecBuf();
    rs.SetToEnd();
    for (int guard = 0; guard <= kTableRows * 2; ++guard) {
      rs.GetPriorRecord(buf);
      if (rs.GetBOF()) break;
      ids.push_back(Id(rs, buf));
    }
    rs.FreeRecBuf(buf);
    return ids;
  }
};

TEST_P(OraRowCountTest, EveryRowOnceForwardAndBackward) {
  const std::vector<int> counts = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 24, 25, 26, 49, 50, 51};
  const std::vector<int32_t> blockSizes = {1, 2, 3, 5, 25};
  std::vector<std::string> wrong;
  // Scrollable cursors need a client of 9.0 or later.
  const bool scrolls = GetParam().Direct || GetParam().ClientVersion >= 9000;
  for (Access access : {Access::Scrollable, Access::FetchAll, Access::OnDemand}) {
    if (access == Access::Scrollable && !scrolls) continue;
    for (int32_t fetchRows : blockSizes)
      for (int rows : counts) {
        std::vector<int> expected;
        for (int id = kTableRows - rows + 1; id <= kTableRows; ++id) expected.push_back(id);
        const std::vector<int> reversed(expected.rbegin(), expected.rend());
        const std::string what = std::string(AccessName(access)) + " FetchRows " + std::to_string(fetchRows) +
                                 ", " + std::to_string(rows) + " rows";
        try {
          std::unique_ptr<TOCIRecordSet> rs = Query(rows, fetchRows, access);
          const std::vector<int> forward = Forward(*rs);
          if (forward != expected) wrong.push_back(what + " forward: " + Text(forward));
          // Positioned fetches (the last row, a row by number) are not
          // answered by the test server: a scrollable set is read forward.
          if (access == Access::Scrollable) continue;
          const std::vector<int> backward = Backward(*rs);
          if (backward != reversed) wrong.push_back(what + " backward: " + Text(backward));
          // Forward again after the end was reached.
          const std::vector<int> again = Forward(*rs);
          if (again != expected) wrong.push_back(what + " forward again: " + Text(again));
        } catch (const std::exception& e) {
          wrong.push_back(what + ": " + e.what());
        }
      }
  }
  EXPECT_TRUE(wrong.empty()) << [&] {
    std::string all;
    for (const std::string& w : wrong) all += w + "\n";
    return all;
  }();
}

INSTANTIATE_TEST_SUITE_P(Modes, OraRowCountTest, ::testing::ValuesIn(AllModes()), ModeName);

}  // namespace
}  // namespace kw::test
