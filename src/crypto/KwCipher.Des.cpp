// DES (FIPS 46-3) and triple DES EDE (SP 800-67).
#include <array>
#include <cstring>

#include "crypto/KwCipher.h"
#include "crypto/KwRNG.Utils.h"

namespace kw {

namespace {

// Bit positions count from 1 at the most significant bit, as FIPS 46-3 does.
constexpr uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// Entry k names the source of output bit k + 1, so the first output bit is bit 16 of the joined
// S-box outputs. MakeDesTables folds this into sp, and no round applies it separately.
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Picks 56 of the 64 key bits, the first 28 for C and the rest for D. Positions 8, 16 and so on up
// to 64 do not occur, so the parity bits have no effect on the subkeys.
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// Picks 48 of the 56 bits; the first 24 entries draw on C and the last 24 on D.
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, a full turn of each half.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr uint8_t kSBox[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// ip and fp hold, for each byte position and value, where that byte's bits land, so a 64-bit
// permutation takes eight lookups. sp joins an S-box with the P permutation, indexed by six input
// bits.
struct DesTables {
  uint64_t ip[8][256];
  uint64_t fp[8][256];
  uint32_t sp[8][64];
};

constexpr DesTables MakeDesTables() {
  DesTables t{};
  uint8_t fpPerm[64] = {};
  // Inverts kIP: its first entry is 58, so fpPerm[57] becomes 1 and bit 1 returns to place 58.
  for (int k = 0; k < 64; ++k) fpPerm[kIP[k] - 1] = uint8_t(k + 1);
  for (int k = 0; k < 64; ++k) {
    // The source bits of output bit k, counted from 0. For k = 0, j is 57, which is byte 7 under
    // mask 0x40, so the ip[7] entries whose value has that bit gain bit 63.
    int j = kIP[k] - 1, f = fpPerm[k] - 1;
    for (int v = 0; v < 256; ++v) {
      if (v & (0x80 >> (j % 8))) t.ip[j / 8][v] |= uint64_t(1) << (63 - k);
      if (v & (0x80 >> (f % 8))) t.fp[f / 8][v] |= uint64_t(1) << (63 - k);
    }
  }
  for (int i = 0; i < 8; ++i)
    for (int v = 0; v < 64; ++v) {
      // The outer two bits choose the row and the middle four the column: v = 37, binary 100101,
      // gives row 3 and column 2, where the first box holds 8.
      int row = ((v >> 4) & 2) | (v & 1), col = (v >> 1) & 0xF;
      uint32_t s = uint32_t(kSBox[i][row][col]) << (28 - 4 * i);
      // Applies P to the box's four bits while the table is built. The 8 from the first box is bit
      // 1 of s; kP has 1 at index 8, so out is 0x00800000.
      uint32_t out = 0;
      for (int k = 0; k < 32; ++k)
        if (s & (uint32_t(1) << (32 - kP[k]))) out |= uint32_t(1) << (31 - k);
      t.sp[i][v] = out;
    }
  return t;
}

constexpr DesTables kDes = MakeDesTables();

inline uint64_t Permute(const uint64_t (&table)[8][256], uint64_t x) {
  uint64_t r = 0;
  // Each table sets different output bits, so OR joins them without loss.
  for (int i = 0; i < 8; ++i) r |= table[i][(x >> (56 - 8 * i)) & 0xFF];
  return r;
}

inline uint32_t Feistel(uint32_t r, const uint8_t* k) {
  // The rotations stand in for the expansion E: turning r right by 27 leaves bits 32, 1, 2, 3, 4
  // and 5 in the low six. Each further box turns four bits less, so neighbours share two bits. The
  // subkey bytes hold six bits each, which keeps the index below 64.
  return kDes.sp[0][(RotateRight32(r, 27) & 0x3F) ^ k[0]] ^ kDes.sp[1][(RotateRight32(r, 23) & 0x3F) ^ k[1]] ^
         kDes.sp[2][(RotateRight32(r, 19) & 0x3F) ^ k[2]] ^ kDes.sp[3][(RotateRight32(r, 15) & 0x3F) ^ k[3]] ^
         kDes.sp[4][(RotateRight32(r, 11) & 0x3F) ^ k[4]] ^ kDes.sp[5][(RotateRight32(r, 7) & 0x3F) ^ k[5]] ^
         kDes.sp[6][(RotateRight32(r, 3) & 0x3F) ^ k[6]] ^ kDes.sp[7][(RotateRight32(r, 31) & 0x3F) ^ k[7]];
}

}  // namespace

// The 256 bytes are two schedules, one per direction, of 16 subkeys at 8 bytes each.
const TCipherInfo TCipher_1DES::Info = {8, 256, {64, 64, 0}};
const TCipherInfo TCipher_3DES::Info = {8, 768, {192, 128, 64}};

// Writes 128 bytes of subkeys, one S-box input per byte. With decrypt set they are stored in
// reverse order, so the same DesRounds loop serves both directions.
void TCipher_1DES::MakeSubkeys(const uint8_t* key8, uint8_t* subkeys, bool decrypt) {
  uint64_t key = ReadUInt64BE(key8, 0);
  uint64_t cd = 0;  // 56 bits, C in the upper 28
  for (int k = 0; k < 56; ++k)
    if (key & (uint64_t(1) << (64 - kPC1[k]))) cd |= uint64_t(1) << (55 - k);
  uint32_t c = uint32_t(cd >> 28), d = uint32_t(cd & 0xFFFFFFF);
  for (int round = 0; round < 16; ++round) {
    // The rotations build up from round to round, so the subkeys are derived in forward order even
    // for decryption; only the slot they go to changes.
    for (int s = 0; s < kShifts[round]; ++s) {
      // A 28-bit rotation in a 32-bit word: the top bit comes back at the bottom, and the mask
      // drops the copy that moved to bit 28.
      c = ((c << 1) | (c >> 27)) & 0xFFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0xFFFFFFF;
    }
    uint64_t both = (uint64_t(c) << 28) | d;
    uint8_t* out = subkeys + 8 * (decrypt ? 15 - round : round);
    // The bits are ORed in below, so what the context held before must be cleared.
    std::memset(out, 0, 8);
    for (int k = 0; k < 48; ++k)
      if (both & (uint64_t(1) << (56 - kPC2[k]))) out[k / 6] |= uint8_t(1 << (5 - k % 6));
  }
  cd = 0;
  c = d = 0;
}

namespace {
// The 16 rounds on the permuted halves; leaves them swapped as the final
// permutation expects, which is also the next DES's input after IP.
inline void DesRounds(const uint8_t* subkeys, uint32_t& l, uint32_t& r) {
  for (int round = 0; round < 16; ++round) {
    uint32_t t = l ^ Feistel(r, subkeys + 8 * round);
    l = r;
    r = t;
  }
  uint32_t t = l;
  l = r;
  r = t;
}

// Triple DES: the final and initial permutations between the three
// stages cancel, so only the outer ones run.
inline void Des3Block(const uint8_t* k1, const uint8_t* k2, const uint8_t* k3, uint8_t* block) {
  uint64_t x = Permute(kDes.ip, ReadUInt64BE(block, 0));
  // The left half is the upper 32 bits, matching how the halves are joined again before the final
  // permutation.
  uint32_t l = uint32_t(x >> 32), r = uint32_t(x);
  DesRounds(k1, l, r);
  DesRounds(k2, l, r);
  DesRounds(k3, l, r);
  WriteUInt64BE(Permute(kDes.fp, (uint64_t(l) << 32) | r), block, 0);
}
}  // namespace

void TCipher_1DES::DesBlock(const uint8_t* subkeys, uint8_t* block) {
  uint64_t x = Permute(kDes.ip, ReadUInt64BE(block, 0));
  uint32_t l = uint32_t(x >> 32), r = uint32_t(x);
  DesRounds(subkeys, l, r);
  WriteUInt64BE(Permute(kDes.fp, (uint64_t(l) << 32) | r), block, 0);
}

void TCipher_1DES::InitKey(const uint8_t* key, uint32_t length, const uint8_t* iv) {
  CheckKeySize(length);
  MakeSubkeys(key, Context(), false);
  // The decryption schedule starts at byte 128, where DecryptBlock expects it.
  MakeSubkeys(key, Context() + 128, true);
  SetupIV(iv);
}

void TCipher_1DES::EncryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t) {
  DesBlock(Context(), buffer + 4 * size_t(wordIndex));
}

void TCipher_1DES::DecryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t) {
  DesBlock(Context() + 128, buffer + 4 * size_t(wordIndex));
}

