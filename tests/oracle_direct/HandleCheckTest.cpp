// Entry points given freed handles, handles of another kind or pointers
// that are no handles at all: an invalid-handle status, nothing touched.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "EntryTable.h"
#include "StatementPeer.h"
#include "oracle/direct/OraNetEntryChecks.h"
#include "oracle/direct/OraNetStatement.h"

namespace kw::test {
namespace {

TEST(DirectHandleChecks, FreedAndWrongHandlesGiveInvalidHandle) {
  EntryTable t;
  void *env = nullptr, *err = nullptr, *ctx = nullptr, *stmt = nullptr, *desc = nullptr;
  ASSERT_EQ(t.Call<oci8::OCIEnvCreate>(&env, ub4(0), nullptr, nullptr, nullptr, nullptr, size_t(0),
                                       static_cast<void**>(nullptr)),
            0);
  ASSERT_EQ(t.Call<oci8::OCIHandleAlloc>(static_cast<const void*>(env), &err, OCI_HTYPE_ERROR,
                                         size_t(0), static_cast<void**>(nullptr)),
            0);
  ASSERT_EQ(t.Call<oci8::OCIHandleAlloc>(static_cast<const void*>(env), &ctx, OCI_HTYPE_SVCCTX,
                                         size_t(0), static_cast<void**>(nullptr)),
            0);
  ASSERT_EQ(t.Call<oci8::OCIHandleAlloc>(static_cast<const void*>(env), &stmt, OCI_HTYPE_STMT,
                                         size_t(0), static_cast<void**>(nullptr)),
            0);
  ASSERT_EQ(t.Call<oci8::OCIHandleAlloc>(static_cast<const void*>(env), &desc, OCI_HTYPE_DESCRIBE,
                                         size_t(0), static_cast<void**>(nullptr)),
            0);
  const OraText sql[] = "select :a from dual";
  ASSERT_EQ(t.Call<oci8::OCIStmtPrepare>(stmt, err, sql, ub4(sizeof sql - 1), ub4(1), ub4(0)), 0);
  void* bind = nullptr;
  int32_t value = 1;
  ASSERT_EQ(t.Call<oci8::OCIBindByPos>(stmt, &bind, err, ub4(1), static_cast<void*>(&value), sb4(4),
                                       ub2(SQLT_INT), static_cast<void*>(nullptr), static_cast<ub2*>(nullptr),
                                       static_cast<ub2*>(nullptr), ub4(0), static_cast<ub4*>(nullptr), ub4(0)),
            0);

  int notAHandle[8] = {};
  // A handle of the wrong kind, or no handle at all, in each place.
  EXPECT_EQ(t.Call<oci8::OCIStmtExecute>(ctx, err, err, ub4(1), ub4(0),
                                         static_cast<const void*>(nullptr), static_cast<void*>(nullptr), ub4(0)),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(t.Call<oci8::OCIStmtExecute>(stmt, stmt, err, ub4(1), ub4(0),
                                         static_cast<const void*>(nullptr), static_cast<void*>(nullptr), ub4(0)),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(t.Call<oci8::OCIStmtFetch>(static_cast<void*>(notAHandle), err, ub4(1), ub2(2), ub4(0)),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(t.Call<oci8::OCIStmtFetch>(stmt, static_cast<void*>(stmt), ub4(1), ub2(2), ub4(0)),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(t.Call<oci8::OCIBindArrayOfStruct>(stmt, err, ub4(4), ub4(2), ub4(2), ub4(0)),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(t.Call<oci8::OCIDescribeAny>(ctx, err, static_cast<void*>(notAHandle), ub4(1),
                                         ub1(OCI_OTYPE_NAME), ub1(0), ub1(OCI_PTYPE_PROC), stmt),
            OCI_INVALID_HANDLE);
  uint32_t rows = 0;
  EXPECT_EQ(t.Call<oci8::OCIAttrGet>(static_cast<const void*>(notAHandle), OCI_HTYPE_STMT,
                                     static_cast<void*>(&rows), static_cast<ub4*>(nullptr), OCI_ATTR_ROW_COUNT, err),
            OCI_INVALID_HANDLE);
  // A bind belongs to its statement: the caller cannot free it.
  EXPECT_EQ(t.Call<oci8::OCIHandleFree>(bind, OCI_HTYPE_BIND), OCI_INVALID_HANDLE);
  EXPECT_EQ(t.Call<oci8::OCIBindArrayOfStruct>(bind, err, ub4(4), ub4(2), ub4(2), ub4(0)), 0);

  // Freed handles: a second free, and every use, are refused.
  EXPECT_EQ(t.Call<oci8::OCIHandleFree>(stmt, OCI_HTYPE_STMT), 0);
  EXPECT_EQ(t.Call<oci8::OCIHandleFree>(stmt, OCI_HTYPE_STMT), OCI_INVALID_HANDLE);
  EXPECT_EQ(t.Call<oci8::OCIStmtFetch>(stmt, err, ub4(1), ub2(2), ub4(0)), OCI_INVALID_HANDLE);
  EXPECT_EQ(t.Call<oci8::OCIStmtPrepare>(stmt, err, sql, ub4(sizeof sql - 1), ub4(1), ub4(0)),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(t.Call<oci8::OCIBindArrayOfStruct>(bind, err, ub4(4), ub4(2), ub4(2), ub4(0)),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(t.Call<oci8::OCIHandleFree>(err, OCI_HTYPE_ERROR), 0);
  EXPECT_EQ(t.Call<oci8::OCITransCommit>(ctx, err, ub4(0)), OCI_INVALID_HANDLE);
  sb4 code = 0;
  OraText text[8];
  EXPECT_EQ(t.Call<oci8::OCIErrorGet>(err, ub4(1), static_cast<OraText*>(nullptr), &code, text,
                                      ub4(sizeof text), OCI_HTYPE_ERROR),
            OCI_INVALID_HANDLE);
  // The type argument of a free is not looked at; nil is nothing to free.
  EXPECT_EQ(t.Call<oci8::OCIHandleFree>(desc, OCI_HTYPE_ERROR), 0);
  EXPECT_EQ(t.Call<oci8::OCIHandleFree>(static_cast<void*>(nullptr), OCI_HTYPE_STMT), 0);
  EXPECT_EQ(t.Call<oci8::OCIHandleFree>(ctx, OCI_HTYPE_SVCCTX), 0);
  EXPECT_EQ(t.Call<oci8::OCIHandleFree>(env, OCI_HTYPE_ENV), 0);
}

TEST(DirectHandleChecks, ParameterDescriptorsStayWithTheirStatement) {
  EntryTable t;
  Peer p;
  auto st = p.Stmt("select 1 from dual");
  p.Queue(Msg().Describe({{2, 22, "N"}}).Status(0, 5, 0, 3));
  ASSERT_EQ(st->Execute(&p.error, 0, 0, 0), 0) << p.error.LastMessage;
  void* column = nullptr;
  ASSERT_EQ(t.Call<oci8::OCIParamGet>(static_cast<const void*>(st.get()), OCI_HTYPE_STMT,
                                      static_cast<void*>(&p.error), &column, ub4(1)),
            0);
  // Freeing a parameter descriptor is no free (type 53), or refused.
  EXPECT_EQ(t.Call<oci8::OCIDescriptorFree>(column, OCI_DTYPE_PARAM), 0);
  EXPECT_EQ(t.Call<oci8::OCIDescriptorFree>(column, OCI_DTYPE_LOB), OCI_INVALID_HANDLE);
  EXPECT_EQ(t.Call<oci8::OCIHandleFree>(column, OCI_HTYPE_DESCRIBE), OCI_INVALID_HANDLE);
  ub2 type = 0;
  EXPECT_EQ(t.Call<oci8::OCIAttrGet>(static_cast<const void*>(column), OCI_DTYPE_PARAM,
                                     static_cast<void*>(&type), static_cast<ub4*>(nullptr), OCI_ATTR_DATA_TYPE,
                                     static_cast<void*>(&p.error)),
            0);
  EXPECT_EQ(type, SQLT_NUM);
  // Once the statement is gone, so are its columns.
  st.reset();
  EXPECT_EQ(t.Call<oci8::OCIAttrGet>(static_cast<const void*>(column), OCI_DTYPE_PARAM,
                                     static_cast<void*>(&type), static_cast<ub4*>(nullptr), OCI_ATTR_DATA_TYPE,
                                     static_cast<void*>(&p.error)),
            OCI_INVALID_HANDLE);
}

// The environment of a handle is found through its owners while each of
// them lives; a freed owner on the way ends the search.
TEST(DirectHandleChecks, TheEnvironmentOfAHandleThroughLiveOwners) {
  auto env = std::make_unique<TNetEnvHandle>(uint32_t(OCI_UTF16));
  auto middle = std::make_unique<TNetErrorHandle>(env.get());
  TNetErrorHandle leaf(middle.get());
  TNetErrorHandle direct(env.get());
  EXPECT_EQ(EnvOf(env.get()), env.get());
  EXPECT_EQ(EnvOf(&direct), env.get());
  EXPECT_EQ(EnvOf(&leaf), env.get());
  EXPECT_TRUE(Utf16Of(&leaf));
  env->Utf16Mode = false;
  EXPECT_FALSE(Utf16Of(&leaf));
  middle.reset();
  EXPECT_EQ(EnvOf(&leaf), nullptr);
  EXPECT_EQ(EnvOf(&direct), env.get());
  env.reset();
  EXPECT_EQ(EnvOf(&direct), nullptr);
  EXPECT_FALSE(Utf16Of(&direct));
}

// Handles made, checked and freed on several threads at once: each one is
// live with its environment until freed, and the registry stays whole.
TEST(DirectHandleChecks, HandlesOfManyThreadsAtOnce) {
  TNetEnvHandle env(0);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      std::vector<std::unique_ptr<TNetErrorHandle>> held;
      for (int i = 0; i < 3000; ++i) {
        held.push_back(std::make_unique<TNetErrorHandle>(&env));
        if (!TNetHandle::IsLive(held.back().get()) || EnvOf(held.back().get()) != &env) ++wrong;
        if (held.size() == 16) held.erase(held.begin(), held.begin() + 8);
      }
      for (const auto& h : held)
        if (TNetHandle::Checked<TNetErrorHandle>(h.get()) != h.get()) ++wrong;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  int stranger = 0;
  EXPECT_FALSE(TNetHandle::IsLive(&stranger));
  EXPECT_TRUE(TNetHandle::IsLive(&env));
}

// Checks take no lock: a handle destroyed on one thread is refused by a
// check another thread makes after hearing of it, while other handles come
// and go (slot arrays grow, entries move), and a handle that stays is never
// refused. Each handle has storage of its own, so no new handle takes a
// destroyed one's address.
TEST(DirectHandleChecks, AHandleDestroyedOnOneThreadIsRefusedOnAnother) {
  constexpr int kHandles = 5000;
  struct alignas(TNetErrorHandle) TStorage {
    unsigned char Bytes[sizeof(TNetErrorHandle)];
  };
  std::vector<TStorage> storage(kHandles);
  TNetEnvHandle env(0);
  std::atomic<const void*> destroyed{nullptr};
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0}, seen{0};
  std::atomic<bool> started{false};
  std::thread checker([&] {
    started.store(true);
    while (!done.load(std::memory_order_acquire)) {
      if (const void* p = destroyed.exchange(nullptr, std::memory_order_acq_rel)) {
        ++seen;
        if (TNetHandle::IsLive(p) || TNetHandle::Checked<TNetErrorHandle>(p) != nullptr) ++wrong;
      }
      if (TNetHandle::Checked<TNetEnvHandle>(&env) != &env) ++wrong;
    }
  });
  while (!started.load()) std::this_thread::yield();
  std::vector<std::unique_ptr<TNetErrorHandle>> others;
  for (int i = 0; i < kHandles; ++i) {
    // The checker has taken the last one (while it checks, handles change).
    while (destroyed.load(std::memory_order_acquire) != nullptr) std::this_thread::yield();
    auto* h = new (storage[i].Bytes) TNetErrorHandle(&env);
    others.push_back(std::make_unique<TNetErrorHandle>(&env));
    if (others.size() == 300) others.erase(others.begin(), others.begin() + 299);
    h->~TNetErrorHandle();
    destroyed.store(h, std::memory_order_release);
  }
  done.store(true, std::memory_order_release);
  checker.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(seen.load(), kHandles - (destroyed.load() != nullptr ? 1 : 0));
}

}  // namespace
}  // namespace kw::test
