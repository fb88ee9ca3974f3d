#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/KwClassInfo.h"
#include "base/KwErrors.h"
#include "base/KwModuleInfo.h"
#include "base/KwPointerUtils.h"
#include "base/KwThread.h"

namespace kw {
namespace {

// Two copies of one hierarchy, as when objects come from another copy of
// the module: equal names, distinct class records.
class TSharedObject : public TKwObject {
  KW_DECLARE_CLASS(TSharedObject, TKwObject)
};
class TBlob : public TSharedObject {
  KW_DECLARE_CLASS(TBlob, TSharedObject)
};
namespace other {
class TSharedObject : public TKwObject {
  KW_DECLARE_CLASS(TSharedObject, TKwObject)
};
class TBlob : public other::TSharedObject {
  KW_DECLARE_CLASS(TBlob, other::TSharedObject)
};
}  // namespace other

TEST(ClassIdentity, NullIsNeverAMember) {
  EXPECT_FALSE(IsClassDirect(nullptr, TSharedObject::StaticClassInfo()));
  EXPECT_FALSE(IsClassByName(nullptr, TSharedObject::StaticClassInfo()));
  EXPECT_FALSE(IsClass(nullptr, TKwObject::StaticClassInfo()));
}

TEST(ClassIdentity, ByNameAcceptsAnotherCopyOfTheHierarchy) {
  other::TBlob foreign;
  ASSERT_NE(other::TSharedObject::StaticClassInfo(), TSharedObject::StaticClassInfo());
  EXPECT_TRUE(IsClassByName(&foreign, TSharedObject::StaticClassInfo()));
  EXPECT_TRUE(IsClass(&foreign, TSharedObject::StaticClassInfo()));
  EXPECT_FALSE(IsClassDirect(&foreign, TSharedObject::StaticClassInfo()));
  EXPECT_TRUE(IsClassDirect(&foreign, other::TSharedObject::StaticClassInfo()));
  TSharedObject base;
  EXPECT_FALSE(IsClass(&base, TBlob::StaticClassInfo()));  // not a descendant
  EXPECT_TRUE(InheritsFromByName(&base, "TKwObject"));
  EXPECT_FALSE(InheritsFromByName(&base, "tsharedobject"));  // case-sensitive
  EXPECT_STREQ(foreign.ClassName(), "TBlob");
}

TEST(PointerHelpers, ArithmeticAndComparison) {
  char buffer[32];
  void* p = buffer;
  EXPECT_EQ(OffsetPointer(p, 5), buffer + 5);
  EXPECT_EQ(PointerDiff(buffer + 7, buffer + 2), 5);
  EXPECT_EQ(PointerDiff(buffer + 2, buffer + 7), -5);
  EXPECT_EQ(ComparePointers(buffer + 1, buffer), 1);
  EXPECT_EQ(ComparePointers(buffer, buffer + 1), -1);
  EXPECT_EQ(ComparePointers(buffer, buffer), 0);
  EXPECT_EQ(ComparePointerOffsets(p, int32_t{8}, buffer + 4, int32_t{4}), 0);
  EXPECT_EQ(ComparePointerOffsets(p, int64_t{9}, buffer + 4, int64_t{4}), 1);
  EXPECT_EQ(ComparePointerOffsets(buffer + 8, int32_t{-4}, p, int32_t{5}), -1);
  // Addresses compare unsigned: the top half is above the bottom half.
  EXPECT_EQ(ComparePointers(reinterpret_cast<void*>(~uintptr_t{0}), p), 1);
}

void Noop(void*) {}
void Other(void*) {}

TEST(PointerHelpers, SameMethodNeedsCodeAndData) {
  int a = 0, b = 0;
  EXPECT_TRUE(SameMethod(Noop, &a, Noop, &a));
  EXPECT_FALSE(SameMethod(Noop, &a, Noop, &b));
  EXPECT_FALSE(SameMethod(Noop, &a, Other, &a));
}

TEST(CriticalSection, IsReentrant) {
  TCriticalSection cs;
  cs.Enter();
  cs.Enter();  // would deadlock on a plain mutex
  cs.Leave();
  cs.Leave();
  std::atomic<bool> got{false};
  std::thread t([&] {
    got = cs.TryEnter();
    if (got) cs.Leave();
  });
  t.join();
  EXPECT_TRUE(got);
}

TEST(Event, ManualResetWakesEveryWaiterAndStaysSet) {
  auto event = CreateManualResetEvent(false);
  EXPECT_EQ(event->WaitFor(10), wrTimeout);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (event->WaitFor(5000) == wrSignaled) ++woken;
    });
  }
  event->SetEvent();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken, 3);
  EXPECT_EQ(event->WaitFor(0), wrSignaled);  // no auto reset
  event->ResetEvent();
  EXPECT_EQ(event->WaitFor(0), wrTimeout);
  EXPECT_EQ(CreateManualResetEvent(true)->WaitFor(0), wrSignaled);
}

