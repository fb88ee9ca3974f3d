// Describe of named objects (TTC function 119) through the entry points,
// against scripted replies: the request, the tree of parameters and lists,
// and the attributes the data-access layer reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DescribeReply.h"
#include "EntryTable.h"
#include "StatementPeer.h"
#include "oracle/direct/OraNetDescribe.h"

namespace kw::test {
namespace {

using namespace describe;

// Runs OCIDescribeAny on replies queued beforehand and then walks the resulting tree through
// OCIAttrGet and OCIParamGet, as a caller of the library would. Describe fills the one handle,
// Param fetches the root of the tree from it, and Get, Text and Element go on from there to
// attributes, names and list entries. The handle is reused by each describe of a test, so the root
// is fetched again after every call. The first tests use the fixed layouts of DescribeReply.h; the
// builders in the leveled namespace vary the layout with the TTC level.
struct DescribeFixture {
  EntryTable t;
  Peer p;
  TNetDescribeHandle handle{&p.env};

  // Both messages have to be queued before the call, which sends the request and reads the answer
  // in one go. The name goes in with its length, and the status is returned for the test to check.
  sword Describe(const std::string& name, ub1 type, const Msg& reply) {
    p.Queue(reply);
    p.Queue(Msg().Status(0, 0, 0));
    return t.Call<oci8::OCIDescribeAny>(static_cast<void*>(&p.ctx), static_cast<void*>(&p.error),
                                        static_cast<void*>(const_cast<char*>(name.data())), ub4(name.size()),
                                        ub1(OCI_OTYPE_NAME), ub1(0), type, static_cast<void*>(&handle));
  }
  // Checks only that the attribute call succeeds. The pointer itself may be null, as it is after a
  // describe that failed.
  void* Param() {
    void* param = nullptr;
    EXPECT_EQ(t.Call<oci8::OCIAttrGet>(static_cast<const void*>(&handle), OCI_HTYPE_DESCRIBE,
                                       static_cast<void*>(&param), static_cast<ub4*>(nullptr), OCI_ATTR_PARAM,
                                       static_cast<void*>(&p.error)),
              0);
    return param;
  }
  // T may be wider than the attribute. HAS_DEFAULT fills one byte but is also read as a ub2; since
  // v starts zeroed, the upper byte stays 0 and the value comes out right on a little-endian
  // machine.
  template <class T>
  T Get(void* h, ub4 attribute) {
    T v{};
    EXPECT_EQ(t.Call<oci8::OCIAttrGet>(static_cast<const void*>(h), OCI_DTYPE_PARAM,
                                       static_cast<void*>(&v), static_cast<ub4*>(nullptr), attribute,
                                       static_cast<void*>(&p.error)),
              0)
        << attribute;
    return v;
  }
  // The text is taken by its returned length, not up to a closing zero, and is copied; a null
  // pointer gives an empty string.
  std::string Text(void* h, ub4 attribute) {
    const char* text = nullptr;
    ub4 length = 0;
    EXPECT_EQ(t.Call<oci8::OCIAttrGet>(static_cast<const void*>(h), OCI_DTYPE_PARAM,
                                       static_cast<void*>(&text), &length, attribute, static_cast<void*>(&p.error)),
              0);
    return text ? std::string(text, length) : std::string();
  }
  // The position goes through unchanged, so the caller must know where the list starts: at 1 for a
  // procedure's arguments, whose slot 0 is the empty one, and at 0 for columns, subprograms and a
  // function's return value.
  void* Element(void* list, ub4 position) {
    void* e = nullptr;
    EXPECT_EQ(t.Call<oci8::OCIParamGet>(static_cast<const void*>(list), OCI_DTYPE_PARAM,
                                        static_cast<void*>(&p.error), &e, position),
              0);
    return e;
  }
};

TEST(DirectDescribe, ProcedureArgumentsAndTheRequest) {
  DescribeFixture f;
  Msg reply = Reply([](Msg& m) {
    Subprogram(m, OCI_PTYPE_PROC, "RAISE_SAL",
               {{"EMPNO", 2, 22, 0, 0}, {"AMOUNT", 2, 22, 2, 1}, {"NOTE", 1, 100, 1, 0, 873, 1}});
  });
  ASSERT_EQ(f.Describe("scott.raise_sal", OCI_PTYPE_PROC, reply), 0) << f.p.error.LastMessage;
  // The request: function 119, the name as a run, the object type asked for.
  Bytes sent = f.p.Sent().at(0);
  // Stops the test here, since the next lines index and slice the request.
  ASSERT_GE(sent.size(), 6u);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 3), Bytes({3, 119, 0}));
  EXPECT_EQ(sent[3], 1);  // name present
  const std::string name = "scott.raise_sal";
  // The name is the last field of the request, so comparing the tail avoids depending on the
  // length of the fields between.
  EXPECT_EQ(Bytes(sent.end() - long(name.size()), sent.end()), Bytes(name.begin(), name.end()));

