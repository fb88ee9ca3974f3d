// The Direct functions of the entry-point table, called through function
// pointers exactly as the table's users call them.
#include <gtest/gtest.h>

#include <cstring>

#include "TestServerProcess.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/client/OraError.h"
#include "oracle/direct/OraNetEntries.h"
#include "oracle/direct/OraNetHandles.h"

namespace kw::test {
namespace {

using EnvCreate = sword (*)(void**, ub4, void*, void*, void*, void*, size_t, void**);
using HandleAlloc = sword (*)(const void*, void**, ub4, size_t, void**);
using HandleFree = sword (*)(void*, ub4);
using AttrGet = sword (*)(const void*, ub4, void*, ub4*, ub4, void*);
using AttrSet = sword (*)(void*, ub4, void*, ub4, ub4, void*);
using ErrorGet = sword (*)(void*, ub4, OraText*, sb4*, OraText*, ub4, ub4);
using ServerAttach = sword (*)(void*, void*, const OraText*, sb4, ub4);
using SessionBegin = sword (*)(void*, void*, void*, ub4, ub4);
using SessionEnd = sword (*)(void*, void*, void*, ub4);
using ServerVersion = sword (*)(void*, void*, OraText*, ub4, ub1);
using Trans = sword (*)(void*, void*, ub4);

template <class F>
F Fn(int entry) {
  void* p = DirectEntryPoint(entry);
  EXPECT_NE(p, nullptr) << entry;
  return reinterpret_cast<F>(p);
}

struct Api {
  EnvCreate envCreate = Fn<EnvCreate>(oci8::OCIEnvCreate);
  HandleAlloc handleAlloc = Fn<HandleAlloc>(oci8::OCIHandleAlloc);
  HandleFree handleFree = Fn<HandleFree>(oci8::OCIHandleFree);
  AttrGet attrGet = Fn<AttrGet>(oci8::OCIAttrGet);
  AttrSet attrSet = Fn<AttrSet>(oci8::OCIAttrSet);
  ErrorGet errorGet = Fn<ErrorGet>(oci8::OCIErrorGet);
  ServerAttach serverAttach = Fn<ServerAttach>(oci8::OCIServerAttach);
  SessionBegin sessionBegin = Fn<SessionBegin>(oci8::OCISessionBegin);
  SessionEnd sessionEnd = Fn<SessionEnd>(oci8::OCISessionEnd);
  ServerVersion serverVersion = Fn<ServerVersion>(oci8::OCIServerVersion);
  Trans commit = Fn<Trans>(oci8::OCITransCommit);
  Trans rollback = Fn<Trans>(oci8::OCITransRollback);
};

TEST(DirectEntryPoints, EnvironmentHandlesAndErrors) {
  Api api;
  void* env = nullptr;
  ASSERT_EQ(api.envCreate(&env, 0x4000, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
  uint8_t utf16 = 0;
  EXPECT_EQ(api.attrGet(env, OCI_HTYPE_ENV, &utf16, nullptr, 209, nullptr), 0);
  EXPECT_EQ(utf16, 1);
  void* h = nullptr;
  EXPECT_EQ(api.handleAlloc(env, &h, OCI_HTYPE_ENV, 0, nullptr), OCI_INVALID_HANDLE);
  EXPECT_EQ(h, nullptr);
  void* err = nullptr;
  ASSERT_EQ(api.handleAlloc(env, &err, OCI_HTYPE_ERROR, 0, nullptr), 0);
  sb4 code = 5;
  OraText buf[16];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(api.errorGet(err, 1, nullptr, &code, buf, sizeof buf, OCI_HTYPE_ERROR), OCI_NO_DATA);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(api.errorGet(err, 1, nullptr, &code, buf, sizeof buf, OCI_HTYPE_SVCCTX), OCI_INVALID_HANDLE);
  // An attribute the handle does not answer.
  EXPECT_EQ(api.attrGet(err, OCI_HTYPE_ERROR, buf, nullptr, 9999, err), OCI_INVALID_HANDLE);
  api.handleFree(err, OCI_HTYPE_ERROR);
  api.handleFree(env, OCI_HTYPE_ENV);
}

TEST(DirectEntryPoints, ErrorTextsAreCutAndRaised) {
  Api api;
  for (uint32_t mode : {0u, 0x4000u}) {
    void *env = nullptr, *err = nullptr;
    api.envCreate(&env, mode, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    api.handleAlloc(env, &err, OCI_HTYPE_ERROR, 0, nullptr);
    auto* e = static_cast<TNetErrorHandle*>(err);
    e->LastCode = 942;
    e->LastMessage = "ORA-00942: table or view does not exist\n";
    OraText buf[12];
    std::memset(buf, 'x', sizeof buf);
    sb4 code = 0;
    EXPECT_EQ(api.errorGet(err, 1, nullptr, &code, buf, sizeof buf, OCI_HTYPE_ERROR), 0);
    EXPECT_EQ(code, 942);
    if (mode == 0) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), "ORA-00942: ");  // 11 bytes and a zero
    } else {
      EXPECT_EQ(buf[2], 'R');  // five UTF-16 units: "ORA-0"
      EXPECT_EQ(buf[8], '0');
      EXPECT_EQ(buf[10], 0);
      EXPECT_EQ(buf[11], 0);
    }
    try {
      CheckDirectStatus(-1, e);
      ADD_FAILURE();
    } catch (const EOraError& ex) {
      EXPECT_EQ(ex.ErrorCode(), 942);
      EXPECT_EQ(std::string(ex.what()), "ORA-00942: table or view does not exist");
    }
    EXPECT_NO_THROW(CheckDirectStatus(0, e));
    EXPECT_NO_THROW(CheckDirectStatus(1, e));
    api.handleFree(err, 0);
    api.handleFree(env, 0);
  }
}

TEST(DirectEntryPoints, StubsStayForUnsupportedSlots) {
  EXPECT_EQ(DirectEntryPoint(oci8::OCISessionGet), nullptr);
  EXPECT_EQ(DirectEntryPoint(oci8::OCITransStart), nullptr);
  RegisterDirectEntryPoints();
  EXPECT_EQ(GetDirectEntryResolver(), &DirectEntryPoint);
}

TEST(DirectEntryPoints, AttachLogOnCommitRollbackAndLogOff) {
  TestServerProcess server({"--user", "scott/tiger/6949", "--service", "XEPDB1"});
  KW_NEED_TEST_SERVER(server.Running());
  Api api;
  void *env = nullptr, *err = nullptr, *srv = nullptr, *svc = nullptr, *ses = nullptr;
  ASSERT_EQ(api.envCreate(&env, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
  ASSERT_EQ(api.handleAlloc(env, &err, OCI_HTYPE_ERROR, 0, nullptr), 0);
  ASSERT_EQ(api.handleAlloc(env, &srv, OCI_HTYPE_SERVER, 0, nullptr), 0);
  ASSERT_EQ(api.handleAlloc(env, &svc, OCI_HTYPE_SVCCTX, 0, nullptr), 0);
  ASSERT_EQ(api.handleAlloc(env, &ses, OCI_HTYPE_SESSION, 0, nullptr), 0);
  std::string text = "127.0.0.1:" + std::to_string(server.Port()) + "/XEPDB1";
  EXPECT_EQ(api.serverAttach(srv, err, reinterpret_cast<const OraText*>(text.data()), sb4(text.size()), 0), 0);
  EXPECT_EQ(api.attrSet(svc, OCI_HTYPE_SVCCTX, srv, 0, 6, err), 0);
  std::string user = "scott", password = "wrong";
  api.attrSet(ses, OCI_HTYPE_SESSION, user.data(), ub4(user.size()), 22, err);
  api.attrSet(ses, OCI_HTYPE_SESSION, password.data(), ub4(password.size()), 23, err);
  EXPECT_EQ(api.sessionBegin(svc, err, ses, 1, 0), -1);
  sb4 code = 0;
  OraText buf[512];
  EXPECT_EQ(api.errorGet(err, 1, nullptr, &code, buf, sizeof buf, OCI_HTYPE_ERROR), 0);
  EXPECT_EQ(code, 1017);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)).substr(0, 9), "ORA-01017");
  password = "tiger";
  api.attrSet(ses, OCI_HTYPE_SESSION, password.data(), ub4(password.size()), 23, err);
  ASSERT_EQ(api.sessionBegin(svc, err, ses, 1, 0), 0);
  OraText version[256] = {};
  EXPECT_EQ(api.serverVersion(svc, err, version, sizeof version, OCI_HTYPE_SVCCTX), 0);
  EXPECT_NE(std::string(reinterpret_cast<char*>(version)).find("Oracle"), std::string::npos);
  OraText untouched[8] = {'u'};
  EXPECT_EQ(api.serverVersion(svc, err, untouched, sizeof untouched, OCI_HTYPE_SERVER), 0);
  EXPECT_EQ(untouched[0], 'u');
  EXPECT_EQ(api.commit(svc, err, 0), 0);
  EXPECT_EQ(api.rollback(svc, err, 0), 0);
  EXPECT_EQ(api.sessionEnd(svc, err, ses, 0), 0);
  EXPECT_EQ(api.sessionEnd(svc, err, ses, 0), -1);
  for (void* h : {ses, svc, srv, err, env}) api.handleFree(h, 0);
}

}  // namespace
}  // namespace kw::test

