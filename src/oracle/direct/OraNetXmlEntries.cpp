// Direct entry points of XMLTYPE values and XML streams.
#include <cstdint>

#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetEntries.h"
#include "oracle/direct/OraNetEntryChecks.h"
#include "oracle/direct/OraNetInstances.h"
#include "oracle/direct/OraNetLob.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetString.h"
#include "oracle/direct/OraNetTypeDescriptor.h"
#include "oracle/direct/OraNetXmlStream.h"

namespace kw {

namespace {

// A new XMLTYPE instance of the connection's SYS.XMLTYPE (status and
// instance; none on failure). What the type's load throws leaves through
// the entry (TDirectEntry).
sword NewInstance(TNetServiceContext* ctx, ub2 duration,
                  std::unique_ptr<TNetXMLTypeInstance>& instance) {
  TNetTypeDescriptor* type = ctx->GetTypeByName("SYS", "XMLTYPE");
  std::unique_ptr<TNetObjectInstance> made = type != nullptr ? type->CreateInstance(duration) : nullptr;
  auto* xml = dynamic_cast<TNetXMLTypeInstance*>(made.get());
  if (xml == nullptr) return OCI_ERROR;
  made.release();
  instance.reset(xml);
  return OCI_SUCCESS;
}

sword XMLTypeNew(TNetServiceContext* ctx, TOptionalError, ub2 duration, const OraText*, ub4, const OraText*, ub4,
                 void** instance) {
  if (instance == nullptr) return OCI_INVALID_HANDLE;
  *instance = nullptr;
  std::unique_ptr<TNetXMLTypeInstance> made;
  const sword status = NewInstance(ctx, duration, made);
  if (status == OCI_SUCCESS) *instance = made.release()->GetHandle();
  return status;
}

// An XMLTYPE made by the server of a string (source 1) or a CLOB (2).
sword XMLTypeCreateFromSrc(TNetServiceContext* ctx, TOptionalError error, ub2 duration, ub1 sourceType, void* source,
                           sb4, void** instance) {
  if (instance == nullptr) return OCI_INVALID_HANDLE;
  *instance = nullptr;
  if (sourceType != OCI_XMLTYPE_CREATE_OCISTRING && sourceType != OCI_XMLTYPE_CREATE_CLOB) return OCI_ERROR;
  // the source must be a live handle of its kind before anything is made
  TNetString* text = nullptr;
  TNetLobLocator* clob = nullptr;
  if (sourceType == OCI_XMLTYPE_CREATE_OCISTRING) {
    if (source != nullptr && (text = TNetHandle::Checked<TNetString>(source)) == nullptr) return OCI_INVALID_HANDLE;
  } else if ((clob = TNetHandle::Checked<TNetLobLocator>(source)) == nullptr) {
    return OCI_INVALID_HANDLE;
  }
  std::unique_ptr<TNetXMLTypeInstance> made;
  sword status = NewInstance(ctx, duration, made);
  if (status != OCI_SUCCESS) return status;
  status = clob != nullptr ? TNetXMLStream::FromClob(*ctx, error, *clob, *made)
                           : TNetXMLStream::FromString(*ctx, error, text != nullptr ? text->GetAsString() : "", *made);
  if (status != OCI_SUCCESS) return status;  // the instance goes with made
  made->SetNull(false);
  *instance = made.release()->GetHandle();
  return OCI_SUCCESS;
}

// The stream takes the instance's text as a CLOB: empty for a null
// instance, an empty image or NULL text.
sword PStreamFromXMLType(TOptionalError error, TNetXMLStream* stream, TNetXMLTypeInstance* instance, ub4) {
  stream->Clear();
  if (instance->GetNull() || instance->Image.empty()) return OCI_SUCCESS;
  auto* ctx = instance->Type() != nullptr ? instance->Type()->Context() : nullptr;
  if (ctx == nullptr) return OCI_INVALID_HANDLE;
  std::unique_ptr<TNetLobLocator> clob;
  sword status = TNetXMLStream::ToClob(*ctx, error, *instance, clob);
  if (status == OCI_NO_DATA) return OCI_SUCCESS;
  if (status != OCI_SUCCESS) return status;
  uint32_t length = 0;
  status = clob->GetLength(*ctx, error, length);
  if (status != OCI_SUCCESS) return status;
  stream->Take(*ctx, std::move(clob), length);
  return OCI_SUCCESS;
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
      DirectEntry<oci8::OCIXMLTypeCreateFromSrc, &XMLTypeCreateFromSrc>(),
      DirectEntry<oci8::OCIPStreamFromXMLType, &PStreamFromXMLType>(),
      DirectEntry<oci8::OCIPStreamRead, &PStreamRead>(),
      DirectEntry<oci8::OCIPStreamClose, &PStreamClose>(),
  };
  return entries;
}

}  // namespace kw
