// Base64 (RFC 4648, standard alphabet, padded) and the Basic credentials
// text "user:password" in Base64, for proxy and server authentication.
#pragma once

#include <string>

namespace kw {

std::string Base64EncodeText(const std::string& bytes);
// Base64 of the UTF-8 bytes of user ":" password.
std::string BasicCredentials(const std::string& user, const std::string& password);

}  // namespace kw
