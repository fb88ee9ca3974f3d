// Oracle transactions over the statement stand-in: local transactions with
// their SET TRANSACTION statements, the local transaction id and
// savepoints; distributed ones in two phases through transaction handles;
// the refusal in Direct mode.
#include <gtest/gtest.h>

#include "RecordSetFixture.h"
#include "oracle/OraTransaction.h"

namespace kw::test {
namespace {

// The texts here must match what the transaction class sends character for character, since they
// serve as script keys and are also compared with the executed list. With the true argument Oracle
// opens a transaction if none exists and returns its id; without it the call only reports an
// existing one.
const std::string kCreateId = "begin  :result := sys.dbms_transaction.local_transaction_id(true); end;";
const std::string kReadId = "begin  :result := sys.dbms_transaction.local_transaction_id; end;";

// Scripts the server's answers for each statement these tests expect, so a transaction can run
// without a database. SetServerId decides which local id the server reports, and Calls reduces the
// recorded OCI transaction calls to their function names for comparing order.
class TransactionTest : public RecordSetTest {
 protected:
  void SetUp() override {
    RecordSetTest::SetUp();
    // Each option set in the tests below has its finished text here. In the READ ONLY text the
    // name it's mine appears as 'it''s mine', because a quote inside an Oracle literal is doubled.
    for (const std::string& text :
         {std::string("begin SET TRANSACTION READ ONLY NAME 'it''s mine'; end;"),
          std::string("begin SET TRANSACTION ISOLATION LEVEL SERIALIZABLE; end;"),
          std::string("begin SET TRANSACTION NAME 'n1'; end;"),
          std::string("begin SET TRANSACTION USE ROLLBACK SEGMENT rbs1 NAME 'n1'; end;"), std::string("SAVEPOINT sp1"),
          std::string("SAVEPOINT \"sp two\""), std::string("ROLLBACK TO SAVEPOINT sp1")}) {
      FakeScript s;
      s.StatementType = OCI_STMT_BEGIN;
      fake.AddScript(text, s);
    }
    SetServerId("7.21.3301");
  }
  // Can be called again in the middle of a test to change what the server reports. A null id
  // stands for a server with no open transaction.
  void SetServerId(const FakeCell& id) {
    FakeScript create;
    create.StatementType = OCI_STMT_BEGIN;
    // Creating an id yields one even when reading finds none, so a null id still gives 9.9.9 here,
    // while the read script below returns null.
    create.OutBinds[":result"] = id ? id : FakeCell("9.9.9");
    fake.AddScript(kCreateId, create);
    FakeScript read;
    read.StatementType = OCI_STMT_BEGIN;
    read.OutBinds[":result"] = id;
    fake.AddScript(kReadId, read);
  }
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (const auto& c : fake.TransactionCalls) calls.push_back(c.Function);
    return calls;
  }
};

TEST_F(TransactionTest, LocalStartIssuesOneStatementThenReadsItsId) {
  TOCITransaction t;
  t.AddConnection(connection.get());
  t.SetProp(prReadOnly, Variant(true));
  t.SetProp(prTransactionName, Variant(std::string("it's mine")));
  t.StartTransaction();
  // Pending work is committed first; then the one READ ONLY statement with
  // its NAME clause (the quote doubled), then the id.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Commit"}));
  // Exact equality also proves that nothing else was executed, and that the id is requested only
  // after SET TRANSACTION.
  EXPECT_EQ(fake.Executed,
            (std::vector<std::string>{"begin SET TRANSACTION READ ONLY NAME 'it''s mine'; end;", kCreateId}));
  EXPECT_TRUE(t.GetActive());
  EXPECT_EQ(t.LocalTransactionId, "7.21.3301");
  EXPECT_TRUE(t.GetInTransaction(false));
  t.Commit();
  EXPECT_FALSE(t.GetActive());
  EXPECT_EQ(t.LocalTransactionId, "");
  // The first Commit came from StartTransaction, the second from t.Commit.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Commit", "Commit"}));
  t.StartTransaction();
  t.Rollback();
  // Starting again adds its own Commit before the Rollback, so the third entry belongs to the
  // second start.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Commit", "Commit", "Commit", "Rollback"}));
}

// Runs one start per option set and compares the full statement list. Snapshot maps to
// SERIALIZABLE, and a name joins the rollback segment in a single statement. Read committed with
// neither name nor segment needs no SET TRANSACTION at all.
TEST_F(TransactionTest, LocalStatementsByOptions) {
  const struct {
    std::string name, segment;
    bool readOnly;
    TKwIsolationLevel level;
    std::vector<std::string> statements;
  } cases[] = {
      {"", "", false, ilSnapshot, {"begin SET TRANSACTION ISOLATION LEVEL SERIALIZABLE; end;"}},
      {"n1", "", false, ilReadCommitted, {"begin SET TRANSACTION NAME 'n1'; end;"}},
      {"n1", "rbs1", false, ilReadCommitted, {"begin SET TRANSACTION USE ROLLBACK SEGMENT rbs1 NAME 'n1'; end;"}},
      {"", "", false, ilReadCommitted, {}},
  };
  for (const auto& c : cases) {
    // The fake outlives each case, so the statements of the case before must be dropped first.
    fake.Executed.clear();
    TOCITransaction t;
    t.AddConnection(connection.get());
    t.TransactionName = c.name;
    t.RollbackSegment = c.segment;
    t.ReadOnly = c.readOnly;
    t.IsolationLevel = c.level;
    t.StartTransaction();
    std::vector<std::string> expected = c.statements;
    // The id is requested in every case, so the last row, with no statements of its own, still
    // executes exactly one.
    expected.push_back(kCreateId);
    EXPECT_EQ(fake.Executed, expected);
    t.Rollback();
  }
  TOCITransaction t;
  t.AddConnection(connection.get());
  t.IsolationLevel = ilRepeatableRead;
  try {
    t.StartTransaction();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unsupported transaction isolation level");
  }
  // A refused level must not leave the object marked active.
  EXPECT_FALSE(t.GetActive());
}

// Names never change what a statement does: a rollback segment or a
// savepoint is one identifier, quoted when it is no plain name and refused
// when it cannot be one.
TEST_F(TransactionTest, NamesAreSingleIdentifiers) {
  TOCIConnection second;
  second.CallStyle = kCallStyleOCI80;
  second.SetSvcCtx(fake.Lobs().SvcCtxOf(fake.Lobs().Home()));
  // Declared after second, so it is destroyed first and its pointer to that connection never
  // dangles.
  TOCITransaction t;
  t.AddConnection(connection.get());
  t.AddConnection(&second);
  t.Savepoint("sp1");
  t.Savepoint("sp two");
  t.RollbackToSavepoint("sp1");
  // A savepoint goes to every connection in the transaction: three calls over two connections make
  // six statements, in pairs. Only the name with a space gets quotes.
  EXPECT_EQ(fake.Executed, (std::vector<std::string>{"SAVEPOINT sp1", "SAVEPOINT sp1", "SAVEPOINT \"sp two\"",
                                                     "SAVEPOINT \"sp two\"", "ROLLBACK TO SAVEPOINT sp1",
                                                     "ROLLBACK TO SAVEPOINT sp1"}));
  fake.Executed.clear();
  // One name tries to close the quotes and add a statement, one is empty and one is too long at
  // 200 characters.
  for (const std::string& bad : {std::string("x\"; drop table t; --"), std::string(""), std::string(200, 'a')}) {
    EXPECT_THROW(t.Savepoint(bad), Exception) << bad;
    EXPECT_THROW(t.RollbackToSavepoint(bad), Exception) << bad;
  }
  TOCITransaction local;
  local.AddConnection(connection.get());
  local.RollbackSegment = "rbs1; commit";
  EXPECT_THROW(local.StartTransaction(), Exception);
  // The list was cleared before the bad names, so this shows that they and the bad segment were
  // refused before any statement was sent.
  EXPECT_TRUE(fake.Executed.empty());
  // Oracle has no statement to release a savepoint, so the call throws even for a valid name.
  EXPECT_THROW(t.ReleaseSavepoint("sp1"), Exception);
  second.SetSvcCtx(nullptr);
}

TEST_F(TransactionTest, InTransactionLooksAtTheServer) {
  TOCITransaction t;
  t.AddConnection(connection.get());
  // A transaction opened by plain SQL is found and taken over.
  EXPECT_FALSE(t.GetInTransaction(false));
  // The script has reported an id all along, yet the call with false ignored it because the object
  // was not active. Passing true asks the server and adopts the transaction it finds.
  EXPECT_TRUE(t.GetInTransaction(true));
  EXPECT_EQ(t.LocalTransactionId, "7.21.3301");
  // The server's transaction ended: the object follows.
  SetServerId(std::nullopt);
  // The object is active by now, so even with false the server is asked, and its null answer
  // clears the state and the id.
  EXPECT_FALSE(t.GetInTransaction(false));
  EXPECT_EQ(t.LocalTransactionId, "");
  // The create script would still answer 9.9.9 here, so a false result shows that the look does
  // not open a transaction itself.
  EXPECT_FALSE(t.GetInTransaction(true));
}

// The same object is started three times while connections are added, so each attempt gets past
// the previous check or meets another one first.
TEST_F(TransactionTest, StartChecks) {
  TOCITransaction t;
  try {
    t.StartTransaction();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "There are no connections in the transaction");
  }
  TOCIConnection idle;
  t.AddConnection(&idle);
  try {
    t.StartTransaction();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "One of the connections in the transaction is not active");
  }
  // With two connections the transaction counts as distributed. The idle one is still in the list,
  // so the new message shows that the name check comes before the session check.
  t.AddConnection(connection.get());
  try {
    t.StartTransaction();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot start distributed transaction without transaction name or XID");
  }
}

