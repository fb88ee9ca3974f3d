/*
 * Runs the server side of a password logon in two steps on one LogonExchange. PhaseOne derives
 * passwordHash_ from the account and sends partA_, its random half of the session key, encrypted
 * under that hash. PhaseTwo decrypts the client's half with the same hash, mixes both halves into
 * a key, and uses it to decrypt and compare the password. It needs the kind_, partA_ and cskSalt_
 * that PhaseOne left behind, so PhaseOne must come first.
 */
#include "Auth.h"

#include <cstring>

#include "Crypto.h"

namespace tsrv {

namespace {

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Removes the padding the clients add before encrypting a password.
Bytes Unpad(Bytes b) {
    if (b.empty()) return b;
    uint8_t n = b.back();
    // A last byte of 3 counts as padding when the last three bytes are all 3. Anything else falls
    // back to stripping zero bytes.
    bool pkcs = n >= 1 && n <= 16 && n <= b.size();
    for (size_t i = 0; pkcs && i < n; ++i) pkcs = b[b.size() - 1 - i] == n;
    if (pkcs) b.resize(b.size() - n);
    else while (!b.empty() && b.back() == 0) b.pop_back();
    return b;
}

bool ConstantTimeEqual(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return false;
    uint8_t d = 0;
    for (size_t i = 0; i < a.size(); ++i) d |= a[i] ^ b[i];
    return d == 0;
}

}  // namespace

void PrepareAccount(UserAccount& a) {
    // The 10g verifier mixes in the user name instead of a salt. A salt that is already set stays.
    if (a.salt.empty() && a.verifier != kVerifier10g) a.salt = RandomBytes(a.verifier == kVerifier11g ? 10 : 16);
}

std::vector<AuthPair> LogonExchange::PhaseOne(const UserAccount* user) {
    user_ = user;
    // An unknown user gets a 12c reply with random salt and hash, the same form a real account
    // gets; PhaseTwo then refuses the logon.
    kind_ = user ? user->verifier : kVerifier12c;
    Bytes salt = user ? user->salt : RandomBytes(16);
    std::vector<AuthPair> out;
    if (kind_ == kVerifier10g) {
        passwordHash_ = DesVerifier(user->name, user->password);
        // Zeros extend the 8-byte verifier to an AES-128 key.
        passwordHash_.resize(16, 0);
        partA_ = RandomBytes(32);
    } else if (kind_ == kVerifier11g) {
        Bytes h = Sha1(Concat(ToBytes(user->password), salt));
        // SHA-1 gives 20 bytes; four zeros make an AES-192 key.
        h.resize(24, 0);
        passwordHash_ = h;
        // 40 random bytes and a full pad block: clients that decrypt with
        // padding see a 40-byte key, the others 48 bytes; both combine the
        // same bytes 16 to 39
        partA_ = PadBlock(RandomBytes(40));
        partA_.resize(48);
    } else {
        if (user) {
            Bytes pk = Pbkdf2Sha512(ToBytes(user->password), Concat(salt, ToBytes("AUTH_PBKDF2_SPEEDY_KEY")), vgenCount_, 64);
            Bytes h = Sha512(Concat(pk, salt));
            h.resize(32);
            passwordHash_ = h;
        } else {
            passwordHash_ = RandomBytes(32);
        }
        partA_ = RandomBytes(32);
        cskSalt_ = RandomBytes(16);
    }
    out.push_back({"AUTH_SESSKEY", Hex(AesCbcEncrypt(passwordHash_, partA_)), 0});
    out.push_back({"AUTH_VFR_DATA", Hex(salt), kind_});
    if (kind_ == kVerifier12c) {
        out.push_back({"AUTH_PBKDF2_CSK_SALT", Hex(cskSalt_), 0});
        out.push_back({"AUTH_PBKDF2_VGEN_COUNT", std::to_string(vgenCount_), 0});
        out.push_back({"AUTH_PBKDF2_SDER_COUNT", std::to_string(sderCount_), 0});
    }
    out.push_back({"AUTH_GLOBALLY_UNIQUE_DBID", "A1B2C3D4E5F60718293A4B5C6D7E8F90", 0});
    return out;
}

bool LogonExchange::PhaseTwo(const std::map<std::string, std::string>& kv, std::string& serverResponse) {
    auto sk = kv.find("AUTH_SESSKEY");
    auto pw = kv.find("AUTH_PASSWORD");
    if (sk == kv.end() || pw == kv.end() || passwordHash_.empty()) return false;
    Bytes clientKey, encPassword;
    if (!FromHex(sk->second, clientKey) || !FromHex(pw->second, encPassword)) return false;
    // Equal lengths keep the indexes into partB below in range. The password follows a 16-byte
    // prefix, hence at least two blocks.
    if (clientKey.size() != partA_.size() || encPassword.size() < 32 || encPassword.size() % 16) return false;
    Bytes partB = AesCbcDecrypt(passwordHash_, clientKey);
    Bytes key;
    if (kind_ == kVerifier10g) {
        Bytes x(16);
        for (size_t i = 0; i < 16; ++i) x[i] = partA_[16 + i] ^ partB[16 + i];
        key = Md5(x);
    } else if (kind_ == kVerifier11g) {
        Bytes x(24);
        for (size_t i = 16; i < 40; ++i) x[i - 16] = partA_[i] ^ partB[i];
        // MD5 of 16 bytes and of the remaining 8 gives 32 bytes, cut to 24.
        key = Concat(Md5(Bytes(x.begin(), x.begin() + 16)), Md5(Bytes(x.begin() + 16, x.end())));
        key.resize(24);
    } else {
        // The client's half comes first; swapping the halves would give a different key.
        Bytes temp = Concat(Bytes(partB.begin(), partB.begin() + 32), Bytes(partA_.begin(), partA_.begin() + 32));
        key = Pbkdf2Sha512(ToBytes(Hex(temp)), cskSalt_, sderCount_, 32);
    }
    Bytes plain = Unpad(AesCbcDecrypt(key, encPassword));
    if (plain.size() < 16 || !user_) return false;
    Bytes given(plain.begin() + 16, plain.end());
    if (!ConstantTimeEqual(given, ToBytes(user_->password))) return false;
    // Proves to the client that the server holds the key: 16 random bytes, 16 of text and a full
    // pad block, 48 in all.
    serverResponse = Hex(AesCbcEncrypt(key, PadBlock(Concat(RandomBytes(16), ToBytes("SERVER_TO_CLIENT")))));
    combined_ = key;
    return true;
}

}  // namespace tsrv
