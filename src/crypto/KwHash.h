// The message digests: MD2, MD4, MD5, SHA-1, SHA-224, SHA-256, SHA-384,
// SHA-512 and BLAKE2b.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "crypto/KwHashAlgorithm.h"

namespace kw {

// MD2 (RFC 1319).
class THash_MD2 : public THashAlgorithm {
 public:
  static constexpr int HashSize = 16;
  THash_MD2() { Initialize(); }
  ~THash_MD2() override;
  void Initialize() override;
  void AssignState(const THashAlgorithm& source) override;
  std::unique_ptr<THashAlgorithm> CreateNew() const override { return std::make_unique<THash_MD2>(); }

 protected:
  void HashCore(const uint8_t* data, uint32_t count) override;
  void HashFinalInto(uint8_t* out) override;
  int HashSizeOfClass() const override { return HashSize; }

 private:
  void Compress(const uint8_t* block);
  uint32_t count_ = 0;
  uint8_t buffer_[16];
  uint8_t checksum_[16];
  uint8_t state_[48];
};

// MD4 (RFC 1320) and the ancestor of the 64-byte-block family.
class THash_MD4 : public THashAlgorithm {
 public:
  static constexpr int HashSize = 16;
  THash_MD4() { Initialize(); }
  ~THash_MD4() override;
  void Initialize() override;
  void AssignState(const THashAlgorithm& source) override;
  std::unique_ptr<THashAlgorithm> CreateNew() const override { return std::make_unique<THash_MD4>(); }

 protected:
  void HashCore(const uint8_t* data, uint32_t count) override;
  void HashFinalInto(uint8_t* out) override;
  int HashSizeOfClass() const override { return HashSize; }
  // Compresses blocks 64-byte blocks.
  virtual void Compress(const uint8_t* data, size_t blocks);
  // Padding and length; leaves the chaining words ready for output.
  virtual void Finish();
  // The digest bytes from the chaining words.
  virtual void WriteDigest(uint8_t* out, int size) const;

  uint32_t count_ = 0;  // bytes fed (32-bit, as the family defines)
  uint8_t buffer_[64];
  uint32_t digest_[8];
};

class THash_MD5 : public THash_MD4 {
 public:
  THash_MD5() { Initialize(); }
  std::unique_ptr<THashAlgorithm> CreateNew() const override { return std::make_unique<THash_MD5>(); }

 protected:
  void Compress(const uint8_t* data, size_t blocks) override;
};

// The big-endian finish shared by SHA-1, SHA-224 and SHA-256.
class THash_SHA : public THash_MD4 {
 protected:
  void Finish() override;
  void WriteDigest(uint8_t* out, int size) const override;
};

class THash_SHA1 : public THash_SHA {
 public:
  static constexpr int HashSize = 20;
  THash_SHA1() { Initialize(); }
  void Initialize() override;
  std::unique_ptr<THashAlgorithm> CreateNew() const override { return std::make_unique<THash_SHA1>(); }

 protected:
  int HashSizeOfClass() const override { return HashSize; }
  void Compress(const uint8_t* data, size_t blocks) override;
};

class THash_SHA2_256 : public THash_SHA {
 public:
  static constexpr int HashSize = 32;
  THash_SHA2_256() { Initialize(); }
  void Initialize() override;
  std::unique_ptr<THashAlgorithm> CreateNew() const override {
    return std::make_unique<THash_SHA2_256>();
  }

 protected:
  int HashSizeOfClass() const override { return HashSize; }
  void Compress(const uint8_t* data, size_t blocks) override;
};

class THash_SHA2_224 : public THash_SHA2_256 {
 public:
  static constexpr int HashSize = 28;
  THash_SHA2_224() { Initialize(); }
  void Initialize() override;
  std::unique_ptr<THashAlgorithm> CreateNew() const override {
    return std::make_unique<THash_SHA2_224>();
  }

 protected:
  int HashSizeOfClass() const override { return HashSize; }
};

class THash_SHA2_512 : public THashAlgorithm {
 public:
  static constexpr int HashSize = 64;
  THash_SHA2_512() { Initialize(); }
  ~THash_SHA2_512() override;
  void Initialize() override;
  void AssignState(const THashAlgorithm& source) override;
  std::unique_ptr<THashAlgorithm> CreateNew() const override {
    return std::make_unique<THash_SHA2_512>();
  }
  // The chaining state; it is the state after the bytes hashed so far when
  // they fill whole blocks.
  const uint64_t* StateWords() const { return digest_; }
  // Compresses whole blocks into a bare chaining state.
  static void CompressInto(uint64_t* state, const uint8_t* data, size_t blocks);

 protected:
  void HashCore(const uint8_t* data, uint32_t count) override;
  void HashFinalInto(uint8_t* out) override;
  int HashSizeOfClass() const override { return HashSize; }
  void Compress(const uint8_t* data, size_t blocks) { CompressInto(digest_, data, blocks); }

  uint64_t count_ = 0;
  uint8_t buffer_[128];
  uint64_t digest_[8];
};

class THash_SHA2_384 : public THash_SHA2_512 {
 public:
  static constexpr int HashSize = 48;
  THash_SHA2_384() { Initialize(); }
  void Initialize() override;
  std::unique_ptr<THashAlgorithm> CreateNew() const override {
    return std::make_unique<THash_SHA2_384>();
  }

 protected:
  int HashSizeOfClass() const override { return HashSize; }
};

// BLAKE2b (RFC 7693), digest length 1 to 64 bytes, optional key.
class THash_Blake2b : public THashAlgorithm {
 public:
  static constexpr int HashSize = 64;
  THash_Blake2b() { Initialize(); }
  ~THash_Blake2b() override;
  void Initialize() override;
  void AssignState(const THashAlgorithm& source) override;
  std::unique_ptr<THashAlgorithm> CreateNew() const override {
    return std::make_unique<THash_Blake2b>();
  }
  // n must lie from 1 to 64; reinitializes.
  void SetDigestLength(int n);
  // Feeds a key of at most 64 bytes as the first block.
  void SetKey(const std::vector<uint8_t>& key);
  int GetHashSize() const override { return digestLength_; }

 protected:
  void HashCore(const uint8_t* data, uint32_t count) override;
  void HashFinalInto(uint8_t* out) override;
  int HashSizeOfClass() const override { return HashSize; }

 private:
  void Compress(const uint8_t* block, bool last);
  int digestLength_ = 64;
  uint64_t counter_ = 0;
  uint32_t bufferUsed_ = 0;
  uint8_t buffer_[128];
  uint64_t h_[8];
  uint64_t iv_[8];
};

}  // namespace kw
