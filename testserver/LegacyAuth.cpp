/*
 * Server side of a password logon in two steps that uses single DES. PhaseOne picks a random
 * 8-byte session key and returns it encrypted under the account's verifier. PhaseTwo decrypts the
 * client's password with that key and compares it with the account's. Both work on user_ and key_,
 * so PhaseOne must have run on the same object before PhaseTwo can succeed.
 */
#include "LegacyAuth.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "Crypto.h"

namespace tsrv {

namespace {

// Three-key DES with three equal keys is single DES, and the default
// provider offers it.
Bytes DesCbc(const Bytes& key, const Bytes& data, bool encrypt) {
    if (key.size() != 8 || data.size() % 8) throw std::runtime_error("bad DES key or data length");
    uint8_t k3[24];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 8; ++j) k3[8 * i + j] = key[static_cast<size_t>(j)];
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    uint8_t iv[8] = {0};
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr, k3, iv, encrypt ? 1 : 0) != 1)
        throw std::runtime_error("cipher init failed");
    // With padding off the output is as long as the input. The length check above is what makes
    // this work, because a partial block would fail in the final call.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    Bytes out(data.size() + 8);
    int n1 = 0, n2 = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &n1, data.data(), static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) != 1)
        throw std::runtime_error("cipher failed");
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

}  // namespace

Bytes DesCbcEncrypt(const Bytes& key, const Bytes& data) { return DesCbc(key, data, true); }
Bytes DesCbcDecrypt(const Bytes& key, const Bytes& data) { return DesCbc(key, data, false); }

std::string LegacyLogon::PhaseOne(const UserAccount* user) {
    user_ = user && user->verifier == kVerifier10g ? user : nullptr;
    key_ = RandomBytes(8);
    // An account that cannot log on this way gets a random verifier. The answer is still 16 hex
    // digits, and the refusal comes in PhaseTwo through the null user_.
    Bytes verifier = user_ ? DesVerifier(user_->name, user_->password) : RandomBytes(8);
    return Hex(DesCbcEncrypt(verifier, key_));
}

bool LegacyLogon::PhaseTwo(const std::string& encrypted) const {
    // The shortest input is one 8-byte block as 16 hex digits plus the pad digit, 17 characters in
    // all.
    if (!user_ || key_.empty() || encrypted.size() < 17 || encrypted.size() > 4097) return false;
    char digit = encrypted.back();
    if (digit < '0' || digit > '7') return false;
    Bytes sealed;
    if (!FromHex(encrypted.substr(0, encrypted.size() - 1), sealed) || sealed.empty() || sealed.size() % 8)
        return false;
    Bytes plain = DesCbcDecrypt(key_, sealed);
    // The last digit counts the zero bytes that filled the final block: a 5-character password
    // comes as 8 bytes with the digit 3.
    size_t pad = static_cast<size_t>(digit - '0');
    for (size_t i = 0; i < pad; ++i)
        if (plain[plain.size() - 1 - i] != 0) return false;
    plain.resize(plain.size() - pad);
    const std::string& pw = user_->password;
    if (plain.size() != pw.size()) return false;
    // Differences are collected over the whole length, so the loop's time does not depend on where
    // the first wrong byte is.
    uint8_t d = 0;
    for (size_t i = 0; i < pw.size(); ++i) d |= static_cast<uint8_t>(plain[i] ^ static_cast<uint8_t>(pw[i]));
    return d == 0;
}

}  // namespace tsrv