// A session that is gone holds nothing to commit or roll back; a branch
// whose session is gone is refused instead of being called.
TEST_F(TransactionTest, SessionThatIsGone) {
  // This transaction is never started, so both calls have to finish quietly without reaching OCI.
  TOCITransaction t;
  t.AddConnection(connection.get());
  connection->Disconnect();
  EXPECT_NO_THROW(t.Rollback());
  EXPECT_NO_THROW(t.Commit());
  EXPECT_FALSE(t.GetActive());
  EXPECT_TRUE(Calls().empty());
}

// Direct mode refuses distributed transactions and leaves nothing behind.
TEST_F(TransactionTest, DistributedIsRefusedInDirectMode) {
  TOCITransaction t;
  t.AddConnection(connection.get());
  // Setting a transaction id makes the transaction distributed even with a single connection.
  t.SetTransactionId({1, 2, 3});
  try {
    t.StartTransaction();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Distributed transactions are not supported in Direct mode");
  }
  EXPECT_FALSE(t.GetActive());
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(fake.LiveTransactions(), 0);
}

// Moves both connections to a client home, because the plain fixture's Direct mode refuses
// distributed transactions. Each connection becomes one branch, numbered in the order it was
// added.
class DistributedTest : public TransactionTest {
 protected:
  void SetUp() override {
    TransactionTest::SetUp();
    Attach(fake.Lobs().ClientHome(19000));
    second = std::make_unique<TOCIConnection>();
    second->CallStyle = kCallStyleOCI80;
    second->SetSvcCtx(fake.Lobs().SvcCtxOf(fake.Lobs().ClientHome(19000)));
    t.AddConnection(connection.get());
    t.AddConnection(second.get());
  }
  void TearDown() override {
    // The service context of second came from the fake in the base fixture, so second is released
    // before the base teardown runs.
    second.reset();
    TransactionTest::TearDown();
  }
  std::unique_ptr<TOCIConnection> second;
  TOCITransaction t;
};

