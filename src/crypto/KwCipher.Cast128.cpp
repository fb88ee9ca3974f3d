// CAST-128 (RFC 2144).
#include <cstring>

#include "crypto/KwCipher.Tables.h"
#include "crypto/KwCipher.h"
#include "crypto/KwRNG.Utils.h"

namespace kw {

// Runs CAST-128 on 8-byte blocks. InitKey pads the key to 16 bytes, derives 32 subkey words in two
// linked halves and stores them in the context as 16 masking words followed by 16 rotation
// amounts. The block methods read that layout and run 12 or 16 Feistel rounds, forwards to encrypt
// and backwards to decrypt.
const TCipherInfo TCipher_Cast128::Info = {8, 128, {128, 40, 8}};

namespace {

// Indexes start at 0: boxes 0 to 3 serve the rounds and 4 to 7 the key schedule.
const auto& S = crypto_tables::kCastS;

// Four bytes of a 16-byte buffer as one big-endian word.
inline uint32_t W(const uint8_t* b, int i) { return ReadUInt32BE(b, uint32_t(i)); }
inline void SetW(uint8_t* b, int i, uint32_t v) { WriteUInt32BE(v, b, uint32_t(i)); }

// One half of the schedule: from x, 16 subkey words into k (x is updated).
void ScheduleHalf(uint8_t* x, uint8_t* z, uint32_t* k) {
  auto s5 = [](uint8_t v) { return S[4][v]; };
  auto s6 = [](uint8_t v) { return S[5][v]; };
  auto s7 = [](uint8_t v) { return S[6][v]; };
  auto s8 = [](uint8_t v) { return S[7][v]; };
  // Rewrites z from x. From the second line on, each line reads z bytes that the line before has
  // just written, so the order is fixed.
  auto zFromX = [&]() {
    SetW(z, 0, W(x, 0) ^ s5(x[0xD]) ^ s6(x[0xF]) ^ s7(x[0xC]) ^ s8(x[0xE]) ^ s7(x[0x8]));
    SetW(z, 4, W(x, 8) ^ s5(z[0x0]) ^ s6(z[0x2]) ^ s7(z[0x1]) ^ s8(z[0x3]) ^ s8(x[0xA]));
    SetW(z, 8, W(x, 12) ^ s5(z[0x7]) ^ s6(z[0x6]) ^ s7(z[0x5]) ^ s8(z[0x4]) ^ s5(x[0x9]));
    SetW(z, 12, W(x, 4) ^ s5(z[0xA]) ^ s6(z[0x9]) ^ s7(z[0xB]) ^ s8(z[0x8]) ^ s6(x[0xB]));
  };
  // The return step, rebuilding x from z with the same dependence of each line on the one before.
  auto xFromZ = [&]() {
    SetW(x, 0, W(z, 8) ^ s5(z[0x5]) ^ s6(z[0x7]) ^ s7(z[0x4]) ^ s8(z[0x6]) ^ s7(z[0x0]));
    SetW(x, 4, W(z, 0) ^ s5(x[0x0]) ^ s6(x[0x2]) ^ s7(x[0x1]) ^ s8(x[0x3]) ^ s8(z[0x2]));
    SetW(x, 8, W(z, 4) ^ s5(x[0x7]) ^ s6(x[0x6]) ^ s7(x[0x5]) ^ s8(x[0x4]) ^ s5(z[0x1]));
    SetW(x, 12, W(z, 12) ^ s5(x[0xA]) ^ s6(x[0x9]) ^ s7(x[0xB]) ^ s8(x[0x8]) ^ s6(z[0x3]));
  };
  // z and x are rebuilt in turn, and each rebuild yields four subkeys before the next one
  // overwrites its source.
  zFromX();
  k[0] = s5(z[0x8]) ^ s6(z[0x9]) ^ s7(z[0x7]) ^ s8(z[0x6]) ^ s5(z[0x2]);
  k[1] = s5(z[0xA]) ^ s6(z[0xB]) ^ s7(z[0x5]) ^ s8(z[0x4]) ^ s6(z[0x6]);
  k[2] = s5(z[0xC]) ^ s6(z[0xD]) ^ s7(z[0x3]) ^ s8(z[0x2]) ^ s7(z[0x9]);
  k[3] = s5(z[0xE]) ^ s6(z[0xF]) ^ s7(z[0x1]) ^ s8(z[0x0]) ^ s8(z[0xC]);
  xFromZ();
  k[4] = s5(x[0x3]) ^ s6(x[0x2]) ^ s7(x[0xC]) ^ s8(x[0xD]) ^ s5(x[0x8]);
  k[5] = s5(x[0x1]) ^ s6(x[0x0]) ^ s7(x[0xE]) ^ s8(x[0xF]) ^ s6(x[0xD]);
  k[6] = s5(x[0x7]) ^ s6(x[0x6]) ^ s7(x[0x8]) ^ s8(x[0x9]) ^ s7(x[0x3]);
  k[7] = s5(x[0x5]) ^ s6(x[0x4]) ^ s7(x[0xA]) ^ s8(x[0xB]) ^ s8(x[0x7]);
  zFromX();
  k[8] = s5(z[0x3]) ^ s6(z[0x2]) ^ s7(z[0xC]) ^ s8(z[0xD]) ^ s5(z[0x9]);
  k[9] = s5(z[0x1]) ^ s6(z[0x0]) ^ s7(z[0xE]) ^ s8(z[0xF]) ^ s6(z[0xC]);
  k[10] = s5(z[0x7]) ^ s6(z[0x6]) ^ s7(z[0x8]) ^ s8(z[0x9]) ^ s7(z[0x2]);
  k[11] = s5(z[0x5]) ^ s6(z[0x4]) ^ s7(z[0xA]) ^ s8(z[0xB]) ^ s8(z[0x6]);
  xFromZ();
  k[12] = s5(x[0x8]) ^ s6(x[0x9]) ^ s7(x[0x7]) ^ s8(x[0x6]) ^ s5(x[0x3]);
  k[13] = s5(x[0xA]) ^ s6(x[0xB]) ^ s7(x[0x5]) ^ s8(x[0x4]) ^ s6(x[0x7]);
  k[14] = s5(x[0xC]) ^ s6(x[0xD]) ^ s7(x[0x3]) ^ s8(x[0x2]) ^ s7(x[0x8]);
  k[15] = s5(x[0xE]) ^ s6(x[0xF]) ^ s7(x[0x1]) ^ s8(x[0x0]) ^ s8(x[0xD]);
}

// The three round functions differ in how they combine the mask with the half and in the order of
// the add, subtract and XOR steps. Arithmetic wraps at 32 bits.
inline uint32_t F1(uint32_t d, uint32_t km, uint32_t kr) {
  uint32_t i = RotateLeft32(km + d, kr);
  return ((S[0][i >> 24] ^ S[1][(i >> 16) & 0xFF]) - S[2][(i >> 8) & 0xFF]) + S[3][i & 0xFF];
}
inline uint32_t F2(uint32_t d, uint32_t km, uint32_t kr) {
  uint32_t i = RotateLeft32(km ^ d, kr);
  return ((S[0][i >> 24] - S[1][(i >> 16) & 0xFF]) + S[2][(i >> 8) & 0xFF]) ^ S[3][i & 0xFF];
}
inline uint32_t F3(uint32_t d, uint32_t km, uint32_t kr) {
  uint32_t i = RotateLeft32(km - d, kr);
  return ((S[0][i >> 24] + S[1][(i >> 16) & 0xFF]) ^ S[2][(i >> 8) & 0xFF]) - S[3][i & 0xFF];
}
inline uint32_t Round(int round, uint32_t d, const uint32_t* km, const uint32_t* kr) {
  // The choice follows the round number, not the order of calls, so decryption meets the same
  // function and subkeys in each round.
  switch (round % 3) {
    case 0: return F1(d, km[round], kr[round]);
    case 1: return F2(d, km[round], kr[round]);
    default: return F3(d, km[round], kr[round]);
  }
}

}  // namespace

void TCipher_Cast128::InitKey(const uint8_t* key, uint32_t length, const uint8_t* iv) {
  CheckKeySize(length);
  // Keys of up to 10 bytes, which is 80 bits, run 12 rounds: a 5-byte key gets 12 and a 16-byte
  // key 16.
  rounds_ = length <= 10 ? 12 : 16;
  // The zeros pad short keys. z needs no start value because the schedule writes each part of it
  // before reading it.
  uint8_t x[16] = {}, z[16];
  std::memcpy(x, key, length);
  uint32_t k[32];
  ScheduleHalf(x, z, k);
  // Continues from the x the first call left behind, so the two calls cannot be swapped or given
  // fresh copies.
  ScheduleHalf(x, z, k + 16);
  uint32_t* ctx = reinterpret_cast<uint32_t*>(Context());
  for (int i = 0; i < 16; ++i) {
    ctx[i] = k[i];
    // A 32-bit rotation uses five bits only; a low byte of 0xE7 gives 7.
    ctx[16 + i] = k[16 + i] & 0x1F;
  }
  SecureWipe(x, sizeof x);
  SecureWipe(z, sizeof z);
  SecureWipe(k, sizeof k);
  SetupIV(iv);
}

void TCipher_Cast128::EncryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t) {
  uint8_t* b = buffer + 4 * size_t(wordIndex);
  const uint32_t* km = reinterpret_cast<const uint32_t*>(Context());
  const uint32_t* kr = km + 16;
  uint32_t l = ReadUInt32BE(b, 0), r = ReadUInt32BE(b, 4);
  for (int i = 0; i < int(rounds_); ++i) {
    uint32_t t = l ^ Round(i, r, km, kr);
    l = r;
    r = t;
  }
  // Writing the halves crossed lets decryption run the same loop and only reverse the round index.
  WriteUInt32BE(r, b, 0);
  WriteUInt32BE(l, b, 4);
}

void TCipher_Cast128::DecryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t) {
  uint8_t* b = buffer + 4 * size_t(wordIndex);
  const uint32_t* km = reinterpret_cast<const uint32_t*>(Context());
  const uint32_t* kr = km + 16;
  uint32_t l = ReadUInt32BE(b, 0), r = ReadUInt32BE(b, 4);
  // The index is signed so that the loop can end after round 0.
  for (int i = int(rounds_) - 1; i >= 0; --i) {
    uint32_t t = l ^ Round(i, r, km, kr);
    l = r;
    r = t;
  }
  WriteUInt32BE(r, b, 0);
  WriteUInt32BE(l, b, 4);
}

}  // namespace kw
