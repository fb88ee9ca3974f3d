/*
 * Tests how a command turns SQL text into rewritten text, parameters and a statement type, how it
 * answers numeric property codes, and how it runs a batch of rows. Parsing goes through SetSQL or
 * ParseSQL, and the results are read from FinalSQL, Params and ParamsInfo. Batch tests obtain
 * their command from a fake connection, whose CommandLog and TransLog record executions and
 * transaction steps as text, so order is checked by comparing logs. A batch needs its SQL set
 * first, because the parameter that receives the value count comes from parsing.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Fakes.h"
#include "dataaccess/KwAccessConsts.h"

using namespace kw;
using namespace fake;

namespace {

// One row of the parsing table. The names are in marker order, so names[i] belongs to the i-th
// question mark in finalSql.
struct ParseCase {
  const char* sql;
  const char* finalSql;
  std::vector<std::string> names;
  TParsedSQLType type;
};

}  // namespace

// Named markers become a question mark and keep their name, while a bare marker is named p plus
// its zero-based position. Colons in quotes, comments, casts (a::int) and assignments (x := 1) are
// left alone, and so is "?.". Quoting a name allows spaces in it, and the keyword in :from comes
// back as FROM. The first row has neither a colon nor a question mark and stays qtUnparsed.
TEST(CommandParse, MarkerTable) {
  const ParseCase cases[] = {
      {"SELECT 1 FROM dual", "SELECT 1 FROM dual", {}, qtUnparsed},
      {"INSERT INTO t VALUES (?, ?)", "INSERT INTO t VALUES (?, ?)", {"p0", "p1"}, qtInsert},
      {"UPDATE t SET a = :a WHERE b = :b RETURNING c INTO :c", "UPDATE t SET a = ? WHERE b = ? RETURNING c INTO ?",
       {"a", "b", "c"}, qtUpdate},
      {"SELECT * FROM t WHERE x = :\"My Name\"", "SELECT * FROM t WHERE x = ?", {"My Name"}, qtSelect},
      {"SELECT a::int FROM t", "SELECT a::int FROM t", {}, qtSelect},
      {"SELECT ':x', \"a:b\" /* :c */ FROM t -- :d\n", "SELECT ':x', \"a:b\" /* :c */ FROM t -- :d\n", {}, qtSelect},
      {"BEGIN x := 1; END;", "BEGIN x := 1; END;", {}, qtUnknown},
      {"SELECT : FROM t", "SELECT ? FROM t", {"p0"}, qtSelect},
      {"SELECT :1abc, :2 FROM t", "SELECT ?, ? FROM t", {"1abc", "2"}, qtSelect},
      {"DELETE FROM t WHERE a = :from", "DELETE FROM t WHERE a = ?", {"FROM"}, qtDelete},
      {"SELECT * FROM f(:a,:b)", "SELECT * FROM f(?,?)", {"a", "b"}, qtSelect},
      {"SELECT :@x FROM t", "SELECT ? FROM t", {"@x"}, qtSelect},
      {"SELECT a ?. b FROM t", "SELECT a ?. b FROM t", {}, qtSelect},
      {"WITH q AS (SELECT 1 FROM t) SELECT * FROM q WHERE a = ?", "WITH q AS (SELECT 1 FROM t) SELECT * FROM q WHERE a = ?",
       {"p0"}, qtSelect},
  };
  for (const auto& c : cases) {
    FakeCommand cmd;
    cmd.SetSQL(c.sql);
    EXPECT_EQ(cmd.FinalSQL, c.finalSql) << c.sql;
    EXPECT_EQ(cmd.UserSQL, c.sql);
    // These two checks stop the test on a mismatch, since the loop below indexes both lists by the
    // expected count.
    ASSERT_EQ(cmd.Params.Count(), static_cast<int32_t>(c.names.size())) << c.sql;
    ASSERT_EQ(cmd.ParamsInfo.Count(), static_cast<int32_t>(c.names.size())) << c.sql;
    for (size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(cmd.Params.Items(static_cast<int32_t>(i))->GetName(), c.names[i]) << c.sql;
      const TNvParamInfo& info = cmd.ParamsInfo.Items(static_cast<int32_t>(i));
      EXPECT_EQ(info.Param, cmd.Params.Items(static_cast<int32_t>(i)));
      // Positions count from one. In "SELECT ?, ? FROM t" the first marker is at index 7, so
      // StartPosition is 8 and EndPosition, one past the marker, is 9.
      EXPECT_EQ(cmd.FinalSQL[static_cast<size_t>(info.StartPosition - 1)], '?') << c.sql;
      EXPECT_EQ(info.EndPosition, info.StartPosition + 1);
    }
    EXPECT_EQ(cmd.ParsedSQLType, c.type) << c.sql;
  }
}

