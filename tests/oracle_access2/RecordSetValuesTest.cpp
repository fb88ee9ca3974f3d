// Values of the Oracle record set that live outside the record: LONG
// pieces, LOBs and BFILEs, TIMESTAMP, INTERVAL and NUMBER objects, cursor
// columns; and the store's questions on them (null, copies, comparison,
// DATE bytes).
#include <gtest/gtest.h>

#include "RecordSetFixture.h"
#include "base/KwDateUtils.h"
#include "base/KwErrors.h"
#include "memdata/MemData.Blob.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraValueFile.h"
#include "oracle/OraValueInterval.h"
#include "oracle/OraValueLob.h"
#include "oracle/OraValueNumber.h"
#include "oracle/OraValueTimeStamp.h"

namespace kw::test {
namespace {

// Checks values that a record holds as a reference to an object, or as raw server bytes, from the
// fetch through to the read. A test registers cells as text, opens a record set, steps to a row
// with First, and takes the object out of the record with ObjectAt. The null indicator and the
// object are checked separately, since they are stored apart and have to agree. Later tests write
// straight into record buffers to reach states that a fetch would not produce. Pattern makes long
// text whose letters shift every 91 characters, so misplaced pieces are noticed.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 91) % 26);
  return s;
}

// Returns the object that the current record refers to, not a copy, so changes through it alter
// the record. The record set has to stand on a row. An object of another class gives nullptr
// because of the dynamic_cast.
template <class T>
T* ObjectAt(TOCIRecordSet* rs, int field) {
  void* rec = rs->ItemRecord(rs->GetCurrentItem());
  return dynamic_cast<T*>(TData::GetObjectRef(static_cast<uint8_t*>(rec) + rs->Fields->Items(field)->Offset));
}

// Goes before the first row and steps onto it. It can be called again later to return to row one.
void First(TOCIRecordSet* rs) {
  rs->SetToBegin();
  rs->GetNextRecord(nullptr);
}

// A LONG of 200,000 bytes arrives in pieces of at most 65,502 bytes, shrunk
// to what they hold; LONG RAW likewise; NULLs stay NULL.
TEST_F(RecordSetTest, LongValuesInPieces) {
  // 200,000 = 3 * 65,502 + 3,494, so four pieces are expected, the last one short. The pattern's
  // cycle is 91 * 26 = 2,366 characters, which does not divide 65,502, so swapped pieces would
  // change the text.
  const std::string big = Pattern(200000);
  // The length is given because the bytes start with a NUL, at which a plain literal would end.
  const std::string raw("\x00\x01\x02\xff", 4);
  fake.AddQuery("SELECT ID, L, LR FROM T", Result({Number("ID", 9, 0), Typed("L", SQLT_LNG), Typed("LR", SQLT_LBI)},
                                                  {{"1", big, raw}, {"2", std::nullopt, std::nullopt}, {"3", "x", ""}}));
  TOCIRecordSet* rs = Open("SELECT ID, L, LR FROM T");
  ASSERT_EQ(rs->GetRecordCount(), 3);
  First(rs);
  auto* blob = ObjectAt<TBlob>(rs, 1);
  ASSERT_NE(blob, nullptr);
  int64_t total = 0;
  int pieces = 0;
  for (PPieceHeader p = blob->FirstPiece(); p; p = p->Next) {
    EXPECT_LE(p->Used, 65502);
    // Used equal to Size shows the shrinking: the last piece keeps 3,494 bytes and not a full
    // buffer.
    EXPECT_EQ(p->Used, p->Size);
    total += p->Used;
    ++pieces;
  }
  EXPECT_EQ(total, 200000);
  EXPECT_EQ(pieces, 4);
  // The total could be right with pieces in the wrong order; comparing the joined text rules that
  // out.
  EXPECT_EQ(blob->GetAsString(), big);
  auto rows = Rows(rs);
  EXPECT_EQ(rows[0][2], raw);
  EXPECT_EQ(rows[1][1], "<null>");
  EXPECT_EQ(rows[1][2], "<null>");
  EXPECT_EQ(rows[2][1], "x");
}

// Shares one table with three kinds of row: a value, a NULL, and a LOB that is empty without being
// NULL.
class RecordSetLobTest : public RecordSetTest {
 protected:
  // The base class goes first, so the fixture is set up before the query is added.
  void SetUp() override {
    RecordSetTest::SetUp();
    fake.AddQuery("SELECT ID, C, B FROM T",
                  Result({Number("ID", 9, 0), Typed("C", SQLT_CLOB, 4000), Typed("B", SQLT_BLOB, 4000)},
                         {{"1", "text \xE2\x82\xAC", std::string("\x00\x10", 2)},
                          {"2", std::nullopt, std::nullopt},
                          {"3", "", ""}}));
  }
  // Counts only the calls that read LOB data, so that opens, length queries and the like do not
  // blur the result.
  size_t Reads() {
    size_t n = 0;
    for (const auto& call : fake.Lobs().Calls) n += call.Function == "Read";
    return n;
  }
};

TEST_F(RecordSetLobTest, CachedLobsAreReadAtFetch) {
  TOCIRecordSet* rs = Open("SELECT ID, C, B FROM T");
  EXPECT_EQ(rs->Fields->Items(1)->DataType(), dtOraClobObj);
  EXPECT_GT(Reads(), 0u);
  // Every LOB call is counted here, not just reads: going through the rows afterwards has to add
  // none.
  const size_t afterFetch = fake.Lobs().Calls.size();
  auto rows = Rows(rs);
  EXPECT_EQ(rows[0][1], "text \xE2\x82\xAC");
  EXPECT_EQ(rows[0][2], std::string("\x00\x10", 2));
  EXPECT_EQ(rows[1][1], "<null>");
  EXPECT_EQ(fake.Lobs().Calls.size(), afterFetch);
  // An empty LOB that is not NULL reads as an empty value.
  rs->SetToBegin();
  // Three steps from before the first row reach the third, the empty LOB.
  for (int i = 0; i < 3; ++i) rs->GetNextRecord(nullptr);
  void* rec = CurrentRecord(rs);
  EXPECT_FALSE(rs->GetNull(rs->Fields->Items(1), rec));
  auto* lob = ObjectAt<TOraLob>(rs, 1);
  EXPECT_EQ(lob->GetSize(), 0);
  // A NULL LOB is a cleared value.
  rs->SetToBegin();
  rs->GetNextRecord(nullptr);
  rs->GetNextRecord(nullptr);
  EXPECT_TRUE(rs->GetNull(rs->Fields->Items(1), CurrentRecord(rs)));
  // The record still has a LOB object for a NULL; it is the object itself that says it is null.
  EXPECT_TRUE(ObjectAt<TOraLob>(rs, 1)->IsNull());
}

TEST_F(RecordSetLobTest, DeferredAndUncachedLobsAreReadOnAccess) {
  // Mode 0 defers the reads on the record set; mode 1 turns LOB caching off on its command. Both
  // have to behave the same for the caller.
  for (int mode = 0; mode < 2; ++mode) {
    // The log is shared by both passes; without clearing it the second would see the reads of the
    // first.
    fake.Lobs().Calls.clear();
    TOCIRecordSet* rs = NewRecordSet("SELECT ID, C, B FROM T");
    if (mode == 0)
      rs->SetProp(prDeferLobRead, Variant(true));
    else
      rs->OCICommand()->SetProp(prCacheLobs, Variant(false));
    rs->SetProp(prFetchAll, Variant(true));
    rs->Open();
    // No LOB data has been read although every row was fetched.
    EXPECT_EQ(Reads(), 0u) << mode;
    First(rs);
    // The value is known not to be NULL before its text is asked for.
    EXPECT_FALSE(rs->GetNull(rs->Fields->Items(1), CurrentRecord(rs)));
    EXPECT_EQ(ObjectAt<TOraLob>(rs, 1)->GetAsString(), "text \xE2\x82\xAC") << mode;
    // At least one read, because how many calls a value is split into is not what is tested.
    EXPECT_GE(Reads(), 1u) << mode;
  }
}

// A BFILE that exists is read whole at fetch (opened and closed again); a
// missing one is an empty value, and opening or reading it fails.
TEST_F(RecordSetTest, BFileValues) {
  // Three rows: an existing file, one that does not exist, and a NULL locator.
  fake.AddQuery("SELECT F FROM T",
                Result({Typed("F", SQLT_BFILEE, 530)},
                       {{"DOCS:a.txt:hello"}, {"DOCS:gone.txt:<missing>"}, {std::nullopt}}));
  TOCIRecordSet* rs = Open("SELECT F FROM T");
  First(rs);
  auto* file = ObjectAt<TOraFile>(rs, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetAsString(), "hello");
  EXPECT_EQ(file->GetFileDir(), "DOCS");
  EXPECT_EQ(file->GetFileName(), "a.txt");
  std::vector<std::string> calls;
  // Just the function names are kept, since the checks ask whether the file was opened and closed.
  for (const auto& c : fake.Lobs().Calls) calls.push_back(c.Function);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "FileOpen"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "FileClose"), calls.end());
  rs->GetNextRecord(nullptr);
  auto* missing = ObjectAt<TOraFile>(rs, 0);
  // The locator itself is a value here; it is the file behind it that does not exist.
  EXPECT_FALSE(missing->Exists());
  EXPECT_EQ(missing->GetAsString(), "");
  // Caught by hand to compare the error code, which EXPECT_THROW cannot do.
  try {
    missing->Open();
    ADD_FAILURE();
  } catch (const EOraError& e) {
    EXPECT_EQ(e.ErrorCode(), 22288);
  }
  rs->GetNextRecord(nullptr);
  EXPECT_TRUE(rs->GetNull(rs->Fields->Items(0), CurrentRecord(rs)));
}

