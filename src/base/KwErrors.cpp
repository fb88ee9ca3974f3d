/*
 * Builds the texts of the exception classes and turns numeric safe array codes into throws.
 * CheckSafeArrayResult passes codes of 0 or more through and sends negative ones to
 * RaiseSafeArrayError, which picks the class by code. Assertion errors keep their bare text beside
 * the full message, so UserErrorText can leave out unit and line.
 */
#include "base/KwErrors.h"

#include "base/KwFormat.h"

namespace kw {

namespace {

constexpr const char* kSafeArrayDefaultMessage = "Unexpected variant or safe array error: %s%.8x";
constexpr const char* kVarArrayBounds = "Variant array bounds error";
constexpr const char* kVarArrayLocked = "Variant array locked";

std::string SafeArrayMessage(int32_t errorCode, std::string message) {
  if (!message.empty()) return message;
  // The code is passed as unsigned, so a negative one is shown by its 32-bit pattern.
  return Format(kSafeArrayDefaultMessage, {"0x", static_cast<unsigned>(static_cast<uint32_t>(errorCode))});
}

std::string JoinMessages(const std::vector<std::unique_ptr<Exception>>& exceptions) {
  std::string text;
  for (const auto& e : exceptions) {
    if (!text.empty()) text += "\r\n";
    if (e) text += e->Message();
  }
  return text;
}

}  // namespace

ESafeArrayError::ESafeArrayError(int32_t errorCode, std::string message)
    : Exception(SafeArrayMessage(errorCode, std::move(message))), errorCode_(errorCode) {}

int32_t CheckSafeArrayResult(int32_t code) {
  if (code < 0) RaiseSafeArrayError(code);
  return code;
}

void RaiseSafeArrayError(int32_t code) {
  switch (code) {
    case kVarArrayBoundsErrorCode: throw ESafeArrayBoundsError(code, kVarArrayBounds);
    case kVarArrayLockedErrorCode: throw ESafeArrayLockedError(code, kVarArrayLocked);
    // The empty text makes the constructor fall back to the default message with the code in it.
    default: throw ESafeArrayError(code, std::string());
  }
}

AggregateException::AggregateException(std::vector<std::unique_ptr<Exception>> exceptions)
    : Exception(JoinMessages(exceptions)) {
  // The base class has already joined the messages, so the exceptions can now be moved out.
  inner_.reserve(exceptions.size());
  for (auto& e : exceptions) inner_.emplace_back(std::move(e));
}

// The base class is initialised first, so Format reads text before it is moved into text_.
EAssertionFailed::EAssertionFailed(std::string text, const char* unit, int line)
    : Exception(Format("%s (%s, line %d)", {text, unit, line})), text_(std::move(text)) {}

std::string UserErrorText(const std::exception& e) {
  if (const auto* a = dynamic_cast<const EAssertionFailed*>(&e)) return a->Text();
  return e.what();
}

void AssertionFailure(const char* unit, int line) { throw EAssertionFailed("Assertion failure", unit, line); }

}  // namespace kw
