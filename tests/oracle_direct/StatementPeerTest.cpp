// Statements against scripted replies over memory: the reply-message loop,
// the call layouts, bind metadata and the row buffer's delivery.
#include <gtest/gtest.h>

#include <cstring>

#include "StatementPeer.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetEntries.h"
#include "oracle/direct/OraNetOptions.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetStatement.h"

namespace kw::test {
namespace {

// ---- prepare ----

TEST(NetStatementPrepare, KindsSemicolonsAndPlaceholders) {
  // A null `sent` means the rewritten text is not compared. Where it is given, a trailing
  // semicolon of plain SQL has become a space, so the length stays the same: the " ;  " after the
  // second query turns into four spaces. A block keeps its semicolons, which belong to its syntax.
  struct Case {
    const char* sql;
    uint16_t kind;
    const char* sent;
  } cases[] = {
      {"select 1 from dual;", skSelect, "select 1 from dual "},
      {"((select 1 from dual)) ;  ", skSelect, "((select 1 from dual))    "},
      {"WITH x AS (SELECT 1 FROM dual) SELECT * FROM x", skSelect, nullptr},
      {"update t set a = 1", skUpdate, nullptr},
      {"MERGE INTO t USING s ON (1=1)", skUpdate, nullptr},
      {"/* c */ delete from t;", skDelete, "/* c */ delete from t "},
      {"insert into t values (1)", skInsert, nullptr},
      {"create table t (a number)", skCreate, nullptr},
      {"alter session set x = 1", skAlter, nullptr},
      {"begin null; end;", skBegin, "begin null; end;"},
      {"declare x number; begin null; end;", skDeclare, nullptr},
      {"explain plan for select 1 from dual", skExplain, nullptr},
      {"drop table t", skOther, nullptr},
  };
  // One peer serves all the cases and no reply is queued, because these prepares work on the text
  // alone.
  Peer p;
  for (const Case& c : cases) {
    auto st = p.Stmt(c.sql);
    EXPECT_EQ(st->Kind(), c.kind) << c.sql;
    if (c.sent) {
      EXPECT_EQ(st->Sql(), c.sent) << c.sql;
    }
  }
}

// In plain SQL each occurrence of a placeholder is a bind of its own, while in a block the
// occurrences of one name share a single bind. Names match without regard to case in both.
TEST(NetStatementPrepare, RepeatedPlaceholdersInSqlAndInBlocks) {
  Peer p;
  // The :c inside the string literal and the :d inside the line comment must not count, which
  // leaves :a, :b and :A: three binds under two distinct names.
  auto q = p.Stmt("select :a, :b, :A from dual where x = ':c' -- :d\n");
  ASSERT_EQ(q->BindList().size(), 3u);
  EXPECT_EQ(q->UniqueBinds().size(), 2u);
  ASSERT_EQ(q->PositionalBinds().size(), 3u);
  EXPECT_NE(q->PositionalBinds()[0], q->PositionalBinds()[2]);
  EXPECT_EQ(q->PositionalBinds()[2]->Name, "A");
  // Four placeholders stand in the block, but :a and :A are one bind, so the list holds three
  // entries and positions 1 and 4 lead to the same object.
  auto b = p.Stmt("begin :a := :b; :x := :A; end;");
  ASSERT_EQ(b->BindList().size(), 3u);
  ASSERT_EQ(b->PositionalBinds().size(), 4u);
  EXPECT_EQ(b->PositionalBinds()[0], b->PositionalBinds()[3]);
  // Binding by name binds every occurrence; the handle is the first one's.
  int32_t v = 1;
  TNetBindParam* bound = nullptr;
  // The lower-case "a" also reaches the third placeholder, written :A. Since that one is a
  // separate bind in SQL, its type and value are checked on their own below.
  EXPECT_EQ(q->BindByName(&bound, &p.error, "a", &v, 4, 3, nullptr, nullptr, 0, nullptr), 0);
  EXPECT_EQ(bound, q->PositionalBinds()[0]);
  EXPECT_EQ(q->PositionalBinds()[2]->DataType, 3);
  EXPECT_EQ(q->PositionalBinds()[2]->Value, &v);
  EXPECT_EQ(q->BindByName(nullptr, &p.error, "zz", &v, 4, 3, nullptr, nullptr, 0, nullptr), -1);
  EXPECT_EQ(p.error.LastCode, 1036);
  // Positions count from 1. With three placeholders, 0 and 4 are the nearest values outside the
  // range on either side, and both are refused.
  EXPECT_EQ(q->BindByPos(nullptr, &p.error, 0, &v, 4, 3, nullptr, nullptr, 0, nullptr), -1);
  EXPECT_EQ(q->BindByPos(nullptr, &p.error, 4, &v, 4, 3, nullptr, nullptr, 0, nullptr), -1);
  EXPECT_EQ(p.error.LastCode, 1036);
  // Trigger bodies hold no binds.
  auto t = p.Stmt("create trigger tr before insert on t for each row begin :new.a := 1; end;");
  EXPECT_TRUE(t->BindList().empty());
  // := is no placeholder.
  auto a = p.Stmt("begin x := 1; end;");
  EXPECT_TRUE(a->BindList().empty());
}

TEST(NetStatementPrepare, QuotedPlaceholdersAndNationalLiterals) {
  Peer p;
  // A quoted name makes prepare rename the placeholders to :p1, :p2 in order of appearance. The
  // bind list still holds the original name, quotes included, so the caller's name and the text
  // sent differ from here on.
  auto b = p.Stmt("begin :\"Out\" := :plain; end;");
  EXPECT_EQ(b->Sql(), "begin :p1 := :p2; end;");
  ASSERT_EQ(b->BindList().size(), 2u);
  EXPECT_EQ(b->BindList()[0]->Name, "\"Out\"");

  // With this mode the environment rewrites N literals at prepare. The Peer's own environment is
  // made with mode 0, so the test needs a separate environment and context.
  TNetEnvHandle nenv(0x400000);
  TNetServiceContext ctx(&nenv);
  ctx.ServerVersion = 19000;
  TNetStatement n(&nenv);
  n.SetServiceContext(&ctx);
  // The bytes C3 A9 are the UTF-8 form of U+00E9, which becomes \00E9 in the U literal. The ASCII
  // t stays as it is, and so does the plain literal 'x'.
  n.SetSql("select N'\xC3\xA9t\xC3\xA9', 'x' from dual");
  ASSERT_EQ(n.Prepare(nullptr), 0);
  EXPECT_EQ(n.Sql(), "select U'\\00E9t\\00E9', 'x' from dual");
  // Below version 10000 the literal stays.
  ctx.ServerVersion = 9200;
  // Setting the text again on the same statement and preparing it anew must leave nothing of the
  // earlier rewriting behind.
  n.SetSql("select N'\xC3\xA9' from dual");
  ASSERT_EQ(n.Prepare(nullptr), 0);
  EXPECT_EQ(n.Sql(), "select N'\xC3\xA9' from dual");
}

// Where the server takes RETURNING directly, the statement keeps its kind. At level 7 it is
// wrapped in a block, and Returning() turns false because the value then comes back as an ordinary
// output bind of that block.
TEST(NetStatementPrepare, ReturningByCallStyle) {
  Peer modern;
  auto st = modern.Stmt("insert into t values (1) returning a into :a");
  EXPECT_EQ(st->Kind(), skInsert);
  EXPECT_TRUE(st->Returning());
  Peer old(7);
  auto wrapped = old.Stmt("insert into t values (1) returning a into :a");
  EXPECT_EQ(wrapped->Kind(), skBegin);
  EXPECT_FALSE(wrapped->Returning());
  EXPECT_EQ(wrapped->Sql(), "begin insert into t values (1) returning a into :a; end;");
}

// ---- the reply loop ----

TEST(NetStatementReply, NoDataIsEndOfFetchForQueriesButAnErrorForBlocks) {
  // The same server code 1403 has two meanings. For a query it ends the rows and Execute returns
  // 100; for a block it is a failure of the SELECT INTO, returned as -1 with the code left in the
  // error handle.
  Peer p;
  auto q = p.Stmt("select 1 from dual");
  p.Queue(Msg().Describe({{2, 22, "1"}}).Status(1403, 3, 0, 3, 0, "ORA-01403: no data found\n"));
  EXPECT_EQ(q->Execute(&p.error, 0, 0, 0), 100);
  auto b = p.Stmt("begin select 1 into :x from dual; end;");
  int32_t x = 0;
  b->BindByPos(nullptr, &p.error, 1, &x, 4, 3, nullptr, nullptr, 0, nullptr);
  p.Queue(Msg().Status(1403, 4, 0, 47, 0, "ORA-01403: no data found\n"));
  EXPECT_EQ(b->Execute(&p.error, 1, 0, 0), -1);
  EXPECT_EQ(p.error.LastCode, 1403);
}

TEST(NetStatementReply, ParseErrorOffsetAndFunctionCode) {
  Peer p;
  auto st = p.Stmt("select * frm t");
  // The offset 9 counts from zero: in "select * frm t" it is the position of the f of "frm".
  p.Queue(Msg().Status(923, 5, 0, 3, 9, "ORA-00923: FROM keyword not found where expected\n"));
  EXPECT_EQ(st->Execute(&p.error, 0, 0, 0), -1);
  EXPECT_EQ(p.error.LastCode, 923);
  uint16_t offset = 0, code = 0;
  st->AttrGet(&offset, nullptr, 129, &p.error);
  EXPECT_EQ(offset, 9);
  // The function number in the reply is not handed out as it came: the 3 sent above reads back as
  // 4. SqlFunctionCode does such a mapping, and the values 200 and 4 both give 0 there.
  st->AttrGet(&code, nullptr, 10, &p.error);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(TNetStatement::SqlFunctionCode(200), 0);
  EXPECT_EQ(TNetStatement::SqlFunctionCode(55), 2);
  EXPECT_EQ(TNetStatement::SqlFunctionCode(170), 170);
  EXPECT_EQ(TNetStatement::SqlFunctionCode(4), 0);
}

TEST(NetStatementReply, UnexpectedMessagesAreMalformedReplies) {
  for (uint8_t code : {9, 15}) {
    // Each code gets a new peer, since a reply the client cannot read makes it close the
    // connection.
    Peer p;
    auto st = p.Stmt("update t set a = 1");
    // The code is the whole reply. Neither 9 nor 15 may stand here in answer to this execute,
    // although a 9 does end the replies to other calls, such as the commit further down.
    p.Queue(Msg().U1(code));
    EXPECT_EQ(st->Execute(&p.error, 1, 0, 0), -1);
    EXPECT_EQ(p.error.LastCode, 3106) << int(code);
    EXPECT_NE(p.error.LastMessage.find("malformed reply: Unknown error 1;"), std::string::npos) << int(code);
  }
  Peer p;
  auto st = p.Stmt("select 1 from dual");
  // The fourth of the six numbers after the flag byte is 2 here, where Msg::RowHeader() writes 0.
  p.Queue(Msg().U1(6).U1(0).U(0).U(0).U(0).U(2).U(0).U(0));  // a row header with a count
  EXPECT_EQ(st->Execute(&p.error, 0, 0, 0), -1);
  EXPECT_NE(p.error.LastMessage.find("Unknown error 40"), std::string::npos);
}

TEST(NetStatementReply, Message19IsAnsweredAtOnce) {
  Peer p;
  auto st = p.Stmt("update t set a = 1");
  // The 19 travels in a packet of its own, with the status in the next. The client has to write
  // its answer between reading the two, and the execute then ends normally with the three rows of
  // the status.
  p.Queue(Msg().U1(19));
  p.Queue(Msg().Status(0, 5, 3, 6));
  ASSERT_EQ(st->Execute(&p.error, 1, 0, 0), 0) << p.error.LastMessage;
  auto sent = p.Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0][0], 3);  // the request: message 3 ...
  EXPECT_EQ(sent[0][1], 94);  // ... function 94
  EXPECT_EQ(sent[1], Bytes({19}));
  uint32_t rows = 0;
  st->AttrGet(&rows, nullptr, 9, &p.error);
  EXPECT_EQ(rows, 3u);
}

