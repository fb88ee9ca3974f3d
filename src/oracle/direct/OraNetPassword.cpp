#include "oracle/direct/OraNetPassword.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/KwErrors.h"
#include "base/KwUtf.h"
#include "crypto/KwHash.h"
#include "oracle/direct/OraNetBytes.h"
#include "oracle/direct/OraNetCrypt.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/client/OraOCINames.h"

namespace kw {
namespace {

const uint8_t kDesVerifierKey[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// Sizes of the logon's keys and blocks, in bytes.
constexpr size_t kDesBlock = 8;            // a DES key and block
constexpr size_t kAesBlock = 16;
constexpr size_t kDesKeyText = 16;         // the server's DES session key, in hex
constexpr size_t k3DesKeyText = 32;        // the same for 3DES
constexpr size_t k3DesKey = 24;
constexpr size_t k3DesSealKey = 40;        // the 3DES sealing key material
constexpr size_t k3DesSaltStart = 23;      // where the parity bytes of the seal start in it
constexpr size_t k3DesSwapped = 4;         // bytes swapped between a seal's ends
constexpr size_t kDesCombined = 16;        // the combined key of each verifier
constexpr size_t kSha1Combined = 24;
constexpr size_t kPbkdf2Combined = 32;
constexpr size_t kSha1DefaultSalt = 10;    // a salt of zeros when the server sends none
constexpr size_t kPbkdf2DefaultSalt = 16;
constexpr size_t kPbkdf2Material = 64;     // the speedy key's material
constexpr size_t kMinCskSalt = 16;         // a shorter combined-key salt is not used
constexpr size_t kMd5Size = 16;
// Where the bytes that are mixed into the older verifiers' key begin.
constexpr size_t kMixAt = 16;
// The random prefix of a sealed password and of the server's proof.
constexpr size_t kSealPrefix = 16;
// The verifier's characters: codes from here on take the table, and a code
// the verifier cannot hold becomes '?'.
constexpr uint16_t kFirstTableCode = 128;
constexpr uint16_t kVerifierUnknown = '?';
constexpr uint16_t kFirstUnhandled = 2000;
// Sha1Expand: the marker of every block after the first.
constexpr uint8_t kExpandMarker = 2;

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
  constexpr uint16_t kCaseOffset = 'a' - 'A';
  constexpr uint16_t kLatin1LowerFirst = 0xE0, kLatin1LowerLast = 0xFE, kDivision = 0xF7;
  constexpr uint16_t kYDiaeresis = 0xFF, kYDiaeresisUpper = 0x178, kMicro = 0xB5, kMicroUpper = 0x39C;
  if (u >= 'a' && u <= 'z') return uint16_t(u - kCaseOffset);
  if (u >= kLatin1LowerFirst && u <= kLatin1LowerLast && u != kDivision) return uint16_t(u - kCaseOffset);
  if (u == kYDiaeresis) return kYDiaeresisUpper;
  if (u == kMicro) return kMicroUpper;
  return u;
}


void Wipe(TBytes& b) { std::fill(b.begin(), b.end(), 0); }

}  // namespace

std::string HexText(const TBytes& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  constexpr int kNibbleBits = 4;
  constexpr uint8_t kNibbleMask = 0x0F;
  s.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    s += d[b >> kNibbleBits];
    s += d[b & kNibbleMask];
  }
  return s;
}

TBytes HexBytes(const std::string& text) {
  constexpr int kTen = 10, kNibbleBits = 4;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + kTen;
    if (c >= 'a' && c <= 'f') return c - 'a' + kTen;
    return -1;
  };
  TBytes r;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {  // two digits a byte
    int h = nibble(text[i]), l = nibble(text[i + 1]);
    if (h < 0 || l < 0) break;
    r.push_back(uint8_t(h << kNibbleBits | l));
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
  return it != t.end() && it->code == c ? it->mapped : kVerifierUnknown;
}

