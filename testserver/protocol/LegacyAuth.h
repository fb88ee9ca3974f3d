// Server side of the legacy two-phase logon (functions 82 and 81) that
// clients use with servers below TTC level 5: the DES password verifier
// seals an 8-byte session key, and that key seals the password.
#pragma once
#include <string>

#include "protocol/Auth.h"
#include "protocol/Wire.h"

namespace tsrv {

// Single DES in CBC mode with a zero IV and no padding; the data length must
// be a multiple of 8.
Bytes DesCbcEncrypt(const Bytes& key, const Bytes& data);
Bytes DesCbcDecrypt(const Bytes& key, const Bytes& data);

// The 8-byte DES password verifier of user and password (UTF-8 texts): each
// character is upper-cased; those from 2000 on hash as "?", those from 128
// on as their code in the verifier character table ("?" when absent).
Bytes MappedDesVerifier(const std::string& user, const std::string& password);
// The table's code for a character from 128 on; 63 when it holds none.
uint16_t VerifierCharCode(uint32_t c);

class LegacyLogon {
public:
    // The phase-one session key text (16 hex characters). An unknown user,
    // or one without a DES verifier (2361 or 3DES kind), gets a random key
    // so that names cannot be probed; phase two then fails.
    std::string PhaseOne(const UserAccount* user);
    // Checks the phase-two password text: the hex text of the DES-sealed,
    // zero-padded password followed by one digit, the number of pad bytes.
    // The password is checked through its DES verifier (letter case does
    // not matter, as with the servers of this logon).
    bool PhaseTwo(const std::string& encrypted) const;

private:
    const UserAccount* user_ = nullptr;
    std::string password_;  // as it stood at phase one
    Bytes key_;
};

}  // namespace tsrv
