// What a Direct entry makes of an exception its function let through.
#include "oracle/direct/OraNetEntryChecks.h"

#include <exception>
#include <string>

#include "base/KwErrors.h"
#include "oracle/client/OraError.h"
#include "oracle/direct/OraNetServiceContext.h"

namespace kw {

namespace {

sword Record(TNetErrorHandle* error, int32_t code, std::string message) {
  if (error != nullptr) {
    error->LastCode = code;
    error->LastMessage = std::move(message);
  }
  return OCI_ERROR;
}

}  // namespace

sword CaughtEntryStatus(TNetErrorHandle* error, TNetServiceContext* context) noexcept {
  try {
    try {
      throw;
    } catch (const EOraError& e) {
      return Record(error, e.ErrorCode(), e.Message());
    } catch (const std::exception& e) {
      if (context != nullptr) return context->ExceptionToError(e, error, nullptr);
      if (const auto* coded = dynamic_cast<const EKwError*>(&e); coded != nullptr && coded->ErrorCode() != 0)
        return Record(error, coded->ErrorCode(), coded->Message());
      return Record(error, -1, UserErrorText(e));
    } catch (...) {
      return Record(error, -1, "unknown error");
    }
  } catch (...) {
    // Recording failed (no memory for the text): the status alone.
    return OCI_ERROR;
  }
}

}  // namespace kw