TEST(CommandParse, ReturningNeedsDialectSupport) {
  // The second constructor argument tells the fake whether it supports RETURNING. The same UPDATE
  // text is then classed as qtUpdate by one command and qtUpdateReturning by the other.
  FakeCommand plain(nullptr, false), returning(nullptr, true);
  const char* sql = "UPDATE t SET a = :a WHERE b = :b RETURNING c INTO :c";
  plain.SetSQL(sql);
  returning.SetSQL(sql);
  EXPECT_EQ(plain.ParsedSQLType, qtUpdate);
  EXPECT_EQ(returning.ParsedSQLType, qtUpdateReturning);
  returning.SetSQL("INSERT INTO t VALUES (:a) RETURNING id INTO :id");
  EXPECT_EQ(returning.ParsedSQLType, qtInsertReturning);
}

TEST(CommandParse, RenamePrefixWithoutParams) {
  FakeCommand cmd;
  // With no parameter list and ":" as prefix, the text is rewritten but nothing is collected. The
  // number in a generated name counts all markers, so the bare one after :a becomes :p1, not :p0.
  EXPECT_EQ(cmd.ParseSQL("SELECT :a, ? FROM t", nullptr, ":"), "SELECT :a, :p1 FROM t");
  EXPECT_EQ(cmd.Params.Count(), 0);
}

TEST(CommandParse, DuplicateNamesGiveTwoParams) {
  FakeCommand cmd;
  cmd.SetSQL("SELECT * FROM t WHERE a = :x OR b = :x");
  // Parameters follow markers, not distinct names, so a caller has to fill both entries for :x.
  EXPECT_EQ(cmd.Params.Count(), 2);
}

TEST(CommandParse, ParamCheckOffReusesExistingParams) {
  FakeCommand cmd;
  cmd.SetSQL("SELECT :a, :b FROM t");
  TParamDesc* first = cmd.Params.Items(0);
  // With property 7 off, SetSQL keeps the parameters it finds and ties markers to them by
  // position: :x gets the parameter made for :a. The third marker has no partner, so its Param is
  // null and readers of ParamsInfo must expect that.
  cmd.SetProp(7, Variant(false));
  cmd.SetSQL("SELECT :x, :y, :z FROM t");
  EXPECT_EQ(cmd.Params.Count(), 2);
  EXPECT_EQ(cmd.ParamsInfo.Items(0).Param, first);
  EXPECT_EQ(cmd.ParamsInfo.Items(2).Param, nullptr);
  // Switching the check on re-parses the text.
  cmd.SetProp(7, Variant(true));
  EXPECT_EQ(cmd.Params.Count(), 3);
  EXPECT_EQ(cmd.Params.Items(2)->GetName(), "z");
  cmd.SetProp(7, Variant(true));  // unchanged: nothing happens
  EXPECT_EQ(cmd.Params.Count(), 3);
}

TEST(CommandParse, DisabledParsingKeepsText) {
  FakeCommand cmd;
  // Property 20 is set before the text, so :a stays in FinalSQL as written and no parameter is
  // created.
  cmd.SetProp(20, Variant(true));
  cmd.SetSQL("SELECT :a FROM t");
  EXPECT_EQ(cmd.FinalSQL, "SELECT :a FROM t");
  EXPECT_EQ(cmd.Params.Count(), 0);
}

// A select of a function call without FROM is qtSelectProc, and INTO is recognised both before and
// after FROM. Leading blanks, comments and WITH clauses are passed over, and a nested select does
// not change the outer type. RETURNING matters only when the row's returning flag is set.
TEST(CommandDetect, StatementTypes) {
  struct Case {
    const char* sql;
    TParsedSQLType type;
    bool returning;
  } cases[] = {
      {"SELECT 1 FROM dual", qtSelect, false},
      {"select f(1)", qtSelectProc, false},
      {"SELECT a INTO b FROM t", qtSelectInto, false},
      {"SELECT a FROM t INTO b", qtSelectInto, false},
      {"SELECT (SELECT x FROM y) FROM t", qtSelect, false},
      {"  /* c */ WITH q AS (SELECT 1) SELECT * FROM q", qtSelect, false},
      {"DELETE FROM t", qtDelete, false},
      {"INSERT INTO t VALUES (1)", qtInsert, false},
      {"INSERT INTO t VALUES (1) RETURNING id INTO x", qtInsert, false},
      {"INSERT INTO t VALUES (1) RETURNING id INTO x", qtInsertReturning, true},
      {"UPDATE t SET a=1 RETURNING a INTO b", qtUpdateReturning, true},
      {"BEGIN NULL; END;", qtUnknown, false},
      {"CREATE TABLE t (a INT)", qtUnknown, false},
  };
  for (const auto& c : cases) {
    FakeCommand cmd(nullptr, c.returning);
    cmd.DetectSQLType(c.sql);
    EXPECT_EQ(cmd.ParsedSQLType, c.type) << c.sql;
  }
}