// A two-column query on cursor 7, executed with zero iterations so that the describe arrives but
// no rows do, then defined into arrays. The arrays have four elements, so a test may fetch at most
// four rows in one call.
struct QueryPeer : Peer {
  std::unique_ptr<TNetStatement> q;
  int32_t a[4] = {}, b[4] = {};
  int16_t ia[4] = {}, ib[4] = {};
  explicit QueryPeer(uint32_t prefetch) {
    q = Stmt("select a, b from t");
    q->AttrSet(&prefetch, 4, 11, &error);
    Queue(Msg().Describe({{2, 22, "A"}, {2, 22, "B"}}).Status(0, 7, 0, 3));
    EXPECT_EQ(q->Execute(&error, 0, 0, 0), 0) << error.LastMessage;
    q->DefineByPos(nullptr, &error, 1, a, 4, 3, ia, nullptr);
    q->DefineByPos(nullptr, &error, 2, b, 4, 3, ib, nullptr);
    // Drops the execute request, so that what a test later reads from Sent() starts with its own
    // fetch.
    Sent();
  }
  // Holds for 0 to 99, which fit in one base-100 digit stored plus one: 21 gives C1 16 in hex.
  // From 100 on the exponent byte would have to change. Zero is the single byte 80.
  static Bytes Num(int v) {  // small positive NUMBER images
    return v == 0 ? Bytes{0x80} : Bytes{0xC1, uint8_t(v + 1)};
  }
};

