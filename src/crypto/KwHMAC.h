// Keyed message authentication (RFC 2104) over any digest class.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "crypto/KwHashAlgorithm.h"

namespace kw {

// A digest with a key; no behaviour of its own.
class TKeyedHashAlgorithm : public THashAlgorithm {
 public:
  ~TKeyedHashAlgorithm() override;
  const std::vector<uint8_t>& Key() const { return key_; }

 protected:
  TKeyedHashAlgorithm() = default;
  std::vector<uint8_t> key_;
};

class THMAC : public TKeyedHashAlgorithm {
 public:
  // digestClass must not be null ("Invalid input arguments").
  THMAC(THashAlgorithmClass digestClass, const std::vector<uint8_t>& key);
  ~THMAC() override;

  int GetHashSize() const override;
  void Initialize() override;
  std::unique_ptr<THashAlgorithm> CreateNew() const override;
  // source must be an HMAC over the same digest class with the same key.
  void AssignState(const THashAlgorithm& source) override;
  // The digest after the key's inner and after its outer pad: where every
  // message's inner and outer hash start.
  const THashAlgorithm& InnerKeyed() const { return *innerKeyed_; }
  const THashAlgorithm& OuterKeyed() const { return *outerKeyed_; }

 protected:
  void HashCore(const uint8_t* data, uint32_t count) override;
  void HashFinalInto(uint8_t* out) override;

 private:
  THashAlgorithmClass digestClass_;
  std::unique_ptr<THashAlgorithm> inner_;
  // The digest's state after the inner pad and after the outer pad: set up
  // once per key, so a message costs no compression of the pads.
  std::unique_ptr<THashAlgorithm> innerKeyed_;
  std::unique_ptr<THashAlgorithm> outerKeyed_;
  bool innerStarted_ = false;
  std::vector<uint8_t> innerPad_;
  std::vector<uint8_t> outerPad_;
  uint32_t blockSize_ = 64;
};

}  // namespace kw