  void* proc = f.Param();
  EXPECT_EQ(f.Get<ub1>(proc, OCI_ATTR_PTYPE), OCI_PTYPE_PROC);
  EXPECT_EQ(f.Text(proc, OCI_ATTR_NAME), "RAISE_SAL");
  void* args = f.Get<void*>(proc, OCI_ATTR_LIST_ARGUMENTS);
  ASSERT_NE(args, nullptr);
  // The leading slot (kind 0) is not counted; arguments start at 1.
  EXPECT_EQ(f.Get<ub2>(args, OCI_ATTR_NUM_PARAMS), 3);
  EXPECT_EQ(f.Get<ub1>(args, OCI_ATTR_LTYPE), OCI_LTYPE_ARG_PROC);
  // Slot 0 is the empty one and EMPNO is at 1, which puts AMOUNT at 2 and NOTE at 3.
  void* amount = f.Element(args, 2);
  EXPECT_EQ(f.Text(amount, OCI_ATTR_NAME), "AMOUNT");
  EXPECT_EQ(f.Get<ub1>(amount, OCI_ATTR_IOMODE), OCI_TYPEPARAM_INOUT);
  EXPECT_EQ(f.Get<ub2>(amount, OCI_ATTR_HAS_DEFAULT), 1);
  EXPECT_EQ(f.Get<ub2>(amount, OCI_ATTR_DATA_TYPE), SQLT_NUM);
  void* note = f.Element(args, 3);
  // Each attribute fills a cell of its own width; the bytes after it stay
  // as they were.
  struct Cell {
    ub4 attribute;
    // The number of bytes the attribute call may write; the value is compared over just these.
    size_t width;
    uint32_t value;
  } cells[] = {{OCI_ATTR_DATA_SIZE, 2, 100},   {OCI_ATTR_DATA_TYPE, 2, SQLT_CHR},
               {OCI_ATTR_CHARSET_ID, 2, 873},  {OCI_ATTR_CHARSET_FORM, 1, SQLCS_IMPLICIT},
               {OCI_ATTR_IOMODE, 1, OCI_TYPEPARAM_OUT}, {OCI_ATTR_HAS_DEFAULT, 1, 0},
               {OCI_ATTR_PRECISION, 1, 10},    {OCI_ATTR_SCALE, 1, 0},
               {OCI_ATTR_PTYPE, 1, OCI_PTYPE_ARG}};
  for (const Cell& c : cells) {
    SCOPED_TRACE(c.attribute);
    uint8_t cell[8];
    // A filler that no expected value contains, so a write that is too wide or too narrow shows up
    // in the comparison.
    std::memset(cell, 0xA5, sizeof cell);
    ASSERT_EQ(f.t.Call<oci8::OCIAttrGet>(static_cast<const void*>(note), OCI_DTYPE_PARAM,
                                         static_cast<void*>(cell), static_cast<ub4*>(nullptr), c.attribute,
                                         static_cast<void*>(&f.p.error)),
              0);
    Bytes want(8, 0xA5);
    // Lays the value out low byte first. For the character set, 873 is 0x0369, so the cell must
    // read 69 03 and then six bytes of A5.
    for (size_t i = 0; i < c.width; ++i) want[i] = uint8_t(c.value >> (8 * i));
    EXPECT_EQ(Bytes(cell, cell + 8), want);
  }
  EXPECT_EQ(f.Get<ub2>(note, OCI_ATTR_CHARSET_ID), 873);
  EXPECT_EQ(f.Get<ub1>(note, OCI_ATTR_CHARSET_FORM), SQLCS_IMPLICIT);
  EXPECT_EQ(f.Get<ub1>(note, OCI_ATTR_IOMODE), OCI_TYPEPARAM_OUT);
  // Positions past the list: an error status.
  void* none = nullptr;
  // The arguments are at 1 to 3, so 4 is the first position outside the list.
  EXPECT_EQ(f.t.Call<oci8::OCIParamGet>(static_cast<const void*>(args), OCI_DTYPE_PARAM,
                                        static_cast<void*>(&f.p.error), &none, ub4(4)),
            OCI_ERROR);
}