TEST(NetStatementReply, RowsBeyondTheFetchAreBuffered) {
  QueryPeer p(10);
  // The server sends two rows although one is requested. The surplus row is accepted because it
  // lies within the prefetch of 10.
  p.Queue(Msg().RowHeader().U1(7).Run(QueryPeer::Num(1)).Run(QueryPeer::Num(2)).U1(7).Run(QueryPeer::Num(3)).Run(
      QueryPeer::Num(4)).Status(0, 7, 2, 3));
  ASSERT_EQ(p.q->Fetch(&p.error, 1), 0) << p.error.LastMessage;
  EXPECT_EQ(p.a[0], 1);
  EXPECT_EQ(p.b[0], 2);
  // The surplus row must not spill into the caller's second element, for which this fetch gave no
  // permission.
  EXPECT_EQ(p.a[1], 0);
  EXPECT_EQ(p.q->RowBuffer().RowsAvailable(), 1);
  uint32_t rows = 0;
  p.q->AttrGet(&rows, nullptr, 9, &p.error);
  // The attribute counts rows delivered to the caller, not the two that the server's status
  // reports.
  EXPECT_EQ(rows, 1u);
  // The first fetch asked for exactly one row: function 5, cursor 7, 1.
  auto sent = p.Sent();
  ASSERT_EQ(sent.size(), 1u);
  // After 3, 5, 0 come two length-prefixed numbers: 1 7 is cursor 7 in one byte, and 1 1 is the
  // row count of 1.
  EXPECT_EQ(sent[0], Bytes({3, 5, 0, 1, 7, 1, 1}));
  // The buffered row is handed out without a request.
  ASSERT_EQ(p.q->Fetch(&p.error, 1), 0);
  EXPECT_EQ(p.a[0], 3);
  EXPECT_EQ(p.b[0], 4);
  EXPECT_TRUE(p.Sent().empty());
}

TEST(NetStatementReply, BitVectorRepeatsUnchangedColumns) {
  // Without prefetch both rows go straight into the caller's arrays, so the repeated value has to
  // be taken from the row delivered before it.
  QueryPeer p(0);
  // Row 2 carries only column 1; column 2 repeats row 1's value.
  p.Queue(Msg()
              .RowHeader()
              .U1(7)
              .Run(QueryPeer::Num(1))
              .Run(QueryPeer::Num(5))
              .U1(21)
              .U(0)
              .U1(0x01)
              .U1(7)
              .Run(QueryPeer::Num(2))
              .Status(0, 7, 2, 3));
  ASSERT_EQ(p.q->Fetch(&p.error, 2), 0) << p.error.LastMessage;
  EXPECT_EQ(p.a[0], 1);
  EXPECT_EQ(p.b[0], 5);
  EXPECT_EQ(p.a[1], 2);
  // The lowest bit of the mask 0x01 stands for the first column. The second bit is clear, so
  // nothing was sent for column 2, and its 5 is carried over together with an indicator of 0.
  EXPECT_EQ(p.b[1], 5);
  EXPECT_EQ(p.ib[1], 0);
}

// A bit vector covers only the row after it: the next row without one
// carries every column, as Oracle sends it.
TEST(NetStatementReply, RowAfterBitVectorRowReadsEveryColumn) {
  QueryPeer p(0);
  // Should the mask outlive row 2, the client would skip column 2 of row 3 and take the length
  // byte of its value 6 for the code of the next message.
  p.Queue(Msg()
              .RowHeader()
              .U1(7)
              .Run(QueryPeer::Num(1))
              .Run(QueryPeer::Num(5))
              .U1(21)
              .U(0)
              .U1(0x01)
              .U1(7)
              .Run(QueryPeer::Num(2))
              .U1(7)
              .Run(QueryPeer::Num(3))
              .Run(QueryPeer::Num(6))
              .Status(0, 7, 3, 3));
  ASSERT_EQ(p.q->Fetch(&p.error, 3), 0) << p.error.LastMessage;
  EXPECT_EQ(p.a[1], 2);
  EXPECT_EQ(p.b[1], 5);
  EXPECT_EQ(p.a[2], 3);
  EXPECT_EQ(p.b[2], 6);
}

