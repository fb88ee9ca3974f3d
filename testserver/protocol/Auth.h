// Server side of the two-phase logon for the DES (2361), 11g SHA-1 (6949)
// and 12c PBKDF2 (18453) password verifiers, and for the DES verifier of
// the servers before them, which seal a 3DES session key.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "protocol/TripleDesAuth.h"
#include "protocol/Wire.h"

namespace tsrv {

constexpr uint32_t kVerifier10g = 2361;
constexpr uint32_t kVerifier11g = 6949;
constexpr uint32_t kVerifier12c = 18453;
// The DES verifier behind a 3DES session key: the phase-one reply holds
// AUTH_SESSKEY alone (no verifier type goes on the wire), the password
// comes back 3DES-sealed and no combined key is made.
constexpr uint32_t kVerifier9i = 0;

struct UserAccount {
    std::string name;      // upper case, as the clients send it
    std::string password;
    uint32_t verifier = kVerifier12c;
    Bytes salt;            // AUTH_VFR_DATA: 16 bytes for 12c, 10 for 11g, none for DES kinds
};

// Fills the account's salt for its verifier kind.
void PrepareAccount(UserAccount& a);

// The account's password now: one changed through a logon replaces the
// configured one for the life of the server process (shared by all
// connections).
std::string CurrentPassword(const UserAccount& a);
void SetPassword(const UserAccount& a, const std::string& password);

struct AuthPair {
    std::string key, value;
    uint32_t flags = 0;
};

class LogonExchange {
public:
    // The phase-one reply for this account; an unknown user (nullptr) gets
    // a plausible reply so that names cannot be probed.
    std::vector<AuthPair> PhaseOne(const UserAccount* user);
    // Checks the phase-two values; on success fills the server's proof and
    // applies AUTH_NEWPASSWORD when it came. Without AUTH_SESSKEY the key
    // of the session's earlier logon is used (a password change on a
    // logged-on session).
    bool PhaseTwo(const std::map<std::string, std::string>& kv, std::string& serverResponse);
    // The last phase two changed the password.
    bool PasswordChanged() const { return changed_; }
    // The key both sides combined in phase two (empty before, and always
    // for the 3DES session key).
    const Bytes& CombinedKey() const { return combined_; }

private:
    bool PhaseTwoTripleDes(const std::map<std::string, std::string>& kv);

    const UserAccount* user_ = nullptr;
    uint32_t kind_ = kVerifier12c;
    TripleDesLogon tripleDes_;
    std::string password_;  // as it stood at phase one
    Bytes passwordHash_, partA_, cskSalt_, combined_;
    bool changed_ = false;
    int vgenCount_ = 4096, sderCount_ = 3;
};

}  // namespace tsrv
