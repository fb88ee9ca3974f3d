#include "ObjectTravel.h"

#include "oracle/client/OraCall.h"
#include "oracle/client/OraCallSignatures.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/client/OraText.h"

namespace kw::test {

namespace {

std::string CallError(TOCISvcCtx* svc, const char* step) {
  sb4 code = 0;
  OraText text[1024] = {};
  svc->OCI8()->Call<oci8::OCIErrorGet>(svc->ErrorHandle(), ub4(1), static_cast<OraText*>(nullptr), &code, text,
                                       ub4(sizeof text - 2), OCI_HTYPE_ERROR);
  return std::string(step) + ": " + std::to_string(code) + " " + OCITextToString(text, svc->UnicodeEnv());
}

}  // namespace

std::string TravelObject(TOCIConnection& connection, const std::string& sql, const void* tdo, void** instance,
                         void** indicator, bool bind) {
  TOCISvcCtx* svc = connection.GetSvcCtx();
  TOCI8API& t = *svc->OCI8();
  void* err = svc->ErrorHandle();
  void* st = nullptr;
  if (t.Call<oci8::OCIHandleAlloc>(static_cast<const void*>(svc->EnvHandle()), &st, ub4(OCI_HTYPE_STMT), size_t(0),
                                   static_cast<void**>(nullptr)) != 0)
    return "statement handle";
  struct Free {
    TOCI8API& t;
    void* st;
    ~Free() { t.Call<oci8::OCIHandleFree>(st, ub4(OCI_HTYPE_STMT)); }
  } free{t, st};
  TOCITextBuffer text(sql, svc->UnicodeEnv());
  if (t.Call<oci8::OCIStmtPrepare>(st, err, text.Data(), text.Size(), ub4(OCI_NTV_SYNTAX), ub4(OCI_DEFAULT)) != 0)
    return CallError(svc, "prepare");
  if (bind) {
    void* b = nullptr;
    if (t.Call<oci8::OCIBindByPos>(st, &b, err, ub4(1), static_cast<void*>(nullptr), sb4(0), ub2(SQLT_NTY),
                                   static_cast<void*>(nullptr), static_cast<ub2*>(nullptr),
                                   static_cast<ub2*>(nullptr), ub4(0), static_cast<ub4*>(nullptr),
                                   ub4(OCI_DEFAULT)) != 0)
      return CallError(svc, "bind");
    if (t.Call<oci8::OCIBindObject>(b, err, tdo, instance, static_cast<ub4*>(nullptr), indicator,
                                    static_cast<ub4*>(nullptr)) != 0)
      return CallError(svc, "bind object");
    if (t.Call<oci8::OCIStmtExecute>(svc->SvcCtxHandle(), st, err, ub4(1), ub4(0), static_cast<const void*>(nullptr),
                                     static_cast<void*>(nullptr), ub4(OCI_DEFAULT)) != 0)
      return CallError(svc, "execute");
    return "";
  }
  if (t.Call<oci8::OCIStmtExecute>(svc->SvcCtxHandle(), st, err, ub4(0), ub4(0), static_cast<const void*>(nullptr),
                                   static_cast<void*>(nullptr), ub4(OCI_DEFAULT)) != 0)
    return CallError(svc, "execute");
  void* d = nullptr;
  if (t.Call<oci8::OCIDefineByPos>(st, &d, err, ub4(1), static_cast<void*>(nullptr), sb4(0), ub2(SQLT_NTY),
                                   static_cast<void*>(nullptr), static_cast<ub2*>(nullptr),
                                   static_cast<ub2*>(nullptr), ub4(OCI_DEFAULT)) != 0)
    return CallError(svc, "define");
  if (t.Call<oci8::OCIDefineObject>(d, err, tdo, instance, static_cast<ub4*>(nullptr), indicator,
                                    static_cast<ub4*>(nullptr)) != 0)
    return CallError(svc, "define object");
  if (t.Call<oci8::OCIStmtFetch>(st, err, ub4(1), ub2(OCI_FETCH_NEXT), ub4(OCI_DEFAULT)) != 0)
    return CallError(svc, "fetch");
  return "";
}

}  // namespace kw::test
