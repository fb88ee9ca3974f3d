#include "oracle/objects/OraObjectCache.h"

#include "oracle/client/OraCall.h"
#include "oracle/client/OraError.h"
#include "oracle/client/OraOCINames.h"

namespace kw {

namespace {

constexpr const char* kNoSvcCtx = "Service context is not defined";

TOCI8API& Api(TOCISvcCtx* svcCtx) {
  if (svcCtx == nullptr || svcCtx->OCI8() == nullptr) RaiseError(kNoSvcCtx);
  return *svcCtx->OCI8();
}

uint32_t GetEnvAttr(TOCISvcCtx* svcCtx, uint32_t attribute) {
  TOCI8API& api = Api(svcCtx);
  ub4 value = 0;
  api.Check(api.Call<oci8::OCIAttrGet>(svcCtx->EnvHandle(), ub4(OCI_HTYPE_ENV), static_cast<void*>(&value),
                                       static_cast<ub4*>(nullptr), attribute, svcCtx->ErrorHandle()),
            svcCtx);
  return value;
}

void SetEnvAttr(TOCISvcCtx* svcCtx, uint32_t attribute, uint32_t value) {
  TOCI8API& api = Api(svcCtx);
  ub4 cell = value;
  api.Check(api.Call<oci8::OCIAttrSet>(svcCtx->EnvHandle(), ub4(OCI_HTYPE_ENV), static_cast<void*>(&cell), ub4(0),
                                       attribute, svcCtx->ErrorHandle()),
            svcCtx);
}

}  // namespace

uint32_t GetObjectCacheMaxSize(TOCISvcCtx* svcCtx) { return GetEnvAttr(svcCtx, OCI_ATTR_CACHE_MAX_SIZE); }
void SetObjectCacheMaxSize(TOCISvcCtx* svcCtx, uint32_t value) {
  SetEnvAttr(svcCtx, OCI_ATTR_CACHE_MAX_SIZE, value);
}
uint32_t GetObjectCacheOptSize(TOCISvcCtx* svcCtx) { return GetEnvAttr(svcCtx, OCI_ATTR_CACHE_OPT_SIZE); }
void SetObjectCacheOptSize(TOCISvcCtx* svcCtx, uint32_t value) {
  SetEnvAttr(svcCtx, OCI_ATTR_CACHE_OPT_SIZE, value);
}

}  // namespace kw