TEST(DirectDescribe, FunctionsPackagesTablesViewsAndSynonyms) {
  DescribeFixture f;
  // A function: its list starts with the return value.
  ASSERT_EQ(f.Describe("F", OCI_PTYPE_FUNC, Reply([](Msg& m) {
              // The return value is sent as a nameless OUT argument in front of X.
              Subprogram(m, OCI_PTYPE_FUNC, "F", {{"", 2, 22, 1}, {"X", 1, 10}});
            })),
            0)
      << f.p.error.LastMessage;
  void* fn = f.Param();
  EXPECT_EQ(f.Get<ub1>(fn, OCI_ATTR_PTYPE), OCI_PTYPE_FUNC);
  void* fargs = f.Get<void*>(fn, OCI_ATTR_LIST_ARGUMENTS);
  // Here the first entry does count: the return value and X make 2, while a procedure's empty slot
  // is left out of its count.
  EXPECT_EQ(f.Get<ub2>(fargs, OCI_ATTR_NUM_PARAMS), 2);
  EXPECT_EQ(f.Get<ub1>(fargs, OCI_ATTR_LTYPE), OCI_LTYPE_ARG_FUNC);
  EXPECT_EQ(f.Text(f.Element(fargs, 1), OCI_ATTR_NAME), "X");

  // A package with an overloaded procedure.
  ASSERT_EQ(f.Describe("PKG", OCI_PTYPE_PKG, Reply([](Msg& m) {
              // Two subprograms share the name P: one takes a NUMBER, the other a VARCHAR2 and a
              // DATE.
              Package(m, "PKG", {{"P", {{"A", 2, 22}}}, {"P", {{"A", 1, 30}, {"B", 12, 7}}}});
            })),
            0)
      << f.p.error.LastMessage;
  void* pkg = f.Param();
  EXPECT_EQ(f.Get<ub1>(pkg, OCI_ATTR_PTYPE), OCI_PTYPE_PKG);
  void* subs = f.Get<void*>(pkg, OCI_ATTR_LIST_SUBPROGRAMS);
  EXPECT_EQ(f.Get<ub2>(subs, OCI_ATTR_NUM_PARAMS), 2);
  // Subprograms start at 0, so this is the second P. The name can't tell it from the first; its
  // two arguments can, as the first has one.
  void* second = f.Element(subs, 1);
  EXPECT_EQ(f.Text(second, OCI_ATTR_NAME), "P");
  EXPECT_EQ(f.Get<ub2>(f.Get<void*>(second, OCI_ATTR_LIST_ARGUMENTS), OCI_ATTR_NUM_PARAMS), 2);

  // Tables, views and synonyms are asked for as "unspecified".
  ASSERT_EQ(f.Describe("EMP", OCI_PTYPE_UNK, Reply([](Msg& m) {
              Table(m, "EMP", {{"EMPNO", 2, 22, 4, 0}, {"ENAME", 1, 10}});
            })),
            0)
      << f.p.error.LastMessage;
  void* table = f.Param();
  EXPECT_EQ(f.Get<ub1>(table, OCI_ATTR_PTYPE), OCI_PTYPE_TABLE);
  EXPECT_EQ(f.Get<ub2>(table, OCI_ATTR_NUM_COLS), 2);
  void* cols = f.Get<void*>(table, OCI_ATTR_LIST_COLUMNS);
  void* empno = f.Element(cols, 0);
  EXPECT_EQ(f.Text(empno, OCI_ATTR_NAME), "EMPNO");
  EXPECT_EQ(f.Get<ub2>(empno, OCI_ATTR_PRECISION), 4);
  // ENAME is the type 1 column, the kind for which ColumnElement writes a character set form.
  EXPECT_EQ(f.Get<ub1>(f.Element(cols, 1), OCI_ATTR_CHARSET_FORM), SQLCS_IMPLICIT);

  ASSERT_EQ(f.Describe("EMP_V", OCI_PTYPE_UNK, Reply([](Msg& m) { View(m, "EMP_V", {{"ENAME", 1, 10}}); })), 0)
      << f.p.error.LastMessage;
  EXPECT_EQ(f.Get<ub1>(f.Param(), OCI_ATTR_PTYPE), OCI_PTYPE_VIEW);
  EXPECT_EQ(f.Get<ub2>(f.Param(), OCI_ATTR_NUM_COLS), 1);

  // The synonym and its target have different names, so the check below can tell which of the two
  // is reported.
  ASSERT_EQ(f.Describe("E", OCI_PTYPE_UNK, Reply([](Msg& m) { Synonym(m, "E", "SCOTT", "EMP"); })), 0)
      << f.p.error.LastMessage;
  void* syn = f.Param();
  EXPECT_EQ(f.Get<ub1>(syn, OCI_ATTR_PTYPE), OCI_PTYPE_SYN);
  EXPECT_EQ(f.Text(syn, OCI_ATTR_NAME), "EMP");  // the name it stands for
  EXPECT_EQ(f.Text(syn, OCI_ATTR_SCHEMA_NAME), "SCOTT");
}