TEST(CommandProps, Table) {
  FakeCommand cmd;
  Variant v;
  // Property 93 is the batch row count; it is written here by code and read back from the field.
  EXPECT_TRUE(cmd.SetProp(93, Variant(5)));
  EXPECT_EQ(cmd.BatchIters, 5);
  EXPECT_TRUE(cmd.GetProp(29, v));
  EXPECT_TRUE(VarToBoolean(v));
  EXPECT_TRUE(cmd.GetProp(89, v));
  EXPECT_EQ(VarToInt32(v), 0);
  EXPECT_THROW(cmd.GetProp(5, v), EAssertionFailed);  // set only
  // Rows processed (9) is the server command's to answer; the base knows
  // only rows affected (88).
  EXPECT_THROW(cmd.GetProp(9, v), EAssertionFailed);
  EXPECT_TRUE(cmd.GetProp(88, v));
  EXPECT_EQ(VarToInt32(v), 0);
  EXPECT_THROW(cmd.SetProp(13, Variant(1)), EAssertionFailed);
  // Checks the text that the EXPECT_THROW above cannot see. Searching backwards from position 0 is
  // a prefix test, which leaves the source line number in the message open.
  try {
    cmd.SetProp(13, Variant(1));
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(std::string(e.what()).rfind("13 (KwAccess, line ", 0), 0u) << e.what();
  }
  cmd.SetSQL("SELECT :a FROM t");
  // Setting new SQL puts the row count back to 1, although property 93 had made it 5.
  EXPECT_EQ(cmd.BatchIters, 1);
  EXPECT_THROW(cmd.SetCursor(nullptr), Exception);
}

TEST(CommandBase, ParserClassIsAbstract) {
  // Overrides just enough to be instantiated, so GetParserClass and IsSupportedDataType run as the
  // base class defines them. The base accepts data type 33 and refuses 34.
  struct Bare : TKwCommand {
    bool GetPrepared() override { return false; }
    void Execute() override {}
    TCursorState GetCursorState() override { return csInactive; }
    void SetCursorState(TCursorState) override {}
    std::string CreateProcCall(const std::string&, bool, bool) override { return {}; }
  } bare;
  EXPECT_THROW(bare.GetParserClass(), EAssertionFailed);
  EXPECT_TRUE(bare.IsSupportedDataType(33));
  EXPECT_FALSE(bare.IsSupportedDataType(34));
}

// ---------------------------------------------------------------- batches

namespace {

// Gives each batch test an INSERT with one parameter holding nine values, so offset plus row count
// may reach 9. The connection is declared before the command and therefore outlives it.
struct BatchFixture : ::testing::Test {
  FakeConnection conn;
  std::unique_ptr<TKwCommand> cmd = conn.CreateCommand();
  FakeCommand* Fake() { return static_cast<FakeCommand*>(cmd.get()); }
  FakeTransaction* Trans() { return static_cast<FakeTransaction*>(conn.GetInternalTransaction()); }
  void SetUp() override {
    cmd->SetSQL("INSERT INTO t VALUES (:a)");
    cmd->Params.Items(0)->SetValueCount(9);
  }
  // Null until ExecuteBatch or CreateBatchCommand has made the inner command.
  FakeCommand* BatchCmd() { return static_cast<FakeCommand*>(cmd->BatchCommand.get()); }
};

// A command that needs a savepoint under auto-commit, as the Oracle one does.
class SavepointCommand : public FakeCommand {
 public:
  using FakeCommand::FakeCommand;
  bool NeedBatchSavepoint() override { return AutoCommit; }
  // Executes on this object instead of an inner batch command, which is why the savepoint test
  // sets FailExecute on the command itself.
  void InternalExecuteBatch(int32_t iters, int32_t offset) override {
    BatchIters = iters;
    BatchOffset = offset;
    Execute();
  }
};

class SavepointConnection : public FakeConnection {
 public:
  std::unique_ptr<TKwCommand> NewCommand() override { return std::make_unique<SavepointCommand>(&CommandLog); }
};

}  // namespace

TEST_F(BatchFixture, WrongCountsAndStatements) {
  try {
    // Ten rows from offset 0 need ten values, but there are nine. Five rows from offset 5 fail for
    // the same reason, while four from 5 in the next test just fit.
    cmd->ExecuteBatch(10, 0);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid batch parameters count");
  }
  EXPECT_THROW(cmd->ExecuteBatch(5, 5), Exception);
  cmd->SetSQL("SELECT * FROM t");
  try {
    cmd->ExecuteBatch(1, 0);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "The SQL statement is not allowable for a bulk operation");
  }
}

