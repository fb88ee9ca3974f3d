// The parameter list a package describe of a stored procedure gives: the
// entries DBMS_DESCRIBE (or odessp) returns, turned into parameters without
// a server.
#include <gtest/gtest.h>

#include "base/KwErrors.h"
#include "oracle/OraCommand.h"
#include "oracle/OraConnection.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraParamDesc.h"
#include "oracle/OraProcDescribe.h"

namespace kw {
namespace {

class OraProcDescribeTest : public ::testing::Test {
 protected:
  void SetUp() override { command_.SetConnection(&connection_); }

  TOraParamDesc* Param(int32_t i) { return static_cast<TOraParamDesc*>(command_.Params.Items(i)); }
  void Take(const TDescribeEntries& e, int32_t overload = 0) { TProcDescriber(command_).TakeEntries(e, overload); }

  TOCIConnection connection_;
  TOCICommand command_;
};

// FUNCTION F (A NUMBER(5), B OUT VARCHAR2, C IN OUT BOOLEAN, D DATE := SYSDATE) RETURN NUMBER
TEST_F(OraProcDescribeTest, AFunctionWithScalarArguments) {
  TDescribeEntries e;
  e.Set(0, 0, 0, 0, "", atNumber, amOut);
  e.Set(1, 0, 1, 0, "A", atNumber, amIn, 22, 5, 0);
  e.Set(2, 0, 2, 0, "B", atVarchar2, amOut, 20);
  e.Set(3, 0, 3, 0, "C", atBoolean, amInOut);
  e.Set(4, 0, 4, 0, "D", atDate, amIn, 7, 0, 0, true);
  e.Count = 5;
  Take(e);
  ASSERT_EQ(command_.Params.Count(), 5);
  EXPECT_EQ(Param(0)->GetName(), "RESULT");
  EXPECT_EQ(Param(0)->GetParamType(), pdResult);
  EXPECT_EQ(Param(0)->GetDataType(), dtDouble) << "a NUMBER without precision";
  EXPECT_EQ(Param(0)->GetSubDataType(), dtOraFloatingNumber);
  EXPECT_EQ(Param(1)->GetName(), "A");
  EXPECT_EQ(Param(1)->GetParamType(), pdInput);
  EXPECT_EQ(Param(1)->GetDataType(), dtInt32) << "NUMBER(5) under EnableIntegers";
  EXPECT_EQ(Param(1)->GetSubDataType(), dtOraNumberObj);
  EXPECT_EQ(Param(2)->GetParamType(), pdOutput);
  EXPECT_EQ(Param(2)->GetDataType(), dtAnsiString);
  EXPECT_EQ(Param(2)->GetSize(), 20);
  EXPECT_EQ(Param(3)->GetParamType(), pdInputOutput);
  EXPECT_EQ(Param(3)->GetDataType(), dtBoolean);
  EXPECT_EQ(Param(4)->GetDataType(), dtDateTime);
  EXPECT_TRUE(Param(4)->HasDefault);
  EXPECT_FALSE(Param(1)->HasDefault);
  for (int32_t i = 0; i < 5; ++i) EXPECT_TRUE(Param(i)->BufferAllocated()) << i;
}

TEST_F(OraProcDescribeTest, TheOverloadAskedForAndOverloadZeroAsOne) {
  TDescribeEntries e;
  e.Set(0, 1, 1, 0, "X", atVarchar2, amIn, 10);
  e.Set(1, 2, 1, 0, "Y", atDate, amIn);
  e.Set(2, 2, 2, 0, "Z", atRaw, amIn, 16);
  e.Count = 3;
  Take(e, 2);
  ASSERT_EQ(command_.Params.Count(), 2);
  EXPECT_EQ(Param(0)->GetName(), "Y");
  EXPECT_EQ(Param(1)->GetDataType(), dtVarBytes);
  EXPECT_EQ(Param(1)->GetSize(), 16);
  Take(e, 0);
  ASSERT_EQ(command_.Params.Count(), 1);
  EXPECT_EQ(Param(0)->GetName(), "X");
  Take(e, 1);
  ASSERT_EQ(command_.Params.Count(), 1);
  e.Set(0, 0, 1, 0, "X", atVarchar2, amIn, 10);  // an entry's overload 0 is overload 1
  Take(e, 1);
  ASSERT_EQ(command_.Params.Count(), 1);
  EXPECT_EQ(Param(0)->GetName(), "X");
}

TEST_F(OraProcDescribeTest, NamesWithBlanksAndTwiceTheSameName) {
  TDescribeEntries e;
  e.Set(0, 0, 1, 0, "MY ARG", atChar, amIn, 3);
  e.Set(1, 0, 2, 0, "P", atNumber, amIn, 22, 10, 2);
  e.Set(2, 0, 3, 0, "P", atLong, amIn);
  e.Count = 3;
  Take(e);
  ASSERT_EQ(command_.Params.Count(), 3);
  EXPECT_EQ(Param(0)->GetName(), "MY_ARG");
  EXPECT_EQ(Param(0)->GetDataType(), dtFixedAnsiChar);
  EXPECT_EQ(Param(1)->GetName(), "P");
  EXPECT_EQ(Param(1)->GetDataType(), dtDouble) << "a NUMBER with a scale";
  EXPECT_EQ(Param(2)->GetName(), "P_1");
  EXPECT_EQ(Param(2)->GetDataType(), dtMemo);
}

// PROCEDURE P (T IN OUT NUMBER_TABLE) with NUMBER_TABLE a TABLE OF NUMBER INDEX BY BINARY_INTEGER
TEST_F(OraProcDescribeTest, AnIndexByTableTakesItsElementType) {
  TDescribeEntries e;
  e.Set(0, 0, 1, 0, "T", atPlsqlTable, amInOut);
  e.Set(1, 0, 1, 1, "", atVarchar2, amInOut, 30);
  e.Set(2, 0, 2, 0, "N", atBinaryInteger, amIn);
  e.Count = 3;
  Take(e);
  ASSERT_EQ(command_.Params.Count(), 2);
  EXPECT_EQ(Param(0)->GetName(), "T");
  EXPECT_TRUE(Param(0)->IsTable);
  EXPECT_EQ(Param(0)->GetValueCount(), 1);
  EXPECT_EQ(Param(0)->GetDataType(), dtAnsiString);
  EXPECT_EQ(Param(0)->GetSize(), 30);
  EXPECT_FALSE(Param(1)->IsTable);
  EXPECT_EQ(Param(1)->GetDataType(), dtInt32);
  EXPECT_EQ(Param(1)->GetSubDataType(), dtInt32);
}

TEST_F(OraProcDescribeTest, AProcedureWithoutArgumentsAndARecordArgument) {
  TDescribeEntries e;
  e.Set(0, 0, 1, 0, "", atNone, amIn);
  e.Count = 1;
  Take(e);
  EXPECT_EQ(command_.Params.Count(), 0);
  e.Set(0, 0, 1, 0, "R", atRecord, amIn);
  Take(e);
  ASSERT_EQ(command_.Params.Count(), 1);
  EXPECT_EQ(Param(0)->GetDataType(), dtNone) << "a record has no data type of its own";
}

TEST_F(OraProcDescribeTest, TypesByTheConnectionsOptions) {
  connection_.UseUnicode = true;
  connection_.TimeStampAsString = true;
  connection_.EnableIntegers = false;
  TDescribeEntries e;
  e.Set(0, 0, 1, 0, "V", atVarchar2, amIn, 5);
  e.Set(1, 0, 2, 0, "C", atChar, amIn, 5);
  e.Set(2, 0, 3, 0, "L", atLong, amIn);
  e.Set(3, 0, 4, 0, "TS", atTimeStamp, amIn);
  e.Set(4, 0, 5, 0, "TZ", atTimeStampTZOCI, amIn);
  e.Set(5, 0, 6, 0, "N", atNumber, amIn, 22, 5, 0);
  e.Count = 6;
  Take(e);
  ASSERT_EQ(command_.Params.Count(), 6);
  EXPECT_EQ(Param(0)->GetDataType(), dtWideString);
  EXPECT_EQ(Param(1)->GetDataType(), dtFixedWideChar);
  EXPECT_EQ(Param(2)->GetDataType(), dtWideMemo);
  EXPECT_EQ(Param(3)->GetDataType(), dtDateTime);
  EXPECT_EQ(Param(4)->GetDataType(), dtDateTime);
  EXPECT_EQ(Param(5)->GetDataType(), dtDouble) << "integers off";
  connection_.TimeStampAsString = false;
  e.Count = 5;
  Take(e);
  EXPECT_EQ(Param(3)->GetDataType(), dtOraTimeStampObj);
  EXPECT_EQ(Param(4)->GetDataType(), dtOraTimeStampTZObj);
}

TEST_F(OraProcDescribeTest, OtherTypeCodes) {
  struct Case {
    uint16_t code;
    TDataTypeCode type;
    uint16_t sub;
  } cases[] = {{atRowId, dtAnsiString, 0},         {atTime, dtDateTime, 0},
               {atTimeTZ, dtDateTime, 0},          {atLongRaw, dtBlob, 0},
               {atBinaryFloat, dtDouble, dtOraBinaryFloat}, {atBinaryDouble, dtDouble, dtOraBinaryDouble},
               {atRefCursor, dtCursor, 0},         {atResultSet, dtCursor, 0},
               {atClob, dtOraClobObj, 0},          {atBlob, dtOraBlobObj, 0},
               {atBFile, dtOraBFileObj, 0},        {atCFile, dtOraCFileObj, 0},
               {atTimeStampLTZ, dtOraTimeStampLTZObj, 0}, {atIntervalYM, dtOraIntervalYMObj, 0},
               {atIntervalDS, dtOraIntervalDSObj, 0}};
  for (const Case& k : cases) {
    TDescribeEntries e;
    e.Set(0, 0, 1, 0, "A", k.code, amIn);
    e.Count = 1;
    Take(e);
    ASSERT_EQ(command_.Params.Count(), 1) << k.code;
    EXPECT_EQ(Param(0)->GetDataType(), k.type) << k.code;
    if (k.sub) {
      EXPECT_EQ(Param(0)->GetSubDataType(), k.sub) << k.code;
    }
  }
  TDescribeEntries e;
  e.Set(0, 0, 1, 0, "A", atRowId, amIn);
  e.Count = 1;
  Take(e);
  EXPECT_EQ(Param(0)->GetSize(), 19);
}

TEST_F(OraProcDescribeTest, AnUnknownTypeCodeIsRefused) {
  TDescribeEntries e;
  e.Set(0, 0, 1, 0, "A", 999, amIn);
  e.Count = 1;
  try {
    Take(e);
    FAIL() << "code 999 taken";
  } catch (const Exception& x) {
    EXPECT_EQ(x.Message(), "Unsupported data type [999]");
  }
}

// FUNCTION F (X XMLTYPE, O1 T_OBJ, O2 T_OBJ, R REF T_OBJ, N T_NESTED, V T_VARRAY,
//             P IN OUT T_PLSQL_TABLE_OF_OBJ) RETURN T_OBJ: each object-typed
// argument gets its kind and is listed (with its dictionary name) for the
// look-up of its type.
TEST_F(OraProcDescribeTest, ObjectTypedArgumentsTakeTheirKindAndAreListed) {
  TDescribeEntries e;
  e.Set(0, 0, 0, 0, "", atNamedType, amOut);
  e.Set(1, 0, 1, 0, "X", atOpaque, amIn);
  e.Set(2, 0, 2, 0, "O1", atObject, amIn);
  e.Set(3, 0, 3, 0, "O2", atNamedType, amInOut);
  e.Set(4, 0, 4, 0, "R", atRef, amIn);
  e.Set(5, 0, 5, 0, "N", atNestedTable, amOut);
  e.Set(6, 0, 6, 0, "V", atVarray, amIn);
  e.Set(7, 0, 7, 0, "MY P", atPlsqlTable, amInOut);
  e.Set(8, 0, 7, 1, "", atNamedType, amInOut);
  e.Count = 9;
  Take(e);
  const struct {
    const char* name;
    TDataTypeCode type;
  } expected[] = {{"RESULT", dtObject}, {"X", dtXML},   {"O1", dtObject}, {"O2", dtObject},
                  {"R", dtReference},   {"N", dtTable}, {"V", dtArray},   {"MY_P", dtObject}};
  ASSERT_EQ(command_.Params.Count(), 8);
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(Param(i)->GetName(), expected[i].name);
    EXPECT_EQ(Param(i)->GetDataType(), expected[i].type) << expected[i].name;
  }
  EXPECT_TRUE(Param(7)->IsTable);
  EXPECT_EQ(Param(7)->GetValueCount(), 1);
  TProcDescriber d(command_);
  d.TakeEntries(e, 0);
  const std::vector<TObjectArgument>& listed = d.ObjectArguments();
  ASSERT_EQ(listed.size(), 8u);
  const char* dictionaryNames[] = {"", "X", "O1", "O2", "R", "N", "V", "MY P"};
  for (size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].ArgumentName, dictionaryNames[i]);
    EXPECT_EQ(listed[i].Param, Param(static_cast<int32_t>(i)));
  }
}

