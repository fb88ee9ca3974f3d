/*
 * Negotiates encryption and checksums with a client, then seals and opens packet payloads with
 * what was agreed. Negotiate chooses one algorithm of each kind and, if either is on, sends
 * Diffie-Hellman values; ReceiveClientKey turns the client's answer into the shared key, from
 * which Activate builds the cipher and the integrity object. RC4, 3DES and the digest keys carry
 * state from packet to packet, so both sides must process packets in the same order, none skipped
 * or repeated. A key given to Rekey waits until Open sees the client use it.
 */
#include "protocol/Ano.h"

#include <openssl/bn.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "protocol/Crypto.h"

namespace tsrv {

namespace {

// RC4 and the DES family live in the legacy provider of OpenSSL 3.
void LoadProviders() {
    static std::once_flag once;
    std::call_once(once, [] {
        OSSL_PROVIDER_load(nullptr, "legacy");
        // Loading a provider explicitly stops OpenSSL from loading the default one by itself, so
        // without this line AES and the SHA digests would be gone.
        OSSL_PROVIDER_load(nullptr, "default");
    });
}

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Ctx NewCtx() {
    Ctx c(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!c) throw std::runtime_error("cipher context");
    return c;
}

// Works in place and leaves the context's stream or chain where the data ended, so the next call
// continues from there.
void Update(EVP_CIPHER_CTX* c, uint8_t* data, size_t n) {
    int out = 0;
    if (n && EVP_CipherUpdate(c, data, &out, data, static_cast<int>(n)) != 1) throw std::runtime_error("cipher failed");
}

Ctx Rc4(const Bytes& key) {
    LoadProviders();
    Ctx c = NewCtx();
    // The cipher is set first without a key because the key length must be known before the key is
    // loaded: derivation keys here run to 22 bytes and more (5 + 1 + 16 for a 40-bit cipher).
    if (EVP_CipherInit_ex(c.get(), EVP_rc4(), nullptr, nullptr, nullptr, 1) != 1 ||
        EVP_CIPHER_CTX_set_key_length(c.get(), static_cast<int>(key.size())) != 1 ||
        EVP_CipherInit_ex(c.get(), nullptr, nullptr, key.data(), nullptr, 1) != 1)
        throw std::runtime_error("RC4 unavailable");
    return c;
}

const EVP_CIPHER* AesCbc(size_t n) {
    return n == 16 ? EVP_aes_128_cbc() : n == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
}

// The context is kept and fed whole 16-byte blocks only; each Update gives as many bytes as it
// takes, and the last block chains into the next call.
Ctx AesChain(const Bytes& key, const uint8_t* iv) {
    Ctx c = NewCtx();
    if (EVP_CipherInit_ex(c.get(), AesCbc(key.size()), nullptr, key.data(), iv, 1) != 1)
        throw std::runtime_error("AES init failed");
    EVP_CIPHER_CTX_set_padding(c.get(), 0);
    return c;
}

const uint8_t kFixedBlock[36] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                                 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};

// B = the derivation stream (keyed with the last ks bytes of the shared key,
// a marker and the IV) applied to the first ks bytes of the fixed block.
Bytes Rc4Derive(const Bytes& shared, const Bytes& iv, size_t ks, uint8_t marker) {
    // Keeps the iterator arithmetic below inside the buffer. The key sizes passed in reach 32
    // bytes, which also stays within the 36 bytes of the fixed block.
    if (shared.size() < ks) throw ProtocolError("shared key too short");
    Bytes dk(shared.end() - static_cast<long>(ks), shared.end());
    dk.push_back(marker);
    dk.insert(dk.end(), iv.begin(), iv.end());
    Ctx d = Rc4(dk);
    Bytes b(kFixedBlock, kFixedBlock + ks);
    Update(d.get(), b.data(), b.size());
    return b;
}

}  // namespace

// ---------------------------------------------------------------- ciphers

class AnoCipher {
public:
    virtual ~AnoCipher() = default;
    // Both methods work in place. Seal appends the algorithm's own trailer byte; Open checks and
    // removes it, and returns false when the trailer or the length cannot be right.
    virtual void Seal(Bytes& data) = 0;
    virtual bool Open(Bytes& data) = 0;
};

