// Transform interfaces handed out by the cipher and digest objects.
#pragma once

#include <cstdint>
#include <vector>

namespace kw {

// A cipher seen as a buffer transform; the direction is the one chosen by
// the last CreateEncryptor or CreateDecryptor of the object.
class ICryptoTransform {
 public:
  virtual ~ICryptoTransform() = default;
  virtual void TransformInPlace(uint8_t* buffer, uint32_t offset, uint32_t count) = 0;
  virtual uint32_t TransformBlock(const uint8_t* input, uint32_t inputOffset, uint32_t count,
                                  uint8_t* output, uint32_t outputOffset) = 0;
  virtual void TransformInPlace2(uint8_t* buffer, uint32_t offset, uint32_t count) = 0;
  virtual void SetIVRange(const uint8_t* buffer, uint32_t offset, uint32_t count) = 0;
  virtual uint32_t GetBlockSize() const = 0;
};

// A digest seen as a one-shot transform.
class IHashTransform {
 public:
  virtual ~IHashTransform() = default;
  virtual std::vector<uint8_t> ComputeHash(const std::vector<uint8_t>& data) = 0;
  virtual std::vector<uint8_t> ComputeHash(const void* buffer, uint32_t offset, uint32_t count) = 0;
  virtual int GetHashSize() const = 0;
};

}  // namespace kw
