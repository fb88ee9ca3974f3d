// The digests, ciphers and key derivation of the logon, all from libcrypto.
#pragma once
#include <openssl/types.h>

#include <string>

#include "protocol/Wire.h"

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
// A block cipher of libcrypto in CBC mode without padding over data of whole
// blocks; key and iv as long as the cipher takes.
Bytes CbcRun(const EVP_CIPHER* cipher, const uint8_t* key, const uint8_t* iv, const Bytes& data, bool encrypt);
// Single DES in CBC mode with a zero IV and no padding (three-key DES with
// three equal keys, which the default provider offers).
Bytes SingleDesCbc(const uint8_t key[8], const Bytes& data, bool encrypt);
// The DES verifier of the big-endian UTF-16 units of user and password:
// zeros up to whole blocks, then two DES passes.
Bytes DesVerifierOfUnits(Bytes units);
// The 8-byte DES password verifier of user and password (ASCII letters are
// upper-cased; other characters are not mapped and give '?').
Bytes DesVerifier(const std::string& user, const std::string& password);
// Pads with n bytes of value n (a whole block when already aligned).
Bytes PadBlock(Bytes data);

}  // namespace tsrv