namespace {

// One running key stream for each direction, so sealing does not disturb opening.
class Rc4Cipher : public AnoCipher {
public:
    Rc4Cipher(size_t ks, const Bytes& shared, const Bytes& iv)
        : send_(nullptr, EVP_CIPHER_CTX_free), recv_(nullptr, EVP_CIPHER_CTX_free) {
        Bytes b = Rc4Derive(shared, iv, ks, 0x7B);
        recv_ = Rc4(b);  // the client's sending stream
        // The changed last byte gives the server's sending stream a key of its own. The receiving
        // stream must be keyed before this, since b is changed in place.
        b.back() ^= 0xAA;
        send_ = Rc4(b);
    }
    void Seal(Bytes& data) override {
        Update(send_.get(), data.data(), data.size());
        // RC4 needs no padding, so the trailer is a constant 0, added after encryption and sent in
        // clear.
        data.push_back(0);
    }
    bool Open(Bytes& data) override {
        // Checked before decrypting, so that a rejected body does not advance the receiving
        // stream.
        if (data.empty() || data.back() != 0) return false;
        data.pop_back();
        Update(recv_.get(), data.data(), data.size());
        return true;
    }

private:
    Ctx send_, recv_;
};

// Takes its key from the first ks bytes of the shared key, where RC4 derives from the last ones.
// Only the key is kept between packets, so here no chain links one body to the next.
class AesCipher : public AnoCipher {
public:
    AesCipher(size_t ks, const Bytes& shared) : key_(shared.begin(), shared.begin() + static_cast<long>(ks)) {}
    void Seal(Bytes& data) override {
        // Zero padding up to a whole block, with the trailer holding its length plus one: 20 bytes
        // get 12 more and trailer 13, 32 bytes get none and trailer 1.
        size_t f = data.size() % 16 ? 16 - data.size() % 16 : 0;
        data.insert(data.end(), f, 0);
        Bytes out = AesCbcEncrypt(key_, data);
        data = out;
        data.push_back(static_cast<uint8_t>(f + 1));
    }
    bool Open(Bytes& data) override {
        if (data.empty()) return false;
        uint8_t b = data.back();
        // Without the trailer the body must be whole blocks, and the padding it states can be 0 to
        // 15 bytes.
        if (b < 1 || b > 16 || (data.size() - 1) % 16) return false;
        data.pop_back();
        data = AesCbcDecrypt(key_, data);
        // A body of nothing but a trailer above 1 passes the test before; without this check the
        // subtraction below would wrap around.
        if (data.size() < static_cast<size_t>(b - 1)) return false;
        data.resize(data.size() - (b - 1));
        return true;
    }

private:
    Bytes key_;
};

// Triple DES: one CBC chain through every body in the order processed; the
// side that first opens uses the block decryption for both directions.
class Des3Cipher : public AnoCipher {
public:
    Des3Cipher(size_t ks, const Bytes& shared)
        : enc_(NewCtx()), dec_(NewCtx()) {
        LoadProviders();
        // A 16-byte key selects two-key triple DES, a 24-byte one three-key. The contexts are
        // plain ECB because the chaining is done by hand in Seal and Open, which may need either
        // block operation.
        const EVP_CIPHER* c = ks == 16 ? EVP_des_ede_ecb() : EVP_des_ede3_ecb();
        if (EVP_CipherInit_ex(enc_.get(), c, nullptr, shared.data(), nullptr, 1) != 1 ||
            EVP_CipherInit_ex(dec_.get(), c, nullptr, shared.data(), nullptr, 0) != 1)
            throw std::runtime_error("3DES unavailable");
        EVP_CIPHER_CTX_set_padding(enc_.get(), 0);
        // With padding on, a decrypting context would hold back its last block until a final call
        // that is never made.
        EVP_CIPHER_CTX_set_padding(dec_.get(), 0);
        static const uint8_t kIv[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
        std::memcpy(chain_, kIv, 8);
    }
    void Seal(Bytes& data) override {
        // mark_ remembers which came first: 0 nothing yet, 1 an opened body, 2 a sealed one. It is
        // set once and fixes the block operation for the object's life. The side that sealed first
        // encrypts blocks in both directions and its peer decrypts in both, so the two undo each
        // other.
        if (mark_ == 0) mark_ = 2;
        size_t f = data.size() % 8 ? 8 - data.size() % 8 : 0;
        data.insert(data.end(), f, 0);
        EVP_CIPHER_CTX* blockOp = mark_ == 1 ? dec_.get() : enc_.get();
        for (size_t i = 0; i < data.size(); i += 8) {
            for (int k = 0; k < 8; ++k) data[i + static_cast<size_t>(k)] ^= chain_[k];
            Update(blockOp, data.data() + i, 8);
            // The chain is shared with Open, so the next body in either direction starts from this
            // block.
            std::memcpy(chain_, data.data() + i, 8);
        }
        data.push_back(static_cast<uint8_t>(f + 1));
    }
    bool Open(Bytes& data) override {
        if (data.empty()) return false;
        uint8_t b = data.back();
        // As with AES but for 8-byte blocks: the trailer is 1 to 8. The test comes before mark_
        // and the chain are touched, so a body refused here changes neither.
        if (b < 1 || b > 8 || (data.size() - 1) % 8) return false;
        if (mark_ == 0) mark_ = 1;
        data.pop_back();
        EVP_CIPHER_CTX* blockOp = mark_ == 2 ? enc_.get() : dec_.get();
        for (size_t i = 0; i < data.size(); i += 8) {
            // Update overwrites the block, and its sealed form is still needed as the next chain
            // value.
            uint8_t c[8];
            std::memcpy(c, data.data() + i, 8);
            Update(blockOp, data.data() + i, 8);
            for (int k = 0; k < 8; ++k) data[i + static_cast<size_t>(k)] ^= chain_[k];
            std::memcpy(chain_, c, 8);
        }
        if (data.size() < static_cast<size_t>(b - 1)) return false;
        data.resize(data.size() - (b - 1));
        return true;
    }

private:
    Ctx enc_, dec_;
    uint8_t chain_[8];
    int mark_ = 0;
};

}  // namespace

// ---------------------------------------------------------------- integrity

class AnoIntegrity {
public:
    AnoIntegrity(uint8_t id, const Bytes& shared, const Bytes& iv)
        : rc4Send_(nullptr, EVP_CIPHER_CTX_free), rc4Recv_(nullptr, EVP_CIPHER_CTX_free),
          aesSend_(nullptr, EVP_CIPHER_CTX_free), aesRecv_(nullptr, EVP_CIPHER_CTX_free) {
        switch (id) {
            case 1: md_ = EVP_md5(); break;
            case 3: md_ = EVP_sha1(); break;
            case 4: md_ = EVP_sha512(); break;
            case 5: md_ = EVP_sha256(); break;
            case 6: md_ = EVP_sha384(); break;
            default: throw ProtocolError("unknown integrity algorithm");
        }
        // MD5 and SHA1 take their key blocks from RC4 streams, the SHA-2 digests from AES chains.
        // Only the pair of contexts in use is set, which is how KeyBlock tells the two schemes
        // apart.
        if (id == 1 || id == 3) {
            Bytes b = Rc4Derive(shared, iv, 5, 0xFF);
            // A sixth byte tells the directions apart: 0x5A for what the client sends, 0xB4 for
            // what the server sends.
            b.push_back(0x5A);
            rc4Recv_ = Rc4(b);  // the client's sending stream
            b.back() = 0xB4;
            rc4Send_ = Rc4(b);
        } else {
            if (shared.size() < 5 || iv.size() < 16) throw ProtocolError("integrity key material too short");
            // The seed key is 5 bytes of the shared key, the marker 0xFF and ten zeros. Encrypting
            // 32 zero bytes with it gives 16 bytes of key and 16 bytes of IV, used for both
            // directions; only byte 5 of the key then differs between them.
            Bytes a(16, 0);
            std::memcpy(a.data(), shared.data(), 5);
            a[5] = 0xFF;
            Ctx d = AesChain(a, iv.data());
            Bytes block(32, 0);
            Update(d.get(), block.data(), 32);
            Bytes c(block.begin(), block.begin() + 16);
            c[5] = 0xB4;
            aesSend_ = AesChain(c, block.data() + 16);
            c[5] = 0x5A;
            aesRecv_ = AesChain(c, block.data() + 16);
        }
    }
    size_t Size() const { return static_cast<size_t>(EVP_MD_get_size(md_)); }
    // Hashes the first n bytes of the payload followed by a fresh key block. Each call moves that
    // direction's key material on, so it must run exactly once for each packet; an extra call
    // would make every later checksum fail. With n, Open leaves out the received digest at the
    // payload's end.
    Bytes Digest(const Bytes& payload, size_t n, bool sending) {
        Bytes key = KeyBlock(Size(), sending);
        Bytes all(payload.begin(), payload.begin() + static_cast<long>(n));
        all.insert(all.end(), key.begin(), key.end());
        Bytes out(EVP_MAX_MD_SIZE);
        unsigned int len = 0;
        EVP_Digest(all.data(), all.size(), out.data(), &len, md_, nullptr);
        out.resize(len);
        return out;
    }

private:
    Bytes KeyBlock(size_t count, bool sending) {
        if (rc4Send_) {
            // Encrypting zeros yields the bare RC4 key stream.
            Bytes b(count, 0);
            Update((sending ? rc4Send_ : rc4Recv_).get(), b.data(), count);
            return b;
        }
        // The AES key block is the previous one encrypted again in place, starting from zeros. Its
        // size is the digest's, 32, 48 or 64 bytes, so it is whole blocks and the resize takes
        // effect only on the first call.
        Bytes& chain = sending ? sendChain_ : recvChain_;
        if (chain.size() != count) chain.resize(count, 0);
        Update((sending ? aesSend_ : aesRecv_).get(), chain.data(), chain.size());
        return chain;
    }

