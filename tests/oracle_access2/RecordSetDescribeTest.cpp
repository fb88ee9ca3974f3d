// The Oracle record set's describe: the field type, sub type, length,
// scale and flags of every kind of column, with the options that change
// them.
#include <gtest/gtest.h>

#include "RecordSetFixture.h"
#include "oracle/OraDataTypeMap.h"

namespace kw::test {
namespace {

// One field's describe result, copied out so that a single macro can compare it. DataType and
// SubDataType differ where the storage type alone says too little: CHAR(5) is dtAnsiString with
// sub type dtFixedAnsiChar.
struct Described {
  TDataTypeCode DataType;
  uint16_t SubDataType;
  uint16_t Length;
  int16_t Scale;
  uint16_t DBType;
};

class RecordSetDescribeTest : public RecordSetTest {
 protected:
  // Stops after InitFields and never opens, so expectations rest on the column descriptions alone.
  // Each call registers its columns under the same SQL text, and a later call in a test relies on
  // the newer registration being the one described.
  TOCIRecordSet* Describe(std::vector<FakeColumn> columns, bool stringsInRecord = true) {
    fake.AddQuery("SELECT * FROM D", Result(std::move(columns)));
    TOCIRecordSet* rs = NewRecordSet("SELECT * FROM D");
    // Has to be in place before InitFields, which picks between dtAnsiString and dtAnsiStringRef
    // when it builds the fields.
    rs->SetProp(prOption15, Variant(stringsInRecord));
    rs->Prepare();
    rs->InitFields();
    return rs;
  }
  static Described Of(TOCIRecordSet* rs, int i) {
    auto* f = static_cast<TOCIFieldDesc*>(rs->Fields->Items(i));
    return {f->DataType(), f->SubDataType(), f->Length, f->Scale, f->DBType};
  }
};

// A macro rather than a function, so that a failure reports the line of the column being checked.
// EXPECT lets all five values be compared even when the first one differs.
#define EXPECT_DESCRIBED(rs, i, dt, sub, len, scale, db)     \
  do {                                                        \
    const Described d = Of(rs, i);                            \
    EXPECT_EQ(d.DataType, dt) << "column " << i;              \
    EXPECT_EQ(d.SubDataType, sub) << "column " << i;          \
    EXPECT_EQ(d.Length, len) << "column " << i;               \
    EXPECT_EQ(d.Scale, scale) << "column " << i;              \
    EXPECT_EQ(d.DBType, db) << "column " << i;                \
  } while (0)

TEST_F(RecordSetDescribeTest, ColumnKinds) {
  // Scale -127 together with a precision marks a FLOAT, whose precision counts binary digits. The
  // field is expected to show the scale as 127, without its sign.
  FakeColumn floating = Number("FL", 126, -127);
  FakeColumn noPrecision = Number("NP", 0, 0);
  // Only the precision is absent here: it still becomes 39, but the scale of 2 is kept and the sub
  // type is dtOraNumberObj instead of dtOraFloatingNumber.
  FakeColumn noPrecisionScale = Number("NS", 0, 2);
  FakeColumn nchar = Varchar("NV", 20);
  // The character set form is all that tells this column from a VARCHAR2, as both have type
  // SQLT_CHR.
  nchar.Form = SQLCS_NCHAR;
  FakeColumn ts = Typed("TS", SQLT_TIMESTAMP, 11);
  // Fractional seconds precision arrives in the field's Scale, so 3 here is 3 there. For the
  // intervals below, the leading precision arrives in Length: 4 for YM, and 3 with Scale 6 for DS.
  ts.FsPrecision = 3;
  FakeColumn ym = Typed("YM", SQLT_INTERVAL_YM, 5);
  ym.Precision = 4;
  FakeColumn ds = Typed("DS", SQLT_INTERVAL_DS, 11);
  ds.Precision = 3;
  ds.Scale = 6;
  TOCIRecordSet* rs = Describe({Varchar("V", 10), Char("C", 5), Number("N", 10, 2), floating, noPrecision,
                                noPrecisionScale, Typed("D", SQLT_DAT, 7), nchar, ts, ym, ds,
                                Typed("R", SQLT_BIN, 16), Typed("L", SQLT_LNG), Typed("LR", SQLT_LBI),
                                Typed("CL", SQLT_CLOB, 4000), Typed("BL", SQLT_BLOB, 4000),
                                Typed("BF", SQLT_BFILEE, 530), Typed("ROWID", SQLT_RID, 10),
                                Typed("UR", SQLT_RDD, 100)});
  // ASSERT, because the checks below index the fields up to 18 and would read past a shorter list.
  ASSERT_EQ(rs->Fields->Count(), 19);
  EXPECT_DESCRIBED(rs, 0, dtAnsiString, dtAnsiString, 10, 0, oraVarchar2);
  EXPECT_DESCRIBED(rs, 1, dtAnsiString, dtFixedAnsiChar, 5, 0, oraChar);
  EXPECT_TRUE(rs->Fields->Items(1)->Fixed);
  EXPECT_DESCRIBED(rs, 2, dtDouble, dtOraNumberObj, 10, 2, oraNumber);
  // FLOAT(126): 126 binary digits are 38 decimal ones.
  EXPECT_DESCRIBED(rs, 3, dtDouble, dtDouble, 38, 127, oraFloat);
  // NUMBER without precision: 39 and 39, a floating NUMBER.
  EXPECT_DESCRIBED(rs, 4, dtDouble, dtOraFloatingNumber, 39, 39, oraNumber);
  EXPECT_DESCRIBED(rs, 5, dtDouble, dtOraNumberObj, 39, 2, oraNumber);
  EXPECT_DESCRIBED(rs, 6, dtDateTime, dtDateTime, 0, 0, oraDate);
  EXPECT_DESCRIBED(rs, 7, dtAnsiString, dtOraNVarChar, 20, 0, oraNVarchar2);
  EXPECT_DESCRIBED(rs, 8, dtOraTimeStampObj, dtOraTimeStampObj, 0, 3, oraTimeStamp);
  EXPECT_DESCRIBED(rs, 9, dtOraIntervalYMObj, dtOraIntervalYMObj, 4, 0, oraIntervalYM);
  EXPECT_DESCRIBED(rs, 10, dtOraIntervalDSObj, dtOraIntervalDSObj, 3, 6, oraIntervalDS);
  // RAW(16) is shown as hexadecimal text, two characters a byte, so the length is 32 while the sub
  // type still says dtVarBytes.
  EXPECT_DESCRIBED(rs, 11, dtAnsiString, dtVarBytes, 32, 0, oraRaw);
  EXPECT_DESCRIBED(rs, 12, dtMemo, dtMemo, 0, 0, oraLong);
  EXPECT_DESCRIBED(rs, 13, dtBlob, dtBlob, 0, 0, oraLongRaw);
  // The described sizes of the LOB columns, 4000 and 530, do not reach Length, which stays 0.
  EXPECT_DESCRIBED(rs, 14, dtOraClobObj, dtOraClobObj, 0, 0, oraClob);
  EXPECT_DESCRIBED(rs, 15, dtOraBlobObj, dtOraBlobObj, 0, 0, oraBlob);
  EXPECT_DESCRIBED(rs, 16, dtOraBFileObj, dtOraBFileObj, 0, 0, oraBFile);
  // Row identifiers are measured as text: ROWID is 18 characters although its described size is
  // 10, and the UROWID of size 100 needs 134.
  EXPECT_DESCRIBED(rs, 17, dtAnsiString, dtOraRowId, 18, 0, oraRowID);
  EXPECT_DESCRIBED(rs, 18, dtAnsiString, dtOraURowId, 134, 0, oraURowID);
  EXPECT_EQ(rs->Fields->Items(6)->Size, 7);
}

// ROWID is not nullable either, yet it must not become Required as ID does: the server supplies
// its value, not the user. Field numbers start at 1 while Items starts at 0.
TEST_F(RecordSetDescribeTest, RequiredAndNames) {
  FakeColumn id = Number("ID", 9, 0);
  id.Nullable = false;
  FakeColumn rowid = Typed("ROWID", SQLT_RID, 10);
  rowid.Nullable = false;
  TOCIRecordSet* rs = Describe({id, rowid, Varchar("OPT", 3)});
  EXPECT_TRUE(rs->Fields->Items(0)->Required);
  EXPECT_FALSE(rs->Fields->Items(1)->Required);
  EXPECT_FALSE(rs->Fields->Items(2)->Required);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rs->Fields->Items(i)->ActualName, rs->Fields->Items(i)->Name);
    EXPECT_EQ(rs->Fields->Items(i)->FieldNo, i + 1);
    EXPECT_EQ(rs->Fields->Items(i)->ActualFieldNo, i + 1);
  }
}

