// Server side of the 3DES session key that servers from before the 11g
// verifiers offer in the key/value logon: the DES password verifier, stretched
// by SHA-1, seals a 16-byte session key under 3DES (a 32-character key
// text); keys stretched from that session key seal the password.
#pragma once
#include <cstddef>
#include <string>

#include "protocol/Wire.h"

namespace tsrv {

// The SHA-1 stretch of key and salt to n bytes: block 0 is SHA-1(key, salt);
// each next block is SHA-1(key, the block before with its first byte set to
// 2, salt).
Bytes Sha1Stretch(const Bytes& key, const Bytes& salt, size_t n);
// Three-key DES (24-byte key) in CBC mode with the logon IV and no padding;
// the data length must be a multiple of 8.
Bytes TripleDesLogonCbc(const Bytes& key, const Bytes& data, bool encrypt);
// The length a password of m bytes is padded to (counted in 8 bits, at
// least 16).
size_t TripleDesPaddedSize(size_t m);

class TripleDesLogon {
public:
    // A fresh session key sealed under the account's DES verifier: the
    // 32-character AUTH_SESSKEY text.
    std::string Start(const Bytes& desVerifier);
    // Opens a password text sealed under the session key: false when it is
    // not hex, not whole blocks, or its padding does not check.
    bool Open(const std::string& hex, Bytes& text) const;
    bool Started() const { return !passwordKey_.empty(); }

private:
    Bytes passwordKey_;  // 40 bytes stretched from the session key
};

}  // namespace tsrv