    const EVP_MD* md_ = nullptr;
    Ctx rc4Send_, rc4Recv_, aesSend_, aesRecv_;
    Bytes sendChain_, recvChain_;
};

// ---------------------------------------------------------------- settings

bool ParseAnoLevel(const std::string& t, AnoLevel& level) {
    // Upper or lower case is accepted, but surrounding blanks are not; on false the level is left
    // as it was.
    std::string u;
    for (char c : t) u.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (u == "REJECTED") level = AnoLevel::Rejected;
    else if (u == "ACCEPTED") level = AnoLevel::Accepted;
    else if (u == "REQUESTED") level = AnoLevel::Requested;
    else if (u == "REQUIRED") level = AnoLevel::Required;
    else return false;
    return true;
}

namespace {

// Splits at commas and looks each name up without regard to case, blanks or parentheses: "(aes256,
// RC4_128)" gives 17, 10. Empty items are skipped, while an unknown name or a list with no names
// fails, and ids may then be partly filled. The order is kept, since Decide reads it as
// preference.
bool ParseNames(const std::string& text, const std::vector<std::pair<const char*, uint8_t>>& table,
                std::vector<uint8_t>& ids) {
    ids.clear();
    std::string cur;
    auto flush = [&]() -> bool {
        std::string u;
        for (char c : cur) if (!std::isspace(static_cast<unsigned char>(c)) && c != '(' && c != ')')
            u.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        cur.clear();
        if (u.empty()) return true;
        for (const auto& e : table) if (u == e.first) { ids.push_back(e.second); return true; }
        return false;
    };
    for (char c : text) {
        if (c == ',') { if (!flush()) return false; } else cur.push_back(c);
    }
    // The last name has no comma after it and is still in cur.
    return flush() && !ids.empty();
}

}  // namespace

// The numbers are the ids sent in the negotiation and must agree with the cases in Activate.
bool ParseEncryptionTypes(const std::string& text, std::vector<uint8_t>& ids) {
    return ParseNames(text, {{"AES256", 17}, {"AES192", 16}, {"AES128", 15}, {"3DES168", 12}, {"3DES112", 11},
                             {"RC4_256", 6}, {"RC4_128", 10}, {"RC4_56", 8}, {"RC4_40", 1}}, ids);
}

// These ids must agree with the switch in the AnoIntegrity constructor.
bool ParseIntegrityTypes(const std::string& text, std::vector<uint8_t>& ids) {
    return ParseNames(text, {{"SHA256", 5}, {"SHA384", 6}, {"SHA512", 4}, {"SHA1", 3}, {"MD5", 1}}, ids);
}

// ---------------------------------------------------------------- negotiation

namespace {

struct SubPacket { uint16_t type; Bytes data; };
struct Service { uint16_t id; std::vector<SubPacket> subs; };

// Reads n bytes, at most 4, most significant first. ParseNa relies on its bounds check for every
// header field.
uint32_t Be(const Bytes& b, size_t at, int n) {
    if (at + static_cast<size_t>(n) > b.size()) throw ProtocolError("NA packet too short");
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
}

// Reads a 13-byte header (mark 4, length 2, version 4, service count 2, one more byte), then the
// services. The stated length is not used; the buffer's real size bounds every read.
std::vector<Service> ParseNa(const Bytes& p) {
    if (Be(p, 0, 4) != 0xDEADBEEF) throw ProtocolError("not an NA packet");
    uint16_t count = static_cast<uint16_t>(Be(p, 10, 2));
    if (count > 8) throw ProtocolError("too many NA services");
    size_t at = 13;
    std::vector<Service> out;
    for (uint16_t s = 0; s < count; ++s) {
        Service sv;
        sv.id = static_cast<uint16_t>(Be(p, at, 2));
        uint16_t n = static_cast<uint16_t>(Be(p, at + 2, 2));
        // The service header is 8 bytes: id, sub-packet count and a 4-byte error field, which is
        // skipped.
        at += 8;
        if (n > 32) throw ProtocolError("too many NA sub-packets");
        for (uint16_t k = 0; k < n; ++k) {
            uint16_t len = static_cast<uint16_t>(Be(p, at, 2));
            uint16_t type = static_cast<uint16_t>(Be(p, at + 2, 2));
            at += 4;
            if (at + len > p.size()) throw ProtocolError("NA sub-packet too long");
            sv.subs.push_back({type, Bytes(p.begin() + static_cast<long>(at), p.begin() + static_cast<long>(at + len))});
            at += len;
        }
        out.push_back(std::move(sv));
    }
    return out;
}

class NaWriter {
public:
    // subs must equal the number of sub-packets written before the next Service call, because the
    // reader finds the next service by counting them.
    void Service(uint16_t id, uint16_t subs, uint32_t error) {
        U16(id); U16(subs); U32(error);
        ++count_;
    }
    void Sub(uint16_t type, const Bytes& data) {
        U16(static_cast<uint16_t>(data.size())); U16(type);
        body_.insert(body_.end(), data.begin(), data.end());
    }
    void Version() { Sub(5, Bytes{0x13, 0x00, 0x00, 0x00}); }
    void Status(uint16_t s) { Sub(6, Bytes{static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s)}); }
    void Byte(uint8_t b) { Sub(2, Bytes{b}); }
    void Number16(uint16_t v) { Sub(3, Bytes{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}); }
    // The header is put in front only now, when the body's size and the number of services are
    // known: a 40-byte body gives a stated length of 53.
    Bytes Packet() const {
        Bytes out;
        auto put = [&](uint32_t v, int n) { for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i))); };
        put(0xDEADBEEF, 4);
        put(static_cast<uint32_t>(13 + body_.size()), 2);
        put(0x13000000, 4);
        put(count_, 2);
        out.push_back(0);
        out.insert(out.end(), body_.begin(), body_.end());
        return out;
    }

