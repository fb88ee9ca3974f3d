// An in-memory stand-in for the server side of statements: the statement,
// describe, define, bind, fetch and transaction functions of the client
// interface over result tables that a test registers by SQL text. It sits
// on top of the LOB stand-in (LOB and BFILE locators) and Direct mode's
// own handles, environments, error handles and value functions.
//
// Values are given as text: numbers in decimal, DATEs and TIMESTAMPs as
// "YYYY-MM-DD HH:MM:SS[.fffffffff]", intervals in Oracle's interval text,
// RAW and LONG RAW as their bytes, BFILEs as "DIR:NAME:contents" (contents
// "<missing>" for a file that does not exist), REF CURSOR columns as the
// name of a result added with AddCursorResult. A cell without value is
// NULL.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LobFakeServer.h"
#include "base/CLRClasses.Encoding.h"
#include "oracle/client/OraCallSignatures.h"
#include "oracle/client/OraNumber.h"

namespace kw::test {

using FakeCell = std::optional<std::string>;

struct FakeColumn {
  std::string Name;
  ub2 Type = SQLT_CHR;  // the external type the describe reports
  ub2 Size = 0;         // OCI_ATTR_DATA_SIZE
  ub2 CharSize = 0;     // OCI_ATTR_CHAR_SIZE (character semantics when > 0)
  sb2 Precision = 0;
  sb1 Scale = 0;
  ub1 FsPrecision = 6;
  ub1 Form = 1;
  bool Nullable = true;
  bool Utf16Lob = false;  // a CLOB value stored as UTF-16
};

// Cells are found by column position, so every row needs one cell per column. The server reads
// rows at fetch time, so a test that edits them affects the next fetch.
struct FakeResult {
  std::vector<FakeColumn> Columns;
  std::vector<std::vector<FakeCell>> Rows;
};
using FakeResultPtr = std::shared_ptr<FakeResult>;

// What executing a statement text does.
struct FakeScript {
  // Decides the path in Execute: a SELECT uses Result alone, while other types use the implicit
  // results, binds and row count.
  ub2 StatementType = OCI_STMT_SELECT;
  FakeResultPtr Result;                             // a query's rows
  std::vector<FakeResultPtr> ImplicitResults;       // a block's returned results
  std::map<std::string, FakeResultPtr> CursorBinds;  // REF CURSOR binds by name (":C")
  std::map<std::string, FakeCell> OutBinds;          // text output binds by name
  uint32_t RowCount = 0;                             // rows of DML
  // Checked after the text has been logged, so a failing statement still appears in Executed.
  int FailWith = 0;                                  // an error at execute
};

// One logged transaction call. Timeout, Xid and Name are filled for Start; the other functions log
// their flags and context.
struct FakeTransactionCall {
  std::string Function;
  void* SvcCtx = nullptr;
  ub4 Flags = 0;
  ub4 Timeout = 0;
  std::string Xid;   // format id, lengths and data as the attribute held them
  std::string Name;  // the transaction name attribute
};

class StatementFakeServer {
 public:
  // The entry functions are plain function pointers without a context argument, so they find the
  // server here. It returns a reference so that the constructor and destructor can assign the
  // pointer.
  static StatementFakeServer*& Current() {
    static StatementFakeServer* server = nullptr;
    return server;
  }

  StatementFakeServer() {
    Current() = this;
    // Saved before it is replaced, so the destructor can put it back.
    previous_ = GetDirectEntryResolver();
    SetDirectEntryResolver(&Resolve);
  }
  ~StatementFakeServer() {
    // The resolver goes back first, before the handles it served are deleted.
    SetDirectEntryResolver(previous_);
    // Child statements are in this set too, so a flat loop deletes each once; FreeStmt would also
    // follow Children.
    for (auto* s : stmts_) delete s;
    for (auto* p : params_) delete p;
    for (auto* t : transes_) delete t;
    Current() = nullptr;
  }

  LobFakeServer& Lobs() { return lobs_; }

  // Adding the same text again replaces its script. The text has to match exactly, spaces and case
  // included.
  void AddQuery(const std::string& sql, FakeResultPtr result) {
    FakeScript s;
    s.StatementType = OCI_STMT_SELECT;
    s.Result = std::move(result);
    scripts_[sql] = std::move(s);
  }
  void AddScript(const std::string& sql, FakeScript script) { scripts_[sql] = std::move(script); }
  void AddCursorResult(const std::string& name, FakeResultPtr result) { cursorResults_[name] = std::move(result); }

  // Call log and counters.
  std::vector<std::string> Executed;  // texts in execute order
  // Also counts failed fetches, and the first fetch that Execute makes when asked for rows.
  int Fetches = 0;                    // fetch calls
  std::vector<ub4> FetchRowsAsked;    // rows asked by each array fetch
  // Orientation and offset of each fetch, index for index with FetchRowsAsked.
  std::vector<std::pair<ub2, sb4>> Orientations;
  int DefineCalls = 0;
  // Includes child statements of implicit results; zero means that every handle was released.
  int LiveStatements() const { return static_cast<int>(stmts_.size()); }
  int LiveParams() const { return static_cast<int>(params_.size()); }
  int LiveTransactions() const { return static_cast<int>(transes_.size()); }
  std::vector<FakeTransactionCall> TransactionCalls;
  // Status the next prepare of a transaction gives (0, 1 or an error).
  std::map<int, sword> PrepareStatus;  // by branch in call order
  // Counted from 0, and starts are counted only while this is set: with 1, the second start from
  // then on fails.
  int FailTransStartAt = -1;           // the n-th start call fails
  // Cleared once it has been reported, so the fetch after that works again.
  int FailFetchWith = 0;               // an error at the next fetch