TEST(NetStatementReply, BufferedRowsResolveUnchangedColumnsInOrder) {
  QueryPeer p(10);
  // Rows 2 and 3 both leave out column 2, so row 3 gets its 5 through row 2, which in turn got it
  // from row 1. By the time they are handed out, row 1 has already left the buffer.
  p.Queue(Msg()
              .RowHeader()
              .U1(7)
              .Run(QueryPeer::Num(1))
              .Run(QueryPeer::Num(5))
              .U1(21)
              .U(0)
              .U1(0x01)
              .U1(7)
              .Run(QueryPeer::Num(2))
              .U1(21)
              .U(0)
              .U1(0x01)
              .U1(7)
              .Run(QueryPeer::Num(3))
              .Status(1403, 7, 3, 3, 0, "ORA-01403: no data found\n"));
  // The status says 1403, yet the fetch returns 0: the end of the data is held back while rows
  // wait. The next call takes rows 2 and 3 from the buffer, and the one after that returns 100.
  ASSERT_EQ(p.q->Fetch(&p.error, 1), 0);
  ASSERT_EQ(p.q->Fetch(&p.error, 2), 0);
  EXPECT_EQ(p.a[0], 2);
  EXPECT_EQ(p.b[0], 5);
  EXPECT_EQ(p.a[1], 3);
  EXPECT_EQ(p.b[1], 5);
  EXPECT_EQ(p.q->Fetch(&p.error, 1), 100);
  EXPECT_TRUE(p.Sent().size() == 1);  // only the first fetch went out
}

TEST(NetStatementReply, OldStyleBlockSendsBindsAfterTheIoVector) {
  Peer p(7);
  auto st = p.Stmt("begin :o := :i * 2; end;");
  int32_t out = 0, in = 21;
  st->BindByPos(nullptr, &p.error, 1, &out, 4, 3, nullptr, nullptr, 0, nullptr);
  st->BindByPos(nullptr, &p.error, 2, &in, 4, 3, nullptr, nullptr, 0, nullptr);
  p.ctx.ProtocolVersion = 8100;
  // Open cursor, then the execute reply: I/O vector (out, in), output row.
  p.Queue(Msg().U1(8).U(9).U1(9));
  // The vector announces two binds and closes with one direction byte for each, 0x10 for the
  // output and 0x20 for the input.
  p.Queue(Msg().U1(11).U1(0).U(2).U(0).U(0).U(0).U(0).U(0).U1(0x10).U1(0x20));
  // The output row is a separate packet because the client must first send its bind row. The digit
  // 43 is 42 plus one, and the zero after the value is the column's return code.
  p.Queue(Msg().U1(7).Run({0xC1, 43}).U(0).Status(0, 9, 1, 47));
  ASSERT_EQ(st->Execute(&p.error, 1, 0, 0), 0) << p.error.LastMessage;
  EXPECT_EQ(out, 42);
  // Mode 0 goes with separate open and execute calls, which the three packets below confirm.
  EXPECT_EQ(st->CallMode(), 0);
  auto sent = p.Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0][1], 2);   // open cursor
  EXPECT_EQ(sent[1][1], 71);  // execute
  // The bind row carries only the input: 7 and 21 as a NUMBER.
  EXPECT_EQ(sent[2], Bytes({7, 2, 0xC1, 22}));
}

TEST(NetStatementReply, IoVectorWithOnlyOutputsReadsValuesAtOnce) {
  Peer p(7);
  p.ctx.ProtocolVersion = 8100;
  auto st = p.Stmt("begin :o := 5; end;");
  int32_t out = 0;
  // Starts as -1 so that the 0 checked below must have been written from the reply.
  int16_t ind = -1;
  st->BindByPos(nullptr, &p.error, 1, &out, 4, 3, &ind, nullptr, 0, nullptr);
  p.Queue(Msg().U1(8).U(9).U1(9));
  // There is no input to send, so the client must go on reading after the vector: the output row
  // follows in the same packet. Waiting to write a bind row first would be wrong here.
  p.Queue(Msg().U1(11).U1(0).U(1).U(0).U(0).U(0).U(0).U(0).U1(0x10).U1(7).Run({0xC1, 6}).U(0).Status(0, 9, 1, 47));
  ASSERT_EQ(st->Execute(&p.error, 1, 0, 0), 0) << p.error.LastMessage;
  EXPECT_EQ(out, 5);
  EXPECT_EQ(ind, 0);
}

TEST(NetStatementReply, OutputIndicator3105LeavesTheBuffersAlone) {
  Peer p;
  auto st = p.Stmt("begin :o := 5; end;");
  int32_t out = 77;
  int16_t ind = 9;
  uint16_t len = 9;
  st->BindByPos(nullptr, &p.error, 1, &out, 4, 3, &ind, &len, 0, nullptr);
  // The value 5 is present in the row and has to be read past, but the return code 3105 after it
  // keeps the client from storing anything: value, indicator and length stay at 77, 9 and 9.
  p.Queue(Msg().U1(11).U1(0).U(1).U(0).U(0).U(0).U(0).U(0).U1(0x10).U1(7).Run({0xC1, 6}).U(3105).Status(0, 9, 1, 47));
  ASSERT_EQ(st->Execute(&p.error, 1, 0, 0), 0) << p.error.LastMessage;
  EXPECT_EQ(out, 77);
  EXPECT_EQ(ind, 9);
  EXPECT_EQ(len, 9);
}

