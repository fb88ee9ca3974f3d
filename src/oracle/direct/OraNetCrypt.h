// Cryptography of Direct mode: random bytes from the system, PBKDF2 over
// HMAC-SHA-512, Diffie-Hellman, and the cipher wrappers that native
// encryption and the logon use.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/KwBytes.h"
#include "crypto/KwBigInteger.h"
#include "crypto/KwHMAC.h"
#include "crypto/KwSymmetricAlgorithm.h"

namespace kw {

// count bytes of the operating system's cryptographic random source.
TBytes NetRandomBytes(size_t count);
uint8_t NetRandomByte();

class TNetPBKDF2 {
 public:
  TNetPBKDF2(const TBytes& password, const TBytes& salt, int32_t iterations);
  ~TNetPBKDF2();
  TNetPBKDF2(const TNetPBKDF2&) = delete;
  TNetPBKDF2& operator=(const TNetPBKDF2&) = delete;
  // The next count bytes of T1 || T2 || ...
  TBytes GetBytes(size_t count);

 private:
  void ComputeBlock(uint8_t* out);
  // U_2 .. U_c of one block, xored into out (which holds U_1).
  void Iterate(uint8_t* out, const uint8_t* first);
  std::unique_ptr<THMAC> prf_;
  // SHA-512 chaining states after the HMAC key's inner and outer pads.
  uint64_t innerState_[8];
  uint64_t outerState_[8];
  TBytes salt_;
  int32_t iterations_;
  size_t blockLength_;
  TBytes buffer_;
  uint32_t nextBlock_ = 1;
  size_t start_ = 0, end_ = 0;
};

class TNetDiffieHellman {
 public:
  TNetDiffieHellman(const TBytes& generator, const TBytes& prime, uint16_t privateBits, uint16_t primeBits);
  // The client's public value, 64 bytes.
  TBytes GetPublicValue();
  // The shared key, as long as the given public value. Refuses a value
  // outside 1 < Y < p - 1.
  TBytes GetSharedKey(const TBytes& otherPublic);
  const TBytes& Prime() const { return prime_; }
  const TBytes& Generator() const { return generator_; }
  uint16_t PrivateBits() const { return privateBits_; }
  uint16_t PrimeBits() const { return primeBits_; }

 private:
  void SelectBuiltInGroup(const TBytes& generator, const TBytes& prime, int32_t keySize);
  TBytes generator_, prime_;
  uint16_t privateBits_ = 0, primeBits_ = 0;
  std::unique_ptr<TBigInteger> primeValue_, privateValue_;
};

// A block cipher used block by block; the wrappers chain themselves.
class TNetBlockCipher {
 public:
  explicit TNetBlockCipher(std::unique_ptr<TSymmetricAlgorithm> cipher);
  void SetKey(const uint8_t* key, size_t length);
  void Encrypt(uint8_t* block);
  void Decrypt(uint8_t* block);
  size_t BlockSize() const { return blockSize_; }
  // CBC over whole blocks with the chain given (updated).
  void EncryptCbc(uint8_t* data, size_t length, uint8_t* chain);
  void DecryptCbc(uint8_t* data, size_t length, uint8_t* chain);

 private:
  std::unique_ptr<TSymmetricAlgorithm> cipher_;
  size_t blockSize_;
};

// DES-CBC with the key's first length bytes (8).
class TNetDESCipher {
 public:
  TNetDESCipher();
  void SetKey(const TBytes& key);
  void SetIV(const uint8_t* iv);
  TBytes Encrypt(const TBytes& data);  // whole blocks, chain continues
  TBytes Decrypt(const TBytes& data);
  // The last 8 bytes of the encryption of data.
  TBytes EncryptTail(const TBytes& data);

 private:
  TNetBlockCipher block_;
  uint8_t chain_[8] = {};
};

// The native-encryption wrapper interface.
class TNetCipher {
 public:
  virtual ~TNetCipher() = default;
  virtual void SetKey(const TBytes& key) = 0;
  // Seals n bytes at body (room for the fill and trailer follows); returns
  // the new length.
  virtual int32_t SealData(uint8_t* body, int32_t n) = 0;
  // Opens n bytes; -1 when not acceptable.
  virtual int32_t OpenData(uint8_t* body, int32_t n) = 0;
  // After a break marker.
  virtual void ResetStreams() = 0;
};

// Integrity key streams.
class TNetKeyStream {
 public:
  virtual ~TNetKeyStream() = default;
  virtual void SetKey(const TBytes& key) = 0;
  virtual TBytes SendKeyBlock(size_t count) = 0;
  virtual TBytes ReceiveKeyBlock(size_t count) = 0;
  virtual void ResetStreams() = 0;
};

// Triple DES, one CBC chain across every sealed and opened body.
class TNet3DESCipher : public TNetCipher {
 public:
  static const uint8_t kFixedIV[8];
  explicit TNet3DESCipher(int32_t keyLength);
  void SetKey(const TBytes& key) override;
  int32_t SealData(uint8_t* body, int32_t n) override;
  int32_t OpenData(uint8_t* body, int32_t n) override;
  void ResetStreams() override { ResetChain(); }
  void ResetChain();
  // Plain 3DES-CBC (the logon's use).
  TBytes Encrypt(const TBytes& data);
  TBytes Decrypt(const TBytes& data);

 private:
  void BlockE(uint8_t* b);
  void BlockD(uint8_t* b);
  int32_t keyLength_;
  TNetBlockCipher block_;
  uint8_t chain_[8] = {};
  uint8_t mark_ = 0;
};

class TRc4Stream;

class TNetRC4Cipher : public TNetCipher, public TNetKeyStream {
 public:
  TNetRC4Cipher(int32_t keySize, const TBytes& iv, bool integrity);
  ~TNetRC4Cipher() override;
  void SetKey(const TBytes& key) override;
  int32_t SealData(uint8_t* body, int32_t n) override;
  int32_t OpenData(uint8_t* body, int32_t n) override;
  void ResetStreams() override { DeriveStreams(); }
  void DeriveStreams();
  TBytes SendKeyBlock(size_t count) override;
  TBytes ReceiveKeyBlock(size_t count) override;

 private:
  int32_t keySize_;
  TBytes iv_;
  bool integrity_;
  std::unique_ptr<TRc4Stream> derive_, send_, receive_;
};

class TNetAESCipher : public TNetCipher, public TNetKeyStream {
 public:
  // keySize -1 uses the whole key.
  TNetAESCipher(int32_t keySize, const TBytes& iv, bool integrity);
  void SetKey(const TBytes& key) override;
  int32_t SealData(uint8_t* body, int32_t n) override;
  int32_t OpenData(uint8_t* body, int32_t n) override;
  void ResetStreams() override {
    if (integrity_) DeriveKeys();
  }
  void DeriveKeys();
  TBytes SendKeyBlock(size_t count) override;
  TBytes ReceiveKeyBlock(size_t count) override;
  // Logon use: CBC from a zero IV.
  TBytes EncryptPadded(const TBytes& data);
  TBytes EncryptRaw(const TBytes& data);  // whole blocks only
  // Result code: length mod 16 (zero-filled output) or 0.
  TBytes DecryptPadded(const TBytes& data, int32_t& code);
  TBytes DecryptRaw(const TBytes& data);

 private:
  int32_t keySize_;
  TBytes iv_;
  bool integrity_;
  TNetBlockCipher aes_;
  TNetBlockCipher derive_, receive_;
  uint8_t sendChain_[16] = {}, receiveChain_[16] = {}, deriveChain_[16] = {};
  TBytes sendBlocks_, receiveBlocks_;
};

}  // namespace kw
