// The LOB, TIMESTAMP and INTERVAL element accessors of VARRAY and
// nested-table values, their element handles and the VARRAY bound, against
// the test server in every mode: elements the server made read back, and
// elements the module wrote travel to the server and back.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CollectionServerFixture.h"
#include "base/KwErrors.h"
#include "oracle/OraValueInterval.h"
#include "oracle/OraValueLob.h"
#include "oracle/OraValueTimeStamp.h"

namespace kw::test {
namespace {

class OraCollectionMembersTest : public OraCollectionServerTest {
 protected:
  static void SetUpTestSuite() {
    MakeSchema([](TOCIConnection& c) {
      DropAll(c, {"DROP TABLE CM_CLOBS_T", "DROP TABLE CM_TSS_T", "DROP TABLE CM_IVS_T", "DROP TYPE CM_CLOBS FORCE",
                  "DROP TYPE CM_TSS FORCE", "DROP TYPE CM_IVS FORCE", "DROP TYPE CM_YMS FORCE", "DROP TYPE CM_NUMS FORCE", "DROP TYPE CM_TEXTS FORCE"});
      RunEach(c, {"CREATE TYPE CM_CLOBS AS VARRAY(7) OF CLOB",
                  "CREATE TYPE CM_NUMS AS VARRAY(5) OF NUMBER",
                  "CREATE TYPE CM_TEXTS AS TABLE OF VARCHAR2(10)",
                 "CREATE TYPE CM_TSS AS TABLE OF TIMESTAMP(6)",
                 "CREATE TYPE CM_IVS AS VARRAY(4) OF INTERVAL DAY(3) TO SECOND(6)",
                 "CREATE TYPE CM_YMS AS TABLE OF INTERVAL YEAR(2) TO MONTH",
                 "CREATE TABLE CM_CLOBS_T (ID NUMBER, V CM_CLOBS)",
                 "CREATE TABLE CM_TSS_T (ID NUMBER, V CM_TSS)",
                 "CREATE TABLE CM_IVS_T (ID NUMBER, V CM_IVS)",
                 "INSERT INTO CM_CLOBS_T VALUES (1, CM_CLOBS(TO_CLOB('first'), NULL, TO_CLOB('third')))",
                 "INSERT INTO CM_TSS_T VALUES (1, CM_TSS(TIMESTAMP '2024-02-29 13:14:15.123456', NULL))",
                 "INSERT INTO CM_IVS_T VALUES (1, CM_IVS(INTERVAL '12 03:04:05.5' DAY TO SECOND, NULL))"});
    });
  }