TEST_F(RecordSetTest, TimeStampIntervalAndNumberObjects) {
  // The precisions stand for TIMESTAMP(6), INTERVAL DAY(2) TO SECOND(6) and INTERVAL YEAR(2) TO
  // MONTH.
  FakeColumn ts = Typed("TS", SQLT_TIMESTAMP, 11);
  ts.FsPrecision = 6;
  FakeColumn ds = Typed("DS", SQLT_INTERVAL_DS, 11);
  ds.Precision = 2;
  ds.Scale = 6;
  FakeColumn ym = Typed("YM", SQLT_INTERVAL_YM, 5);
  ym.Precision = 2;
  fake.AddQuery("SELECT TS, DS, YM, N FROM T",
                Result({ts, ds, ym, Number("N", 0, 0)},
                       {{"2023-07-01 12:30:45.123456", "+01 02:03:04.500000", "+02-03", "3.25"},
                        {std::nullopt, std::nullopt, std::nullopt, std::nullopt}}));
  // Both settings come before the open, because the field's type is settled there: N has no
  // precision and then arrives as a number object.
  connection->EnableNumbers = true;
  connection->NumberLimits[nlFloat] = 0;
  TOCIRecordSet* rs = Open("SELECT TS, DS, YM, N FROM T");
  EXPECT_EQ(rs->Fields->Items(3)->DataType(), dtOraNumberObj);
  First(rs);
  auto* stamp = ObjectAt<TOraTimeStamp>(rs, 0);
  ASSERT_NE(stamp, nullptr);
  int y, m, d, h, mi, s;
  uint32_t ns;
  stamp->GetDate(y, m, d);
  stamp->GetTime(h, mi, s, ns);
  EXPECT_EQ(std::vector<int>({y, m, d, h, mi, s}), std::vector<int>({2023, 7, 1, 12, 30, 45}));
  // Fractions are held in nanoseconds: .123456 seconds is 123,456,000.
  EXPECT_EQ(ns, 123456000u);
  EXPECT_EQ(ObjectAt<TOraInterval>(rs, 1)->GetAsString(), "+01 02:03:04.500000");
  EXPECT_EQ(ObjectAt<TOraInterval>(rs, 2)->GetAsString(), "+02-03");
  EXPECT_EQ(ObjectAt<TOraNumber>(rs, 3)->GetAsString(), "3.25");
  Variant v;
  rs->GetFieldAsVariant(rs->Fields->Items(3), CurrentRecord(rs), v);
  // 3.25 has an exact binary form, so going through a double loses nothing.
  EXPECT_DOUBLE_EQ(VarToDouble(v), 3.25);
  rs->GetNextRecord(nullptr);
  void* rec = CurrentRecord(rs);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(rs->GetNull(rs->Fields->Items(i), rec)) << i;
  // Setting a TIMESTAMP field NULL sets its object NULL too.
  First(rs);
  rec = CurrentRecord(rs);
  // The null state lives in the record's indicator and in the object; the two checks below make
  // sure both change.
  rs->SetNull(rs->Fields->Items(0), rec, true);
  EXPECT_TRUE(ObjectAt<TOraTimeStamp>(rs, 0)->GetIsNull());
  EXPECT_TRUE(rs->GetNull(rs->Fields->Items(0), rec));
}