TEST(DirectDescribe, ServerErrorsBadKindsAndUnsupportedRequests) {
  DescribeFixture f;
  // A missing object: the server's error.
  f.p.Queue(Msg().Status(4043, 0, 0, 0, 0, "ORA-04043: object NOPE does not exist\n"));
  const std::string name = "NOPE";
  // Called directly because the fixture's Describe would queue a success status behind the error.
  EXPECT_EQ(f.t.Call<oci8::OCIDescribeAny>(static_cast<void*>(&f.p.ctx),
                                           static_cast<void*>(&f.p.error), static_cast<void*>(const_cast<char*>(name.data())),
                                           ub4(name.size()), ub1(OCI_OTYPE_NAME), ub1(0), ub1(OCI_PTYPE_PROC),
                                           static_cast<void*>(&f.handle)),
            OCI_ERROR);
  EXPECT_EQ(f.p.error.LastCode, 4043);
  // The failed describe leaves the handle without a tree: asking for the root still succeeds but
  // gives null.
  EXPECT_EQ(f.Param(), nullptr);
  // An element of a kind beyond the arguments.
  Msg bad;
  // The same start that Reply writes, followed by the mark of one element.
  bad.U1(8).U(1).U(1);
  Header(bad, 12);
  f.p.Queue(bad);
  EXPECT_EQ(f.t.Call<oci8::OCIDescribeAny>(static_cast<void*>(&f.p.ctx),
                                           static_cast<void*>(&f.p.error), static_cast<void*>(const_cast<char*>(name.data())),
                                           ub4(name.size()), ub1(OCI_OTYPE_NAME), ub1(0), ub1(OCI_PTYPE_PROC),
                                           static_cast<void*>(&f.handle)),
            OCI_ERROR);
  // The client reports this code itself when it can't make sense of a reply; the server sent no
  // error here.
  EXPECT_EQ(f.p.error.LastCode, 3106);
  EXPECT_NE(f.p.error.LastMessage.find("malformed reply: Unknown error 301"), std::string::npos);
  // Tables and views asked for by their own types, and other pointer kinds.
  for (ub1 type : {OCI_PTYPE_TABLE, OCI_PTYPE_VIEW, OCI_PTYPE_SYN})
    EXPECT_EQ(f.t.Call<oci8::OCIDescribeAny>(static_cast<void*>(&f.p.ctx),
                                             static_cast<void*>(&f.p.error),
                                             static_cast<void*>(const_cast<char*>(name.data())), ub4(name.size()),
                                             ub1(OCI_OTYPE_NAME), ub1(0), type, static_cast<void*>(&f.handle)),
              OCI_INVALID_HANDLE);
  // No reply is queued for this call, nor for the three in the loop above, as a refused request
  // has no answer to read.
  EXPECT_EQ(f.t.Call<oci8::OCIDescribeAny>(static_cast<void*>(&f.p.ctx),
                                           static_cast<void*>(&f.p.error), static_cast<void*>(const_cast<char*>(name.data())),
                                           ub4(name.size()), ub1(OCI_OTYPE_REF), ub1(0), ub1(OCI_PTYPE_PROC),
                                           static_cast<void*>(&f.handle)),
            OCI_INVALID_HANDLE);
  // Deep nesting is refused, not followed down the stack.
  Msg deep;
  deep.U1(8).U(1);
  // Each round opens an argument whose sub-list is not closed, so the next round's element lies
  // inside it: 100 levels in all. A reader that calls itself for each level needs a limit below
  // that to pass.
  for (int i = 0; i < 100; ++i) {
    deep.U(1);
    Header(deep, 10);
    Raw(deep, 13);
    // The fields follow ArgumentElement's order, with an empty name and empty texts.
    deep.U1(0).U(0).U(0).U(0).U1(0).U1(2).U(0).U1(0).U(0).U(0).U1(0).U1(0).U1(0).U1(0).U(0).U1(0);
    deep.U(0).U(0).U(0).U1(0).U(0).U(0);
    // A 1 stands where ArgumentElement writes 0 for no sub-arguments, so a list header has to
    // follow.
    deep.U1(1).U(1).U1(0).U1(11).U(0).U(0);
    Raw(deep, 8);
    deep.U1(0).U(0).U1(1);
  }
  f.p.Queue(deep);
  EXPECT_EQ(f.t.Call<oci8::OCIDescribeAny>(static_cast<void*>(&f.p.ctx),
                                           static_cast<void*>(&f.p.error), static_cast<void*>(const_cast<char*>(name.data())),
                                           ub4(name.size()), ub1(OCI_OTYPE_NAME), ub1(0), ub1(OCI_PTYPE_PROC),
                                           static_cast<void*>(&f.handle)),
            OCI_ERROR);
  // Too much nesting ends in the same error as an unknown element kind.
  EXPECT_EQ(f.p.error.LastCode, 3106);
  EXPECT_NE(f.p.error.LastMessage.find("malformed reply: Unknown error 301"), std::string::npos);
}