TBytes DesVerifier(const std::string& user, const std::string& password) {
  std::u16string units = ConvertAnsiToWide(user) + ConvertAnsiToWide(password);
  TBytes buf;
  for (char16_t u : units) {
    uint16_t c = u >= kFirstUnhandled ? kVerifierUnknown : UpperCaseOf(u);
    if (c >= kFirstTableCode) c = DesVerifierCharCode(c);
    buf.resize(buf.size() + sizeof c);
    StoreBE16(&buf[buf.size() - sizeof c], c);
  }
  if (buf.size() % kDesBlock) buf.resize(buf.size() + kDesBlock - buf.size() % kDesBlock, 0);
  TNetDESCipher des;
  des.SetKey(TBytes(std::begin(kDesVerifierKey), std::end(kDesVerifierKey)));
  TBytes key2 = des.EncryptTail(buf);
  des.SetKey(key2);
  TBytes v = des.EncryptTail(buf);
  Wipe(buf);
  Wipe(key2);
  return v;
}

TBytes DesPasswordKey(const std::string& serverKeyText, const std::string& user, const std::string& password) {
  if (serverKeyText.size() != kDesKeyText) RaiseNetError(tns::nerrBadVerifierData);
  TNetDESCipher des;
  des.SetKey(DesVerifier(StripQuotes(user), StripQuotes(password)));
  TBytes k = des.Decrypt(HexBytes(serverKeyText));
  if (k.size() != kDesBlock) RaiseNetError(tns::nerrBadVerifierData);
  return k;
}

std::string DesSealPassword(const TBytes& key, const TBytes& text) {
  KW_ASSERT(key.size() == kDesBlock, "OraNetLogon");
  TBytes t = text;
  size_t p = t.size() % kDesBlock ? kDesBlock - t.size() % kDesBlock : 0;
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
      block[0] = kExpandMarker;
      h.TransformBlock(block.data(), 0, uint32_t(block.size()));
    }
    h.TransformFinalBlock(salt.data(), 0, uint32_t(salt.size()));
    block = h.Hash();
    out.insert(out.end(), block.begin(), block.begin() + long(std::min(block.size(), count - out.size())));
  }
  Wipe(block);
  return out;
}

// The sealed length of m bytes: at least 5 bytes of padding, rounded so
// that the length less 3 is a whole number of blocks, and two blocks at
// the least (byte arithmetic, as the server counts).
uint8_t TripleDesPaddedLength(size_t m) {
  constexpr uint8_t kOffset = 3, kMinPadding = 5, kMinLength = 2 * kDesBlock;
  const uint8_t m8 = uint8_t(m);
  const uint8_t d = uint8_t(m8 - kOffset);
  uint8_t l = d % kDesBlock == 0 ? uint8_t(m8 + kMinPadding) : uint8_t(m8 - d % kDesBlock + kDesBlock + kMinPadding);
  return l < kMinLength ? kMinLength : l;
}

TBytes TripleDesPasswordKey(const std::string& serverKeyText, const std::string& user, const std::string& password) {
  if (serverKeyText.size() != k3DesKeyText) RaiseNetError(tns::nerrBadVerifierData);
  const TBytes encrypted = HexBytes(serverKeyText);
  if (encrypted.size() != k3DesKeyText / 2) RaiseNetError(tns::nerrBadVerifierData);
  TBytes k1 = Sha1Expand(DesVerifier(StripQuotes(user), StripQuotes(password)),
                         TBytes(std::begin(kNet3DesFirstSalt), std::end(kNet3DesFirstSalt)), k3DesKey);
  TNet3DESCipher des(k3DesKey);
  des.SetKey(k1);
  TBytes k2 = des.Decrypt(encrypted);
  TBytes k3 = Sha1Expand(k2, TBytes(std::begin(kNet3DesSecondSalt), std::end(kNet3DesSecondSalt)), k3DesSealKey);
  Wipe(k1);
  Wipe(k2);
  return k3;
}

