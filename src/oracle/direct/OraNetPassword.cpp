#include "oracle/direct/OraNetPassword.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstring>

#include "base/KwErrors.h"
#include "base/KwUtf.h"
#include "crypto/KwHash.h"
#include "oracle/direct/OraNetCrypt.h"
#include "oracle/direct/OraNetErrors.h"

namespace kw {
namespace {

const uint8_t kDesVerifierKey[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

TBytes Sha1(const TBytes& a, const TBytes& b) {
  THash_SHA1 h;
  h.TransformBlock(a.data(), 0, uint32_t(a.size()));
  h.TransformFinalBlock(b.data(), 0, uint32_t(b.size()));
  return h.Hash();
}

TBytes Md5(const uint8_t* data, size_t n) {
  THash_MD5 h;
  return h.ComputeHash(data, 0, uint32_t(n));
}

TBytes Utf8(const std::string& s) { return TBytes(s.begin(), s.end()); }

// The verifier character table, as runs of consecutive character codes:
// first code, last code, the code the first one maps to.
struct CharRun {
  uint16_t first, last, mapped;
};
constexpr CharRun kCharRuns[] = {
    {160, 160, 155},   {161, 161, 130},    // no-break space, inverted exclamation mark
    {162, 591, 280},                       // Latin-1 supplement, Latin extended A and B
    {880, 1327, 998},                      // Greek, Cyrillic and its supplement
    {1329, 1597, 1447},                    // Armenian, Hebrew, the first Arabic block
    {65533, 65533, 128},                   // the replacement character
};

struct CharPair {
  uint16_t code, mapped;
};

const std::vector<CharPair>& CharTable() {
  static const std::vector<CharPair> table = [] {
    std::vector<CharPair> v;
    for (const CharRun& r : kCharRuns)
      for (uint32_t c = r.first; c <= r.last; ++c) v.push_back({uint16_t(c), uint16_t(r.mapped + (c - r.first))});
    return v;
  }();
  return table;
}

// The Unicode upper case of a character below 2000 (the C.UTF-8 locale's
// rules; Latin-1 alone when the locale is missing).
uint16_t UpperCaseOf(uint16_t u) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  if (utf8 != locale_t(0)) return uint16_t(towupper_l(wint_t(u), utf8));
  if (u >= 'a' && u <= 'z') return uint16_t(u - 32);
  if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return uint16_t(u - 32);
  if (u == 0xFF) return 0x178;
  if (u == 0xB5) return 0x39C;
  return u;
}


void Wipe(TBytes& b) { std::fill(b.begin(), b.end(), 0); }

}  // namespace

std::string HexText(const TBytes& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    s += d[b >> 4];
    s += d[b & 15];
  }
  return s;
}

TBytes HexBytes(const std::string& text) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  TBytes r;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    int h = nibble(text[i]), l = nibble(text[i + 1]);
    if (h < 0 || l < 0) break;
    r.push_back(uint8_t(h << 4 | l));
  }
  return r;
}

