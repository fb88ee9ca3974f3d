// Base of every cipher: key-schedule protocol, IV and chaining state, and
// whole-buffer encryption in ECB, CBC, CTR and GCM (SP 800-38A/38D).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "crypto/KwCryptoTransformIntf.h"

namespace kw {

enum TCipherMode : uint8_t { cmECB = 0, cmCBC = 1, cmCTR = 2, cmGCM = 3 };

// Legal key lengths in bits: MinSize, MinSize + SkipSize, ... MaxSize.
struct TKeySizes {
  uint32_t MaxSize = 0;
  uint32_t MinSize = 0;
  uint32_t SkipSize = 0;
  bool IsLegal(uint32_t bits) const;
};

// The sizes a cipher class declares.
struct TCipherInfo {
  uint32_t BlockSize;
  uint32_t ContextSize;
  TKeySizes KeySizes;
};

// Hardware acceleration (AES-NI, PCLMULQDQ) is used when the processor has
// it; tests and benchmarks may switch it off to run the portable code.
bool CryptoHardwareAvailable();
void SetCryptoHardwareEnabled(bool enabled);
bool CryptoHardwareEnabled();

class TSymmetricAlgorithm : public ICryptoTransform {
 public:
  ~TSymmetricAlgorithm() override;
  TSymmetricAlgorithm(const TSymmetricAlgorithm&) = delete;
  TSymmetricAlgorithm& operator=(const TSymmetricAlgorithm&) = delete;

  // The class name used in messages (e.g. "TCipher_Rijndael").
  virtual const char* ClassName() const = 0;
  // A new object of the same class (the virtual constructor).
  virtual std::unique_ptr<TSymmetricAlgorithm> CreateNew() const = 0;
  // The sizes of the object's class: block, key schedule, legal keys.
  virtual TCipherInfo GetInfo() const = 0;

