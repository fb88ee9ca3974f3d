/*
 * Tests filter expressions from text to result: the parser builds a node tree, Evaluate computes
 * it against one record, and Refilter applies it to the whole store. Most checks compare the IDs
 * that remain visible, while the parser tests look at the node tree itself. Other tests cover
 * cached filter verdicts, filtering by item status, and field constraints, which use the same
 * expression language. Evaluate reads the record through FilterRecBuf, so that must be set before
 * a direct call.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "MemFixture.h"
#include "base/KwDateUtils.h"
#include "memdata/MemData.Filter.h"

namespace kw {
namespace {

using test::MemStore;

// A store with ID (int32), NAME (string), HIRED (date), X (double), B (bool).
class MemDataFilter : public ::testing::Test {
 protected:
  MemStore s{{{"ID", dtInt32}, {"NAME", dtAnsiString, 20}, {"HIRED", dtDateTime}, {"X", dtDouble}, {"B", dtBoolean},
              {"FIRST NAME", dtAnsiString, 10}}};
  void SetUp() override { s.Open(); }
  // Null pointers, a hired value of 0 and a negative b leave their fields NULL. X is passed by
  // pointer so that a stored 0 stays distinct from NULL.
  void Add(int32_t id, const char* name, double hired, const double* x, int b = -1) {
    void* buf = s.AllocRecBuf();
    s.InitRecord(buf);
    s.PutField((*s.Fields)[0], buf, &id, 0);
    if (name) s.PutField((*s.Fields)[1], buf, name, static_cast<uint16_t>(std::strlen(name)));
    if (hired != 0) {
      // Builds the external date-time: whole days, shifted by kDateDelta, as milliseconds plus the
      // rounded time of day. A fraction of 0.5 adds 43200000.
      double ms = (std::floor(hired) + kDateDelta) * 86400000.0 + std::round((hired - std::floor(hired)) * 86400000.0);
      s.PutField((*s.Fields)[2], buf, &ms, 0);
    }
    if (x) s.PutField((*s.Fields)[3], buf, x, 0);
    if (b >= 0) {
      uint16_t bv = static_cast<uint16_t>(b);
      s.PutField((*s.Fields)[4], buf, &bv, 0);
    }
    // The buffer is freed right after the append, so a row in the store must not depend on it.
    s.AppendRecord(buf);
    s.FreeRecBuf(buf);
  }
  // The filter stays active afterwards; Where("") brings all rows back.
  std::vector<int32_t> Where(const std::string& text) {
    s.SetFilterText(text);
    s.Refilter();
    return s.Ids();
  }
};

// A NULL operand fails =, < and > but passes <>, so row 1 appears under "X <> 5". SQL would leave
// it out, because there the comparison is unknown.
TEST_F(MemDataFilter, NullRules) {
  double five = 5, nine = 9;
  Add(1, "a", 0, nullptr);
  Add(2, "b", 0, &five);
  Add(3, "c", 0, &nine);
  EXPECT_EQ(Where("X > 5"), (std::vector<int32_t>{3}));
  EXPECT_EQ(Where("X < 6"), (std::vector<int32_t>{2}));
  EXPECT_EQ(Where("X = 5"), (std::vector<int32_t>{2}));
  EXPECT_EQ(Where("X IS NULL"), (std::vector<int32_t>{1}));
  EXPECT_EQ(Where("X IS NOT NULL"), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(Where("X <> 5"), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(Where(""), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Where("   "), (std::vector<int32_t>{1, 2, 3}));
}

// Strings are matched as patterns by LIKE, by "=" and in IN lists. In the C++ text '\\_' reaches
// the parser as \_, which stands for a plain underscore, so it finds "A_B" but not "AxB". Row 5
// holds an empty string, not NULL, and '%' matches it.
TEST_F(MemDataFilter, PatternsAndInLists) {
  Add(1, "Jones", 0, nullptr);
  Add(2, "Janet", 0, nullptr);
  Add(3, "A_B", 0, nullptr);
  Add(4, "AxB", 0, nullptr);
  Add(5, "", 0, nullptr);
  Add(6, "B12", 0, nullptr);
  EXPECT_EQ(Where("NAME LIKE 'J_n%'"), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Where("NAME LIKE 'A\\_B'"), (std::vector<int32_t>{3}));
  EXPECT_EQ(Where("NAME LIKE 'A_B'"), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(Where("NAME LIKE '%'"), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Where("NOT NAME LIKE 'J%'"), (std::vector<int32_t>{3, 4, 5, 6}));
  EXPECT_EQ(Where("NAME IN ('A%', 'B%')"), (std::vector<int32_t>{3, 4, 6}));
  EXPECT_EQ(Where("ID IN (1, 2, -3, 6)"), (std::vector<int32_t>{1, 2, 6}));
  EXPECT_EQ(Where("ID NOT IN (1, 2)"), (std::vector<int32_t>{3, 4, 5, 6}));
  EXPECT_EQ(Where("NAME = 'J%'"), (std::vector<int32_t>{1, 2}));  // "=" matches by pattern
  EXPECT_EQ(Where("UPPER(NAME) = 'JONES'"), (std::vector<int32_t>{1}));
  EXPECT_EQ(Where("ID BETWEEN 2 AND 4"), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(Where("ID NOT BETWEEN 2 AND 4"), (std::vector<int32_t>{1, 5, 6}));
  EXPECT_EQ(Where("(ID = 1 OR ID = 6) AND NAME <> 'Jones'"), (std::vector<int32_t>{6}));
  EXPECT_EQ(Where("-ID * 2 = -4"), (std::vector<int32_t>{2}));
  EXPECT_EQ(Where("ID / 2 = 3"), (std::vector<int32_t>{6}));
  EXPECT_EQ(Where("[FIRST NAME] IS NULL AND ID = 1"), (std::vector<int32_t>{1}));
}

TEST_F(MemDataFilter, DatesFunctionsAndDivision) {
  // Noon on purpose: HOUR must return 12, and the row equals '2020-01-31' only after DATE has
  // removed the time.
  const double d1 = EncodeDate(2020, 1, 31) + 0.5;
  const double d2 = EncodeDate(2021, 3, 1);
  Add(1, "  a ", d1, nullptr);
  Add(2, "b", d2, nullptr);
  EXPECT_EQ(Where("YEAR(HIRED) = 2020"), (std::vector<int32_t>{1}));
  EXPECT_EQ(Where("MONTH(HIRED) = 3"), (std::vector<int32_t>{2}));
  EXPECT_EQ(Where("HOUR(HIRED) = 12"), (std::vector<int32_t>{1}));
  EXPECT_EQ(Where("HIRED > '2020-12-31'"), (std::vector<int32_t>{2}));
  EXPECT_EQ(Where("HIRED = '2021-03-01'"), (std::vector<int32_t>{2}));
  EXPECT_EQ(Where("DATE(HIRED) = '2020-01-31'"), (std::vector<int32_t>{1}));
  EXPECT_EQ(Where("TRIMLEFT(NAME) = 'a '"), (std::vector<int32_t>{1}));
  EXPECT_EQ(Where("TRIM(NAME) = 'a'"), (std::vector<int32_t>{1}));
  EXPECT_EQ(Where("UPPER('abc') = 'ABC'"), (std::vector<int32_t>{1, 2}));
  Variant r;
  bool calc = false;
  // Evaluates the text directly against the first row, where ID is 1, so the result can be a
  // number and not just a filter verdict. The result also stays in r.
  auto eval = [&](const std::string& text) {
    TFilter f(&s, text);
    f.Parse();
    s.FilterRecBuf = s.ItemRecord(s.FirstItem);
    s.Evaluate(r, f.Root, calc);
    return r;
  };
  // Division by zero follows floating-point rules: 1 / 0 is positive infinity, -1 / 0 negative
  // infinity and 0 / 0 not a number. The && makes sure that eval has filled r before its sign is
  // read.
  EXPECT_TRUE(std::isinf(VarToDouble(eval("ID / 0"))) && VarToDouble(r) > 0);
  EXPECT_TRUE(std::isinf(VarToDouble(eval("-ID / 0"))) && VarToDouble(r) < 0);
  EXPECT_TRUE(std::isnan(VarToDouble(eval("(ID - 1) / 0"))));
  EXPECT_THROW(eval("DAY('not a date') = 1"), EConvertError);
}

TEST_F(MemDataFilter, HalfMillisecondDateTimesAreEqual) {
  Add(1, "a", EncodeDate(2020, 5, 5) + 0.25, nullptr);
  // The literal 1 only gives the tree its shape; its value is replaced below by a date half a
  // millisecond after the stored one, which text could not express reliably.
  TFilter f(&s, "HIRED = 1");
  f.Parse();
  f.Root->RightOperand->Value = Variant::FromDate(EncodeDate(2020, 5, 5) + 0.25 + 0.5 / 86400000.0);
  s.FilterRecBuf = s.ItemRecord(s.FirstItem);
  Variant r;
  bool calc = false;
  s.Evaluate(r, f.Root, calc);
  EXPECT_TRUE(r.VBoolean());
}

TEST_F(MemDataFilter, ParserShapesAndErrors) {
  // Returns the filter itself, because the checks below go on reading its nodes.
  auto tree = [&](const std::string& text) {
    auto f = std::make_unique<TFilter>(&s, text);
    SCOPED_TRACE(text);
    f->Parse();
    return f;
  };
  for (const char* ok : {"ID IS NULL", "-ID * 2", "NAME = 'O''NEIL'", "NOT ID = 1", "UPPER(NAME) = 'SMITH'"}) {
    try {
      tree(ok);
    } catch (const Exception& e) {
      ADD_FAILURE() << ok << ": " << e.what();
    }
  }
  auto f1 = tree("ID IS NULL");
  // IS NULL has no node type of its own here: it is an equality whose right operand holds NULL.
  EXPECT_EQ(f1->Root->NodeType, ntEqual);
  EXPECT_TRUE(VarIsNull(f1->Root->RightOperand->Value));
  auto f2 = tree("ID BETWEEN 1 AND 10");
  EXPECT_EQ(f2->Root->NodeType, ntAnd);
  EXPECT_EQ(f2->Root->LeftOperand->NodeType, ntMoreEqual);
  EXPECT_EQ(f2->Root->RightOperand->NodeType, ntLessEqual);
  // Both comparisons point to one node for ID, so code that frees nodes by walking the operands
  // would reach it twice.
  EXPECT_EQ(f2->Root->LeftOperand->LeftOperand, f2->Root->RightOperand->LeftOperand);  // shared x
  auto f3 = tree("ID IN (1, 2, 3)");
  EXPECT_EQ(f3->Root->NodeType, ntIn);
  // The list becomes one array value; three entries counted from 0 give a high bound of 2.
  EXPECT_EQ(VarArrayHighBound(f3->Root->RightOperand->Value, 1), 2);
  auto f4 = tree("UPPER(NAME) = 'SMITH'");
  // A function hangs below a field node as its left operand and does not take the place of that
  // node.
  EXPECT_EQ(f4->Root->LeftOperand->NodeType, ntField);
  EXPECT_EQ(f4->Root->LeftOperand->LeftOperand->NodeType, ntUpper);
  auto f5 = tree("-ID * 2");
  EXPECT_EQ(f5->Root->NodeType, ntMul);
  // Unary minus is itself a multiplication, so there are two nested ntMul nodes.
  EXPECT_EQ(f5->Root->LeftOperand->NodeType, ntMul);
  auto f6 = tree("NAME = 'O''NEIL'");
  EXPECT_EQ(VarToStr(f6->Root->RightOperand->Value), "O'NEIL");
  auto f7 = tree("NOT ID = 1");
  // The comparison stays at the root, so NOT applies to ID alone and not to the result of "ID =
  // 1".
  EXPECT_EQ(f7->Root->NodeType, ntEqual);  // NOT binds tighter
  for (const char* bad : {"ID IS FOO", "ID BETWEEN 1 AND NAME", "ID IN ()", "ID = 1 NAME", "ID NOT = 1", "(ID = 1"}) {
    try {
      tree(bad);
      FAIL() << bad;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Illegal filter expression") << bad;
    }
  }
  try {
    // An unknown name gets its own message that quotes the name, unlike the syntax errors above.
    tree("NOSUCH = 1");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Field NOSUCH not found");
  }
}

// Malformed texts end in an error of the module's family, never a crash or
// a hang, and leave the store usable.
TEST_F(MemDataFilter, MalformedTextsFailCleanly) {
  Add(1, "a", 0, nullptr);
  const char* texts[] = {"NAME = 'abc",  "[NAME",        "UPPER(",       "UPPER(NAME",   "ID IN (1,",
                         "ID IN (1, 2",  "ID = = 1",     "ID BETWEEN",   "ID BETWEEN 1", "NOT",
                         "-",            "()",           "(",            ")",            "ID IN 1",
                         "ID LIKE",      "ID IS",        "ID IS NOT",    "= 1",          "ID = 1 AND",
                         "ID = 1 OR OR", "YEAR() = 1",   "NAME = \"x",   "ID = 1e",      "ID = 1.2.3",
                         "ID IN ((1))",  "[]",           "[ ] = 1",      "ID ==== 1",    "ID <> <> 1"};
  // A text may also be accepted without an error, since nothing here demands a throw. What fails
  // the test is an exception of another type, or a store that no longer filters correctly
  // afterwards.
  for (const char* text : texts) {
    try {
      s.SetFilterText(text);
      s.Refilter();
    } catch (const Exception&) {
    }
  }
  EXPECT_EQ(Where(""), (std::vector<int32_t>{1}));
  EXPECT_EQ(Where("ID = 1"), (std::vector<int32_t>{1}));
}

TEST_F(MemDataFilter, BracketNamesFloatListsAndCaseOption) {
  Add(1, "Ab", 0, nullptr);
  double x = 1.5;
  Add(2, "ab", 0, &x);
  // The list mixes a fraction with a whole number; row 1 has NULL in X and does not match.
  EXPECT_EQ(Where("X IN (1.5, 2)"), (std::vector<int32_t>{2}));
  EXPECT_EQ(Where("NAME = 'ab'"), (std::vector<int32_t>{2}));
  s.FilterCaseInsensitive = true;
  // Changing the option works here because Where filters again; verdicts already cached would not
  // show it.
  EXPECT_EQ(Where("NAME = 'ab'"), (std::vector<int32_t>{1, 2}));
  s.FilterCaseInsensitive = false;
  // A bracketed name keeps its blanks and quotes.
  TFilter f(&s, "[FIRST NAME] = 'x'");
  f.Parse();
  EXPECT_EQ(f.Root->LeftOperand->FieldDesc, (*s.Fields)[5]);
  // The quote inside the brackets belongs to the name and does not start a string, so the error is
  // about an unknown field.
  TFilter q(&s, "[O'NEIL] = 1");
  try {
    q.Parse();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Field O'NEIL not found");
  }
}

TEST_F(MemDataFilter, ItemStatusFilterAndCache) {
  Add(1, "a", 0, nullptr);
  Add(2, "b", 0, nullptr);
  int calls = 0;
  s.FilterFunc = [&](void*) {
    ++calls;
    return true;
  };
  s.Refilter();
  // Taken after Refilter, so that only calls made by later reads of the list count.
  int afterRefilter = calls;
  s.Ids();
  EXPECT_EQ(calls, afterRefilter);  // verdicts cached
  s.NoFilterCache = true;
  s.Ids();
  EXPECT_GT(calls, afterRefilter);
  s.NoFilterCache = false;
  s.FilterFunc = nullptr;
  // With cached updates a deleted row keeps its item and gets a deleted status, so it can still be
  // shown.
  s.SetCachedUpdates(true);
  s.SetRecNo(1);
  s.DeleteRecord();
  EXPECT_EQ(s.Ids(), (std::vector<int32_t>{2}));
  EXPECT_NE(s.FirstItem, s.LastItem);  // still in the list
  // The mask has one bit per status. Adding the deleted bit makes row 1 visible again without a
  // new Refilter.
  s.SetItemStatusFilter((1 << isUnmodified) | (1 << isDeleted));
  EXPECT_EQ(s.Ids(), (std::vector<int32_t>{1, 2}));
}

TEST_F(MemDataFilter, FieldConstraintChecksBeforeStore) {
  Add(1, "a", 0, nullptr);
  // The constraint is a local object while the store belongs to the fixture, so the field's
  // pointer to it is reset before the test ends.
  TFieldConstraint c(&s, "ID > 0", "ID must be positive", (*s.Fields)[0], true);
  (*s.Fields)[0]->Constraint = &c;
  void* buf = s.AllocRecBuf();
  s.InitRecord(buf);
  int32_t v = 5;
  try {
    // The check sees the record as it was before the write. ID is NULL there, NULL > 0 does not
    // hold, and the value 5 is refused although it would satisfy the rule.
    s.PutField((*s.Fields)[0], buf, &v, 0);  // the record's ID is still NULL
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "ID must be positive");
  }
  c.Disabled = true;
  // Disabling the constraint lets the 5 in, so the next checked write finds a record that passes.
  s.PutField((*s.Fields)[0], buf, &v, 0);
  c.Disabled = false;
  s.PutField((*s.Fields)[0], buf, &v, 0);  // now 5 > 0
  (*s.Fields)[0]->Constraint = nullptr;
  s.FreeRecBuf(buf);
  // VALUE is not a field of the store; the constraint takes it as the name for its own field, so
  // no other field counts as used. NAME below is a real second field.
  TFieldConstraint self(&s, "VALUE > 1", "bad", (*s.Fields)[0], true);
  EXPECT_EQ(self.SelfName, "VALUE");
  EXPECT_FALSE(self.OtherFieldsUsed);
  TFieldConstraint other(&s, "NAME <> 'x'", "bad", (*s.Fields)[0], true);
  EXPECT_TRUE(other.OtherFieldsUsed);
}

}  // namespace
}  // namespace kw