// Context: E(K1), D(K2), E(K3) for encryption, then D(K3), E(K2), D(K1).
void TCipher_3DES::InitKey(const uint8_t* key, uint32_t length, const uint8_t* iv) {
  CheckKeySize(length);
  const uint8_t* k1 = key;
  const uint8_t* k2 = key + 8;
  // A 16-byte key has no third part, so K1 serves again as K3.
  const uint8_t* k3 = length == 24 ? key + 16 : key;
  uint8_t* ctx = Context();
  MakeSubkeys(k1, ctx, false);
  // The middle stage runs backwards. When all three keys are equal the first two stages cancel,
  // and the result is that of single DES.
  MakeSubkeys(k2, ctx + 128, true);
  MakeSubkeys(k3, ctx + 256, false);
  // Decryption undoes the stages last to first, each with the opposite direction.
  MakeSubkeys(k3, ctx + 384, true);
  MakeSubkeys(k2, ctx + 512, false);
  MakeSubkeys(k1, ctx + 640, true);
  SetupIV(iv);
}

void TCipher_3DES::EncryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t) {
  Des3Block(Context(), Context() + 128, Context() + 256, buffer + 4 * size_t(wordIndex));
}

void TCipher_3DES::DecryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t) {
  Des3Block(Context() + 384, Context() + 512, Context() + 640, buffer + 4 * size_t(wordIndex));
}

}  // namespace kw
