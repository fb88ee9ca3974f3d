/*
 * Builds the DES verifier of a name and password and runs both phases of the logon on top of it.
 * PhaseOne picks a new session key and sends it sealed under the verifier; PhaseTwo unseals the
 * client's password with that key and compares verifiers. The phases share user_, password_ and
 * key_, so PhaseOne must come first, and the account it was given must still exist when PhaseTwo
 * reads its name.
 */
#include "protocol/LegacyAuth.h"

#include <locale.h>
#include <wctype.h>

#include <stdexcept>

#include "protocol/Crypto.h"

namespace tsrv {

namespace {

Bytes DesCbc(const Bytes& key, const Bytes& data, bool encrypt) {
    // The cipher gets the key as a bare pointer without a length, so its size has to be checked
    // here.
    if (key.size() != 8 || data.size() % 8) throw std::runtime_error("bad DES key or data length");
    return SingleDesCbc(key.data(), data, encrypt);
}

// The verifier character table in runs: characters first..last map to
// mapped, mapped + 1, ... (1150 characters in all).
struct CharRun { uint32_t first, last, mapped; };
// The runs do not overlap, so their order is free. Example: 201 lies in 162..591 and maps to 280 +
// (201 - 162) = 319.
const CharRun kRuns[] = {
    {160, 160, 155}, {161, 161, 130}, {162, 591, 280}, {880, 1327, 998}, {1329, 1597, 1447}, {65533, 65533, 128},
};

uint32_t UpperCase(uint32_t c) {
    // Made once, on the first call, and kept. If the locale cannot be made, only a to z are
    // upper-cased.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8) return static_cast<uint32_t>(towupper_l(static_cast<wint_t>(c), utf8));
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}

// UTF-8 to code points; a byte that starts no valid sequence is one U+FFFD.
std::vector<uint32_t> CodePoints(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        uint8_t b = static_cast<uint8_t>(s[i]);
        // n is the number of continuation bytes the lead byte promises, -1 when it cannot lead.
        int n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        uint32_t c = n == 0 ? b : n == 1 ? (b & 0x1F) : n == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = n >= 0 && i + static_cast<size_t>(n) < s.size() + (n == 0 ? 1 : 0);
        for (int k = 1; ok && k <= n; ++k) {
            uint8_t t = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
            ok = (t & 0xC0) == 0x80;
            c = c << 6 | (t & 0x3F);
        }
        // Only one byte is skipped, so the bytes after a bad lead are read afresh: C3 41 gives
        // U+FFFD and then "A".
        if (!ok) { out.push_back(0xFFFD); ++i; continue; }
        out.push_back(c);
        i += static_cast<size_t>(n) + 1;
    }
    return out;
}

}  // namespace

uint16_t VerifierCharCode(uint32_t c) {
    for (const CharRun& r : kRuns)
        if (c >= r.first && c <= r.last) return static_cast<uint16_t>(r.mapped + (c - r.first));
    return 63;
}

Bytes MappedDesVerifier(const std::string& user, const std::string& password) {
    Bytes buf;
    auto add = [&buf](uint16_t u) {
        buf.push_back(static_cast<uint8_t>(u >> 8));
        buf.push_back(static_cast<uint8_t>(u & 0xff));
    };
    for (uint32_t c : CodePoints(user + password)) {
        if (c >= 0x10000) {  // two UTF-16 units, each at or above 2000
            add(63);
            add(63);
            continue;
        }
        // The table is consulted after upper-casing: 233 becomes 201, which hashes as 319.
        uint32_t u = c >= 2000 ? 63 : UpperCase(c);
        add(u >= 128 ? VerifierCharCode(u) : static_cast<uint16_t>(u));
    }
    return DesVerifierOfUnits(std::move(buf));
}

Bytes DesCbcEncrypt(const Bytes& key, const Bytes& data) { return DesCbc(key, data, true); }
Bytes DesCbcDecrypt(const Bytes& key, const Bytes& data) { return DesCbc(key, data, false); }

std::string LegacyLogon::PhaseOne(const UserAccount* user) {
    const bool des = user && (user->verifier == kVerifier10g || user->verifier == kVerifier9i);
    user_ = des ? user : nullptr;
    password_ = user_ ? CurrentPassword(*user_) : std::string();
    key_ = RandomBytes(8);
    Bytes verifier = user_ ? MappedDesVerifier(user_->name, password_) : RandomBytes(8);
    return Hex(DesCbcEncrypt(verifier, key_));
}

bool LegacyLogon::PhaseTwo(const std::string& encrypted) const {
    // The shortest text is one sealed block, 16 hex digits, plus the pad digit.
    if (!user_ || key_.empty() || encrypted.size() < 17 || encrypted.size() > 4097) return false;
    char digit = encrypted.back();
    if (digit < '0' || digit > '7') return false;
    Bytes sealed;
    // Whole, non-empty blocks keep DesCbc from throwing and leave at least 8 bytes, more than the
    // 7 the pad can take off.
    if (!FromHex(encrypted.substr(0, encrypted.size() - 1), sealed) || sealed.empty() || sealed.size() % 8)
        return false;
    Bytes plain = DesCbcDecrypt(key_, sealed);
    size_t pad = static_cast<size_t>(digit - '0');
    // A 5-byte password comes as 8 bytes and the digit 3: the last three must be zero and are then
    // cut off.
    for (size_t i = 0; i < pad; ++i)
        if (plain[plain.size() - 1 - i] != 0) return false;
    plain.resize(plain.size() - pad);
    // As the servers of this logon do, the password is checked through its
    // verifier, so letter case does not matter.
    Bytes given = MappedDesVerifier(user_->name, std::string(plain.begin(), plain.end()));
    Bytes stored = MappedDesVerifier(user_->name, password_);
    // Differences are gathered over the whole verifier, without stopping at the first one.
    uint8_t d = 0;
    for (size_t i = 0; i < given.size(); ++i) d |= static_cast<uint8_t>(given[i] ^ stored[i]);
    return d == 0;
}

}  // namespace tsrv
