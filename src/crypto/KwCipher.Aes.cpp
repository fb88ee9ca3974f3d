// AES (FIPS 197): table-driven portable code, AES-NI where the processor has it.
#include <array>
#include <cstring>

#include "crypto/KwCipher.h"
#include "crypto/KwCryptoHw.h"
#include "crypto/KwRNG.Utils.h"

namespace kw {

namespace {

// Runs AES on 16-byte blocks, either through lookup tables built at compile time or through the
// processor's own instructions. InitKey expands the key into two schedules in the context, the one
// for encryption first and the one for decryption 240 bytes later, and settles the path for that
// key in hardware_. Single blocks then go to crypto_hw or the portable routines, and bulk calls to
// crypto_hw or the base class. Both paths read the same schedules, so a change to their layout
// must suit both. InitKey has to come before any block method.
constexpr uint8_t XTime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }
// Shift-and-add product in GF(2^8): a is doubled once per bit of b, and the doublings that match
// set bits are XORed together. For GMul(0x80, 3), r becomes 0x80, a doubles to 0x1B, and the
// result is 0x9B.
constexpr uint8_t GMul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return r;
}

// Each te and td table k is table 0 rotated right by 8k bits, so a round finds the contribution of
// the k-th byte of a column already in place.
struct AesTables {
  uint8_t sbox[256];
  uint8_t inv[256];
  uint32_t te[4][256];
  uint32_t td[4][256];
};