// A procedure of scalar arguments needs no type look-up.
TEST_F(OraProcDescribeTest, ScalarArgumentsAreNotListedForATypeLookUp) {
  TDescribeEntries e;
  e.Set(0, 0, 1, 0, "A", atNumber, amIn);
  e.Set(1, 0, 2, 0, "T", atPlsqlTable, amIn);
  e.Set(2, 0, 2, 1, "", atVarchar2, amIn, 10);
  e.Count = 3;
  TProcDescriber d(command_);
  d.TakeEntries(e, 0);
  EXPECT_TRUE(d.ObjectArguments().empty());
}

// The described list gives the call text: BOOLEAN arguments go through
// PL/SQL variables.
TEST_F(OraProcDescribeTest, TheCallTextOfADescribedFunction) {
  TDescribeEntries e;
  e.Set(0, 0, 0, 0, "", atNumber, amOut);
  e.Set(1, 0, 1, 0, "A", atNumber, amIn);
  e.Set(2, 0, 2, 0, "B", atBoolean, amInOut);
  e.Count = 3;
  Take(e);
  EXPECT_EQ(command_.CreateProcCall("F", false, false),
            "declare\r  v_B boolean := sys.DIUTIL.INT_TO_BOOL(:B);\rbegin\r  :RESULT := F(:A, v_B);\r"
            "  :B := sys.DIUTIL.BOOL_TO_INT(v_B);\rend;");
}

TEST_F(OraProcDescribeTest, MoreEntriesThanTheArraysHoldIsAnInternalError) {
  TDescribeEntries e;
  e.Count = TDescribeEntries::kCapacity;
  EXPECT_THROW(Take(e), Exception);
}

}  // namespace
}  // namespace kw
