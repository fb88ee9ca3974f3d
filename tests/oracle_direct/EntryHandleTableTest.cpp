// Every handle parameter of every Direct entry, taken from the entries' own
// table: a freed handle, a live handle of a kind the parameter does not
// take and a pointer that is no handle each give OCI_INVALID_HANDLE before
// anything is touched (under AddressSanitizer a use of the freed handle
// would stop the run). And every entry turns what its function throws
// into a status.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <set>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "EntryTable.h"
#include "ObjectFixture.h"
#include "base/KwErrors.h"
#include "oracle/client/OraError.h"
#include "oracle/direct/OraNetEntries.h"
#include "oracle/direct/OraNetEntryChecks.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetInstances.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetTypeDescriptor.h"

namespace kw::test {
namespace {

// One handle of each class an entry can ask for, made through the table.
struct HandleSet {
  EntryTable& t;
  void *env = nullptr, *err = nullptr, *ctx = nullptr, *srv = nullptr, *ses = nullptr, *stmt = nullptr,
       *describe = nullptr, *bind = nullptr, *define = nullptr, *typeDescriptor = nullptr, *xmlInstance = nullptr,
       *anyInstance = nullptr;
  std::vector<std::pair<void*, ub4>> descriptors;
  int32_t value = 0;
  // Object values: a type, an instance of it, a collection and a text.
  std::unique_ptr<TNetTypeDescriptor> recordType, listType;
  void *record = nullptr, *list = nullptr, *text = nullptr, *ref = nullptr;