  // feedback := IV when they differ.
  virtual void Reset();
  // Enciphers the block at word wordIndex of buffer in place; count matters
  // only to a stream cipher (bytes, 0 meaning one whole block).
  virtual void EncryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t count);
  virtual void DecryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t count);
  // The key schedule; iv: block-size bytes, or nullptr for IV := E_K(0).
  virtual void InitKey(const uint8_t* key, uint32_t length, const uint8_t* iv);
  void InitKey(const std::vector<uint8_t>& key, const uint8_t* iv) {
    InitKey(key.data(), uint32_t(key.size()), iv);
  }
  // Forgets the key: zeroes the IV, chaining state and key schedule.
  virtual void Burn();
  uint32_t GetBlockSize() const override { return blockSize_; }
  void GenerateIV();
  void GenerateKey();

  void SetKey(const std::vector<uint8_t>& key) { SetKey(key.data(), uint32_t(key.size())); }
  void SetKey(const uint8_t* key, uint32_t length);
  void SetIV(const std::vector<uint8_t>& iv) { SetIVRange(iv.data(), 0, uint32_t(iv.size())); }
  void SetIVRange(const uint8_t* buffer, uint32_t offset, uint32_t count) override;
  void SetMode(TCipherMode mode);
  TCipherMode Mode() const { return mode_; }
  void ClearIV();

  void EncryptBuffer(const uint8_t* source, uint8_t* destination, uint32_t count);
  void DecryptBuffer(const uint8_t* source, uint8_t* destination, uint32_t count);
  void EncryptBytes(const uint8_t* source, uint32_t srcOffset, uint32_t dataSize, uint8_t* dest,
                    uint32_t dstOffset);
  void DecryptBytes(const uint8_t* source, uint32_t srcOffset, uint32_t dataSize, uint8_t* dest,
                    uint32_t dstOffset);
  void EncryptAndReset(uint8_t* buffer, uint32_t count);

  // GCM: the tag of the last operation, and the tag decryption expects.
  std::vector<uint8_t> GetTag() const;
  void SetTagRange(const uint8_t* buffer, uint32_t offset, int32_t count);

  ICryptoTransform* CreateEncryptor();
  ICryptoTransform* CreateDecryptor();

  bool KeySet() const { return keySet_; }
  uint32_t KeySize() const { return keySize_; }
  const TKeySizes& KeySizes() const { return keySizes_; }
  uint32_t ContextSize() const { return contextSize_; }
  // The size of the buffers the modes work in (32 for RC4, whose
  // GetBlockSize answers 1).
  uint32_t BufferBlockSize() const { return blockSize_; }
  const uint8_t* IV() const { return iv_; }
  const uint8_t* Feedback() const { return feedback_; }

  // ICryptoTransform
  void TransformInPlace(uint8_t* buffer, uint32_t offset, uint32_t count) override;
  uint32_t TransformBlock(const uint8_t* input, uint32_t inputOffset, uint32_t count, uint8_t* output,
                          uint32_t outputOffset) override;
  void TransformInPlace2(uint8_t* buffer, uint32_t offset, uint32_t count) override;

 protected:
  explicit TSymmetricAlgorithm(const TCipherInfo& info);

  // Key-schedule protocol steps.
  void CheckKeySize(uint32_t length);
  void SetupIV(const uint8_t* iv);
  void InitGHashTable();
  void GHashMultiply(uint8_t* block) const;

  uint8_t* Context() { return context_; }
  const uint8_t* Context() const { return context_; }
  uint8_t* Scratch() { return scratch_; }
  uint8_t* IVBuffer() { return iv_; }
  void SetKeySize(uint32_t bytes) { keySize_ = bytes; }

  // Whole-block engines of the modes; a cipher may supply faster ones.
  virtual void EncryptBlocksEcb(uint8_t* data, size_t blocks);
  virtual void DecryptBlocksEcb(uint8_t* data, size_t blocks);
  virtual void EncryptBlocksCbc(uint8_t* data, size_t blocks, uint8_t* feedback);
  virtual void DecryptBlocksCbc(uint8_t* data, size_t blocks, uint8_t* feedback);
  // Xors data with E(counter) block by block. gcm: the counter's last 4
  // bytes are incremented before each block; else the whole counter after.
  virtual void XorKeyStreamCtr(uint8_t* data, size_t blocks, uint8_t* counter, bool gcm);
  // GCM encryption of whole blocks with the carry-less GHASH in one pass;
  // false when the cipher has no such engine.
  virtual bool EncryptBlocksGcm(uint8_t* data, size_t blocks, uint8_t* counter, uint8_t* acc,
                                const uint8_t* powers);

 private:
  using TransformMethod = void (TSymmetricAlgorithm::*)(const uint8_t*, uint32_t, uint32_t, uint8_t*,
                                                        uint32_t);
  void CheckKeySet() const;
  void Crypt(uint8_t* data, uint32_t count, bool encrypt);
  void CryptEcb(uint8_t* data, uint32_t count, bool encrypt);
  void CryptCbc(uint8_t* data, uint32_t count, bool encrypt);
  void CryptCtr(uint8_t* data, uint32_t count);
  void CryptGcm(uint8_t* data, uint32_t count, bool encrypt);
  void GHashBlocks(uint8_t* acc, const uint8_t* data, size_t blocks) const;

  TransformMethod transform_ = &TSymmetricAlgorithm::EncryptBytes;
  TCipherMode mode_ = cmCBC;
  TKeySizes keySizes_;
  uint32_t wordsPerBlock_;
  uint32_t blockSize_;
  uint32_t contextSize_;
  uint32_t keySize_;
  bool keySet_ = false;
  bool useClmul_ = false;
  std::vector<uint8_t> storage_;  // aligned home of every buffer below
  uint8_t* scratch_;
  uint8_t* feedback_;
  uint8_t* iv_;
  uint8_t* tag_;
  uint8_t* ghashAcc_;
  uint8_t* context_;
  uint64_t* ghashTable_;   // 16 entries, high and low halves
  uint8_t* ghashPowers_;   // H^1..H^8 for the carry-less multiplier
  std::vector<uint8_t> expectedTag_;
};

}  // namespace kw