// VARCHAR2(10 CHAR): ten characters of up to three bytes each; with line
// ends converted, half as much again.
TEST_F(RecordSetDescribeTest, CharacterSemanticsAndLineEnds) {
  // Replaces the 4 that the fixture's Attach sets, and must come before the fields are built.
  connection->MaxCharSize = 3;
  TOCIRecordSet* rs = Describe({Varchar("V", 30, 10)});
  EXPECT_EQ(rs->Fields->Items(0)->Length, 30);
  // The option belongs to the connection, so a new record set is described to see it: 30 + 15 =
  // 45.
  connection->ConvertEOL = true;
  rs = Describe({Varchar("V", 30, 10)});
  EXPECT_EQ(rs->Fields->Items(0)->Length, 45);
}

// Strings of 32 or more outside the record go to the string heap.
TEST_F(RecordSetDescribeTest, StringsInTheHeap) {
  // 31 and 32 lie on either side of the limit. The RAW is measured by its text, not its 16 bytes,
  // and so reaches it too.
  TOCIRecordSet* rs = Describe({Varchar("A", 31), Varchar("B", 32), Typed("R", SQLT_BIN, 16)}, false);
  EXPECT_EQ(rs->Fields->Items(0)->DataType(), dtAnsiString);
  EXPECT_EQ(rs->Fields->Items(1)->DataType(), dtAnsiStringRef);
  // RAW as hexadecimal text of 32 characters.
  EXPECT_EQ(rs->Fields->Items(2)->DataType(), dtAnsiStringRef);
  rs = Describe({Varchar("A", 300)}, true);
  // Longer than 255 with long strings kept: still a string.
  EXPECT_EQ(rs->Fields->Items(0)->DataType(), dtAnsiString);
  // Built by hand because Describe leaves no room to set prOption14 before InitFields; the query
  // is still the 300-character column registered above. The sub type dtAnsiString tells this memo
  // from a LONG, where both types are dtMemo.
  rs = NewRecordSet("SELECT * FROM D");
  rs->SetProp(prOption14, Variant(false));
  rs->Prepare();
  rs->InitFields();
  EXPECT_EQ(rs->Fields->Items(0)->DataType(), dtMemo);
  EXPECT_EQ(rs->Fields->Items(0)->SubDataType(), dtAnsiString);
}