  explicit HandleSet(EntryTable& table) : t(table) {
    EXPECT_EQ(t.Call<oci8::OCIEnvCreate>(&env, ub4(0), nullptr, nullptr, nullptr, nullptr, size_t(0), nullptr), 0);
    for (auto [h, type] : {std::pair{&err, OCI_HTYPE_ERROR}, {&ctx, OCI_HTYPE_SVCCTX}, {&srv, OCI_HTYPE_SERVER},
                           {&ses, OCI_HTYPE_SESSION}, {&stmt, OCI_HTYPE_STMT}, {&describe, OCI_HTYPE_DESCRIBE}})
      EXPECT_EQ(t.Call<oci8::OCIHandleAlloc>(env, h, ub4(type), size_t(0), nullptr), 0) << type;
    const OraText sql[] = "select :a from dual";
    EXPECT_EQ(t.Call<oci8::OCIStmtPrepare>(stmt, err, sql, ub4(sizeof sql - 1), ub4(1), ub4(0)), 0);
    EXPECT_EQ(t.Call<oci8::OCIBindByPos>(stmt, &bind, err, ub4(1), &value, sb4(4), ub2(SQLT_INT), nullptr, nullptr,
                                         nullptr, ub4(0), nullptr, ub4(0)),
              0);
    EXPECT_EQ(t.Call<oci8::OCIDefineByPos>(stmt, &define, err, ub4(1), &value, sb4(4), ub2(SQLT_INT), nullptr,
                                           nullptr, nullptr, ub4(0)),
              0);
    // A type descriptor (a connection's type cache makes them; this one
    // is never loaded).
    typeDescriptor = (new TNetTypeDescriptor(TNetHandle::Checked<TNetServiceContext>(ctx), "SCOTT", "T"))->GetHandle();
    xmlInstance = (new TNetXMLTypeInstance(TNetHandle::Checked<TNetHandle>(env),
                                           TNetHandle::Checked<TNetTypeDescriptor>(typeDescriptor), OCI_DURATION_SESSION))
                      ->GetHandle();
    anyInstance = (new TNetAnyDataInstance(TNetHandle::Checked<TNetHandle>(env),
                                           TNetHandle::Checked<TNetTypeDescriptor>(typeDescriptor), OCI_DURATION_SESSION))
                      ->GetHandle();
    for (ub4 type : {OCI_DTYPE_LOB, OCI_DTYPE_FILE, OCI_DTYPE_ROWID, OCI_DTYPE_TIMESTAMP, OCI_DTYPE_TIMESTAMP_TZ,
                     OCI_DTYPE_INTERVAL_YM, OCI_DTYPE_INTERVAL_DS, OCI_DTYPE_XML_STREAM}) {
      void* d = nullptr;
      EXPECT_EQ(t.Call<oci8::OCIDescriptorAlloc>(env, &d, type, size_t(0), nullptr), 0) << type;
      descriptors.emplace_back(d, type);
    }
    auto* context = HandleAs<TNetServiceContext>(ctx);
    recordType = std::make_unique<TNetTypeDescriptor>(context, "S", "R");
    recordType->ParseTypeImage(TypeImage(Cat({Varchar(10)}), 3));
    recordType->ComputeLayout();
    listType = std::make_unique<TNetTypeDescriptor>(context, "S", "L");
    listType->ParseTypeImage(TypeImage(Collection(0, false, Number()), 3));
    listType->ComputeLayout();
    for (auto [out, type] : {std::pair{&record, recordType.get()}, {&list, listType.get()}})
      EXPECT_EQ(t.Call<oci8::OCIObjectNew>(env, err, static_cast<const void*>(ctx), ub2(OCI_TYPECODE_OBJECT),
                                           type->GetHandle(), nullptr, ub2(0), 0, out),
                0);
    EXPECT_EQ(t.Call<oci8::OCIObjectNew>(env, err, static_cast<const void*>(ctx), ub2(OCI_TYPECODE_VARCHAR), nullptr,
                                         nullptr, ub2(0), 0, &text),
              0);
    ref = (new TNetRefInstance(HandleAs<TNetHandle>(env), recordType.get(), OCI_DURATION_SESSION))->GetHandle();
  }
  ~HandleSet() {
    for (void* v : {record, list, text, ref}) t.Call<oci8::OCIObjectFree>(env, err, v, ub2(0));
    recordType.reset();
    listType.reset();
    for (auto [d, type] : descriptors) t.Call<oci8::OCIDescriptorFree>(d, type);
    delete TNetHandle::Checked<TNetXMLTypeInstance>(xmlInstance);
    delete TNetHandle::Checked<TNetAnyDataInstance>(anyInstance);
    delete TNetHandle::Checked<TNetTypeDescriptor>(typeDescriptor);
    // The statement takes its binds and defines with it.
    for (auto [h, type] : {std::pair{stmt, OCI_HTYPE_STMT}, {describe, OCI_HTYPE_DESCRIBE}, {ses, OCI_HTYPE_SESSION},
                           {srv, OCI_HTYPE_SERVER}, {ctx, OCI_HTYPE_SVCCTX}, {err, OCI_HTYPE_ERROR},
                           {env, OCI_HTYPE_ENV}})
      t.Call<oci8::OCIHandleFree>(h, ub4(type));
  }
  std::vector<void*> All() const {
    std::vector<void*> all{env,    err,    ctx,  srv,  ses, stmt, describe, bind, define,
                           record, list,   text, recordType->GetHandle(), listType->GetHandle(),
                           typeDescriptor, xmlInstance, anyInstance, ref};
    for (auto [d, type] : descriptors) all.push_back(d);
    return all;
  }
};

// A handle of the set that the parameter takes (nullptr if none) or, with
// taken false, one it refuses.
void* Pick(const std::vector<void*>& handles, const TEntryHandleParam& param, bool taken) {
  for (void* h : handles)
    if (param.Accepts(h) == taken) return h;
  return nullptr;
}

template <class Tuple, size_t... I>
void SetArgument(Tuple& args, int position, void* value, std::index_sequence<I...>) {
  auto set = [&](auto& arg) {
    if constexpr (std::is_convertible_v<void*, std::remove_reference_t<decltype(arg)>>)
      arg = value;
    else
      ADD_FAILURE() << "a handle parameter in a place that takes no pointer";
  };
  ((int(I) == position ? set(std::get<I>(args)) : void()), ...);
}

struct Fixture {
  EntryTable t;
  HandleSet live{t};
  std::vector<void*> handles = live.All();
  // Per entry and parameter position: a handle it took while it lived.
  std::map<std::pair<int, int>, void*> freed;
  int notAHandle[16] = {};
  size_t entriesSeen = 0;
  // "Entry argument" of each untyped pointer parameter the entry does not
  // check as a handle.
  std::set<std::string> unchecked;

