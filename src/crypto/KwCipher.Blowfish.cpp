// Blowfish and its variant with little-endian block halves.
#include <cstring>
#include <string>

#include "base/KwErrors.h"
#include "crypto/KwCipher.Tables.h"
#include "crypto/KwCipher.h"
#include "crypto/KwCryptoConsts.h"
#include "crypto/KwRNG.Utils.h"

namespace kw {

// Runs Blowfish on 8-byte blocks with tables that depend on the key. The 4168-byte context holds
// 18 P words and 1024 S words, which InitKey loads with constants, mixes with the key and then
// replaces with the cipher's own chained output. ExpandKey does the same with a salt and can be
// repeated on tables that already hold a key. The block methods only read the tables.
const TCipherInfo TCipher_Blowfish::Info = {8, 4168, {448, 32, 8}};

namespace {
// The four S-boxes lie end to end in one array, 256 words apart. The sums wrap at 32 bits.
inline uint32_t F(const uint32_t* s, uint32_t x) {
  return ((s[x >> 24] + s[256 + ((x >> 16) & 0xFF)]) ^ s[512 + ((x >> 8) & 0xFF)]) + s[768 + (x & 0xFF)];
}
}  // namespace

void TCipher_Blowfish::EncryptHalves(uint32_t& l, uint32_t& r) const {
  const uint32_t* p = P();
  const uint32_t* s = S();
  uint32_t xl = l, xr = r;
  // Two rounds per pass let the halves trade roles without a swap; the crossed store at the end
  // gives the expected output order.
  for (int i = 0; i < 16; i += 2) {
    xl ^= p[i];
    xr ^= F(s, xl);
    xr ^= p[i + 1];
    xl ^= F(s, xr);
  }
  xl ^= p[16];
  xr ^= p[17];
  l = xr;
  r = xl;
}

void TCipher_Blowfish::DecryptHalves(uint32_t& l, uint32_t& r) const {
  const uint32_t* p = P();
  const uint32_t* s = S();
  uint32_t xl = l, xr = r;
  // Same network with the P words taken from 17 down to 0.
  for (int i = 17; i > 1; i -= 2) {
    xl ^= p[i];
    xr ^= F(s, xl);
    xr ^= p[i - 1];
    xl ^= F(s, xr);
  }
  xl ^= p[1];
  xr ^= p[0];
  l = xr;
  r = xl;
}

void TCipher_Blowfish::EncryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t) {
  uint8_t* b = buffer + 4 * size_t(wordIndex);
  bool le = LittleEndianHalves();
  uint32_t l = le ? ReadUInt32(b, 0) : ReadUInt32BE(b, 0);
  uint32_t r = le ? ReadUInt32(b, 4) : ReadUInt32BE(b, 4);
  EncryptHalves(l, r);
  if (le) {
    WriteUInt32(l, b, 0);
    WriteUInt32(r, b, 4);
  } else {
    WriteUInt32BE(l, b, 0);
    WriteUInt32BE(r, b, 4);
  }
}

void TCipher_Blowfish::DecryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t) {
  uint8_t* b = buffer + 4 * size_t(wordIndex);
  bool le = LittleEndianHalves();
  uint32_t l = le ? ReadUInt32(b, 0) : ReadUInt32BE(b, 0);
  uint32_t r = le ? ReadUInt32(b, 4) : ReadUInt32BE(b, 4);
  DecryptHalves(l, r);
  if (le) {
    WriteUInt32(l, b, 0);
    WriteUInt32(r, b, 4);
  } else {
    WriteUInt32BE(l, b, 0);
    WriteUInt32BE(r, b, 4);
  }
}

void TCipher_Blowfish::LoadInitialTables() {
  std::memcpy(S(), crypto_tables::kBlowfishS, sizeof crypto_tables::kBlowfishS);
  std::memcpy(P(), crypto_tables::kBlowfishP, sizeof crypto_tables::kBlowfishP);
}

void TCipher_Blowfish::XorKeyIntoP(const uint8_t* key, uint32_t length) {
  // An empty key would otherwise mean a remainder by zero below.
  if (length == 0) return;
  uint32_t* p = P();
  uint32_t k = 0;
  for (int i = 0; i < 18; ++i) {
    uint32_t w = 0;
    for (int n = 0; n < 4; ++n) {
      w = (w << 8) | key[k];
      // The key repeats over all 72 bytes of P: with 5 bytes, the first word takes bytes 0 to 3
      // and the second 4, 0, 1, 2.
      k = (k + 1) % length;
    }
    p[i] ^= w;
  }
}

void TCipher_Blowfish::InitKey(const uint8_t* key, uint32_t length, const uint8_t* iv) {
  CheckKeySize(length);
  LoadInitialTables();
  XorKeyIntoP(key, length);
  uint32_t l = 0, r = 0;
  uint32_t* p = P();
  for (int i = 0; i < 18; i += 2) {
    // Each call runs on the entries just replaced and on the previous output, so the order of
    // filling is part of the result.
    EncryptHalves(l, r);
    p[i] = l;
    p[i + 1] = r;
  }
  uint32_t* s = S();
  for (int i = 0; i < 1024; i += 2) {
    EncryptHalves(l, r);
    s[i] = l;
    s[i + 1] = r;
  }
  SetupIV(iv);
}

void TCipher_BlowfishLE::ExpandKey(const std::vector<uint8_t>& key, const std::vector<uint8_t>& salt) {
  // nextSalt needs at least one whole word, and a partial word would be read past the end.
  if (salt.empty() || salt.size() % 4 != 0) throw Exception(std::string(crypto_msg::sInvalidIV));
  bool hadKey = KeySet();
  // Tables that already hold a key are kept, so repeated calls build on each other.
  if (!hadKey) LoadInitialTables();
  XorKeyIntoP(key.data(), uint32_t(key.size()));
  size_t saltWords = salt.size() / 4;
  size_t si = 0;
  auto nextSalt = [&]() {
    uint32_t w = ReadUInt32BE(salt.data(), uint32_t(4 * si));
    si = (si + 1) % saltWords;
    return w;
  };
  uint32_t l = 0, r = 0;
  uint32_t* p = P();
  for (int i = 0; i < 18; i += 2) {
    // The salt words cycle on from P into S: with a 16-byte salt, P uses 18 words and S starts at
    // word 2.
    l ^= nextSalt();
    r ^= nextSalt();
    EncryptHalves(l, r);
    p[i] = l;
    p[i + 1] = r;
  }
  uint32_t* s = S();
  for (int i = 0; i < 1024; i += 2) {
    l ^= nextSalt();
    r ^= nextSalt();
    EncryptHalves(l, r);
    s[i] = l;
    s[i + 1] = r;
  }
  if (!hadKey) SetupIV(nullptr);
}

}  // namespace kw
