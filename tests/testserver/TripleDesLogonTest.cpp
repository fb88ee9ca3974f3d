// The server's half of the 3DES session key: what it takes as a sealed
// password and what it refuses, and the key/value logon of such an account.
// The client's half is written here with OpenSSL (through the server's
// stretch and cipher helpers); the module's own client is the judge in the
// end-to-end tests.
#include <gtest/gtest.h>

#include <string>

#include "protocol/Auth.h"
#include "protocol/Crypto.h"
#include "protocol/LegacyAuth.h"
#include "protocol/TripleDesAuth.h"
#include "protocol/Wire.h"

namespace tsrv {
namespace {

const Bytes kFirstSalt = {0xFA, 0x6A, 0x89, 0xF9, 0x28, 0x9D, 0xD5, 0x93, 0x9F, 0xAE, 0x92, 0x52, 0x66, 0x85, 0xDF, 0xC9,
                          0x10, 0xFB, 0x76, 0x98, 0x2F, 0x8E, 0xDE, 0xFE, 0xE0, 0xC1, 0x07, 0xE2, 0xBE, 0x3D, 0x46};
const Bytes kSecondSalt = {0x92, 0x74, 0x65, 0xCD, 0x37, 0x2E, 0x1C, 0xAE, 0xEB, 0x3F, 0x72, 0x2C,
                           0x43, 0x33, 0x07, 0xF3, 0x56, 0x62, 0x43, 0xCD, 0xAD, 0xAA, 0xD1};

int Parity(uint8_t b) { return __builtin_popcount(b) & 1; }

// The client's side: the session key opened with the verifier, and
// passwords sealed with the keys stretched from it.
struct Sealer {
    Bytes k3;
    Sealer(const std::string& keyText, const Bytes& verifier) {
        Bytes sealed;
        EXPECT_TRUE(FromHex(keyText, sealed));
        Bytes k2 = TripleDesLogonCbc(Sha1Stretch(verifier, kFirstSalt, 24), sealed, false);
        k3 = Sha1Stretch(k2, kSecondSalt, 40);
    }
    // The text padded to l bytes (by the rule when 0).
    std::string Seal(const std::string& text, size_t l = 0) const {
        const size_t m = text.size();
        if (l == 0) l = TripleDesPaddedSize(m);
        if (l <= m || l - m > 16 || l % 8 != 0) {  // the key's tail marks at most 16 bytes
            ADD_FAILURE() << "cannot pad " << m << " bytes to " << l;
            return "";
        }
        Bytes buf(text.begin(), text.end());
        for (size_t i = m; i < l; ++i) {
            uint8_t r = RandomBytes(1)[0];
            if (Parity(static_cast<uint8_t>(r ^ k3[l - i + 23])) != (i == m ? 1 : 0)) r ^= 1;
            buf.push_back(r);
        }
        for (size_t i = 0; i < 4; ++i) std::swap(buf[i], buf[l - 4 + i]);
        return Hex(TripleDesLogonCbc(k3, buf, true));
    }
};

TEST(TestServerTripleDes, PaddedSizes) {
    struct Case { size_t m, l; } cases[] = {{0, 16}, {3, 16}, {11, 16}, {12, 24}, {19, 24}, {20, 32}, {27, 32}, {28, 40}};
    for (const Case& c : cases) EXPECT_EQ(TripleDesPaddedSize(c.m), c.l) << c.m;
}

// Texts of every length up to 40 come back whole.
TEST(TestServerTripleDes, OpensWhatTheClientSealed) {
    Bytes verifier = MappedDesVerifier("SCOTT", "tiger");
    TripleDesLogon logon;
    std::string keyText = logon.Start(verifier);
    ASSERT_EQ(keyText.size(), 32u);
    Sealer client(keyText, verifier);
    std::string text;
    for (size_t m = 0; m <= 40; ++m, text += static_cast<char>('a' + m % 26)) {
        SCOPED_TRACE(m);
        Bytes opened;
        ASSERT_TRUE(logon.Open(client.Seal(text), opened));
        EXPECT_EQ(std::string(opened.begin(), opened.end()), text);
    }
    // A fresh session key: what was sealed under the last one no longer opens
    // (or not as the same text).
    std::string old = client.Seal("tiger");
    EXPECT_NE(logon.Start(verifier), keyText);
    Bytes opened;
    const Bytes tiger = {'t', 'i', 'g', 'e', 'r'};
    EXPECT_FALSE(logon.Open(old, opened) && opened == tiger);
}

TEST(TestServerTripleDes, RefusesMalformedTexts) {
    Bytes verifier = MappedDesVerifier("SCOTT", "tiger");
    TripleDesLogon logon;
    Bytes opened;
    EXPECT_FALSE(logon.Open(std::string(32, 'A'), opened));  // before a session key
    Sealer client(logon.Start(verifier), verifier);
    std::string good = client.Seal("tiger");
    struct Case { const char* what; std::string text; } cases[] = {
        {"empty", ""},
        {"one block", good.substr(0, 16)},
        {"not whole blocks", good + "A0B1C2D4"},
        {"odd hex length", good.substr(0, 31)},
        {"not hex", "zz" + good.substr(2)},
        {"twenty bytes padded to 24", client.Seal("0123456789abcdefghij", 24)},
        {"eleven bytes padded to 24", client.Seal("abcdefghijk", 24)},
        {"longer than taken", std::string(4104, 'A')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(logon.Open(c.text, opened));
        EXPECT_TRUE(opened.empty());
    }
    EXPECT_TRUE(logon.Open(good, opened));
}

class TripleDesAccount : public ::testing::Test {
protected:
    void SetUp() override {
        account_.name = "NINE_UNIT";
        account_.password = "tiger";
        account_.verifier = kVerifier9i;
        PrepareAccount(account_);
    }
    // Phase one; the client's sealer for the given password.
    Sealer Begin(const std::string& password) {
        std::vector<AuthPair> reply = logon_.PhaseOne(&account_);
        EXPECT_EQ(reply.size(), 1u);
        EXPECT_EQ(reply[0].key, "AUTH_SESSKEY");
        EXPECT_EQ(reply[0].value.size(), 32u);
        return Sealer(reply[0].value, MappedDesVerifier(account_.name, password));
    }
    UserAccount account_;
    LogonExchange logon_;
};

TEST_F(TripleDesAccount, PhaseOneSendsTheSessionKeyAlone) {
    EXPECT_TRUE(account_.salt.empty());
    Begin("tiger");
}

TEST_F(TripleDesAccount, RightPasswordInAnyCase) {
    for (const char* pw : {"tiger", "TIGER"}) {
        SCOPED_TRACE(pw);
        Sealer client = Begin("tiger");
        std::string proof = "x";
        EXPECT_TRUE(logon_.PhaseTwo({{"AUTH_PASSWORD", client.Seal(pw)}, {"AUTH_ACL", "4400"}}, proof));
        EXPECT_TRUE(proof.empty());
        EXPECT_TRUE(logon_.CombinedKey().empty());
        EXPECT_FALSE(logon_.PasswordChanged());
    }
}

TEST_F(TripleDesAccount, RefusedPhaseTwo) {
    std::string proof;
    Sealer client = Begin("tiger");
    EXPECT_FALSE(logon_.PhaseTwo({{"AUTH_PASSWORD", client.Seal("tige")}}, proof));
    EXPECT_FALSE(logon_.PhaseTwo({{"AUTH_PASSWORD", client.Seal("tigers")}}, proof));
    EXPECT_FALSE(logon_.PhaseTwo({{"AUTH_SESSKEY", std::string(64, 'A')}}, proof));
    // sealed by a client that took another password's verifier
    Sealer wrong = Begin("lion");
    EXPECT_FALSE(logon_.PhaseTwo({{"AUTH_PASSWORD", wrong.Seal("tiger")}}, proof));
    // a new password that does not open changes nothing
    Sealer right = Begin("tiger");
    EXPECT_FALSE(logon_.PhaseTwo({{"AUTH_PASSWORD", right.Seal("tiger")}, {"AUTH_NEWPASSWORD", "00"}}, proof));
    EXPECT_FALSE(logon_.PhaseTwo({{"AUTH_PASSWORD", right.Seal("tiger")}, {"AUTH_NEWPASSWORD", right.Seal("")}}, proof));
    EXPECT_EQ(CurrentPassword(account_), "tiger");
}

TEST_F(TripleDesAccount, PasswordChangeKeepsTheSessionKey) {
    std::string proof;
    Sealer client = Begin("tiger");
    ASSERT_TRUE(logon_.PhaseTwo({{"AUTH_PASSWORD", client.Seal("tiger")}}, proof));
    // on the logged-on session: the same session key seals old and new
    ASSERT_TRUE(logon_.PhaseTwo({{"AUTH_PASSWORD", client.Seal("tiger")}, {"AUTH_NEWPASSWORD", client.Seal("Lion")}},
                                proof));
    EXPECT_TRUE(logon_.PasswordChanged());
    EXPECT_EQ(CurrentPassword(account_), "Lion");
    Sealer next = Begin("LION");
    EXPECT_TRUE(logon_.PhaseTwo({{"AUTH_PASSWORD", next.Seal("lion")}}, proof));
    SetPassword(account_, "tiger");
}

}  // namespace
}  // namespace tsrv