  Fixture() {
    HandleSet doomed(t);
    const std::vector<void*> doomedHandles = doomed.All();
    for (const TDirectEntryInfo* e : AllDirectEntries())
      for (int i = 0; i < e->HandleCount; ++i)
        freed[{e->Id, e->Handles[i].Position}] = Pick(doomedHandles, e->Handles[i], true);
  }

  template <oci8::TEntry Id>
  void Check() {
    if constexpr (requires { typename TEntrySignature<Id>::type; }) {
      const TDirectEntryInfo* e = DirectEntryInfo(Id);
      if (e == nullptr) return;
      ++entriesSeen;
      CheckEntry<Id>(*e, TEntryFn<Id>{});
    }
  }

  template <class... A, size_t... I>
  void NoteUnchecked(const std::string& name, const TDirectEntryInfo& e, std::index_sequence<I...>) {
    auto note = [&](size_t position, bool untyped) {
      bool handle = false;
      for (int i = 0; i < e.HandleCount; ++i) handle = handle || e.Handles[i].Position == int(position);
      if (untyped && !handle) unchecked.insert(name + " " + std::to_string(position + 1));
    };
    (note(I, std::is_same_v<std::remove_const_t<std::remove_pointer_t<A>>, void>), ...);
  }

  // Entries that return no status give zero or nil for a refused handle.
  template <oci8::TEntry Id, class R, class... A>
  void CheckEntry(const TDirectEntryInfo& e, R (*)(A...)) {
    const std::string name = oci8::EntryName(Id);
    NoteUnchecked<A...>(name, e, std::index_sequence_for<A...>{});
    std::tuple<A...> good{};
    for (int i = 0; i < e.HandleCount; ++i) {
      void* h = Pick(handles, e.Handles[i], true);
      EXPECT_TRUE(h != nullptr || e.Handles[i].NilAccepted) << name << ": no live handle of the kind";
      SetArgument(good, e.Handles[i].Position, h, std::index_sequence_for<A...>{});
    }
    for (int i = 0; i < e.HandleCount; ++i) {
      const TEntryHandleParam& param = e.Handles[i];
      void* freedHandle = freed[{Id, param.Position}];
      EXPECT_NE(freedHandle, nullptr) << name << ": no freed handle of the kind";
      const std::pair<const char*, void*> cases[] = {
          {"a freed handle", freedHandle},
          {"a handle of another kind", Pick(handles, param, false)},
          {"a pointer that is no handle", static_cast<void*>(notAHandle)},
      };
      for (auto [what, bad] : cases) {
        if (bad == nullptr) continue;  // every live handle will do
        auto args = good;
        SetArgument(args, param.Position, bad, std::index_sequence_for<A...>{});
        if constexpr (std::is_void_v<R>) {
          // Nothing to answer: the call must leave the value alone.
          std::apply([&](A... a) { t.api.Call<Id>(a...); }, args);
        } else {
          const R status = std::apply([&](A... a) { return t.api.Call<Id>(a...); }, args);
          EXPECT_EQ(status, RefusedHandleResult<R>()) << name << ", argument " << param.Position + 1 << ": " << what;
        }
      }
    }
  }
};

// What an entry's function may throw, and what the entry makes of it: its
// status and the record on the call's error handle.
struct Raised {
  const char* what;
  void (*raise)();
  int32_t code;
  const char* text;  // the record holds it
};
const Raised kRaised[] = {
    {"an Oracle error", [] { throw EOraError(20001, "ORA-20001: raised here\n"); }, 20001,
     "ORA-20001: raised here\n"},
    {"a Direct-mode error", [] { throw EDBError(3113, "ORA-03113: end-of-file on communication channel\n"); }, 3113,
     "ORA-03113: end-of-file on communication channel\n"},
    {"a library error", [] { throw EConvertError("not a date"); }, -1, "not a date"},
    {"a standard exception", [] { throw std::runtime_error("broken here"); }, -1, "broken here"},
    {"no exception class", [] { throw 42; }, -1, "unknown error"},
};

// Every entry over a function that throws: the entry answers with a status
// (entries without one: zero or nil) and the error handle it was given
// holds the error; nothing leaves the entry.
template <oci8::TEntry Id, class R, class... A>
void CheckRaisingEntry(Fixture& f, const TDirectEntryInfo& e, R (*)(A...)) {
  const std::string name = oci8::EntryName(Id);
  std::tuple<A...> good{};
  void* errorHandle = f.live.err;
  bool takesError = false;
  for (int i = 0; i < e.HandleCount; ++i) {
    void* h = Pick(f.handles, e.Handles[i], true);
    takesError = takesError || h == errorHandle;
    SetArgument(good, e.Handles[i].Position, h, std::index_sequence_for<A...>{});
  }
  auto* error = HandleAs<TNetErrorHandle>(errorHandle);
  const auto raising = reinterpret_cast<R (*)(void (*)(), A...)>(e.Raising);
  for (const Raised& r : kRaised) {
    error->LastCode = 0;
    error->LastMessage.clear();
    if constexpr (std::is_void_v<R>) {
      EXPECT_NO_THROW(std::apply([&](A... a) { raising(r.raise, a...); }, good)) << name << ": " << r.what;
    } else if constexpr (std::is_same_v<R, sword>) {
      sword status = OCI_SUCCESS;
      EXPECT_NO_THROW(status = std::apply([&](A... a) { return raising(r.raise, a...); }, good))
          << name << ": " << r.what;
      EXPECT_EQ(status, OCI_ERROR) << name << ": " << r.what;
      if (takesError) {
        EXPECT_EQ(error->LastCode, r.code) << name << ": " << r.what;
        EXPECT_NE(error->LastMessage.find(r.text), std::string::npos)
            << name << ": " << r.what << ": " << error->LastMessage;
      } else {
        EXPECT_EQ(error->LastCode, 0) << name << ": " << r.what;
      }
    } else {
      R result{};
      EXPECT_NO_THROW(result = std::apply([&](A... a) { return raising(r.raise, a...); }, good))
          << name << ": " << r.what;
      EXPECT_EQ(result, R{}) << name << ": " << r.what;
    }
  }
}

TEST(DirectEntryHandleTable, WhatAFunctionThrowsBecomesTheEntrysStatus) {
  Fixture f;
  size_t seen = 0;
  [&]<int... I>(std::integer_sequence<int, I...>) {
    auto one = [&]<oci8::TEntry Id>() {
      if constexpr (requires { typename TEntrySignature<Id>::type; }) {
        const TDirectEntryInfo* e = DirectEntryInfo(Id);
        if (e == nullptr) return;
        ++seen;
        CheckRaisingEntry<Id>(f, *e, TEntryFn<Id>{});
      }
    };
    (one.template operator()<oci8::TEntry(I)>(), ...);
  }(std::make_integer_sequence<int, oci8::kEntryCount>{});
  EXPECT_EQ(seen, AllDirectEntries().size());
}

TEST(DirectEntryHandleTable, EveryHandleParameterRefusesFreedWrongAndForeignValues) {
  Fixture f;
  [&]<int... I>(std::integer_sequence<int, I...>) {
    (f.template Check<oci8::TEntry(I)>(), ...);
  }(std::make_integer_sequence<int, oci8::kEntryCount>{});
  // Every Direct entry has a signature, so none went unchecked.
  EXPECT_EQ(f.entriesSeen, AllDirectEntries().size());
  // The untyped pointers that are no handles: value, indicator and text
  // buffers, callback contexts, snapshots, NUMBER images, and a parameter
  // descriptor's free (which frees nothing), an XMLTYPE's source (a string
  // or a CLOB by its kind, checked by the entry). A handle parameter the entry
  // forgot to check shows up here.
  const std::set<std::string> notHandles = {
      "OCIAttrGet 3",         "OCIAttrSet 3",          "OCIBindByName 6",        "OCIBindByName 9",
      "OCIBindByPos 5",       "OCIBindByPos 8",        "OCIBindDynamic 3",       "OCIBindDynamic 5",
      "OCIDefineByPos 5",     "OCIDefineByPos 8",      "OCIDefineDynamic 3",     "OCIDescribeAny 3",
      "OCIDescriptorFree 1",  "OCIEnvCreate 3",        "OCIEnvCreate 4",         "OCIEnvCreate 5",
      "OCIEnvCreate 6",       "OCIIntervalFromNumber 3", "OCILobRead 6",         "OCILobRead 8",
      "OCILobWrite 6",        "OCILobWrite 9",         "OCINumberAssign 2",      "OCINumberAssign 3",
      "OCINumberCmp 2",       "OCINumberCmp 3",        "OCINumberFromInt 2",     "OCINumberFromInt 5",
      "OCINumberFromReal 2",  "OCINumberFromReal 4",   "OCINumberFromText 8",    "OCINumberToInt 2",
      "OCINumberToInt 5",     "OCINumberToReal 2",     "OCINumberToReal 4",      "OCINumberToText 2",
      "OCIStmtExecute 6",     "OCIStmtExecute 7",      "OCIPStreamRead 3",
      "OCIXMLTypeCreateFromSrc 5",
      // ANYDATA: the value's indicator and value (a scalar's bytes or a
      // handle of the type's kind, checked by the entry).
      "OCIAnyDataAccess 6",   "OCIAnyDataAccess 7",    "OCIAnyDataConvert 6",    "OCIAnyDataConvert 7",
      // Object calls: the object table, null structures, attribute and
      // element values and their indicators.
      "OCIObjectNew 6",       "OCIObjectCopy 5",       "OCIObjectCopy 7",        "OCIObjectGetAttr 4",
      "OCIObjectSetAttr 4",   "OCIObjectSetAttr 12",   "OCIObjectSetAttr 13",    "OCICollAppend 3",
      "OCICollAppend 4",      "OCICollAssignElem 4",   "OCICollAssignElem 5",
      // A REF's complex-object handle (not used); the instance a
      // read-ahead names (nothing is read through it).
      "DirectObjectFromRef 5", "DirectObjectPrefetch 1",
  };
  EXPECT_EQ(f.unchecked, notHandles);
}

// Attributes and parameters are asked of any handle, of the class the
// handle-type argument names.
// The REF calls: null state, hexadecimal text, copies and clearing.
TEST(DirectRefEntries, HexTextCopiesAndClear) {
  EntryTable t;
  HandleSet h(t);
  auto* ref = HandleAs<TNetRefInstance>(h.ref);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(t.api.Call<oci8::OCIRefIsNull>(h.env, static_cast<const void*>(h.ref)), 1);
  const Bytes bytes{0x00, 0x22, 0x02, 0x01, 0xAB, 0x0F};
  ref->SetBytes(bytes.data(), bytes.size());
  EXPECT_EQ(t.api.Call<oci8::OCIRefIsNull>(h.env, static_cast<const void*>(h.ref)), 0);

  OraText hex[16] = {};
  ub4 length = sizeof hex;
  ASSERT_EQ(t.Call<oci8::OCIRefToHex>(h.env, h.err, static_cast<const void*>(h.ref), hex, &length), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(hex), length), "00220201AB0F");
  // Too small a buffer: an error, nothing written.
  OraText small[4] = {'x', 'x', 'x', 'x'};
  length = sizeof small;
  EXPECT_EQ(t.Call<oci8::OCIRefToHex>(h.env, h.err, static_cast<const void*>(h.ref), small, &length), OCI_ERROR);
  EXPECT_EQ(small[0], 'x');