private:
    void U16(uint16_t v) { body_.push_back(static_cast<uint8_t>(v >> 8)); body_.push_back(static_cast<uint8_t>(v)); }
    void U32(uint32_t v) { for (int i = 3; i >= 0; --i) body_.push_back(static_cast<uint8_t>(v >> (8 * i))); }
    Bytes body_;
    uint16_t count_ = 0;
};

// The algorithm to use, or -1 when the levels cannot be met.
int Decide(AnoLevel server, const std::vector<uint8_t>& serverIds, const Bytes& offered) {
    // Id 0 in the client's list means it can go without. An empty offer holds neither 0 nor a
    // common id, so it gives -1 at every level.
    bool clientNone = std::find(offered.begin(), offered.end(), 0) != offered.end();
    bool clientWants = !offered.empty() && offered.front() != 0;
    int common = -1;
    // The server's order decides, not the client's.
    for (uint8_t id : serverIds)
        if (std::find(offered.begin(), offered.end(), id) != offered.end()) { common = id; break; }
    switch (server) {
        case AnoLevel::Rejected: return clientNone ? 0 : -1;
        case AnoLevel::Accepted:
            // Accepted turns the service on only if the client leads with a real algorithm: an
            // offer of 0, 17 gives 0, and 17, 0 gives 17. Requested gives 17 for both.
            if (clientNone && !clientWants) return 0;
            return common >= 0 ? common : clientNone ? 0 : -1;
        case AnoLevel::Requested: return common >= 0 ? common : clientNone ? 0 : -1;
        // Does not fall back to 0, even when the client would go without.
        case AnoLevel::Required: return common;
    }
    return -1;
}