TEST_F(DistributedTest, TwoBranchesByNameInTwoPhases) {
  t.TransactionName = "orders";
  t.Timeout = 60;
  t.StartTransaction();
  EXPECT_TRUE(t.GetActive());
  // One transaction handle is live per branch until the transaction ends.
  EXPECT_EQ(fake.LiveTransactions(), 2);
  ASSERT_EQ(fake.TransactionCalls.size(), 2u);
  for (const auto& c : fake.TransactionCalls) {
    EXPECT_EQ(c.Function, "Start");
    EXPECT_EQ(c.Flags, OCI_TRANS_NEW | OCI_TRANS_READWRITE);
    EXPECT_EQ(c.Timeout, 60u);
    EXPECT_EQ(c.Name, "orders");
  }
  EXPECT_NE(fake.TransactionCalls[0].SvcCtx, fake.TransactionCalls[1].SvcCtx);
  t.Commit();
  // Every branch must be prepared before the first one commits; otherwise a late refusal could
  // leave one branch committed and the other not.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Start", "Start", "Prepare", "Prepare", "Commit", "Commit"}));
  // Entry 4 is the first Commit, after two starts and two prepares. The flag marks it as the
  // second phase.
  EXPECT_EQ(fake.TransactionCalls[4].Flags, OCI_TRANS_TWOPHASE);
  EXPECT_FALSE(t.GetActive());
  EXPECT_EQ(fake.LiveTransactions(), 0);
  EXPECT_EQ(t.Branches[0].State, tsInactive);
}

