// The ciphers: Blowfish (and its little-endian variant), AES, DES, triple
// DES, CAST-128, RC2 and RC4. Modes, buffers and IVs are the base's.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "crypto/KwSymmetricAlgorithm.h"

namespace kw {

// Declares several block ciphers and the RC4 stream cipher as subclasses of one base,
// TSymmetricAlgorithm. InitKey turns a key into the cipher's working state, which EncryptBlock and
// DecryptBlock then use, so a key has to be set before data is processed. Blowfish's tables and
// the AES round keys lie at fixed offsets in the base's Context() buffer, while round counts are
// plain members. AES and RC4 also override engines that take many blocks per call. The macro gives
// a class its name, a factory for a fresh object of the same type, and its Info record.
#define KW_CIPHER_CLASS(Name)                                                   \
  const char* ClassName() const override { return #Name; }                      \
  std::unique_ptr<TSymmetricAlgorithm> CreateNew() const override {             \
    return std::make_unique<Name>();                                            \
  }                                                                             \
  TCipherInfo GetInfo() const override { return Info; }

// The round functions take a block as two words, so byte order stays outside them and a subclass
// can change it through LittleEndianHalves alone.
class TCipher_Blowfish : public TSymmetricAlgorithm {
 public:
  static const TCipherInfo Info;
  TCipher_Blowfish() : TSymmetricAlgorithm(Info) {}
  KW_CIPHER_CLASS(TCipher_Blowfish)
  void EncryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t count) override;
  void DecryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t count) override;
  // An override named InitKey hides the base's other overloads of that name; the using-declaration
  // below brings them back, and the other ciphers repeat it for the same reason.
  void InitKey(const uint8_t* key, uint32_t length, const uint8_t* iv) override;
  using TSymmetricAlgorithm::InitKey;

 protected:
  // Block halves as big-endian (Blowfish) or little-endian words.
  virtual bool LittleEndianHalves() const { return false; }
  // Replaces both halves in place. They are plain words here: whoever splits and joins the block
  // deals with the byte order.
  void EncryptHalves(uint32_t& l, uint32_t& r) const;
  void DecryptHalves(uint32_t& l, uint32_t& r) const;
  void LoadInitialTables();
  void XorKeyIntoP(const uint8_t* key, uint32_t length);
  // The four S-boxes take 4 * 256 words of 4 bytes, 4096 bytes, so the 18 P words start right
  // behind them and end at byte 4168. The cast needs a context aligned for uint32_t.
  uint32_t* P() { return reinterpret_cast<uint32_t*>(Context() + 4096); }
  uint32_t* S() { return reinterpret_cast<uint32_t*>(Context()); }
  const uint32_t* P() const { return reinterpret_cast<const uint32_t*>(Context() + 4096); }
  const uint32_t* S() const { return reinterpret_cast<const uint32_t*>(Context()); }
};

class TCipher_BlowfishLE : public TCipher_Blowfish {
 public:
  // Has to be repeated although the parent has it: otherwise CreateNew would build a
  // TCipher_Blowfish with the other byte order. Info is still the parent's, as this class declares
  // none.
  KW_CIPHER_CLASS(TCipher_BlowfishLE)
  // The salted key expansion of bcrypt's EksBlowfish setup.
  void ExpandKey(const std::vector<uint8_t>& key, const std::vector<uint8_t>& salt);

 protected:
  bool LittleEndianHalves() const override { return true; }
};

// AES. With AES-NI the mode engines run whole buffers without calling
// EncryptBlock/DecryptBlock: a subclass that changes the block operations
// must also override the engines.
class TCipher_Rijndael : public TSymmetricAlgorithm {
 public:
  static const TCipherInfo Info;
  TCipher_Rijndael() : TSymmetricAlgorithm(Info) {}
  KW_CIPHER_CLASS(TCipher_Rijndael)
  void EncryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t count) override;
  void DecryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t count) override;
  void InitKey(const uint8_t* key, uint32_t length, const uint8_t* iv) override;
  using TSymmetricAlgorithm::InitKey;
  uint32_t Rounds() const { return rounds_; }

 protected:
  void EncryptBlocksEcb(uint8_t* data, size_t blocks) override;
  void DecryptBlocksEcb(uint8_t* data, size_t blocks) override;
  void EncryptBlocksCbc(uint8_t* data, size_t blocks, uint8_t* feedback) override;
  void DecryptBlocksCbc(uint8_t* data, size_t blocks, uint8_t* feedback) override;
  void XorKeyStreamCtr(uint8_t* data, size_t blocks, uint8_t* counter, bool gcm) override;
  bool EncryptBlocksGcm(uint8_t* data, size_t blocks, uint8_t* counter, uint8_t* acc,
                        const uint8_t* powers) override;

 private:
  const uint8_t* EncKeys() const { return Context(); }
  // 240 bytes is room for 15 round keys of 16 bytes, the 14-round case; shorter schedules leave a
  // gap, so the offset does not depend on the key length.
  const uint8_t* DecKeys() const { return Context() + 240; }
  // AES uses 10, 12 or 14 rounds for keys of 16, 24 or 32 bytes.
  uint32_t rounds_ = 0;
  bool hardware_ = false;
};

