// The partner classes of the Oracle connection.
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwLoader.h"
#include "dataaccess/KwMetaData.h"
#include "conversion/KwDataTypeMap.Rules.h"
#include "oracle/OraConnection.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraLoader.h"
#include "oracle/OraMetaData.h"
#include "oracle/OraRecordSet.h"
#include "oracle/OraTransaction.h"

namespace kw {

std::unique_ptr<TKwRecordSet> TOCIConnection::NewRecordSet() { return std::make_unique<TOCIRecordSet>(); }

std::unique_ptr<TKwTransaction> TOCIConnection::NewTransaction() { return std::make_unique<TOCITransaction>(); }

std::unique_ptr<TKwLoader> TOCIConnection::NewLoader() { return std::make_unique<TOCILoader>(); }

std::unique_ptr<TKwMetaData> TOCIConnection::NewMetaData() { return std::make_unique<TOCIMetaData>(); }

std::unique_ptr<TKwMapRules> TOCIConnection::NewMapRules() { return std::make_unique<TOraMapRules>(); }

}  // namespace kw
