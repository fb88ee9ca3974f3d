/*
 * Checks the reference count of TSharedObject by hand and through Ref: an object starts with one
 * reference and is destroyed when the last is released.
 */
#include <gtest/gtest.h>

#include "memdata/MemData.Shared.h"

namespace kw {
namespace {

// Reports its destruction through the caller's counter, which must outlive it.
struct Probe : TSharedObject {
  explicit Probe(int* deaths) : deaths_(deaths) {}
  ~Probe() override { ++*deaths_; }
  const char* ClassName() const override { return "Probe"; }
  int* deaths_;
};

TEST(MemDataSharedObject, FirstReleaseOfNewObjectDestroysIt) {
  int deaths = 0;
  auto* p = new Probe(&deaths);
  EXPECT_EQ(p->RefCount(), 1);
  p->Release();
  EXPECT_EQ(deaths, 1);
}

TEST(MemDataSharedObject, AddRefKeepsObjectUntilSecondRelease) {
  int deaths = 0;
  auto* p = new Probe(&deaths);
  p->AddRef();
  p->Release();
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(p->RefCount(), 1);
  p->Release();
  EXPECT_EQ(deaths, 1);
}

TEST(MemDataSharedObject, HandleIsTheObjectItself) {
  int deaths = 0;
  // Adopt takes over the initial reference without adding one; copying the Ref, as in the next
  // test, does add one.
  auto r = Ref<Probe>::Adopt(new Probe(&deaths));
  EXPECT_EQ(r->GetHandle(), static_cast<void*>(static_cast<TSharedObject*>(r.get())));
  EXPECT_EQ(r->GetHandle(), r->GetHandle());
}

TEST(MemDataSharedObject, RefSharesAndReleases) {
  int deaths = 0;
  {
    auto a = Ref<Probe>::Adopt(new Probe(&deaths));
    Ref<Probe> b = a;
    EXPECT_EQ(a->RefCount(), 2);
  }
  EXPECT_EQ(deaths, 1);
}

}  // namespace
}  // namespace kw
