// Exception family of the library. Every error the module raises derives
// from kw::Exception; errors with a numeric code derive from EKwError.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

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
KW_DECLARE_EXCEPTION(EAssertionFailed, Exception);  // internal consistency check failed

// Internal consistency check: names the source unit and the line.
[[noreturn]] void AssertionFailure(const char* unit, int line);

}  // namespace kw

// KW_ASSERT(cond, "MemData"): raises EAssertionFailed naming the unit and line.
#define KW_ASSERT(cond, unit)                           \
  do {                                                  \
    if (!(cond)) ::kw::AssertionFailure((unit), __LINE__); \
  } while (0)
