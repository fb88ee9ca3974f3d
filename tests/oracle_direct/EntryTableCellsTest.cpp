// What the entry points read from and write into the caller's cells, against
// the test server: null-terminated string binds within their buffers,
// attributes written at their documented width, and defines too small for
// their values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EntryTableServer.h"

namespace kw::test {
namespace {

// A bind of each case goes in as the value of row k; a case that fails
// leaves no row and the session goes on.
TEST_F(EntryTableServer, NullTerminatedStringBindsKeepTheirTerminatorWithinTheBuffer) {
  ASSERT_EQ(Run("CREATE TABLE etstr_t (k NUMBER, s VARCHAR2(20))"), 0) << Error();
  struct Case {
    const char* what;
    std::string buffer;  // the caller's bytes, exactly as long as the bind's size
    ub2 type;
    bool utf16;
    sb4 code;  // 0: stored; else the error
    const char* stored;
  } cases[] = {
      {"terminator last", std::string("ab\0", 3), SQLT_STR, false, 0, "ab"},
      {"terminator inside", std::string("a\0c", 3), SQLT_STR, false, 0, "a"},
      {"no terminator", "abc", SQLT_STR, false, 1480, nullptr},
      {"one byte, no terminator", "x", SQLT_STR, false, 1480, nullptr},
      {"empty buffer", "", SQLT_STR, false, 0, nullptr},
      {"a plain string needs none", "abc", SQLT_CHR, false, 0, "abc"},
      {"UTF-16 terminator last", std::string("a\0b\0\0\0", 6), SQLT_STR, true, 0, "ab"},
      {"UTF-16 no terminator", std::string("a\0b\0", 4), SQLT_STR, true, 1480, nullptr},
  };
  void* ins = Prepare("INSERT INTO etstr_t (k, s) VALUES (:k, :s)");
  int32_t k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> cell(c.buffer.begin(), c.buffer.end());
    cell.push_back('\xEE');  // a byte past the buffer that must not be read as a terminator
    BindPos(ins, 1, &k, 4, SQLT_INT);
    void* b = BindPos(ins, 2, cell.data(), sb4(c.buffer.size()), c.type);
    if (c.utf16) {
      ub2 charset = 1000;
      ASSERT_EQ(t.Call<oci8::OCIAttrSet>(b, OCI_HTYPE_BIND, static_cast<void*>(&charset), ub4(2),
                                         OCI_ATTR_CHARSET_ID, err),
                0);
    }
    if (c.code == 0) {
      EXPECT_EQ(Execute(ins), 0) << Error();
    } else {
      EXPECT_EQ(Execute(ins), OCI_ERROR);
      EXPECT_EQ(Code(), c.code) << Error();
    }
    ++k;
  }
  void* q = Prepare("SELECT k, s FROM etstr_t ORDER BY k");
  ASSERT_EQ(Execute(q, 0), 0) << Error();
  int32_t gotK = 0;
  char gotS[32] = {};
  int16_t indicator = 0;
  Define(q, 1, &gotK, 4, SQLT_INT);
  Define(q, 2, gotS, sizeof gotS, SQLT_STR, &indicator);
  std::vector<std::pair<int32_t, std::string>> rows;
  while (Fetch(q, 1) == 0) rows.emplace_back(gotK, indicator == -1 ? std::string("<null>") : std::string(gotS));
  std::vector<std::pair<int32_t, std::string>> want;
  for (size_t i = 0; i < std::size(cases); ++i)
    if (cases[i].code == 0) want.emplace_back(int32_t(i), cases[i].stored ? cases[i].stored : "<null>");
  EXPECT_EQ(rows, want);
  for (void* h : {ins, q}) t.Call<oci8::OCIHandleFree>(h, OCI_HTYPE_STMT);
}

// The attributes of a column fill cells of their own widths (the size is a
// two-byte cell); the bytes after each stay as they were.
TEST_F(EntryTableServer, ColumnAttributesFillCellsOfTheirWidths) {
  ASSERT_EQ(Run("CREATE TABLE etds_t (s VARCHAR2(300), n NUMBER(9,2) NOT NULL, r RAW(16), ts TIMESTAMP(3))"), 0)
      << Error();
  void* q = Prepare("SELECT s, n, r, ts FROM etds_t");
  ASSERT_EQ(Execute(q, 0, OCI_DESCRIBE_ONLY), 0) << Error();
  struct Cell {
    ub4 position;
    ub4 attribute;
    size_t width;
    uint32_t value;
  } cells[] = {
      {1, OCI_ATTR_DATA_SIZE, 2, 300},   {1, OCI_ATTR_DATA_TYPE, 2, SQLT_CHR}, {1, OCI_ATTR_CHARSET_FORM, 1, SQLCS_IMPLICIT},
      {1, OCI_ATTR_CHAR_USED, 1, 0},     {1, OCI_ATTR_IS_NULL, 1, 1},          {2, OCI_ATTR_DATA_SIZE, 2, 22},
      {2, OCI_ATTR_PRECISION, 2, 9},     {2, OCI_ATTR_SCALE, 1, 2},            {2, OCI_ATTR_IS_NULL, 1, 0},
      {3, OCI_ATTR_DATA_SIZE, 2, 16},    {4, OCI_ATTR_FSPRECISION, 1, 3},
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE(std::to_string(c.position) + "/" + std::to_string(c.attribute));
    void* column = nullptr;
    ASSERT_EQ(t.Call<oci8::OCIParamGet>(static_cast<const void*>(q), OCI_HTYPE_STMT, err, &column,
                                        c.position),
              0);
    uint8_t cell[8];
    std::memset(cell, 0xA5, sizeof cell);
    ASSERT_EQ(t.Call<oci8::OCIAttrGet>(static_cast<const void*>(column), OCI_DTYPE_PARAM,
                                       static_cast<void*>(cell), static_cast<ub4*>(nullptr), c.attribute, err),
              0);
    std::vector<uint8_t> want(8, 0xA5);
    for (size_t i = 0; i < c.width; ++i) want[i] = uint8_t(c.value >> (8 * i));
    EXPECT_EQ(std::vector<uint8_t>(cell, cell + 8), want);
  }
  t.Call<oci8::OCIHandleFree>(q, OCI_HTYPE_STMT);
}

// Defines too small for their values: truncation reported by status,
// indicator and column return code, integer overflow refused.
TEST_F(EntryTableServer, DefinesTooSmallReportTruncationAndOverflow) {
  ASSERT_EQ(Run("CREATE TABLE etf_t (s VARCHAR2(20), n NUMBER, r RAW(8))"), 0) << Error();
  void* ins = Prepare("INSERT INTO etf_t VALUES ('abcdefgh', 9223372036854775808, :r)");
  uint8_t raw[5] = {1, 2, 3, 4, 5};
  BindPos(ins, 1, raw, 5, SQLT_BIN);
  ASSERT_EQ(Execute(ins), 0) << Error();
  t.Call<oci8::OCIHandleFree>(ins, OCI_HTYPE_STMT);
  struct Case {
    const char* column;
    ub2 type;
    sb4 size;
    sword status;
    sb4 code;      // of the error handle
    int16_t indicator;
    ub2 length;     // bytes stored
    ub2 returnCode; // the column's
    std::string stored;
  } cases[] = {
      {"s", SQLT_CHR, 5, OCI_SUCCESS_WITH_INFO, 24345, 8, 5, 1406, "abcde"},
      {"s", SQLT_CHR, 8, OCI_SUCCESS, 0, 0, 8, 0, "abcdefgh"},
      {"r", SQLT_BIN, 3, OCI_SUCCESS_WITH_INFO, 24345, 5, 3, 1406, std::string("\x01\x02\x03")},
      {"n", SQLT_INT, 8, OCI_ERROR, 1455, 0, 0, 0, ""},
      {"n", SQLT_INT, 4, OCI_ERROR, 1455, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + std::to_string(c.size));
    void* q = Prepare(std::string("SELECT ") + c.column + " FROM etf_t");
    ASSERT_EQ(Execute(q, 0), 0) << Error();
    char buffer[16] = {};
    int16_t indicator = 0;
    ub2 length = 0, code = 0;
    void* d = nullptr;
    ASSERT_EQ(t.Call<oci8::OCIDefineByPos>(q, &d, err, ub4(1), static_cast<void*>(buffer), c.size,
                                           c.type, static_cast<void*>(&indicator), &length, &code, OCI_DEFAULT),
              0);
    const sword status = Fetch(q, 1);
    EXPECT_EQ(status, c.status);
    if (c.status != OCI_SUCCESS) EXPECT_EQ(Code(), c.code) << Error();
    if (c.status != OCI_ERROR) {
      EXPECT_EQ(indicator, c.indicator);
      EXPECT_EQ(length, c.length);
      EXPECT_EQ(code, c.returnCode);
      EXPECT_EQ(std::string(buffer, length), c.stored);
    }
    t.Call<oci8::OCIHandleFree>(q, OCI_HTYPE_STMT);
  }
}

}  // namespace
}  // namespace kw::test
