// The alerter against the test server in every mode: DBMS_ALERT events from
// another session delivered on the main thread after the commit, own
// alerts held back, time-outs and pauses, pipes of several items, names
// that need quoting, and stopping that neither hangs nor touches the
// user's transaction.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "OraModes.h"
#include "OraServerFixture.h"
#include "base/KwErrors.h"
#include "base/KwModuleInfo.h"
#include "dataaccess/KwPropCodes.h"
#include "oracle/OraAlerter.h"
#include "oracle/OraCommand.h"
#include "oracle/OraConnection.h"
#include "oracle/OraPropCodes.h"

namespace kw::test {
namespace {

using Clock = std::chrono::steady_clock;

struct Received {
  std::string Name, Message;
  bool OnMainThread;
};

class OraAlerterServerTest : public OraServerTest {
 protected:
  void SetUp() override {
    OraServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Open(connection_, true);
    Open(other_, false);
  }
  void TearDown() override {
    for (auto& a : alerters_) a.reset();
    other_.Disconnect();
    OraServerTest::TearDown();
  }

  static int32_t Count(TOCIConnection& c, const std::string& from) {
    TOCICommand command;
    command.SetConnection(&c);
    command.SetSQL("begin select count(*) into :n from " + from + "; end;");
    TParamDesc* n = command.Params.ParamByName("n");
    n->SetParamType(pdOutput);
    n->SetDataType(dtInt32);
    command.Execute();
    return VarToInt32(n->GetValue());
  }

  // An alerter on the user connection recording what it receives.
  TOCIAlerter& Listener(std::vector<std::string> names, TEventType type = _etAlert) {
    alerters_.push_back(std::make_unique<TOCIAlerter>());
    TOCIAlerter& a = *alerters_.back();
    a.SetConnection(&connection_);
    a.EventNames = std::move(names);
    a.EventType = type;
    a.OnEvent = [this](const std::string& name, const std::string& message) {
      received_.push_back({name, message, IsMainThread()});
    };
    return a;
  }
  // An alerter on the other session, for sending.
  TOCIAlerter& Sender(const std::string& name, TEventType type = _etAlert) {
    alerters_.push_back(std::make_unique<TOCIAlerter>());
    TOCIAlerter& a = *alerters_.back();
    a.SetConnection(&other_);
    a.EventNames = {name};
    a.EventType = type;
    return a;
  }

  // Serves synchronised calls on the main thread until done() or ms pass.
  static bool Pump(uint32_t ms, const std::function<bool()>& done = [] { return false; }) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      if (done()) return true;
      CheckSynchronize(10);
    }
    return done();
  }
  bool PumpFor(size_t events, uint32_t ms) {
    return Pump(ms, [&] { return received_.size() >= events; });
  }

  TOCIConnection other_;  // a second session, not auto-committing
  std::vector<std::unique_ptr<TOCIAlerter>> alerters_;
  std::vector<Received> received_;
};


TEST_P(OraAlerterServerTest, AnAlertArrivesAfterTheCommitOnTheMainThread) {
  const std::string ev = Name("al_commit");
  TOCIAlerter& a = Listener({ev});
  a.Start();
  EXPECT_TRUE(a.GetActive());
  TOCIAlerter& s = Sender(ev);
  s.AutoCommit = false;
  s.SendEvent(ev, "hello");
  EXPECT_FALSE(PumpFor(1, 600)) << "delivered before the commit";
  const auto committed = Clock::now();
  Run(other_, "COMMIT");
  ASSERT_TRUE(PumpFor(1, 1000)) << "no alert within 1 s of the commit";
  EXPECT_LT(Clock::now() - committed, std::chrono::milliseconds(1000));
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].Name, ev);
  EXPECT_EQ(received_[0].Message, "hello");
  EXPECT_TRUE(received_[0].OnMainThread);
  a.Stop();
  EXPECT_FALSE(a.GetActive());
}