TEST(NetStatementReply, ImplicitResultsAndSessionTimeZone) {
  Peer p;
  auto st = p.Stmt("begin dbms_sql.return_result(c); end;");
  Msg m;
  // The last two bytes of the six carry the zone offset, each with 60 added: 62 is 2 hours and 90
  // is 30 minutes, which gives the 150 minutes checked below.
  m.U1(8).U(0).U(0).U(1).U(1).Run({'k'}).U(6).Run({0, 0, 0, 0, 62, 90}).U(163).U(0);
  // Message 27 gives the number of results. For each there follow a zero byte, a describe body and
  // the cursor number.
  m.U1(27).U(2);
  for (uint16_t cursor : {11, 12}) {
    Msg child;
    child.Describe({{1, 10, "C"}});
    m.U1(0);
    m.b.insert(m.b.end(), child.b.begin() + 2, child.b.end());  // without the message code and its ub1
    m.U(cursor);
  }
  m.Status(0, 8, 0, 47);
  p.Queue(m);
  ASSERT_EQ(st->Execute(&p.error, 1, 0, 0), 0) << p.error.LastMessage;
  uint32_t count = 0;
  st->AttrGet(&count, nullptr, 463, &p.error);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(st->Children()[0]->CursorId(), 11);
  EXPECT_EQ(st->Children()[1]->CursorId(), 12);
  EXPECT_EQ(st->Children()[0]->State(), 2);
  EXPECT_EQ(st->Children()[1]->Columns().size(), 1u);
  EXPECT_EQ(st->Children()[1]->Columns()[0]->Name, "C");
  EXPECT_EQ(p.ctx.SessionTimeZone.Minutes, 2 * 60 + 30);

  // Through the entry point: the results by their zero-based index (given
  // in the mode argument), then no more.
  TDirectAPI api(nullptr);
  api.Load();
  for (ub4 i = 0; i < 3; ++i) {
    void* result = nullptr;
    ub4 type = 0;
    const sword status = api.Call<oci8::OCIStmtGetNextResult>(static_cast<void*>(st.get()),
                                                              static_cast<void*>(&p.error), &result, &type, i);
    if (i < 2) {
      ASSERT_EQ(status, 0);
      // The entry point hands out the child that the parent statement holds, not a copy, so the
      // handle lasts no longer than the parent's list of children.
      EXPECT_EQ(result, st->Children()[i].get());
      EXPECT_EQ(type, OCI_RESULT_TYPE_SELECT);
    } else {
      EXPECT_EQ(status, OCI_NO_DATA);
      EXPECT_EQ(result, nullptr);
    }
  }
}

// ---- calls ----

TEST(NetStatementCalls, SecondRunWithoutRebindIsAReexecute) {
  Peer p;
  auto st = p.Stmt("update t set a = :a");
  int32_t a = 1;
  st->BindByPos(nullptr, &p.error, 1, &a, 4, 3, nullptr, nullptr, 0, nullptr);
  p.Queue(Msg().Status(0, 6, 1, 6));
  ASSERT_EQ(st->Execute(&p.error, 1, 0, 0), 0);
  p.Sent();
  p.Queue(Msg().Status(0, 6, 1, 6));
  ASSERT_EQ(st->Execute(&p.error, 1, 0, 0), 0);
  auto sent = p.Sent();
  ASSERT_EQ(sent.size(), 1u);
  // 3 4 0, cursor 6, count 1, 0, no commit, then the bind row.
  EXPECT_EQ(sent[0], Bytes({3, 4, 0, 1, 6, 1, 1, 0, 0, 7, 2, 0xC1, 2}));
  // Rebinding goes back to the full execute call.
  st->BindByPos(nullptr, &p.error, 1, &a, 4, 3, nullptr, nullptr, 0, nullptr);
  p.Queue(Msg().Status(0, 6, 1, 6));
  ASSERT_EQ(st->Execute(&p.error, 1, 0, 0x20), 0);
  sent = p.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][1], 94);
}

// A freed statement costs no round trip of its own. Its cursor number is kept by the context and
// travels ahead of the next request, whichever call that is; here it is a commit.
TEST(NetStatementCalls, FreeingACombinedStatementQueuesItsCursor) {
  Peer p;
  {
    auto st = p.Stmt("update t set a = 1");
    p.Queue(Msg().Status(0, 33, 1, 6));
    ASSERT_EQ(st->Execute(&p.error, 1, 0, 0), 0);
    p.Sent();
  }
  // The statement is gone by now, and destroying it has written nothing.
  EXPECT_TRUE(p.Sent().empty());
  p.Queue(Msg().U1(9));
  ASSERT_EQ(p.ctx.Commit(&p.error), 0);
  auto sent = p.Sent();
  ASSERT_EQ(sent.size(), 1u);
  // Message 17 with function 105 comes first, closing a list of one cursor (1 1), number 33 (1
  // 33). The commit, 3 14 0, follows in the same packet.
  EXPECT_EQ(sent[0], Bytes({17, 105, 0, 1, 1, 1, 1, 33, 3, 14, 0}));
}

// Long character values are moved behind the short ones in the bind row, whatever their position
// in the text, so a maintainer must not expect row order to equal placeholder order.
TEST(NetStatementCalls, LongCharacterBindsTravelLast) {
  Peer p(13);
  p.ctx.ServerCharsetId = 871;  // three bytes a character at most
  auto st = p.Stmt("insert into t values (:big, :small)");
  std::string big(5000, 'x');
  char small[] = "s";
  st->BindByPos(nullptr, &p.error, 1, big.data(), int32_t(big.size()), 1, nullptr, nullptr, 0, nullptr);
  st->BindByPos(nullptr, &p.error, 2, small, 1, 1, nullptr, nullptr, 0, nullptr);
  p.Queue(Msg().Status(0, 5, 1, 2));
  ASSERT_EQ(st->Execute(&p.error, 1, 0, 0), 0) << p.error.LastMessage;
  Bytes all;
  // A value of 5000 bytes may be spread over several packets, so the payloads are joined before
  // searching.
  for (auto& b : p.Sent()) all.insert(all.end(), b.begin(), b.end());
  // The small value comes right after the row's 7; the big one after it.
  size_t at = 0;
  for (size_t i = 0; i + 3 < all.size(); ++i)
    if (all[i] == 7 && all[i + 1] == 1 && all[i + 2] == 's') at = i;
  // Zero serves as "not found". A real match cannot be at 0, where the request's own header
  // stands.
  ASSERT_GT(at, 0u);
  EXPECT_EQ(all[at + 3], 254);  // the long value, in chunks
}

