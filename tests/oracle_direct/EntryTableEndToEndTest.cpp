// The Direct client against the project's test server through a loaded
// entry-point table, called exactly as the data-access layer calls it:
// handles, the three prepare forms, binds by name and position with
// array-of-struct strides and callbacks, defines, describe-only, fetch to
// the end, PL/SQL outputs, RETURNING, REF CURSORs, batch errors and error
// offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EntryTableServer.h"
#include "oracle/client/OraDateTime.h"
#include "oracle/client/OraInterval.h"
#include "oracle/client/OraNumber.h"
#include "oracle/direct/OraNetHandles.h"

namespace kw::test {
namespace {

// Rows go in through strides over one struct and come back through strides over another, so the
// test covers both layouts along with the statement's state. The query handle is described first
// and then executed again, because a describe-only execution gives no rows to fetch.
TEST_F(EntryTableServer, PrepareFormsDescribeOnlyAndFetchToTheEnd) {
  ASSERT_EQ(Run("CREATE TABLE et_t (id NUMBER(12), name VARCHAR2(20))"), 0) << Error();
  // Array-of-struct binds: three rows of a struct, 64-bit ids.
  struct Row {
    // The distance between two ids is the size of the whole struct, padding included. With 8-byte
    // alignment the members take 8 + 20 + 2 = 30 bytes and the stride is 32.
    int64_t id;
    char name[20];
    // The name is bound as SQLT_CHR, which looks for no terminator, so this cell alone says how
    // many bytes of the 20 are the value: 4 for "five".
    ub2 length;
  } rows[3] = {{5000000000LL, "five", 4}, {-7, "minus", 5}, {9, "nine", 4}};
  void* ins = nullptr;
  Alloc(&ins, OCI_HTYPE_STMT);
  const std::string sql = "INSERT INTO et_t (id, name) VALUES (:id, :name)";
  // OCIStmtPrepare2 takes the statement already allocated.
  ASSERT_EQ(t.Call<oci8::OCIStmtPrepare2>(ctx, &ins, err, reinterpret_cast<const OraText*>(sql.data()),
                                          ub4(sql.size()), static_cast<const OraText*>(nullptr), ub4(0), OCI_NTV_SYNTAX,
                                          OCI_DEFAULT),
            0);
  // One name is given without its colon and the next with it; both must find their placeholder.
  void* b1 = BindName(ins, "id", &rows[0].id, 8, SQLT_INT);
  void* b2 = BindName(ins, ":name", rows[0].name, 20, SQLT_CHR, nullptr, &rows[0].length);
  // The strides are, in order, for the value, the indicator, the length and the return code. The
  // id bind has only a value array, so the rest are zero.
  ASSERT_EQ(t.Call<oci8::OCIBindArrayOfStruct>(b1, err, ub4(sizeof(Row)), ub4(0), ub4(0), ub4(0)),
            0);
  // The lengths sit in the same struct as the names, so they need the same stride; otherwise rows
  // 1 and 2 would not be paired with their own lengths.
  ASSERT_EQ(t.Call<oci8::OCIBindArrayOfStruct>(b2, err, ub4(sizeof(Row)), ub4(0),
                                               ub4(sizeof(Row)), ub4(0)),
            0);
  ASSERT_EQ(Execute(ins, 3), 0) << Error();
  EXPECT_EQ(Attr<ub4>(ins, OCI_HTYPE_STMT, OCI_ATTR_ROW_COUNT), 3u);
  EXPECT_EQ(Attr<ub2>(ins, OCI_HTYPE_STMT, OCI_ATTR_STMT_TYPE), OCI_STMT_INSERT);

  // DirectStmtPrepare, then describe only: columns without rows.
  void* q = nullptr;
  Alloc(&q, OCI_HTYPE_STMT);
  // The ordering fixes what each fetch below must see: -7 and 9 first, then 5000000000.
  const std::string query = "SELECT id, name FROM et_t ORDER BY id";
  ASSERT_EQ(t.Call<oci8::DirectStmtPrepare>(ctx, q, err,
                                            reinterpret_cast<const OraText*>(query.data()), ub4(query.size()),
                                            OCI_NTV_SYNTAX, OCI_DEFAULT),
            0);
  ASSERT_EQ(Execute(q, 0, OCI_DESCRIBE_ONLY), 0) << Error();
  ASSERT_EQ(Attr<ub4>(q, OCI_HTYPE_STMT, OCI_ATTR_PARAM_COUNT), 2u);
  void* column = nullptr;
  ASSERT_EQ(t.Call<oci8::OCIParamGet>(static_cast<const void*>(q), OCI_HTYPE_STMT, err, &column, ub4(1)),
            0);
  EXPECT_EQ(Attr<ub2>(column, OCI_DTYPE_PARAM, OCI_ATTR_DATA_TYPE), SQLT_NUM);
  EXPECT_EQ(Attr<ub2>(column, OCI_DTYPE_PARAM, OCI_ATTR_PRECISION), 12);
  const char* name = nullptr;
  ub4 nameLength = 0;
  // The name comes back as a pointer and a length, so the string is built from both and no
  // terminator is assumed. The unquoted column name was folded to upper case by the server, hence
  // "ID".
  t.Call<oci8::OCIAttrGet>(static_cast<const void*>(column), OCI_DTYPE_PARAM, static_cast<void*>(&name),
                           &nameLength, OCI_ATTR_NAME, err);
  EXPECT_EQ(std::string(name, nameLength), "ID");

  // Executed for real; array-of-struct defines, two rows a call, 100 at the end.
  ASSERT_EQ(Execute(q, 0), 0) << Error();
  // The cells of one fetched row. The name has 21 bytes, the column's 20 plus the terminator that
  // SQLT_STR writes.
  struct Out {
    int64_t id;
    char name[21];
    ub2 length;
    int16_t indicator;
  } out[2] = {};
  void* d1 = Define(q, 1, &out[0].id, 8, SQLT_INT);
  void* d2 = Define(q, 2, out[0].name, 21, SQLT_STR, &out[0].indicator, &out[0].length);
  t.Call<oci8::OCIDefineArrayOfStruct>(d1, err, ub4(sizeof(Out)), ub4(0), ub4(0), ub4(0));
  // Value, indicator and length each step by the whole struct, since all three live in it. The
  // return code has no array here and keeps a zero stride.
  t.Call<oci8::OCIDefineArrayOfStruct>(d2, err, ub4(sizeof(Out)), ub4(sizeof(Out)),
                                       ub4(sizeof(Out)), ub4(0));
  ASSERT_EQ(Fetch(q, 2), 0) << Error();
  EXPECT_EQ(out[0].id, -7);
  EXPECT_STREQ(out[0].name, "minus");
  EXPECT_EQ(out[1].id, 9);
  EXPECT_EQ(out[1].length, 4);
  // Two rows are asked for and one is left, so the status is OCI_NO_DATA although a row was
  // delivered into out[0]. A caller that drops the buffer on this status loses the last row.
  EXPECT_EQ(Fetch(q, 2), OCI_NO_DATA);
  EXPECT_EQ(out[0].id, 5000000000LL);
  // The count runs over all fetches of the execution, 2 + 1 = 3, and is not the size of the last
  // one.
  EXPECT_EQ(Attr<ub4>(q, OCI_HTYPE_STMT, OCI_ATTR_ROW_COUNT), 3u);
  EXPECT_EQ(Attr<ub4>(q, OCI_HTYPE_STMT, OCI_ATTR_STMT_STATE), OCI_STMT_STATE_END_OF_FETCH);
  t.Call<oci8::OCIHandleFree>(q, OCI_HTYPE_STMT);
  t.Call<oci8::OCIHandleFree>(ins, OCI_HTYPE_STMT);
}

// Each value is bound in one form, stored, and fetched through a define, mostly of the same type,
// so a conversion that loses something in either direction shows up in the comparisons.
TEST_F(EntryTableServer, ScalarTypesBothWays) {
  ASSERT_EQ(Run("CREATE TABLE ets_t (n NUMBER, bf BINARY_FLOAT, bd BINARY_DOUBLE, c CHAR(3), nv NVARCHAR2(10), "
                "d DATE, ts TIMESTAMP, ds INTERVAL DAY TO SECOND, r RAW(4))"),
            0)
      << Error();
  void* ins = Prepare("INSERT INTO ets_t VALUES (:1, :2, :3, :4, :5, :6, :7, :8, :9)");
  // The largest unsigned 64-bit value has no signed 64-bit counterpart, so it passes only if
  // SQLT_UIN is treated as unsigned on both ways.
  uint64_t big = 18446744073709551615ULL;
  float bf = -0.5f;
  double bd = 1e300;
  char c[] = "ab", nv[] = "\xC3\xA9t\xC3\xA9";
  uint8_t d[7] = {120, 124, 12, 31, 24, 60, 60};
  uint8_t raw[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  void* ts = Descriptor(OCI_DTYPE_TIMESTAMP);
  void* ds = Descriptor(OCI_DTYPE_INTERVAL_DS);
  // 123456789 ns
  static_cast<TNetDateTimeDescriptor*>(ts)->Value().Image() = {120, 124, 12, 31, 24, 60, 60, 0x07, 0x5B, 0xCD, 0x15};
  // The descriptors' images are filled directly through their classes, with no entry point in
  // between. This ties the test to the handle types of the Direct client.
  static_cast<TNetIntervalDescriptor*>(ds)->Value().Image() = {0x80, 0, 0, 3, 62, 61, 60, 0x80, 0, 0, 0};
  BindPos(ins, 1, &big, 8, SQLT_UIN);
  BindPos(ins, 2, &bf, 4, SQLT_BFLOAT);
  BindPos(ins, 3, &bd, 8, SQLT_BDOUBLE);
  BindPos(ins, 4, c, 3, SQLT_STR);
  void* national = BindPos(ins, 5, nv, sizeof nv, SQLT_STR);
  // The character set form belongs to the bind handle, so it is set after the bind exists and
  // before the execution that uses it. The same cell serves the define of this column below.
  ub1 form = SQLCS_NCHAR;
  t.Call<oci8::OCIAttrSet>(national, OCI_HTYPE_BIND, static_cast<void*>(&form), ub4(1),
                           OCI_ATTR_CHARSET_FORM, err);
  BindPos(ins, 6, d, 7, SQLT_DAT);
  // For descriptor types the cell holds a pointer to the descriptor, so the bind takes the
  // pointer's address and the pointer's size. The variable must stay in place until the execution.
  BindPos(ins, 7, &ts, sizeof ts, SQLT_TIMESTAMP);
  BindPos(ins, 8, &ds, sizeof ds, SQLT_INTERVAL_DS);
  BindPos(ins, 9, raw, 4, SQLT_BIN);
  ASSERT_EQ(Execute(ins), 0) << Error();

  void* q = Prepare("SELECT n, bf, bd, c, nv, d, ts, ds, r, ROWID FROM ets_t");
  ASSERT_EQ(Execute(q, 0), 0) << Error();
  uint64_t n = 0;
  float gotBf = 0;
  double gotBd = 0;
  char gotC[4] = {}, gotNv[16] = {}, rowid[32] = {};
  uint8_t gotD[7] = {}, gotR[4] = {};
  ub2 lengths[10] = {};
  void* gotTs = Descriptor(OCI_DTYPE_TIMESTAMP);
  void* gotDs = Descriptor(OCI_DTYPE_INTERVAL_DS);
  // The defines may follow the execution because it was asked for zero rows; they have to be in
  // place before the fetch.
  Define(q, 1, &n, 8, SQLT_UIN);
  Define(q, 2, &gotBf, 4, SQLT_BFLOAT);
  Define(q, 3, &gotBd, 8, SQLT_BDOUBLE);
  Define(q, 4, gotC, 4, SQLT_STR);
  void* nd = Define(q, 5, gotNv, 16, SQLT_CHR, nullptr, &lengths[4]);
  t.Call<oci8::OCIAttrSet>(nd, OCI_HTYPE_DEFINE, static_cast<void*>(&form), ub4(1), OCI_ATTR_CHARSET_FORM,
                           err);
  Define(q, 6, gotD, 7, SQLT_DAT);
  Define(q, 7, &gotTs, sizeof gotTs, SQLT_TIMESTAMP);
  Define(q, 8, &gotDs, sizeof gotDs, SQLT_INTERVAL_DS);
  Define(q, 9, gotR, 4, SQLT_BIN, nullptr, &lengths[8]);
  Define(q, 10, rowid, sizeof rowid, SQLT_STR);
  ASSERT_EQ(Fetch(q, 1), 0) << Error();
  EXPECT_EQ(n, big);
  EXPECT_EQ(gotBf, bf);
  EXPECT_EQ(gotBd, bd);
  // CHAR(3) pads "ab" with a blank to its full length, and the fourth byte of the buffer takes the
  // terminator.
  EXPECT_STREQ(gotC, "ab ");
  EXPECT_EQ(std::string(gotNv, lengths[4]), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(0, std::memcmp(gotD, d, 7));
  // TIMESTAMP keeps six fraction digits: 123456789 ns comes back rounded to 123457000
  EXPECT_EQ(static_cast<TNetDateTimeDescriptor*>(gotTs)->Value().Image(),
            (std::vector<uint8_t>{120, 124, 12, 31, 24, 60, 60, 0x07, 0x5B, 0xCD, 0xE8}));
  EXPECT_EQ(static_cast<TNetIntervalDescriptor*>(gotDs)->Value().Image(),
            static_cast<TNetIntervalDescriptor*>(ds)->Value().Image());
  EXPECT_EQ(lengths[8], 4);
  EXPECT_EQ(0, std::memcmp(gotR, raw, 4));
  EXPECT_EQ(std::strlen(rowid), 18u);
  // The ROWID of the row, as a descriptor and its text.
  void* rid = Descriptor(OCI_DTYPE_ROWID);
  void* upd = Prepare("UPDATE ets_t SET r = :r WHERE ROWID = :id");
  uint8_t raw2[2] = {1, 2};
  BindPos(upd, 1, raw2, 2, SQLT_BIN);
  // The ROWID text fetched above is used as the key, bound by its length without the terminator. A
  // row count of 1 then proves that the text names the row.
  BindPos(upd, 2, rowid, sb4(std::strlen(rowid)), SQLT_CHR);
  ASSERT_EQ(Execute(upd), 0) << Error();
  EXPECT_EQ(Attr<ub4>(upd, OCI_HTYPE_STMT, OCI_ATTR_ROW_COUNT), 1u);
  for (void* h : {gotTs, gotDs, ts, ds, rid}) t.Call<oci8::OCIDescriptorFree>(h, ub4(0));
  for (void* h : {ins, q, upd}) t.Call<oci8::OCIHandleFree>(h, OCI_HTYPE_STMT);
}

// VARNUM values (a length byte, then a NUMBER image) go out as NUMBER and
// come back with their length byte; a length byte that overruns the image
// or the caller's buffer is an error and the session carries on.
TEST_F(EntryTableServer, VarnumBothWays) {
  ASSERT_EQ(Run("CREATE TABLE etv_t (k NUMBER, n NUMBER)"), 0) << Error();
  void* ins = Prepare("INSERT INTO etv_t (k, n) VALUES (:k, :n)");
  const std::vector<TBytes> images = [] {
    std::vector<TBytes> r(3);
    // The shift binds tighter than the "or", so this is 2^40 + 7 = 1099511627783, the value the
    // double is compared with at the end.
    TOCINumber::FromInt(r[0], int64_t{1} << 40 | 7);
    TOCINumber::FromText("-123.5", r[1]);
    TOCINumber::FromInt(r[2], int64_t{0});
    return r;
  }();
  int32_t key = 0;
  // One length byte and up to 21 bytes of NUMBER image.
  uint8_t varnum[22] = {};
  BindPos(ins, 1, &key, 4, SQLT_INT);
  BindPos(ins, 2, varnum, sizeof varnum, SQLT_VNU);
  // The binds are made once, and each execution reads the cells afresh, so changing key and varnum
  // is enough to insert another row.
  for (size_t i = 0; i < images.size(); ++i) {
    key = int32_t(i);
    varnum[0] = uint8_t(images[i].size());
    std::memcpy(varnum + 1, images[i].data(), images[i].size());
    ASSERT_EQ(Execute(ins), 0) << Error();
  }
  // A length of 22 claims one byte more than the 21 that follow it in the buffer.
  varnum[0] = 22;
  EXPECT_EQ(Execute(ins), OCI_ERROR);
  EXPECT_EQ(Code(), 1722);

  // The column is selected twice so that one stored value is read in two forms, as VARNUM and as a
  // double.
  void* q = Prepare("SELECT n, n FROM etv_t ORDER BY k");
  ASSERT_EQ(Execute(q, 0), 0) << Error();
  uint8_t got[3][22] = {};
  double asDouble[3] = {};
  // No stride is set, so the three rows lie one after another at the define's size: 22 bytes apart
  // here and 8 for the doubles.
  Define(q, 1, got[0], 22, SQLT_VNU);
  Define(q, 2, asDouble, 8, SQLT_FLT);
  ASSERT_EQ(Fetch(q, 3), 0) << Error();
  for (size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(TBytes(got[i] + 1, got[i] + 1 + got[i][0]), images[i]);
  }
  EXPECT_EQ(asDouble[0], double((int64_t{1} << 40) + 7));
  EXPECT_EQ(asDouble[1], -123.5);
  EXPECT_EQ(asDouble[2], 0.0);
  for (void* h : {ins, q}) t.Call<oci8::OCIHandleFree>(h, OCI_HTYPE_STMT);
}

// LONG values in pieces through the callbacks of dynamic binds and defines.
using Pieces = PiecewiseValue<std::string, 300, 64>;

TEST_F(EntryTableServer, LongValuesInPiecesThroughCallbacks) {
  ASSERT_EQ(Run("CREATE TABLE etl_t (l LONG)"), 0) << Error();
  Pieces p;
  // Position i holds 'A' + i % 26, so the last letter, at 999, is 'L'.
  for (int i = 0; i < 1000; ++i) p.source.push_back(char('A' + i % 26));
  void* ins = Prepare("INSERT INTO etl_t VALUES (:l)");
  // There is no buffer and the size is only an upper limit; the value comes from the callback at
  // execution. The callback must therefore be registered before Execute, and p must live until the
  // fetch is done.
  void* b = BindPos(ins, 1, nullptr, 2147483647, SQLT_LNG, nullptr, nullptr, 0, nullptr, OCI_DATA_AT_EXEC);
  ASSERT_EQ(t.Call<oci8::OCIBindDynamic>(b, err, static_cast<void*>(&p), &Pieces::In,
                                         static_cast<void*>(nullptr), static_cast<OCICallbackOutBind>(nullptr)),
            0);
  ASSERT_EQ(Execute(ins), 0) << Error();
  void* q = Prepare("SELECT l FROM etl_t");
  ASSERT_EQ(Execute(q, 0), 0) << Error();
  void* d = Define(q, 1, nullptr, 2147483647, SQLT_LNG, nullptr, nullptr, OCI_DYNAMIC_FETCH);
  ASSERT_EQ(t.Call<oci8::OCIDefineDynamic>(d, err, static_cast<void*>(&p), &Pieces::Out), 0);
  ASSERT_EQ(Fetch(q, 1), 0) << Error();
  // The final piece is still in the chunk when the fetch returns, so it is appended here; without
  // this step the received text would lack its tail.
  p.received.append(p.chunk, p.chunkLength);
  EXPECT_EQ(p.received, p.source);
  for (void* h : {ins, q}) t.Call<oci8::OCIHandleFree>(h, OCI_HTYPE_STMT);
}

TEST_F(EntryTableServer, PlsqlOutputsTablesCursorsAndReturning) {
  // OUT and IN OUT.
  void* block = Prepare("BEGIN :x := :x * 2; :s := 'got ' || :x; END;");
  int32_t x = 21;
  char s[20] = {};
  ub2 sl = 0;
  // The indicator starts at -1 so that the string goes in as null; the block then replaces it.
  int16_t si = -1;
  // One bind by name covers all three uses of :x, which is read and written: 21 goes in and 42
  // comes back.
  BindName(block, "x", &x, 4, SQLT_INT);
  BindName(block, "s", s, sizeof s, SQLT_CHR, &si, &sl);
  ASSERT_EQ(Execute(block), 0) << Error();
  EXPECT_EQ(x, 42);
  EXPECT_EQ(std::string(s, sl), "got 42");
  // An index-by table in, its count back.
  void* table = Prepare("BEGIN :n := :a.count; :m := :a(1) + :a(3); END;");
  int32_t a[8] = {1, 2, 3}, n = 0, m = 0;
  ub4 current = 3;
  BindPos(table, 1, &n, 4, SQLT_INT);
  // The last two arguments make this a table bind: room for 8 elements, of which the current
  // count, 3, are passed. Repeated names take no new position, so :m is still the third.
  BindPos(table, 2, a, 4, SQLT_INT, nullptr, nullptr, 8, &current);
  BindPos(table, 3, &m, 4, SQLT_INT);
  ASSERT_EQ(Execute(table), 0) << Error();
  EXPECT_EQ(n, 3);
  EXPECT_EQ(m, 4);
  // (REF CURSOR outputs: the test server does not send them; scripted
  // replies show them, NetStatementReply.RefCursorOutputBecomesAStatement.)
  ASSERT_EQ(Run("CREATE TABLE etc_t (id NUMBER, v NUMBER)"), 0) << Error();
  ASSERT_EQ(Run("INSERT INTO etc_t VALUES (5, 7)"), 0) << Error();
  // RETURNING into an output.
  void* ret = Prepare("UPDATE etc_t SET v = 8 RETURNING id INTO :r");
  int32_t out = 0;
  // The table holds a single row, so the update returns one id and a scalar cell is enough.
  BindPos(ret, 1, &out, 4, SQLT_INT);
  ASSERT_EQ(Execute(ret), 0) << Error();
  EXPECT_EQ(out, 5);
  for (void* h : {block, table, ret}) t.Call<oci8::OCIHandleFree>(h, OCI_HTYPE_STMT);
}

TEST_F(EntryTableServer, BatchErrorsAndErrorOffsets) {
  ASSERT_EQ(Run("CREATE TABLE etb_t (id NUMBER PRIMARY KEY)"), 0) << Error();
  void* ins = Prepare("INSERT INTO etb_t VALUES (:id)");
  // The second 1 and the second 2 break the primary key, so rows 0 and 2 are stored and rows 1 and
  // 3 fail.
  int32_t ids[4] = {1, 1, 2, 2};
  BindPos(ins, 1, ids, 4, SQLT_INT);
  // In this mode the rows after a failed one are still tried. The call reports an error as a
  // whole, yet the row count is 2 and the good rows are in the table.
  EXPECT_EQ(Execute(ins, 4, OCI_BATCH_ERRORS), OCI_ERROR);
  EXPECT_EQ(Code(), 24381);
  EXPECT_EQ(Attr<ub4>(ins, OCI_HTYPE_STMT, OCI_ATTR_ROW_COUNT), 2u);
  auto* error = static_cast<TNetErrorHandle*>(err);
  // The entries are read by index next, so a wrong count has to end the test here. Their row
  // offsets count from 0.
  ASSERT_EQ(error->Entries.size(), 2u);
  EXPECT_EQ(error->GetEntry(0).RowOffset, 1);
  EXPECT_EQ(error->GetEntry(1).RowOffset, 3);
  // A failing query: the server's error, and the offset attribute answers
  // (the test server sends offset 0; scripted replies show others).
  void* bad = Prepare("SELECT id FROM etb_t WHERE id = = 1");
  EXPECT_EQ(Execute(bad, 0), OCI_ERROR);
  EXPECT_NE(Code(), 0);
  Attr<ub2>(bad, OCI_HTYPE_STMT, OCI_ATTR_PARSE_ERROR_OFFSET);
  for (void* h : {ins, bad}) t.Call<oci8::OCIHandleFree>(h, OCI_HTYPE_STMT);
}

}  // namespace
}  // namespace kw::test