// One record set run over queries whose value-object and heap-text columns
// lie elsewhere in the record: each result's blocks set up the slots of its
// own columns, the items past the last row included, and frees them.
TEST_F(RecordSetTest, ReopenedWithOtherColumnsSetsUpItsOwnSlots) {
  FakeColumn ts = Typed("TS", SQLT_TIMESTAMP, 11);
  ts.FsPrecision = 6;
  // In this result the TIMESTAMP is field 1; in the next it is field 2, behind a text column, so
  // its slot moves within the record.
  auto stamps = Result({Number("N", 9, 0), ts});
  auto texts = Result({Varchar("S", 40), Number("N", 9, 0), ts});
  for (int i = 1; i <= 6; ++i) {
    const std::string stamp = "2023-07-0" + std::to_string(i) + " 12:30:45.000000";
    stamps->Rows.push_back({std::to_string(i), stamp});
    texts->Rows.push_back({"text " + std::to_string(i), std::to_string(i), stamp});
  }
  fake.AddQuery("SELECT N, TS FROM T", stamps);
  fake.AddQuery("SELECT S, N, TS FROM T", texts);
  TOCIRecordSet* rs = NewRecordSet("SELECT N, TS FROM T");
  rs->SetProp(prOption15, Variant(false));  // text on the string heap
  // Blocks of four for six rows: the second block has two rows and two items that are never
  // filled, whose slots still have to be set up and freed.
  rs->SetProp(prFetchRows, Variant(4));
  rs->SetProp(prFetchAll, Variant(true));
  const struct {
    const char* sql;
    // The number column stands directly before the TIMESTAMP in both layouts, so its index is ts -
    // 1.
    int ts;  // the TIMESTAMP's field
  } cases[] = {{"SELECT N, TS FROM T", 1}, {"SELECT S, N, TS FROM T", 2}, {"SELECT N, TS FROM T", 1}};
  // The first layout comes back at the end, so the change is tested in both directions.
  for (const auto& c : cases) {
    rs->Close();
    rs->SetSQL(c.sql);
    rs->Open();
    // Confirms that the text really lies on the string heap; otherwise the case would not cover
    // heap columns.
    if (c.ts == 2) EXPECT_EQ(rs->Fields->Items(0)->DataType(), dtAnsiStringRef);
    ASSERT_EQ(rs->GetRecordCount(), 6) << c.sql;
    auto rows = Rows(rs);
    for (int i = 1; i <= 6; ++i) {
      SCOPED_TRACE(std::string(c.sql) + " row " + std::to_string(i));
      const auto& row = rows[static_cast<size_t>(i - 1)];
      EXPECT_EQ(row[static_cast<size_t>(c.ts - 1)], std::to_string(i));
      if (c.ts == 2) EXPECT_EQ(row[0], "text " + std::to_string(i));
    }
    First(rs);
    auto* stamp = ObjectAt<TOraTimeStamp>(rs, c.ts);
    ASSERT_NE(stamp, nullptr) << c.sql;
    int y, m, d;
    stamp->GetDate(y, m, d);
    EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({2023, 7, 1})) << c.sql;
  }
  // Closed here so that the last result's blocks are freed within the test.
  rs->Close();
}

