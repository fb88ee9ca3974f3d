// Client-side encryption of single field values with a password or key.
// Values are self-describing: a format tag, a random IV, the enciphered
// length, data and padding, and optionally a digest of the data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/KwErrors.h"

namespace kw {

class TSymmetricAlgorithm;
class Variant;
class THashAlgorithm;
class TJtRandom;

enum TKwEncDataHeader : uint8_t { ehTagAndHash = 0, ehTag = 1, ehNone = 2 };
enum TKwEncryptionAlgorithm : uint8_t {
  eaTripleDES = 0,
  eaBlowfish = 1,
  eaAES128 = 2,
  eaAES192 = 3,
  eaAES256 = 4,
  eaCast128 = 5,
  eaRC4 = 6
};
enum TKwHashAlgorithm : uint8_t { haSHA1 = 0, haMD5 = 1, haSHA2_256 = 2, haSHA2_512 = 3 };
enum TKwInvalidHashAction : uint8_t { ihFail = 0, ihSkipData = 1, ihIgnoreError = 2 };
enum TKwDecryptedDataType : uint8_t { ddtDecrypted = 0, ddtNonEncrypted = 1, ddtError = 2 };

// Data-type codes of the record store that field encryption handles.
namespace enc_types {
inline constexpr uint16_t dtAnsiString = 1;
inline constexpr uint16_t dtWideString = 3;
inline constexpr uint16_t dtFixedBytes = 27;
inline constexpr uint16_t dtBlob = 31;
inline constexpr uint16_t dtMemo = 32;
inline constexpr uint16_t dtWideMemo = 33;
}  // namespace enc_types

KW_DECLARE_EXCEPTION(EInvalidEncData, Exception);  // stored length beyond the enciphered space
KW_DECLARE_EXCEPTION(EInvalidHash, Exception);     // digest mismatch

// What decryption needs of a blob (dtBlob): its chain of pieces, whose data
// it reads and whose used counts it lowers in place. The record store's
// blob supplies it; pieces are opaque handles.
class IKwBlobPieces {
 public:
  virtual ~IKwBlobPieces() = default;
  virtual bool IsEmpty() = 0;
  virtual uint32_t GetSize() = 0;
  virtual void* FirstPiece() = 0;
  virtual void* NextPiece(void* piece) = 0;
  virtual uint8_t* PieceData(void* piece) = 0;
  virtual uint32_t PieceUsed(void* piece) = 0;
  virtual void SetPieceUsed(void* piece, uint32_t used) = 0;
};

// An encrypted value in the form its data type stores: an 8-bit string, a
// UTF-16 string or bytes; empty (monostate) never comes back.
using TKwEncryptedValue = std::variant<std::monostate, std::string, std::u16string, std::vector<uint8_t>>;

// (Data, DataType, var Length) -> the encrypted value.
using TEncryptionMethod = std::function<TKwEncryptedValue(const void* data, uint16_t dataType, uint32_t& length)>;
// (Data, DataType, var Length, out DecryptedDataType), in place.
using TDecryptionMethod =
    std::function<void(void* data, uint16_t dataType, uint32_t& length, TKwDecryptedDataType& decrypted)>;
// The routine a parameter runs on every value it receives: (Dest, Source,
// Kind 1/3/27/32/33, var Length); Length 0 on return: not encrypted.
using TEncryptionHandler =
    std::function<void(Variant& dest, const void* source, uint16_t kind, uint32_t& length)>;
// (out bytes, Data, var Length): the byte-level encryption.
using TEncryptDataMethod =
    std::function<void(std::vector<uint8_t>& out, const void* data, uint32_t& length)>;

class TKwEncryptor {
 public:
  TKwEncryptor();
  virtual ~TKwEncryptor();
  TKwEncryptor(const TKwEncryptor&) = delete;
  TKwEncryptor& operator=(const TKwEncryptor&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }

  TKwEncDataHeader DataHeader() const { return dataHeader_; }
  void SetDataHeader(TKwEncDataHeader v) { dataHeader_ = v; }
  TKwEncryptionAlgorithm EncryptionAlgorithm() const { return algorithm_; }
  void SetEncryptionAlgorithm(TKwEncryptionAlgorithm v);
  TKwHashAlgorithm HashAlgorithm() const { return hashAlgorithm_; }
  void SetHashAlgorithm(TKwHashAlgorithm v) { hashAlgorithm_ = v; }
  TKwInvalidHashAction InvalidHashAction() const { return invalidHashAction_; }
  void SetInvalidHashAction(TKwInvalidHashAction v) { invalidHashAction_ = v; }
  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& password);
  void SetKey(const uint8_t* buffer, uint32_t offset, uint32_t count);
  void SetKey(const uint8_t* buffer, uint32_t count) { SetKey(buffer, 0, count); }

  void EncryptData(std::vector<uint8_t>& out, const void* data, uint32_t& length);
  TKwEncryptedValue EncryptValue(const void* data, uint16_t dataType, uint32_t& length);
  // EncryptValue into a variant: 8-bit and UTF-16 strings as varString and
  // varUString, byte forms as byte arrays.
  void EncryptToVariant(Variant& dest, const void* source, uint16_t kind, uint32_t& length);
  void DecryptValue(void* data, uint16_t dataType, uint32_t& length, TKwDecryptedDataType& decrypted);

  virtual std::vector<uint8_t> EncodePassword(const std::vector<uint8_t>& bytes) const;
  virtual std::vector<uint8_t> DecodePassword(const std::vector<uint8_t>& bytes) const;

  // The component stream's stored properties (name, text), and reading one
  // back; unknown names answer false.
  std::vector<std::pair<std::string, std::string>> StoredProperties() const;
  bool ReadStoredProperty(const std::string& name, const std::string& value);

 private:
  void PrepareCipher();
  void FreeCipher();
  void ComputeKeyMaterial();
  uint32_t DigestSize() const;
  void DecryptBlobPieces(IKwBlobPieces& blob, uint32_t encLength, uint32_t h, uint32_t& length,
                         TKwDecryptedDataType& decrypted);
  void CheckDigest(const uint8_t* data, uint32_t m, const uint8_t* stored, uint32_t h, uint32_t& length,
                   TKwDecryptedDataType& decrypted);

  std::string name_;
  TKwEncDataHeader dataHeader_ = ehTagAndHash;
  TKwEncryptionAlgorithm algorithm_ = eaBlowfish;
  TKwHashAlgorithm hashAlgorithm_ = haSHA1;
  TKwInvalidHashAction invalidHashAction_ = ihFail;
  std::string password_;
  std::unique_ptr<TSymmetricAlgorithm> cipher_;
  std::unique_ptr<THashAlgorithm> sha1_, md5_, sha256_, sha512_;
  THashAlgorithm* digest_ = nullptr;
  std::vector<uint8_t> keyMaterial_;  // 132 bytes
  std::vector<uint8_t> explicitKey_;
  std::vector<uint8_t> work_;  // 64 bytes
};

class TKwEncryptorUtils {
 public:
  static TEncryptionMethod GetEncryptionMethod(TKwEncryptor* encryptor);
  static TDecryptionMethod GetDecryptionMethod(TKwEncryptor* encryptor);
  static TEncryptDataMethod GetEncryptDataMethod(TKwEncryptor* encryptor);
  static TEncryptionHandler GetEncryptionHandler(TKwEncryptor* encryptor);
};

// The generator of the field-encryption unit (IVs and padding).
TJtRandom& EncryptionRandom();

}  // namespace kw
