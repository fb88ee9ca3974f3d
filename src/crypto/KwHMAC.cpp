/*
 * Computes an HMAC by running one working digest twice per message, first over the inner pad and
 * the data, then over the outer pad and the first result. The constructor hashes each pad once and
 * keeps the two digest states; HashCore and HashFinalInto copy them into inner_ instead of hashing
 * the pads again. innerStarted_ tells whether inner_ already holds the inner state, so that copy
 * waits for a message's first data or its end.
 */
#include "crypto/KwHMAC.h"

#include <string>

#include "base/KwErrors.h"
#include "crypto/KwCryptoConsts.h"
#include "crypto/KwRNG.Utils.h"

namespace kw {

TKeyedHashAlgorithm::~TKeyedHashAlgorithm() { SecureWipe(key_.data(), key_.size()); }

THMAC::THMAC(THashAlgorithmClass digestClass, const std::vector<uint8_t>& key)
    : digestClass_(digestClass) {
  if (digestClass == nullptr) throw Exception(std::string(crypto_msg::seInvalidInputArgs));
  inner_ = digestClass();
  // A digest of exactly 32 bytes still gets 64-byte pads; one of 48 or 64 gets 128.
  blockSize_ = inner_->GetHashSize() > 32 ? 128 : 64;
  key_ = key;
  std::vector<uint8_t> k0;
  if (key_.size() <= blockSize_) {
    k0 = key_;
  } else {
    inner_->Initialize();
    k0 = inner_->ComputeHash(key_);
  }
  // Zeros fill the key to a whole block: 20 key bytes in a 64-byte block gain 44.
  k0.resize(blockSize_, 0);
  innerPad_.resize(blockSize_);
  outerPad_.resize(blockSize_);
  for (uint32_t i = 0; i < blockSize_; ++i) {
    innerPad_[i] = uint8_t(k0[i] ^ 0x36);
    outerPad_[i] = uint8_t(k0[i] ^ 0x5C);
  }
  SecureWipe(k0.data(), k0.size());
  innerKeyed_ = inner_->CreateNew();
  innerKeyed_->TransformBlock(innerPad_.data(), 0, blockSize_);
  outerKeyed_ = inner_->CreateNew();
  outerKeyed_->TransformBlock(outerPad_.data(), 0, blockSize_);
  Initialize();
}

THMAC::~THMAC() {
  SecureWipe(innerPad_.data(), innerPad_.size());
  SecureWipe(outerPad_.data(), outerPad_.size());
}

int THMAC::GetHashSize() const { return inner_->GetHashSize(); }

std::unique_ptr<THashAlgorithm> THMAC::CreateNew() const {
  return std::make_unique<THMAC>(digestClass_, key_);
}

void THMAC::AssignState(const THashAlgorithm& source) {
  CheckSameClass(source);
  const auto& s = static_cast<const THMAC&>(source);
  if (s.digestClass_ != digestClass_ || s.key_ != key_) throw Exception(std::string(crypto_msg::seInvalidInputArgs));
  inner_->AssignState(*s.inner_);
  innerStarted_ = s.innerStarted_;
  SetState(s.State());
}

// The inner digest is loaded from the keyed state when the next message starts.
void THMAC::Initialize() {
  innerStarted_ = false;
  SetState(0);
}

void THMAC::HashCore(const uint8_t* data, uint32_t count) {
  if (!innerStarted_) {
    inner_->AssignState(*innerKeyed_);
    innerStarted_ = true;
  }
  inner_->TransformBlockCopy(data, 0, count, const_cast<uint8_t*>(data), 0);
}

void THMAC::HashFinalInto(uint8_t* out) {
  // A message without data may never have passed through HashCore, so the inner state is loaded
  // here.
  if (!innerStarted_) inner_->AssignState(*innerKeyed_);
  uint8_t innerDigest[MaxHashSize];
  const uint32_t size = uint32_t(inner_->GetHashSize());
  inner_->TransformFinalInto(nullptr, 0, innerDigest);
  // inner_ now serves the outer pass, so the inner result must already be in innerDigest.
  inner_->AssignState(*outerKeyed_);
  inner_->TransformFinalInto(innerDigest, size, out);
  SecureWipe(innerDigest, sizeof innerDigest);
  innerStarted_ = false;
}

}  // namespace kw