// Replies whose layout depends on the TTC level, built level by level: the
// fields no client reads are filled with 0x7E, so a reader that skips too
// few or too many bytes at some level misreads the names that follow.
namespace leveled {

// The levels at which the builders below start to write additional bytes.
constexpr uint8_t kLevel92 = 8, kLevel101 = 9, kLevel111 = 11;

// With the default level and from, the bytes are always written. Otherwise they appear from that
// level on: Gap(m, 6, lv, kLevel101) writes nothing at level 8 and six bytes at level 9.
void Gap(Msg& m, size_t count, int level = 0, int from = 0) {
  if (level >= from)
    for (size_t i = 0; i < count; ++i) m.U1(0x7E);
}

// Follows ColumnElement, but its tail grows with the level: no bytes at 7, four at 8, eleven at 9,
// and a closing 0 in addition from 11 on.
void Column(Msg& m, const std::string& name, int lv) {
  m.U(1);
  Header(m, OCI_PTYPE_COL);
  Gap(m, 12);
  m.U1(0).U(0).U(10).U1(0).U1(SQLT_CHR);
  describe::Text(m, name);
  m.U1(0).U(0).U1(0);
  describe::Text(m, "");
  describe::Text(m, "");
  m.U(0).U(873).U1(SQLCS_IMPLICIT);
  describe::Text(m, "");
  m.U(0).U(0).U(0).U(0);
  Gap(m, 4, lv, kLevel92);
  Gap(m, 7, lv, kLevel101);
  if (lv >= kLevel111) m.U1(0);
}

// An element's marker and header, then an object's owner, name and ub4.
void ObjectHead(Msg& m, uint8_t kind, const std::string& name) {
  m.U(1);
  Header(m, kind);
  describe::Text(m, "SCOTT");
  describe::Text(m, name);
  m.U(0);
}

// The list flag, the list's header and its elements.
void ListOf(Msg& m, uint8_t listType, size_t count, const std::function<void(Msg&, size_t)>& element) {
  m.U1(1).U(1).U1(0).U1(OCI_PTYPE_LIST).U(0).U(0);
  Gap(m, 8);
  m.U1(listType).U(0).U1(1);
  // The callback must write the element's leading 1 itself; the 0 after the loop is read in its
  // place and ends the list.
  for (size_t i = 0; i < count; ++i) element(m, i);
  m.U(0);
}

// Two columns are needed: SECOND comes out right only if the reader skipped the level-dependent
// tail of FIRST exactly.
void View(Msg& m, int lv) {
  ObjectHead(m, OCI_PTYPE_VIEW, "V");
  Gap(m, 4);
  m.U1(0).U(0).U(0).U1(0).U(0);
  ListOf(m, OCI_LTYPE_COLUMN, 2, [lv](Msg& e, size_t i) { Column(e, i == 0 ? "FIRST" : "SECOND", lv); });
  Gap(m, 11);
  Gap(m, 6, lv, kLevel101);
  m.U(0);
  Gap(m, 13);
  // The view's own tail changes at the same levels as a column's, but with other sizes: four bytes
  // from 8, six more from 9 and one more from 11.
  Gap(m, 4, lv, kLevel92);
  Gap(m, 6, lv, kLevel101);
  if (lv >= kLevel111) m.U1(0);
}

// The level-dependent bytes come last, behind the name, so a wrong skip here shows in how the
// following status message is read, not in the name.
void Sequence(Msg& m, int lv) {
  ObjectHead(m, OCI_PTYPE_SEQ, "S");
  Gap(m, 11);
  m.U1(0).U(0).U(0).U(0).U(0).U(0).U(0).U1(0).U(0).U(0);
  Gap(m, 3);
  Gap(m, 6, lv, kLevel101);
}

void Type(Msg& m, int lv) {
  ObjectHead(m, OCI_PTYPE_TYPE, "T");
  Gap(m, 12);
  m.U1(0).U(0).U(0).U(0);
  Gap(m, 8);
  Gap(m, 6, lv, kLevel101);
}

// A non-empty fields list turns the argument into a record: its type becomes SQLT_REC and a
// sub-list is written.
void Argument(Msg& m, const std::string& name, int lv, const std::vector<std::string>& fields) {
  m.U(1);
  Header(m, OCI_PTYPE_ARG);
  Gap(m, 13);
  m.U1(0).U(0).U(0).U(22).U1(0).U1(fields.empty() ? SQLT_NUM : SQLT_REC);
  describe::Text(m, name);
  m.U1(10).U(0).U(0).U1(0).U1(OCI_TYPEPARAM_IN).U1(0).U1(0).U(0).U1(0);
  describe::Text(m, "");
  describe::Text(m, "");
  describe::Text(m, "");
  m.U1(0).U(0).U(0);
  if (fields.empty()) {
    m.U1(0);
  } else {  // a record: its fields as a sub-list
    m.U1(1).U(1).U1(0).U1(OCI_PTYPE_LIST).U(0).U(0);
    Gap(m, 8);
    m.U1(OCI_LTYPE_ARG_PROC).U(0).U1(1);
    // The fields get no fields of their own, which ends the recursion after one level.
    for (const std::string& f : fields) Argument(m, f, lv, {});
    m.U(0);
    // These bytes close the sub-list and are missing for a plain argument; the gaps after the
    // branch belong to both.
    Gap(m, 12);
    Gap(m, 6, lv, kLevel101);
  }
  Gap(m, 3);
  Gap(m, 6, lv, kLevel101);
}

// A procedure with a record argument.
void Procedure(Msg& m, int lv, uint8_t levelFlag = 0) {
  m.U(1);
  Header(m, OCI_PTYPE_PROC, levelFlag);
  // As in DescribeReply.h, a package's subprogram has filler where the owner would be and skips
  // the block after the name.
  if (levelFlag != 0) Gap(m, 11);
  else describe::Text(m, "SCOTT");
  describe::Text(m, "P");
  m.U(0);
  if (levelFlag == 0) {
    Gap(m, 5);
    m.U(0).U1(0).U(0).U(0);
  }
  m.U(0);
  // The count of 2 covers the placeholder and R, so R ends up at position 1.
  ListOf(m, OCI_LTYPE_ARG_PROC, 2, [lv](Msg& e, size_t i) {
    if (i == 0) {  // the placeholder of a procedure's result
      e.U(1);
      Header(e, OCI_PTYPE_UNK);
      Gap(e, 18);
      Gap(e, 6, lv, kLevel101);
    } else {
      // The fields A and B let the test check that the reader also gets past level-dependent bytes
      // inside the nested list.
      Argument(e, "R", lv, {"A", "B"});
    }
  });
  Gap(m, 20);
  Gap(m, 12, lv, kLevel101);
}

// A package with one subprogram and an empty second list.
void Package(Msg& m, int lv) {
  ObjectHead(m, OCI_PTYPE_PKG, "PKG");
  Gap(m, 7);
  m.U(0).U1(0);
  m.U(1);  // the subprograms follow
  ListOf(m, OCI_LTYPE_SUBPRG, 1, [lv](Msg& e, size_t) { Procedure(e, lv, 1); });
  Gap(m, 17);
  // Unlike the Package of DescribeReply.h, which writes 0 here and goes straight to its last 12
  // bytes, this one announces a second list; the 18 bytes below come with it.
  m.U(1).U1(0);  // a second list, flagged empty
  Gap(m, 18);
  Gap(m, 12, lv, kLevel101);
}

}  // namespace leveled

