/*
 * Tests the base connection and transaction through fakes: numeric property codes, reuse of
 * internal commands and record sets, error handling with reconnects, and transaction state.
 * Properties pass down a chain of SetProp and GetProp overrides, and a code that is unknown at the
 * end raises an assertion. Internal objects are taken with a Get call and handed back with the
 * matching Release call, which keeps one for the next user. ProcessError lets the OnError handler
 * steer a reconnect loop through reference arguments, and ConnectLog shows the attempts.
 */
#include <gtest/gtest.h>

#include "Fakes.h"
#include "dataaccess/KwAccessConsts.h"

using namespace kw;
using namespace fake;

TEST(ConnectionProps, FrameworkCodes) {
  FakeConnection c;
  struct Case {
    int32_t code;
    Variant value;
  } cases[] = {
      {1, Variant("scott")},  {2, Variant("tiger")}, {3, Variant("srv")},     {5, Variant(true)},
      {22, Variant(3)},       {47, Variant(false)},  {50, Variant(true)},     {51, Variant("http://h/t")},
      {52, Variant("hu")},    {53, Variant("hp")},   {54, Variant(true)},     {55, Variant("proxy")},
      {56, Variant(8080)},    {57, Variant("pu")},   {58, Variant("pp")},     {59, Variant(2)},
      {60, Variant(false)},   {61, Variant(true)},   {62, Variant("ca.pem")}, {63, Variant("c.pem")},
      {64, Variant("k.pem")}, {65, Variant("AES")},  {66, Variant(true)},     {67, Variant(true)},
      {68, Variant(true)},    {69, Variant(true)},   {97, Variant(1)},
  };
  // All rows share one connection; each value is set and read back through the same code. The
  // checks after the loop look at the fields, to show that proxy and SSL codes reach their option
  // objects.
  for (const auto& k : cases) {
    EXPECT_TRUE(c.SetProp(k.code, k.value)) << k.code;
    Variant v;
    EXPECT_TRUE(c.GetProp(k.code, v)) << k.code;
    EXPECT_TRUE(VarEquals(v, k.value)) << k.code;
  }
  EXPECT_EQ(c.ProxyOptions->Port, 8080);
  EXPECT_EQ(c.SSLOptions->Key, "k.pem");
  EXPECT_EQ(c.TimeKind, tkUTC);
}

TEST(ConnectionProps, SetOnlyAndUnknownCodes) {
  FakeConnection c;
  Variant v;
  // Accepted and ignored: nothing changes.
  EXPECT_TRUE(c.SetProp(24, Variant(5)));
  EXPECT_THROW(c.GetProp(24, v), EAssertionFailed);
  // Code 16 can be written but not read, so its effect is checked on the ConvertEOL field.
  EXPECT_TRUE(c.SetProp(16, Variant(true)));
  EXPECT_TRUE(c.ConvertEOL);
  EXPECT_THROW(c.GetProp(16, v), EAssertionFailed);
  EXPECT_TRUE(c.SetProp(19, Variant(true)));
  EXPECT_THROW(c.GetProp(19, v), EAssertionFailed);
  // These codes are refused by the base connection, even where one of them has a meaning for
  // another class: 13 is refused by commands too.
  for (int32_t code : {6, 13, 18, 44, 49, 70, 85, 96, 1002, 50002}) {
    EXPECT_THROW(c.SetProp(code, Variant(1)), EAssertionFailed) << code;
  }
  EXPECT_TRUE(c.GetProp(26, v));
  EXPECT_EQ(VarToInt32(v), 0);
  EXPECT_TRUE(c.GetProp(35, v));
}

// A server class that handles its own code and passes the rest down.
class ServerConnection : public FakeConnection {
 public:
  // Returns true once its own code is handled. Everything else must go to the parent, or the
  // framework's codes would stop working on this class.
  bool SetProp(int32_t prop, const Variant& value) override {
    if (prop == 1043) {
      Direct = VarToBoolean(value);
      return true;
    }
    return FakeConnection::SetProp(prop, value);
  }
  bool Direct = false;
};

TEST(ConnectionProps, PassedDownTheChain) {
  ServerConnection c;
  EXPECT_TRUE(c.SetProp(1043, Variant(true)));
  EXPECT_TRUE(c.Direct);
  EXPECT_TRUE(c.SetProp(1, Variant("u")));  // the framework's code
  EXPECT_EQ(c.GetUsername(), "u");
  // A code no class of the chain knows: the assertion names the code and the unit.
  for (const bool set : {true, false}) {
    try {
      Variant v;
      if (set)
        c.SetProp(1044, Variant(1));
      else
        c.GetProp(1044, v);
      ADD_FAILURE();
    } catch (const EAssertionFailed& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.rfind("1044 (KwAccess, line ", 0), 0u) << text;
    }
  }
}