TEST_F(BatchFixture, RunsThroughBatchCommand) {
  std::vector<bool> results;
  cmd->OnBatchExecuted = [&](bool ok) { results.push_back(ok); };
  cmd->ExecuteBatch(4, 5);
  ASSERT_NE(BatchCmd(), nullptr);
  EXPECT_EQ(BatchCmd()->BatchOwner, cmd.get());
  // The logged text has a question mark in place of :a, so the inner command receives text that
  // has already been rewritten. Parsing is disabled there to keep it as it is.
  EXPECT_TRUE(BatchCmd()->DisableParamParsing);
  EXPECT_EQ(conn.CommandLog.back(), "execute INSERT INTO t VALUES (?) 4@5");
  EXPECT_TRUE(conn.TransLog.empty());
  EXPECT_EQ(results, std::vector<bool>{true});
}

TEST_F(BatchFixture, FailureWithoutAutoCommitLeavesTransaction) {
  Trans()->StartTransaction();
  // Creating the inner command early lets the test arm its failure. This works because
  // ExecuteBatch uses an existing batch command instead of making another.
  cmd->CreateBatchCommand();
  BatchCmd()->FailExecute = true;
  std::vector<bool> results;
  cmd->OnBatchExecuted = [&](bool ok) { results.push_back(ok); };
  EXPECT_THROW(cmd->ExecuteBatch(2, 0), Exception);
  // Only the caller's own start is logged: without auto-commit a failed batch neither commits nor
  // rolls back, and the caller decides.
  EXPECT_EQ(conn.TransLog, (Log{"start"}));
  EXPECT_TRUE(Trans()->Active);
  EXPECT_EQ(results, std::vector<bool>{false});
}

TEST(Batch, AutoCommitFailureInsideTransactionRollsBackToSavepoint) {
  SavepointConnection conn;
  std::unique_ptr<TKwCommand> cmd = conn.CreateCommand();
  cmd->SetSQL("UPDATE t SET a = :a");
  cmd->Params.Items(0)->SetValueCount(3);
  cmd->SetProp(5, Variant(true));
  TKwTransaction* t = conn.GetInternalTransaction();
  t->StartTransaction();
  static_cast<FakeCommand*>(cmd.get())->FailExecute = true;
  EXPECT_THROW(cmd->ExecuteBatch(3, 0), Exception);
  const std::string sp = cmd->BatchSavepointName();
  // The name is the 13-character prefix plus 16 more characters, 29 in all.
  EXPECT_EQ(sp.size(), std::string("SAVEPOINT_BU_").size() + 16);
  EXPECT_EQ(conn.TransLog, (Log{"start", "savepoint " + sp, "rollback to " + sp}));
  EXPECT_TRUE(t->Active);
  // The lock was let go: another thread can take it.
  std::thread other([&] {
    t->LockTransaction();
    t->UnlockTransaction();
  });
  other.join();
}

TEST(Batch, AutoCommitWithoutTransactionStartsNothing) {
  SavepointConnection conn;
  std::unique_ptr<TKwCommand> cmd = conn.CreateCommand();
  cmd->SetSQL("DELETE FROM t WHERE a = :a");
  cmd->Params.Items(0)->SetValueCount(2);
  cmd->SetProp(5, Variant(true));
  cmd->ExecuteBatch(2, 0);
  // NeedBatchSavepoint answers true here, yet with no transaction active the batch sets no
  // savepoint and starts nothing.
  EXPECT_TRUE(conn.TransLog.empty());
}

// A command that can take fewer rows per execution than asked: the batch
// runs in a transaction of its own, rolled back when it fails.
class ChunkCommand : public FakeCommand {
 public:
  using FakeCommand::FakeCommand;
  // Caps a request at two rows: 5 gives 2, 3 gives 2 and 1 gives 1. An answer below the request is
  // what makes the batch open its own transaction.
  int32_t GetBatchIters(int32_t iters) override { return iters > 2 ? 2 : iters; }
};
class ChunkConnection : public FakeConnection {
 public:
  std::unique_ptr<TKwCommand> NewCommand() override { return std::make_unique<ChunkCommand>(&CommandLog); }
};

TEST(Batch, OwnTransactionCommittedOrRolledBack) {
  ChunkConnection conn;
  std::unique_ptr<TKwCommand> cmd = conn.CreateCommand();
  cmd->SetSQL("INSERT INTO t VALUES (:a)");
  cmd->Params.Items(0)->SetValueCount(5);
  cmd->ExecuteBatch(5, 0);
  EXPECT_EQ(conn.TransLog, (Log{"start", "commit"}));
  conn.TransLog.clear();
  // The inner command from the first run is still in place and is used again, so arming it makes
  // the second run fail.
  static_cast<FakeCommand*>(cmd->BatchCommand.get())->FailExecute = true;
  EXPECT_THROW(cmd->ExecuteBatch(5, 0), Exception);
  EXPECT_EQ(conn.TransLog, (Log{"start", "rollback"}));
}