// Guards the 512-bit prime, which is made on first need and then shared by all sessions of the
// process.
std::mutex gSmallGroupLock;
Bytes gSmallPrime;

// Pads with leading zeros to exactly n bytes. The ciphers take their keys from fixed positions at
// both ends of the shared key, so a value written shorter would shift them and the two sides would
// disagree.
Bytes ToWidth(const BIGNUM* v, size_t n) {
    Bytes out(n);
    if (BN_bn2binpad(v, out.data(), static_cast<int>(n)) < 0) throw std::runtime_error("DH value too large");
    return out;
}

}  // namespace

AnoSession::AnoSession(const AnoSettings& s) : settings_(s) {}
// Defined here because the unique_ptr members need the complete cipher and integrity types to
// delete them.
AnoSession::~AnoSession() = default;

Bytes AnoSession::Negotiate(const Bytes& request, bool smallGroup, bool& needClientKey, bool& failed) {
    needClientKey = false;
    failed = false;
    Bytes encOffered, intOffered;
    for (const auto& s : ParseNa(request)) {
        // The offered ids are the bytes of the second sub-packet. A service that is absent or has
        // fewer leaves the offer empty, which Decide refuses.
        if (s.id == 2 && s.subs.size() >= 2) encOffered = s.subs[1].data;
        if (s.id == 3 && s.subs.size() >= 2) intOffered = s.subs[1].data;
    }
    int enc = Decide(settings_.encryption, settings_.encryptionIds, encOffered);
    int integ = Decide(settings_.integrity, settings_.integrityIds, intOffered);
    NaWriter w;
    w.Service(4, 3, 0);
    w.Version();
    w.Status(31);
    w.Sub(1, Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0, 3, 0, 0, 0, 2, 0, 4, 0, 1});
    w.Service(1, 2, 0);
    w.Version();
    w.Status(0xFBFF);
    // Returns before the choices are stored. The error number goes only into the service that
    // found no algorithm, the other one carrying 0.
    if (enc < 0 || integ < 0) {
        failed = true;
        w.Service(2, 2, enc < 0 ? 12650 : 0);
        w.Version();
        w.Byte(0);
        w.Service(3, 2, integ < 0 ? 12650 : 0);
        w.Version();
        w.Byte(0);
        return w.Packet();
    }
    encId_ = static_cast<uint8_t>(enc);
    intId_ = static_cast<uint8_t>(integ);
    w.Service(2, 2, 0);
    w.Version();
    w.Byte(encId_);
    // With both services off there is no key to agree on, so the reply ends here and the session
    // stays inactive.
    if (encId_ == 0 && intId_ == 0) {
        w.Service(3, 2, 0);
        w.Version();
        w.Byte(0);
        return w.Packet();
    }
    // Diffie-Hellman: a 512-bit group for clients that take no more, the
    // 2048-bit MODP group of RFC 3526 for the others
    std::unique_ptr<BIGNUM, decltype(&BN_free)> p(nullptr, BN_free);
    uint16_t primeBits;
    if (smallGroup) {
        std::lock_guard<std::mutex> g(gSmallGroupLock);
        // Making a safe prime is slow, so the first session that needs it does so under the lock,
        // while others wait and then reuse it.
        if (gSmallPrime.empty()) {
            std::unique_ptr<BIGNUM, decltype(&BN_free)> q(BN_new(), BN_free);
            if (!q || BN_generate_prime_ex(q.get(), 512, 1, nullptr, nullptr, nullptr) != 1)
                throw std::runtime_error("prime generation failed");
            gSmallPrime = ToWidth(q.get(), 64);
        }
        p.reset(BN_bin2bn(gSmallPrime.data(), 64, nullptr));
        primeBits = 512;
    } else {
        p.reset(BN_get_rfc3526_prime_2048(nullptr));
        primeBits = 2048;
    }
    // 64 bytes for the small group, 256 for the large one; the generator, the prime, both public
    // values and the shared key are handled at this width.
    size_t width = (primeBits + 7) / 8;
    prime_ = ToWidth(p.get(), width);
    // Kept, like prime_, until ReceiveClientKey needs it. It is 64 bytes in both groups.
    privateKey_ = RandomBytes(64);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> x(BN_bin2bn(privateKey_.data(), 64, nullptr), BN_free);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> gen(BN_new(), BN_free);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> y(BN_new(), BN_free);
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
    BN_set_word(gen.get(), 2);
    if (BN_mod_exp(y.get(), gen.get(), x.get(), p.get(), ctx.get()) != 1) throw std::runtime_error("DH failed");
    iv_ = RandomBytes(16);
    // The 8 sub-packets are the version, the chosen id, two sizes, generator, prime, public value
    // and IV.
    w.Service(3, 8, 0);
    w.Version();
    w.Byte(intId_);
    // private-key bits equal to the prime's: some clients size the prime and
    // the public value by the first of the two numbers
    w.Number16(primeBits);
    w.Number16(primeBits);
    w.Sub(1, ToWidth(gen.get(), width));
    w.Sub(1, prime_);
    w.Sub(1, ToWidth(y.get(), width));
    w.Sub(1, iv_);
    needClientKey = true;
    return w.Packet();
}

