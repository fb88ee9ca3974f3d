/*
 * Checks how OCI status codes and error records turn into an error code, a message and an
 * EOraError. The tests hand FakeErrorGet to TOraError in place of the real OCI call, and it
 * answers from the global gRecord, which a test fills beforehand and can inspect afterwards. The
 * fixture resets gRecord before each of its tests, so they do not depend on order. GetErrorText is
 * checked for the code and text it yields, RaiseError and Check for what they throw.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "oracle/client/OraError.h"

namespace kw {
namespace {

// A scripted OCIErrorGet: returns `result` and, when it has a record,
// writes `code` and `text` (UTF-16 when `wide`).
struct TErrorRecord {
  sword result = OCI_SUCCESS;
  // When false, the fake leaves the caller's code and buffer untouched, so the caller sees
  // whatever it put there itself.
  bool hasRecord = true;
  sb4 code = 0;
  std::string text;
  bool wide = false;
  // Written on every call, so a test can check the buffer size, in bytes, that the caller offered.
  ub4 lastBufSize = 0;
};
TErrorRecord gRecord;

sword FakeErrorGet(void*, ub4 recordNo, OraText*, sb4* errcode, OraText* buf, ub4 bufsiz,
                   ub4 type) {
  gRecord.lastBufSize = bufsiz;
  EXPECT_EQ(recordNo, 1u);
  EXPECT_EQ(type, OCI_HTYPE_ERROR);
  if (gRecord.hasRecord) {
    *errcode = gRecord.code;
    if (gRecord.wide) {
      size_t i = 0;
      // Stops while two bytes are still free for the terminator: with 2048 bytes, units 0 to 1022
      // are copied and the zero goes into bytes 2046 and 2047.
      for (; i < gRecord.text.size() && (i + 1) * 2 < bufsiz; ++i) {
        // Going through unsigned char keeps bytes above 0x7F from being sign-extended into a wrong
        // UTF-16 unit.
        char16_t c = static_cast<unsigned char>(gRecord.text[i]);
        std::memcpy(buf + 2 * i, &c, 2);
      }
      std::memset(buf + 2 * i, 0, 2);
    } else {
      // One byte is held back for the terminator, so a 1024-byte buffer carries at most 1023
      // characters.
      const size_t n = std::min<size_t>(gRecord.text.size(), bufsiz - 1);
      std::memcpy(buf, gRecord.text.data(), n);
      buf[n] = 0;
    }
  }
  return gRecord.result;
}

class OraErrorTest : public ::testing::Test {
 protected:
  void SetUp() override { gRecord = TErrorRecord{}; }
};

TEST_F(OraErrorTest, ErrorRecordRaisesCodeAndTrimmedText) {
  gRecord.code = 1017;
  gRecord.text = "ORA-01017: invalid username/password; logon denied\n";
  try {
    TOraError::Check(FakeErrorGet, OCI_ERROR, false, nullptr);
    // Without this, a call that throws nothing would skip the handler and the test would pass.
    FAIL() << "no exception";
  } catch (const EOraError& e) {
    EXPECT_EQ(e.ErrorCode(), 1017);
    EXPECT_EQ(e.Message(), "ORA-01017: invalid username/password; logon denied");
  }
  EXPECT_EQ(gRecord.lastBufSize, 1024u);
}

TEST_F(OraErrorTest, EOraErrorIsAnEKwError) {
  gRecord.code = 942;
  gRecord.text = "ORA-00942: table or view does not exist";
  EXPECT_THROW(TOraError::RaiseError(FakeErrorGet, OCI_ERROR, false, nullptr), EKwError);
}

TEST_F(OraErrorTest, SuccessWithInfoRaisesNothingButHasText) {
  gRecord.code = 24347;
  gRecord.text = "ORA-24347: Warning of a NULL column in an aggregate function";
  // The record holds a code, yet the status decides: a warning is not thrown, while GetErrorText
  // still reports 24347.
  EXPECT_NO_THROW(TOraError::RaiseError(FakeErrorGet, OCI_SUCCESS_WITH_INFO, false, nullptr));
  std::string message;
  EXPECT_EQ(TOraError::GetErrorText(FakeErrorGet, OCI_SUCCESS_WITH_INFO, false, nullptr, message),
            24347);
  EXPECT_EQ(message, gRecord.text);
}

TEST_F(OraErrorTest, StatusesWithoutRecords) {
  struct Case {
    sword status;
    int32_t code;
    const char* message;
  };
  // Here the status itself supplies the result. The code is its absolute value, so
  // OCI_INVALID_HANDLE (-2) gives 2, but the unknown-error text keeps the sign, hence the double
  // hyphen in "ORA--3123".
  const Case cases[] = {
      {OCI_INVALID_HANDLE, 2, "OCI_INVALID_HANDLE"},
      {OCI_NEED_DATA, 99, "OCI_NEED_DATA"},
      {-3123, 3123, "Unknown error: ORA--3123"},
      {12345, 12345, "Unknown error: ORA-12345"},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(TOraError::GetErrorText(FakeErrorGet, c.status, false, nullptr, message), c.code);
    EXPECT_EQ(message, c.message);
    try {
      TOraError::RaiseError(FakeErrorGet, c.status, false, nullptr);
      FAIL();
    } catch (const EOraError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST_F(OraErrorTest, StatusZeroLeavesMessage) {
  std::string message = "kept";
  EXPECT_EQ(TOraError::GetErrorText(FakeErrorGet, OCI_SUCCESS, false, nullptr, message), 0);
  EXPECT_EQ(message, "kept");
  EXPECT_NO_THROW(TOraError::Check(FakeErrorGet, OCI_SUCCESS, false, nullptr));
}

TEST_F(OraErrorTest, ErrorGetResults) {
  struct Case {
    sword result;
    bool hasRecord;
    sb4 code;
    const char* text;
    int32_t wantCode;
    const char* wantMessage;
  };
  // The status passed in stays OCI_ERROR; what varies is the fake's own result. "ORA-1x" holds no
  // readable number, so the record's 77 stands. In the last row the result's name replaces the
  // text "x" while the code 28002 is kept.
  const Case cases[] = {
      // ErrorGet failing: the code comes from the ORA- prefix.
      {OCI_ERROR, true, 0, "ORA-12154: TNS:could not resolve", 12154,
       "ORA-12154: TNS:could not resolve"},
      {OCI_ERROR, true, 77, "ORA-1x: short", 77, "ORA-1x: short"},
      // A record without text gets "ORA-" and the code.
      {OCI_SUCCESS, true, 3113, "", 3113, "ORA-3113"},
      // No record at all.
      {OCI_NO_DATA, false, 0, "", 1, "OCI_NO_DATA"},
      {OCI_SUCCESS_WITH_INFO, true, 28002, "x", 28002, "OCI_SUCCESS_WITH_INFO"},
  };
  for (const Case& c : cases) {
    // SetUp runs once per test, not per row, so each row starts from a fresh record here.
    gRecord = TErrorRecord{};
    gRecord.result = c.result;
    gRecord.hasRecord = c.hasRecord;
    gRecord.code = c.code;
    gRecord.text = c.text;
    std::string message;
    EXPECT_EQ(TOraError::GetErrorText(FakeErrorGet, OCI_ERROR, false, nullptr, message),
              c.wantCode)
        << c.text;
    EXPECT_EQ(message, c.wantMessage);
  }
}

TEST_F(OraErrorTest, UnicodeEnvironmentReadsUtf16WithDoubleBuffer) {
  gRecord.wide = true;
  gRecord.code = 1017;
  gRecord.text = "ORA-01017: invalid\r\n";
  try {
    TOraError::Check(FakeErrorGet, OCI_ERROR, true, nullptr);
    FAIL();
  } catch (const EOraError& e) {
    EXPECT_EQ(e.ErrorCode(), 1017);
    EXPECT_EQ(e.Message(), "ORA-01017: invalid");
  }
  // Twice the narrow size, since each of the 1024 units takes two bytes.
  EXPECT_EQ(gRecord.lastBufSize, 2048u);
}

TEST_F(OraErrorTest, LongTextIsCutToTheBuffer) {
  gRecord.code = 6550;
  // The text is 11 + 3000 = 3011 characters and ends in 'x', so the length of 1023 comes from the
  // cut and not from trimming.
  gRecord.text = "ORA-06550: " + std::string(3000, 'x');
  std::string message;
  TOraError::GetErrorText(FakeErrorGet, OCI_ERROR, false, nullptr, message);
  EXPECT_EQ(message.size(), 1023u);
}

TEST(OraRaise, PlainAndOracleRaisers) {
  EXPECT_THROW(RaiseError("OCI is not inizialized"), Exception);
  try {
    RaiseOraError(1403, "ORA-01403: no data found");
  } catch (const EOraError& e) {
    EXPECT_EQ(e.ErrorCode(), 1403);
    EXPECT_STREQ(e.what(), "ORA-01403: no data found");
  }
}

}  // namespace
}  // namespace kw
