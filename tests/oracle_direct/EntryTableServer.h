// A logged-on Direct session against the project's test server, reached
// through a loaded entry-point table as the data-access layer calls it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "EntryTable.h"
#include "TestServerProcess.h"

namespace kw::test {

// A LONG or LONG RAW value given and received in pieces through the
// callbacks of dynamic binds and defines: source goes out InStep bytes a
// piece, received gathers the fetched pieces of ChunkSize bytes.
template <class Bytes, size_t InStep, size_t ChunkSize>
struct PiecewiseValue {
  Bytes source, received;
  size_t given = 0;
  typename Bytes::value_type chunk[ChunkSize];
  ub4 chunkLength = 0;
  int16_t indicator = 0;
  static sb4 In(void* context, void*, ub4, ub4, void** buffer, ub4* length, ub1* piece, void** indicator) {
    auto* self = static_cast<PiecewiseValue*>(context);
    const size_t n = std::min<size_t>(InStep, self->source.size() - self->given);
    *buffer = self->source.data() + self->given;
    *length = ub4(n);
    self->given += n;
    *piece = self->given == self->source.size() ? OCI_LAST_PIECE : OCI_NEXT_PIECE;
    *indicator = &self->indicator;
    return OCI_CONTINUE;
  }
  static sb4 Out(void* context, void*, ub4, void** buffer, ub4** length, ub1*, void** indicator, ub2**) {
    auto* self = static_cast<PiecewiseValue*>(context);
    if (self->chunkLength > 0) self->received.insert(self->received.end(), self->chunk, self->chunk + self->chunkLength);
    self->chunkLength = sizeof self->chunk;
    *buffer = self->chunk;
    *length = &self->chunkLength;
    *indicator = &self->indicator;
    return OCI_CONTINUE;
  }
};

class EntryTableServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TestServerProcess({"--user", "scott/tiger/18453", "--service", "XEPDB1"}); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    KW_NEED_TEST_SERVER(server_->Running());
    ASSERT_EQ(t.Call<oci8::OCIEnvCreate>(&env, ub4(0), nullptr, nullptr, nullptr, nullptr, size_t(0),
                                         static_cast<void**>(nullptr)),
              0);
    Alloc(&err, OCI_HTYPE_ERROR);
    Alloc(&ctx, OCI_HTYPE_SVCCTX);
    Alloc(&srv, OCI_HTYPE_SERVER);
    Alloc(&ses, OCI_HTYPE_SESSION);
    const std::string text = "127.0.0.1:" + std::to_string(server_->Port()) + "/XEPDB1";
    ASSERT_EQ(t.Call<oci8::OCIServerAttach>(srv, err, reinterpret_cast<const OraText*>(text.data()),
                                            sb4(text.size()), ub4(0)),
              0);
    t.Call<oci8::OCIAttrSet>(ctx, OCI_HTYPE_SVCCTX, srv, ub4(0), OCI_ATTR_SERVER, err);
    SetText(ses, OCI_HTYPE_SESSION, OCI_ATTR_USERNAME, "scott");
    SetText(ses, OCI_HTYPE_SESSION, OCI_ATTR_PASSWORD, "tiger");
    ASSERT_EQ(t.Call<oci8::OCISessionBegin>(ctx, err, ses, OCI_CRED_RDBMS, OCI_DEFAULT), 0)
        << Error();
    t.Call<oci8::OCIAttrSet>(ctx, OCI_HTYPE_SVCCTX, ses, ub4(0), OCI_ATTR_SESSION, err);
  }
  void TearDown() override {
    if (env == nullptr) return;
    t.Call<oci8::OCISessionEnd>(ctx, err, ses, ub4(0));
    for (void* h : {ses, srv, ctx, err}) t.Call<oci8::OCIHandleFree>(h, ub4(0));
    t.Call<oci8::OCIHandleFree>(env, OCI_HTYPE_ENV);
  }

  void Alloc(void** h, ub4 type) {
    ASSERT_EQ(t.Call<oci8::OCIHandleAlloc>(static_cast<const void*>(env), h, type, size_t(0),
                                           static_cast<void**>(nullptr)),
              0);
  }
  void SetText(void* h, ub4 type, ub4 attribute, const char* text) {
    t.Call<oci8::OCIAttrSet>(h, type, static_cast<void*>(const_cast<char*>(text)), ub4(std::strlen(text)),
                             attribute, err);
  }
  std::string Error() {
    sb4 code = 0;
    OraText text[512] = {};
    t.Call<oci8::OCIErrorGet>(err, ub4(1), static_cast<OraText*>(nullptr), &code, text,
                              ub4(sizeof text), OCI_HTYPE_ERROR);
    return std::to_string(code) + " " + reinterpret_cast<char*>(text);
  }
  sb4 Code() {
    sb4 code = 0;
    OraText text[8];
    t.Call<oci8::OCIErrorGet>(err, ub4(1), static_cast<OraText*>(nullptr), &code, text, ub4(sizeof text),
                              OCI_HTYPE_ERROR);
    return code;
  }
  // A statement prepared the plain way.
  void* Prepare(const std::string& sql) {
    void* st = nullptr;
    Alloc(&st, OCI_HTYPE_STMT);
    EXPECT_EQ(t.Call<oci8::OCIStmtPrepare>(st, err, reinterpret_cast<const OraText*>(sql.data()),
                                           ub4(sql.size()), OCI_NTV_SYNTAX, OCI_DEFAULT),
              0);
    return st;
  }
  sword Execute(void* st, ub4 iterations = 1, ub4 mode = OCI_DEFAULT) {
    return t.Call<oci8::OCIStmtExecute>(ctx, st, err, iterations, ub4(0),
                                        static_cast<const void*>(nullptr), static_cast<void*>(nullptr), mode);
  }
  sword Run(const std::string& sql) {
    void* st = Prepare(sql);
    const sword status = Execute(st);
    t.Call<oci8::OCIHandleFree>(st, OCI_HTYPE_STMT);
    return status;
  }
  void* BindPos(void* st, ub4 position, void* value, sb4 size, ub2 type, void* ind = nullptr, ub2* len = nullptr,
                ub4 maxElements = 0, ub4* current = nullptr, ub4 mode = OCI_DEFAULT) {
    void* b = nullptr;
    EXPECT_EQ(t.Call<oci8::OCIBindByPos>(st, &b, err, position, value, size, type, ind, len,
                                         static_cast<ub2*>(nullptr), maxElements, current, mode),
              0)
        << Error();
    return b;
  }
  void* BindName(void* st, const char* name, void* value, sb4 size, ub2 type, void* ind = nullptr,
                 ub2* len = nullptr) {
    void* b = nullptr;
    EXPECT_EQ(t.Call<oci8::OCIBindByName>(st, &b, err, reinterpret_cast<const OraText*>(name),
                                          sb4(std::strlen(name)), value, size, type, ind, len, static_cast<ub2*>(nullptr),
                                          ub4(0), static_cast<ub4*>(nullptr), OCI_DEFAULT),
              0)
        << Error();
    return b;
  }
  void* Define(void* st, ub4 position, void* value, sb4 size, ub2 type, void* ind = nullptr, ub2* len = nullptr,
               ub4 mode = OCI_DEFAULT) {
    void* d = nullptr;
    EXPECT_EQ(t.Call<oci8::OCIDefineByPos>(st, &d, err, position, value, size, type, ind, len,
                                           static_cast<ub2*>(nullptr), mode),
              0)
        << Error();
    return d;
  }
  sword Fetch(void* st, ub4 rows) {
    return t.Call<oci8::OCIStmtFetch>(st, err, rows, OCI_FETCH_NEXT, OCI_DEFAULT);
  }
  template <class T>
  T Attr(void* h, ub4 type, ub4 attribute) {
    T v{};
    EXPECT_EQ(t.Call<oci8::OCIAttrGet>(static_cast<const void*>(h), type, static_cast<void*>(&v),
                                       static_cast<ub4*>(nullptr), attribute, err),
              0);
    return v;
  }
  void* Descriptor(ub4 type) {
    void* d = nullptr;
    EXPECT_EQ(t.Call<oci8::OCIDescriptorAlloc>(static_cast<const void*>(env), &d, type, size_t(0),
                                               static_cast<void**>(nullptr)),
              0);
    return d;
  }

  static inline TestServerProcess* server_ = nullptr;
  EntryTable t;
  void *env = nullptr, *err = nullptr, *ctx = nullptr, *srv = nullptr, *ses = nullptr;
};

}  // namespace kw::test