// Needs a Negotiate that set needClientKey, since the prime and the private value come from there.
void AnoSession::ReceiveClientKey(const Bytes& packet) {
    Bytes clientPublic;
    for (const auto& s : ParseNa(packet))
        if (s.id == 3 && !s.subs.empty()) clientPublic = s.subs[0].data;
    // some clients send a leading sign byte
    size_t lead = 0;
    while (lead < clientPublic.size() && clientPublic[lead] == 0) ++lead;
    clientPublic.erase(clientPublic.begin(), clientPublic.begin() + static_cast<long>(lead));
    if (clientPublic.empty() || clientPublic.size() > prime_.size()) throw ProtocolError("bad client public value");
    std::unique_ptr<BIGNUM, decltype(&BN_free)> p(BN_bin2bn(prime_.data(), static_cast<int>(prime_.size()), nullptr), BN_free);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> x(BN_bin2bn(privateKey_.data(), 64, nullptr), BN_free);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> cy(BN_bin2bn(clientPublic.data(), static_cast<int>(clientPublic.size()), nullptr), BN_free);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> k(BN_new(), BN_free);
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
    // a public value must lie strictly between 1 and p - 1
    std::unique_ptr<BIGNUM, decltype(&BN_free)> pm1(BN_dup(p.get()), BN_free);
    BN_sub_word(pm1.get(), 1);
    // With 0, 1 or p - 1 the shared key would be 0, 1 or p - 1 whatever the private value is.
    if (BN_cmp(cy.get(), BN_value_one()) <= 0 || BN_cmp(cy.get(), pm1.get()) >= 0) throw ProtocolError("bad client public value");
    if (BN_mod_exp(k.get(), cy.get(), x.get(), p.get(), ctx.get()) != 1) throw std::runtime_error("DH failed");
    shared_ = ToWidth(k.get(), prime_.size());
    // The private value has no further use: Rekey works on the shared key itself.
    OPENSSL_cleanse(privateKey_.data(), privateKey_.size());
    Activate();
}