// The own alert is held back once; the same text from another session
// afterwards is delivered.
TEST_P(OraAlerterServerTest, OwnAlertsAreHeldBackWhenAsked) {
  const std::string ev = Name("al_own");
  TOCIAlerter& a = Listener({ev});
  a.DeliverOwnAlerts = false;
  a.Start();
  a.SendEvent(ev, "mine");
  Pump(700);
  EXPECT_TRUE(received_.empty()) << received_[0].Message;
  EXPECT_EQ(a.GetLastOwnMessage(), TOCIAlerter::kBlankMessage);
  Sender(ev).SendEvent(ev, "mine");
  Run(other_, "COMMIT");
  ASSERT_TRUE(PumpFor(1, 3000));
  EXPECT_EQ(received_[0].Message, "mine");
  a.Stop();
}

// Names are bound, never spliced: a quote works, and a name made to end
// the call and run a statement of its own is only a name.
TEST_P(OraAlerterServerTest, EventNamesAreBound) {
  const std::string quoted = Name("o'brien");
  const std::string table = Name("al_inj");
  const std::string crafted = "x'); execute immediate 'create table " + table + " (a number)'; dbms_alert.remove('x";
  TOCIAlerter& a = Listener({quoted, crafted});
  a.Start();
  Sender(quoted).SendEvent(quoted, "q");
  Run(other_, "COMMIT");
  ASSERT_TRUE(PumpFor(1, 3000));
  EXPECT_EQ(received_[0].Name, quoted);
  EXPECT_EQ(received_[0].Message, "q");
  a.Stop();
  EXPECT_EQ(Count(connection_, "user_tables where table_name = upper('" + table + "')"), 0);
}

TEST_P(OraAlerterServerTest, StartWithoutNamesSendsNothing) {
  TOCIAlerter& a = Listener({});
  ClearPreparedTexts(GetParam());
  EXPECT_THROW(a.Start(), Exception);
  EXPECT_EQ(PreparedTexts(GetParam()), "");
  EXPECT_FALSE(a.GetActive());
}

// Timeout 1 without a handler ends listening; a handler continues it; an
// interval pauses and waits again.
TEST_P(OraAlerterServerTest, TimeoutAndInterval) {
  const std::string ev = Name("al_time");
  {
    TOCIAlerter& a = Listener({ev});
    a.Timeout = 1;
    a.Start();
    EXPECT_TRUE(Pump(4000, [&] { return !a.GetActive(); })) << "the listener went on after its time-out";
    EXPECT_EQ(a.ListenError(), nullptr);
    a.Stop();
  }
  {
    TOCIAlerter& a = Listener({ev});
    a.Timeout = 1;
    int asked = 0;
    a.OnTimeOut = [&asked](bool& proceed) { proceed = ++asked < 3; };
    const auto start = Clock::now();
    a.Start();
    EXPECT_TRUE(Pump(8000, [&] { return !a.GetActive(); }));
    EXPECT_EQ(asked, 3);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(2900));
    a.Stop();
  }
  {
    TOCIAlerter& a = Listener({ev});
    a.Timeout = 1;
    a.Interval = 1;
    std::vector<Clock::time_point> asked;
    a.OnTimeOut = [&asked](bool& proceed) {
      asked.push_back(Clock::now());
      proceed = false;
    };
    a.Start();
    Pump(4500);
    EXPECT_TRUE(a.GetActive());
    a.Stop();
    ASSERT_GE(asked.size(), 2u);
    // one second of waiting plus one of pause between two time-outs
    EXPECT_GE(asked[1] - asked[0], std::chrono::milliseconds(1900));
  }
}

