/*
 * Encodes the bytes of a string as Base64 and joins user and password with a colon before encoding
 * them.
 */
#include "transport/KwBasicAuth.h"

#include "base/KwBase64.h"

namespace kw {

std::string Base64EncodeText(const std::string& bytes) {
  TBytes encoded = TBase64::Encode(TBytes(bytes.begin(), bytes.end()));
  return std::string(encoded.begin(), encoded.end());
}

std::string BasicCredentials(const std::string& user, const std::string& password) {
  return Base64EncodeText(user + ":" + password);
}

}  // namespace kw