// Builds both objects anew from shared_ and iv_, so all streams and chains restart. It runs after
// the key exchange and again when Open switches keys. The first constructor argument is the key
// size in bytes, 5 for 40 bits and 7 for 56.
void AnoSession::Activate() {
    cipher_.reset();
    integrity_.reset();
    switch (encId_) {
        case 0: break;
        case 1: cipher_ = std::make_unique<Rc4Cipher>(5, shared_, iv_); break;
        case 8: cipher_ = std::make_unique<Rc4Cipher>(7, shared_, iv_); break;
        case 10: cipher_ = std::make_unique<Rc4Cipher>(16, shared_, iv_); break;
        case 6: cipher_ = std::make_unique<Rc4Cipher>(32, shared_, iv_); break;
        case 11: cipher_ = std::make_unique<Des3Cipher>(16, shared_); break;
        case 12: cipher_ = std::make_unique<Des3Cipher>(24, shared_); break;
        case 15: cipher_ = std::make_unique<AesCipher>(16, shared_); break;
        case 16: cipher_ = std::make_unique<AesCipher>(24, shared_); break;
        case 17: cipher_ = std::make_unique<AesCipher>(32, shared_); break;
        default: throw ProtocolError("unknown encryption algorithm");
    }
    if (intId_ != 0) integrity_ = std::make_unique<AnoIntegrity>(intId_, shared_, iv_);
}

