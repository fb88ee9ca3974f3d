/*
 * Wraps libcrypto for the logon code and turns its failures into exceptions. The AES and
 * single-DES helpers choose a cipher and a zero IV, then go through CbcRun, which makes a new
 * context for each call, so nothing carries over between calls. Padding is off there, so a caller
 * with data of uneven length pads it first, for instance with PadBlock. The DES verifier is built
 * from two chained SingleDesCbc runs.
 */
#include "protocol/Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <cstring>
#include <memory>

namespace tsrv {

namespace {

Bytes Digest(const EVP_MD* md, const Bytes& data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr) != 1)
        throw std::runtime_error("digest failed");
    // The buffer has room for the largest digest; n cuts it to the real one, 20 bytes for SHA-1
    // and 64 for SHA-512.
    out.resize(n);
    return out;
}

const EVP_CIPHER* AesFor(size_t keyLen) {
    switch (keyLen) {
        case 16: return EVP_aes_128_cbc();
        case 24: return EVP_aes_192_cbc();
        case 32: return EVP_aes_256_cbc();
        default: throw ProtocolError("bad AES key length");
    }
}

Bytes AesCbc(const Bytes& key, const Bytes& data, bool encrypt) {
    // Checked here so that a bad length is a ProtocolError; with padding off, CbcRun would fail on
    // a partial block with a plain runtime_error.
    if (data.size() % 16) throw ProtocolError("cipher text is not whole blocks");
    const uint8_t iv[16] = {0};
    return CbcRun(AesFor(key.size()), key.data(), iv, data, encrypt);
}

}  // namespace

Bytes CbcRun(const EVP_CIPHER* cipher, const uint8_t* key, const uint8_t* iv, const Bytes& data, bool encrypt) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, iv, encrypt ? 1 : 0) != 1)
        throw std::runtime_error("cipher init failed");
    // Otherwise encryption would add a padding block and decryption would try to strip one from
    // the data.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    Bytes out(data.size() + EVP_MAX_BLOCK_LENGTH);
    int n1 = 0, n2 = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &n1, data.data(), static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) != 1)
        throw std::runtime_error("cipher failed");
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

Bytes RandomBytes(size_t n) {
    Bytes b(n);
    if (n && RAND_bytes(b.data(), static_cast<int>(n)) != 1) throw std::runtime_error("random bytes failed");
    return b;
}

Bytes Sha1(const Bytes& d) { return Digest(EVP_sha1(), d); }
Bytes Sha512(const Bytes& d) { return Digest(EVP_sha512(), d); }
Bytes Md5(const Bytes& d) { return Digest(EVP_md5(), d); }

Bytes Pbkdf2Sha512(const Bytes& password, const Bytes& salt, int iterations, size_t length) {
    Bytes out(length);
    if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()),
                          salt.data(), static_cast<int>(salt.size()), iterations, EVP_sha512(),
                          static_cast<int>(length), out.data()) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

Bytes AesCbcEncrypt(const Bytes& key, const Bytes& data) { return AesCbc(key, data, true); }
Bytes AesCbcDecrypt(const Bytes& key, const Bytes& data) { return AesCbc(key, data, false); }

Bytes SingleDesCbc(const uint8_t key[8], const Bytes& data, bool encrypt) {
    uint8_t k3[24];
    // Triple DES encrypts, decrypts and encrypts again; with equal keys the first two steps cancel
    // out and one DES pass is left.
    for (int i = 0; i < 3; ++i) std::memcpy(k3 + 8 * i, key, 8);
    const uint8_t iv[8] = {0};
    return CbcRun(EVP_des_ede3_cbc(), k3, iv, data, encrypt);
}

Bytes DesVerifierOfUnits(Bytes units) {
    while (units.size() % 8) units.push_back(0);
    static const uint8_t kFirstKey[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    Bytes pass1 = SingleDesCbc(kFirstKey, units, true);
    // The last cipher block of the first pass depends on every unit through the chaining, and
    // becomes the key for the same units.
    Bytes pass2 = SingleDesCbc(pass1.data() + pass1.size() - 8, units, true);
    return Bytes(pass2.end() - 8, pass2.end());
}

Bytes DesVerifier(const std::string& user, const std::string& password) {
    Bytes buf;
    for (char ch : user + password) {
        unsigned char c = static_cast<unsigned char>(ch);
        // Works byte by byte: 'a' gives 00 41, while a character of two UTF-8 bytes gives two '?'
        // units.
        uint16_t u = c < 128 ? static_cast<uint16_t>(std::toupper(c)) : 63;
        buf.push_back(static_cast<uint8_t>(u >> 8));
        buf.push_back(static_cast<uint8_t>(u & 0xff));
    }
    return DesVerifierOfUnits(std::move(buf));
}

Bytes PadBlock(Bytes data) {
    // n runs from 1 to 16: 30 bytes get 2 more, 32 bytes get 16.
    size_t n = 16 - data.size() % 16;
    data.insert(data.end(), n, static_cast<uint8_t>(n));
    return data;
}

}  // namespace tsrv
