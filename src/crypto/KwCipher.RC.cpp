// RC2 (RFC 2268) and RC4.
#include <cstring>

#include "crypto/KwCipher.Tables.h"
#include "crypto/KwCipher.h"
#include "crypto/KwRNG.Utils.h"

namespace kw {

// Provides the block cipher RC2 and the stream cipher RC4. RC2 expands its key into 64 words of 16
// bits, which the block methods read forwards to encrypt and backwards to decrypt. RC4 keeps a
// changing 256-byte state and a saved copy in the context; all its data methods go through
// KeyStream, so the order and length of calls determine the output, and Reset returns to the
// start.
const TCipherInfo TCipher_RC2::Info = {8, 128, {1024, 8, 8}};
const TCipherInfo TCipher_RC4::Info = {32, 512, {2048, 40, 8}};

// ---- RC2 ----

void TCipher_RC2::InitKey(const uint8_t* key, uint32_t length, const uint8_t* iv) {
  CheckKeySize(length);
  // Zero or a value above 1024 selects the full length of the key.
  if (effectiveKeyBits_ == 0 || effectiveKeyBits_ > 1024) effectiveKeyBits_ = length * 8;
  const uint8_t* pi = crypto_tables::kRC2PiTable;
  uint8_t l[128];
  std::memcpy(l, key, length);
  uint32_t t = length;
  for (uint32_t i = t; i < 128; ++i) l[i] = pi[uint8_t(l[i - 1] + l[i - t])];
  uint32_t t1 = effectiveKeyBits_;
  uint32_t t8 = (t1 + 7) / 8;
  // Keeps only the effective bits of the top byte: 63 bits give t8 = 8 and a mask of 127, while 64
  // bits give 255.
  uint32_t tm = 255u % (1u << (8 + t1 - 8 * t8));
  l[128 - t8] = pi[l[128 - t8] & tm];
  // Rebuilds the lower bytes from the last t8 alone, which is what limits the key strength to the
  // effective bits. With t8 = 128 the index starts at -1 and nothing runs.
  for (int i = int(127 - t8); i >= 0; --i) l[i] = pi[l[i + 1] ^ l[i + t8]];
  uint16_t* k = reinterpret_cast<uint16_t*>(Context());
  for (int i = 0; i < 64; ++i) k[i] = uint16_t(l[2 * i] | (l[2 * i + 1] << 8));
  SecureWipe(l, sizeof l);
  SetupIV(iv);
}

namespace {
inline uint16_t Rol16(uint16_t x, int s) { return uint16_t((x << s) | (x >> (16 - s))); }
inline uint16_t Ror16(uint16_t x, int s) { return uint16_t((x >> s) | (x << (16 - s))); }
constexpr int kRC2Shift[4] = {1, 2, 3, 5};
}  // namespace

void TCipher_RC2::EncryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t) {
  uint8_t* b = buffer + 4 * size_t(wordIndex);
  const uint16_t* k = reinterpret_cast<const uint16_t*>(Context());
  uint16_t r[4];
  for (int i = 0; i < 4; ++i) r[i] = uint16_t(b[2 * i] | (b[2 * i + 1] << 8));
  int j = 0;
  auto mix = [&]() {
    for (int i = 0; i < 4; ++i) {
      // The two AND terms select bit by bit: where the previous word has a 1 the word before it is
      // taken, elsewhere the next word.
      r[i] = uint16_t(r[i] + k[j] + (r[(i + 3) & 3] & r[(i + 2) & 3]) + (~r[(i + 3) & 3] & r[(i + 1) & 3]));
      ++j;
      r[i] = Rol16(r[i], kRC2Shift[i]);
    }
  };
  auto mash = [&]() {
    // The low six bits of the neighbour choose one of the 64 key words.
    for (int i = 0; i < 4; ++i) r[i] = uint16_t(r[i] + k[r[(i + 3) & 3] & 63]);
  };
  // The 5, 6 and 5 mixing passes use four key words each, 64 in all.
  for (int n = 0; n < 5; ++n) mix();
  mash();
  for (int n = 0; n < 6; ++n) mix();
  mash();
  for (int n = 0; n < 5; ++n) mix();
  for (int i = 0; i < 4; ++i) {
    b[2 * i] = uint8_t(r[i]);
    b[2 * i + 1] = uint8_t(r[i] >> 8);
  }
}