  // Each statement; a failure names its statement.
  static void RunEach(TOCIConnection& c, std::initializer_list<const char*> statements) {
    for (const char* sql : statements) {
      try {
        Run(c, sql);
      } catch (const std::exception& e) {
        throw Exception(std::string(sql) + ": " + e.what());
      }
    }
  }
  // The collection in column V of the row with id 1 of table.
  template <class C = TOraArray>
  C* Fetched(const std::string& typeName, const std::string& table, int id = 1) {
    C* made = New<C>(typeName);
    Travel("SELECT V FROM " + table + " WHERE ID = " + std::to_string(id), made, false);
    return made;
  }
  // value inserted into table with id, then read back.
  template <class C = TOraArray>
  C* RoundTrip(C* value, const std::string& typeName, const std::string& table, int id) {
    Run("DELETE FROM " + table + " WHERE ID = " + std::to_string(id));
    Travel("INSERT INTO " + table + " (ID, V) VALUES (" + std::to_string(id) + ", :1)", value, true);
    return Fetched<C>(typeName, table, id);
  }
};

std::string TimeStampText(TOraTimeStamp* ts) {
  int y, mo, d, h, mi, s;
  uint32_t ns;
  ts->GetDate(y, mo, d);
  ts->GetTime(h, mi, s, ns);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%09u", y, mo, d, h, mi, s, ns);
  return text;
}

std::string DaySecondText(TOraInterval* iv) {
  int32_t d, h, mi, s, ns;
  iv->GetDaySecond(d, h, mi, s, ns);
  return std::to_string(d) + " " + std::to_string(h) + ":" + std::to_string(mi) + ":" + std::to_string(s) + "." +
         std::to_string(ns);
}

TEST_P(OraCollectionMembersTest, LobTimeStampAndIntervalElements) {
  struct Case {
    const char* Name;
    std::function<void()> Run;
  };
  const Case cases[] = {
      {"CLOB elements the server made are read whole, once per index",
       [&] {
         Held<TOraArray> a(Fetched("CM_CLOBS", "CM_CLOBS_T"));
         ASSERT_EQ(a->GetSize(), 3);
         TOraLob* first = a->GetItemAsLob(0);
         ASSERT_NE(first, nullptr);
         EXPECT_EQ(first->GetAsString(), "first");
         EXPECT_EQ(a->GetItemAsLob(0), first);
         EXPECT_TRUE(a->GetItemIsNull(1));
         EXPECT_EQ(a->GetItemAsLob(1)->GetAsString(), "");
         EXPECT_EQ(a->GetItemAsLob(2)->GetAsString(), "third");
         EXPECT_EQ(a->GetItemData(1), nullptr);
         EXPECT_EQ(a->GetItemData(2), a->GetItemAsLob(2)->GetOCILobLocator());
       }},
      {"CLOB elements written travel",
       [&] {
         Held<TOraArray> a(New("CM_CLOBS"));
         Held<TOraLob> text(new TOraLob(Svc()));
         text->SetIsUnicode(GetParam().Utf16);
         text->CreateTemporary(ltClob);
         const std::string long_text = std::string(40000, 'x') + "\xC3\xA9nd";
         text->SetAsString(long_text);
         text->WriteLob();
         a->SetItemAsLob(0, text.p);
         a->SetItemAsLob(2, nullptr);
         a->SetItemAsLob(3, text.p);
         EXPECT_EQ(a->GetSize(), 4);
         EXPECT_TRUE(a->GetItemIsNull(1));
         EXPECT_TRUE(a->GetItemIsNull(2));
         Held<TOraArray> back(RoundTrip(a.p, "CM_CLOBS", "CM_CLOBS_T", 2));
         ASSERT_EQ(back->GetSize(), 4);
         EXPECT_EQ(back->GetItemAsLob(0)->GetAsString(), long_text);
         EXPECT_TRUE(back->GetItemIsNull(1));
         EXPECT_TRUE(back->GetItemIsNull(2));
         EXPECT_EQ(back->GetItemAsLob(3)->GetAsString(), long_text);
       }},
      {"TIMESTAMP elements read, written and travel",
       [&] {
         Held<TOraNestTable> a(Fetched<TOraNestTable>("CM_TSS", "CM_TSS_T"));
         ASSERT_EQ(a->GetSize(), 2);
         TOraTimeStamp* ts = a->GetItemAsOraTimeStamp(0);
         EXPECT_FALSE(ts->GetIsNull());
         EXPECT_EQ(TimeStampText(ts), "2024-02-29 13:14:15.123456000");
         EXPECT_EQ(a->GetItemAsOraTimeStamp(0), ts);
         EXPECT_TRUE(a->GetItemAsOraTimeStamp(1)->GetIsNull());
         Held<TOraTimeStamp> given(new TOraTimeStamp(Svc(), dtOraTimeStampObj));
         given->Construct(1999, 12, 31, 23, 59, 58, 999999000, "");
         // Into the NULL element, whose value follows; and beyond the end.
         a->SetItemAsOraTimeStamp(1, given.p);
         a->SetItemAsOraTimeStamp(3, given.p);
         EXPECT_FALSE(a->GetItemIsNull(1));
         EXPECT_TRUE(a->GetItemIsNull(2));
         EXPECT_EQ(TimeStampText(a->GetItemAsOraTimeStamp(1)), "1999-12-31 23:59:58.999999000");
         // A change through the element's value is the element's.
         ts->Construct(2001, 1, 2, 3, 4, 5, 6000, "");
         Held<TOraNestTable> back(RoundTrip(a.p, "CM_TSS", "CM_TSS_T", 2));
         ASSERT_EQ(back->GetSize(), 4);
         EXPECT_EQ(TimeStampText(back->GetItemAsOraTimeStamp(0)), "2001-01-02 03:04:05.000006000");
         EXPECT_EQ(TimeStampText(back->GetItemAsOraTimeStamp(1)), "1999-12-31 23:59:58.999999000");
         EXPECT_TRUE(back->GetItemIsNull(2));
         EXPECT_EQ(TimeStampText(back->GetItemAsOraTimeStamp(3)), "1999-12-31 23:59:58.999999000");
       }},
      {"INTERVAL elements read, written and travel",
       [&] {
         Held<TOraArray> a(Fetched("CM_IVS", "CM_IVS_T"));
         ASSERT_EQ(a->GetSize(), 2);
         TOraInterval* iv = a->GetItemAsOraInterval(0);
         EXPECT_EQ(DaySecondText(iv), "12 3:4:5.500000000");
         EXPECT_TRUE(a->GetItemAsOraInterval(1)->GetIsNull());
         Held<TOraInterval> given(new TOraInterval(Svc(), dtOraIntervalDSObj));
         given->SetDaySecond(-100, -1, -2, -3, -4000);
         a->SetItemAsOraInterval(1, given.p);
         a->SetItemAsOraInterval(2, nullptr);
         EXPECT_EQ(DaySecondText(a->GetItemAsOraInterval(1)), "-100 -1:-2:-3.-4000");
         Held<TOraArray> back(RoundTrip(a.p, "CM_IVS", "CM_IVS_T", 2));
         ASSERT_EQ(back->GetSize(), 3);
         EXPECT_EQ(DaySecondText(back->GetItemAsOraInterval(0)), "12 3:4:5.500000000");
         EXPECT_EQ(DaySecondText(back->GetItemAsOraInterval(1)), "-100 -1:-2:-3.-4000");
         EXPECT_TRUE(back->GetItemIsNull(2));
         // Year-to-month elements of a nested table.
         Held<TOraNestTable> ym(New<TOraNestTable>("CM_YMS"));
         Held<TOraInterval> months(new TOraInterval(Svc(), dtOraIntervalYMObj));
         months->SetYearMonth(3, 7);
         ym->SetItemAsOraInterval(0, months.p);
         int32_t y = 0, m = 0;
         ym->GetItemAsOraInterval(0)->GetYearMonth(y, m);
         EXPECT_EQ(y, 3);
         EXPECT_EQ(m, 7);
       }},
      {"a wrong element kind gives its message",
       [&] {
         Held<TOraArray> nums(New("CM_NUMS"));
         Held<TOraArray> clobs(New("CM_CLOBS"));
         Held<TOraNestTable> tss(New<TOraNestTable>("CM_TSS"));
         Held<TOraTimeStamp> ts(new TOraTimeStamp(Svc(), dtOraTimeStampObj));
         Held<TOraInterval> iv(new TOraInterval(Svc(), dtOraIntervalDSObj));
         EXPECT_EQ(ErrorText([&] { nums->GetItemAsLob(0); }), "Cannot convert type to Lob");
         EXPECT_EQ(ErrorText([&] { tss->GetItemAsLob(0); }), "Cannot convert type to Lob");
         EXPECT_EQ(ErrorText([&] { clobs->GetItemAsOraTimeStamp(0); }), "Cannot convert type to OraTimeStamp");
         EXPECT_EQ(ErrorText([&] { clobs->GetItemAsOraInterval(0); }), "Cannot convert type to OraInterval");
         EXPECT_EQ(ErrorText([&] { tss->GetItemAsOraInterval(0); }), "Cannot convert type to OraInterval");
         EXPECT_EQ(ErrorText([&] { clobs->GetItemAsInteger(0); }), "Cannot convert type to Integer");
         EXPECT_EQ(ErrorText([&] { tss->GetItemAsString(0); }), "Cannot convert type to String");
         // A setter of the wrong kind grows the collection first.
         EXPECT_EQ(ErrorText([&] { nums->SetItemAsOraTimeStamp(1, ts.p); }), "Cannot convert type to OraTimeStamp");
         EXPECT_EQ(nums->GetSize(), 2);
         EXPECT_EQ(ErrorText([&] { clobs->SetItemAsOraInterval(0, iv.p); }), "Cannot convert type to OraInterval");
         EXPECT_EQ(ErrorText([&] { tss->SetItemAsLob(0, nullptr); }), "Cannot convert type to Lob");
         EXPECT_EQ(clobs->GetSize(), 1);
       }},
      {"GetMaxSize of a VARRAY(7)",
       [&] {
         Held<TOraArray> clobs(New("CM_CLOBS"));
         Held<TOraNestTable> tss(New<TOraNestTable>("CM_TSS"));
         if (GetParam().Direct) {
           // Direct mode has no call for the bound.
           EXPECT_EQ(ErrorText([&] { clobs->GetMaxSize(); }), "OCI function is not linked");
           return;
         }
         EXPECT_EQ(clobs->GetMaxSize(), 7);
         EXPECT_EQ(tss->GetMaxSize(), 0);
       }},
      {"element handles and the string forwarders",
       [&] {
         Held<TOraNestTable> t(New<TOraNestTable>("CM_TEXTS"));
         t->SetItemAsAnsiString(0, "one");
         t->SetItemIsNull(1, true);
         EXPECT_EQ(t->GetItemAsAnsiString(0), "one");
         void* one = t->GetItemData(0);
         ASSERT_NE(one, nullptr);
         EXPECT_EQ(t->GetItemData(1), nullptr);
         EXPECT_EQ(t->GetItemData(9), nullptr);
         // A copy of the handle's text, the collection grown to the index.
         t->SetItemData(3, one);
         EXPECT_EQ(t->GetSize(), 4);
         EXPECT_EQ(t->GetItemAsString(3), "one");
         EXPECT_NE(t->GetItemData(3), one);
         t->SetItemData(1, one);
         EXPECT_FALSE(t->GetItemIsNull(1));
         EXPECT_EQ(t->GetItemAsString(1), "one");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Run();
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OraCollectionMembersTest, ::testing::ValuesIn(WithUtf16(ObjectModes())), ModeName);

}  // namespace
}  // namespace kw::test