constexpr AesTables MakeTables() {
  AesTables t{};
  // S-box: multiplicative inverse in GF(2^8) followed by the affine map.
  for (int x = 0; x < 256; ++x) {
    // Zero has no inverse and keeps 0, which makes sbox[0] equal to 0x63.
    uint8_t invx = 0;
    if (x != 0)
      for (int y = 1; y < 256; ++y)
        if (GMul(uint8_t(x), uint8_t(y)) == 1) {
          invx = uint8_t(y);
          break;
        }
    uint8_t s = invx;
    uint8_t r = s;
    // The affine map is the XOR of the value with its four left rotations, then 0x63. For x = 1
    // the inverse is 1, the XOR of 1, 2, 4, 8 and 16 is 0x1F, and the entry becomes 0x7C.
    for (int k = 0; k < 4; ++k) {
      r = uint8_t((r << 1) | (r >> 7));
      s ^= r;
    }
    s ^= 0x63;
    t.sbox[x] = s;
    // The second loop reads inv at every index, so this loop must finish first.
    t.inv[s] = uint8_t(x);
  }
  for (int x = 0; x < 256; ++x) {
    uint8_t s = t.sbox[x];
    // SubBytes and MixColumns in one word, with factors 2, 1, 1, 3 from the top byte down. For x =
    // 0, s is 0x63 and the word is 0xC66363A5.
    uint32_t e = (uint32_t(GMul(s, 2)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | GMul(s, 3);
    uint8_t v = t.inv[x];
    uint32_t d = (uint32_t(GMul(v, 14)) << 24) | (uint32_t(GMul(v, 9)) << 16) |
                 (uint32_t(GMul(v, 13)) << 8) | GMul(v, 11);
    for (int k = 0; k < 4; ++k) {
      // With k = 0 the left shift would be by 32 bits, which is undefined and not allowed in a
      // constant expression.
      t.te[k][x] = (e >> (8 * k)) | (k ? (e << (32 - 8 * k)) : 0);
      t.td[k][x] = (d >> (8 * k)) | (k ? (d << (32 - 8 * k)) : 0);
    }
  }
  return t;
}

constexpr AesTables kAes = MakeTables();

inline uint32_t SubWord(uint32_t w) {
  return (uint32_t(kAes.sbox[w >> 24]) << 24) | (uint32_t(kAes.sbox[(w >> 16) & 0xFF]) << 16) |
         (uint32_t(kAes.sbox[(w >> 8) & 0xFF]) << 8) | kAes.sbox[w & 0xFF];
}

// InvMixColumns of one round-key word, through the tables.
inline uint32_t InvMixWord(uint32_t w) {
  // The td tables begin with the inverse S-box, so indexing them through sbox cancels it and
  // leaves InvMixColumns alone.
  return kAes.td[0][kAes.sbox[w >> 24]] ^ kAes.td[1][kAes.sbox[(w >> 16) & 0xFF]] ^
         kAes.td[2][kAes.sbox[(w >> 8) & 0xFF]] ^ kAes.td[3][kAes.sbox[w & 0xFF]];
}

// Holds the state as four big-endian column words. Taking successive bytes from successive columns
// performs ShiftRows, while the tables do SubBytes and MixColumns.
void EncryptPortable(const uint8_t* rk, uint32_t rounds, uint8_t* block) {
  const auto& T = kAes.te;
  uint32_t s0 = ReadUInt32BE(block, 0) ^ ReadUInt32BE(rk, 0);
  uint32_t s1 = ReadUInt32BE(block, 4) ^ ReadUInt32BE(rk, 4);
  uint32_t s2 = ReadUInt32BE(block, 8) ^ ReadUInt32BE(rk, 8);
  uint32_t s3 = ReadUInt32BE(block, 12) ^ ReadUInt32BE(rk, 12);
  for (uint32_t r = 1; r < rounds; ++r) {
    const uint8_t* k = rk + 16 * r;
    uint32_t t0 = T[0][s0 >> 24] ^ T[1][(s1 >> 16) & 0xFF] ^ T[2][(s2 >> 8) & 0xFF] ^ T[3][s3 & 0xFF] ^
                  ReadUInt32BE(k, 0);
    uint32_t t1 = T[0][s1 >> 24] ^ T[1][(s2 >> 16) & 0xFF] ^ T[2][(s3 >> 8) & 0xFF] ^ T[3][s0 & 0xFF] ^
                  ReadUInt32BE(k, 4);
    uint32_t t2 = T[0][s2 >> 24] ^ T[1][(s3 >> 16) & 0xFF] ^ T[2][(s0 >> 8) & 0xFF] ^ T[3][s1 & 0xFF] ^
                  ReadUInt32BE(k, 8);
    uint32_t t3 = T[0][s3 >> 24] ^ T[1][(s0 >> 16) & 0xFF] ^ T[2][(s1 >> 8) & 0xFF] ^ T[3][s2 & 0xFF] ^
                  ReadUInt32BE(k, 12);
    // The columns change only now because all four sums need the old values.
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  const uint8_t* k = rk + 16 * rounds;
  const uint8_t* S = kAes.sbox;
  // The last round has no MixColumns, so it uses the plain S-box.
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (uint32_t(S[a >> 24]) << 24) | (uint32_t(S[(b >> 16) & 0xFF]) << 16) |
           (uint32_t(S[(c >> 8) & 0xFF]) << 8) | S[d & 0xFF];
  };
  WriteUInt32BE(last(s0, s1, s2, s3) ^ ReadUInt32BE(k, 0), block, 0);
  WriteUInt32BE(last(s1, s2, s3, s0) ^ ReadUInt32BE(k, 4), block, 4);
  WriteUInt32BE(last(s2, s3, s0, s1) ^ ReadUInt32BE(k, 8), block, 8);
  WriteUInt32BE(last(s3, s0, s1, s2) ^ ReadUInt32BE(k, 12), block, 12);
}

// Walks the schedule from its end and picks columns in the opposite direction, which is
// InvShiftRows. It mirrors the encryption round only because InitKey has put the inner round keys
// through InvMixWord.
void DecryptPortable(const uint8_t* drk, uint32_t rounds, uint8_t* block) {
  const auto& T = kAes.td;
  const uint8_t* k0 = drk + 16 * rounds;
  uint32_t s0 = ReadUInt32BE(block, 0) ^ ReadUInt32BE(k0, 0);
  uint32_t s1 = ReadUInt32BE(block, 4) ^ ReadUInt32BE(k0, 4);
  uint32_t s2 = ReadUInt32BE(block, 8) ^ ReadUInt32BE(k0, 8);
  uint32_t s3 = ReadUInt32BE(block, 12) ^ ReadUInt32BE(k0, 12);
  for (uint32_t r = rounds - 1; r >= 1; --r) {
    const uint8_t* k = drk + 16 * r;
    uint32_t t0 = T[0][s0 >> 24] ^ T[1][(s3 >> 16) & 0xFF] ^ T[2][(s2 >> 8) & 0xFF] ^ T[3][s1 & 0xFF] ^
                  ReadUInt32BE(k, 0);
    uint32_t t1 = T[0][s1 >> 24] ^ T[1][(s0 >> 16) & 0xFF] ^ T[2][(s3 >> 8) & 0xFF] ^ T[3][s2 & 0xFF] ^
                  ReadUInt32BE(k, 4);
    uint32_t t2 = T[0][s2 >> 24] ^ T[1][(s1 >> 16) & 0xFF] ^ T[2][(s0 >> 8) & 0xFF] ^ T[3][s3 & 0xFF] ^
                  ReadUInt32BE(k, 8);
    uint32_t t3 = T[0][s3 >> 24] ^ T[1][(s2 >> 16) & 0xFF] ^ T[2][(s1 >> 8) & 0xFF] ^ T[3][s0 & 0xFF] ^
                  ReadUInt32BE(k, 12);
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  const uint8_t* I = kAes.inv;
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (uint32_t(I[a >> 24]) << 24) | (uint32_t(I[(b >> 16) & 0xFF]) << 16) |
           (uint32_t(I[(c >> 8) & 0xFF]) << 8) | I[d & 0xFF];
  };
  WriteUInt32BE(last(s0, s3, s2, s1) ^ ReadUInt32BE(drk, 0), block, 0);
  WriteUInt32BE(last(s1, s0, s3, s2) ^ ReadUInt32BE(drk, 4), block, 4);
  WriteUInt32BE(last(s2, s1, s0, s3) ^ ReadUInt32BE(drk, 8), block, 8);
  WriteUInt32BE(last(s3, s2, s1, s0) ^ ReadUInt32BE(drk, 12), block, 12);
}

}  // namespace

// The 480 bytes are two schedules of 15 round keys, the number a 32-byte key needs.
const TCipherInfo TCipher_Rijndael::Info = {16, 480, {256, 128, 64}};

void TCipher_Rijndael::InitKey(const uint8_t* key, uint32_t length, const uint8_t* iv) {
  // The code below relies on a length of at most 32 bytes that is a multiple of 4.
  CheckKeySize(length);
  uint32_t nk = length / 4;
  // A 16-byte key gives nk = 4, 10 rounds and 44 words; a 32-byte key gives 8, 14 and 60, which
  // fills w exactly.
  rounds_ = nk + 6;
  uint32_t total = 4 * (rounds_ + 1);
  uint32_t w[60];
  uint8_t keyCopy[32];
  std::memcpy(keyCopy, key, length);
  for (uint32_t i = 0; i < nk; ++i) w[i] = ReadUInt32BE(keyCopy, 4 * i);
  SecureWipe(keyCopy, sizeof keyCopy);
  uint32_t rcon = 1;
  for (uint32_t i = nk; i < total; ++i) {
    uint32_t t = w[i - 1];
    if (i % nk == 0) {
      t = SubWord(RotateLeft32(t, 8)) ^ (rcon << 24);
      // Doubling in the field takes rcon from 0x80 to 0x1B and then 0x36, the last value a 16-byte
      // key uses.
      rcon = XTime(uint8_t(rcon));
    } else if (nk > 6 && i % nk == 4) {
      t = SubWord(t);
    }
    w[i] = w[i - nk] ^ t;
  }
  uint8_t* enc = Context();
  uint8_t* dec = Context() + 240;
  for (uint32_t i = 0; i < total; ++i) {
    WriteUInt32BE(w[i], enc, 4 * i);
    // The first and last round keys are applied outside the table rounds and stay as they are;
    // with 44 words these are 0 to 3 and 40 to 43.
    bool edge = i < 4 || i >= total - 4;
    WriteUInt32BE(edge ? w[i] : InvMixWord(w[i]), dec, 4 * i);
  }
  SecureWipe(w, sizeof w);
  hardware_ = CryptoHardwareEnabled();
  SetupIV(iv);
}

void TCipher_Rijndael::EncryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t) {
  uint8_t* block = buffer + 4 * size_t(wordIndex);
  if (hardware_)
    crypto_hw::AesEncryptEcb(EncKeys(), int(rounds_), block, 1);
  else
    EncryptPortable(EncKeys(), rounds_, block);
}

