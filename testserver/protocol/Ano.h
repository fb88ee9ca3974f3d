// Native encryption and integrity (ANO), server side: the NA negotiation
// with its Diffie-Hellman exchange, then sealing and opening of DATA
// packets with RC4, AES or 3DES and MD5/SHA digests, all from libcrypto.
#pragma once
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/Wire.h"

namespace tsrv {

enum class AnoLevel { Rejected, Accepted, Requested, Required };

struct AnoSettings {
    AnoLevel encryption = AnoLevel::Accepted;
    AnoLevel integrity = AnoLevel::Accepted;
    // in the server's order of preference
    std::vector<uint8_t> encryptionIds{17, 16, 15, 12, 11, 6, 10, 8, 1};
    std::vector<uint8_t> integrityIds{5, 6, 4, 3, 1};
};

bool ParseAnoLevel(const std::string& text, AnoLevel& level);
// sqlnet.ora names: "AES256, RC4_128, 3DES168" / "SHA256, MD5"
bool ParseEncryptionTypes(const std::string& text, std::vector<uint8_t>& ids);
bool ParseIntegrityTypes(const std::string& text, std::vector<uint8_t>& ids);

// One direction-aware stream cipher or block chain (see Ano.cpp).
class AnoCipher;
class AnoIntegrity;

class AnoSession {
public:
    explicit AnoSession(const AnoSettings& s);
    ~AnoSession();

    // Answers the client's NA request. Sets needClientKey when the client's
    // public value follows in a second NA packet. A refused negotiation
    // still gives a reply (carrying the error) and sets failed.
    Bytes Negotiate(const Bytes& request, bool smallGroup, bool& needClientKey, bool& failed);
    // The client's second NA packet: computes the shared key and activates.
    void ReceiveClientKey(const Bytes& packet);
    bool Active() const { return cipher_ != nullptr || integrity_ != nullptr; }
    uint8_t EncryptionId() const { return encId_; }
    uint8_t IntegrityId() const { return intId_; }

    // Seal and open the payload of a DATA packet (after its data flags).
    void Seal(Bytes& payload);
    void Open(Bytes& payload);  // throws ProtocolError on a bad packet
    // After logon: the shared key is to be xored with the logon's combined
    // key. The switch happens when the client's next packet carries the
    // renegotiated mark; a client that keeps the old key is followed.
    void Rekey(const Bytes& combined);

private:
    void Activate();

    AnoSettings settings_;
    uint8_t encId_ = 0, intId_ = 0;
    Bytes shared_, iv_, prime_, privateKey_;
    bool renegotiated_ = false;
    Bytes pendingRekey_;
    std::unique_ptr<AnoCipher> cipher_;
    std::unique_ptr<AnoIntegrity> integrity_;
};

}  // namespace tsrv