void TCipher_RC2::DecryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t) {
  uint8_t* b = buffer + 4 * size_t(wordIndex);
  const uint16_t* k = reinterpret_cast<const uint16_t*>(Context());
  uint16_t r[4];
  for (int i = 0; i < 4; ++i) r[i] = uint16_t(b[2 * i] | (b[2 * i + 1] << 8));
  int j = 63;
  auto rmix = [&]() {
    for (int i = 3; i >= 0; --i) {
      // Undoes a mixing step in reverse, rotation first. Words go from 3 to 0 so that the
      // neighbours hold the values they had during encryption.
      r[i] = Ror16(r[i], kRC2Shift[i]);
      r[i] = uint16_t(r[i] - k[j] - (r[(i + 3) & 3] & r[(i + 2) & 3]) - (~r[(i + 3) & 3] & r[(i + 1) & 3]));
      --j;
    }
  };
  auto rmash = [&]() {
    for (int i = 3; i >= 0; --i) r[i] = uint16_t(r[i] - k[r[(i + 3) & 3] & 63]);
  };
  for (int n = 0; n < 5; ++n) rmix();
  rmash();
  for (int n = 0; n < 6; ++n) rmix();
  rmash();
  for (int n = 0; n < 5; ++n) rmix();
  for (int i = 0; i < 4; ++i) {
    b[2 * i] = uint8_t(r[i]);
    b[2 * i + 1] = uint8_t(r[i] >> 8);
  }
}

// ---- RC4 ----
// Context: the 256-byte state, then its saved copy.

void TCipher_RC4::InitKey(const uint8_t* key, uint32_t length, const uint8_t* iv) {
  CheckKeySize(length);
  uint8_t* s = Context();
  for (int n = 0; n < 256; ++n) s[n] = uint8_t(n);
  uint8_t j = 0;
  for (int n = 0; n < 256; ++n) {
    j = uint8_t(j + s[n] + key[n % length]);
    uint8_t t = s[n];
    s[n] = s[j];
    s[j] = t;
  }
  i_ = j_ = 0;
  // This copy is what Reset restores.
  std::memcpy(s + 256, s, 256);
  savedI_ = savedJ_ = 0;
  SetupIV(iv);
  // The key stream starts at its beginning whatever SetupIV consumed.
  std::memcpy(s, s + 256, 256);
  i_ = savedI_;
  j_ = savedJ_;
}

void TCipher_RC4::KeyStream(uint8_t* data, size_t count) {
  uint8_t* s = Context();
  // Works on local indexes and stores them at the end, so the next call continues the stream.
  uint8_t i = i_, j = j_;
  for (size_t n = 0; n < count; ++n) {
    i = uint8_t(i + 1);
    uint8_t si = s[i];
    j = uint8_t(j + si);
    uint8_t sj = s[j];
    // Both values are read before either is written, so the swap also holds when i equals j.
    s[i] = sj;
    s[j] = si;
    data[n] ^= s[uint8_t(si + sj)];
  }
  i_ = i;
  j_ = j;
}

void TCipher_RC4::EncryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t count) {
  // A count of 0 means a full 32-byte unit; other counts are bytes.
  KeyStream(buffer + 4 * size_t(wordIndex), count == 0 ? 32 : count);
}

void TCipher_RC4::DecryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t count) {
  KeyStream(buffer + 4 * size_t(wordIndex), count == 0 ? 32 : count);
}

void TCipher_RC4::EncryptBlocksEcb(uint8_t* data, size_t blocks) { KeyStream(data, blocks * 32); }
void TCipher_RC4::DecryptBlocksEcb(uint8_t* data, size_t blocks) { KeyStream(data, blocks * 32); }

void TCipher_RC4::Reset() {
  TSymmetricAlgorithm::Reset();
  uint8_t* s = Context();
  // Comes after the base class's Reset, so the stream restarts at its first byte whatever that
  // call used.
  std::memcpy(s, s + 256, 256);
  i_ = savedI_;
  j_ = savedJ_;
}

}  // namespace kw
