#include "protocol/TripleDesAuth.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

#include "protocol/Crypto.h"

namespace tsrv {

namespace {

// The logon's chaining value and the two stretch salts, as the clients of
// this logon use them.
const uint8_t kLogonIv[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const Bytes kVerifierSalt = {0xFA, 0x6A, 0x89, 0xF9, 0x28, 0x9D, 0xD5, 0x93, 0x9F, 0xAE, 0x92,
                             0x52, 0x66, 0x85, 0xDF, 0xC9, 0x10, 0xFB, 0x76, 0x98, 0x2F, 0x8E,
                             0xDE, 0xFE, 0xE0, 0xC1, 0x07, 0xE2, 0xBE, 0x3D, 0x46};
const Bytes kSessionSalt = {0x92, 0x74, 0x65, 0xCD, 0x37, 0x2E, 0x1C, 0xAE, 0xEB, 0x3F, 0x72, 0x2C,
                            0x43, 0x33, 0x07, 0xF3, 0x56, 0x62, 0x43, 0xCD, 0xAD, 0xAA, 0xD1};

constexpr size_t kSessionKeySize = 16;
constexpr size_t kPasswordKeySize = 40;
// Longest sealed password text taken (hex characters).
constexpr size_t kMaxSealedText = 4096;

bool OddParity(uint8_t b) {
    b ^= static_cast<uint8_t>(b >> 4);
    b ^= static_cast<uint8_t>(b >> 2);
    b ^= static_cast<uint8_t>(b >> 1);
    return (b & 1) != 0;
}

void Wipe(Bytes& b) { std::fill(b.begin(), b.end(), 0); }

}  // namespace

Bytes Sha1Stretch(const Bytes& key, const Bytes& salt, size_t n) {
    Bytes out, block;
    while (out.size() < n) {
        Bytes input = key;
        if (!block.empty()) {
            block[0] = 2;
            input.insert(input.end(), block.begin(), block.end());
        }
        input.insert(input.end(), salt.begin(), salt.end());
        block = Sha1(input);
        Wipe(input);
        size_t take = std::min(block.size(), n - out.size());
        out.insert(out.end(), block.begin(), block.begin() + static_cast<long>(take));
    }
    Wipe(block);
    return out;
}

Bytes TripleDesLogonCbc(const Bytes& key, const Bytes& data, bool encrypt) {
    if (key.size() < 24 || data.size() % 8) throw std::runtime_error("bad 3DES key or data length");
    return CbcRun(EVP_des_ede3_cbc(), key.data(), kLogonIv, data, encrypt);
}

size_t TripleDesPaddedSize(size_t m) {
    const uint8_t m8 = static_cast<uint8_t>(m);
    const uint8_t over = static_cast<uint8_t>(static_cast<uint8_t>(m8 - 3) % 8);
    const uint8_t l = over == 0 ? static_cast<uint8_t>(m8 + 5) : static_cast<uint8_t>(m8 - over + 13);
    return std::max<size_t>(l, 16);
}

std::string TripleDesLogon::Start(const Bytes& desVerifier) {
    Bytes sessionKey = RandomBytes(kSessionKeySize);
    Bytes sealKey = Sha1Stretch(desVerifier, kVerifierSalt, 24);
    std::string text = Hex(TripleDesLogonCbc(sealKey, sessionKey, true));
    Wipe(passwordKey_);
    passwordKey_ = Sha1Stretch(sessionKey, kSessionSalt, kPasswordKeySize);
    Wipe(sealKey);
    Wipe(sessionKey);
    return text;
}

// The sealed buffer holds the text, then padding bytes whose parity against
// the key's tail marks where the text ends (odd for the first pad byte, even
// for the rest); its first and last four bytes were exchanged.
bool TripleDesLogon::Open(const std::string& hex, Bytes& text) const {
    text.clear();
    if (passwordKey_.size() != kPasswordKeySize || hex.size() > kMaxSealedText) return false;
    Bytes sealed;
    if (!FromHex(hex, sealed) || sealed.size() < 16 || sealed.size() % 8) return false;
    Bytes buf = TripleDesLogonCbc(passwordKey_, sealed, false);
    const size_t l = buf.size();
    for (size_t i = 0; i < 4; ++i) std::swap(buf[i], buf[l - 4 + i]);
    // at most 16 pad bytes: the key's tail indexes run from 24 to 39
    size_t m = l;
    for (size_t i = l; i-- > l - 16;) {
        if (OddParity(static_cast<uint8_t>(buf[i] ^ passwordKey_[l - i + 23]))) {
            m = i;
            break;
        }
    }
    bool ok = m < l && TripleDesPaddedSize(m) == l;
    if (ok) text.assign(buf.begin(), buf.begin() + static_cast<long>(m));
    Wipe(buf);
    return ok;
}

}  // namespace tsrv