// A branch with nothing to commit answers the prepare with status 1 and
// is finished without a commit.
TEST_F(DistributedTest, ReadOnlyBranchNeedsNoCommit) {
  t.TransactionName = "orders";
  t.ReadOnly = true;
  // The index selects the prepare call, so the first branch reports nothing to commit and the
  // second prepares normally.
  fake.PrepareStatus[0] = OCI_SUCCESS_WITH_INFO;
  t.StartTransaction();
  EXPECT_EQ(fake.TransactionCalls[0].Flags, OCI_TRANS_NEW | OCI_TRANS_READONLY);
  t.Commit();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Start", "Start", "Prepare", "Prepare", "Commit"}));
  // The only Commit carries the context of the second start, so the first branch was the one
  // skipped.
  EXPECT_EQ(fake.TransactionCalls[4].SvcCtx, fake.TransactionCalls[1].SvcCtx);
  EXPECT_EQ(fake.LiveTransactions(), 0);
}

TEST_F(DistributedTest, FailedPrepareRollsEveryBranchBack) {
  t.TransactionName = "orders";
  // The first branch is already prepared when the second fails, so both have to be rolled back.
  fake.PrepareStatus[1] = OCI_ERROR;
  t.StartTransaction();
  try {
    t.Commit();
    ADD_FAILURE();
  } catch (const EOraError& e) {
    // The caller gets the error of the failed prepare, even though the rollbacks run before Commit
    // returns.
    EXPECT_EQ(e.ErrorCode(), 2049);
  }
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Start", "Start", "Prepare", "Prepare", "Rollback", "Rollback"}));
  EXPECT_FALSE(t.GetActive());
  EXPECT_EQ(fake.LiveTransactions(), 0);
}

TEST_F(DistributedTest, BranchWhoseSessionIsGone) {
  t.TransactionName = "orders";
  t.StartTransaction();
  // Both branches started on live sessions, so the loss comes to light only in Commit, with the
  // same message that a start on an idle connection gives.
  second->Disconnect();
  try {
    t.Commit();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "One of the connections in the transaction is not active");
  }
}

