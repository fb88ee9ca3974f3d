// Exception family of the library. Every error the module raises derives
// from kw::Exception; errors with a numeric code derive from EKwError.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace kw {

// Base of every exception of the library: a message, nothing else.
class Exception : public std::exception {
 public:
  Exception() = default;
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }

 private:
  std::string message_;
};

// Declares a message-only exception class derived from Base.
#define KW_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {             \
   public:                               \
    using Base::Base;                    \
  }

// An error that carries a numeric code (server errors, library errors).
class EKwError : public Exception {
 public:
  EKwError(int32_t errorCode, std::string message)
      : Exception(std::move(message)), errorCode_(errorCode) {}
  int32_t ErrorCode() const noexcept { return errorCode_; }

 private:
  int32_t errorCode_;
};

// Run-time library errors with fixed roles.
KW_DECLARE_EXCEPTION(EConvertError, Exception);     // text/number/date conversion
KW_DECLARE_EXCEPTION(EVariantError, Exception);     // invalid variant operation or cast
KW_DECLARE_EXCEPTION(EListError, Exception);        // list index out of bounds, duplicates
KW_DECLARE_EXCEPTION(EInvalidOperation, Exception); // operation not valid in this state
KW_DECLARE_EXCEPTION(EOutOfRange, Exception);       // value outside its domain
// An internal consistency check that failed. The message is the design's
// "text (Unit, line N)"; Text() is the text alone, for messages that a user
// sees, which never name a source unit or line.
class EAssertionFailed : public Exception {
 public:
  explicit EAssertionFailed(std::string text) : Exception(text), text_(std::move(text)) {}
  EAssertionFailed(std::string text, const char* unit, int line);
  const std::string& Text() const noexcept { return text_; }

 private:
  std::string text_;
};
// The text of an error as a user may see it: an assertion's without its
// source place, any other's message.
std::string UserErrorText(const std::exception& e);
KW_DECLARE_EXCEPTION(ERangeError, Exception);       // value outside the range of its target type
// A silent error: it ends an operation and callers do not report it.
KW_DECLARE_EXCEPTION(EAbort, Exception);
// The run time's out-of-memory error.
using EOutOfMemory = std::bad_alloc;

KW_DECLARE_EXCEPTION(EEncodingError, Exception);    // code-page converter: bad range or code page

// Stream errors: opening, creating, reading and writing files and streams.
KW_DECLARE_EXCEPTION(EStreamError, Exception);
KW_DECLARE_EXCEPTION(EFOpenError, EStreamError);
KW_DECLARE_EXCEPTION(EFCreateError, EStreamError);
KW_DECLARE_EXCEPTION(EReadError, EStreamError);
KW_DECLARE_EXCEPTION(EWriteError, EStreamError);

// Argument errors of the text helpers ("String index out of range ...").
KW_DECLARE_EXCEPTION(EArgumentException, Exception);
KW_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException);

// Message-only errors with fixed roles (transport, cancellation, parsing).
class ArgumentException : public Exception {
 public:
  using Exception::Exception;
};
KW_DECLARE_EXCEPTION(NotSupportedException, Exception);
KW_DECLARE_EXCEPTION(InvalidDataException, Exception);
KW_DECLARE_EXCEPTION(InvalidOperationException, Exception);
KW_DECLARE_EXCEPTION(JSONException, Exception);
KW_DECLARE_EXCEPTION(OperationCanceledException, Exception);

// Error of a variant-array operation, with the negative result code that
// caused it. An empty message is replaced by a text naming the code.
class ESafeArrayError : public Exception {
 public:
  ESafeArrayError(int32_t errorCode, std::string message);
  int32_t ErrorCode() const noexcept { return errorCode_; }

 private:
  int32_t errorCode_;
};
KW_DECLARE_EXCEPTION(ESafeArrayCreateError, ESafeArrayError);
KW_DECLARE_EXCEPTION(ESafeArrayBoundsError, ESafeArrayError);
KW_DECLARE_EXCEPTION(ESafeArrayLockedError, ESafeArrayError);

// Result codes of variant-array operations.
inline constexpr int32_t kVarArrayBoundsErrorCode = static_cast<int32_t>(0x8002000B);
inline constexpr int32_t kVarArrayLockedErrorCode = static_cast<int32_t>(0x8002000D);

// Returns a code of 0 or more unchanged; a negative code raises.
int32_t CheckSafeArrayResult(int32_t code);
// Raises the ESafeArrayError subclass that matches a negative code.
[[noreturn]] void RaiseSafeArrayError(int32_t code);

// Several errors at once: the message joins the inner messages with CR LF.
// The aggregate owns its inner exceptions (copies share them).
class AggregateException : public Exception {
 public:
  explicit AggregateException(std::vector<std::unique_ptr<Exception>> exceptions);
  const std::vector<std::shared_ptr<Exception>>& InnerExceptions() const noexcept { return inner_; }

 private:
  std::vector<std::shared_ptr<Exception>> inner_;
};

// Internal consistency check: names the source unit and the line.
[[noreturn]] void AssertionFailure(const char* unit, int line);

}  // namespace kw

// KW_ASSERT(cond, "MemData"): raises EAssertionFailed naming the unit and line.
#define KW_ASSERT(cond, unit)                           \
  do {                                                  \
    if (!(cond)) ::kw::AssertionFailure((unit), __LINE__); \
  } while (0)