// Copies of a record hold their own NUMBER, TIMESTAMP and INTERVAL values.
TEST_F(RecordSetTest, CopiedRecordsOwnTheirValues) {
  // A number and an interval cover two kinds of value object in one record.
  FakeColumn ds = Typed("DS", SQLT_INTERVAL_DS, 11);
  ds.Precision = 2;
  ds.Scale = 6;
  fake.AddQuery("SELECT N, DS FROM T", Result({Number("N", 0, 0), ds}, {{"1.5", "+00 00:00:01.000000"}}));
  connection->EnableNumbers = true;
  connection->NumberLimits[nlFloat] = 0;
  TOCIRecordSet* rs = Open("SELECT N, DS FROM T");
  First(rs);
  void* source = CurrentRecord(rs);
  void* copy = rs->AllocRecBuf();
  // Cleared first, so no slot holds a stray reference when the objects are created.
  std::memset(copy, 0, static_cast<size_t>(rs->RecordSize));
  // The objects have to exist before the copy, which then fills them with the source's values.
  rs->CreateComplexFields(copy, true);
  rs->CopyComplexFields(source, copy, true);
  auto* original = dynamic_cast<TOraNumber*>(TData::GetObjectRef(static_cast<uint8_t*>(source) + rs->Fields->Items(0)->Offset));
  auto* copied = dynamic_cast<TOraNumber*>(TData::GetObjectRef(static_cast<uint8_t*>(copy) + rs->Fields->Items(0)->Offset));
  ASSERT_NE(copied, nullptr);
  // A different object, not a second reference to the same one; the write through the copy below
  // proves the same from the outside.
  EXPECT_NE(copied, original);
  EXPECT_EQ(copied->GetAsString(), "1.5");
  copied->SetAsInteger(7);
  EXPECT_EQ(original->GetAsString(), "1.5");
  auto* interval = dynamic_cast<TOraInterval*>(TData::GetObjectRef(static_cast<uint8_t*>(copy) + rs->Fields->Items(1)->Offset));
  EXPECT_EQ(interval->GetAsString(), "+00 00:00:01.000000");
  // The objects go before the buffer, since the buffer holds the references needed to free them.
  rs->FreeComplexFields(copy, true);
  rs->FreeRecBuf(copy);
}