// Stop sends nothing on the user's session: pending work there stays
// pending, and no wake-up message is left in the pipe.
TEST_P(OraAlerterServerTest, StopLeavesTheUsersTransactionAlone) {
  const std::string table = Name("al_tx");
  Run(connection_, "CREATE TABLE " + table + " (a NUMBER)");
  connection_.SetProp(prAutoCommit, Variant(false));
  Run(connection_, "INSERT INTO " + table + " VALUES (1)");
  for (TEventType type : {_etAlert, _etPipe}) {
    TOCIAlerter& a = Listener({Name("al_tx_ev")}, type);
    a.AutoCommit = false;
    a.Start();
    a.Stop();
  }
  Run(connection_, "ROLLBACK");
  EXPECT_EQ(Count(connection_, table), 0) << "Stop committed the user's insert";
  TOCICommand receive;
  receive.SetConnection(&other_);
  receive.SetSQL("begin :s := DBMS_PIPE.Receive_Message(:p, 0); end;");
  receive.Params.ParamByName("s")->SetParamType(pdOutput);
  receive.Params.ParamByName("s")->SetDataType(dtInt32);
  receive.Params.ParamByName("p")->SetValue(Variant(Name("al_tx_ev")));
  receive.Execute();
  EXPECT_EQ(VarToInt32(receive.Params.ParamByName("s")->GetValue()), 1) << "a message was left in the pipe";
  connection_.SetProp(prAutoCommit, Variant(true));
  Run(connection_, "DROP TABLE " + table);
}

// The listener waits inside a synchronised call nobody serves; Stop
// serves it and returns.
TEST_P(OraAlerterServerTest, StopServesAnEventWaitingForTheMainThread) {
  const std::string ev = Name("al_sync");
  TOCIAlerter& a = Listener({ev});
  a.Start();
  Sender(ev).SendEvent(ev, "late");
  Run(other_, "COMMIT");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto start = Clock::now();
  a.Stop();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3000));
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].Message, "late");
}

// An error that ends the listener shows in the state and comes out of Stop.
TEST_P(OraAlerterServerTest, AnErrorEndingTheListenerIsReported) {
  const std::string ev = Name("al_err");
  TOCIAlerter& a = Listener({ev});
  a.OnEvent = [](const std::string&, const std::string&) { throw Exception("handler failed"); };
  a.Start();
  Sender(ev).SendEvent(ev, "x");
  Run(other_, "COMMIT");
  EXPECT_TRUE(Pump(3000, [&] { return !a.GetActive(); }));
  EXPECT_NE(a.ListenError(), nullptr);
  try {
    a.Stop();
    ADD_FAILURE() << "Stop did not report the listener's error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "handler failed");
  }
  EXPECT_FALSE(a.GetActive());
}

// "sid,serial" of a connection's session, as ALTER SYSTEM KILL SESSION
// names it.
std::string SessionName(TOCIConnection& c) {
  TOCICommand command;
  command.SetConnection(&c);
  command.SetSQL("begin select sid, serial# into :sid, :serial from v$session; end;");
  for (const char* name : {"sid", "serial"}) {
    command.Params.ParamByName(name)->SetParamType(pdOutput);
    command.Params.ParamByName(name)->SetDataType(dtInt32);
  }
  command.Execute();
  return std::to_string(VarToInt32(command.Params.ParamByName("sid")->GetValue())) + "," +
         std::to_string(VarToInt32(command.Params.ParamByName("serial")->GetValue()));
}

// The listener's session is killed from another session: the listener
// ends, Active and GetActive both say so, and Start listens again on a
// new session.
TEST_P(OraAlerterServerTest, ARestartAfterTheListenersSessionWasKilledListensAgain) {
  const std::string ev = Name("al_killed");
  TOCIAlerter& a = Listener({ev});
  std::string victim;
  a.OnEvent = [&](const std::string& name, const std::string& message) {
    received_.push_back({name, message, IsMainThread()});
    // the listener waits for this handler: its session is free meanwhile
    if (victim.empty()) victim = SessionName(*a.GetListenConnection());
  };
  a.Start();
  Sender(ev).SendEvent(ev, "before");
  Run(other_, "COMMIT");
  ASSERT_TRUE(PumpFor(1, 3000));
  ASSERT_FALSE(victim.empty());
  EXPECT_NE(victim, SessionName(connection_));
  Run(other_, "ALTER SYSTEM KILL SESSION '" + victim + "'");
  ASSERT_TRUE(Pump(10000, [&] { return !a.GetActive(); })) << "the listener outlived its session";
  EXPECT_FALSE(a.Active);
  EXPECT_NE(a.ListenError(), nullptr);

  a.Start();
  EXPECT_TRUE(a.Active);
  EXPECT_TRUE(a.GetActive());
  EXPECT_EQ(a.ListenError(), nullptr);
  Sender(ev).SendEvent(ev, "after");
  Run(other_, "COMMIT");
  ASSERT_TRUE(PumpFor(2, 3000)) << "nothing listens after the restart";
  EXPECT_EQ(received_[1].Name, ev);
  EXPECT_EQ(received_[1].Message, "after");
  a.Stop();
  EXPECT_FALSE(a.Active);
  EXPECT_FALSE(a.GetActive());
}

