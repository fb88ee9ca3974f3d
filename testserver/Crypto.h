// The digests, ciphers and key derivation of the logon, all from libcrypto.
#pragma once
#include <string>

#include "Wire.h"

namespace tsrv {

Bytes RandomBytes(size_t n);
Bytes Sha1(const Bytes& data);
Bytes Sha512(const Bytes& data);
Bytes Md5(const Bytes& data);
Bytes Pbkdf2Sha512(const Bytes& password, const Bytes& salt, int iterations, size_t length);
// AES in CBC mode with a zero IV and no padding; the key length (16, 24, 32)
// chooses AES-128/192/256; the data length must be a multiple of 16.
Bytes AesCbcEncrypt(const Bytes& key, const Bytes& data);
Bytes AesCbcDecrypt(const Bytes& key, const Bytes& data);
// The 8-byte DES password verifier of user and password (ASCII letters are
// upper-cased; other characters are not mapped and give '?').
Bytes DesVerifier(const std::string& user, const std::string& password);
// Pads with n bytes of value n (a whole block when already aligned).
Bytes PadBlock(Bytes data);

}  // namespace tsrv