 private:
  // The caller's output buffers for one column. They are not owned here and have to live as long
  // as fetches may write to them.
  struct FakeDefine {
    ub4 Position = 0;
    uint8_t* Value = nullptr;
    sb4 Size = 0;
    ub2 Type = 0;
    uint8_t* Indicator = nullptr;
    uint8_t* Length = nullptr;
    // Distance in bytes between rows. Zero means tightly packed: Size for the value, 2 for
    // indicator and length.
    ub4 ValueSkip = 0, IndicatorSkip = 0, LengthSkip = 0;
    void* Context = nullptr;
    OCICallbackDefine Callback = nullptr;
    ub2 CharsetId = 0;
    ub1 Form = 1;
  };
  // Holds the caller's addresses, not values: Execute reads and writes through them, so they have
  // to be valid at that time.
  struct FakeBind {
    std::string Name;
    void* Value = nullptr;
    sb4 Size = 0;
    ub2 Type = 0;
    void* Indicator = nullptr;
    ub2* Length = nullptr;
  };
  struct FakeStmt {
    void* Env = nullptr;
    std::string Text;
    // Points into scripts_; null for a text that was not registered and for a statement opened by
    // AttachResult.
    const FakeScript* Script = nullptr;
    FakeResultPtr Result;
    bool Executed = false;
    bool Scrollable = false;
    size_t Position = 0;  // next row
    ub4 RowCount = 0;
    // Keyed by the 1-based column position. The address of the FakeDefine is the define handle, so
    // it is held by pointer to stay put.
    std::map<ub4, std::unique_ptr<FakeDefine>> Defines;
    std::vector<std::unique_ptr<FakeBind>> Binds;
    std::vector<FakeStmt*> Children;  // implicit results, owned
    size_t NextResult = 0;
    ub4 PrefetchRows = 0;
  };
  struct FakeParam {
    // A copy, so a descriptor stays valid after its statement is prepared again or freed.
    FakeColumn Column;
  };
  struct FakeTrans {
    std::string Xid;
    std::string Name;
  };

  static StatementFakeServer& S() { return *Current(); }
  // Looks the pointer up in the set before it is dereferenced, so a freed or foreign handle gives
  // null. Param and Trans work alike.
  static FakeStmt* Stmt(const void* h) {
    auto* p = static_cast<FakeStmt*>(const_cast<void*>(h));
    return S().stmts_.count(p) ? p : nullptr;
  }
  static FakeParam* Param(const void* h) {
    auto* p = static_cast<FakeParam*>(const_cast<void*>(h));
    return S().params_.count(p) ? p : nullptr;
  }
  static FakeTrans* Trans(const void* h) {
    auto* p = static_cast<FakeTrans*>(const_cast<void*>(h));
    return S().transes_.count(p) ? p : nullptr;
  }
  static sword Error(int code, const std::string& text = std::string()) {
    S().lobs_.SetLastError(code, text);
    return OCI_ERROR;
  }
  template <class Fn>
  static Fn Real(int entry) {
    return reinterpret_cast<Fn>(LobFakeServer::Resolve(entry));
  }

  // Gives UTF-8 whichever way the client sends its text, so that lookups in scripts_ and bind
  // names have one form. The length is in bytes. Only the second byte is tested, which suits SQL
  // and names that start with an ASCII character.
  static std::string TextOf(const OraText* text, ub4 length) {
    const auto* b = reinterpret_cast<const char*>(text);
    // UTF-16 texts (a Unicode environment) have a NUL in every second byte.
    if (length >= 2 && b[1] == 0) {
      std::u16string w(length / 2, u'\0');
      std::memcpy(w.data(), b, length / 2 * 2);
      const TBytes bytes = Encoding::UTF8()->GetBytes(w);
      return std::string(bytes.begin(), bytes.end());
    }
    return std::string(b, length);
  }

  // ---- handles

  static sword HandleAlloc(const void* parent, void** handle, ub4 type, size_t extra, void** mem) {
    if (type == OCI_HTYPE_STMT) {
      auto* s = new FakeStmt();
      // The parent environment is kept because building datetimes and intervals at fetch needs it.
      s->Env = const_cast<void*>(parent);
      S().stmts_.insert(s);
      *handle = s;
      return OCI_SUCCESS;
    }
    if (type == OCI_HTYPE_TRANS) {
      auto* t = new FakeTrans();
      S().transes_.insert(t);
      *handle = t;
      return OCI_SUCCESS;
    }
    return Real<ocifn::OCIHandleAlloc>(oci8::OCIHandleAlloc)(parent, handle, type, extra, mem);
  }
  // Frees the children first, then leaves the live set before the delete, so that a later use of
  // the handle is refused by Stmt.
  static void FreeStmt(FakeStmt* s) {
    for (FakeStmt* c : s->Children) FreeStmt(c);
    S().stmts_.erase(s);
    delete s;
  }
  static sword HandleFree(void* handle, ub4 type) {
    if (type == OCI_HTYPE_STMT) {
      FakeStmt* s = Stmt(handle);
      // Freeing a handle twice ends here with an error code instead of a second delete.
      if (!s) return OCI_INVALID_HANDLE;
      FreeStmt(s);
      return OCI_SUCCESS;
    }
    if (type == OCI_HTYPE_TRANS) {
      FakeTrans* t = Trans(handle);
      if (!t) return OCI_INVALID_HANDLE;
      S().transes_.erase(t);
      delete t;
      return OCI_SUCCESS;
    }
    return Real<ocifn::OCIHandleFree>(oci8::OCIHandleFree)(handle, type);
  }
  static sword DescriptorFree(void* descriptor, ub4 type) {
    if (type == OCI_DTYPE_PARAM) {
      FakeParam* p = Param(descriptor);
      if (!p) return OCI_INVALID_HANDLE;
      S().params_.erase(p);
      delete p;
      return OCI_SUCCESS;
    }
    return Real<ocifn::OCIDescriptorFree>(oci8::OCIDescriptorFree)(descriptor, type);
  }

