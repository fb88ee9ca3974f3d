// Base of every message digest: streaming and one-shot calls.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "crypto/KwCryptoTransformIntf.h"

namespace kw {

class THashAlgorithm : public IHashTransform {
 public:
  ~THashAlgorithm() override = default;
  THashAlgorithm(const THashAlgorithm&) = delete;
  THashAlgorithm& operator=(const THashAlgorithm&) = delete;

  // State := 1, then feeds count bytes at buffer + offset.
  void TransformBlock(const void* buffer, uint32_t offset, uint32_t count);
  // As TransformBlock; copies the input bytes to the output when they are
  // another place. Returns count.
  uint32_t TransformBlockCopy(const void* input, uint32_t inputOffset, uint32_t count, void* output,
                              uint32_t outputOffset);
  // Feeds the bytes, finishes; Hash() holds the digest. Initialize must
  // precede the next message.
  void TransformFinalBlock(const void* buffer, uint32_t offset, uint32_t count);
  void TransformFinalBuffer(const void* buffer, uint32_t count);
  // As TransformFinalBlock, but writes the GetHashSize() digest bytes to out
  // and leaves Hash() as it was: no allocation (HMAC's inner digests).
  void TransformFinalInto(const void* buffer, uint32_t count, uint8_t* out);

  // One message; the object is ready for the next one afterwards.
  std::vector<uint8_t> ComputeHash(const std::vector<uint8_t>& data) override;
  std::vector<uint8_t> ComputeHash(const void* buffer, uint32_t offset, uint32_t count) override;
  std::vector<uint8_t> ComputeHashRange(const void* buffer, uint32_t offset, uint32_t count);

  const std::vector<uint8_t>& Hash() const { return hash_; }
  int32_t State() const { return state_; }

  int GetHashSize() const override { return HashSizeOfClass(); }
  virtual void Initialize() = 0;
  // A new object of the same class (the virtual constructor).
  virtual std::unique_ptr<THashAlgorithm> CreateNew() const = 0;
  // Takes over the running state of source, an object of the same class, so
  // that this object continues source's message from where it stands (HMAC
  // keeps the states after its key pads so). Another class raises Exception.
  virtual void AssignState(const THashAlgorithm& source) = 0;

  // The largest digest of any member, in bytes.
  static constexpr int MaxHashSize = 64;

 protected:
  THashAlgorithm() = default;
  virtual void HashCore(const uint8_t* data, uint32_t count) = 0;
  // Finishes the digest: GetHashSize() bytes to out.
  virtual void HashFinalInto(uint8_t* out) = 0;
  // Raises Exception unless source is of this object's class.
  void CheckSameClass(const THashAlgorithm& source) const;
  // The digest size of the object's class (the class function).
  virtual int HashSizeOfClass() const { return 0; }
  void SetState(int32_t state) { state_ = state; }

 private:
  void SetHashFromFinal();
  std::vector<uint8_t> hash_;
  int32_t state_ = 0;
};

// A digest class: makes a new, initialized digest object.
using THashAlgorithmClass = std::unique_ptr<THashAlgorithm> (*)();

template <class T>
std::unique_ptr<THashAlgorithm> CreateHashOf() {
  return std::make_unique<T>();
}

}  // namespace kw
