/*
 * Turns OCI status codes into exceptions. RaiseError has GetErrorText find the code and text for a
 * status, trims the text and throws EOraError, while a success with information passes without an
 * exception. The text buffer is sized from the global ErrorBufferLength at each fetch, so a change
 * to it applies from the next one.
 */
#include "oracle/client/OraError.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "base/KwFormat.h"
#include "oracle/client/OraText.h"

namespace kw {

int ErrorBufferLength = 1024;

namespace {
const char kUnknownError[] = "Unknown error: ORA-%d";
const char kOraCode[] = "ORA-%d";
}  // namespace

void RaiseError(const std::string& message) { throw Exception(message); }

void RaiseOraError(int32_t errorCode, const std::string& message) {
  throw EOraError(errorCode, message);
}

int32_t TOraError::GetErrorText(TOCIErrorGet errorGet, sword status, bool unicodeEnv,
                                void* errorHandle, std::string& message) {
  int64_t code = status;
  switch (status) {
    case OCI_SUCCESS:
      return 0;
    case OCI_ERROR:
    case OCI_SUCCESS_WITH_INFO:
    case OCI_NO_DATA: {
      const size_t bytes = static_cast<size_t>(ErrorBufferLength) * OCICharSize(unicodeEnv);
      // Two spare zero bytes so that a full buffer still reads terminated.
      std::vector<unsigned char> buffer(bytes + 2, 0);
      // Starts as the status, so a fetch that leaves it unwritten still yields a code.
      sb4 errCode = status;
      const sword res = errorGet(errorHandle, 1, nullptr, &errCode, buffer.data(),
                                 static_cast<ub4>(bytes), OCI_HTYPE_ERROR);
      code = errCode;
      message = OCITextToString(buffer.data(), unicodeEnv);
      switch (res) {
        case OCI_ERROR: {
          // Here the fetch itself failed, so the code is taken from the text if that starts with
          // ORA- and the next five characters parse wholly as a number: ORA-01017 gives 1017.
          // Otherwise errCode stands.
          std::string head = message.substr(0, static_cast<size_t>(ErrorBufferLength));
          if (head.compare(0, 4, "ORA-") == 0) {
            const std::string digits = head.substr(4, 5);
            int value = 0;
            auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (ec == std::errc() && ptr == digits.data() + digits.size() && !digits.empty())
              code = value;
          }
          break;
        }
        case OCI_SUCCESS:
          // A successful fetch with an empty text still has to name the error, so code 1017
          // becomes ORA-1017.
          if (message.empty()) message = Format(kOraCode, {static_cast<long long>(code)});
          break;
        case OCI_SUCCESS_WITH_INFO:
          message = "OCI_SUCCESS_WITH_INFO";
          break;
        case OCI_NO_DATA:
          message = "OCI_NO_DATA";
          break;
        default:
          break;
      }
      break;
    }
    case OCI_NEED_DATA:
      message = "OCI_NEED_DATA";
      break;
    case OCI_INVALID_HANDLE:
      message = "OCI_INVALID_HANDLE";
      break;
    default:
      message = Format(kUnknownError, {status});
      break;
  }
  // Codes leave here without a sign: OCI_INVALID_HANDLE, which is -2, is reported as 2.
  if (code < 0) code = -code;
  return static_cast<int32_t>(code);
}

void TOraError::RaiseError(TOCIErrorGet errorGet, sword status, bool unicodeEnv,
                           void* errorHandle) {
  std::string message;
  const int32_t code = GetErrorText(errorGet, status, unicodeEnv, errorHandle, message);
  if (status == OCI_SUCCESS_WITH_INFO) return;
  // Cuts blanks, line breaks and other control characters off the end.
  size_t end = message.size();
  while (end > 0 && static_cast<unsigned char>(message[end - 1]) <= 32) --end;
  message.resize(end);
  throw EOraError(code, message);
}

}  // namespace kw