  // ---- attributes

  template <typename T>
  static void Put(void* value, T v) {
    // Copies exactly sizeof(T) bytes, so T has to be the attribute's own width: a wider one would
    // overwrite what follows the caller's variable.
    if (value) std::memcpy(value, &v, sizeof v);
  }
  static sword AttrGet(const void* target, ub4 type, void* value, ub4* size, ub4 attribute, void* err) {
    if (FakeStmt* s = type == OCI_HTYPE_STMT ? Stmt(target) : nullptr) {
      switch (attribute) {
        // A statement without a script reports itself as a query; this includes cursors opened by
        // AttachResult.
        case OCI_ATTR_STMT_TYPE: Put<ub2>(value, s->Script ? s->Script->StatementType : OCI_STMT_SELECT); break;
        case OCI_ATTR_ROW_COUNT: Put<ub4>(value, s->RowCount); break;
        case OCI_ATTR_SQLFNCODE: Put<ub2>(value, 0); break;
        case OCI_ATTR_PARSE_ERROR_OFFSET: Put<ub2>(value, 0); break;
        // Taken from the result and not the script, so cursors and implicit results can be
        // described as well.
        case OCI_ATTR_PARAM_COUNT: Put<ub4>(value, s->Result ? static_cast<ub4>(s->Result->Columns.size()) : 0); break;
        case OCI_ATTR_STMT_STATE: Put<ub4>(value, s->Executed ? OCI_STMT_STATE_EXECUTED : 1); break;
        case OCI_ATTR_IMPLICIT_RESULT_COUNT: Put<ub4>(value, static_cast<ub4>(s->Children.size())); break;
        // Unsupported attributes fail instead of returning a made-up value, so a new use in the
        // client shows up at once.
        default: return Error(24315, "illegal attribute type");
      }
      return OCI_SUCCESS;
    }
    if (FakeParam* p = type == OCI_DTYPE_PARAM ? Param(target) : nullptr) {
      const FakeColumn& c = p->Column;
      switch (attribute) {
        case OCI_ATTR_NAME: {
          // The name is not copied: the pointer leads into this descriptor and is valid until it
          // is freed. It comes with its length in size.
          Put<const void*>(value, c.Name.data());
          if (size) *size = static_cast<ub4>(c.Name.size());
          break;
        }
        case OCI_ATTR_DATA_TYPE: Put<ub2>(value, c.Type); break;
        case OCI_ATTR_DATA_SIZE: Put<ub2>(value, c.Size); break;
        case OCI_ATTR_CHAR_SIZE: Put<ub2>(value, c.CharSize); break;
        case OCI_ATTR_PRECISION: Put<sb2>(value, c.Precision); break;
        case OCI_ATTR_SCALE: Put<sb1>(value, c.Scale); break;
        case OCI_ATTR_FSPRECISION: Put<ub1>(value, c.FsPrecision); break;
        case OCI_ATTR_CHARSET_FORM: Put<ub1>(value, c.Form); break;
        case OCI_ATTR_IS_NULL: Put<ub1>(value, c.Nullable ? 1 : 0); break;
        default: return Error(24315, "illegal attribute type");
      }
      return OCI_SUCCESS;
    }
    return Real<ocifn::OCIAttrGet>(oci8::OCIAttrGet)(target, type, value, size, attribute, err);
  }
  static sword AttrSet(void* target, ub4 type, void* value, ub4 size, ub4 attribute, void* err) {
    if (FakeStmt* s = type == OCI_HTYPE_STMT ? Stmt(target) : nullptr) {
      // The prefetch count is the one attribute kept; others are accepted without effect.
      if (attribute == OCI_ATTR_PREFETCH_ROWS && value) std::memcpy(&s->PrefetchRows, value, 4);
      return OCI_SUCCESS;
    }
    if (type == OCI_HTYPE_DEFINE) {
      // The define handle does not name its statement, so all live statements are searched.
      for (FakeStmt* s : S().stmts_)
        for (auto& [pos, d] : s->Defines)
          if (d.get() == target) {
            if (attribute == OCI_ATTR_CHARSET_ID && value) std::memcpy(&d->CharsetId, value, 2);
            if (attribute == OCI_ATTR_CHARSET_FORM && value) std::memcpy(&d->Form, value, 1);
            return OCI_SUCCESS;
          }
      return OCI_INVALID_HANDLE;
    }
    if (FakeTrans* t = type == OCI_HTYPE_TRANS ? Trans(target) : nullptr) {
      // Kept as raw bytes, since a transaction id may contain NULs.
      if (attribute == OCI_ATTR_XID) t->Xid.assign(static_cast<const char*>(value), size);
      if (attribute == OCI_ATTR_TRANS_NAME) t->Name = TextOf(static_cast<const OraText*>(value), size);
      return OCI_SUCCESS;
    }
    // Ties a transaction to a service context, where TransStart looks for it; a null value removes
    // the tie.
    if (type == OCI_HTYPE_SVCCTX && attribute == OCI_ATTR_TRANS) {
      if (value)
        S().svcTrans_[target] = Trans(value);
      else
        S().svcTrans_.erase(target);
      return OCI_SUCCESS;
    }
    return Real<ocifn::OCIAttrSet>(oci8::OCIAttrSet)(target, type, value, size, attribute, err);
  }
  static sword ParamGet(const void* handle, ub4 type, void* err, void** param, ub4 position) {
    FakeStmt* s = type == OCI_HTYPE_STMT ? Stmt(handle) : nullptr;
    if (!s) return Real<ocifn::OCIParamGet>(oci8::OCIParamGet)(handle, type, err, param, position);
    // Positions start at 1, so 0 is refused as well as anything past the last column.
    if (!s->Result || position < 1 || position > s->Result->Columns.size()) return Error(24334, "no descriptor");
    // Each call makes a new descriptor, which the caller has to free; LiveParams shows those left
    // over.
    auto* p = new FakeParam{s->Result->Columns[position - 1]};
    S().params_.insert(p);
    *param = p;
    return OCI_SUCCESS;
  }

