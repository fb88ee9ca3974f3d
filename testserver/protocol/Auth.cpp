#include "protocol/Auth.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "protocol/Crypto.h"
#include "protocol/LegacyAuth.h"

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

// Longest new password a change may set.
constexpr size_t kMaxPassword = 1024;

std::mutex& PasswordLock() {
    static std::mutex m;
    return m;
}

std::map<std::string, std::string>& ChangedPasswords() {
    static std::map<std::string, std::string> m;
    return m;
}

// The password text sealed under key: 16 random bytes, the text, padding.
bool OpenPassword(const Bytes& key, const std::string& hex, Bytes& password) {
    Bytes sealed;
    if (!FromHex(hex, sealed) || sealed.size() < 32 || sealed.size() % 16) return false;
    Bytes plain = Unpad(AesCbcDecrypt(key, sealed));
    if (plain.size() < 16) return false;
    password.assign(plain.begin() + 16, plain.end());
    return true;
}

// The 12c verifier's key of a password and salt. A real server stores it;
// here it is derived once per account and password (4096 PBKDF2 rounds per
// logon would cost more than the rest of the logon), and derived again when
// a change sets another password.
Bytes Verifier12c(const std::string& account, const std::string& password, const Bytes& salt, int rounds) {
    struct Kept {
        std::string password;
        Bytes salt, key;
    };
    static std::mutex lock;
    static std::map<std::string, Kept> kept;
    {
        std::lock_guard<std::mutex> g(lock);
        auto it = kept.find(account);
        if (it != kept.end() && it->second.salt == salt && ConstantTimeEqual(ToBytes(it->second.password), ToBytes(password)))
            return it->second.key;
    }
    Bytes pk = Pbkdf2Sha512(ToBytes(password), Concat(salt, ToBytes("AUTH_PBKDF2_SPEEDY_KEY")), rounds, 64);
    Bytes h = Sha512(Concat(pk, salt));
    h.resize(32);
    std::lock_guard<std::mutex> g(lock);
    kept[account] = Kept{password, salt, h};
    return h;
}

}  // namespace

std::string CurrentPassword(const UserAccount& a) {
    std::lock_guard<std::mutex> lock(PasswordLock());
    auto it = ChangedPasswords().find(a.name);
    return it == ChangedPasswords().end() ? a.password : it->second;
}

void SetPassword(const UserAccount& a, const std::string& password) {
    std::lock_guard<std::mutex> lock(PasswordLock());
    ChangedPasswords()[a.name] = password;
}

void PrepareAccount(UserAccount& a) {
    if (a.salt.empty() && a.verifier != kVerifier10g && a.verifier != kVerifier9i) a.salt = RandomBytes(a.verifier == kVerifier11g ? 10 : 16);
}

std::vector<AuthPair> LogonExchange::PhaseOne(const UserAccount* user) {
    user_ = user;
    password_ = user ? CurrentPassword(*user) : std::string();
    combined_.clear();
    kind_ = user ? user->verifier : kVerifier12c;
    Bytes salt = user ? user->salt : RandomBytes(16);
    std::vector<AuthPair> out;
    if (kind_ == kVerifier9i) {
        // the session key sealed under the DES verifier; nothing else
        passwordHash_ = MappedDesVerifier(user->name, password_);
        out.push_back({"AUTH_SESSKEY", tripleDes_.Start(passwordHash_), 0});
        return out;
    }
    // Every kind sends a 32-byte session key and the PBKDF2 parameters of
    // the combined key: the clients then all derive it by PBKDF2.
    if (kind_ == kVerifier10g) {
        passwordHash_ = MappedDesVerifier(user->name, password_);
        passwordHash_.resize(16, 0);
    } else if (kind_ == kVerifier11g) {
        Bytes h = Sha1(Concat(ToBytes(password_), salt));
        h.resize(24, 0);
        passwordHash_ = h;
    } else {
        if (user) {
            passwordHash_ = Verifier12c(user->name, password_, salt, vgenCount_);
        } else {
            passwordHash_ = RandomBytes(32);
        }
    }
    partA_ = RandomBytes(32);
    cskSalt_ = RandomBytes(16);
    out.push_back({"AUTH_SESSKEY", Hex(AesCbcEncrypt(passwordHash_, partA_)), 0});
    out.push_back({"AUTH_VFR_DATA", Hex(salt), kind_});
    out.push_back({"AUTH_PBKDF2_CSK_SALT", Hex(cskSalt_), 0});
    if (kind_ == kVerifier12c) out.push_back({"AUTH_PBKDF2_VGEN_COUNT", std::to_string(vgenCount_), 0});
    out.push_back({"AUTH_PBKDF2_SDER_COUNT", std::to_string(sderCount_), 0});
    out.push_back({"AUTH_GLOBALLY_UNIQUE_DBID", "A1B2C3D4E5F60718293A4B5C6D7E8F90", 0});
    return out;
}

