#include "oracle/direct/OraNetPassword.h"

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

TBytes DesVerifier(const std::string& user, const std::string& password) {
  std::u16string units = ConvertAnsiToWide(user) + ConvertAnsiToWide(password);
  TBytes buf;
  for (char16_t u : units) {
    uint16_t c;
    if (u >= 2000) {
      c = 63;
    } else {
      c = (u >= 'a' && u <= 'z') ? uint16_t(u - 32) : uint16_t(u);
      // Characters beyond ASCII need the server's mapping table, which this
      // client does not carry: they hash as "?".
      if (c >= 128) c = 63;
    }
    buf.push_back(uint8_t(c >> 8));
    buf.push_back(uint8_t(c));
  }
  if (buf.size() % 8) buf.resize(buf.size() + 8 - buf.size() % 8, 0);
  TNetDESCipher des;
  des.SetKey(TBytes(kDesVerifierKey, kDesVerifierKey + 8));
  TBytes key2 = des.EncryptTail(buf);
  des.SetKey(key2);
  return des.EncryptTail(buf);
}

std::string DesEncryptPassword(const std::string& serverKeyText, const std::string& user,
                               const std::string& password, const TBytes& text) {
  if (serverKeyText.size() != 16) RaiseNetError(106);
  TNetDESCipher des;
  des.SetKey(DesVerifier(StripQuotes(user), StripQuotes(password)));
  TBytes k = des.Decrypt(HexBytes(serverKeyText));
  if (k.size() != 8) RaiseNetError(106);
  TBytes t = text;
  size_t p = t.size() % 8 ? 8 - t.size() % 8 : 0;
  t.resize(t.size() + p, 0);
  des.SetKey(k);
  std::string r = HexText(des.Encrypt(t)) + char('0' + p);
  Wipe(k);
  Wipe(t);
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
    case 2361:
      combinedLength = 16;
      key = DesVerifier(user, password);
      key.resize(16, 0);
      salt.clear();
      break;
    case 6949: {
      combinedLength = 24;
      padded = (ServerCompileCap4 & 0x02) == 0;
      if (salt.empty()) salt.assign(10, 0);
      key = Sha1(pw, salt);
      key.resize(24, 0);
      break;
    }
    case 18453: {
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
  if (serverKey.empty()) RaiseDBError(28041, net_msg::sSessionKeyUnreadable);
  clientKey_ = NetRandomBytes(serverKey.size());
  clientKeyText_ = HexText(padded ? aes.EncryptPadded(clientKey_) : aes.EncryptRaw(clientKey_));

  TBytes c = HexBytes(CskSaltText);
  if (CskSaltText.empty()) c = VerifierType == 2361 ? TBytes() : salt;
  if (VerifierType == 18453 || c.size() >= 16) {
    size_t n = VerifierType == 2361 ? 16 : VerifierType == 6949 ? 24 : std::min(clientKey_.size(), serverKey.size());
    TBytes mix(clientKey_.begin(), clientKey_.begin() + long(std::min(n, clientKey_.size())));
    mix.insert(mix.end(), serverKey.begin(), serverKey.begin() + long(std::min(n, serverKey.size())));
    std::string text = HexText(mix);
    Wipe(mix);
    combinedKey_ = TNetPBKDF2(Utf8(text), c, SderCount).GetBytes(combinedLength);
    std::fill(text.begin(), text.end(), '\0');
  } else if (serverKey.size() < 16 + combinedLength) {
    // Too short for the mixing below: no key could be agreed.
    RaiseDBError(28041, net_msg::sSessionKeyUnreadable);
  } else if (VerifierType == 2361) {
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
    if (VerifierType == 18453) {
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