void TCipher_Rijndael::DecryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t) {
  uint8_t* block = buffer + 4 * size_t(wordIndex);
  if (hardware_)
    crypto_hw::AesDecryptEcb(DecKeys(), int(rounds_), block, 1);
  else
    DecryptPortable(DecKeys(), rounds_, block);
}

void TCipher_Rijndael::EncryptBlocksEcb(uint8_t* data, size_t blocks) {
  if (!hardware_) return TSymmetricAlgorithm::EncryptBlocksEcb(data, blocks);
  crypto_hw::AesEncryptEcb(EncKeys(), int(rounds_), data, blocks);
}

void TCipher_Rijndael::DecryptBlocksEcb(uint8_t* data, size_t blocks) {
  if (!hardware_) return TSymmetricAlgorithm::DecryptBlocksEcb(data, blocks);
  crypto_hw::AesDecryptEcb(DecKeys(), int(rounds_), data, blocks);
}

void TCipher_Rijndael::EncryptBlocksCbc(uint8_t* data, size_t blocks, uint8_t* feedback) {
  if (!hardware_) return TSymmetricAlgorithm::EncryptBlocksCbc(data, blocks, feedback);
  crypto_hw::AesEncryptCbc(EncKeys(), int(rounds_), data, blocks, feedback);
}

void TCipher_Rijndael::DecryptBlocksCbc(uint8_t* data, size_t blocks, uint8_t* feedback) {
  if (!hardware_) return TSymmetricAlgorithm::DecryptBlocksCbc(data, blocks, feedback);
  crypto_hw::AesDecryptCbc(DecKeys(), int(rounds_), data, blocks, feedback);
}

// Counter mode enciphers the counter in both directions, so the encryption schedule is always the
// one used.
void TCipher_Rijndael::XorKeyStreamCtr(uint8_t* data, size_t blocks, uint8_t* counter, bool gcm) {
  if (!hardware_) return TSymmetricAlgorithm::XorKeyStreamCtr(data, blocks, counter, gcm);
  crypto_hw::AesCtr(EncKeys(), int(rounds_), data, blocks, counter, gcm);
}

bool TCipher_Rijndael::EncryptBlocksGcm(uint8_t* data, size_t blocks, uint8_t* counter, uint8_t* acc,
                                        const uint8_t* powers) {
  // On false the data, counter and acc are untouched, and the caller must do the work another way.
  if (!hardware_) return false;
  crypto_hw::AesGcmEncrypt(EncKeys(), int(rounds_), data, blocks, counter, acc, powers);
  return true;
}

}  // namespace kw