bool LogonExchange::PhaseTwo(const std::map<std::string, std::string>& kv, std::string& serverResponse) {
    changed_ = false;
    auto sk = kv.find("AUTH_SESSKEY");
    auto pw = kv.find("AUTH_PASSWORD");
    if (pw == kv.end() || passwordHash_.empty() || !user_) return false;
    if (kind_ == kVerifier9i) {
        serverResponse.clear();
        return PhaseTwoTripleDes(kv);
    }
    Bytes key;
    if (sk != kv.end()) {
        Bytes clientKey;
        if (!FromHex(sk->second, clientKey) || clientKey.size() != partA_.size()) return false;
        Bytes partB = AesCbcDecrypt(passwordHash_, clientKey);
        // combined key: PBKDF2 over the hex text of the first n bytes of the
        // client's key and of the server's (16, 24 or 32 by the verifier kind)
        size_t n = kind_ == kVerifier10g ? 16 : kind_ == kVerifier11g ? 24 : 32;
        Bytes temp = Concat(Bytes(partB.begin(), partB.begin() + static_cast<long>(n)),
                            Bytes(partA_.begin(), partA_.begin() + static_cast<long>(n)));
        key = Pbkdf2Sha512(ToBytes(Hex(temp)), cskSalt_, sderCount_, n);
    } else if (!combined_.empty()) {
        key = combined_;
    } else {
        return false;
    }
    Bytes given;
    if (!OpenPassword(key, pw->second, given) || !ConstantTimeEqual(given, ToBytes(password_))) return false;
    auto np = kv.find("AUTH_NEWPASSWORD");
    if (np != kv.end()) {
        Bytes fresh;
        if (!OpenPassword(key, np->second, fresh) || fresh.empty() || fresh.size() > kMaxPassword) return false;
        password_.assign(fresh.begin(), fresh.end());
        SetPassword(*user_, password_);
        changed_ = true;
    }
    serverResponse = Hex(AesCbcEncrypt(key, PadBlock(Concat(RandomBytes(16), ToBytes("SERVER_TO_CLIENT")))));
    combined_ = key;
    return true;
}

// The password (and a new one) sealed under the 3DES session key of phase
// one, which also serves a change on the logged-on session.
bool LogonExchange::PhaseTwoTripleDes(const std::map<std::string, std::string>& kv) {
    Bytes given;
    if (!tripleDes_.Started() || !tripleDes_.Open(kv.at("AUTH_PASSWORD"), given)) return false;
    // As the servers of this verifier do, the password is checked through
    // it, so letter case does not matter.
    Bytes offered = MappedDesVerifier(user_->name, std::string(given.begin(), given.end()));
    std::fill(given.begin(), given.end(), 0);
    if (!ConstantTimeEqual(offered, MappedDesVerifier(user_->name, password_))) return false;
    auto np = kv.find("AUTH_NEWPASSWORD");
    if (np != kv.end()) {
        Bytes fresh;
        if (!tripleDes_.Open(np->second, fresh) || fresh.empty() || fresh.size() > kMaxPassword) return false;
        password_.assign(fresh.begin(), fresh.end());
        SetPassword(*user_, password_);
        changed_ = true;
    }
    return true;
}

}  // namespace tsrv