TEST_F(DistributedTest, XidOfEveryBranch) {
  t.SetTransactionId({'g', 't', 'r', 'i', 'd'});
  t.SetBranchQualifier(0, {'b', '1'});
  t.SetBranchQualifier(1, {'b', '2', '2'});
  t.IsolationLevel = ilSnapshot;
  t.StartTransaction();
  ASSERT_EQ(fake.TransactionCalls.size(), 2u);
  // Snapshot isolation selects the serializable flag in place of the read-write one.
  EXPECT_EQ(fake.TransactionCalls[0].Flags, OCI_TRANS_NEW | OCI_TRANS_SERIALIZABLE);
  for (int i = 0; i < 2; ++i) {
    const std::string& xid = fake.TransactionCalls[static_cast<size_t>(i)].Xid;
    ASSERT_EQ(xid.size(), sizeof(TOraXid));
    TOraXid x;
    // The recorded xid is a string of raw bytes; copying it into a struct avoids alignment
    // trouble.
    std::memcpy(&x, xid.data(), sizeof x);
    EXPECT_EQ(x.FormatId, 0);
    EXPECT_EQ(x.TransactionIdLength, 5);
    EXPECT_EQ(x.BranchQualifierLength, i == 0 ? 2 : 3);
    // Data holds the transaction id followed directly by the qualifier, with the two lengths
    // marking the boundary: 5 + 2 bytes give gtridb1 and 5 + 3 give gtridb22. The length is passed
    // explicitly, so no terminator is needed.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(x.Data), 5 + static_cast<size_t>(x.BranchQualifierLength)),
              i == 0 ? "gtridb1" : "gtridb22");
  }
  t.Rollback();
  // A rollback goes straight to each branch without a prepare.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Start", "Start", "Rollback", "Rollback"}));
  EXPECT_EQ(fake.LiveTransactions(), 0);
  // Ids longer than 64 bytes are refused by name.
  t.SetTransactionId(TBytes(65, 'x'));
  try {
    t.StartTransaction();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TransactionId cannot contain more than 64 elements");
  }
  // The transaction id is made valid again so that the start gets as far as checking the
  // qualifier, which is one byte over the limit.
  t.SetTransactionId({'g'});
  t.SetBranchQualifier(1, TBytes(65, 'q'));
  try {
    t.StartTransaction();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "BranchQualifier cannot contain more than 64 elements");
  }
  EXPECT_FALSE(t.GetActive());
  EXPECT_EQ(fake.LiveTransactions(), 0);
}

// A branch that cannot start frees its handle; the branches started before
// it are rolled back, or detached when they were resumed.
TEST_F(DistributedTest, FailedStartUndoesTheStartedBranches) {
  t.TransactionName = "orders";
  // Starts are counted from zero, so 1 fails the second branch after the first has started.
  fake.FailTransStartAt = 1;
  EXPECT_THROW(t.StartTransaction(), EOraError);
  // The failed start is recorded too, but only the first branch is rolled back.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Start", "Start", "Rollback"}));
  EXPECT_FALSE(t.GetActive());
  EXPECT_EQ(fake.LiveTransactions(), 0);
  fake.TransactionCalls.clear();
  t.Resume = true;
  t.ResumeTimeout = 5;
  // The count runs on across attempts and is not reset by clearing the calls: the first attempt
  // used 0 and 1, so 3 is again the second branch.
  fake.FailTransStartAt = 3;
  EXPECT_THROW(t.StartTransaction(), EOraError);
  // A resumed branch holds work from before this start, so it is detached and stays available
  // rather than being rolled back.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Start", "Start", "Detach"}));
  EXPECT_EQ(fake.TransactionCalls[0].Flags, OCI_TRANS_RESUME | OCI_TRANS_READWRITE);
  // A resuming start passes ResumeTimeout to the call.
  EXPECT_EQ(fake.TransactionCalls[0].Timeout, 5u);
  EXPECT_EQ(fake.LiveTransactions(), 0);
}

}  // namespace
}  // namespace kw::test
