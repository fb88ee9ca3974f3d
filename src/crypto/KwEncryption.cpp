/*
 * Encrypts single field values and decrypts them in place, turning the bytes into hex for the text
 * types. EncryptValue wraps EncryptData; DecryptValue reverses both, handing tagged blobs to
 * DecryptBlobPieces and leaving the digest test to CheckDigest. They share one lazily built cipher
 * and one selected digest, so PrepareCipher has to run before either is used. Changing the
 * algorithm, password or key drops the cipher, and the next PrepareCipher builds and keys another.
 * The stored layout is 16 bytes of tag, 8 of IV, then marker, data length, data and padding
 * enciphered, then the digest as it is.
 */
#include "crypto/KwEncryption.h"

#include <algorithm>
#include <cstring>

#include "base/KwFormat.h"
#include "crypto/KwCipher.h"
#include "crypto/KwCryptoConsts.h"
#include "crypto/KwHash.h"
#include "crypto/KwRNG.Utils.h"
#include "crypto/KwRNG.h"

namespace kw {

using namespace enc_types;

namespace {

// Opens every tagged value and is compared byte for byte on decryption, so changing it would make
// stored values pass for unencrypted ones.
constexpr uint8_t kFormatTag[16] = {0xC5, 0x44, 0xE5, 0x29, 0x2C, 0x9C, 0x42, 0xA5,
                                    0xB9, 0x4F, 0xE2, 0x79, 0x12, 0x70, 0x29, 0x01};
constexpr uint32_t kCheckMarker = 0x2A7E5C31u;

[[noreturn]] void Raise(const char* message) { throw Exception(std::string(message)); }

// Takes a 32-bit unit so that UTF-16 units are not cut down to a byte that might look like a
// digit; a negative char becomes a huge number and yields -1.
int HexValue(uint32_t c) {
  if (c >= '0' && c <= '9') return int(c - '0');
  if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
  return -1;
}

// Pairs of hex digits (8-bit or UTF-16 units) into bytes, stopping at the
// first pair that is not hexadecimal; source and destination may overlap.
template <class Unit>
uint32_t HexToBytes(const Unit* src, uint8_t* dst, uint32_t maxBytes) {
  // Both digits are read before dst[n] is written, and the write position n never passes the read
  // position 2n, which is what makes decoding in place work. "C544zz" gives 2 bytes, and the
  // caller must take the returned count as the new length.
  uint32_t n = 0;
  for (; n < maxBytes; ++n) {
    int hi = HexValue(uint32_t(src[2 * n])), lo = HexValue(uint32_t(src[2 * n + 1]));
    if (hi < 0 || lo < 0) break;
    dst[n] = uint8_t(hi * 16 + lo);
  }
  return n;
}

const char kHexDigits[] = "0123456789ABCDEF";

std::string HexAnsi(const uint8_t* p, size_t n) {
  std::string s(2 * n, '0');
  for (size_t i = 0; i < n; ++i) {
    s[2 * i] = kHexDigits[p[i] >> 4];
    s[2 * i + 1] = kHexDigits[p[i] & 15];
  }
  return s;
}

std::u16string HexWide(const uint8_t* p, size_t n) {
  std::u16string s(2 * n, u'0');
  for (size_t i = 0; i < n; ++i) {
    s[2 * i] = char16_t(kHexDigits[p[i] >> 4]);
    s[2 * i + 1] = char16_t(kHexDigits[p[i] & 15]);
  }
  return s;
}

// UTF-8 text as UTF-16 little-endian bytes; an invalid sequence becomes "?".
std::vector<uint8_t> Utf16LeBytes(const std::string& text) {
  // Password hashing and the stored password both start from these bytes, so any change here would
  // alter derived keys.
  std::vector<uint8_t> out;
  auto put = [&](uint32_t unit) {
    out.push_back(uint8_t(unit));
    out.push_back(uint8_t(unit >> 8));
  };
  size_t i = 0;
  while (i < text.size()) {
    uint8_t c = uint8_t(text[i]);
    uint32_t cp = 0;
    // The lead byte gives the sequence length, and 0 marks a byte that cannot start one. A
    // sequence running past the end of the text is refused before its bytes are read.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= text.size();
    if (ok) {
      cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
      for (size_t k = 1; k < len; ++k) {
        uint8_t cc = uint8_t(text[i + k]);
        if ((cc >> 6) != 2) ok = false;
        cp = (cp << 6) | (cc & 0x3Fu);
      }
      // Smallest code point allowed for each length: this rejects overlong forms, such as C0 80
      // for zero, along with surrogates and values above 0x10FFFF.
      static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
      if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    }
    if (!ok) {
      put('?');
      // Just one byte is skipped, so a cut-off sequence E2 82 at the end gives two question marks.
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // Split into a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits give 0xD83D and lower
      // ten bits 0xDE00.
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
    i += len;
  }
  return out;
}

// Inverse of Utf16LeBytes for valid text; an odd last byte is dropped.
std::string Utf8FromUtf16Le(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t u = uint32_t(bytes[i]) | (uint32_t(bytes[i + 1]) << 8);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      uint32_t lo = uint32_t(bytes[i + 2]) | (uint32_t(bytes[i + 3]) << 8);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    // A proper pair was already joined into a value of 0x10000 or more, so what is still in this
    // range is a lone surrogate.
    if (u >= 0xD800 && u <= 0xDFFF) u = '?';
    if (u < 0x80) {
      out += char(u);
    } else if (u < 0x800) {
      out += char(0xC0 | (u >> 6));
      out += char(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out += char(0xE0 | (u >> 12));
      out += char(0x80 | ((u >> 6) & 0x3F));
      out += char(0x80 | (u & 0x3F));
    } else {
      out += char(0xF0 | (u >> 18));
      out += char(0x80 | ((u >> 12) & 0x3F));
      out += char(0x80 | ((u >> 6) & 0x3F));
      out += char(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// These four tables are indexed by the enum values when writing and searched by IndexOf when
// reading, so their order must match the enums in the header and their spelling must match stored
// streams.
const char* const kHeaderNames[] = {"ehTagAndHash", "ehTag", "ehNone"};
const char* const kAlgorithmNames[] = {"eaTripleDES", "eaBlowfish", "eaAES128", "eaAES192",
                                       "eaAES256",    "eaCast128",  "eaRC4"};
const char* const kHashNames[] = {"haSHA1", "haMD5", "haSHA2_256", "haSHA2_512"};
const char* const kActionNames[] = {"ihFail", "ihSkipData", "ihIgnoreError"};

template <size_t N>
int IndexOf(const char* const (&names)[N], const std::string& value) {
  for (size_t i = 0; i < N; ++i)
    if (value == names[i]) return int(i);
  return -1;
}

}  // namespace

// One generator is built at the first call and shared by all encryptors, so its state advances
// with each IV and padding drawn by any of them.
TJtRandom& EncryptionRandom() {
  static TJtRandomLFSR generator;
  return generator;
}

// All four digests are created at once because ComputeKeyMaterial needs every one of them,
// whichever is chosen for the values. work_ has to hold one cipher block.
TKwEncryptor::TKwEncryptor()
    : sha1_(std::make_unique<THash_SHA1>()),
      md5_(std::make_unique<THash_MD5>()),
      sha256_(std::make_unique<THash_SHA2_256>()),
      sha512_(std::make_unique<THash_SHA2_512>()),
      work_(64, 0) {}

// The buffers are wiped here because freeing the members would leave their contents in memory.
TKwEncryptor::~TKwEncryptor() {
  SecureWipe(password_.data(), password_.size());
  SecureWipe(keyMaterial_.data(), keyMaterial_.size());
  SecureWipe(explicitKey_.data(), explicitKey_.size());
  SecureWipe(work_.data(), work_.size());
}

void TKwEncryptor::FreeCipher() { cipher_.reset(); }

// The key material stays, as it does not depend on the algorithm; the new cipher is built and
// keyed at the next PrepareCipher.
void TKwEncryptor::SetEncryptionAlgorithm(TKwEncryptionAlgorithm v) {
  if (v == algorithm_) return;
  algorithm_ = v;
  FreeCipher();
}

void TKwEncryptor::ComputeKeyMaterial() {
  std::vector<uint8_t> bytes = Utf16LeBytes(password_);
  SecureWipe(keyMaterial_.data(), keyMaterial_.size());
  keyMaterial_.clear();
  // Joins the SHA-1, MD5, SHA-256 and SHA-512 digests of the password: 20 + 16 + 32 + 64 = 132
  // bytes. PrepareCipher cuts keys from the front, so reordering the digests would change the keys
  // and make existing values unreadable.
  for (THashAlgorithm* h : {sha1_.get(), md5_.get(), sha256_.get(), sha512_.get()}) {
    h->Initialize();
    std::vector<uint8_t> d = h->ComputeHash(bytes);
    keyMaterial_.insert(keyMaterial_.end(), d.begin(), d.end());
    SecureWipe(d.data(), d.size());
  }
  SecureWipe(bytes.data(), bytes.size());
}

void TKwEncryptor::SetPassword(const std::string& password) {
  // An unchanged password keeps the keyed cipher and skips four hash runs.
  if (password == password_) return;
  SecureWipe(password_.data(), password_.size());
  password_ = password;
  // Password and explicit key exclude each other: setting one clears the other, and PrepareCipher
  // would otherwise prefer the explicit key.
  SecureWipe(explicitKey_.data(), explicitKey_.size());
  explicitKey_.clear();
  if (!password_.empty()) ComputeKeyMaterial();
  FreeCipher();
  PrepareCipher();
}

void TKwEncryptor::SetKey(const uint8_t* buffer, uint32_t offset, uint32_t count) {
  if (buffer == nullptr && count > 0) Raise(crypto_msg::seInvalidInputArgs);
  SecureWipe(explicitKey_.data(), explicitKey_.size());
  // The key is copied, so the caller may release its buffer afterwards. The buffer must hold
  // offset + count bytes.
  explicitKey_.assign(buffer + offset, buffer + offset + count);
  SecureWipe(password_.data(), password_.size());
  password_.clear();
  FreeCipher();
  PrepareCipher();
}

// Reads digest_, which is null until PrepareCipher has run.
uint32_t TKwEncryptor::DigestSize() const {
  return dataHeader_ == ehTagAndHash ? uint32_t(digest_->GetHashSize()) : 0;
}

void TKwEncryptor::PrepareCipher() {
  // Selected on each call, so SetHashAlgorithm takes effect at the next value without the cipher
  // being rebuilt.
  switch (hashAlgorithm_) {
    case haSHA1: digest_ = sha1_.get(); break;
    case haMD5: digest_ = md5_.get(); break;
    case haSHA2_256: digest_ = sha256_.get(); break;
    case haSHA2_512: digest_ = sha512_.get(); break;
  }
  if (!cipher_) {
    switch (algorithm_) {
      case eaTripleDES: cipher_ = std::make_unique<TCipher_3DES>(); break;
      case eaBlowfish: cipher_ = std::make_unique<TCipher_Blowfish>(); break;
      case eaAES128:
      case eaAES192:
      case eaAES256: cipher_ = std::make_unique<TCipher_Rijndael>(); break;
      case eaCast128: cipher_ = std::make_unique<TCipher_Cast128>(); break;
      case eaRC4: cipher_ = std::make_unique<TCipher_RC4>(); break;
    }
    cipher_->SetMode(cmCBC);
  }
  // A keyed block cipher is kept from value to value. RC4 goes on to be keyed again every time,
  // since its keystream would otherwise continue from the previous value.
  if (cipher_->KeySet() && algorithm_ != eaRC4) return;
  if (!explicitKey_.empty()) {
    cipher_->SetKey(explicitKey_);
    return;
  }
  if (password_.empty()) Raise(crypto_msg::sKeyNotSet);
  // The key is the leading part of the key material: 32 bytes for AES-256 are the whole SHA-1
  // digest and the first 12 bytes of MD5. Other ciphers take their largest key size, capped at 32
  // bytes.
  uint32_t keyLen;
  switch (algorithm_) {
    case eaAES128: keyLen = 16; break;
    case eaAES192: keyLen = 24; break;
    case eaAES256: keyLen = 32; break;
    default: keyLen = std::min<uint32_t>(cipher_->KeySizes().MaxSize / 8, 32); break;
  }
  cipher_->SetKey(keyMaterial_.data(), keyLen);
}

// On entry length is the size of data, on return the size of out. data must not point into out,
// which is refilled before the source is copied.
void TKwEncryptor::EncryptData(std::vector<uint8_t>& out, const void* data, uint32_t& length) {
  if (data == nullptr && length > 0) Raise(crypto_msg::seInvalidInputArgs);
  PrepareCipher();
  const uint8_t* src = static_cast<const uint8_t*>(data);
  // Without a header the output is exactly as long as the input, and nothing in it marks it as
  // encrypted.
  if (dataHeader_ == ehNone) {
    if (length == 0) {
      out.clear();
      return;
    }
    out.assign(src, src + length);
    cipher_->ClearIV();
    cipher_->EncryptBuffer(out.data(), out.data(), length);
    return;
  }
  uint32_t n = length;
  uint32_t h = DigestSize();
  uint32_t b = cipher_->BufferBlockSize();
  // Rounds marker, length, data and digest up to whole blocks and always leaves 1 to b bytes of
  // padding. With n = 5, h = 20 and b = 8, 33 bytes become d = 40, with 7 of padding and 64 in
  // total.
  uint32_t d = b * ((n + 8 + h) / b + 1);
  out.assign(24 + size_t(d), 0);
  std::memcpy(out.data(), kFormatTag, 16);
  // The random IV is written into the output first and loaded into the cipher from there, so the
  // stored and the used IV are the same bytes.
  EncryptionRandom().RandomBytes(out, 16, 8);
  cipher_->ClearIV();
  cipher_->SetIVRange(out.data(), 16, 8);
  WriteUInt32(kCheckMarker, out.data(), 24);
  WriteUInt32(n, out.data(), 28);
  if (n > 0) std::memcpy(out.data() + 32, src, n);
  uint32_t padding = d - n - 8 - h;
  EncryptionRandom().RandomBytes(out, 32 + n, int32_t(padding));
  if (h > 0) {
    // The digest covers the plain data alone, without marker, length or padding, and it is taken
    // from src because out is about to be enciphered.
    digest_->Initialize();
    std::vector<uint8_t> digest = digest_->ComputeHashRange(src, 0, n);
    std::memcpy(out.data() + 24 + d - h, digest.data(), h);
  }
  // Stops before the digest, which stays as computed. d is a multiple of b but d - h need not be:
  // 40 - 20 = 20 with b = 8.
  cipher_->EncryptBytes(out.data(), 24, d - h, out.data(), 24);
  length = 24 + d;
}

TKwEncryptedValue TKwEncryptor::EncryptValue(const void* data, uint16_t dataType, uint32_t& length) {
  // Checked before any encryption. dtBlob is not accepted here although DecryptValue takes it;
  // blob bytes come from EncryptData.
  if (dataType != dtAnsiString && dataType != dtWideString && dataType != dtFixedBytes && dataType != dtMemo &&
      dataType != dtWideMemo)
    throw Exception(Format(crypto_msg::sCannotEncryptType, {std::to_string(dataType)}));
  std::vector<uint8_t> bytes;
  EncryptData(bytes, data, length);
  // length is counted in the units of each type. For 64 encrypted bytes it becomes 128 characters
  // for dtAnsiString, 128 UTF-16 units for dtWideString, 64 bytes for dtFixedBytes, 128 bytes for
  // dtMemo and 256 bytes for dtWideMemo.
  switch (dataType) {
    case dtAnsiString:
      length = 2 * length;
      return HexAnsi(bytes.data(), bytes.size());
    case dtWideString:
      length = 2 * length;
      return HexWide(bytes.data(), bytes.size());
    case dtFixedBytes:
      return bytes;
    case dtMemo: {
      std::string hex = HexAnsi(bytes.data(), bytes.size());
      length = 2 * length;
      return std::vector<uint8_t>(hex.begin(), hex.end());
    }
    default: {  // dtWideMemo
      std::u16string hex = HexWide(bytes.data(), bytes.size());
      std::vector<uint8_t> out(hex.size() * 2);
      for (size_t i = 0; i < hex.size(); ++i) {
        out[2 * i] = uint8_t(hex[i]);
        out[2 * i + 1] = uint8_t(hex[i] >> 8);
      }
      length = 4 * length;
      return out;
    }
  }
}

// The caller must have initialized digest_. On success length becomes m, the original data size,
// which drops the padding.
void TKwEncryptor::CheckDigest(const uint8_t* data, uint32_t m, const uint8_t* stored, uint32_t h,
                               uint32_t& length, TKwDecryptedDataType& decrypted) {
  decrypted = ddtDecrypted;
  if (h == 0) {
    length = m;
    return;
  }
  std::vector<uint8_t> digest = digest_->ComputeHashRange(data, 0, m);
  if (ConstantTimeEquals(digest.data(), stored, h)) {
    length = m;
    return;
  }
  switch (invalidHashAction_) {
    case ihFail: throw EInvalidHash(std::string(crypto_msg::sInvalidHashCorrupt));
    // Reported through decrypted rather than thrown, so callers have to look at ddtError as well
    // as the length.
    case ihSkipData:
      length = 0;
      decrypted = ddtError;
      return;
    // decrypted stays ddtDecrypted, so the caller gets no sign of the mismatch.
    case ihIgnoreError: length = m; return;
  }
}

void TKwEncryptor::DecryptValue(void* data, uint16_t dataType, uint32_t& length, TKwDecryptedDataType& decrypted) {
  if (data == nullptr) Raise(crypto_msg::seInvalidInputArgs);
  // Runs before the value is examined, so a missing key raises even for a value that turns out not
  // to be encrypted.
  PrepareCipher();
  bool isText = dataType == dtAnsiString || dataType == dtMemo;
  bool isWide = dataType == dtWideString || dataType == dtWideMemo;
  if (!isText && !isWide && dataType != dtFixedBytes && dataType != dtBlob)
    throw Exception(Format(crypto_msg::sCannotEncryptType, {std::to_string(dataType)}));
  uint32_t b = cipher_->BufferBlockSize();

  if (dataHeader_ == ehNone) {
    // With no tag to recognize, every value is taken as encrypted under this setting.
    decrypted = ddtDecrypted;
    cipher_->ClearIV();
    if (dataType == dtBlob) {
      // One chain over the whole value: blocks may span pieces.
      auto* blob = static_cast<IKwBlobPieces*>(data);
      std::vector<uint8_t> all;
      for (void* p = blob->FirstPiece(); p != nullptr; p = blob->NextPiece(p))
        all.insert(all.end(), blob->PieceData(p), blob->PieceData(p) + blob->PieceUsed(p));
      cipher_->DecryptBuffer(all.data(), all.data(), uint32_t(all.size()));
      size_t pos = 0;
      for (void* p = blob->FirstPiece(); p != nullptr; p = blob->NextPiece(p)) {
        uint32_t used = blob->PieceUsed(p);
        if (used > 0) std::memcpy(blob->PieceData(p), all.data() + pos, used);
        pos += used;
      }
      SecureWipe(all.data(), all.size());
      length = blob->GetSize();
      return;
    }
    auto* bytes = static_cast<uint8_t*>(data);
    // For strings a length of 0 means null-terminated; otherwise it is an upper bound.
    if (dataType == dtAnsiString) length = uint32_t(length ? strnlen(static_cast<char*>(data), length)
                                                           : std::strlen(static_cast<char*>(data)));
    if (dataType == dtWideString) {
      auto* w = static_cast<const char16_t*>(data);
      uint32_t n = 0;
      while ((length == 0 || n < length) && w[n] != 0) ++n;
      length = 2 * n;  // bytes of hex text
    }
    // Two 8-bit digits make one byte, or four bytes of UTF-16 text: 16 wide digits are 32 bytes
    // and give 8. The binary result overwrites the front of the text.
    if (isText) length = HexToBytes(static_cast<const char*>(data), bytes, length / 2);
    if (isWide) length = HexToBytes(static_cast<const char16_t*>(data), bytes, length / 4);
    cipher_->DecryptBuffer(bytes, bytes, length);
    return;
  }

  uint32_t h = DigestSize();
  // Stands for the early returns below, which leave the data untouched; CheckDigest replaces it
  // later.
  decrypted = ddtNonEncrypted;
  auto* bytes = static_cast<uint8_t*>(data);
  IKwBlobPieces* blob = nullptr;
  uint32_t originalLength = 0;
  // Recognition: a value without the format tag is left as it is.
  if (isText) {
    if (dataType == dtAnsiString)
      length = uint32_t(length ? strnlen(static_cast<char*>(data), length) : std::strlen(static_cast<char*>(data)));
    // The tag is decoded into a separate buffer, because decoding in place would already spoil a
    // value that is not encrypted.
    uint8_t tag[16];
    if (length < 32 || HexToBytes(static_cast<const char*>(data), tag, 16) != 16 ||
        std::memcmp(tag, kFormatTag, 16) != 0)
      return;
    length = HexToBytes(static_cast<const char*>(data), bytes, length / 2);
  } else if (isWide) {
    uint32_t chars;
    if (dataType == dtWideString) {
      auto* w = static_cast<const char16_t*>(data);
      chars = 0;
      while ((length == 0 || chars < length) && w[chars] != 0) ++chars;
    } else {
      // dtWideMemo gives its length in bytes, dtWideString in UTF-16 units.
      chars = length / 2;
    }
    uint8_t tag[16];
    if (chars < 32 || HexToBytes(static_cast<const char16_t*>(data), tag, 16) != 16 ||
        std::memcmp(tag, kFormatTag, 16) != 0)
      return;
    length = HexToBytes(static_cast<const char16_t*>(data), bytes, chars / 2);
  } else if (dataType == dtFixedBytes) {
    if (length < 16 || std::memcmp(bytes, kFormatTag, 16) != 0) return;
  } else {
    blob = static_cast<IKwBlobPieces*>(data);
    if (blob->IsEmpty() || blob->GetSize() < 16) return;
    // The tag, gathered over however many pieces it spans.
    uint8_t head[16];
    uint32_t got = 0;
    for (void* p = blob->FirstPiece(); p != nullptr && got < 16; p = blob->NextPiece(p)) {
      uint32_t take = std::min(16 - got, blob->PieceUsed(p));
      std::memcpy(head + got, blob->PieceData(p), take);
      got += take;
    }
    if (got < 16 || std::memcmp(head, kFormatTag, 16) != 0) return;
    length = blob->GetSize();
  }
  originalLength = length;

  // The smallest value has 24 bytes of tag and IV, 8 of marker and length, and the digest. This
  // also keeps the subtraction below from wrapping.
  if (length < h + 32) Raise(crypto_msg::sInvalidEncDataSize);
  length -= 24;
  uint8_t iv[8];
  if (blob) {
    // The IV may lie past a short first piece: gather bytes 16-23.
    uint32_t pos = 0, got = 0;
    for (void* p = blob->FirstPiece(); p != nullptr && got < 8; p = blob->NextPiece(p)) {
      uint32_t used = blob->PieceUsed(p);
      for (uint32_t i = 0; i < used && got < 8; ++i, ++pos)
        if (pos >= 16) iv[got++] = blob->PieceData(p)[i];
    }
  } else {
    std::memcpy(iv, bytes + 16, 8);
  }
  cipher_->ClearIV();
  cipher_->SetIVRange(iv, 0, 8);
  if (dataType == dtFixedBytes) {
    // A fixed-width column may pad the value with zero bytes.
    while (length > b && bytes[24 + length - 1] == 0) --length;
    // Trimming may also have eaten zero bytes that end the digest, and rounding up restores them:
    // with b = 8, a length trimmed to 39 goes back to 40. The next check stops the rounding from
    // reaching past the given data.
    length = (length + b - 1) / b * b;
    if (length > originalLength - 24) Raise(crypto_msg::sInvalidEncDataSize);
  }
  // length still includes the digest here, matching d in EncryptData, which is the part that is a
  // multiple of b.
  if (length % b != 0 || length < h + 8) Raise(crypto_msg::sInvalidEncDataSize);
  if (h > 0) digest_->Initialize();
  length -= h;  // the enciphered part

  if (blob) {
    // encLength is passed by value, so the callee can overwrite length through the reference and
    // still know the enciphered size.
    DecryptBlobPieces(*blob, length, h, length, decrypted);
    return;
  }
  uint8_t* region = bytes + 24;
  // The first block is deciphered aside, so the stored length can be checked before the rest is
  // deciphered over the buffer. Its first 8 bytes are the marker and the data length.
  uint32_t first = std::min(length, b);
  std::memcpy(work_.data(), region, first);
  cipher_->DecryptBuffer(work_.data(), work_.data(), first);
  uint32_t m = ReadUInt32(work_.data(), 4);
  if (m > length - 8) {
    SecureWipe(work_.data(), work_.size());
    throw EInvalidEncData(std::string(crypto_msg::sEncryptedDataCorrupt));
  }
  // Continues the chain from the first block, so nothing may reset the IV between the two calls.
  if (length > b) cipher_->DecryptBuffer(region + b, region + b, length - b);
  // Closes the gap left by tag, IV, marker and length. With 20 enciphered bytes and b = 8 the
  // first block adds nothing and the other 12 move to the front: 5 of data and 7 of padding.
  std::memmove(bytes, work_.data() + 8, first - 8);
  if (length > b) std::memmove(bytes + (first - 8), region + b, length - b);
  SecureWipe(work_.data(), work_.size());
  // CheckDigest overwrites length, but the wipe below needs the enciphered size to cover both the
  // moved plaintext and the place it came from.
  uint32_t encLength = length;
  try {
    CheckDigest(bytes, m, region + encLength, h, length, decrypted);
  } catch (const EInvalidHash&) {
    SecureWipe(bytes, 24 + size_t(encLength));  // no unverified plaintext is left behind
    throw;
  }
}

void TKwEncryptor::DecryptBlobPieces(IKwBlobPieces& blob, uint32_t encLength, uint32_t h, uint32_t& length,
                                     TKwDecryptedDataType& decrypted) {
  // Gather the enciphered part and the stored digest, decipher, then lay
  // the plaintext back into the pieces in order: the first piece loses the
  // 32 bytes of header, marker and length, each piece keeps at most the
  // bytes it held, and the pieces past the data are left empty.
  std::vector<uint8_t> all;
  all.reserve(blob.GetSize());
  for (void* p = blob.FirstPiece(); p != nullptr; p = blob.NextPiece(p))
    all.insert(all.end(), blob.PieceData(p), blob.PieceData(p) + blob.PieceUsed(p));
  // The pieces may hold fewer bytes than GetSize reported, and the reads below rely on the
  // gathered size.
  if (all.size() < size_t(24) + encLength + h) Raise(crypto_msg::sInvalidEncDataSize);
  uint8_t* region = all.data() + 24;
  cipher_->DecryptBuffer(region, region, encLength);
  uint32_t m = ReadUInt32(region, 4);
  if (m > encLength - 8) {
    SecureWipe(all.data(), all.size());
    throw EInvalidEncData(std::string(crypto_msg::sEncryptedDataCorrupt));
  }
  const uint8_t* plain = region + 8;
  std::vector<uint8_t> stored(region + encLength, region + encLength + h);
  // The digest is checked before any plaintext reaches the pieces.
  try {
    CheckDigest(plain, m, stored.data(), h, length, decrypted);
  } catch (...) {
    SecureWipe(all.data(), all.size());
    throw;
  }
  // The pieces have not been written yet, so they keep their stored bytes while length is 0.
  if (decrypted == ddtError) {
    SecureWipe(all.data(), all.size());
    return;
  }
  // With m = 40 and pieces of 20, 40 and 36 bytes, the first is all header and ends empty, the
  // second skips 12 and takes 28, and the third takes the last 12.
  uint32_t written = 0, skip = 32;
  for (void* p = blob.FirstPiece(); p != nullptr; p = blob.NextPiece(p)) {
    uint32_t used = blob.PieceUsed(p);
    uint32_t header = std::min(used, skip);
    skip -= header;
    uint32_t take = std::min(used - header, m - written);
    if (take > 0) std::memcpy(blob.PieceData(p), plain + written, take);
    written += take;
    blob.SetPieceUsed(p, take);
  }
  SecureWipe(all.data(), all.size());
  length = blob.GetSize();
}

// Inverts every bit, so DecodePassword is the same operation. A subclass that overrides one must
// override the other to match, or stored passwords will not read back.
std::vector<uint8_t> TKwEncryptor::EncodePassword(const std::vector<uint8_t>& bytes) const {
  std::vector<uint8_t> out(bytes);
  for (auto& x : out) x = uint8_t(~x);
  return out;
}

std::vector<uint8_t> TKwEncryptor::DecodePassword(const std::vector<uint8_t>& bytes) const {
  std::vector<uint8_t> out(bytes);
  for (auto& x : out) x = uint8_t(~x);
  return out;
}

// Writes just what differs from the member defaults in the header, so the two must change
// together, or a value left out would read back as something else. A key given to SetKey is not
// written.
std::vector<std::pair<std::string, std::string>> TKwEncryptor::StoredProperties() const {
  std::vector<std::pair<std::string, std::string>> props;
  if (dataHeader_ != ehTagAndHash) props.emplace_back("DataHeader", kHeaderNames[dataHeader_]);
  if (algorithm_ != eaBlowfish) props.emplace_back("EncryptionAlgorithm", kAlgorithmNames[algorithm_]);
  if (hashAlgorithm_ != haSHA1) props.emplace_back("HashAlgorithm", kHashNames[hashAlgorithm_]);
  if (invalidHashAction_ != ihFail) props.emplace_back("InvalidHashAction", kActionNames[invalidHashAction_]);
  if (!password_.empty()) {
    std::vector<uint8_t> utf16 = Utf16LeBytes(password_);
    // The password "A" is 41 00 in UTF-16, BE FF once inverted, and is stored as "BEFF".
    std::vector<uint8_t> encoded = EncodePassword(utf16);
    props.emplace_back("EncryptedPassword", HexAnsi(encoded.data(), encoded.size()));
    SecureWipe(utf16.data(), utf16.size());
  }
  return props;
}

// A known name with an unknown value falls through the chain and answers false as well, leaving
// the setting as it was. Properties may come in any order, since a later algorithm change rebuilds
// the cipher at the next use.
bool TKwEncryptor::ReadStoredProperty(const std::string& name, const std::string& value) {
  int index;
  if (name == "DataHeader" && (index = IndexOf(kHeaderNames, value)) >= 0) {
    dataHeader_ = TKwEncDataHeader(index);
  } else if (name == "EncryptionAlgorithm" && (index = IndexOf(kAlgorithmNames, value)) >= 0) {
    SetEncryptionAlgorithm(TKwEncryptionAlgorithm(index));
  } else if (name == "HashAlgorithm" && (index = IndexOf(kHashNames, value)) >= 0) {
    hashAlgorithm_ = TKwHashAlgorithm(index);
  } else if (name == "InvalidHashAction" && (index = IndexOf(kActionNames, value)) >= 0) {
    invalidHashAction_ = TKwInvalidHashAction(index);
  } else if (name == "EncryptedPassword") {
    std::vector<uint8_t> bytes(value.size() / 2);
    // Shortened to the bytes decoded, in case the text holds something other than hex digits.
    bytes.resize(HexToBytes(value.data(), bytes.data(), uint32_t(bytes.size())));
    std::vector<uint8_t> decoded = DecodePassword(bytes);
    SetPassword(Utf8FromUtf16Le(decoded));
    SecureWipe(decoded.data(), decoded.size());
  } else if (name == "Password") {
    SetPassword(value);
  } else {
    return false;
  }
  return true;
}

// This and the two functions below capture the bare pointer, so the encryptor must outlive the
// returned callables.
TEncryptionMethod TKwEncryptorUtils::GetEncryptionMethod(TKwEncryptor* encryptor) {
  return [encryptor](const void* data, uint16_t dataType, uint32_t& length) {
    return encryptor->EncryptValue(data, dataType, length);
  };
}

TDecryptionMethod TKwEncryptorUtils::GetDecryptionMethod(TKwEncryptor* encryptor) {
  return [encryptor](void* data, uint16_t dataType, uint32_t& length, TKwDecryptedDataType& decrypted) {
    encryptor->DecryptValue(data, dataType, length, decrypted);
  };
}

TEncryptDataMethod TKwEncryptorUtils::GetEncryptDataMethod(TKwEncryptor* encryptor) {
  return [encryptor](std::vector<uint8_t>& out, const void* data, uint32_t& length) {
    encryptor->EncryptData(out, data, length);
  };
}

}  // namespace kw