TEST_F(RecordSetTest, ComparesObjectsWithPlainValues) {
  fake.AddQuery("SELECT N FROM T", Result({Number("N", 0, 0)}, {{"2.5"}}));
  connection->EnableNumbers = true;
  connection->NumberLimits[nlFloat] = 0;
  TOCIRecordSet* rs = Open("SELECT N FROM T");
  First(rs);
  TFieldDesc* n = rs->Fields->Items(0);
  // The address of the reference inside the record, hence the size of 8 passed below.
  void* slot = static_cast<uint8_t*>(CurrentRecord(rs)) + n->Offset;
  const std::string lower = "2.4", equal = "2.50";
  EXPECT_LT(rs->CompareFieldValue(lower.data(), 3, dtAnsiString, slot, 8, dtOraNumberObj, false, false, 0), 0);
  // "2.50" equals 2.5 as a number though not as text, so the text side has to be converted.
  EXPECT_EQ(rs->CompareFieldValue(equal.data(), 4, dtAnsiString, slot, 8, dtOraNumberObj, false, false, 0), 0);
  const double higher = 3.0;
  EXPECT_GT(rs->CompareFieldValue(&higher, 8, dtDouble, slot, 8, dtOraNumberObj, false, false, 0), 0);
  const int32_t two = 2;
  // 2 has to be less than 2.5; cutting the stored number down to an integer would make them equal.
  EXPECT_LT(rs->CompareFieldValue(&two, 4, dtInt32, slot, 8, dtOraNumberObj, false, false, 0), 0);
}

// A NUMBER object takes integers, floats, currency and text; other
// variants are refused.
TEST_F(RecordSetTest, NumberObjectsFromVariants) {
  fake.AddQuery("SELECT N FROM T", Result({Number("N", 0, 0)}, {{"1"}}));
  connection->EnableNumbers = true;
  connection->NumberLimits[nlFloat] = 0;
  TOCIRecordSet* rs = Open("SELECT N FROM T");
  First(rs);
  void* rec = CurrentRecord(rs);
  TFieldDesc* n = rs->Fields->Items(0);
  // Fetched once before the loop: every assignment has to change this object in place and not put
  // another in the slot.
  auto* number = ObjectAt<TOraNumber>(rs, 0);
  const struct {
    Variant value;
    const char* text;
  } cases[] = {
      {Variant(int32_t(-7)), "-7"},
      {Variant(static_cast<long long>(9007199254740993LL)), "9007199254740993"},
      {Variant(2.5), "2.5"},
      {Variant(std::string("123.456")), "123.456"},
  };
  for (const auto& c : cases) {
    rs->PutFieldAsVariant(n, rec, c.value);
    EXPECT_EQ(number->GetAsString(), c.text);
    EXPECT_FALSE(rs->GetNull(n, rec));
  }
  // A date variant has no meaning as a number and has to raise, not be stored as its day count.
  EXPECT_THROW(rs->PutFieldAsVariant(n, rec, Variant::FromDate(45000.0)), EConvertError);
}

// NULL is the indicator's word: whatever bytes the value holds; a blob
// that holds data is not NULL whatever its indicator says.
TEST_F(RecordSetTest, NullIndicators) {
  fake.AddQuery("SELECT N, L FROM T", Result({Number("N", 5, 0), Typed("L", SQLT_LNG)}, {{std::nullopt, "abc"}}));
  TOCIRecordSet* rs = Open("SELECT N, L FROM T");
  First(rs);
  auto* rec = static_cast<uint8_t*>(CurrentRecord(rs));
  TFieldDesc* n = rs->Fields->Items(0);
  TFieldDesc* l = rs->Fields->Items(1);
  // Fills the value with nonzero bytes while its indicator still says NULL, which has to win.
  std::memset(rec + n->Offset, 0x5A, 4);
  EXPECT_TRUE(rs->GetNull(n, rec));
  EXPECT_EQ(*rs->IndicatorPtr(n, rec), -1);
  *rs->IndicatorPtr(l, rec) = -1;
  EXPECT_FALSE(rs->GetNull(l, rec));
  // GetNull is more than a query here: finding data in the blob, it has written the indicator back
  // to 0.
  EXPECT_EQ(*rs->IndicatorPtr(l, rec), 0);
  // Clearing the null state works without assigning a value.
  rs->SetNull(n, rec, false);
  EXPECT_EQ(*rs->IndicatorPtr(n, rec), 0);
}

