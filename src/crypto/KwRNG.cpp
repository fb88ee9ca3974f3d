/*
 * Produces random bytes in two steps: the virtual Generate fills the buffer from the generator's
 * state, then Whiten enciphers it with a Blowfish key drawn at construction. Seed sets that state
 * from caller bytes, from clock and system entropy, or from a fixed word, and whitens it too.
 * TJtRandom keeps a 32-bit state, while TJtRandomLFSR replaces it with a byte pool and a step
 * table that InitGenerator must build before Generate runs. Seed and Random take the same lock.
 */
#include "crypto/KwRNG.h"

#include <time.h>

#include <cstring>
#include <iterator>

#include "crypto/KwCipher.h"
#include "crypto/KwRNG.Utils.h"

namespace kw {

namespace {

constexpr uint32_t kSeedWord = 0x5D3A9F17u;

// Register sizes (bits) and feedback bytes, sorted by size.
struct RegisterEntry {
  uint16_t bits;
  uint8_t feedback;
  uint8_t zero;
};
constexpr RegisterEntry kRegisters[34] = {
    {32, 0xF5, 0},   {40, 0xB1, 0},   {48, 0xA5, 0},   {56, 0xC9, 0},   {64, 0xD8, 0},   {72, 0x9B, 0},
    {88, 0xB8, 0},   {104, 0xE3, 0},  {120, 0xE7, 0},  {128, 0xE1, 0},  {136, 0xF3, 0},  {152, 0xAD, 0},
    {160, 0xCB, 0},  {176, 0x8D, 0},  {200, 0xA9, 0},  {240, 0xC5, 0},  {256, 0xA1, 0},  {288, 0xD1, 0},
    {320, 0xB5, 0},  {384, 0xEB, 0},  {448, 0xC3, 0},  {512, 0xCD, 0},  {576, 0x9D, 0},  {640, 0xE9, 0},
    {768, 0xAB, 0},  {896, 0xD3, 0},  {1024, 0xB3, 0}, {1152, 0xF9, 0}, {1280, 0x99, 0}, {1408, 0xC7, 0},
    {1536, 0xDB, 0}, {1664, 0xBD, 0}, {1792, 0x8B, 0}, {2032, 0xA3, 0}};

uint32_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The cast keeps the low 32 bits, so the value wraps after about 49.7 days; it only feeds
  // seeding.
  return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

// The bit order is mirrored: 0xE1 (11100001) becomes 0x87 (10000111).
uint8_t ReverseByte(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) r |= uint8_t(0x80 >> i);
  return r;
}

}  // namespace

// ---- TJtRandom ----

TJtRandom::TJtRandom(NoInit) : cipher_(std::make_unique<TCipher_Blowfish>()), seedWord_(kSeedWord) {
  // The whitening key and IV come from the system's CSPRNG.
  cipher_->GenerateKey();
  cipher_->GenerateIV();
}

// The NoInit constructor sets up the cipher alone, so TJtRandomLFSR can build on it without
// running this seeding first.
TJtRandom::TJtRandom() : TJtRandom(NoInit{}) {
  TJtRandom::InitGenerator();
  TJtRandom::Seed(nullptr, 0, -1);
}

TJtRandom::~TJtRandom() { SecureWipe(&state_, sizeof state_); }

void TJtRandom::InitGenerator() { registerSize_ = 32; }

void TJtRandom::Whiten(uint8_t* buffer, uint32_t count) { cipher_->EncryptAndReset(buffer, count); }

void TJtRandom::Seed(const void* buffer, uint32_t offset, int32_t count) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (count > 0 && buffer != nullptr) {
    state_ = 0;
    auto* p = static_cast<const uint8_t*>(buffer) + offset;
    // Every fourth byte lands on the same position and is added with carry: 01 02 00 00 03 gives
    // 0x204.
    for (int32_t k = 0; k < count; ++k) state_ += uint32_t(p[k]) << (8 * (k % 4));
  } else if (count < 0) {
    uint32_t fresh = 0;
    OsRandomBytes(&fresh, sizeof fresh);
    state_ = (MonotonicMs() + byteCounter_ + 1) ^ fresh;
  } else {
    state_ = seedWord_;
  }
  uint8_t bytes[4];
  WriteUInt32(state_, bytes, 0);
  Whiten(bytes, 4);
  state_ = ReadUInt32(bytes, 0);
}

void TJtRandom::Generate(void* buffer, int32_t count) {
  // MixWithLcg takes the old bytes in, so clearing them makes the output depend on state_ alone.
  std::memset(buffer, 0, size_t(count));
  state_ = MixWithLcg(state_, buffer, uint32_t(count));
}

