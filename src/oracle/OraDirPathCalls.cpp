#include "oracle/OraDirPathCalls.h"

#include "base/KwErrors.h"
#include "oracle/OraConnection.h"
#include "oracle/OraMessages.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraCallSignatures.h"

namespace kw {

namespace {

class TOCIClientDirPathCalls final : public TOCIDirPathCalls {
 public:
  explicit TOCIClientDirPathCalls(TOCIConnection* connection) : connection_(connection) {
    svc_ = connection->GetSvcCtx();
    if (svc_ == nullptr || svc_->OCI8() == nullptr) throw Exception(SNeedOCI80);
    api_ = svc_->OCI8();
  }
  sword HandleAlloc(void* parent, void** handle, ub4 type) override {
    return api_->Call<oci8::OCIHandleAlloc>(parent ? parent : svc_->EnvHandle(), handle, type,
                                            size_t{0}, nullptr);
  }
  sword HandleFree(void* handle, ub4 type) override {
    return api_->Call<oci8::OCIHandleFree>(handle, type);
  }
  sword AttrSet(void* handle, ub4 type, const void* value, ub4 size, ub4 attr) override {
    return api_->Call<oci8::OCIAttrSet>(handle, type, const_cast<void*>(value), size, attr,
                                        svc_->ErrorHandle());
  }
  sword AttrGet(const void* handle, ub4 type, void* value, ub4 attr) override {
    return api_->Call<oci8::OCIAttrGet>(handle, type, value, static_cast<ub4*>(nullptr), attr,
                                        svc_->ErrorHandle());
  }
  sword ParamGet(const void* handle, ub4 type, void** param, ub4 position) override {
    return api_->Call<oci8::OCIParamGet>(handle, type, svc_->ErrorHandle(), param, position);
  }
  sword DescriptorFree(void* descriptor, ub4 type) override {
    return api_->Call<oci8::OCIDescriptorFree>(descriptor, type);
  }
  sword Prepare(void* context) override {
    return api_->Call<oci8::OCIDirPathPrepare>(context, svc_->SvcCtxHandle(),
                                               svc_->ErrorHandle());
  }
  sword ColArrayEntrySet(void* columnArray, ub4 row, ub2 column, ub1* value, ub4 length, ub1 flag) override {
    return api_->Call<oci8::OCIDirPathColArrayEntrySet>(columnArray,
                                                        svc_->ErrorHandle(), row, column, value, length, flag);
  }
  sword ColArrayReset(void* columnArray) override {
    return api_->Call<oci8::OCIDirPathColArrayReset>(columnArray,
                                                     svc_->ErrorHandle());
  }
  sword ColArrayToStream(void* columnArray, void* context, void* stream, ub4 rows, ub4 offset) override {
    return api_->Call<oci8::OCIDirPathColArrayToStream>(columnArray, context,
                                                        stream, svc_->ErrorHandle(), rows, offset);
  }
  sword StreamReset(void* stream) override {
    return api_->Call<oci8::OCIDirPathStreamReset>(stream, svc_->ErrorHandle());
  }
  sword LoadStream(void* context, void* stream) override {
    return api_->Call<oci8::OCIDirPathLoadStream>(context, stream,
                                                  svc_->ErrorHandle());
  }
  sword Finish(void* context) override {
    return api_->Call<oci8::OCIDirPathFinish>(context, svc_->ErrorHandle());
  }
  bool UnicodeEnv() const override { return svc_->UnicodeEnv(); }
  void Check(sword status) override {
    if (status != OCI_SUCCESS) connection_->OCIErrorHandler(kCallStyleOCI80, status, true, nullptr);
  }

 private:
  TOCIConnection* connection_;
  TOCISvcCtx* svc_ = nullptr;
  TOCI8API* api_ = nullptr;
};

}  // namespace

std::unique_ptr<TOCIDirPathCalls> NewClientDirPathCalls(TOCIConnection* connection) {
  return std::make_unique<TOCIClientDirPathCalls>(connection);
}

}  // namespace kw