  // ---- prepare and execute

  static sword Prepare(FakeStmt* s, const OraText* text, ub4 length) {
    s->Text = TextOf(text, length);
    // An unknown text is no error yet; Execute reports it.
    auto it = S().scripts_.find(s->Text);
    // Map entries do not move when others are added, so the pointer holds while more scripts are
    // registered.
    s->Script = it == S().scripts_.end() ? nullptr : &it->second;
    s->Result = s->Script ? s->Script->Result : nullptr;
    s->Executed = false;
    s->Position = 0;
    s->RowCount = 0;
    // Handles from the previous defines and binds end here; the client has to define again after a
    // prepare.
    s->Defines.clear();
    s->Binds.clear();
    return OCI_SUCCESS;
  }
  // Differs from StmtPrepare only in its argument list: a leading context comes before the
  // statement.
  static sword DirectPrepare(void*, void* stmt, void*, const OraText* text, ub4 length, ub4, ub4) {
    FakeStmt* s = Stmt(stmt);
    return s ? Prepare(s, text, length) : OCI_INVALID_HANDLE;
  }
  static sword StmtPrepare(void* stmt, void*, const OraText* text, ub4 length, ub4, ub4) {
    FakeStmt* s = Stmt(stmt);
    return s ? Prepare(s, text, length) : OCI_INVALID_HANDLE;
  }
  // Allocates the statement itself instead of taking one, so the caller has to give it back
  // through StmtRelease.
  static sword StmtPrepare2(void*, void** stmt, void*, const OraText* text, ub4 length, const OraText*, ub4, ub4,
                            ub4) {
    auto* s = new FakeStmt();
    S().stmts_.insert(s);
    *stmt = s;
    return Prepare(s, text, length);
  }
  static sword StmtRelease(void* stmt, void*, const OraText*, ub4, ub4) {
    FakeStmt* s = Stmt(stmt);
    if (!s) return OCI_INVALID_HANDLE;
    FreeStmt(s);
    return OCI_SUCCESS;
  }

  // Turns a statement into an open cursor on a result without any SQL. Setting Executed is what
  // lets FetchRows accept it. Used for implicit results, REF CURSOR binds and cursor columns.
  static void AttachResult(FakeStmt* child, FakeResultPtr result) {
    child->Result = std::move(result);
    child->Executed = true;
    child->Position = 0;
    child->RowCount = 0;
    child->Defines.clear();
  }

  static sword Execute(void*, void* stmt, void*, ub4 iterations, ub4, const void*, void*, ub4 mode) {
    FakeStmt* s = Stmt(stmt);
    if (!s) return OCI_INVALID_HANDLE;
    // The unknown text noticed in Prepare surfaces here, as it does for a table that does not
    // exist.
    if (!s->Script) return Error(942, "table or view does not exist");
    // Leaves before the log entry, so Executed holds real runs and not describes.
    if (mode & OCI_DESCRIBE_ONLY) return OCI_SUCCESS;
    S().Executed.push_back(s->Text);
    const FakeScript& script = *s->Script;
    if (script.FailWith) return Error(script.FailWith, "statement failed");
    s->Executed = true;
    s->Scrollable = (mode & OCI_STMT_SCROLLABLE_READONLY) != 0;
    s->Position = 0;
    s->RowCount = 0;
    if (script.StatementType == OCI_STMT_SELECT) {
      // For a query, iterations is the number of rows to fetch along with the execute; with 0 the
      // cursor is just opened. The status is the fetch's, so it may be OCI_NO_DATA.
      if (iterations > 0) return FetchRows(s, iterations, OCI_FETCH_NEXT, 0);
      return OCI_SUCCESS;
    }
    // Results of an earlier run are dropped first, and NextResult starts over with the new ones.
    for (FakeStmt* c : s->Children) FreeStmt(c);
    s->Children.clear();
    s->NextResult = 0;
    for (const FakeResultPtr& r : script.ImplicitResults) {
      auto* child = new FakeStmt();
      child->Env = s->Env;
      S().stmts_.insert(child);
      AttachResult(child, r);
      s->Children.push_back(child);
    }
    for (auto& bind : s->Binds) {
      auto cursor = script.CursorBinds.find(bind->Name);
      if (bind->Type == SQLT_RSET && cursor != script.CursorBinds.end()) {
        // The bind's buffer holds a statement handle that the client allocated; that statement
        // becomes the cursor.
        void* handle = nullptr;
        std::memcpy(&handle, bind->Value, sizeof handle);
        if (FakeStmt* child = Stmt(handle)) AttachResult(child, cursor->second);
      }
      auto out = script.OutBinds.find(bind->Name);
      if (out != script.OutBinds.end()) {
        // Follows the client interface: -1 marks NULL, 0 a value.
        sb2 ind = out->second ? 0 : -1;
        if (bind->Indicator) std::memcpy(bind->Indicator, &ind, 2);
        if (out->second) {
          // Cut to the buffer the client bound, and the length reports what was written.
          const size_t n = std::min<size_t>(out->second->size(), static_cast<size_t>(bind->Size));
          std::memcpy(bind->Value, out->second->data(), n);
          if (bind->Length) *bind->Length = static_cast<ub2>(n);
        }
      }
    }
    s->RowCount = script.RowCount;
    return OCI_SUCCESS;
  }
  static sword GetNextResult(void* stmt, void*, void** result, ub4* type, ub4) {
    FakeStmt* s = Stmt(stmt);
    if (!s) return OCI_INVALID_HANDLE;
    // Each child is handed out once per execute, in script order; after the last one the answer is
    // OCI_NO_DATA.
    if (s->NextResult >= s->Children.size()) return OCI_NO_DATA;
    *result = s->Children[s->NextResult++];
    *type = OCI_RESULT_TYPE_SELECT;
    return OCI_SUCCESS;
  }