TEST(NetStatementCalls, EmptyCharacterBindsAnnounceOneCharacter) {
  Peer p;
  auto st = p.Stmt("insert into t values (:a, :b)");
  char16_t empty[1] = {0};
  char none[1] = {0};
  TNetBindParam *wide = nullptr, *narrow = nullptr;
  // Both binds have length 0. BindByPos takes no character set, so the wide one gets it through
  // AttrSet, and this must happen before Execute for the announced size to take it into account.
  st->BindByPos(&wide, &p.error, 1, empty, 0, 1, nullptr, nullptr, 0, nullptr);
  st->BindByPos(&narrow, &p.error, 2, none, 0, 1, nullptr, nullptr, 0, nullptr);
  uint16_t cs = 1000;
  wide->AttrSet(&cs, 2, 31, &p.error);
  p.Queue(Msg().Status(0, 5, 1, 2));
  ASSERT_EQ(st->Execute(&p.error, 1, 0, 0), 0) << p.error.LastMessage;
  // Two bytes of UTF-16 are one character, at most four bytes in AL32UTF8.
  EXPECT_EQ(wide->DataSize, 4u);
  // Client and server share one character set here, so the single byte needs no room for growth.
  EXPECT_EQ(narrow->DataSize, 1u);
}

TEST(NetStatementCalls, DmlCallStyleFollowsTheOption) {
  TDirectOptions saved = DirectOptions();
  // The option changes the call for a statement of kind skOther, such as this DROP, while the
  // update below still goes out as function 94.
  DirectOptions().NoCombinedDMLCall = true;
  Peer p;
  auto st = p.Stmt("drop table t");
  EXPECT_EQ(st->Kind(), skOther);
  p.Queue(Msg().Status(0, 0, 0, 12));
  EXPECT_EQ(st->Execute(&p.error, 1, 0, 0), 0) << p.error.LastMessage;
  auto sent = p.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][1], 71);  // no open call before it at the new call style
  EXPECT_EQ(st->CallMode(), 0);
  // Updates keep the combined call.
  auto upd = p.Stmt("update t set a = 1");
  p.Queue(Msg().Status(0, 4, 1, 6));
  EXPECT_EQ(upd->Execute(&p.error, 1, 0, 0), 0);
  EXPECT_EQ(p.Sent().at(0)[1], 94);
  DirectOptions() = saved;
}

TEST(NetStatementCalls, ReturningValuesComeBackWithoutBeingSent) {
  Peer p;
  auto st = p.Stmt("insert into t values (:a) returning b into :b");
  int32_t a = 5, b = 0;
  st->BindByPos(nullptr, &p.error, 1, &a, 4, 3, nullptr, nullptr, 0, nullptr);
  st->BindByPos(nullptr, &p.error, 2, &b, 4, 3, nullptr, nullptr, 0, nullptr);
  // No I/O vector comes first. The row starts with the number of rows returned for the bind, here
  // 1, then the value 9 as C1 0A and its return code 0.
  p.Queue(Msg().U1(7).U(1).Run({0xC1, 10}).U(0).Status(0, 4, 1, 2));
  ASSERT_EQ(st->Execute(&p.error, 1, 0, 0), 0) << p.error.LastMessage;
  EXPECT_EQ(b, 9);
  Bytes sent = p.Sent().at(0);
  // The request ends with the bind row of the input alone.
  const Bytes tail{7, 2, 0xC1, 6};
  ASSERT_GE(sent.size(), tail.size());
  // Matching at the very end of the request shows that nothing was written for :b after the input.
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), sent.end() - long(tail.size())));
}

// ---- ROWIDs and the row buffer ----

TEST(NetRowid, TextForms) {
  // Object 73196, file 4, block 151, row 0.
  const uint8_t image[13] = {1, 0, 1, 0x1D, 0xEC, 0, 4, 0, 0, 0, 151, 0, 0};
  // Bytes 1 to 4 hold the object, 5 and 6 the file, 7 to 10 the block, 11 and 12 the row, counting
  // from 0. They become 6, 3, 6 and 3 base-64 digits: block 151 is 2 * 64 + 23, hence the C and X.
  EXPECT_EQ(TNetRowid::ToText(image), "AAAR3sAAEAAAACXAAA");
  // An object number of zero selects the older form, block.row.file in hexadecimal.
  const uint8_t restricted[13] = {1, 0, 0, 0, 0, 0, 7, 0, 0, 0x12, 0x34, 0, 0x2A};
  EXPECT_EQ(TNetRowid::ToText(restricted), "00001234.002A.0007");
  const uint8_t bytes[3] = {0xFF, 0x00, 0x10};
  // The three bytes give the four base-64 digits /wAQ, and the star marks the universal form.
  EXPECT_EQ(TNetRowid::UniversalToText(bytes, 3), "*/wAQ");
  TNetRowid r(nullptr);
  // The extra zero byte at the end is not part of the ROWID text, so the result equals that of the
  // three bytes above.
  r.Universal = {0xFF, 0x00, 0x10, 0};
  EXPECT_EQ(r.DescriptorToText(), "*/wAQ");
}

TEST(NetRowBuffer, RequestsRowCountsAndShrinking) {
  TNetRowBuffer b;
  std::vector<std::unique_ptr<TNetDefineParam>> defines;
  defines.push_back(std::make_unique<TNetDefineParam>(nullptr));
  defines[0]->DataType = 3;
  b.Start(&defines);
  EXPECT_FALSE(b.Active);  // prefetch 0
  EXPECT_EQ(b.RowsToRequest(5), 5u);
  b.Reset();
  b.PrefetchRows = 10;
  defines[0]->DataType = 8;
  b.Start(&defines);
  EXPECT_FALSE(b.Active);  // LONG keeps buffering off
  b.Reset();
  defines[0]->DataType = 3;
  b.Start(&defines);
  EXPECT_TRUE(b.Active);
  b.ConversionFlag = false;
  // The one row wanted plus the ten to prefetch. Once ten rows are buffered, the same question
  // gives 11 - 10 = 1.
  EXPECT_EQ(b.RowsToRequest(1), 11u);
  for (int i = 0; i < 10; ++i) b.AddRow();
  EXPECT_EQ(b.RowsToRequest(1), 1u);
  // Row numbers run on through the buffer into the caller's arrays: after ten buffered rows, row
  // 11 is the caller's first.
  EXPECT_EQ(b.ToClientRow(11), 1u);
  EXPECT_TRUE(b.HasEnoughRows(10));
  EXPECT_FALSE(b.HasEnoughRows(11));
  b.Consume(4);
  // Rows count from 1, so after four are consumed the fifth is the first one left.
  EXPECT_EQ(b.First, 5);
  for (int i = 0; i < 20; ++i) b.AddRow();
  b.Consume(b.Last);
  EXPECT_FALSE(b.HasBufferedRows());
  // Thirty rows were added in all. Emptying the buffer also cuts its storage back, so that one
  // large reply does not hold memory for good.
  EXPECT_EQ(b.Rows.size(), 11u);
  // After the end of the data no further row can arrive, so even an empty buffer counts as enough;
  // otherwise the caller would keep asking.
  b.Status = 100;
  EXPECT_TRUE(b.HasEnoughRows(5));
}