TEST(ConnectionCache, InternalCommandSlot) {
  FakeConnection c;
  std::unique_ptr<TKwCommand> a = c.GetInternalCommand();
  std::unique_ptr<TKwCommand> b = c.GetInternalCommand();
  // The raw address is kept because releasing the command clears the unique_ptr; it is compared
  // later to show that the same object comes back.
  TKwCommand* aRaw = a.get();
  EXPECT_EQ(a->GetConnection(), &c);
  c.ReleaseInternalCommand(a);
  EXPECT_EQ(a, nullptr);
  c.ReleaseInternalCommand(b);  // slot full: freed
  EXPECT_EQ(b, nullptr);
  std::unique_ptr<TKwCommand> again = c.GetInternalCommand();
  EXPECT_EQ(again.get(), aRaw);
  // Taking the command empties the slot, so two users cannot hold the same one.
  EXPECT_FALSE(c.HasCachedInternalCommand());
  std::unique_ptr<TKwCommand> none;
  // Releasing an empty pointer is allowed and does nothing harmful to the cache.
  c.ReleaseInternalCommand(none);
  c.ReleaseInternalCommand(again);
}

class PickyConnection : public FakeConnection {
 public:
  bool CanReuseInternalCommand(TKwCommand*) override { return false; }
};

TEST(ConnectionCache, RejectedCommandIsReplaced) {
  PickyConnection c;
  std::unique_ptr<TKwCommand> a = c.GetInternalCommand();
  TKwCommand* aRaw = a.get();
  c.ReleaseInternalCommand(a);
  std::unique_ptr<TKwCommand> b = c.GetInternalCommand();
  EXPECT_NE(b.get(), nullptr);
  // The refused command has left the slot and was not put back. Comparing addresses would prove
  // little, since a new object may be placed where the freed one was.
  EXPECT_FALSE(c.HasCachedInternalCommand());
  (void)aRaw;
}

TEST(ConnectionCache, ExecSQLReleasesOnEveryPath) {
  FakeConnection c;
  c.ExecSQL("DELETE FROM t");
  EXPECT_EQ(c.CommandLog.back(), "execute DELETE FROM t 1@0");
  EXPECT_TRUE(c.HasCachedInternalCommand());
  {
    // Arms the cached command and returns it, so that the next ExecSQL picks it up and fails.
    std::unique_ptr<TKwCommand> cmd = c.GetInternalCommand();
    static_cast<FakeCommand*>(cmd.get())->FailExecute = true;
    c.ReleaseInternalCommand(cmd);
  }
  EXPECT_THROW(c.ExecSQL("DELETE FROM t"), Exception);
  // The command is back in the slot although execution threw, so a failed statement does not cost
  // the cached object.
  EXPECT_TRUE(c.HasCachedInternalCommand());
}

TEST(ConnectionCache, OpenRecordSetWithoutRows) {
  FakeConnection c;
  std::unique_ptr<TKwRecordSet> rs = c.GetInternalRecordSet();
  auto* fake = static_cast<FakeRecordSet*>(rs.get());
  // Columns without rows make the query succeed with an empty result. The record set is prepared
  // while checked out and then cached, so OpenRecordSet works with this one.
  fake->Columns = {{"A", dtInt32, 0, 0}};
  Variant v;
  EXPECT_TRUE(rs->GetProp(12, v));
  EXPECT_TRUE(VarToBoolean(v));  // internal record sets fetch all
  c.ReleaseInternalRecordSet(rs);
  // For an empty result the caller gets null and has nothing to release; the record set has
  // already gone back to the slot.
  EXPECT_EQ(c.OpenRecordSet("SELECT a FROM t"), nullptr);
  EXPECT_TRUE(c.HasCachedInternalRecordSet());
  // With rows the open record set is handed to the caller.
  rs = c.GetInternalRecordSet();
  fake = static_cast<FakeRecordSet*>(rs.get());
  fake->Rows = {{Variant(1)}, {Variant(2)}};
  c.ReleaseInternalRecordSet(rs);
  std::unique_ptr<TKwRecordSet> open = c.OpenRecordSet("SELECT a FROM t");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->GetRecordCount(), 2);
  // With rows the caller owns the open record set and hands it back when done.
  c.ReleaseInternalRecordSet(open);
}

