// Batch errors of an array DML read from scripted replies: each failing row's
// code, row offset and text, with the lists in either of their two forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StatementPeer.h"

namespace kw::test {
namespace {

struct Failure {
  uint32_t code, offset;
  std::string text;
};

// Packed announces the byte size of the values; the chunked forms put each
// value behind a chunk length (one byte, or a ub4 with big chunks) and end
// with a 0 byte.
enum class Form { Packed, Chunked, BigChunked, BigChunkedWithExtra };

void Chunk(Msg& m, Form form) {
  if (form == Form::Chunked)
    m.U1(1);
  else
    m.U(1);
}

void List(Msg& m, const std::vector<uint32_t>& values, Form form) {
  m.U(values.size());
  if (values.empty()) return;
  if (form == Form::Packed) {
    Msg body;
    for (uint32_t v : values) body.U(v);
    m.U1(uint8_t(body.b.size()));
    m.b.insert(m.b.end(), body.b.begin(), body.b.end());
    return;
  }
  m.U1(0xFE);
  for (uint32_t v : values) {
    Chunk(m, form);
    m.U(v);
  }
  if (form == Form::BigChunkedWithExtra) m.U(1).U(77);  // one value past the count
  m.U1(0);
}

// Error message 24381 with the batch lists, as the statement reads it.
Msg BatchStatus(const std::vector<Failure>& failures, uint32_t rows, uint32_t cursor, Form form) {
  Msg m;
  m.U1(4).U(rows).U(24381).U(0).U(0).U(cursor).U(0).U1(2).U1(0).U(0).U(0).U1(0).U1(0);
  m.U(0).U(0).U1(0).U(0).U(0);  // ROWID
  m.U(0).U1(0).U1(0).U(0).U(0);
  m.U(0);  // no logical ROWID
  std::vector<uint32_t> codes, offsets;
  for (const Failure& f : failures) {
    codes.push_back(f.code);
    offsets.push_back(f.offset);
  }
  List(m, codes, form);
  List(m, offsets, form);
  m.U(failures.size());
  if (!failures.empty()) {
    m.U1(0xFE);
    for (const Failure& f : failures) m.U(f.text.size()).Text(f.text).U1(1).U1(0);
  }
  return m.Text("ORA-24381: error(s) in array DML\n");
}

TEST(NetBatchErrors, EachFailingRowKeepsItsCodeOffsetAndText) {
  const std::vector<Failure> failures = {
      {1, 0, "ORA-00001: unique constraint (SCOTT.PK_T) violated"},
      {12899, 3, "ORA-12899: value too large for column \"SCOTT\".\"T\".\"NAME\" (actual: 12, maximum: 5)"},
  };
  for (Form form : {Form::Packed, Form::Chunked, Form::BigChunked, Form::BigChunkedWithExtra}) {
    SCOPED_TRACE(int(form));
    Peer p;
    p.ctx.GetSession().Ttc().SetBigChunks(form == Form::BigChunked || form == Form::BigChunkedWithExtra);
    auto st = p.Stmt("insert into t values (:a)");
    int32_t values[5] = {1, 1, 2, 3, 4};
    st->BindByPos(nullptr, &p.error, 1, values, 4, 3, nullptr, nullptr, 0, nullptr);
    // The reply ends where the error message ends: a byte of the next
    // packet is what the next read finds.
    p.Queue(BatchStatus(failures, 3, 6, form));
    p.Queue(Msg().U1(0x55));
    EXPECT_EQ(st->Execute(&p.error, 5, 0, 0x80), -1);
    EXPECT_EQ(p.error.LastCode, 24381);
    EXPECT_EQ(p.error.LastMessage, "ORA-24381: error(s) in array DML\n");
    ASSERT_EQ(p.error.Entries.size(), failures.size());
    for (size_t i = 0; i < failures.size(); ++i) {
      EXPECT_EQ(p.error.GetEntry(i).Code, int32_t(failures[i].code));
      EXPECT_EQ(p.error.GetEntry(i).RowOffset, int32_t(failures[i].offset));
      EXPECT_EQ(p.error.GetEntry(i).Message, failures[i].text);
    }
    uint32_t rows = 0;
    st->AttrGet(&rows, nullptr, 9, &p.error);
    EXPECT_EQ(rows, 3u);
    EXPECT_EQ(st->CursorId(), 6);
    EXPECT_EQ(p.ctx.GetSession().Ttc().ReadUB1(), 0x55);
    // The request asked for batch errors.
    Bytes sent = p.Sent().at(0);
    EXPECT_EQ(sent[1], 94);
    EXPECT_EQ(sent[3], 3);  // the options take three bytes: 0x080021
    EXPECT_EQ(sent[4], 0x08);
  }
}

// A real server may send row offset 0 as the single byte 0 inside the
// chunked list; the list still ends at its closing byte.
TEST(NetBatchErrors, OffsetZeroAsOneByteInTheChunkedForm) {
  Peer p;
  Msg m;
  m.U1(4).U(1).U(24381).U(0).U(0).U(6).U(0).U1(2).U1(0).U(0).U(0).U1(0).U1(0);
  m.U(0).U(0).U1(0).U(0).U(0).U(0).U1(0).U1(0).U(0).U(0).U(0);
  m.U(1).U1(0xFE).U1(1).U(1).U1(0);    // code 1
  m.U(1).U1(0xFE).U1(1).U1(0).U1(0);   // offset 0: chunk length, the byte 0, closing 0
  m.U(1).U1(0xFE).U(3).Text("dup").U1(1).U1(0);
  m.Text("ORA-24381: error(s) in array DML\n").U1(0x55);
  int32_t code = 0;
  m.b.erase(m.b.begin());  // the message code is read by the caller
  p.Queue(m);
  EXPECT_EQ(p.ctx.ReadErrorEx(&p.error, code, nullptr), -1);
  EXPECT_EQ(code, 24381);
  ASSERT_EQ(p.error.Entries.size(), 1u);
  EXPECT_EQ(p.error.GetEntry(0).Code, 1);
  EXPECT_EQ(p.error.GetEntry(0).RowOffset, 0);
  EXPECT_EQ(p.error.GetEntry(0).Message, "dup");
  EXPECT_EQ(p.ctx.GetSession().Ttc().ReadUB1(), 0x55);
}

// The length in front of each text is not what ends it: the run does, as
// the thin drivers read it (a 0 there once skipped the run and lost the
// rest of the message).
TEST(NetBatchErrors, TextsAreTheirWholeRuns) {
  for (uint32_t announced : {0u, 2u, 40u}) {
    SCOPED_TRACE(announced);
    Peer p;
    Msg m;
    m.U(1).U(24381).U(0).U(0).U(6).U(0).U1(2).U1(0).U(0).U(0).U1(0).U1(0);
    m.U(0).U(0).U1(0).U(0).U(0).U(0).U1(0).U1(0).U(0).U(0).U(0);
    m.U(1).U1(2).U(1);  // code 1, packed
    m.U(1).U1(2).U(4);  // offset 4, packed
    m.U(1).U1(0xFE).U(announced).Text("ORA-00001: dup").U1(1).U1(0);
    m.Text("ORA-24381: error(s) in array DML\n").U1(0x55);
    p.Queue(m);
    int32_t code = 0;
    EXPECT_EQ(p.ctx.ReadErrorEx(&p.error, code, nullptr), -1);
    ASSERT_EQ(p.error.Entries.size(), 1u);
    EXPECT_EQ(p.error.GetEntry(0).Message, "ORA-00001: dup");
    EXPECT_EQ(p.error.GetEntry(0).RowOffset, 4);
    EXPECT_EQ(p.error.LastMessage, "ORA-24381: error(s) in array DML\n");
    EXPECT_EQ(p.ctx.GetSession().Ttc().ReadUB1(), 0x55);
  }
}

// The entries of an earlier reply do not outlive the next one.
TEST(NetBatchErrors, NextReplyEmptiesTheList) {
  Peer p;
  auto st = p.Stmt("insert into t values (1)");
  p.Queue(BatchStatus({{1, 0, "dup"}}, 0, 6, Form::Chunked));
  EXPECT_EQ(st->Execute(&p.error, 1, 0, 0x80), -1);
  EXPECT_EQ(p.error.Entries.size(), 1u);
  p.Queue(Msg().Status(0, 6, 1, 2));
  EXPECT_EQ(st->Execute(&p.error, 1, 0, 0x80), 0) << p.error.LastMessage;
  EXPECT_TRUE(p.error.Entries.empty());
  EXPECT_EQ(p.error.LastCode, 0);
}

// A reply cut short inside a list is the end-of-file error, not a crash.
TEST(NetBatchErrors, ShortListIsEndOfFile) {
  Peer p;
  Msg m = BatchStatus({{1, 0, "dup"}, {2, 1, "x"}}, 0, 6, Form::Chunked);
  m.b.resize(m.b.size() - 30);
  auto st = p.Stmt("insert into t values (1)");
  p.Queue(m);
  EXPECT_EQ(st->Execute(&p.error, 2, 0, 0x80), -1);
  EXPECT_EQ(p.error.LastCode, 3113) << p.error.LastMessage;
}

}  // namespace
}  // namespace kw::test