namespace kw::test {
namespace {

using DescriptorAlloc = sword (*)(const void*, void**, ub4, size_t, void**);
using DescriptorFree = sword (*)(void*, ub4);
using NumberFromInt = sword (*)(void*, const void*, unsigned, unsigned, void*);
using NumberToInt = sword (*)(void*, const void*, unsigned, unsigned, void*);
using NumberToText = sword (*)(void*, const void*, const OraText*, ub4, const OraText*, ub4, ub4*, OraText*);
using NumberCmp = sword (*)(void*, const void*, const void*, sword*);
using DateTimeConstruct = sword (*)(void*, void*, void*, sb2, ub1, ub1, ub1, ub1, ub1, ub4, OraText*, size_t);
using DateTimeGetDate = sword (*)(void*, void*, const void*, sb2*, ub1*, ub1*);
using IntervalSetYM = sword (*)(void*, void*, sb4, sb4, void*);
using IntervalGetYM = sword (*)(void*, void*, sb4*, sb4*, const void*);
using IntervalGetDS = sword (*)(void*, void*, sb4*, sb4*, sb4*, sb4*, sb4*, const void*);

// Integer conversions read and write exactly the integer's length, never
// the bytes beside it; other lengths are refused.
TEST(DirectValueEntryPoints, IntegersKeepToTheirLength) {
  auto fromInt = Fn<NumberFromInt>(oci8::OCINumberFromInt);
  auto toInt = Fn<NumberToInt>(oci8::OCINumberToInt);
  uint8_t number[22] = {};
  struct {
    int32_t Value;
    int32_t Guard;
  } cells{-70000, 0x5A5A5A5A};
  ASSERT_EQ(fromInt(nullptr, &cells.Value, 4, 2, number), 0);
  cells.Value = 0;
  ASSERT_EQ(toInt(nullptr, number, 4, 2, &cells.Value), 0);
  EXPECT_EQ(cells.Value, -70000);
  EXPECT_EQ(cells.Guard, 0x5A5A5A5A);
  int16_t small = -3;
  ASSERT_EQ(fromInt(nullptr, &small, 2, 2, number), 0);
  int64_t wide = 0;
  ASSERT_EQ(toInt(nullptr, number, 8, 2, &wide), 0);
  EXPECT_EQ(wide, -3);
  EXPECT_NE(fromInt(nullptr, &small, 3, 2, number), 0);
  EXPECT_NE(toInt(nullptr, number, 16, 2, &wide), 0);
}

TEST(DirectValueEntryPoints, NumbersDatesAndIntervals) {
  auto alloc = Fn<DescriptorAlloc>(oci8::OCIDescriptorAlloc);
  auto free = Fn<DescriptorFree>(oci8::OCIDescriptorFree);
  auto fromInt = Fn<NumberFromInt>(oci8::OCINumberFromInt);
  auto toInt = Fn<NumberToInt>(oci8::OCINumberToInt);
  auto toText = Fn<NumberToText>(oci8::OCINumberToText);
  auto cmp = Fn<NumberCmp>(oci8::OCINumberCmp);
  uint8_t a[22] = {}, b[22] = {};
  int64_t v = -12345, w = 7;
  ASSERT_EQ(fromInt(nullptr, &v, 8, 2, a), 0);
  fromInt(nullptr, &w, 8, 2, b);
  int64_t back = 0;
  toInt(nullptr, a, 8, 2, &back);
  EXPECT_EQ(back, -12345);
  sword order = 0;
  cmp(nullptr, a, b, &order);
  EXPECT_LT(order, 0);
  OraText text[32];
  ub4 size = sizeof text;
  toText(nullptr, a, nullptr, 0, nullptr, 0, &size, text);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), size), "-12345");

  void* dt = nullptr;
  ASSERT_EQ(alloc(nullptr, &dt, 68, 0, nullptr), 0);
  auto construct = Fn<DateTimeConstruct>(oci8::OCIDateTimeConstruct);
  auto getDate = Fn<DateTimeGetDate>(oci8::OCIDateTimeGetDate);
  EXPECT_EQ(construct(nullptr, nullptr, dt, 2026, 12, 14, 9, 30, 0, 0, nullptr, 0), 0);
  sb2 year = 0;
  ub1 month = 0, day = 0;
  getDate(nullptr, nullptr, dt, &year, &month, &day);
  EXPECT_EQ(year, 2026);
  EXPECT_EQ(month, 12);
  EXPECT_EQ(day, 14);
  free(dt, 68);

  void *ym = nullptr, *ds = nullptr, *lob = nullptr;
  ASSERT_EQ(alloc(nullptr, &ym, 62, 0, nullptr), 0);
  ASSERT_EQ(alloc(nullptr, &ds, 63, 0, nullptr), 0);
  auto setYM = Fn<IntervalSetYM>(oci8::OCIIntervalSetYearMonth);
  auto getYM = Fn<IntervalGetYM>(oci8::OCIIntervalGetYearMonth);
  setYM(nullptr, nullptr, 3, 5, ym);
  sb4 years = 0, months = 0;
  getYM(nullptr, nullptr, &years, &months, ym);
  EXPECT_EQ(years, 3);
  EXPECT_EQ(months, 5);
  // A day-to-second value refuses the year-to-month calls with an error
  // status (nothing is thrown through an entry) and keeps its value.
  EXPECT_EQ(setYM(nullptr, nullptr, 1, 1, ds), OCI_ERROR);
  auto getDS = Fn<IntervalGetDS>(oci8::OCIIntervalGetDaySecond);
  sb4 days = -1, hours = -1, minutes = -1, seconds = -1, fraction = -1;
  ASSERT_EQ(getDS(nullptr, nullptr, &days, &hours, &minutes, &seconds, &fraction, ds), 0);
  EXPECT_EQ(days + hours + minutes + seconds + fraction, 0);
  EXPECT_EQ(alloc(nullptr, &lob, 12345, 0, nullptr), OCI_INVALID_HANDLE);
  // Parameter descriptors (53) are never freed here.
  EXPECT_EQ(free(ds, 53), 0);
  free(ds, 63);
  free(ym, 62);
}

}  // namespace
}  // namespace kw::test
