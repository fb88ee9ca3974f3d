// The partner classes of the Oracle connection.
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwLoader.h"
#include "dataaccess/KwMetaData.h"
#include "dataaccess/KwRecordSet.h"
#include "dataaccess/KwTransaction.h"
#include "conversion/KwDataTypeMap.Rules.h"
#include "oracle/OraCommand.h"
#include "oracle/OraConnection.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/client/OraCallSignatures.h"

namespace kw {

namespace {

// The local transaction of a session: commit and roll back on the
// service context.
class TOCILocalTransaction : public TKwTransaction {
 public:
  void StartTransaction() override {
    CheckInactive();
    Active = true;
  }
  void Commit() override { End(true); }
  void Rollback() override { End(false); }

 private:
  void End(bool commit) {
    for (int32_t i = 0; i < Connections.Count(); ++i) {
      auto* c = static_cast<TOCIConnection*>(Connections.GetItem(i));
      TOCISvcCtx* s = c->GetSvcCtx();
      if (!c->Connected || !s) continue;
      if (c->CallStyle == kCallStyleOCI73) {
        TOCI7API* api = s->OCI7();
        if (!api) continue;
        const sword status = commit ? api->Call<ocifn::ocom>(oci7::ocom, c->GetLda())
                                    : api->Call<ocifn::orol>(oci7::orol, c->GetLda());
        if (status != OCI_SUCCESS) c->OCIErrorHandler(kCallStyleOCI73, status, true, c->Owner);
        continue;
      }
      if (!s->OCI8()) continue;
      const sword status =
          commit ? s->OCI8()->Call<ocifn::OCITransCommit>(oci8::OCITransCommit, s->SvcCtxHandle(), s->ErrorHandle(),
                                                          ub4{0})
                 : s->OCI8()->Call<ocifn::OCITransRollback>(oci8::OCITransRollback, s->SvcCtxHandle(),
                                                            s->ErrorHandle(), ub4{0});
      c->Check(status);
    }
    Active = false;
  }
};

}  // namespace

std::unique_ptr<TKwRecordSet> TOCIConnection::NewRecordSet() { throw Exception(SOperationNotSupported); }

std::unique_ptr<TKwTransaction> TOCIConnection::NewTransaction() { return std::make_unique<TOCILocalTransaction>(); }

std::unique_ptr<TKwLoader> TOCIConnection::NewLoader() { throw Exception(SOperationNotSupported); }

std::unique_ptr<TKwMetaData> TOCIConnection::NewMetaData() { throw Exception(SOperationNotSupported); }

std::unique_ptr<TKwMapRules> TOCIConnection::NewMapRules() { return std::make_unique<TOraMapRules>(); }

}  // namespace kw