TEST(NetRowBuffer, ConversionFlagFollowsTextDefinesOverOtherColumns) {
  TNetRowBuffer b;
  std::vector<std::unique_ptr<TNetDefineParam>> defines;
  std::vector<std::unique_ptr<TNetColumnParam>> columns;
  defines.push_back(std::make_unique<TNetDefineParam>(nullptr));
  columns.push_back(std::make_unique<TNetColumnParam>(nullptr));
  defines[0]->DataType = 1;
  columns[0]->DataType = 2;
  // A text define over a NUMBER column needs a conversion, whereas text over a character column or
  // an integer over a NUMBER does not raise the flag.
  EXPECT_TRUE(b.CheckDefineTypes(&defines, &columns));
  columns[0]->DataType = 96;
  EXPECT_FALSE(b.CheckDefineTypes(&defines, &columns));
  defines[0]->DataType = 3;
  columns[0]->DataType = 2;
  EXPECT_FALSE(b.CheckDefineTypes(&defines, &columns));
  columns.clear();
  // With no column descriptions the types cannot be compared, and the answer falls to the cautious
  // side.
  EXPECT_TRUE(b.CheckDefineTypes(&defines, &columns));
}

}  // namespace
}  // namespace kw::test

namespace kw::test {
namespace {

TEST(DirectStatementEntries, StatementHandlesAndRowidDescriptors) {
  using HandleAlloc = sword (*)(const void*, void**, ub4, size_t, void**);
  using HandleFree = sword (*)(void*, ub4);
  using DescriptorAlloc = sword (*)(const void*, void**, ub4, size_t, void**);
  using DescriptorFree = sword (*)(void*, ub4);
  using RowidToChar = sword (*)(void*, OraText*, ub2*, void*);
  // The entry points come back untyped, so each alias must match the signature of its entry
  // exactly; the compiler cannot check these casts.
  auto alloc = reinterpret_cast<HandleAlloc>(DirectEntryPoint(oci8::OCIHandleAlloc));
  auto free = reinterpret_cast<HandleFree>(DirectEntryPoint(oci8::OCIHandleFree));
  auto dalloc = reinterpret_cast<DescriptorAlloc>(DirectEntryPoint(oci8::OCIDescriptorAlloc));
  auto dfree = reinterpret_cast<DescriptorFree>(DirectEntryPoint(oci8::OCIDescriptorFree));
  auto toChar = reinterpret_cast<RowidToChar>(DirectEntryPoint(oci8::OCIRowidToChar));
  ASSERT_TRUE(alloc && free && dalloc && dfree && toChar);
  TNetEnvHandle env(0);
  void* stmt = nullptr;
  ASSERT_EQ(alloc(&env, &stmt, 4, 0, nullptr), 0);
  // The void pointer holds the address of the TNetHandle base, so it is cast to that type first
  // and only then to the derived class. A direct cast could give a wrong address.
  ASSERT_NE(dynamic_cast<TNetStatement*>(static_cast<TNetHandle*>(stmt)), nullptr);
  void* rowid = nullptr;
  ASSERT_EQ(dalloc(&env, &rowid, 54, 0, nullptr), 0);
  auto* r = static_cast<TNetRowid*>(static_cast<TNetHandle*>(rowid));
  r->Image = {1, 0, 1, 0x1D, 0xEC, 0, 4, 0, 0, 0, 151, 0, 0};
  OraText text[32];
  ub2 length = sizeof text;
  ASSERT_EQ(toChar(rowid, text, &length, nullptr), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), length), "AAAR3sAAEAAAACXAAA");
  // The statement's last ROWID goes into a ROWID descriptor (attribute 19).
  EXPECT_EQ(static_cast<TNetStatement*>(static_cast<TNetHandle*>(stmt))->AttrGet(rowid, nullptr, 19, nullptr), 0);
  // The length goes in as the buffer size and comes out as the text length, so it has to be set
  // again before the second call.
  length = sizeof text;
  toChar(rowid, text, &length, nullptr);
  // The statement never ran, so its ROWID is all zeros, which the object number of zero turns into
  // the older text form.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), length), "00000000.0000.0000");
  EXPECT_EQ(dfree(rowid, 54), 0);
  EXPECT_EQ(free(stmt, 4), 0);
}

}  // namespace
}  // namespace kw::test