  // ---- defines and binds

  static sword DefineByPos(void* stmt, void** define, void*, ub4 position, void* value, sb4 size, ub2 type,
                           void* indicator, ub2* length, ub2*, ub4) {
    FakeStmt* s = Stmt(stmt);
    if (!s) return OCI_INVALID_HANDLE;
    ++S().DefineCalls;
    auto d = std::make_unique<FakeDefine>();
    d->Position = position;
    d->Value = static_cast<uint8_t*>(value);
    d->Size = size;
    d->Type = type;
    d->Indicator = static_cast<uint8_t*>(indicator);
    d->Length = reinterpret_cast<uint8_t*>(length);
    *define = d.get();
    // Defining a position again replaces the entry, and the earlier handle for it is no longer
    // found.
    s->Defines[position] = std::move(d);
    return OCI_SUCCESS;
  }
  // Finds a define by comparing addresses without dereferencing the argument, so an outdated
  // handle gives null.
  static FakeDefine* Define(void* define) {
    for (FakeStmt* s : S().stmts_)
      for (auto& [pos, d] : s->Defines)
        if (d.get() == define) return d.get();
    return nullptr;
  }
  static sword DefineArrayOfStruct(void* define, void*, ub4 valueSkip, ub4 indicatorSkip, ub4 lengthSkip, ub4) {
    FakeDefine* d = Define(define);
    if (!d) return OCI_INVALID_HANDLE;
    d->ValueSkip = valueSkip;
    d->IndicatorSkip = indicatorSkip;
    d->LengthSkip = lengthSkip;
    return OCI_SUCCESS;
  }
  // Once a callback is set, WriteValue hands the column to WritePieces and ignores the value
  // buffer.
  static sword DefineDynamic(void* define, void*, void* context, OCICallbackDefine callback) {
    FakeDefine* d = Define(define);
    if (!d) return OCI_INVALID_HANDLE;
    d->Context = context;
    d->Callback = callback;
    return OCI_SUCCESS;
  }
  static sword BindByName(void* stmt, void** bind, void*, const OraText* name, sb4 nameLength, void* value,
                          sb4 size, ub2 type, void* indicator, ub2* length, ub2*, ub4, ub4*, ub4) {
    FakeStmt* s = Stmt(stmt);
    if (!s) return OCI_INVALID_HANDLE;
    auto b = std::make_unique<FakeBind>();
    // The name includes its colon, as in ":C", and has to equal the key used in the script's maps.
    b->Name = TextOf(name, static_cast<ub4>(nameLength));
    b->Value = value;
    b->Size = size;
    b->Type = type;
    b->Indicator = indicator;
    b->Length = length;
    *bind = b.get();
    s->Binds.push_back(std::move(b));
    return OCI_SUCCESS;
  }
  // Accepted without effect: Execute treats binds as single values.
  static sword BindArrayOfStruct(void*, void*, ub4, ub4, ub4, ub4) { return OCI_SUCCESS; }

  // ---- fetch