std::string TripleDesSealPassword(const TBytes& k3, const TBytes& text) {
  KW_ASSERT(k3.size() == k3DesSealKey, "OraNetLogon");
  const size_t m = text.size();
  const size_t l = TripleDesPaddedLength(m);
  KW_ASSERT(m < l, "OraNetLogon");
  TBytes buf(l);
  std::copy(text.begin(), text.end(), buf.begin());
  for (size_t i = m; i < l; ++i) {
    uint8_t r = NetRandomByte();
    const int want = i == m ? 1 : 0;
    if ((__builtin_popcount(unsigned(r ^ k3[l - i + k3DesSaltStart])) & 1) != want) r ^= 1;  // parity
    buf[i] = r;
  }
  for (size_t i = 0; i < k3DesSwapped; ++i) std::swap(buf[i], buf[l - k3DesSwapped + i]);
  TNet3DESCipher des(k3DesKey);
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
      combinedLength = kDesCombined;
      key = DesVerifier(user, password);
      key.resize(kDesCombined, 0);
      salt.clear();
      break;
    case vtSha1: {
      combinedLength = kSha1Combined;
      padded = (ServerCompileCap4 & ttc::logonNoPadding) == 0;
      if (salt.empty()) salt.assign(kSha1DefaultSalt, 0);
      key = Sha1(pw, salt);
      key.resize(kSha1Combined, 0);
      break;
    }
    case vtPbkdf2: {
      combinedLength = kPbkdf2Combined;
      if (salt.empty()) salt.assign(kPbkdf2DefaultSalt, 0);
      TBytes speedySalt = salt;
      const char* tag = "AUTH_PBKDF2_SPEEDY_KEY";
      speedySalt.insert(speedySalt.end(), tag, tag + std::strlen(tag));
      material_ = TNetPBKDF2(pw, speedySalt, VgenCount).GetBytes(kPbkdf2Material);
      THash_SHA2_512 h;
      h.TransformBlock(material_.data(), 0, uint32_t(material_.size()));
      h.TransformFinalBlock(salt.data(), 0, uint32_t(salt.size()));
      key.assign(h.Hash().begin(), h.Hash().begin() + kPbkdf2Combined);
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
  } else if (!encrypted.empty() && encrypted.size() % kAesBlock == 0) {
    serverKey = aes.DecryptRaw(encrypted);
  }
  if (serverKey.empty()) RaiseOraError(oraSessionKeyUnreadable);
  clientKey_ = NetRandomBytes(serverKey.size());
  clientKeyText_ = HexText(padded ? aes.EncryptPadded(clientKey_) : aes.EncryptRaw(clientKey_));

  TBytes c = HexBytes(CskSaltText);
  if (CskSaltText.empty()) c = VerifierType == vtDes ? TBytes() : salt;
  if (VerifierType == vtPbkdf2 || c.size() >= kMinCskSalt) {
    size_t n = VerifierType == vtDes    ? kDesCombined
               : VerifierType == vtSha1 ? kSha1Combined
                                        : std::min(clientKey_.size(), serverKey.size());
    TBytes mix(clientKey_.begin(), clientKey_.begin() + long(std::min(n, clientKey_.size())));
    mix.insert(mix.end(), serverKey.begin(), serverKey.begin() + long(std::min(n, serverKey.size())));
    std::string text = HexText(mix);
    Wipe(mix);
    combinedKey_ = TNetPBKDF2(Utf8(text), c, SderCount).GetBytes(combinedLength);
    std::fill(text.begin(), text.end(), '\0');
  } else if (serverKey.size() < kMixAt + combinedLength) {
    // Too short for the mixing below: no key could be agreed.
    RaiseOraError(oraSessionKeyUnreadable);
  } else {
    // The keys' bytes from kMixAt on, mixed, then hashed: MD5 of the first
    // 16 bytes, for SHA-1 also the first 8 bytes of MD5 of the next 8.
    uint8_t d[kSha1Combined];
    for (size_t i = 0; i < combinedLength; ++i) d[i] = serverKey[kMixAt + i] ^ clientKey_[kMixAt + i];
    combinedKey_ = Md5(d, kMd5Size);
    if (VerifierType != vtDes) {
      TBytes tail = Md5(d + kMd5Size, kSha1Combined - kMd5Size);
      combinedKey_.insert(combinedKey_.end(), tail.begin(), tail.begin() + (kSha1Combined - kMd5Size));
    }
  }
  Wipe(serverKey);
  if (combinedKey_.size() != combinedLength) throw Exception(net_msg::sInvalidConcatLength);
}

std::string TNetAuthKeys::EncryptPassword(const TBytes& text, std::string* speedyKeyText) {
  TNetAESCipher aes(-1, TBytes(), false);
  aes.SetKey(combinedKey_);
  TBytes r = NetRandomBytes(kSealPrefix);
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
  if (data.size() < 2 * kAesBlock || data.size() % kAesBlock != 0) return false;
  TNetAESCipher aes(-1, TBytes(), false);
  aes.SetKey(combinedKey_);
  TBytes plain = aes.DecryptRaw(data);
  static const char kProof[] = "SERVER_TO_CLIENT";
  return std::memcmp(plain.data() + kSealPrefix, kProof, sizeof kProof - 1) == 0;
}

}  // namespace kw
