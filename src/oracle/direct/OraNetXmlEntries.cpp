// Direct entry points of XMLTYPE values and XML streams.
#include <cstdint>

#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetEntries.h"
#include "oracle/direct/OraNetEntryChecks.h"
#include "oracle/direct/OraNetInstances.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetTypeDescriptor.h"
#include "oracle/direct/OraNetXmlStream.h"

namespace kw {

namespace {

// A new XMLTYPE instance of the connection's SYS.XMLTYPE.
sword XMLTypeNew(TNetServiceContext* ctx, TOptionalError error, ub2 duration, const OraText*, ub4, const OraText*, ub4,
                 void** instance) {
  if (instance == nullptr) return OCI_INVALID_HANDLE;
  *instance = nullptr;
  try {
    TNetTypeDescriptor* type = ctx->GetTypeByName("SYS", "XMLTYPE");
    std::unique_ptr<TNetObjectInstance> made = type != nullptr ? type->CreateInstance(duration) : nullptr;
    if (dynamic_cast<TNetXMLTypeInstance*>(made.get()) == nullptr) return OCI_ERROR;
    *instance = made.release()->GetHandle();
    return OCI_SUCCESS;
  } catch (const std::exception& e) {
    return ctx->ExceptionToError(e, error, nullptr);
  }
}

sword PStreamRead(TOptionalError error, TNetXMLStream* stream, void* buffer, uint64_t* length, ub4) {
  if (length == nullptr) return OCI_INVALID_HANDLE;
  if (buffer == nullptr && *length > 0) *length = 0;
  return stream->Read(error, buffer, *length);
}

sword PStreamClose(TOptionalError, TNetXMLStream* stream) {
  stream->Clear();
  return OCI_SUCCESS;
}

}  // namespace

std::span<const TDirectEntryInfo> DirectXmlEntries() {
  static const TDirectEntryInfo entries[] = {
      DirectEntry<oci8::OCIXMLTypeNew, &XMLTypeNew>(),
      DirectEntry<oci8::OCIPStreamRead, &PStreamRead>(),
      DirectEntry<oci8::OCIPStreamClose, &PStreamClose>(),
  };
  return entries;
}

}  // namespace kw