  static sword Fetch(void* stmt, void*, ub4 rows, ub2 orientation, ub4) {
    FakeStmt* s = Stmt(stmt);
    if (!s) return OCI_INVALID_HANDLE;
    // The older call has no offset, which the relative orientation does not need.
    return FetchRows(s, rows, orientation, 0);
  }
  static sword Fetch2(void* stmt, void*, ub4 rows, ub2 orientation, sb4 offset, ub4) {
    FakeStmt* s = Stmt(stmt);
    if (!s) return OCI_INVALID_HANDLE;
    return FetchRows(s, rows, orientation, offset);
  }
  // Shared by both fetch calls and by Execute. It works out the start row, writes each row into
  // the defined columns, and moves the position on.
  static sword FetchRows(FakeStmt* s, ub4 rows, ub2 orientation, sb4 offset) {
    StatementFakeServer& server = S();
    // Logged before any check, so refused fetches are visible to the test too.
    ++server.Fetches;
    server.FetchRowsAsked.push_back(rows);
    server.Orientations.emplace_back(orientation, offset);
    if (server.FailFetchWith) {
      const int code = server.FailFetchWith;
      server.FailFetchWith = 0;
      return Error(code, "fetch failed");
    }
    // Fails like a fetch on a cursor that was not executed or that returns no rows by nature.
    if (!s->Executed || !s->Result) return Error(1002, "fetch out of sequence");
    const size_t total = s->Result->Rows.size();
    size_t start = s->Position;
    if (orientation == OCI_FETCH_ABSOLUTE) {
      if (!s->Scrollable) return Error(24391, "invalid fetch operation");
      // Absolute offsets start at 1: offset 5 begins at index 4. Anything below 1 is placed behind
      // the last row and yields nothing.
      start = offset >= 1 ? static_cast<size_t>(offset - 1) : total;
    } else if (orientation == OCI_FETCH_LAST) {
      if (!s->Scrollable) return Error(24391, "invalid fetch operation");
      // An empty result starts at 0, since total - 1 would wrap around in an unsigned type.
      start = total == 0 ? 0 : total - 1;
    } else if (orientation != OCI_FETCH_NEXT) {
      return Error(24391, "invalid fetch operation");
    }
    // With 6 rows in blocks of 4, the first fetch gets 4 and the second min(4, 6 - 4) = 2.
    const size_t n = start < total ? std::min<size_t>(rows, total - start) : 0;
    for (size_t i = 0; i < n; ++i)
      for (auto& [pos, d] : s->Defines) {
        // Columns without a define are skipped; pos counts from 1, hence the - 1.
        sword st = WriteValue(s, *d, i, s->Result->Columns[pos - 1], s->Result->Rows[start + i][pos - 1]);
        if (st != OCI_SUCCESS) return st;
      }
    s->Position = start + n;
    // A forward cursor adds up the rows fetched. A scrollable one may revisit rows, so its count
    // is the furthest row reached.
    if (s->Scrollable)
      s->RowCount = std::max<ub4>(s->RowCount, static_cast<ub4>(start + n));
    else
      s->RowCount += static_cast<ub4>(n);
    // A short block returns OCI_NO_DATA although it holds rows, so callers have to look at the row
    // count. When the rows fill the last block exactly, the end shows only at the next fetch.
    return n == rows ? OCI_SUCCESS : OCI_NO_DATA;
  }

  // Row i lies at i times the skip. The value goes in through memcpy because a record layout need
  // not align it.
  static void SetIndicator(FakeDefine& d, size_t i, sb2 v) {
    if (d.Indicator) std::memcpy(d.Indicator + i * (d.IndicatorSkip ? d.IndicatorSkip : 2), &v, 2);
  }
  static void SetLength(FakeDefine& d, size_t i, ub2 v) {
    if (d.Length) std::memcpy(d.Length + i * (d.LengthSkip ? d.LengthSkip : 2), &v, 2);
  }

  // Produces the UTF-16 byte form, low byte first, that TextOf recognises in the other direction.
  static std::string Utf16Of(const std::string& utf8) {
    const TBytes utf8Bytes(utf8.begin(), utf8.end());
    std::vector<uint8_t> b = Encoding::Unicode()->GetBytes(Encoding::UTF8()->GetWideString(utf8Bytes));
    return std::string(b.begin(), b.end());
  }

