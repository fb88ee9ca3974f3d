// Password verifiers and session keys of the logon: the DES verifier, the
// DES password cipher (16-character server keys), the 3DES one
// (32-character keys) and the AES ciphers of verifier types 2361, 6949 and
// 18453.
#pragma once

#include <cstdint>
#include <string>

#include "base/KwBytes.h"

namespace kw {

// The verifier kinds a server names with its salt (AUTH_VFR_DATA).
enum TNetVerifierType : uint32_t {
  vtDes = 2361,     // the DES verifier under an AES session key
  vtSha1 = 6949,    // SHA-1 of password and salt
  vtPbkdf2 = 18453  // PBKDF2 with SHA-512
};

std::string HexText(const TBytes& bytes);  // upper case
TBytes HexBytes(const std::string& text);  // either case; stops at a bad pair
// A text of two or more characters quoted at both ends loses the quotes.
std::string StripQuotes(const std::string& text);

// The 8-byte DES verifier of user and password.
TBytes DesVerifier(const std::string& user, const std::string& password);
// The code a character above 127 hashes as in the DES verifier (its upper
// case already taken); 63 ("?") for characters the table does not hold.
uint16_t DesVerifierCharCode(uint16_t upperCaseCode);
size_t DesVerifierTableSize();

// The SHA-1 expansion of key and salt to count bytes.
TBytes Sha1Expand(const TBytes& key, const TBytes& salt, size_t count);
// The 3DES cipher's fixed values.
extern const uint8_t kNet3DesLogonIV[8];
extern const uint8_t kNet3DesFirstSalt[31];
extern const uint8_t kNet3DesSecondSalt[23];
// The padded length of a 3DES password text of length m (at least 16).
uint8_t TripleDesPaddedLength(size_t m);

// Legacy cipher: a 16-character server key text; the password text to send.
std::string DesEncryptPassword(const std::string& serverKeyText, const std::string& user,
                               const std::string& password, const TBytes& text);
// Its two steps: the 8-byte key the server's session key opens to, and a
// text sealed with that key.
TBytes DesPasswordKey(const std::string& serverKeyText, const std::string& user, const std::string& password);
std::string DesSealPassword(const TBytes& key, const TBytes& text);

// 3DES cipher: a 32-character server key text; the password text to send.
std::string TripleDesEncryptPassword(const std::string& serverKeyText, const std::string& user,
                                     const std::string& password, const TBytes& text);
// Its two steps: the 40-byte key stretched from the server's session key,
// and a text sealed with that key.
TBytes TripleDesPasswordKey(const std::string& serverKeyText, const std::string& user, const std::string& password);
std::string TripleDesSealPassword(const TBytes& key, const TBytes& text);

// The key state of one key/value logon.
class TNetAuthKeys {
 public:
  // Inputs from the phase-1 reply.
  std::string ServerKeyText;
  std::string VerifierSaltText;
  uint32_t VerifierType = 0;
  std::string CskSaltText;
  int32_t VgenCount = 4096;
  int32_t SderCount = 3;
  uint8_t ServerCompileCap4 = 0;

  bool Derived() const { return !combinedKey_.empty(); }
  // Derives the keys on first use; raises when the server's session key
  // does not decrypt.
  void Derive(const std::string& user, const std::string& password);
  // The hex text of R || text under the combined key.
  std::string EncryptPassword(const TBytes& text, std::string* speedyKeyText);
  // Checks the server's proof (AUTH_SVR_RESPONSE) against the combined key.
  bool CheckServerResponse(const std::string& responseText) const;

  const TBytes& ClientKey() const { return clientKey_; }
  const std::string& ClientKeyText() const { return clientKeyText_; }
  const TBytes& CombinedKey() const { return combinedKey_; }
  const TBytes& Pbkdf2Material() const { return material_; }
  void Clear();

 private:
  TBytes clientKey_, combinedKey_, material_;
  std::string clientKeyText_;
};

}  // namespace kw