class TCipher_1DES : public TSymmetricAlgorithm {
 public:
  static const TCipherInfo Info;
  TCipher_1DES() : TSymmetricAlgorithm(Info) {}
  KW_CIPHER_CLASS(TCipher_1DES)
  void EncryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t count) override;
  void DecryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t count) override;
  void InitKey(const uint8_t* key, uint32_t length, const uint8_t* iv) override;
  using TSymmetricAlgorithm::InitKey;

 protected:
  // Lets TCipher_3DES hand its own Info to the base instead of the single-DES one.
  explicit TCipher_1DES(const TCipherInfo& info) : TSymmetricAlgorithm(info) {}
  // 16 subkeys of 48 bits (8 six-bit groups, one per byte) in order.
  static void MakeSubkeys(const uint8_t* key8, uint8_t* subkeys, bool decrypt);
  // Has no direction parameter: DES decrypts with the same rounds and the subkeys reversed, so the
  // decrypt flag given to MakeSubkeys decides what this does.
  static void DesBlock(const uint8_t* subkeys, uint8_t* block);
};

// Derives from single DES to reach the protected MakeSubkeys and DesBlock; the block and key
// operations are all overridden.
class TCipher_3DES : public TCipher_1DES {
 public:
  static const TCipherInfo Info;
  TCipher_3DES() : TCipher_1DES(Info) {}
  KW_CIPHER_CLASS(TCipher_3DES)
  void EncryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t count) override;
  void DecryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t count) override;
  void InitKey(const uint8_t* key, uint32_t length, const uint8_t* iv) override;
  using TSymmetricAlgorithm::InitKey;
};

class TCipher_Cast128 : public TSymmetricAlgorithm {
 public:
  static const TCipherInfo Info;
  TCipher_Cast128() : TSymmetricAlgorithm(Info) {}
  KW_CIPHER_CLASS(TCipher_Cast128)
  void EncryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t count) override;
  void DecryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t count) override;
  void InitKey(const uint8_t* key, uint32_t length, const uint8_t* iv) override;
  using TSymmetricAlgorithm::InitKey;
  uint32_t Rounds() const { return rounds_; }

 private:
  // CAST-128 runs 12 rounds for keys of up to 10 bytes and 16 for longer ones, so the count
  // belongs to the key.
  uint32_t rounds_ = 0;
};

class TCipher_RC2 : public TSymmetricAlgorithm {
 public:
  static const TCipherInfo Info;
  TCipher_RC2() : TSymmetricAlgorithm(Info) {}
  KW_CIPHER_CLASS(TCipher_RC2)
  void EncryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t count) override;
  void DecryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t count) override;
  void InitKey(const uint8_t* key, uint32_t length, const uint8_t* iv) override;
  using TSymmetricAlgorithm::InitKey;
  // Effective key bits: 0 until the first key schedule sets it.
  uint32_t EffectiveKeyBits() const { return effectiveKeyBits_; }
  // Only stores the number; subkeys already in the context are not recomputed.
  void SetEffectiveKeyBits(uint32_t bits) { effectiveKeyBits_ = bits; }

 private:
  uint32_t effectiveKeyBits_ = 0;
};

class TCipher_RC4 : public TSymmetricAlgorithm {
 public:
  static const TCipherInfo Info;
  TCipher_RC4() : TSymmetricAlgorithm(Info) {}
  KW_CIPHER_CLASS(TCipher_RC4)
  void Reset() override;
  void EncryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t count) override;
  void DecryptBlock(uint8_t* buffer, uint32_t wordIndex, uint32_t count) override;
  void InitKey(const uint8_t* key, uint32_t length, const uint8_t* iv) override;
  using TSymmetricAlgorithm::InitKey;
  // A stream cipher has no block to fill, so with a size of 1 any byte count is a whole number of
  // blocks.
  uint32_t GetBlockSize() const override { return 1; }

 protected:
  void EncryptBlocksEcb(uint8_t* data, size_t blocks) override;
  void DecryptBlocksEcb(uint8_t* data, size_t blocks) override;

 private:
  void KeyStream(uint8_t* data, size_t count);
  uint8_t i_ = 0, j_ = 0, savedI_ = 0, savedJ_ = 0;
};

#undef KW_CIPHER_CLASS

}  // namespace kw