// Stop from inside the handler would wait for itself: it is refused.
TEST_P(OraAlerterServerTest, StopInsideTheHandlerIsRefused) {
  const std::string ev = Name("al_inner");
  TOCIAlerter& a = Listener({ev});
  std::string refused;
  a.OnEvent = [&](const std::string&, const std::string&) {
    try {
      a.Stop();
    } catch (const Exception& e) {
      refused = e.Message();
    }
  };
  a.Start();
  Sender(ev).SendEvent(ev, "x");
  Run(other_, "COMMIT");
  EXPECT_TRUE(Pump(3000, [&] { return !refused.empty(); }));
  EXPECT_EQ(refused, "The alerter cannot be stopped from inside its event handler");
  EXPECT_TRUE(a.GetActive());
  a.Stop();
  EXPECT_FALSE(a.GetActive());
}

TEST_P(OraAlerterServerTest, StartStopCyclesLeaveNothingBehind) {
  const std::string ev = Name("al_cycle");
  TOCIAlerter& a = Listener({ev});
  for (int i = 0; i < 3; ++i) {
    a.Start();
    Sender(ev).SendEvent(ev, "m" + std::to_string(i));
    Run(other_, "COMMIT");
    ASSERT_TRUE(PumpFor(static_cast<size_t>(i + 1), 3000)) << i;
    a.Stop();
    EXPECT_EQ(received_.back().Message, "m" + std::to_string(i));
    // the user's and the other session only
    EXPECT_EQ(LeftOverHandles(GetParam()).Sessions, 2) << i;
  }
}

TEST_P(OraAlerterServerTest, APipeMessageOfThreeItemsGivesThreeEvents) {
  const std::string pipe = Name("al_pipe");
  TOCIAlerter& a = Listener({pipe}, _etPipe);
  a.Start();
  const Variant date = Variant::FromDate(44197.5);  // 2021-01-01 12:00
  TOCICommand send;
  send.SetConnection(&other_);
  send.SetSQL(
      "begin DBMS_PIPE.Pack_Message(:n); DBMS_PIPE.Pack_Message(:s); DBMS_PIPE.Pack_Message(:d); "
      ":r := DBMS_PIPE.Send_Message(:p); end;");
  send.Params.ParamByName("n")->SetValue(Variant(42.5));
  send.Params.ParamByName("s")->SetValue(Variant("abc"));
  send.Params.ParamByName("d")->SetDataType(dtDateTime);
  send.Params.ParamByName("d")->SetValue(date);
  send.Params.ParamByName("r")->SetParamType(pdOutput);
  send.Params.ParamByName("r")->SetDataType(dtInt32);
  send.Params.ParamByName("p")->SetValue(Variant(pipe));
  send.Execute();
  ASSERT_EQ(VarToInt32(send.Params.ParamByName("r")->GetValue()), 0);
  ASSERT_TRUE(PumpFor(3, 3000));
  Pump(200);
  ASSERT_EQ(received_.size(), 3u);
  for (const Received& r : received_) EXPECT_EQ(r.Name, pipe);
  EXPECT_EQ(received_[0].Message, "42.5");
  EXPECT_EQ(received_[1].Message, "abc");
  EXPECT_EQ(received_[2].Message, "2021-01-01 12:00:00");
  // a text sent through the alerter itself
  Sender(pipe, _etPipe).SendEvent(pipe, "via alerter");
  ASSERT_TRUE(PumpFor(4, 3000));
  EXPECT_EQ(received_[3].Message, "via alerter");
  a.Stop();
}

INSTANTIATE_TEST_SUITE_P(Modes, OraAlerterServerTest, ::testing::ValuesIn(AllModes()), ModeName);

}  // namespace
}  // namespace kw::test