// Each object kind read at the levels that add or drop fields: the names
// after the level-dependent fields come back whole, and the reply is read
// to its end.
TEST(DirectDescribe, EveryKindAtTheLevelsThatChangeItsLayout) {
  // Level 7 is below the three thresholds, so the optional bytes are all absent; 19 is above them,
  // so they are all present.
  for (uint8_t level : {uint8_t(7), leveled::kLevel92, leveled::kLevel101, leveled::kLevel111, uint8_t(19)}) {
    SCOPED_TRACE(::testing::Message() << "TTC level " << int(level));
    DescribeFixture f;
    // The context and its Ttc object each hold a level, and both must match the layout that the
    // builders are given.
    f.p.ctx.TtcLevel = level;
    f.p.ctx.GetSession().Ttc().SetTtcLevel(level);

    ASSERT_EQ(f.Describe("V", OCI_PTYPE_UNK, Reply([level](Msg& m) { leveled::View(m, level); })), 0)
        << f.p.error.LastMessage;
    void* cols = f.Get<void*>(f.Param(), OCI_ATTR_LIST_COLUMNS);
    EXPECT_EQ(f.Get<ub2>(cols, OCI_ATTR_NUM_COLS), 2);
    EXPECT_EQ(f.Text(f.Element(cols, 1), OCI_ATTR_NAME), "SECOND");

    for (auto [kind, name] : {std::pair{OCI_PTYPE_SEQ, "S"}, std::pair{OCI_PTYPE_TYPE, "T"}}) {
      // The init-capture copies kind, because a structured binding can't be captured by name
      // before C++20.
      ASSERT_EQ(f.Describe(name, OCI_PTYPE_UNK, Reply([level, kind = kind](Msg& m) {
                  if (kind == OCI_PTYPE_SEQ) leveled::Sequence(m, level);
                  else leveled::Type(m, level);
                })),
                0)
          << f.p.error.LastMessage;
      EXPECT_EQ(f.Get<ub1>(f.Param(), OCI_ATTR_PTYPE), kind);
      EXPECT_EQ(f.Text(f.Param(), OCI_ATTR_NAME), name);
    }

    ASSERT_EQ(f.Describe("P", OCI_PTYPE_PROC, Reply([level](Msg& m) { leveled::Procedure(m, level); })), 0)
        << f.p.error.LastMessage;
    void* args = f.Get<void*>(f.Param(), OCI_ATTR_LIST_ARGUMENTS);
    // Position 0 is the placeholder of the procedure's result.
    void* record = f.Element(args, 1);
    EXPECT_EQ(f.Text(record, OCI_ATTR_NAME), "R");
    void* fields = f.Get<void*>(record, OCI_ATTR_LIST_ARGUMENTS);
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(f.Get<ub2>(fields, OCI_ATTR_NUM_PARAMS), 2);
    // A record's field list has no placeholder, so its positions start at 0: A is 0 and B is 1.
    EXPECT_EQ(f.Text(f.Element(fields, 1), OCI_ATTR_NAME), "B");

    ASSERT_EQ(f.Describe("PKG", OCI_PTYPE_PKG, Reply([level](Msg& m) { leveled::Package(m, level); })), 0)
        << f.p.error.LastMessage;
    void* subs = f.Get<void*>(f.Param(), OCI_ATTR_LIST_SUBPROGRAMS);
    EXPECT_EQ(f.Get<ub2>(subs, OCI_ATTR_NUM_PARAMS), 1);
    void* sub = f.Element(subs, 0);
    EXPECT_EQ(f.Text(sub, OCI_ATTR_NAME), "P");
    // Reaching R inside the package shows that the subprogram's shorter head was read correctly at
    // this level too.
    EXPECT_EQ(f.Text(f.Element(f.Get<void*>(sub, OCI_ATTR_LIST_ARGUMENTS), 1), OCI_ATTR_NAME), "R");
  }
}