TEST(Connection, DefaultsAndAssign) {
  FakeConnection a, b;
  EXPECT_FALSE(a.GetConnected());
  EXPECT_TRUE(a.IsValid);
  EXPECT_TRUE(a.OwnsSession);
  EXPECT_TRUE(a.Option47);
  EXPECT_EQ(a.TimeKind, tkLocal);
  // Off in the framework's base; a server's connection switches it on.
  EXPECT_FALSE(a.AutoCommit);
  // The base connection creates no object for code 35 and throws instead.
  EXPECT_THROW(a.CreateObject(35), Exception);
  a.SetProp(1, Variant("u"));
  a.SetProp(2, Variant("p"));
  a.SetProp(3, Variant("s"));
  a.SetProp(27, Variant(true));
  a.SetProp(47, Variant(false));
  a.SetProp(56, Variant(1080));
  // Assign carries over login data, plain options and the nested proxy options, including values
  // that differ from their defaults, such as Option47.
  b.Assign(&a);
  EXPECT_EQ(b.GetUsername(), "u");
  EXPECT_EQ(b.GetPassword(), "p");
  EXPECT_EQ(b.GetServer(), "s");
  EXPECT_TRUE(b.NumberAsScaledBCD);
  EXPECT_FALSE(b.Option47);
  EXPECT_EQ(b.ProxyOptions->Port, 1080);
  // The internal transaction lists its connection as soon as it is asked for.
  EXPECT_EQ(a.GetInternalTransaction()->Connections.GetItem(0), &a);
  EXPECT_THROW(a.ReturnToPool(), EAssertionFailed);
  a.SetConnected(true);
  EXPECT_TRUE(a.GetConnected());
  a.SetConnected(false);
  EXPECT_FALSE(a.GetConnected());
}

// ---------------------------------------------------------------- failover

TEST(Failover, NoHandlerNothingRetried) {
  FakeConnection c;
  bool fail = true;
  // Without an OnError handler the fail flag stays as passed and no reconnect is tried.
  c.ProcessError(Exception("lost"), fail);
  EXPECT_TRUE(fail);
  EXPECT_TRUE(c.ConnectLog.empty());
}

TEST(Failover, ReconnectWithTemporaryTimeoutAndConnectionLost) {
  FakeConnection c;
  c.Connect("");
  // Drops the entry of the first connect, so that the log holds only what ProcessError does.
  c.ConnectLog.clear();
  c.FailConnect = 1;
  std::vector<int32_t> attempts;
  bool lostSawConnected = false;
  // Attempt 0 reports the original error and attempt 1 the failed reconnect. Reconnect is a
  // reference, so setting it to false ends the loop.
  c.OnError = [&](const std::exception&, bool&, bool& reconnect, bool&, int32_t attempt, TConnLostCause&) {
    attempts.push_back(attempt);
    reconnect = attempt == 0;  // give up after the first failed attempt
  };
  c.OnConnectionLost = [&] { lostSawConnected = c.GetConnected(); };
  bool fail = true;
  c.ProcessError(Exception("lost"), fail);
  EXPECT_EQ(attempts, (std::vector<int32_t>{0, 1}));
  // The disconnect runs with a time-out of 1, and the normal 30 is back before the connect starts.
  EXPECT_EQ(c.ConnectLog, (Log{"disconnect timeout=1", "connect timeout=30"}));
  EXPECT_EQ(c.Timeout, 30);
  // OnConnectionLost is called while GetConnected still answers true; the connection counts as
  // closed only afterwards.
  EXPECT_TRUE(lostSawConnected);
  EXPECT_FALSE(c.GetConnected());
  EXPECT_FALSE(c.InProcessError);
  EXPECT_TRUE(fail);
}

TEST(Failover, SuccessfulReconnectWithReexecuteRaisesFailOver) {
  FakeConnection c;
  c.Connect("");
  int afterReconnect = 0;
  c.OnAfterReconnect = [&] { ++afterReconnect; };
  c.OnError = [](const std::exception&, bool& fail, bool& reconnect, bool& reexecute, int32_t, TConnLostCause& cause) {
    reconnect = true;
    reexecute = true;
    fail = false;
    cause = clApply;
  };
  bool fail = true;
  // A successful reconnect with reexecute set does not return normally: it throws EFailOver with
  // the cause chosen by the handler, which tells the caller to run its work again.
  try {
    c.ProcessError(Exception("lost"), fail);
    FAIL();
  } catch (const EFailOver& e) {
    EXPECT_EQ(e.ConnLostCause, clApply);
    EXPECT_EQ(std::string(e.what(), 1), std::string(1, '\0'));
  }
  EXPECT_EQ(afterReconnect, 1);
  EXPECT_TRUE(c.Reconnected);
  EXPECT_FALSE(fail);
}

