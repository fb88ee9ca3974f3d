// Binding by name: every occurrence of a name in SQL takes the value, names
// compare without regard to case, and a statement with tens of thousands of
// names finds each one at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StatementPeer.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetStatement.h"

namespace kw::test {
namespace {

TEST(NetBindNames, EveryOccurrenceOfANameIsBound) {
  struct Case {
    const char* sql;
    size_t positions;  // placeholders in the text
    size_t unique;     // binds the server is told of
  } cases[] = {
      {"select a from t where a = :x or b = :x", 2, 2},
      {"select a from t where a = :x or b = :X or c = :y", 3, 3},
      {"insert into t values (:x, :y, :x)", 3, 3},
      {"begin :x := :x + 1; end;", 2, 1},  // PL/SQL: one bind per name
  };
  for (const Case& c : cases) {
    Peer p;
    auto st = p.Stmt(c.sql);
    ASSERT_EQ(st->PositionalBinds().size(), c.positions) << c.sql;
    int32_t x = 7, y = 9;
    TNetBindParam* handle = nullptr;
    ASSERT_EQ(st->BindByName(&handle, &p.error, ":x", &x, 4, SQLT_INT, nullptr, nullptr, 0, nullptr), 0) << c.sql;
    if (std::string(c.sql).find(":y") != std::string::npos)
      ASSERT_EQ(st->BindByName(nullptr, &p.error, "Y", &y, 4, SQLT_INT, nullptr, nullptr, 0, nullptr), 0);
    // What is set on the handle a name gave reaches every occurrence.
    ASSERT_EQ(handle->SetArrayOfStruct(16, 4, 6), 0);
    uint8_t form = SQLCS_NCHAR;
    ASSERT_EQ(handle->AttrSet(&form, 1, OCI_ATTR_CHARSET_FORM, &p.error), 0);
    for (TNetBindParam* b : st->PositionalBinds()) {
      const bool isX = b->Name == "x" || b->Name == "X";
      EXPECT_EQ(b->Value, isX ? static_cast<void*>(&x) : static_cast<void*>(&y)) << c.sql << " " << b->Name;
      if (!isX) continue;
      EXPECT_EQ(b->ValueSkip, 16u) << c.sql;
      EXPECT_EQ(b->CharsetForm, SQLCS_NCHAR) << c.sql;
    }
  }
}

TEST(NetBindNames, AnUnknownNameIsRefused) {
  Peer p;
  auto st = p.Stmt("select a from t where a = :x");
  int32_t v = 1;
  EXPECT_EQ(st->BindByName(nullptr, &p.error, "z", &v, 4, SQLT_INT, nullptr, nullptr, 0, nullptr), OCI_ERROR);
  EXPECT_EQ(p.error.LastCode, 1036);
}

TEST(NetBindNames, TensOfThousandsOfNamesEachFindTheirBind) {
  // A scan per name made this quadratic: 65,536 names took half a minute.
  constexpr int kNames = 65536;
  std::string sql = "select a from t where a in (";
  for (int i = 0; i < kNames; ++i) sql += (i ? ",:p" : ":p") + std::to_string(i);
  sql += ")";
  Peer p;
  auto st = p.Stmt(sql);
  ASSERT_EQ(st->PositionalBinds().size(), size_t(kNames));
  std::vector<int32_t> values(kNames);
  for (int i = kNames - 1; i >= 0; --i) {
    values[size_t(i)] = i;
    ASSERT_EQ(st->BindByName(nullptr, &p.error, "P" + std::to_string(i), &values[size_t(i)], 4, SQLT_INT, nullptr,
                             nullptr, 0, nullptr),
              0);
  }
  for (int i = 0; i < kNames; ++i) ASSERT_EQ(st->PositionalBinds()[size_t(i)]->Value, &values[size_t(i)]) << i;
}

}  // namespace
}  // namespace kw::test