// In a UTF-16 environment the name asked for is read as UTF-16 and goes to
// the server in its character set; names come back as UTF-16, their
// lengths in bytes.
TEST(DirectDescribe, Utf16EnvironmentNames) {
  DescribeFixture f;
  // Must be set before the call, since it decides how the name passed in is read.
  f.p.env.Utf16Mode = true;
  f.p.Queue(Reply([](Msg& m) { Table(m, "T\xC3\x89", {{"N\xC3\x89", 1, 10}}); }));
  f.p.Queue(Msg().Status(0, 0, 0));
  const std::u16string name = u"T\u00C9";
  // The length is given in bytes: two UTF-16 units make 4. On the wire the same name takes three
  // bytes, as É becomes C3 89.
  ASSERT_EQ(f.t.Call<oci8::OCIDescribeAny>(static_cast<void*>(&f.p.ctx),
                                           static_cast<void*>(&f.p.error), static_cast<void*>(const_cast<char16_t*>(name.data())),
                                           ub4(name.size() * 2), ub1(OCI_OTYPE_NAME), ub1(0), ub1(OCI_PTYPE_UNK),
                                           static_cast<void*>(&f.handle)),
            0)
      << f.p.error.LastMessage;
  const Bytes sent = f.p.Sent().at(0);
  const Bytes wire = {'T', 0xC3, 0x89};
  // Walking both from the end compares the last three bytes of the request, where the name is.
  EXPECT_TRUE(std::equal(wire.rbegin(), wire.rend(), sent.rbegin())) << ::testing::PrintToString(sent);
  void* table = f.Param();
  void* column = f.Element(f.Get<void*>(table, OCI_ATTR_LIST_COLUMNS), 0);
  // The fixture's Text can't be used here: it would copy the two-byte units into a string of char.
  const char16_t* text = nullptr;
  ub4 length = 0;
  ASSERT_EQ(f.t.Call<oci8::OCIAttrGet>(static_cast<const void*>(column), OCI_DTYPE_PARAM,
                                       static_cast<void*>(&text), &length, OCI_ATTR_NAME, static_cast<void*>(&f.p.error)),
            0);
  // N and É are two units, so 4 bytes; the length is halved below to count units.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(std::u16string(text, length / 2), u"N\u00C9");
}

}  // namespace
}  // namespace kw::test
