/*
 * Runs a block cipher in ECB, CBC, CTR or GCM mode, with the key schedule and single-block
 * transforms left to the derived cipher. A key counts as set once SetupIV has run, and the encrypt
 * and decrypt calls refuse to work before that. They move the data to the destination, and Crypt
 * then transforms it there in the current mode. CBC chains through feedback_ while CTR and GCM
 * count in iv_, so position carries over between calls and one object cannot serve two messages at
 * once. GCM also needs the GHASH table, rebuilt on each key setup or switch to that mode.
 */
#include "crypto/KwSymmetricAlgorithm.h"

#include <atomic>
#include <cstring>
#include <string>

#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "crypto/KwCryptoConsts.h"
#include "crypto/KwCryptoHw.h"
#include "crypto/KwRNG.Utils.h"

namespace kw {

namespace {
// The switch is read when a GHASH table is built, so a change reaches an existing GCM object only
// at its next key setup or switch to GCM.
std::atomic<bool> gHardwareEnabled{true};

[[noreturn]] void Raise(const char* message) { throw Exception(std::string(message)); }

// The carry runs from the last byte towards the first and stops at a byte that does not wrap: 00
// FF becomes 01 00, and all FF becomes all zero.
inline void IncrementBE(uint8_t* counter, uint32_t size) {
  for (uint32_t i = size; i-- > 0;)
    if (++counter[i] != 0) break;
}
// Only the last four bytes count, as GCM defines: FF FF FF FF becomes zero without a carry into
// the first twelve.
inline void Increment32(uint8_t* block16) {
  WriteUInt32BE(ReadUInt32BE(block16, 12) + 1, block16, 12);
}
constexpr size_t kAlign = 64;
// The mask relies on kAlign being a power of two: 16 gives 64 and 65 gives 128.
inline size_t RoundUp(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }
}  // namespace

bool CryptoHardwareAvailable() { return crypto_hw::CpuHasAesClmul(); }
void SetCryptoHardwareEnabled(bool enabled) { gHardwareEnabled = enabled; }
bool CryptoHardwareEnabled() { return gHardwareEnabled && crypto_hw::CpuHasAesClmul(); }

// The range check comes first, so the unsigned subtraction cannot wrap, and a SkipSize of 0 never
// reaches the modulo. With 128 to 256 in steps of 64, 192 is legal and 200 is not, as 72 % 64
// leaves 8.
bool TKeySizes::IsLegal(uint32_t bits) const {
  if (bits < MinSize || bits > MaxSize) return false;
  if (SkipSize == 0) return bits == MinSize;
  return (bits - MinSize) % SkipSize == 0;
}

TSymmetricAlgorithm::TSymmetricAlgorithm(const TCipherInfo& info)
    : keySizes_(info.KeySizes),
      wordsPerBlock_(info.BlockSize / 4),
      blockSize_(info.BlockSize),
      contextSize_(info.ContextSize),
      keySize_(info.KeySizes.MaxSize / 8) {
  size_t b = RoundUp(blockSize_);
  // One allocation holds it all: spare bytes for alignment, five block slots, the cipher context,
  // 16 table entries and 8 powers of 16 bytes each. With 16-byte blocks a slot takes 64 bytes, so
  // the context starts 320 bytes after the aligned base. The member pointers point into storage_,
  // which must therefore not be resized later.
  size_t total = kAlign + 5 * b + RoundUp(contextSize_) + 16 * 16 + 8 * 16;
  storage_.assign(total, 0);
  uintptr_t base = reinterpret_cast<uintptr_t>(storage_.data());
  // A base 16 bytes past a boundary moves up by 48; the outer modulo turns a shift of 64 into 0
  // when the base is already aligned.
  uint8_t* p = storage_.data() + ((kAlign - base % kAlign) % kAlign);
  scratch_ = p;
  feedback_ = p + b;
  iv_ = p + 2 * b;
  tag_ = p + 3 * b;
  ghashAcc_ = p + 4 * b;
  context_ = p + 5 * b;
  uint8_t* after = context_ + RoundUp(contextSize_);
  ghashTable_ = reinterpret_cast<uint64_t*>(after);
  ghashPowers_ = after + 16 * 16;
}

TSymmetricAlgorithm::~TSymmetricAlgorithm() { SecureWipe(storage_.data(), storage_.size()); }

void TSymmetricAlgorithm::Reset() {
  // Only feedback_ goes back to the IV. CTR and GCM advance iv_ itself, so this does not rewind
  // them.
  if (std::memcmp(iv_, feedback_, blockSize_) != 0) std::memcpy(feedback_, iv_, blockSize_);
}

void TSymmetricAlgorithm::EncryptBlock(uint8_t*, uint32_t, uint32_t) {}
void TSymmetricAlgorithm::DecryptBlock(uint8_t*, uint32_t, uint32_t) {}
void TSymmetricAlgorithm::InitKey(const uint8_t*, uint32_t, const uint8_t*) {}

// Wipes key-dependent memory and the IV, but leaves the mode, keySize_ and the expected tag. The
// lengths must match the layout made in the constructor.
void TSymmetricAlgorithm::Burn() {
  keySet_ = false;
  SecureWipe(iv_, blockSize_);
  SecureWipe(feedback_, blockSize_);
  SecureWipe(scratch_, blockSize_);
  SecureWipe(tag_, blockSize_);
  SecureWipe(ghashAcc_, blockSize_);
  SecureWipe(context_, contextSize_);
  SecureWipe(ghashTable_, 16 * 16);
  SecureWipe(ghashPowers_, 8 * 16);
}

void TSymmetricAlgorithm::GenerateIV() {
  std::vector<uint8_t> iv(blockSize_);
  OsRandomBytes(iv.data(), iv.size());
  SetIV(iv);
}

// keySize_ starts as the largest legal size and then follows the length last given to SetKey, so a
// repeated call keeps that length.
void TSymmetricAlgorithm::GenerateKey() {
  std::vector<uint8_t> key(keySize_);
  OsRandomBytes(key.data(), key.size());
  SetKey(key);
  SecureWipe(key.data(), key.size());
}

void TSymmetricAlgorithm::SetKey(const uint8_t* key, uint32_t length) {
  keySize_ = length;
  InitKey(key, length, iv_);
}

// The old key is destroyed before the new length is judged, so a rejected length leaves the object
// without a key. length is in bytes, the legal sizes in bits.
void TSymmetricAlgorithm::CheckKeySize(uint32_t length) {
  keySet_ = false;
  Burn();
  if (!keySizes_.IsLegal(length * 8))
    throw Exception(Format(crypto_msg::sInvalidKeySize,
                           {ClassName(), int(keySizes_.MinSize / 8), int(keySizes_.MaxSize / 8)}));
}

void TSymmetricAlgorithm::SetupIV(const uint8_t* iv) {
  if (iv == nullptr) {
    std::memset(iv_, 0, blockSize_);
    // Without an IV, the enciphered zero block becomes the IV, so the key schedule must be
    // complete by now.
    EncryptBlock(iv_, 0, 0);
  } else if (iv != iv_) {
    std::memmove(iv_, iv, blockSize_);
  }
  std::memcpy(feedback_, iv_, blockSize_);
  // This must precede InitGHashTable, which raises an exception while no key is set.
  keySet_ = true;
  if (mode_ == cmGCM) InitGHashTable();
}

void TSymmetricAlgorithm::SetIVRange(const uint8_t* buffer, uint32_t offset, uint32_t count) {
  if (GetBlockSize() == 1 && count == 0) return;
  if (count == 0 || count > blockSize_ || buffer == nullptr) Raise(crypto_msg::sInvalidIV);
  const uint8_t* src = buffer + offset;
  if (mode_ != cmGCM) {
    std::memmove(iv_, src, count);
    std::memcpy(feedback_, iv_, blockSize_);
    return;
  }
  // A 12-byte IV becomes the starting counter block directly, followed by the 32-bit number 1, and
  // needs no key.
  if (count == 12) {
    std::memcpy(iv_, src, 12);
    WriteUInt32BE(1, iv_, 12);
  } else {
    // Other lengths are hashed with GHASH, whose table depends on the key. An 8-byte IV gives one
    // zero-padded block, then a block ending in its length in bits, 64.
    CheckKeySet();
    uint8_t acc[16] = {};
    size_t whole = count / 16;
    GHashBlocks(acc, src, whole);
    uint32_t rest = count % 16;
    if (rest > 0) {
      uint8_t last[16] = {};
      std::memcpy(last, src + whole * 16, rest);
      GHashBlocks(acc, last, 1);
    }
    uint8_t lengths[16] = {};
    WriteUInt64BE(uint64_t(count) * 8, lengths, 8);
    GHashBlocks(acc, lengths, 1);
    std::memcpy(iv_, acc, 16);
  }
  std::memcpy(feedback_, iv_, blockSize_);
}

void TSymmetricAlgorithm::SetMode(TCipherMode mode) {
  if (mode == mode_) return;
  if (mode == cmGCM) {
    // Checked before mode_ changes, so a refused switch leaves the old mode in force.
    if (blockSize_ != 16) Raise(crypto_msg::sGcmBlockSize);
    mode_ = mode;
    // Without a key the table has to wait; SetupIV builds it later.
    if (keySet_) InitGHashTable();
    return;
  }
  mode_ = mode;
}

void TSymmetricAlgorithm::ClearIV() {
  std::memset(iv_, 0, blockSize_);
  std::memset(feedback_, 0, blockSize_);
  std::memset(tag_, 0, blockSize_);
  std::memset(ghashAcc_, 0, blockSize_);
}

void TSymmetricAlgorithm::CheckKeySet() const {
  if (!keySet_) throw Exception(Format(crypto_msg::sNotInitialized, {ClassName()}));
}

void TSymmetricAlgorithm::EncryptBuffer(const uint8_t* source, uint8_t* destination, uint32_t count) {
  CheckKeySet();
  // An empty GCM message still has a tag.
  if (count == 0 && mode_ != cmGCM) return;
  if (source != destination && count > 0) std::memmove(destination, source, count);
  Crypt(destination, count, true);
}

void TSymmetricAlgorithm::DecryptBuffer(const uint8_t* source, uint8_t* destination, uint32_t count) {
  CheckKeySet();
  if (count == 0 && mode_ != cmGCM) return;
  if (source != destination && count > 0) std::memmove(destination, source, count);
  Crypt(destination, count, false);
}

void TSymmetricAlgorithm::EncryptBytes(const uint8_t* source, uint32_t srcOffset, uint32_t dataSize,
                                       uint8_t* dest, uint32_t dstOffset) {
  EncryptBuffer(source + srcOffset, dest + dstOffset, dataSize);
}

void TSymmetricAlgorithm::DecryptBytes(const uint8_t* source, uint32_t srcOffset, uint32_t dataSize,
                                       uint8_t* dest, uint32_t dstOffset) {
  DecryptBuffer(source + srcOffset, dest + dstOffset, dataSize);
}

void TSymmetricAlgorithm::EncryptAndReset(uint8_t* buffer, uint32_t count) {
  EncryptBuffer(buffer, buffer, count);
  Reset();
}

std::vector<uint8_t> TSymmetricAlgorithm::GetTag() const {
  if (mode_ != cmGCM) Raise(crypto_msg::sGcmModeRequired);
  return std::vector<uint8_t>(tag_, tag_ + blockSize_);
}

// An empty or null tag clears the expected one, after which GCM decryption fails, since it demands
// exactly 16 bytes.
void TSymmetricAlgorithm::SetTagRange(const uint8_t* buffer, uint32_t offset, int32_t count) {
  if (count <= 0 || buffer == nullptr)
    expectedTag_.clear();
  else
    expectedTag_.assign(buffer + offset, buffer + offset + count);
}

// No new object is made: the result is this object with transform_ redirected, so a later
// CreateDecryptor also turns an encryptor obtained earlier into a decryptor.
ICryptoTransform* TSymmetricAlgorithm::CreateEncryptor() {
  transform_ = &TSymmetricAlgorithm::EncryptBytes;
  return this;
}

ICryptoTransform* TSymmetricAlgorithm::CreateDecryptor() {
  transform_ = &TSymmetricAlgorithm::DecryptBytes;
  return this;
}

void TSymmetricAlgorithm::TransformInPlace(uint8_t* buffer, uint32_t offset, uint32_t count) {
  (this->*transform_)(buffer, offset, count, buffer, offset);
}

uint32_t TSymmetricAlgorithm::TransformBlock(const uint8_t* input, uint32_t inputOffset, uint32_t count,
                                             uint8_t* output, uint32_t outputOffset) {
  (this->*transform_)(input, inputOffset, count, output, outputOffset);
  return count;
}

void TSymmetricAlgorithm::TransformInPlace2(uint8_t* buffer, uint32_t offset, uint32_t count) {
  TransformInPlace(buffer, offset, count);
}

// ---- modes ----

void TSymmetricAlgorithm::Crypt(uint8_t* data, uint32_t count, bool encrypt) {
  switch (mode_) {
    case cmECB: CryptEcb(data, count, encrypt); break;
    case cmCBC: CryptCbc(data, count, encrypt); break;
    case cmCTR: CryptCtr(data, count); break;
    case cmGCM: CryptGcm(data, count, encrypt); break;
  }
}

void TSymmetricAlgorithm::CryptEcb(uint8_t* data, uint32_t count, bool encrypt) {
  uint32_t b = blockSize_;
  uint32_t rest = count % b;
  // A block cipher cannot give back a partial block it enciphered whole:
  // only a stream cipher (block size 1) may end in one.
  if (rest != 0 && GetBlockSize() != 1)
    Raise(crypto_msg::sEcbWholeBlocks);
  size_t blocks = count / b;
  if (blocks > 0) {
    if (encrypt)
      EncryptBlocksEcb(data, blocks);
    else
      DecryptBlocksEcb(data, blocks);
  }
  if (rest > 0) {
    uint8_t* tail = data + blocks * b;
    // The partial block is worked on in scratch_, so bytes past the caller's count stay untouched.
    // EncryptBlock serves both directions here.
    std::memcpy(scratch_, tail, rest);
    EncryptBlock(scratch_, 0, rest);
    std::memcpy(tail, scratch_, rest);
  }
}

void TSymmetricAlgorithm::CryptCbc(uint8_t* data, uint32_t count, bool encrypt) {
  uint32_t b = blockSize_;
  size_t blocks = count / b;
  uint32_t rest = count % b;
  if (blocks > 0) {
    if (encrypt)
      EncryptBlocksCbc(data, blocks, feedback_);
    else
      DecryptBlocksCbc(data, blocks, feedback_);
  }
  if (rest > 0) {
    uint8_t* tail = data + blocks * b;
    // A partial block is xored with the enciphered feedback, so the length stays the same and both
    // directions run the same steps. With 16-byte blocks, 20 bytes make one chained block and a
    // 4-byte tail.
    std::memcpy(scratch_, feedback_, b);
    EncryptBlock(scratch_, 0, rest);
    for (uint32_t i = 0; i < rest; ++i) tail[i] ^= scratch_[i];
    // The new feedback depends on the old one and not on the data, so encryption and decryption
    // stay in step.
    for (uint32_t i = 0; i < b; ++i) feedback_[i] ^= scratch_[i];
  }
}

void TSymmetricAlgorithm::CryptCtr(uint8_t* data, uint32_t count) {
  uint32_t b = blockSize_;
  size_t blocks = count / b;
  uint32_t rest = count % b;
  if (blocks > 0) XorKeyStreamCtr(data, blocks, iv_, false);
  if (rest > 0) {
    uint8_t* tail = data + blocks * b;
    std::memcpy(scratch_, iv_, b);
    EncryptBlock(scratch_, 0, rest);
    for (uint32_t i = 0; i < rest; ++i) tail[i] ^= scratch_[i];
    // A tail uses up a whole counter value and the rest of its key stream is dropped. Splitting a
    // message off a block boundary therefore gives other output than one call.
    IncrementBE(iv_, b);
  }
}

void TSymmetricAlgorithm::CryptGcm(uint8_t* data, uint32_t count, bool encrypt) {
  // tag := E(J0); the hash covers the ciphertext, so decryption checks the
  // tag before it deciphers anything: a forged message releases nothing.
  std::memcpy(tag_, iv_, 16);
  // iv_ must still hold the starting counter block here. The ciphering below advances it, so the
  // IV has to be set anew for the next message.
  EncryptBlock(tag_, 0, 0);
  // Each call is a complete message with its own tag; data cannot be fed in several calls.
  std::memset(ghashAcc_, 0, 16);
  size_t blocks = count / 16;
  uint32_t rest = count % 16;
  uint8_t* tail = data + blocks * 16;

  auto hashCiphertext = [&]() {
    GHashBlocks(ghashAcc_, data, blocks);
    if (rest > 0) {
      uint8_t last[16] = {};
      std::memcpy(last, tail, rest);
      GHashBlocks(ghashAcc_, last, 1);
    }
    uint8_t lengths[16] = {};
    // The first eight bytes stay zero because no additional data is authenticated; the last eight
    // hold the ciphertext length in bits, 160 for 20 bytes. The cast keeps the product from
    // wrapping at 32 bits.
    WriteUInt64BE(uint64_t(count) * 8, lengths, 8);
    GHashBlocks(ghashAcc_, lengths, 1);
    for (int i = 0; i < 16; ++i) tag_[i] ^= ghashAcc_[i];
  };
  auto cipher = [&]() {
    if (blocks > 0) XorKeyStreamCtr(data, blocks, iv_, true);
    if (rest > 0) {
      Increment32(iv_);
      std::memcpy(scratch_, iv_, 16);
      EncryptBlock(scratch_, 0, 0);
      for (uint32_t i = 0; i < rest; ++i) tail[i] ^= scratch_[i];
    }
  };

  if (encrypt) {
    // The combined engine enciphers and hashes in one pass. When it returns false it must have
    // left data, iv_ and ghashAcc_ unchanged, because the two-pass path below starts from them.
    if (useClmul_ && blocks > 0 && EncryptBlocksGcm(data, blocks, iv_, ghashAcc_, ghashPowers_)) {
      // Whole blocks done and hashed; the tail and the lengths remain.
      if (rest > 0) {
        Increment32(iv_);
        std::memcpy(scratch_, iv_, 16);
        EncryptBlock(scratch_, 0, 0);
        for (uint32_t i = 0; i < rest; ++i) tail[i] ^= scratch_[i];
        uint8_t last[16] = {};
        std::memcpy(last, tail, rest);
        GHashBlocks(ghashAcc_, last, 1);
      }
      uint8_t lengths[16] = {};
      WriteUInt64BE(uint64_t(count) * 8, lengths, 8);
      GHashBlocks(ghashAcc_, lengths, 1);
      for (int i = 0; i < 16; ++i) tag_[i] ^= ghashAcc_[i];
      return;
    }
    cipher();
    hashCiphertext();
    return;
  }
  hashCiphertext();
  bool ok = expectedTag_.size() == 16 && ConstantTimeEquals(expectedTag_.data(), tag_, 16);
  if (!ok) {
    // The computed tag is wiped so that GetTag cannot hand out the matching tag of a rejected
    // message.
    SecureWipe(tag_, 16);
    SecureWipe(ghashAcc_, 16);
    Raise(crypto_msg::sEncryptedDataCorrupt);
  }
  cipher();
}

// ---- default block engines ----

void TSymmetricAlgorithm::EncryptBlocksEcb(uint8_t* data, size_t blocks) {
  for (size_t i = 0; i < blocks; ++i) EncryptBlock(data + i * blockSize_, 0, 0);
}

void TSymmetricAlgorithm::DecryptBlocksEcb(uint8_t* data, size_t blocks) {
  for (size_t i = 0; i < blocks; ++i) DecryptBlock(data + i * blockSize_, 0, 0);
}

void TSymmetricAlgorithm::EncryptBlocksCbc(uint8_t* data, size_t blocks, uint8_t* feedback) {
  uint32_t b = blockSize_;
  // prev points at the ciphertext just written, which saves a copy per block; only the last one is
  // stored as feedback.
  const uint8_t* prev = feedback;
  for (size_t i = 0; i < blocks; ++i) {
    uint8_t* block = data + i * b;
    for (uint32_t k = 0; k < b; ++k) block[k] ^= prev[k];
    EncryptBlock(block, 0, 0);
    prev = block;
  }
  std::memcpy(feedback, prev, b);
}

void TSymmetricAlgorithm::DecryptBlocksCbc(uint8_t* data, size_t blocks, uint8_t* feedback) {
  uint32_t b = blockSize_;
  for (size_t i = 0; i < blocks; ++i) {
    uint8_t* block = data + i * b;
    // Decryption overwrites the block in place, so its ciphertext is saved first as the next
    // block's feedback.
    std::memcpy(scratch_, block, b);
    DecryptBlock(block, 0, 0);
    for (uint32_t k = 0; k < b; ++k) block[k] ^= feedback[k];
    std::memcpy(feedback, scratch_, b);
  }
}

void TSymmetricAlgorithm::XorKeyStreamCtr(uint8_t* data, size_t blocks, uint8_t* counter, bool gcm) {
  uint32_t b = blockSize_;
  for (size_t i = 0; i < blocks; ++i) {
    // GCM steps before use because the starting block is reserved for the tag; CTR steps after
    // use. On return the counter is the last one used in GCM and the next unused one in CTR.
    if (gcm) Increment32(counter);
    std::memcpy(scratch_, counter, b);
    EncryptBlock(scratch_, 0, 0);
    XorBuffer(data + i * b, 0, scratch_, b);
    if (!gcm) IncrementBE(counter, b);
  }
}

// False tells CryptGcm to encipher and hash in separate passes.
bool TSymmetricAlgorithm::EncryptBlocksGcm(uint8_t*, size_t, uint8_t*, uint8_t*, const uint8_t*) { return false; }

// ---- GHASH ----

namespace {
constexpr uint64_t kLast4[16] = {0x0000, 0x1c20, 0x3840, 0x2460, 0x7080, 0x6ca0, 0x48c0, 0x54e0,
                                 0xe100, 0xfd20, 0xd940, 0xc560, 0x9180, 0x8da0, 0xa9c0, 0xb5e0};
}  // namespace

void TSymmetricAlgorithm::InitGHashTable() {
  CheckKeySet();
  uint8_t h[16] = {};
  EncryptBlock(h, 0, 0);
  // Entry i holds the high half at [2i] and the low half at [2i + 1].
  uint64_t* t = ghashTable_;
  std::memset(t, 0, 16 * 16);
  uint64_t vh = ReadUInt64BE(h, 0), vl = ReadUInt64BE(h, 8);
  t[2 * 8] = vh;
  t[2 * 8 + 1] = vl;
  // GCM's bit order is reflected, so a right shift multiplies by x and a bit lost at the low end
  // is reduced in at the top. Entry 8 holds H, and entries 4, 2 and 1 hold H times x, x squared
  // and x cubed.
  for (int i = 4; i > 0; i >>= 1) {
    uint64_t carry = (vl & 1) ? 0xE100000000000000ULL : 0;
    vl = (vh << 63) | (vl >> 1);
    vh = (vh >> 1) ^ carry;
    t[2 * i] = vh;
    t[2 * i + 1] = vl;
  }
  // Multiplication is linear over xor, so the other entries are sums: entry 5 is entry 4 xor entry
  // 1.
  for (int i = 2; i <= 8; i *= 2)
    for (int j = 1; j < i; ++j) {
      t[2 * (i + j)] = t[2 * i] ^ t[2 * j];
      t[2 * (i + j) + 1] = t[2 * i + 1] ^ t[2 * j + 1];
    }
  // The choice is stored together with the powers, so turning hardware on later cannot make
  // GHashBlocks use powers that were never computed.
  useClmul_ = CryptoHardwareEnabled();
  if (useClmul_) crypto_hw::ClmulInit(h, ghashPowers_);
  SecureWipe(h, sizeof h);
}

void TSymmetricAlgorithm::GHashMultiply(uint8_t* block) const {
  const uint64_t* t = ghashTable_;
  uint8_t lo = block[15] & 0x0F;
  uint64_t zh = t[2 * lo], zl = t[2 * lo + 1];
  for (int i = 15; i >= 0; --i) {
    lo = block[i] & 0x0F;
    uint8_t hi = block[i] >> 4;
    // The low nibble of byte 15 was loaded before the loop, so the 32 nibbles need 31
    // shift-and-add steps.
    if (i != 15) {
      // The four bits about to be shifted out select a reduction term that is xored into the top
      // 16 bits, which keeps the product at 128 bits.
      uint8_t rem = uint8_t(zl & 0x0F);
      zl = (zh << 60) | (zl >> 4);
      zh = (zh >> 4) ^ (kLast4[rem] << 48);
      zh ^= t[2 * lo];
      zl ^= t[2 * lo + 1];
    }
    uint8_t rem = uint8_t(zl & 0x0F);
    zl = (zh << 60) | (zl >> 4);
    zh = (zh >> 4) ^ (kLast4[rem] << 48);
    zh ^= t[2 * hi];
    zl ^= t[2 * hi + 1];
  }
  WriteUInt64BE(zh, block, 0);
  WriteUInt64BE(zl, block, 8);
}

void TSymmetricAlgorithm::GHashBlocks(uint8_t* acc, const uint8_t* data, size_t blocks) const {
  if (blocks == 0) return;
  if (useClmul_) {
    crypto_hw::ClmulGhash(acc, ghashPowers_, data, blocks);
    return;
  }
  for (size_t i = 0; i < blocks; ++i) {
    // Each block is xored into the accumulator before the multiplication by H, so block order
    // matters and a message may be hashed over several calls.
    XorBuffer(acc, 0, data + 16 * i, 16);
    GHashMultiply(acc);
  }
}

}  // namespace kw