// DATE bytes that are no date raise instead of reading as some other date.
TEST_F(RecordSetTest, InvalidDateBytesRaise) {
  fake.AddQuery("SELECT D FROM T", Result({Typed("D", SQLT_DAT, 7)}, {{"2001-02-03 04:05:06"}}));
  TOCIRecordSet* rs = Open("SELECT D FROM T");
  First(rs);
  auto* rec = static_cast<uint8_t*>(CurrentRecord(rs));
  TFieldDesc* d = rs->Fields->Items(0);
  Variant v;
  rs->GetFieldAsVariant(d, rec, v);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", VarToDateTime(v)), "2001-02-03 04:05:06");
  // Oracle's seven bytes are century + 100, year + 100, month, day, hour + 1, minute + 1 and
  // second + 1. The rows are all zeros, month 13 of 2001, 30 February 2001, and an hour byte of
  // 25, which means hour 24.
  const uint8_t invalid[][7] = {{0, 0, 0, 0, 0, 0, 0}, {120, 101, 13, 1, 1, 1, 1}, {120, 101, 2, 30, 1, 1, 1},
                                {120, 101, 1, 1, 25, 1, 1}};
  for (const auto& bytes : invalid) {
    // Overwrites the fetched value in place; the indicator still says not NULL, so the bytes do
    // get decoded.
    std::memcpy(rec + d->Offset, bytes, 7);
    EXPECT_THROW(rs->GetFieldAsVariant(d, rec, v), EConvertError);
    // The conversion used for field buffers has to refuse the same bytes as the variant path.
    double out = 0;
    EXPECT_THROW(rs->DateTimeToExternal(rec + d->Offset, &out, false, dfDateTime), EConvertError);
  }
  // A time of day is written on 1899-12-30; a day number at midnight.
  const int32_t ms = 3723000;
  // 3,723,000 ms is 01:02:03, stored with one added to each part as 2, 3, 4. The year 1899 becomes
  // 118, 199.
  rs->ExternalToDateTime(rec + d->Offset, &ms, false, dfTime);
  EXPECT_EQ(std::vector<int>(rec + d->Offset, rec + d->Offset + 7), std::vector<int>({118, 199, 12, 30, 2, 3, 4}));
  // A round trip: the day number goes to seven bytes and has to come back unchanged.
  const int32_t day = 730000;
  rs->ExternalToDateTime(rec + d->Offset, &day, false, dfDate);
  int32_t back = 0;
  rs->DateTimeToExternal(rec + d->Offset, &back, false, dfDate);
  EXPECT_EQ(back, day);
}

// A cursor column's value is a cursor another record set can read.
TEST_F(RecordSetTest, CursorColumns) {
  fake.AddCursorResult("inner", Counted(4));
  fake.AddQuery("SELECT ID, CURSOR(...) FROM T",
                Result({Number("ID", 9, 0), Typed("CUR", SQLT_RSET, 8)}, {{"1", "inner"}}));
  TOCIRecordSet* rs = Open("SELECT ID, CURSOR(...) FROM T");
  EXPECT_EQ(rs->Fields->Items(1)->DataType(), dtCursor);
  First(rs);
  auto* cursor = ObjectAt<TOraCursor>(rs, 1);
  ASSERT_NE(cursor, nullptr);
  TOCIRecordSet* inner = NewRecordSet("");
  // The inner record set reads the outer row's cursor, so the outer one stays open on that row
  // meanwhile.
  inner->GetCommand()->SetCursor(cursor);
  inner->SetProp(prFetchAll, Variant(true));
  inner->Open();
  EXPECT_EQ(Rows(inner).size(), 4u);
  inner->Close();
  // Closing gives the borrowed cursor up; the command is back on one of its own.
  EXPECT_TRUE(inner->OCICommand()->IsOwnCursor());
}

}  // namespace
}  // namespace kw::test