std::string StripQuotes(const std::string& text) {
  if (text.size() > 1 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

size_t DesVerifierTableSize() { return CharTable().size(); }

uint16_t DesVerifierCharCode(uint16_t c) {
  const auto& t = CharTable();
  auto it = std::lower_bound(t.begin(), t.end(), c, [](const CharPair& p, uint16_t v) { return p.code < v; });
  return it != t.end() && it->code == c ? it->mapped : 63;
}

TBytes DesVerifier(const std::string& user, const std::string& password) {
  std::u16string units = ConvertAnsiToWide(user) + ConvertAnsiToWide(password);
  TBytes buf;
  for (char16_t u : units) {
    uint16_t c = u >= 2000 ? 63 : UpperCaseOf(u);
    if (c >= 128) c = DesVerifierCharCode(c);
    buf.push_back(uint8_t(c >> 8));
    buf.push_back(uint8_t(c));
  }
  if (buf.size() % 8) buf.resize(buf.size() + 8 - buf.size() % 8, 0);
  TNetDESCipher des;
  des.SetKey(TBytes(kDesVerifierKey, kDesVerifierKey + 8));
  TBytes key2 = des.EncryptTail(buf);
  des.SetKey(key2);
  TBytes v = des.EncryptTail(buf);
  Wipe(buf);
  Wipe(key2);
  return v;
}

TBytes DesPasswordKey(const std::string& serverKeyText, const std::string& user, const std::string& password) {
  if (serverKeyText.size() != 16) RaiseNetError(106);
  TNetDESCipher des;
  des.SetKey(DesVerifier(StripQuotes(user), StripQuotes(password)));
  TBytes k = des.Decrypt(HexBytes(serverKeyText));
  if (k.size() != 8) RaiseNetError(106);
  return k;
}

std::string DesSealPassword(const TBytes& key, const TBytes& text) {
  KW_ASSERT(key.size() == 8, "OraNetLogon");
  TBytes t = text;
  size_t p = t.size() % 8 ? 8 - t.size() % 8 : 0;
  t.resize(t.size() + p, 0);
  TNetDESCipher des;
  des.SetKey(key);
  std::string r = HexText(des.Encrypt(t)) + char('0' + p);
  Wipe(t);
  return r;
}

std::string DesEncryptPassword(const std::string& serverKeyText, const std::string& user,
                               const std::string& password, const TBytes& text) {
  TBytes k = DesPasswordKey(serverKeyText, user, password);
  std::string r = DesSealPassword(k, text);
  Wipe(k);
  return r;
}

// The 3DES logon uses the chaining value of the native 3DES encryption.
const uint8_t kNet3DesLogonIV[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const uint8_t kNet3DesFirstSalt[31] = {0xFA, 0x6A, 0x89, 0xF9, 0x28, 0x9D, 0xD5, 0x93, 0x9F, 0xAE, 0x92,
                                       0x52, 0x66, 0x85, 0xDF, 0xC9, 0x10, 0xFB, 0x76, 0x98, 0x2F, 0x8E,
                                       0xDE, 0xFE, 0xE0, 0xC1, 0x07, 0xE2, 0xBE, 0x3D, 0x46};
const uint8_t kNet3DesSecondSalt[23] = {0x92, 0x74, 0x65, 0xCD, 0x37, 0x2E, 0x1C, 0xAE, 0xEB, 0x3F, 0x72, 0x2C,
                                        0x43, 0x33, 0x07, 0xF3, 0x56, 0x62, 0x43, 0xCD, 0xAD, 0xAA, 0xD1};

TBytes Sha1Expand(const TBytes& key, const TBytes& salt, size_t count) {
  TBytes out, block;
  while (out.size() < count) {
    THash_SHA1 h;
    h.TransformBlock(key.data(), 0, uint32_t(key.size()));
    if (!block.empty()) {
      block[0] = 2;
      h.TransformBlock(block.data(), 0, uint32_t(block.size()));
    }
    h.TransformFinalBlock(salt.data(), 0, uint32_t(salt.size()));
    block = h.Hash();
    out.insert(out.end(), block.begin(), block.begin() + long(std::min(block.size(), count - out.size())));
  }
  Wipe(block);
  return out;
}

uint8_t TripleDesPaddedLength(size_t m) {
  const uint8_t m8 = uint8_t(m);
  const uint8_t d = uint8_t(m8 - 3);
  uint8_t l = d % 8 == 0 ? uint8_t(m8 + 5) : uint8_t(m8 - d % 8 + 13);
  return l < 16 ? 16 : l;
}

TBytes TripleDesPasswordKey(const std::string& serverKeyText, const std::string& user, const std::string& password) {
  if (serverKeyText.size() != 32) RaiseNetError(106);
  const TBytes encrypted = HexBytes(serverKeyText);
  if (encrypted.size() != 16) RaiseNetError(106);
  TBytes k1 = Sha1Expand(DesVerifier(StripQuotes(user), StripQuotes(password)),
                         TBytes(kNet3DesFirstSalt, kNet3DesFirstSalt + 31), 24);
  TNet3DESCipher des(24);
  des.SetKey(k1);
  TBytes k2 = des.Decrypt(encrypted);
  TBytes k3 = Sha1Expand(k2, TBytes(kNet3DesSecondSalt, kNet3DesSecondSalt + 23), 40);
  Wipe(k1);
  Wipe(k2);
  return k3;
}

std::string TripleDesSealPassword(const TBytes& k3, const TBytes& text) {
  KW_ASSERT(k3.size() == 40, "OraNetLogon");
  const size_t m = text.size();
  const size_t l = TripleDesPaddedLength(m);
  KW_ASSERT(m < l, "OraNetLogon");
  TBytes buf(l);
  std::copy(text.begin(), text.end(), buf.begin());
  for (size_t i = m; i < l; ++i) {
    uint8_t r = NetRandomByte();
    const int want = i == m ? 1 : 0;
    if ((__builtin_popcount(unsigned(r ^ k3[l - i + 23])) & 1) != want) r ^= 1;
    buf[i] = r;
  }
  for (size_t i = 0; i < 4; ++i) std::swap(buf[i], buf[l - 4 + i]);
  TNet3DESCipher des(24);
  des.SetKey(k3);  // its first 24 bytes
  std::string result = HexText(des.Encrypt(buf));
  Wipe(buf);
  return result;
}

std::string TripleDesEncryptPassword(const std::string& serverKeyText, const std::string& user,
                                     const std::string& password, const TBytes& text) {
  TBytes k3 = TripleDesPasswordKey(serverKeyText, user, password);
  std::string r = TripleDesSealPassword(k3, text);
  Wipe(k3);
  return r;
}

void TNetAuthKeys::Clear() {
  Wipe(clientKey_);
  Wipe(combinedKey_);
  Wipe(material_);
  clientKey_.clear();
  combinedKey_.clear();
  material_.clear();
  clientKeyText_.clear();
}

void TNetAuthKeys::Derive(const std::string& user, const std::string& password) {
  size_t combinedLength = 0;
  bool padded = false;
  TBytes key, salt = HexBytes(VerifierSaltText);
  const TBytes pw = Utf8(password);
  switch (VerifierType) {
    case vtDes:
      combinedLength = 16;
      key = DesVerifier(user, password);
      key.resize(16, 0);
      salt.clear();
      break;
    case vtSha1: {
      combinedLength = 24;
      padded = (ServerCompileCap4 & 0x02) == 0;
      if (salt.empty()) salt.assign(10, 0);
      key = Sha1(pw, salt);
      key.resize(24, 0);
      break;
    }
    case vtPbkdf2: {
      combinedLength = 32;
      if (salt.empty()) salt.assign(16, 0);
      TBytes speedySalt = salt;
      const char* tag = "AUTH_PBKDF2_SPEEDY_KEY";
      speedySalt.insert(speedySalt.end(), tag, tag + std::strlen(tag));
      material_ = TNetPBKDF2(pw, speedySalt, VgenCount).GetBytes(64);
      THash_SHA2_512 h;
      h.TransformBlock(material_.data(), 0, uint32_t(material_.size()));
      h.TransformFinalBlock(salt.data(), 0, uint32_t(salt.size()));
      key.assign(h.Hash().begin(), h.Hash().begin() + 32);
      break;
    }
    default:
      throw Exception(net_msg::sInvalidVerifierType);
  }
  TNetAESCipher aes(-1, TBytes(), false);
  aes.SetKey(key);
  Wipe(key);
  // The server's session key must decrypt; a key that does not would
  // leave a predictable all-zero key, so the logon stops here.
  const TBytes encrypted = HexBytes(ServerKeyText);
  TBytes serverKey;
  if (padded) {
    int32_t code = 0;
    serverKey = aes.DecryptPadded(encrypted, code);
    if (code != 0) serverKey.clear();
  } else if (!encrypted.empty() && encrypted.size() % 16 == 0) {
    serverKey = aes.DecryptRaw(encrypted);
  }
  if (serverKey.empty()) RaiseOraError(oraSessionKeyUnreadable);
  clientKey_ = NetRandomBytes(serverKey.size());
  clientKeyText_ = HexText(padded ? aes.EncryptPadded(clientKey_) : aes.EncryptRaw(clientKey_));

  TBytes c = HexBytes(CskSaltText);
  if (CskSaltText.empty()) c = VerifierType == vtDes ? TBytes() : salt;
  if (VerifierType == vtPbkdf2 || c.size() >= 16) {
    size_t n = VerifierType == vtDes ? 16 : VerifierType == vtSha1 ? 24 : std::min(clientKey_.size(), serverKey.size());
    TBytes mix(clientKey_.begin(), clientKey_.begin() + long(std::min(n, clientKey_.size())));
    mix.insert(mix.end(), serverKey.begin(), serverKey.begin() + long(std::min(n, serverKey.size())));
    std::string text = HexText(mix);
    Wipe(mix);
    combinedKey_ = TNetPBKDF2(Utf8(text), c, SderCount).GetBytes(combinedLength);
    std::fill(text.begin(), text.end(), '\0');
  } else if (serverKey.size() < 16 + combinedLength) {
    // Too short for the mixing below: no key could be agreed.
    RaiseOraError(oraSessionKeyUnreadable);
  } else if (VerifierType == vtDes) {
    uint8_t d[16];
    for (int i = 0; i < 16; ++i) d[i] = serverKey[size_t(16 + i)] ^ clientKey_[size_t(16 + i)];
    combinedKey_ = Md5(d, 16);
  } else {
    uint8_t d[24];
    for (int i = 0; i < 24; ++i) d[i] = serverKey[size_t(16 + i)] ^ clientKey_[size_t(16 + i)];
    combinedKey_ = Md5(d, 16);
    TBytes tail = Md5(d + 16, 8);
    combinedKey_.insert(combinedKey_.end(), tail.begin(), tail.begin() + 8);
  }
  Wipe(serverKey);
  if (combinedKey_.size() != combinedLength) throw Exception(net_msg::sInvalidConcatLength);
}

std::string TNetAuthKeys::EncryptPassword(const TBytes& text, std::string* speedyKeyText) {
  TNetAESCipher aes(-1, TBytes(), false);
  aes.SetKey(combinedKey_);
  TBytes r = NetRandomBytes(16);
  TBytes plain = r;
  plain.insert(plain.end(), text.begin(), text.end());
  std::string result = HexText(aes.EncryptPadded(plain));
  Wipe(plain);
  if (speedyKeyText != nullptr) {
    speedyKeyText->clear();
    if (VerifierType == vtPbkdf2) {
      TBytes speedy = r;
      speedy.insert(speedy.end(), material_.begin(), material_.end());
      *speedyKeyText = HexText(aes.EncryptRaw(speedy));
      Wipe(speedy);
    }
  }
  Wipe(r);
  return result;
}

bool TNetAuthKeys::CheckServerResponse(const std::string& responseText) const {
  if (combinedKey_.empty()) return false;
  TBytes data = HexBytes(responseText);
  if (data.size() < 32 || data.size() % 16 != 0) return false;
  TNetAESCipher aes(-1, TBytes(), false);
  aes.SetKey(combinedKey_);
  TBytes plain = aes.DecryptRaw(data);
  static const char kProof[] = "SERVER_TO_CLIENT";
  return std::memcmp(plain.data() + 16, kProof, 16) == 0;
}

}  // namespace kw
