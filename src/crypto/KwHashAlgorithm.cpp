/*
 * Drives a digest through its virtual steps: HashCore takes message bytes, HashFinalInto closes
 * the message and Initialize readies the object for another. The one-shot calls run all three,
 * while the streaming calls stop after the finish. state_ is 1 from a streamed block until a final
 * call puts it back to 0.
 */
#include "crypto/KwHashAlgorithm.h"

#include <cstring>
#include <string>
#include <typeinfo>

#include "base/KwErrors.h"
#include "crypto/KwCryptoConsts.h"

namespace kw {

void THashAlgorithm::TransformBlock(const void* buffer, uint32_t offset, uint32_t count) {
  state_ = 1;
  if (buffer != nullptr && count > 0) HashCore(static_cast<const uint8_t*>(buffer) + offset, count);
}

uint32_t THashAlgorithm::TransformBlockCopy(const void* input, uint32_t inputOffset, uint32_t count,
                                            void* output, uint32_t outputOffset) {
  state_ = 1;
  if (input == nullptr || count == 0) return count;
  auto* in = static_cast<const uint8_t*>(input) + inputOffset;
  // Hashing comes before the copy, since an overlapping output range may overwrite the input.
  HashCore(in, count);
  if (output != nullptr && (output != input || outputOffset != inputOffset))
    std::memmove(static_cast<uint8_t*>(output) + outputOffset, in, count);
  return count;
}

void THashAlgorithm::TransformFinalBlock(const void* buffer, uint32_t offset, uint32_t count) {
  HashCore(buffer != nullptr ? static_cast<const uint8_t*>(buffer) + offset : nullptr,
           buffer != nullptr ? count : 0);
  SetHashFromFinal();
  state_ = 0;
}

void THashAlgorithm::TransformFinalBuffer(const void* buffer, uint32_t count) {
  TransformFinalBlock(buffer, 0, count);
}

void THashAlgorithm::TransformFinalInto(const void* buffer, uint32_t count, uint8_t* out) {
  HashCore(static_cast<const uint8_t*>(buffer), buffer != nullptr ? count : 0);
  HashFinalInto(out);
  state_ = 0;
}

// Hash value := the digest, in the array's own storage when it fits.
void THashAlgorithm::SetHashFromFinal() {
  // MaxHashSize bounds the digest, so a stack array serves; a BLAKE2b length of 20 keeps only the
  // first 20 bytes.
  uint8_t out[MaxHashSize];
  HashFinalInto(out);
  hash_.assign(out, out + GetHashSize());
}

void THashAlgorithm::CheckSameClass(const THashAlgorithm& source) const {
  // The exact dynamic types are compared, so a SHA-224 object refuses the state of its base class
  // SHA-256.
  if (typeid(source) != typeid(*this)) throw Exception(std::string(crypto_msg::seInvalidInputArgs));
}

std::vector<uint8_t> THashAlgorithm::ComputeHash(const std::vector<uint8_t>& data) {
  return ComputeHashRange(data.data(), 0, uint32_t(data.size()));
}

std::vector<uint8_t> THashAlgorithm::ComputeHash(const void* buffer, uint32_t offset, uint32_t count) {
  return ComputeHashRange(buffer, offset, count);
}

std::vector<uint8_t> THashAlgorithm::ComputeHashRange(const void* buffer, uint32_t offset, uint32_t count) {
  HashCore(buffer != nullptr ? static_cast<const uint8_t*>(buffer) + offset : nullptr,
           buffer != nullptr ? count : 0);
  SetHashFromFinal();
  // hash_ is private to this class, so a derived Initialize leaves the digest in place for the
  // return.
  Initialize();
  return hash_;
}

}  // namespace kw