// Numbers and dates as text get room for every character of their text
// form, UTF-16 text as much as 8-bit text.
TEST_F(RecordSetDescribeTest, ValuesAsText) {
  for (bool unicode : {false, true}) {
    // Replaces the connection and destroys the record sets made on it, so no pointer may be
    // carried from one pass to the next.
    Attach(fake.Lobs().Home(), false, unicode);
    fake.AddQuery("SELECT * FROM D",
                  Result({Number("N", 10, 4), Number("NP", 0, 0), Typed("D", SQLT_DAT, 7), Typed("R", SQLT_BIN, 8)}));
    TOCIRecordSet* rs = NewRecordSet("SELECT * FROM D");
    rs->SetProp(prFieldsAsString, Variant(true));
    rs->Prepare();
    rs->InitFields();
    const TDataTypeCode text = unicode ? dtWideString : dtAnsiString;
    EXPECT_EQ(rs->Fields->Items(0)->DataType(), text);
    // Ten digits plus a sign and a decimal point make 12; without a precision, 39 digits give 41.
    // Lengths count characters, so both passes expect the same numbers.
    EXPECT_EQ(rs->Fields->Items(0)->Length, 12) << unicode;
    EXPECT_EQ(rs->Fields->Items(1)->Length, 41) << unicode;
    EXPECT_EQ(rs->Fields->Items(2)->Length, 10) << unicode;  // "YYYY-MM-DD"
    EXPECT_EQ(rs->Fields->Items(3)->Length, 16) << unicode;
  }
}

TEST_F(RecordSetDescribeTest, NlsFormatLengths) {
  TOCIRecordSet* rs = NewRecordSet("SELECT 1 FROM DUAL");
  // The expected length is that of the format itself plus an allowance for each name element,
  // found in any letter case. MONTH adds 7 and not also the 3 of MON.
  const struct {
    const char* format;
    int length;
  } cases[] = {
      {"DD-MON-RR", 12},            // 9 + 3 for MON
      {"fmDay, DD Month YYYY", 36},  // 20 + 7 for MONTH + 9 for DAY
      {"dy dd mon", 15},            // 9 + 3 + 3
      {"DDSPTH MONTH", 12 + 7 + 14},
  };
  for (const auto& c : cases) {
    // The record set is never prepared: the length is worked out from the connection's current
    // format at each call.
    connection->Nls[nlsDateFormat].Value = c.format;
    EXPECT_EQ(rs->GetNLSFormatLength(1), c.length) << c.format;
  }
  connection->Nls[nlsTimeStampFormat].Value = "DD-MON-RR HH.MI.SSXFF AM";
  // The format has 24 characters, MON adds 3, and 4 more are added that none of the date formats
  // above get.
  EXPECT_EQ(rs->GetNLSFormatLength(3), 24 + 3 + 4);
}

TEST_F(RecordSetDescribeTest, FailuresKeepTheCommandUsable) {
  // A named type whose type name the client refuses (the fake client has
  // none): the describe fails with the client's error.
  fake.AddQuery("SELECT * FROM OBJ", Result({Number("ID", 9, 0), Typed("O", SQLT_NTY)}));
  TOCIRecordSet* rs = NewRecordSet("SELECT * FROM OBJ");
  try {
    rs->Open();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "ORA-24315: illegal attribute type");
  }
  // The failure comes at the second column, after ID; every parameter handle taken by then must
  // have been released.
  EXPECT_EQ(fake.LiveParams(), 0);
  fake.AddQuery("SELECT ID, NAME FROM T", Counted(3));
  // The same record set is used again on purpose: the failed open must leave nothing behind that
  // stops new SQL from running.
  rs->SetSQL("SELECT ID, NAME FROM T");
  rs->SetProp(prFetchAll, Variant(true));
  rs->Open();
  EXPECT_EQ(rs->GetRecordCount(), 3);
}

}  // namespace
}  // namespace kw::test
