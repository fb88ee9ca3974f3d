// The random generator: a 128-bit linear feedback shift register whose
// every seed state and output pass through a whitening Blowfish.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <mutex>
#include <vector>

namespace kw {

class TCipher_Blowfish;

class IJtRandom {
 public:
  virtual ~IJtRandom() = default;
  virtual void SeedFromBytes(const std::vector<uint8_t>& bytes) = 0;
  virtual void RandomBytes(std::vector<uint8_t>& bytes, uint32_t offset, int32_t count) = 0;
  virtual void Random(void* buffer, int32_t count) = 0;
};

class TJtRandom : public IJtRandom {
 public:
  TJtRandom();
  ~TJtRandom() override;
  TJtRandom(const TJtRandom&) = delete;
  TJtRandom& operator=(const TJtRandom&) = delete;

  virtual void InitGenerator();
  // count > 0: seeds from the bytes; count < 0: from the clock (and the
  // system's entropy); count = 0: deterministic reset to the seed word.
  virtual void Seed(const void* buffer, uint32_t offset, int32_t count);
  // Fills count bytes; count below 1 does nothing.
  void Random(void* buffer, int32_t count) override;

  void SeedFromBytes(const std::vector<uint8_t>& bytes) override;
  void SeedFromStream(std::istream& stream);
  void RandomBytes(std::vector<uint8_t>& bytes, uint32_t offset, int32_t count) override;

  uint32_t ByteCounter() const { return byteCounter_; }
  uint32_t RegisterSize() const { return registerSize_; }

 protected:
  struct NoInit {};
  explicit TJtRandom(NoInit);
  virtual void Generate(void* buffer, int32_t count);
  void Whiten(uint8_t* buffer, uint32_t count);

  uint32_t state_ = 0;
  std::unique_ptr<TCipher_Blowfish> cipher_;
  uint32_t byteCounter_ = 0;
  uint32_t registerSize_ = 32;
  uint32_t seedWord_;
  std::recursive_mutex lock_;
};

class TJtRandomLFSR : public TJtRandom {
 public:
  TJtRandomLFSR();
  ~TJtRandomLFSR() override;

  void InitGenerator() override;
  void Seed(const void* buffer, uint32_t offset, int32_t count) override;

 protected:
  void Generate(void* buffer, int32_t count) override;

 private:
  uint32_t position_ = 0;
  uint32_t registerBytesMinus1_ = 0;
  uint16_t stepTable_[256] = {};
  uint8_t pool_[256] = {};
};

}  // namespace kw