TEST(Failover, KeepsTryingUntilConnected) {
  FakeConnection c;
  c.FailConnect = 3;
  int calls = 0;
  c.OnError = [&](const std::exception&, bool&, bool& reconnect, bool&, int32_t attempt, TConnLostCause&) {
    ++calls;
    // The flag arrives as false on the first call and then keeps the handler's last answer, so
    // from attempt 1 on it is already true.
    EXPECT_EQ(reconnect, attempt > 0);
    reconnect = true;
  };
  bool fail = true;
  c.ProcessError(Exception("lost"), fail);
  // Three connects fail and the fourth succeeds. The handler is called for the original error and
  // for each of the three failures, four times in all.
  EXPECT_EQ(calls, 4);
  EXPECT_TRUE(c.GetConnected());
}

TEST(Failover, HandlerExceptionPropagates) {
  FakeConnection c;
  c.OnError = [](const std::exception&, bool&, bool&, bool&, int32_t, TConnLostCause&) {
    throw Exception("handler");
  };
  bool fail = true;
  EXPECT_THROW(c.ProcessError(Exception("lost"), fail), Exception);
  // The busy flag must be cleared even when the handler throws, or it would stay set after the
  // error has left.
  EXPECT_FALSE(c.InProcessError);
}

// ---------------------------------------------------------------- transaction

TEST(Transaction, BaseBehaviour) {
  Log log;
  FakeTransaction t(&log);
  FakeConnection c1;
  // A connection is listed once: adding it again or removing it twice returns false and changes
  // nothing.
  EXPECT_TRUE(t.AddConnection(&c1));
  EXPECT_FALSE(t.AddConnection(&c1));
  EXPECT_EQ(t.Connections.Count(), 1);
  EXPECT_TRUE(t.RemoveConnection(&c1));
  EXPECT_FALSE(t.RemoveConnection(&c1));
  Variant v;
  t.SetProp(22, Variant(2));
  t.GetProp(22, v);
  EXPECT_EQ(VarToInt32(v), 2);
  t.SetProp(23, Variant(true));
  EXPECT_TRUE(t.ReadOnly);
  // Transactions have their own set of codes; 5, which is auto-commit on a connection, is refused
  // here.
  EXPECT_THROW(t.SetProp(5, Variant(1)), EAssertionFailed);
  EXPECT_THROW(t.GetProp(24, v), EAssertionFailed);
  t.CheckInactive();
  EXPECT_THROW(t.CheckActive(), Exception);
  t.StartTransaction();
  try {
    t.CheckInactive();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Can't perform operation on active transaction");
  }
  // The transaction is active at this point, so these two calls throw because the operations are
  // not available, not because of its state.
  EXPECT_THROW(t.CommitRetaining(), Exception);
  EXPECT_THROW(t.ReleaseSavepoint("x"), Exception);
  // Reset leaves the transaction inactive without a commit or rollback call from the test.
  t.Reset();
  EXPECT_FALSE(t.GetActive());
}

TEST(Transaction, SavepointUnsupportedInBase) {
  // Overrides nothing, so the base answers itself: a savepoint is reported as unsupported by an
  // Exception, while starting raises an assertion.
  struct Base : TKwTransaction {
  } t;
  try {
    t.Savepoint("s");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Operation is not supported by the database");
  }
  EXPECT_THROW(t.StartTransaction(), EAssertionFailed);
}

TEST(Transaction, AssignConnect) {
  Log log;
  FakeTransaction a(&log), b(&log);
  // The target takes over the source's active state. NativeTransaction ends up as the opposite:
  // true after an inactive source, false after an active one.
  b.AssignConnect(&a);
  EXPECT_FALSE(b.Active);
  EXPECT_TRUE(b.NativeTransaction);
  a.StartTransaction();
  b.AssignConnect(&a);
  EXPECT_TRUE(b.Active);
  EXPECT_FALSE(b.NativeTransaction);
}