  // A copy into no REF makes one; it is equal and independent.
  void* copy = nullptr;
  ASSERT_EQ(t.Call<oci8::OCIRefAssign>(h.env, h.err, static_cast<const void*>(h.ref), &copy), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, h.ref);
  EXPECT_EQ(t.api.Call<oci8::OCIRefIsEqual>(h.env, static_cast<const void*>(h.ref), static_cast<const void*>(copy)),
            1);
  t.api.Call<oci8::OCIRefClear>(h.env, h.ref);
  EXPECT_EQ(t.api.Call<oci8::OCIRefIsNull>(h.env, static_cast<const void*>(h.ref)), 1);
  EXPECT_EQ(t.api.Call<oci8::OCIRefIsNull>(h.env, static_cast<const void*>(copy)), 0);
  EXPECT_EQ(t.api.Call<oci8::OCIRefIsEqual>(h.env, static_cast<const void*>(h.ref), static_cast<const void*>(copy)),
            0);
  // A copy into a REF overwrites it; a null source makes it null.
  ASSERT_EQ(t.Call<oci8::OCIRefAssign>(h.env, h.err, static_cast<const void*>(h.ref), &copy), 0);
  EXPECT_EQ(t.api.Call<oci8::OCIRefIsNull>(h.env, static_cast<const void*>(copy)), 1);
  // An object is no REF to copy into.
  void* notARef = h.record;
  EXPECT_EQ(t.Call<oci8::OCIRefAssign>(h.env, h.err, static_cast<const void*>(h.ref), &notARef), OCI_INVALID_HANDLE);
  EXPECT_EQ(t.Call<oci8::OCIObjectFree>(h.env, h.err, copy, ub2(0)), 0);
}

TEST(DirectEntryHandleTable, AttributeCallsCheckTheNamedHandleType) {
  EntryTable t;
  HandleSet h(t);
  ub4 value = 0;
  void* param = nullptr;
  const struct {
    void* handle;
    ub4 type;
  } mismatches[] = {
      {h.stmt, OCI_HTYPE_SVCCTX}, {h.ctx, OCI_HTYPE_STMT},   {h.err, OCI_HTYPE_ENV},
      {h.env, OCI_HTYPE_ERROR},   {h.bind, OCI_HTYPE_DEFINE}, {h.define, OCI_HTYPE_BIND},
      {h.srv, OCI_HTYPE_SESSION}, {h.ses, OCI_HTYPE_SERVER}, {h.describe, OCI_HTYPE_STMT},
      {h.descriptors[0].first, OCI_DTYPE_ROWID}, {h.descriptors[2].first, OCI_DTYPE_LOB},
  };
  for (const auto& m : mismatches) {
    EXPECT_EQ(t.Call<oci8::OCIAttrGet>(m.handle, m.type, &value, nullptr, OCI_ATTR_ROW_COUNT, h.err),
              OCI_INVALID_HANDLE)
        << m.type;
    EXPECT_EQ(t.Call<oci8::OCIAttrSet>(m.handle, m.type, &value, ub4(0), OCI_ATTR_PREFETCH_ROWS, h.err),
              OCI_INVALID_HANDLE)
        << m.type;
    EXPECT_EQ(t.Call<oci8::OCIParamGet>(m.handle, m.type, h.err, &param, ub4(1)), OCI_INVALID_HANDLE) << m.type;
  }
  // The right type reaches the handle.
  EXPECT_EQ(t.Call<oci8::OCIAttrSet>(h.stmt, OCI_HTYPE_STMT, &value, ub4(0), OCI_ATTR_PREFETCH_ROWS, h.err), 0);
  EXPECT_EQ(t.Call<oci8::OCIAttrGet>(h.stmt, OCI_HTYPE_STMT, &value, nullptr, OCI_ATTR_ROW_COUNT, h.err), 0);
}

}  // namespace
}  // namespace kw::test