void TJtRandom::Random(void* buffer, int32_t count) {
  if (count < 1 || buffer == nullptr) return;
  // Generate is virtual, so this lock guards the pool and position of TJtRandomLFSR as well.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Generate(buffer, count);
  Whiten(static_cast<uint8_t*>(buffer), uint32_t(count));
  byteCounter_ += uint32_t(count);
}

void TJtRandom::SeedFromBytes(const std::vector<uint8_t>& bytes) {
  Seed(bytes.data(), 0, int32_t(bytes.size()));
}

void TJtRandom::SeedFromStream(std::istream& stream) {
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  SeedFromBytes(bytes);
  SecureWipe(bytes.data(), bytes.size());
}

void TJtRandom::RandomBytes(std::vector<uint8_t>& bytes, uint32_t offset, int32_t count) {
  if (count < 1) return;
  // The sum is formed in size_t so it cannot wrap at 32 bits. The vector grows when needed and
  // never shrinks: size 4, offset 6 and count 4 make it 10.
  if (size_t(offset) + size_t(count) > bytes.size()) bytes.resize(size_t(offset) + size_t(count));
  Random(bytes.data() + offset, count);
}

// ---- TJtRandomLFSR ----

TJtRandomLFSR::TJtRandomLFSR() : TJtRandom(NoInit{}) {
  registerSize_ = 0;
  TJtRandomLFSR::InitGenerator();
  TJtRandomLFSR::Seed(nullptr, 0, -1);
}

TJtRandomLFSR::~TJtRandomLFSR() {
  TJtRandomLFSR::Seed(nullptr, 0, 0);
  SecureWipe(pool_, sizeof pool_);
}

void TJtRandomLFSR::InitGenerator() {
  if (registerSize_ == 128) return;
  int selected = 0;
  // The search runs down from the largest size, so the table must stay in ascending order for the
  // first fit to be the largest one.
  for (int i = 33; i >= 0; --i)
    if (kRegisters[i].bits <= 128) {
      selected = i;
      break;
    }
  registerSize_ = kRegisters[selected].bits;
  registerBytesMinus1_ = registerSize_ / 8 - 1;
  uint8_t r = ReverseByte(kRegisters[selected].feedback);
  // Entry v is the carry-less product of v and r, the effect of eight single-bit steps at once.
  // With r = 0x87, entry 0x01 is 0x0087 and entry 0x80 is 0x4380.
  for (uint32_t v = 0; v < 256; ++v) {
    uint16_t acc = 0;
    uint8_t x = uint8_t(v);
    for (int step = 0; step < 8; ++step) {
      acc = uint16_t(acc << 1);
      if (x & 0x80) acc ^= r;
      x = uint8_t(x << 1);
    }
    stepTable_[v] = acc;
  }
  TJtRandomLFSR::Seed(nullptr, 0, 0);
}

void TJtRandomLFSR::Seed(const void* buffer, uint32_t offset, int32_t count) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  position_ = 0;
  // Seed bytes fold into the register's 16 bytes, the part Generate reads: byte 16 is added to
  // byte 0 modulo 256.
  uint32_t fold = registerSize_ / 8;
  if (count > 0 && buffer != nullptr) {
    std::memset(pool_, 0, sizeof pool_);
    auto* p = static_cast<const uint8_t*>(buffer) + offset;
    for (int32_t k = 0; k < count; ++k) pool_[uint32_t(k) % fold] = uint8_t(pool_[uint32_t(k) % fold] + p[k]);
  } else if (count < 0) {
    // The pool is not cleared on this path, so its earlier contents also enter the new state.
    MixWithLcg(MonotonicMs() + byteCounter_ + 1, pool_, sizeof pool_);
    // Clock seeding also folds in fresh bytes of the system's CSPRNG.
    uint8_t fresh[32];
    OsRandomBytes(fresh, sizeof fresh);
    XorBuffer(pool_, 0, fresh, sizeof fresh);
    SecureWipe(fresh, sizeof fresh);
  } else {
    std::memset(pool_, 0, sizeof pool_);
  }
  MixWithLcg(seedWord_, pool_, sizeof pool_);
  Whiten(pool_, sizeof pool_);
}

void TJtRandomLFSR::Generate(void* buffer, int32_t count) {
  auto* dest = static_cast<uint8_t*>(buffer);
  uint32_t size = registerBytesMinus1_ + 1;
  // The buffer fills from its end. The byte at position_ is output and also picks the table entry,
  // whose low half replaces it and whose high half is xored into the byte before, cyclically:
  // before 0 comes 15. position_ persists, so the next call continues the sequence.
  for (int32_t n = count - 1; n >= 0; --n) {
    uint8_t c = pool_[position_];
    dest[n] = c;
    uint16_t s = stepTable_[c];
    pool_[position_] = uint8_t(s);
    uint32_t prev = (position_ + size - 1) % size;
    pool_[prev] ^= uint8_t(s >> 8);
    position_ = (position_ + 1) % size;
  }
}

}  // namespace kw
