#include "oracle/direct/OraNetErrors.h"

#include "base/KwFormat.h"

namespace kw {

ENetError::ENetError(int32_t number) : EKwError(number, Format(net_msg::sNetError, {number})) {}

void RaiseNetException(const std::string& message) { throw Exception(message); }

void RaiseDBError(int32_t number, const std::string& message) { throw EDBError(number, message); }

void RaiseNetError(int32_t number) { throw ENetError(number); }

void RaiseUnknownError(int32_t number) {
  throw EDBError(number, Format(net_msg::sUnknownError, {number}));
}

void RaiseNotSupported() { throw Exception(net_msg::sNotSupported); }

}  // namespace kw