  static sword WriteValue(FakeStmt* s, FakeDefine& d, size_t i, const FakeColumn& column, const FakeCell& cell) {
    // Without a skip, rows lie Size bytes apart.
    uint8_t* value = d.Value ? d.Value + i * (d.ValueSkip ? d.ValueSkip : static_cast<ub4>(d.Size)) : nullptr;
    // Comes before the NULL test because WritePieces reports NULL through the callback's own
    // indicator.
    if (d.Callback) return WritePieces(d, i, cell);
    if (!cell) {
      // For NULL the value buffer is left as it was; readers have to go by the indicator.
      SetIndicator(d, i, -1);
      SetLength(d, i, 0);
      return OCI_SUCCESS;
    }
    SetIndicator(d, i, 0);
    const std::string& text = *cell;
    switch (d.Type) {
      case SQLT_CHR:
      case SQLT_AFC:
      case SQLT_STR:
      case SQLT_LNG: {
        const bool wide = d.CharsetId == OCI_UTF16ID;
        const std::string bytes = wide ? Utf16Of(text) : text;
        // The mask clears the lowest bit for UTF-16, so a cut never splits a two-byte unit: a
        // buffer of 5 takes 4 bytes.
        const size_t n = std::min<size_t>(bytes.size(), static_cast<size_t>(d.Size)) & (wide ? ~size_t(1) : ~size_t(0));
        std::memcpy(value, bytes.data(), n);
        // As Direct mode counts it: UTF-16 in characters.
        SetLength(d, i, static_cast<ub2>(wide ? n / 2 : n));
        break;
      }
      case SQLT_BIN:
      case SQLT_LBI: {
        const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(d.Size));
        std::memcpy(value, text.data(), n);
        SetLength(d, i, static_cast<ub2>(n));
        break;
      }
      case SQLT_INT: {
        const long long v = std::strtoll(text.c_str(), nullptr, 10);
        // The size of the define picks the integer's width; sizes other than 2 and 4 are written
        // as 8 bytes.
        if (d.Size == 2) {
          const int16_t x = static_cast<int16_t>(v);
          std::memcpy(value, &x, 2);
        } else if (d.Size == 4) {
          const int32_t x = static_cast<int32_t>(v);
          std::memcpy(value, &x, 4);
        } else {
          const int64_t x = v;
          std::memcpy(value, &x, 8);
        }
        break;
      }
      case SQLT_FLT:
      case SQLT_BDOUBLE: {
        const double v = std::strtod(text.c_str(), nullptr);
        if (d.Size == 4) {
          const float f = static_cast<float>(v);
          std::memcpy(value, &f, 4);
        } else {
          std::memcpy(value, &v, 8);
        }
        break;
      }
      case SQLT_VNU: {
        TBytes image;
        TOCINumber::FromText(text, image);
        // This format puts the length byte before the number's bytes, so the buffer needs room for
        // one more than the image.
        value[0] = static_cast<uint8_t>(image.size());
        std::memcpy(value + 1, image.data(), image.size());
        break;
      }
      case SQLT_DAT: {
        // The defaults make a text without a time mean midnight.
        int y = 1, mo = 1, da = 1, h = 0, mi = 0, se = 0;
        std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &da, &h, &mi, &se);
        // 2001-02-03 04:05:06 becomes 120, 101, 2, 3, 5, 6, 7: century and year have 100 added,
        // and the time parts 1.
        value[0] = static_cast<uint8_t>(y / 100 + 100);
        value[1] = static_cast<uint8_t>(y % 100 + 100);
        value[2] = static_cast<uint8_t>(mo);
        value[3] = static_cast<uint8_t>(da);
        value[4] = static_cast<uint8_t>(h + 1);
        value[5] = static_cast<uint8_t>(mi + 1);
        value[6] = static_cast<uint8_t>(se + 1);
        break;
      }
      case SQLT_TIMESTAMP:
      case SQLT_TIMESTAMP_TZ:
      case SQLT_TIMESTAMP_LTZ: {
        void* descriptor = nullptr;
        // The buffer holds no timestamp but the address of a descriptor that the client allocated,
        // which is filled in place. Intervals, LOBs and cursors below use the same scheme.
        std::memcpy(&descriptor, value, sizeof descriptor);
        int y = 1, mo = 1, da = 1, h = 0, mi = 0, se = 0;
        unsigned long fraction = 0;
        char digits[16] = {};
        std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%9[0-9]", &y, &mo, &da, &h, &mi, &se, digits);
        std::string f(digits);
        // Padded on the right to nanoseconds: "123456" becomes 123456000, and no fraction gives
        // zero.
        f.resize(9, '0');
        fraction = std::strtoul(f.c_str(), nullptr, 10);
        using Construct = sword (*)(void*, void*, void*, sb2, ub1, ub1, ub1, ub1, ub1, ub4, const OraText*, size_t);
        return Real<Construct>(oci8::OCIDateTimeConstruct)(
            s->Env, nullptr, descriptor, static_cast<sb2>(y), static_cast<ub1>(mo), static_cast<ub1>(da),
            static_cast<ub1>(h), static_cast<ub1>(mi), static_cast<ub1>(se), static_cast<ub4>(fraction),
            reinterpret_cast<const OraText*>("+00:00"), size_t{6});
      }
      case SQLT_INTERVAL_YM:
      case SQLT_INTERVAL_DS: {
        void* descriptor = nullptr;
        std::memcpy(&descriptor, value, sizeof descriptor);
        using FromText = sword (*)(void*, void*, const OraText*, size_t, void*);
        return Real<FromText>(oci8::OCIIntervalFromText)(s->Env, nullptr,
                                                         reinterpret_cast<const OraText*>(text.data()), text.size(),
                                                         descriptor);
      }
      case SQLT_CLOB:
      case SQLT_BLOB:
      case SQLT_BFILEE:
      case SQLT_CFILEE: {
        void* locator = nullptr;
        std::memcpy(&locator, value, sizeof locator);
        // The client has to put a live locator in the buffer before the fetch; anything else is an
        // error instead of a write to a stray address.
        if (!S().lobs_.IsLob(locator)) return Error(22275, "invalid LOB locator specified");
        FakeLob* lob = S().lobs_.Of(locator);
        lob->Init = true;
        if (d.Type == SQLT_BFILEE || d.Type == SQLT_CFILEE) {
          // For "DOCS:a.txt:hello" the colons are at 4 and 10, so the name starts at 5 and has 10
          // - 4 - 1 = 5 characters. Only the first two colons divide, so the contents may hold
          // more.
          const size_t a = text.find(':');
          const size_t b = text.find(':', a + 1);
          lob->File = true;
          lob->Dir = text.substr(0, a);
          lob->Name = text.substr(a + 1, b - a - 1);
          lob->Data = text.substr(b + 1);
          lob->FileExists = lob->Data != "<missing>";
          if (!lob->FileExists) lob->Data.clear();
        } else {
          lob->Clob = d.Type == SQLT_CLOB;
          lob->Form = column.Form;
          lob->Utf16 = column.Utf16Lob;
          // The stored bytes have to agree with the Utf16 flag set just before.
          lob->Data = column.Utf16Lob ? Utf16Of(text) : text;
        }
        break;
      }
      case SQLT_RSET: {
        void* handle = nullptr;
        std::memcpy(&handle, value, sizeof handle);
        FakeStmt* child = Stmt(handle);
        // The cell is the name of a cursor result, and the buffer holds the statement handle that
        // will read it.
        auto result = S().cursorResults_.find(text);
        if (!child || result == S().cursorResults_.end()) return Error(1001, "invalid cursor");
        AttachResult(child, result->second);
        break;
      }
      default:
        // A type without a case fails the fetch, so a new define type in the client is noticed at
        // once.
        return Error(932, "inconsistent datatypes");
    }
    return OCI_SUCCESS;
  }

  // LONG and LONG RAW through the dynamic-define callback.
  static sword WritePieces(FakeDefine& d, size_t i, const FakeCell& cell) {
    // NULL is treated as no bytes here; the indicator below tells it from an empty value.
    const std::string bytes = !cell ? std::string() : d.CharsetId == OCI_UTF16ID ? Utf16Of(*cell) : *cell;
    size_t done = 0;
    // The body runs at least once, so a NULL or empty value still reaches the callback and its
    // indicator.
    do {
      void* buffer = nullptr;
      ub4* length = nullptr;
      ub1 piece = OCI_FIRST_PIECE;
      void* indicator = nullptr;
      ub2* code = nullptr;
      const sb4 r = d.Callback(d.Context, &d, static_cast<ub4>(i), &buffer, &length, &piece, &indicator, &code);
      if (r != OCI_CONTINUE) return Error(24343, "user defined callback error");
      // On return from the callback the length is the room offered, and it is then overwritten
      // with the bytes delivered. 200,000 bytes into buffers of 65,502 take four rounds. The room
      // has to be above zero while bytes remain, or the loop would not advance.
      const size_t n = std::min<size_t>(*length, bytes.size() - done);
      if (n) std::memcpy(buffer, bytes.data() + done, n);
      *length = static_cast<ub4>(n);
      const sb2 ind = cell ? 0 : -1;
      if (indicator) std::memcpy(indicator, &ind, 2);
      done += n;
    } while (done < bytes.size());
    return OCI_SUCCESS;
  }

  // ---- transactions

  static sword TransStart(void* svc, void*, unsigned int timeout, ub4 flags) {
    StatementFakeServer& server = S();
    FakeTransactionCall call{"Start", svc, flags, timeout, {}, {}};
    // The transaction is found through the service context it was set on; without one the call is
    // logged with an empty Xid and Name.
    auto it = server.svcTrans_.find(svc);
    if (it != server.svcTrans_.end() && it->second) {
      call.Xid = it->second->Xid;
      call.Name = it->second->Name;
    }
    // Logged before the failure test, so a refused start appears in the log as well.
    server.TransactionCalls.push_back(call);
    if (server.FailTransStartAt >= 0 && server.startCalls_++ == server.FailTransStartAt)
      return Error(24757, "duplicate transaction identifier");
    return OCI_SUCCESS;
  }
  static sword TransPrepare(void* svc, void*, ub4 flags) {
    StatementFakeServer& server = S();
    // Prepares are numbered from 0 across all service contexts, and PrepareStatus is keyed by that
    // number.
    const int index = server.prepareCalls_++;
    server.TransactionCalls.push_back({"Prepare", svc, flags, 0, {}, {}});
    auto it = server.PrepareStatus.find(index);
    const sword status = it == server.PrepareStatus.end() ? OCI_SUCCESS : it->second;
    // An error status needs an error text to go with it; other statuses are returned as they are.
    if (status == OCI_ERROR) return Error(2049, "timeout: distributed transaction waiting for lock");
    return status;
  }
  // Commit, rollback and detach only log the call; order and flags are what tests compare.
  static sword TransCommit(void* svc, void*, ub4 flags) {
    S().TransactionCalls.push_back({"Commit", svc, flags, 0, {}, {}});
    return OCI_SUCCESS;
  }
  static sword TransRollback(void* svc, void*, ub4 flags) {
    S().TransactionCalls.push_back({"Rollback", svc, flags, 0, {}, {}});
    return OCI_SUCCESS;
  }
  static sword TransDetach(void* svc, void*, ub4 flags) {
    S().TransactionCalls.push_back({"Detach", svc, flags, 0, {}, {}});
    return OCI_SUCCESS;
  }

  template <class F>
  static void* P(F f) {
    return reinterpret_cast<void*>(f);
  }
  static void* Resolve(int entry) {
    switch (entry) {
      case oci8::OCIHandleAlloc: return P(&HandleAlloc);
      case oci8::OCIHandleFree: return P(&HandleFree);
      case oci8::OCIDescriptorFree: return P(&DescriptorFree);
      case oci8::OCIAttrGet: return P(&AttrGet);
      case oci8::OCIAttrSet: return P(&AttrSet);
      case oci8::OCIParamGet: return P(&ParamGet);
      case oci8::DirectStmtPrepare: return P(&DirectPrepare);
      case oci8::OCIStmtPrepare: return P(&StmtPrepare);
      case oci8::OCIStmtPrepare2: return P(&StmtPrepare2);
      case oci8::OCIStmtRelease: return P(&StmtRelease);
      case oci8::OCIStmtExecute: return P(&Execute);
      case oci8::OCIStmtGetNextResult: return P(&GetNextResult);
      case oci8::OCIDefineByPos: return P(&DefineByPos);
      case oci8::OCIDefineArrayOfStruct: return P(&DefineArrayOfStruct);
      case oci8::OCIDefineDynamic: return P(&DefineDynamic);
      case oci8::OCIBindByName: return P(&BindByName);
      case oci8::OCIBindArrayOfStruct: return P(&BindArrayOfStruct);
      case oci8::OCIStmtFetch: return P(&Fetch);
      case oci8::OCIStmtFetch2: return P(&Fetch2);
      case oci8::OCITransStart: return P(&TransStart);
      case oci8::OCITransPrepare: return P(&TransPrepare);
      case oci8::OCITransCommit: return P(&TransCommit);
      case oci8::OCITransRollback: return P(&TransRollback);
      case oci8::OCITransDetach: return P(&TransDetach);
      default: return LobFakeServer::Resolve(entry);
    }
  }

  // Also holds the last error for statement calls, through SetLastError.
  LobFakeServer lobs_;
  TDirectEntryResolver previous_ = nullptr;
  std::map<std::string, FakeScript> scripts_;
  std::map<std::string, FakeResultPtr> cursorResults_;
  std::set<FakeStmt*> stmts_;
  std::set<FakeParam*> params_;
  std::set<FakeTrans*> transes_;
  // Keyed by service context and not owning: the transactions belong to transes_.
  std::map<void*, FakeTrans*> svcTrans_;
  int startCalls_ = 0;
  int prepareCalls_ = 0;
};

}  // namespace kw::test
