// libFuzzer target: arbitrary bytes as the server's side of a Direct-mode
// conversation. The first byte picks what the client is doing (connect and
// logon, the encryption negotiation, the logon replies, statements), the
// second its TTC level, the third how the rest is cut into DATA packets.
// Any error must be the module's own; a foreign exception aborts, and so
// does a session left open after a reply the client could not read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "FuzzPeer.h"
#include "base/KwErrors.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetAno.h"
#include "oracle/direct/OraNetDescribe.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetLob.h"
#include "oracle/direct/OraNetLogon.h"
#include "oracle/direct/OraNetOptions.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSession.h"
#include "oracle/direct/OraNetStatement.h"

using namespace kw;
using namespace kw::fuzz;

namespace {

[[noreturn]] void Fail(const char* where, const char* what) {
  std::fprintf(stderr, "foreign error in %s: %s\n", where, what);
  std::abort();
}

// An exception that is not the module's own is a fault.
void CheckException(const std::exception& e, const char* where) {
  if (dynamic_cast<const kw::Exception*>(&e) == nullptr) Fail(where, e.what());
}

// Calls that return a status turn an exception that is not a database
// error into code -1 and "NET: " with its text; a standard-library text
// there means a foreign exception got through. (Server texts come with the
// server's code.)
void CheckRecord(const TNetErrorHandle& error, const char* where) {
  // KW_FUZZ_VERBOSE=1 shows where each input ends (to check the seeds).
  static const bool verbose = std::getenv("KW_FUZZ_VERBOSE") != nullptr;
  if (verbose) std::fprintf(stderr, "%s: %d %s\n", where, error.LastCode, error.LastMessage.c_str());
  static const char* const marks[] = {"vector::", "basic_string", "std::", "bad_alloc", "stoi", "stol", "stoul",
                                      "cannot create", "map::at", "array::at", "bitset"};
  for (const char* m : marks)
    if (error.LastCode == -1 && error.LastMessage.rfind(std::string("NET: ") + m, 0) == 0)
      Fail(where, error.LastMessage.c_str());
}

// After a reply the client could not read (a malformed reply, a bad
// packet, the input ending inside a reply) the stream is out of step: by
// the time the call returns, the session must be closed, so that no later
// call reads from it.
// A server may also send these codes in a well-formed error message, which
// leaves the stream in step: only the client's own texts mean an unread
// reply.
bool ClientSaysUnread(int32_t code, const std::string& text) {
  switch (code) {
    case 3106: return text.rfind("ORA-03106: fatal two-task communication protocol error (the server sent", 0) == 0;
    case 12592: return text.rfind("ORA-12592: TNS:bad packet (", 0) == 0;
    case 3113: {
      std::string t = text;
      while (!t.empty() && t.back() == '\n') t.pop_back();
      return t == "ORA-03113: end-of-file on communication channel";
    }
    default: return false;
  }
}
void CheckBrokenCode(int32_t code, const std::string& text, TNetServiceContext& ctx, const char* where) {
  TNetSessionRef* ref = ctx.SessionRef();
  if (ClientSaysUnread(code, text) && ref->HasSession() && ref->Session()->IsConnected())
    Fail(where, "a reply it could not read left the session open");
}
void CheckBroken(const TNetErrorHandle& error, TNetServiceContext& ctx, const char* where) {
  CheckBrokenCode(error.LastCode, error.LastMessage, ctx, where);
}

// ctx: where the calls inside run, for the same check on what they raise.
template <typename F>
void Guard(const char* where, F&& f, TNetServiceContext* ctx = nullptr) {
  try {
    f();
  } catch (const std::exception& e) {
    if (std::getenv("KW_FUZZ_VERBOSE") != nullptr) std::fprintf(stderr, "%s: %s\n", where, e.what());
    CheckException(e, where);
    const auto* db = dynamic_cast<const EDBError*>(&e);
    if (ctx != nullptr && db != nullptr) CheckBrokenCode(db->ErrorCode(), db->what(), *ctx, where);
  }
}

// The calls a statement makes over the reply stream; each status is checked.
struct TStatementRun {
  TFuzzContext c;
  explicit TStatementRun(const TFuzzInput& in) : c(in) { c.ctx.LoggedOn = true; }
  int32_t Check(int32_t status, const char* where) {
    CheckRecord(c.error, where);
    CheckBroken(c.error, c.ctx, where);
    return status;
  }
};

constexpr uint32_t kRows = 4;

// A query's columns defined as an integer, a text, a DATE and a NUMBER;
// with other types as a short integer, a text of 2 bytes, a ROWID text and
// a double.
struct TQueryDefines {
  int32_t a[kRows] = {};
  char s[kRows][40] = {};
  uint8_t d[kRows][24] = {};
  uint8_t n[kRows][22] = {};
  int16_t ind[4][kRows] = {};
  uint16_t len[4][kRows] = {};
  void Define(TNetStatement& st, TNetErrorHandle* error, bool other) {
    if (!other) {
      st.DefineByPos(nullptr, error, 1, a, sizeof a[0], 3, ind[0], len[0]);
      st.DefineByPos(nullptr, error, 2, s, sizeof s[0], 5, ind[1], len[1]);
      st.DefineByPos(nullptr, error, 3, d, 7, 12, ind[2], len[2]);
      st.DefineByPos(nullptr, error, 4, n, sizeof n[0], 2, ind[3], len[3]);
      return;
    }
    st.DefineByPos(nullptr, error, 1, a, 2, 3, ind[0], len[0]);
    st.DefineByPos(nullptr, error, 2, s, 2, 1, ind[1], len[1]);
    st.DefineByPos(nullptr, error, 3, d, sizeof d[0], 11, ind[2], len[2]);
    st.DefineByPos(nullptr, error, 4, n, 8, 4, ind[3], len[3]);
  }
};

void RunQuery(const TFuzzInput& in) {
  TStatementRun r(in);
  auto st = r.c.Stmt("select a, b, c, d from t");
  uint32_t prefetch = (in.Flags & 1) ? 10 : 0;
  st->AttrSet(&prefetch, 4, 11, &r.c.error);
  TQueryDefines defines;
  if (in.Flags & 4) defines.Define(*st, &r.c.error, in.OtherTypes);
  int32_t status = (in.Flags & 2) ? r.Check(st->DescribeOnly(&r.c.error), "describe")
                                  : r.Check(st->Execute(&r.c.error, 0, 0, 0), "execute");
  if (status != 0 && status != 1) return;
  uint32_t columns = 0, rows = 0;
  r.Check(st->AttrGet(&columns, nullptr, 18, &r.c.error), "column count");
  if ((in.Flags & 4) == 0) defines.Define(*st, &r.c.error, in.OtherTypes);
  // Fetches of one row and of several, so that prefetched rows are held
  // and handed out.
  for (int i = 0; i < 8; ++i) {
    status = r.Check(st->Fetch(&r.c.error, i % 2 == 0 ? 1 : kRows), "fetch");
    st->AttrGet(&rows, nullptr, 9, &r.c.error);
    if (status != 0 && status != 1) break;
  }
  r.Check(st->CloseCursor(&r.c.error), "close");
}

void RunDml(const TFuzzInput& in) {
  static const char* const texts[] = {
      "insert into t values (:a, :b)",
      "update t set a = :a where b = :b returning c, d into :c, :d",
      "delete from t where a = :a and b = :b",
      "insert into t values (:a, :b)",
  };
  TStatementRun r(in);
  const int kind = in.Flags & 3;
  auto st = r.c.Stmt(texts[kind]);
  constexpr uint32_t kIterations = 5;
  int32_t a[kIterations] = {1, 2, 3, 4, 5}, c[kIterations] = {};
  char b[kIterations][8] = {"x", "yy", "", "zzzz", "w"};
  char d[kIterations][16] = {};
  uint16_t blen[kIterations] = {1, 2, 0, 4, 1}, dlen[kIterations] = {};
  int16_t cind[kIterations] = {}, dind[kIterations] = {};
  st->BindByPos(nullptr, &r.c.error, 1, a, sizeof a[0], 3, nullptr, nullptr, 0, nullptr);
  st->BindByPos(nullptr, &r.c.error, 2, b, sizeof b[0], 1, nullptr, blen, 0, nullptr);
  if (kind == 1) {
    st->BindByPos(nullptr, &r.c.error, 3, c, sizeof c[0], 3, cind, nullptr, 0, nullptr);
    st->BindByPos(nullptr, &r.c.error, 4, d, sizeof d[0], 5, dind, dlen, 0, nullptr);
  }
  const uint32_t iterations = (in.Flags & 4) ? kIterations : 1;
  const uint32_t mode = kind == 3 ? 0x80 : 0;
  r.Check(st->Execute(&r.c.error, iterations, 0, mode), "execute");
  uint32_t rows = 0;
  st->AttrGet(&rows, nullptr, 9, &r.c.error);
  r.Check(st->Execute(&r.c.error, iterations, 0, mode), "execute again");
}

void RunBlock(const TFuzzInput& in) {
  TStatementRun r(in);
  TNetStatement child(&r.c.env);
  auto st = r.c.Stmt("begin :o := :i * 2; :s := 'x'; :d := sysdate; open :c for select 1 from dual; end;");
  int32_t o = 0, i = 21;
  char s[40] = {};
  uint8_t d[7] = {};
  TNetStatement* childHandle = &child;
  int16_t ind[4] = {-1, -1, -1, -1};
  uint16_t slen = 0;
  st->BindByPos(nullptr, &r.c.error, 1, &o, sizeof o, 3, &ind[0], nullptr, 0, nullptr);
  st->BindByPos(nullptr, &r.c.error, 2, &i, sizeof i, 3, nullptr, nullptr, 0, nullptr);
  st->BindByPos(nullptr, &r.c.error, 3, s, sizeof s, 5, &ind[1], &slen, 0, nullptr);
  st->BindByPos(nullptr, &r.c.error, 4, d, sizeof d, 12, &ind[2], nullptr, 0, nullptr);
  if ((in.Flags & 1) == 0)
    st->BindByPos(nullptr, &r.c.error, 5, &childHandle, sizeof childHandle, 116, &ind[3], nullptr, 0, nullptr);
  else
    st->BindByPos(nullptr, &r.c.error, 5, s, sizeof s, 5, &ind[3], nullptr, 0, nullptr);
  int32_t status = r.Check(st->Execute(&r.c.error, 1, 0, 0), "execute");
  uint32_t count = 0;
  st->AttrGet(&count, nullptr, 463, &r.c.error);
  if ((status != 0 && status != 1) || (in.Flags & 1) != 0 || child.CursorId() == 0) return;
  uint32_t columns = 0;
  r.Check(child.AttrGet(&columns, nullptr, 18, &r.c.error), "cursor describe");
  TQueryDefines defines;
  defines.Define(child, &r.c.error, in.OtherTypes);
  for (int k = 0; k < 4; ++k)
    if (r.Check(child.Fetch(&r.c.error, kRows), "cursor fetch") != 0) break;
}

// Reads every attribute of a describe tree, as the data-access layer walks it.
void WalkDescribe(TNetHandle& h, TNetErrorHandle* error, int depth) {
  static const uint32_t scalars[] = {OCI_ATTR_DATA_SIZE, OCI_ATTR_DATA_TYPE, OCI_ATTR_PRECISION, OCI_ATTR_SCALE,
                                     OCI_ATTR_CHARSET_ID, OCI_ATTR_CHARSET_FORM, OCI_ATTR_NUM_PARAMS, OCI_ATTR_PTYPE,
                                     OCI_ATTR_HAS_DEFAULT, OCI_ATTR_IOMODE, OCI_ATTR_LTYPE};
  static const uint32_t texts[] = {OCI_ATTR_NAME, OCI_ATTR_TYPE_NAME, OCI_ATTR_SCHEMA_NAME};
  uint8_t value[8];
  for (uint32_t a : scalars) h.AttrGet(value, nullptr, a, error);
  for (uint32_t a : texts) {
    const void* text = nullptr;
    uint32_t length = 0;
    h.AttrGet(&text, &length, a, error);
  }
  if (depth > 8) return;
  void* list = nullptr;
  if (h.AttrGet(&list, nullptr, OCI_ATTR_LIST_ARGUMENTS, error) == 0 && list != nullptr)
    WalkDescribe(*static_cast<TNetHandle*>(list), error, depth + 1);
  for (uint32_t i = 0; i < 64; ++i) {
    void* element = nullptr;
    if (h.ParamGet(error, &element, i) != 0 || element == nullptr) break;
    WalkDescribe(*static_cast<TNetHandle*>(element), error, depth + 1);
  }
}

void RunDescribe(const TFuzzInput& in) {
  TStatementRun r(in);
  static const uint8_t types[] = {OCI_PTYPE_UNK, OCI_PTYPE_PROC, OCI_PTYPE_FUNC, OCI_PTYPE_PKG};
  TNetDescribeHandle handle(&r.c.env);
  for (int i = 0; i < 2; ++i) {
    r.Check(handle.DescribeObject(r.c.ctx, "SCOTT.P", types[in.Flags & 3], &r.c.error), "describe");
    if (TNetDescribeParam* p = handle.Element()) WalkDescribe(*p, &r.c.error, 0);
  }
}

// LOB calls on a locator the server made, then (flag 4) a LOB column's
// fetch with prefetch and reads of what came.
void RunLob(const TFuzzInput& in) {
  TStatementRun r(in);
  const uint16_t type = (in.Flags & 1) ? SQLT_CLOB : SQLT_BLOB;
  TNetLobLocator lob(&r.c.env, type);
  TBytes locator(40, 0x41);
  locator[0] = 0;
  locator[1] = 38;
  if (in.Flags & 2) locator[6] = 0x80;  // stored varying width
  lob.Assign(type, 1, locator, nullptr);
  TNetServiceContext& ctx = r.c.ctx;
  uint8_t buffer[64];
  uint32_t length = 0;
  r.Check(lob.GetLength(ctx, &r.c.error, length), "length");
  for (int i = 0; i < 4; ++i) {
    uint32_t amount = 0;  // streaming
    const int32_t status = r.Check(lob.Read(ctx, &r.c.error, amount, 1, buffer, 7, 0, 1), "stream read");
    if (status != OCI_NEED_DATA) break;
  }
  uint32_t amount = 5;
  r.Check(lob.Read(ctx, &r.c.error, amount, 3, buffer, sizeof buffer, OCI_UTF16ID, 1), "read");
  amount = 4;
  r.Check(lob.Write(ctx, &r.c.error, amount, 1, "data", 4, 0, 1), "write");
  r.Check(lob.CreateTemporary(ctx, &r.c.error, 0, 1, OCI_TEMP_CLOB, true, OCI_DURATION_SESSION), "temporary");
  r.Check(lob.FreeTemporary(ctx, &r.c.error), "free");
  TNetLobLocator file(&r.c.env, SQLT_BFILE);
  const std::string dir = "D", name = "f";
  file.FileSetName(&dir, &name);
  bool flag = false;
  r.Check(file.FileExists(ctx, &r.c.error, flag), "exists");
  r.Check(file.FileOpen(ctx, &r.c.error), "open");
  if ((in.Flags & 4) == 0) return;
  auto st = r.c.Stmt("select c from t");
  TNetLobLocator column(&r.c.env, 0);
  void* cell = &column;
  TNetDefineParam* define = nullptr;
  if (r.Check(st->Execute(&r.c.error, 0, 0, 0), "execute") != 0) return;
  st->DefineByPos(&define, &r.c.error, 1, &cell, sizeof cell, type, nullptr, nullptr);
  uint32_t prefetch = 16;
  if (define != nullptr) define->AttrSet(&prefetch, 4, OCI_ATTR_LOBPREFETCH_SIZE, &r.c.error);
  if (r.Check(st->Fetch(&r.c.error, 1), "fetch") != 0) return;
  amount = 8;
  r.Check(column.Read(ctx, &r.c.error, amount, 2, buffer, sizeof buffer, 0, 1), "prefetched read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const TFuzzInput in = SplitInput(data, size);
  TDirectOptions saved = DirectOptions();
  switch (in.Surface) {
    case sfConnect: {
      DirectOptions().UseAno = (in.Flags & 1) != 0;
      TFuzzLogon l(in);
      // Flag 4: a password change instead of the logon.
      int32_t status = (in.Flags & 4) ? l.ctx.ChangePassword(&l.error, "scott", "tiger", "lion")
                                      : l.ctx.Logon(&l.error, 1, 0);
      CheckRecord(l.error, "logon");
      CheckBroken(l.error, l.ctx, "logon");
      if (status == 0 || status == 1) {
        TNetErrorHandle e(&l.env);
        l.ctx.Commit(&e);
        CheckRecord(e, "commit");
        CheckBroken(e, l.ctx, "commit");
        l.ctx.Logoff(&e);
      }
      break;
    }
    case sfAno: {
      TFuzzSession m(in);
      TNetAnoNegotiator& ano = m.session.Negotiator();
      ano.SetAcceptInfo(314, 0, 1, 1, 0);
      Guard("ano", [&] {
        ano.Negotiate();
        if (std::getenv("KW_FUZZ_VERBOSE") != nullptr) std::fprintf(stderr, "ano: active %d\n", int(ano.Active()));
        // Sealed packets after the negotiation.
        m.session.Ttc().SetIntegerRep(0, 1, 1, 1);
        for (int i = 0; i < 4; ++i) m.session.Ttc().ReadRun();
      });
      break;
    }
    case sfNegotiation: {
      TFuzzContext c(in);
      Guard("negotiation", [&] {
        // The representation and run mode of a fresh connection.
        TNetSession& s = c.ctx.GetSession();
        s.Ttc().SetIntegerRep(0, 2, 1, 1);
        s.Ttc().SetRunMode(0);
        c.ctx.ReadProtocolReply();
        s.Ttc().SetRunMode(2);
        c.ctx.ReadDataTypeReply(c.ctx.TtcLevel >= 13 ? 26 : 0);
      });
      break;
    }
    case sfLogonReplies: {
      TFuzzContext c(in);
      Guard("logon replies", [&] {
        std::unique_ptr<TNetLogon> logon;
        if (in.Flags & 1)
          logon = std::make_unique<TNetLegacyLogon>(c.ctx);
        else
          logon = std::make_unique<TNetAuthLogon>(c.ctx);
        int32_t status = logon->ReadPhase1(&c.error);
        CheckRecord(c.error, "phase 1");
        CheckBroken(c.error, c.ctx, "phase 1");
        if (status != 0 && status != 1) return;
        logon->WritePhase2("scott", "tiger", 0);
        logon->ReadPhase2(&c.error);
        CheckRecord(c.error, "phase 2");
        CheckBroken(c.error, c.ctx, "phase 2");
        c.ctx.RunSessionSetup();
      }, &c.ctx);
      break;
    }
    case sfQuery: RunQuery(in); break;
    case sfDml: RunDml(in); break;
    case sfBlock: RunBlock(in); break;
    case sfDescribe: RunDescribe(in); break;
    case sfLob: RunLob(in); break;
    case sfSimple: {
      TFuzzContext c(in);
      c.ctx.LoggedOn = true;
      c.ctx.Commit(&c.error);
      CheckRecord(c.error, "commit");
      CheckBroken(c.error, c.ctx, "commit");
      c.ctx.Rollback(&c.error);
      CheckRecord(c.error, "rollback");
      CheckBroken(c.error, c.ctx, "rollback");
      Guard("error", [&] {
        int32_t code = 0;
        c.ctx.ReadErrorEx(&c.error, code, nullptr);
        c.ctx.ReadWarning(&c.error);
      });
      break;
    }
  }
  DirectOptions() = saved;
  return 0;
}