namespace kw::test {
namespace {

TEST(NetStatementReply, RefCursorOutputBecomesAStatement) {
  Peer p;
  auto st = p.Stmt("begin open :c for select 1 from dual; end;");
  TNetStatement child(&p.env);
  // The bind's value is the address of the handle variable, not the handle itself. The child
  // belongs to the test, and the execute fills it in rather than creating a statement.
  TNetStatement* childHandle = &child;
  int16_t ind = -5;
  st->BindByPos(nullptr, &p.error, 1, &childHandle, sizeof childHandle, 116, &ind, nullptr, 0, nullptr);
  Msg m;
  m.U1(11).U1(0).U(1).U(0).U(0).U(0).U(0).U(0).U1(0x10);
  m.U1(7).U1(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0);  // no nested columns
  // After the empty description come the cursor number 42 and the return code 0, which replaces
  // the -5 in the indicator.
  m.U(42).U(0).Status(0, 5, 1, 47);
  p.Queue(m);
  ASSERT_EQ(st->Execute(&p.error, 1, 0, 0), 0) << p.error.LastMessage;
  EXPECT_EQ(ind, 0);
  EXPECT_EQ(child.CursorId(), 42);
  EXPECT_EQ(child.State(), 2);
  // The child was never given a context; it takes over its parent's, which it needs for the
  // request it makes next.
  EXPECT_EQ(child.ServiceContext(), &p.ctx);
  // Its first use describes it by cursor (function 98).
  p.Sent();
  p.Queue(Msg().U1(8).U(1).U1(2).U1(0).U1(0).U(0).U(22).U(0).U(0).U(0).U(0).U(0).U1(0).U(0).U1(1).U1(0).U(1).Text(
      "1").U(0).U(0).U(0).U(0).U1(9));
  uint32_t columns = 0;
  // The nested description had no columns, so asking for their number costs a round trip, answered
  // by the reply queued above.
  ASSERT_EQ(child.AttrGet(&columns, nullptr, 18, &p.error), 0) << p.error.LastMessage;
  EXPECT_EQ(columns, 1u);
  auto sent = p.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][1], 98);
}

}  // namespace
}  // namespace kw::test

namespace kw::test {
namespace {

TEST(NetStatementCalls, BlockIterationsAreOneCallEach) {
  Peer p;
  auto st = p.Stmt("begin insert into t values (:n); end;");
  int32_t n[3] = {7, 8, 9};
  st->BindByPos(nullptr, &p.error, 1, n, 4, 3, nullptr, nullptr, 0, nullptr);
  // One status per iteration: the client must read a reply before it sends the next call.
  for (int i = 0; i < 3; ++i) p.Queue(Msg().Status(0, 6, 1, 47));
  ASSERT_EQ(st->Execute(&p.error, 3, 0, 0), 0) << p.error.LastMessage;
  auto sent = p.Sent();
  ASSERT_EQ(sent.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // The first call parses; the parsed cursor is then executed again.
    EXPECT_EQ(sent[size_t(i)][1], i == 0 ? 94 : 4) << i;
    // Each call ends with the bind row of its own iteration.
    const Bytes tail{7, 2, 0xC1, uint8_t(n[i] + 1)};
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), sent[size_t(i)].end() - 4)) << i;
  }
}

}  // namespace
}  // namespace kw::test

namespace kw::test {
namespace {

// One batch of the function-43 describe: columns of (type, size).
Msg DescribeBatch(const std::vector<std::pair<uint8_t, uint32_t>>& columns, uint32_t total, uint32_t namesSize,
                  const std::string& names) {
  Msg m;
  // The first number is the size of this batch and the second that of the whole select list. The
  // client goes on asking until it has the total.
  m.U1(8).U(columns.size()).U(total);
  for (auto& [type, size] : columns) m.U1(type).U1(0).U1(0).U(0).U(size).U(0).U(0).U1(1).U1(1);
  // The announced size is written apart from the names themselves, so that a test can make the two
  // disagree.
  m.U(namesSize);
  if (namesSize > 0) m.Run(Bytes(names.begin(), names.end()));
  return m;
}

TEST(NetStatementDescribe, OldServersDescribeInBatches) {
  Peer p(4);
  p.ctx.ProtocolVersion = 7230;
  auto q = p.Stmt("select a, bb, c from t");
  p.Queue(Msg().U1(8).U(5).U1(9));            // open cursor 5
  Msg executed;
  // At this level the status ends before the four numbers that Status() adds from level 6 on. With
  // the default level they would be left over and read as the start of the next message.
  executed.level = 4;
  p.Queue(executed.Status(0, 5, 0, 3));  // parse and execute
  // Two of three columns, so a second request must follow. The names are separated by zero bytes,
  // which is why the string is built with an explicit length; a bare literal would end at the
  // first zero.
  p.Queue(DescribeBatch({{2, 22}, {1, 10}}, 3, 6, std::string("A\0BB\0", 5)).U1(9));
  p.Queue(DescribeBatch({{12, 7}}, 3, 2, std::string("C\0", 2)).U1(9));
  ASSERT_EQ(q->Execute(&p.error, 0, 0, 0), 0) << p.error.LastMessage;
  ASSERT_EQ(q->Columns().size(), 3u);
  EXPECT_EQ(q->Columns()[0]->Name, "A");
  EXPECT_EQ(q->Columns()[1]->Name, "BB");
  EXPECT_EQ(q->Columns()[2]->Name, "C");
  EXPECT_EQ(q->Columns()[1]->DataSize, 10u);
  EXPECT_EQ(q->Columns()[2]->DataType, 12);
  auto sent = p.Sent();
  // Open, execute, and one describe call per batch.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[2][1], 43);
  EXPECT_EQ(sent[3][1], 43);
}

TEST(NetStatementDescribe, BadNameBlocks) {
  struct Case {
    uint32_t namesSize;
    std::string names;
    const char* message;
  } cases[] = {{961, "A", "Unknown error 107"}, {0, "", "Unknown error 112"}, {2, "", "Unknown error 210"}};
  for (const Case& c : cases) {
    Peer p(4);
    p.ctx.ProtocolVersion = 7230;
    auto q = p.Stmt("select a from t");
    p.Queue(Msg().U1(8).U(5).U1(9));
    Msg executed;
    executed.level = 4;
    p.Queue(executed.Status(0, 5, 0, 3));
    Msg batch = DescribeBatch({{2, 22}}, 1, c.namesSize, c.names);
    if (c.namesSize == 2) batch.U1(0);  // an empty run where names belong
    // No closing 9 follows the batch, as the client is expected to give up at the names.
    p.Queue(batch);
    EXPECT_EQ(q->Execute(&p.error, 0, 0, 0), -1);
    EXPECT_EQ(p.error.LastCode, 3106);
    // The semicolon is part of the search, so that a longer number beginning with the same digits
    // does not pass.
    EXPECT_NE(p.error.LastMessage.find(std::string("malformed reply: ") + c.message + ";"), std::string::npos)
        << p.error.LastMessage;
  }
}

}  // namespace
}  // namespace kw::test
