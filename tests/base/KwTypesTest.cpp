/*
 * Checks the exception family, the owning object list, the two name/value lists and the string
 * list. Object lifetimes are followed with counters that rise in constructors and fall in
 * destructors, and small subclasses override protected hooks to record, count or refuse calls.
 * Name/value lists are used both before and after Sort, because sorting changes where an Add
 * lands, what a failed Find reports and whether a repeated name is refused. Several tests depend
 * on the exact sequence of calls, as each step builds on the list contents left by the one before.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/KwErrors.h"
#include "base/KwTypes.h"

namespace kw {
namespace {

// ---- exceptions ----

struct Counted : Exception {
  // Number of Counted objects alive. It is static, so it outlives a test and has to be reset
  // before use.
  static inline int live = 0;
  explicit Counted(std::string m) : Exception(std::move(m)) { ++live; }
  // Copies must be counted too, because the destructor decrements for them as well; otherwise a
  // single copy would leave the count one too low.
  Counted(const Counted& o) : Exception(o) { ++live; }
  ~Counted() override { --live; }
};

TEST(KwErrors, AggregateJoinsMessagesAndOwnsInner) {
  Counted::live = 0;
  {
    // The inner scope ends the aggregate's life before the count is checked again, which shows
    // that it frees the exceptions moved into it.
    std::vector<std::unique_ptr<Exception>> inner;
    inner.push_back(std::make_unique<Counted>("one"));
    inner.push_back(std::make_unique<Counted>("two"));
    AggregateException agg(std::move(inner));
    EXPECT_STREQ(agg.what(), "one\r\ntwo");
    ASSERT_EQ(agg.InnerExceptions().size(), 2u);
    EXPECT_EQ(agg.InnerExceptions()[1]->Message(), "two");
    // Still two: the aggregate holds the original objects and made no lasting copies.
    EXPECT_EQ(Counted::live, 2);
  }
  EXPECT_EQ(Counted::live, 0);
  EXPECT_EQ(AggregateException({}).Message(), "");
}

// The separator depends on the text joined so far, not on the position: the empty first message
// adds nothing, so "b" follows without a line break in front.
TEST(KwErrors, AggregateSkipsSeparatorWhileTextIsEmpty) {
  std::vector<std::unique_ptr<Exception>> inner;
  inner.push_back(std::make_unique<Exception>(""));
  inner.push_back(std::make_unique<Exception>("b"));
  inner.push_back(std::make_unique<Exception>("c"));
  EXPECT_EQ(AggregateException(std::move(inner)).Message(), "b\r\nc");
}

TEST(KwErrors, CheckSafeArrayResult) {
  // Results that are not negative pass through unchanged; the negative codes below raise an
  // exception that carries the code.
  EXPECT_EQ(CheckSafeArrayResult(0), 0);
  EXPECT_EQ(CheckSafeArrayResult(7), 7);
  try {
    CheckSafeArrayResult(-2147352565);
    FAIL();
  } catch (const ESafeArrayBoundsError& e) {
    EXPECT_STREQ(e.what(), "Variant array bounds error");
    EXPECT_EQ(e.ErrorCode(), -2147352565);
  }
  try {
    CheckSafeArrayResult(-2147352563);
    FAIL();
  } catch (const ESafeArrayLockedError& e) {
    EXPECT_STREQ(e.what(), "Variant array locked");
  }
  try {
    CheckSafeArrayResult(-2147024882);  // 8007000E
    FAIL();
  } catch (const ESafeArrayError& e) {
    // A handler for a base class also accepts derived ones, so the typeid check is what proves
    // that an unlisted code raises the plain class.
    EXPECT_EQ(typeid(e), typeid(ESafeArrayError));
    EXPECT_STREQ(e.what(), "Unexpected variant or safe array error: 0x8007000e");
    EXPECT_EQ(e.ErrorCode(), -2147024882);
  }
}

TEST(KwErrors, RoleExceptionsAreOfTheFamily) {
  EXPECT_THROW(throw InvalidDataException("x"), Exception);
  EXPECT_THROW(throw OperationCanceledException("x"), Exception);
  EXPECT_THROW(throw EArgumentOutOfRangeException("x"), EArgumentException);
  EXPECT_EQ(NotSupportedException().Message(), "");
}

// ---- TKwObjectList ----

struct Tracked {
  // Counts through a pointer to a counter local to the test, so no reset between tests is needed.
  explicit Tracked(int* counter) : counter_(counter) { ++*counter_; }
  ~Tracked() { --*counter_; }
  int* counter_;
};

TEST(KwObjectList, DeleteAndClearFreeExtractDoesNot) {
  int live = 0;
  std::unique_ptr<Tracked> kept;
  {
    TKwObjectList<Tracked> list;
    // The raw pointer is kept for naming the item later. Add takes ownership of it just as it does
    // of a unique_ptr, so the test must not delete it.
    Tracked* a = new Tracked(&live);
    list.Add(a);
    list.Add(std::make_unique<Tracked>(&live));
    Tracked* c = new Tracked(&live);
    list.Add(c);
    list.Add(std::make_unique<Tracked>(&live));
    EXPECT_EQ(live, 4);
    list.Delete(1);
    EXPECT_EQ(live, 3);
    // Extract gives ownership back: the list shrinks to two while the live count stays at 3.
    kept = list.Extract(a);
    EXPECT_EQ(kept.get(), a);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(live, 3);
    // The second item is deleted and the first extracted, so c has moved to index 0, and Remove
    // returns the index it was found at.
    EXPECT_EQ(list.Remove(c), 0);
    EXPECT_EQ(live, 2);
    list.SetItem(0, std::make_unique<Tracked>(&live));  // replaces and frees the old one
    // The new item raises the count to 3 and freeing the replaced one brings it back to 2: the
    // extracted item and the new one.
    EXPECT_EQ(live, 2);
    list.Add(std::make_unique<Tracked>(&live));
    list.Clear();
    EXPECT_EQ(live, 1);
    // Left in the list on purpose, so that the list's destructor has something to free.
    list.Add(std::make_unique<Tracked>(&live));
  }
  EXPECT_EQ(live, 1);  // list gone, extracted item still alive
  kept.reset();
  EXPECT_EQ(live, 0);
}

TEST(KwObjectList, IndexErrors) {
  TKwObjectList<int> list;
  list.Add(std::make_unique<int>(1));
  EXPECT_THROW(list.Items(1), EListError);
  EXPECT_THROW(list.Delete(-1), EListError);
  try {
    list.Items(5);
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (5)");
  }
  EXPECT_EQ(*list[0], 1);
}

struct NotifyingList : TKwObjectList<int> {
  std::vector<std::pair<int, TListNotification>> seen;
  // Clear has to run here. Once this destructor has finished, seen is gone and virtual calls from
  // the base destructor no longer reach the Notify below.
  ~NotifyingList() override { Clear(); }

 protected:
  // Reads the item's value, so on lnDeleted the hook has to be called before the object is freed.
  void Notify(int* item, TListNotification action) override { seen.emplace_back(*item, action); }
};

TEST(KwObjectList, NotifyHookSeesEachAction) {
  NotifyingList list;
  list.Add(std::make_unique<int>(1));
  list.Add(std::make_unique<int>(2));
  // Holding the result keeps the item alive; the list reports lnExtracted for it and not
  // lnDeleted.
  auto two = list.ExtractAt(1);
  list.Delete(0);
  using N = TListNotification;
  std::vector<std::pair<int, TListNotification>> expected{{1, N::lnAdded}, {2, N::lnAdded}, {2, N::lnExtracted}, {1, N::lnDeleted}};
  EXPECT_EQ(list.seen, expected);
}

// ---- TIntValueStringList ----

TEST(IntValueStringList, FindUnsortedThenSorted) {
  TIntValueStringList list;
  list.Add("B", 2);
  list.Add("a", 1);
  // Starts at a value that is no valid position here, so a Find that failed to write the index
  // would be noticed.
  int32_t index = 99;
  EXPECT_TRUE(list.Find("A", index));
  EXPECT_EQ(index, 1);
  list.Sort();
  EXPECT_TRUE(list.Sorted());
  EXPECT_EQ(list.GetName(0), "a");
  EXPECT_EQ(list.GetName(1), "B");
  EXPECT_TRUE(list.Find("b", index));
  EXPECT_EQ(index, 1);
  int32_t value = -1;
  EXPECT_TRUE(list.TryGetValue("b", value));
  EXPECT_EQ(value, 2);
  EXPECT_FALSE(list.TryGetValue("zz", value));
  // A miss overwrites the output with 0 and does not keep the value 2 from the earlier hit.
  EXPECT_EQ(value, 0);
}

TEST(IntValueStringList, SortedInsertAndDuplicate) {
  TIntValueStringList list;
  list.Add("a", 1);
  list.Add("c", 3);
  list.Sort();
  int32_t index = 99;
  EXPECT_FALSE(list.Find("b", index));
  // On a sorted list a failed Find reports where the name would go: "b" belongs between "a" and
  // "c", hence 1, and the following Add returns the same position.
  EXPECT_EQ(index, 1);
  EXPECT_EQ(list.Add("b", 2), 1);
  try {
    list.Add("B", 5);
    FAIL();
  } catch (const Exception& e) {
    // The message quotes the name being added, "B", not the stored "b" it collides with.
    EXPECT_STREQ(e.what(), "String \"B\" is already in the list");
  }
  EXPECT_EQ(list.GetCount(), 3);
  // a name that holds format placeholders stays plain text
  try {
    list.Add("%s%d", 1);
    list.Add("%S%D", 1);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "String \"%S%D\" is already in the list");
  }
}

TEST(IntValueStringList, UnsortedKeepsDuplicatesFindReturnsFirst) {
  TIntValueStringList list;
  list.Add("x", 1);
  list.Add("X", 2);
  int32_t index;
  EXPECT_TRUE(list.Find("x", index));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(list.Find("y", index));
  // On an unsorted list there is no insertion point, so a miss gives -1.
  EXPECT_EQ(index, -1);
  EXPECT_EQ(list.IndexOf("y"), -1);
  EXPECT_THROW(list.GetValue(2), EListError);
}

TEST(IntValueStringList, ComparisonFoldsOnlyAsciiLetters) {
  EXPECT_EQ(CompareNamesNoCase("abc", "ABC"), 0);
  EXPECT_LT(CompareNamesNoCase("a", "ab"), 0);
  // The direction of folding matters here: with lower-case folding, '_' (95) would come before 'a'
  // (97).
  EXPECT_GT(CompareNamesNoCase("_", "a"), 0);  // '_' (95) > 'A' (65) after folding
  EXPECT_LT(CompareNamesNoCase("\xC3\xA9", "\xC3\xA9z"), 0);
  EXPECT_NE(CompareNamesNoCase("\xE9", "\xC9"), 0);  // high bytes not folded
  // As a signed char, 0xE9 would be negative and sort before "z".
  EXPECT_GT(CompareNamesNoCase("\xE9", "z"), 0);      // unsigned comparison
}

struct CountingIntList : TIntValueStringList {
  int changes = 0;

 protected:
  void Changed() override { ++changes; }
};

TEST(IntValueStringList, AssignCopiesThroughAddAndNotifies) {
  TIntValueStringList src;
  src.Add("k", 1);
  src.Add("K", 2);
  CountingIntList dst;
  dst.Assign(src);
  EXPECT_EQ(dst.GetCount(), 2);
  EXPECT_EQ(dst.changes, 3);  // Clear + 2 inserts
  dst.Sort();
  // Assign clears the target but leaves it sorted, so "k" goes in and "K" is then refused, leaving
  // one entry.
  EXPECT_THROW(dst.Assign(src), Exception);  // sorted target refuses the duplicate
  EXPECT_EQ(dst.GetCount(), 1);
}

// ---- TStrValueStringList ----

TEST(StrValueStringList, SetValueOnSortedListKeepsOrder) {
  TStrValueStringList list;
  for (const char* n : {"m", "c", "x"}) list.Add(n, n);
  list.Sort();
  // Missing names are inserted at their sorted place, which takes the list from 3 to 8 entries.
  // "C" then matches "c" and changes its value without adding anything.
  for (const char* n : {"a", "q", "D", "z", "n"}) list.SetValue(n, "v");
  list.SetValue("C", "changed");
  EXPECT_EQ(list.GetCount(), 8);
  // Strictly less, so the loop proves both the order and that no name occurs twice.
  for (int32_t i = 1; i < list.GetCount(); ++i) EXPECT_LT(CompareNamesNoCase(list.GetName(i - 1), list.GetName(i)), 0);
  int32_t index;
  for (const char* n : {"a", "c", "d", "m", "n", "q", "x", "z"}) EXPECT_TRUE(list.Find(n, index)) << n;
  EXPECT_EQ(list.GetValue("c"), "changed");
  EXPECT_EQ(list.GetValue("absent"), "");
}

TEST(StrValueStringList, UpdateBracketsNotifyOnce) {
  int calls = 0;
  {
    TStrValueStringList list;
    list.OnChange = [&](TStrValueStringList& sender) {
      EXPECT_EQ(&sender, &list);
      ++calls;
    };
    list.Add("a", "1");
    EXPECT_EQ(calls, 1);
    // The four changes up to EndUpdate stay silent and are reported together by one call.
    list.BeginUpdate();
    list.Add("b", "2");
    list.Delete(0);
    list.SetValue("b", "3");
    list.SetValueByIndex(0, "4");
    EXPECT_EQ(calls, 1);
    list.EndUpdate();
    EXPECT_EQ(calls, 2);
    list.BeginUpdate();
    list.EndUpdate();  // an empty update still notifies once
    EXPECT_EQ(calls, 3);
    list.Sort();  // no notification
    EXPECT_EQ(calls, 3);
  }
  EXPECT_EQ(calls, 3);  // destruction does not notify
}

TEST(StrValueStringList, AddStringsSplitsAtFirstEquals) {
  TStrValueStringList list;
  list.AddStrings(std::vector<std::string>{"a=1", "b", "c=x=y"});
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetName(0), "a");
  EXPECT_EQ(list.GetValueByIndex(0), "1");
  // An entry without an equals sign is stored with empty name and value; the text "b" ends up in
  // neither.
  EXPECT_EQ(list.GetName(1), "");
  EXPECT_EQ(list.GetValueByIndex(1), "");
  EXPECT_EQ(list.GetName(2), "c");
  EXPECT_EQ(list.GetValueByIndex(2), "x=y");
}

struct RefusingList : TStrValueStringList {
 protected:
  void CheckInsert(std::string_view name, std::string_view) override {
    // Throwing from this hook keeps the pair out of the list, since it is called before the pair
    // is stored.
    if (name == "bad") throw ArgumentException("refused");
  }
};

TEST(StrValueStringList, AssignAndRefusedInsert) {
  TStrValueStringList src;
  src.Add("one", "1");
  src.Add("bad", "2");
  src.Add("three", "3");
  RefusingList dst;
  int calls = 0;
  dst.OnChange = [&](TStrValueStringList&) { ++calls; };
  dst.Add("old", "x");
  // Adding "old" has already notified once; the reset leaves just the notifications caused by
  // Assign.
  calls = 0;
  EXPECT_THROW(dst.Assign(src), ArgumentException);
  // pairs added before the refusal stay; the update still ended with one notification
  ASSERT_EQ(dst.GetCount(), 1);
  // "old" was cleared first, "one" went in, "bad" was refused and "three" was not reached.
  EXPECT_EQ(dst.GetName(0), "one");
  // The update count is back to zero although the copy was left by an exception; otherwise later
  // changes would stay silent.
  EXPECT_EQ(dst.UpdateCount(), 0);
  EXPECT_EQ(calls, 1);

  TStrValueStringList copy;
  copy.Assign(src);
  EXPECT_EQ(copy.GetCount(), 3);
  EXPECT_EQ(copy.GetValue("THREE"), "3");
  copy.Remove("ONE");
  // Removing an absent name does nothing and raises nothing.
  copy.Remove("none");
  EXPECT_EQ(copy.GetCount(), 2);
  std::string v = "x";
  EXPECT_FALSE(copy.TryGetValue("one", v));
  EXPECT_EQ(v, "");
}

struct OtherPersistent : TPersistent {};

TEST(StrValueStringList, AssignFromUnrelatedClassFails) {
  TStrValueStringList list;
  OtherPersistent other;
  try {
    list.Assign(other);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a OtherPersistent to a TStrValueStringList");
  }
}

// ---- TStringList ----

TEST(StringList, SortedCaseInsensitiveWithObjects) {
  TStringList list;
  list.SetSorted(true);
  // The list stores bare pointers to these locals, so it must not free them.
  int a = 1, b = 2;
  EXPECT_EQ(list.AddObject("beta", &b), 0);
  // "Alpha" sorts before "beta" and takes index 0; the ignored "ALPHA" below returns the index of
  // this existing entry.
  EXPECT_EQ(list.AddObject("Alpha", &a), 0);
  EXPECT_EQ(list.Add("ALPHA"), 0);  // duplicates ignored by default
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.IndexOf("BETA"), 1);
  EXPECT_EQ(list.Objects(list.IndexOf("alpha")), &a);
  list.SetDuplicates(TDuplicates::dupError);
  EXPECT_THROW(list.Add("Beta"), EListError);
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf("beta"), 1);
  EXPECT_EQ(list.IndexOf("BETA"), -1);
  // A sorted list refuses insertion at a chosen position, which could break the order.
  EXPECT_THROW(list.InsertObject(0, "x", nullptr), EListError);
  list.SetDuplicates(TDuplicates::dupAccept);
  list.Add("beta");
  int32_t index;
  EXPECT_TRUE(list.Find("beta", index));
  EXPECT_EQ(index, 1);  // the first of the equal strings
}

}  // namespace
}  // namespace kw