// The digest covers the clear payload and is encrypted with it; the mark for the key in use stays
// in clear at the end. With SHA256 and AES, 20 bytes become 52, are padded to 64, and end as 66
// with the trailer and the mark.
void AnoSession::Seal(Bytes& payload) {
    if (integrity_) {
        Bytes d = integrity_->Digest(payload, payload.size(), true);
        payload.insert(payload.end(), d.begin(), d.end());
    }
    if (cipher_) cipher_->Seal(payload);
    payload.push_back(renegotiated_ ? 1 : 0);
}

void AnoSession::Open(Bytes& payload) {
    // The first packet after Rekey settles the matter: mark 1 switches to the new key before this
    // packet is opened, any other mark drops the new key for good.
    if (!pendingRekey_.empty() && !payload.empty()) {
        Bytes key = std::move(pendingRekey_);
        pendingRekey_.clear();
        if (payload.back() == 1) {
            // If the logon's key is shorter than the shared key, the bytes beyond it stay as they
            // are.
            for (size_t i = 0; i < shared_.size() && i < key.size(); ++i) shared_[i] ^= key[i];
            Activate();
            // From here Seal marks its packets 1 too, so the server changes keys only after the
            // client has.
            renegotiated_ = true;
        }
    }
    // After the switch a packet marked 0 is refused, and before it one marked 1.
    if (payload.empty() || payload.back() != (renegotiated_ ? 1 : 0)) throw ProtocolError("bad sealed packet trailer");
    payload.pop_back();
    if (cipher_ && !cipher_->Open(payload)) throw ProtocolError("bad sealed packet");
    if (integrity_) {
        size_t ds = integrity_->Size();
        if (payload.size() < ds) throw ProtocolError("sealed packet too short");
        // The digest is the last ds bytes of the decrypted payload; what comes before it is the
        // data.
        size_t n = payload.size() - ds;
        Bytes d = integrity_->Digest(payload, n, false);
        // The comparison takes the same time wherever the bytes differ.
        if (CRYPTO_memcmp(d.data(), payload.data() + n, ds) != 0) throw ProtocolError("checksum mismatch");
        payload.resize(n);
    }
}

void AnoSession::Rekey(const Bytes& combined) {
    // Without an active algorithm or a shared key there is nothing to change. Otherwise the key is
    // only stored, and sealing goes on with the old one.
    if (!Active() || combined.empty() || shared_.empty()) return;
    pendingRekey_ = combined;
}

}  // namespace tsrv