class StackProbe : public TKwThread {
 public:
  size_t stack = 0;
  std::atomic<int> loops{0};
  bool spin = false;
  ~StackProbe() override { TerminateAndWait(); }  // Execute uses our members

 protected:
  void Execute() override {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    while (spin && !Terminated()) {
      ++loops;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

TEST(Thread, RunsWithAFourMiBStackAndJoins) {
  StackProbe t;
  EXPECT_EQ(t.StackSize(), 4u * 1024 * 1024);
  t.Start();
  t.WaitFor();
  EXPECT_TRUE(t.Finished());
  EXPECT_GE(t.stack, 4u * 1024 * 1024);
  EXPECT_THROW(t.Start(), EInvalidOperation);
}

// Keeps no state of its own (the base's destructor runs after the derived
// part is gone): what it does shows in these.
std::atomic<int> spinnerLoops{0};
std::atomic<bool> spinnerReturned{false};
class Spinner : public TKwThread {
 protected:
  void Execute() override {
    while (!Terminated()) {
      ++spinnerLoops;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a join waits for this
    spinnerReturned = true;
  }
};

TEST(Thread, DestructorTerminatesAndJoins) {
  auto t = std::make_unique<Spinner>();
  t->Start();
  while (spinnerLoops == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(t->Finished());
  t.reset();  // asks the spinning body to end, then waits for it
  EXPECT_TRUE(spinnerReturned) << "the destructor returned before the thread did";
}

class Thrower : public TKwThread {
 protected:
  void Execute() override { throw std::runtime_error("boom"); }
};

TEST(Thread, KeepsTheExceptionOfExecute) {
  Thrower t;
  t.Start();
  t.WaitFor();
  ASSERT_TRUE(t.FatalException());
  EXPECT_THROW(std::rethrow_exception(t.FatalException()), std::runtime_error);
}

TEST(ThreadIdentity, MainAndCurrentThread) {
  EXPECT_TRUE(IsMainThread());
  EXPECT_TRUE(IsCurrentThread(pthread_self()));
  bool otherIsMain = true;
  pthread_t mine = pthread_self();
  bool sameAsMain = true;
  std::thread t([&] {
    otherIsMain = IsMainThread();
    sameAsMain = IsCurrentThread(mine);
  });
  t.join();
  EXPECT_FALSE(otherIsMain);
  EXPECT_FALSE(sameAsMain);
}

void Increment(void* data) { ++*static_cast<int*>(data); }
void Fail(void*) { throw EInvalidOperation("failed on main"); }

TEST(Synchronize, RunsOnTheMainThread) {
  int counter = 0;
  SynchronizeCall(Increment, &counter);  // on the main thread: at once
  EXPECT_EQ(counter, 1);
  std::atomic<bool> done{false};
  bool raised = false;
  std::thread worker([&] {
    SynchronizeCall(nullptr, Increment, &counter);
    try {
      SynchronizeCall(Fail, nullptr);
    } catch (const EInvalidOperation&) {
      raised = true;
    }
    done = true;
  });
  while (!done) CheckSynchronize(10);
  worker.join();
  EXPECT_EQ(counter, 2);
  EXPECT_TRUE(raised);
}

TEST(ModuleInfo, NamesTheFileHoldingTheCode) {
  const std::string dir = GetModuleDirectory();
  const std::string name = GetModuleFileName();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(name, "test_base");  // statically linked into the test program
}

}  // namespace
}  // namespace kw

#include "base/KwVariantArrays.h"

namespace kw {
namespace {

TEST(VariantArrays, CreatesFromBoundPairs) {
  Variant v;
  CreateVariantArray(v, {0, 9}, varByte);
  ASSERT_TRUE(VarIsArray(v));
  EXPECT_EQ(VarArrayDimCount(v), 1);
  EXPECT_EQ(VarArrayLowBound(v, 1), 0);
  EXPECT_EQ(VarArrayHighBound(v, 1), 9);
  CreateVariantArray(v, {1, 2, -1, 3}, varInteger);
  EXPECT_EQ(VarArrayDimCount(v), 2);
  EXPECT_EQ(VarArrayLowBound(v, 2), -1);
  EXPECT_THROW(CreateVariantArray(v, {0, 9, 1}, varByte), EVariantError);
}

}  // namespace
}  // namespace kw
