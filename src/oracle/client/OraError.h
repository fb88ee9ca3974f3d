// Oracle errors: EOraError and the retrieval of diagnostic records from an
// OCI error handle.
#pragma once

#include <string>

#include "base/KwErrors.h"
#include "oracle/client/OraOCITypes.h"

namespace kw {

class TOCI8API;

// An Oracle error: the message and the Oracle error code (1017 for
// ORA-01017) in ErrorCode().
class EOraError : public EKwError {
 public:
  EOraError(int32_t errorCode, std::string message) : EKwError(errorCode, std::move(message)) {}
};

// An OCI environment or its error handle cannot be created.
KW_DECLARE_EXCEPTION(EOCIInitError, Exception);

// Characters of the buffer into which a diagnostic message is read.
extern int ErrorBufferLength;

// Raises a plain Exception with the message.
[[noreturn]] void RaiseError(const std::string& message);
// Raises EOraError (code, message).
[[noreturn]] void RaiseOraError(int32_t errorCode, const std::string& message);

class TOraError {
 public:
  // The error code for the status; sets message (left alone for status 0).
  static int32_t GetErrorText(TOCIErrorGet errorGet, sword status, bool unicodeEnv,
                              void* errorHandle, std::string& message);
  // Raises EOraError unless status is 1 (success with information).
  static void RaiseError(TOCIErrorGet errorGet, sword status, bool unicodeEnv, void* errorHandle);
  // Nothing for status 0, else RaiseError.
  static void Check(TOCIErrorGet errorGet, sword status, bool unicodeEnv, void* errorHandle) {
    if (status != OCI_SUCCESS) RaiseError(errorGet, status, unicodeEnv, errorHandle);
  }
  // The same with the OCIErrorGet entry of a table.
  static void Check(const TOCI8API& api, sword status, bool unicodeEnv, void* errorHandle);
};

}  // namespace kw
