/*
 * Pins the exact text sent to start a local transaction, to set or return to a savepoint and to
 * ask for the transaction id, and the byte layout of a packed XID. Caller-supplied names enter
 * that text either as a string literal or as an identifier, and the tests fix how each is escaped
 * or refused. Statements are compared whole, so even a changed space fails.
 */
#include <gtest/gtest.h>

#include "oracle/OraTransactionText.h"

namespace kw {
namespace {

// The arguments are transaction name, rollback segment, read-only flag and isolation level. With
// everything at its default there is nothing to say and the list is empty. Oracle has no
// repeatable read or read uncommitted level, so those two raise instead of being replaced by
// another level.
TEST(OraTransactionText, StartStatements) {
  using V = std::vector<std::string>;
  EXPECT_EQ(LocalTransactionStatements("", "", false, ilReadCommitted), V{});
  // Read only with a name: exactly one statement.
  EXPECT_EQ(LocalTransactionStatements("batch 1", "", true, ilReadCommitted),
            V{"begin SET TRANSACTION READ ONLY NAME 'batch 1'; end;"});
  EXPECT_EQ(LocalTransactionStatements("", "", false, ilSnapshot),
            V{"begin SET TRANSACTION ISOLATION LEVEL SERIALIZABLE; end;"});
  EXPECT_EQ(LocalTransactionStatements("n", "", false, ilReadCommitted), V{"begin SET TRANSACTION NAME 'n'; end;"});
  EXPECT_EQ(LocalTransactionStatements("n", "rbs1", false, ilReadCommitted),
            V{"begin SET TRANSACTION USE ROLLBACK SEGMENT rbs1 NAME 'n'; end;"});
  EXPECT_THROW(LocalTransactionStatements("", "", false, ilRepeatableRead), Exception);
  EXPECT_THROW(LocalTransactionStatements("", "", false, ilReadUnCommitted), Exception);
}

TEST(OraTransactionText, NamesCannotChangeTheStatement) {
  using V = std::vector<std::string>;
  // A quote in a transaction name is doubled inside the literal.
  EXPECT_EQ(LocalTransactionStatements("x'; execute immediate 'drop table t'; --", "", false, ilReadCommitted),
            V{"begin SET TRANSACTION NAME 'x''; execute immediate ''drop table t''; --'; end;"});
  // A rollback segment or savepoint that is no plain name becomes one quoted identifier.
  EXPECT_EQ(LocalTransactionStatements("", "rbs1; drop table t", false, ilReadCommitted),
            V{"begin SET TRANSACTION USE ROLLBACK SEGMENT \"rbs1; drop table t\"; end;"});
  EXPECT_EQ(SavepointStatement("sp1"), "SAVEPOINT sp1");
  // A name that arrives quoted is passed through as it is, not quoted a second time.
  EXPECT_EQ(SavepointStatement("\"My SP\""), "SAVEPOINT \"My SP\"");
  EXPECT_EQ(SavepointStatement("sp1; commit"), "SAVEPOINT \"sp1; commit\"");
  EXPECT_EQ(RollbackToSavepointStatement("a$b#c_1"), "ROLLBACK TO SAVEPOINT a$b#c_1");
  // None of these can be written as an identifier: an empty name, a quote inside a name, an empty
  // pair of quotes, a name of 129 characters and one with a zero byte. The last needs the explicit
  // length 3, as a plain literal would end at the zero and leave a valid "a".
  for (const std::string bad : {std::string(), std::string("a\"b"), std::string("\"\""), std::string("\"a\"b\""),
                                std::string(129, 'a'), std::string("a\0b", 3)}) {
    try {
      SavepointStatement(bad);
      ADD_FAILURE() << bad;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Invalid savepoint name");
    }
  }
  EXPECT_THROW(LocalTransactionStatements("", "a\"b", false, ilReadCommitted), Exception);
}

TEST(OraTransactionText, LocalTransactionIdBlock) {
  // The two spaces after "begin" are part of the expected text. The true in the second form is
  // Oracle's argument for starting a transaction when none is active.
  EXPECT_EQ(LocalTransactionIdBlock(false), "begin  :result := sys.dbms_transaction.local_transaction_id; end;");
  EXPECT_EQ(LocalTransactionIdBlock(true), "begin  :result := sys.dbms_transaction.local_transaction_id(true); end;");
}

TEST(OraTransactionText, Xid) {
  TOraXid xid;
  PackXid(xid, TBytes{1, 2, 3}, TBytes{9, 8});
  EXPECT_EQ(xid.FormatId, 0);
  EXPECT_EQ(xid.TransactionIdLength, 3);
  EXPECT_EQ(xid.BranchQualifierLength, 2);
  // The branch qualifier follows the transaction id directly, without padding to a fixed offset:
  // bytes 0 to 2 hold the id, 3 and 4 the qualifier, and byte 5 is still zero. The two lengths are
  // therefore needed to take the parts apart again.
  EXPECT_EQ(TBytes(xid.Data, xid.Data + 6), (TBytes{1, 2, 3, 9, 8, 0}));
  // 64 bytes is the limit for each part on its own, so both may be full at once. One byte more
  // raises, and the message names the part at fault.
  EXPECT_NO_THROW(PackXid(xid, TBytes(64, 1), TBytes(64, 2)));
  try {
    PackXid(xid, TBytes(65, 1), TBytes{});
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TransactionId cannot contain more than 64 elements");
  }
  try {
    PackXid(xid, TBytes{}, TBytes(65, 1));
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "BranchQualifier cannot contain more than 64 elements");
  }
}

}  // namespace
}  // namespace kw
